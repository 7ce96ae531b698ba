#!/usr/bin/env bash
# Builds lektab's Debian package from a finished build tree with cpack, unpacks
# it with dpkg-deb into a scratch root and checks what a user would get: the
# program, the compressed manual page and changelog and the machine-readable
# copyright file at their places and nothing else, files owned by root, the
# control fields (the maintainer as the build names it), the versions of the
# manual page and the changelog equal to the package's, and a Depends line
# that names the package of every shared library the program links (libc6
# always, libtinfo6 when terminfo is linked). Leaves the .deb in <scratch>/out
# for lintian_test.sh and the unpacked program at <scratch>/root/usr/bin/lektab
# for hardening_test.sh and package_e2e_test.
#
# The build tree is that of the release preset, as the README's steps make the
# package: the program it packages must have the invariant checks off (no call
# of the C library's assert handler) and hold none of the build's folders (the
# source and build folders, in the build's program with its debugging
# information as in the packaged one).
#
# The plain install tree (cmake --install) is checked first.
#
# Usage: package_test.sh <build dir> <scratch dir> <source dir> <cmake> <cpack>
set -uo pipefail

build=$1
scratch=$2
source=$3
cmake=$4
cpack=$5

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
need() {
  command -v "$1" >/dev/null 2>&1 || { echo "FAIL: $1 is missing (package $2)" >&2; exit 1; }
}
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need readelf binutils

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root" "$scratch/install"

# ----- Plain install -----
# cmake --install keeps the manual page uncompressed; only the package has it
# gzipped.
if ! "$cmake" --install "$build" --prefix "$scratch/install" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
fi
installed=$(cd "$scratch/install" && find . -type f | sort)
expected=$(printf '%s\n' ./bin/lektab ./share/doc/lektab/changelog ./share/doc/lektab/copyright \
  ./share/man/man1/lektab.1 | sort)
[ "$installed" = "$expected" ] || fail "installed files:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected"
cmp -s "$scratch/install/share/man/man1/lektab.1" "$build/lektab.1" || fail "installed lektab.1 is not the build's"
cmp -s "$scratch/install/share/doc/lektab/changelog" "$build/changelog" || fail "installed changelog is not the build's"

if ! "$cpack" -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
# A warning (a missing tool, a file CPack could not classify) is a fault too.
if grep -qi "warning" "$scratch/cpack.log"; then
  cat "$scratch/cpack.log" >&2
  fail "cpack reported warnings"
fi

debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb in $scratch/out, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$(basename "$deb")" = "lektab_${version}_${arch}.deb" ] ||
  fail "package file is $(basename "$deb"), expected lektab_${version}_${arch}.deb"

# ----- Control fields -----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lektab ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected '$version'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', expected '$arch'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
maintainer=$(field Maintainer)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\.[^\>]+\>$ ]] || fail "Maintainer '$maintainer' is not 'Name <address>'"
configured=$(sed -n 's/^LEKTAB_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$maintainer" = "$configured" ] || fail "Maintainer '$maintainer' is not LEKTAB_MAINTAINER '$configured'"
description=$(field Description)
[ -n "$(head -n 1 <<<"$description")" ] || fail "Description has no summary line"
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "Description has no long text"
grep -q "zorvinta.txt" <<<"$description" || fail "Description does not say what lektab reads"
long=$(awk 'length($0) > 79' <<<"$description")
[ -z "$long" ] || fail "Description lines longer than 79 characters:"$'\n'"$long"

# ----- Contents -----
# Every entry: owner root/root, below ./usr, and exactly the expected files.
listing=$(dpkg-deb -c "$deb")
if awk '$2 != "root/root"' <<<"$listing" | grep -q .; then
  fail "entries not owned by root/root:"$'\n'"$(awk '$2 != "root/root"' <<<"$listing")"
fi
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
expected=$(printf '%s\n' ./usr/bin/lektab ./usr/share/doc/lektab/changelog.gz ./usr/share/doc/lektab/copyright \
  ./usr/share/man/man1/lektab.1.gz | sort)
[ "$files" = "$expected" ] || fail "package files:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"

dpkg-deb -x "$deb" "$scratch/root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
root=$scratch/root
binary=$root/usr/bin/lektab
if [ ! -x "$binary" ]; then
  fail "usr/bin/lektab is missing or not executable"
  echo "$failures check(s) failed for $deb" >&2
  exit 1
fi
[ "$(stat -c %a "$binary")" = 755 ] || fail "usr/bin/lektab has mode $(stat -c %a "$binary"), expected 755"
readelf -h "$binary" 2>/dev/null | grep -q 'Type:.*EXEC\|Type:.*DYN' || fail "usr/bin/lektab is not an ELF program"
readelf -S "$binary" 2>/dev/null | grep -q '\.debug_info' && fail "usr/bin/lektab still holds debugging sections"
readelf -S "$binary" 2>/dev/null | grep -q ' \.comment ' && fail "usr/bin/lektab still holds the .comment section"
# The release configuration: no invariant checks, no folder of the build.
readelf --dyn-syms -W "$binary" | grep -q '__assert_fail' &&
  fail "usr/bin/lektab calls __assert_fail: packaged with the invariant checks on"
grep -q '^LEKTAB_TESTS:BOOL=OFF$' "$build/CMakeCache.txt" || fail "$build is not a build of the program alone"
for program in "$binary" "$build/lektab"; do
  for folder in "$source" "$build"; do
    found=$(strings -a "$program" | grep -F -c "$folder")
    [ "$found" -eq 0 ] || fail "$program holds the folder $folder $found times: $(strings -a "$program" | grep -F -m 3 "$folder")"
  done
done

# The program's own version is the package's.
said=$("$binary" --version 2>&1 </dev/null)
[ "$said" = "lektab $version" ] || fail "usr/bin/lektab --version says '$said', expected 'lektab $version'"

# Compressed as Debian wants them: gzip -9n, so no name and no time stamp.
for gz in usr/share/man/man1/lektab.1.gz usr/share/doc/lektab/changelog.gz; do
  if [ ! -f "$root/$gz" ]; then
    fail "$gz is missing"
  elif ! gzip -t "$root/$gz" 2>/dev/null; then
    fail "$gz is not a valid gzip file"
  elif [ "$(od -An -tu1 -j3 -N5 "$root/$gz" | tr -s ' ')" != " 0 0 0 0 0" ]; then
    fail "$gz carries a name or a time stamp (not gzip -n)"
  fi
done
page=$root/usr/share/man/man1/lektab.1.gz
cmp -s <(gzip -dc "$page") "$build/lektab.1" || fail "lektab.1.gz does not hold the build's lektab.1"
# The page's version is the project's, filled in by the build.
th=$(gzip -dc "$page" | grep '^\.TH ')
[[ "$th" == *"\"lektab $version\""* ]] || fail "the manual page's .TH line does not name lektab $version: $th"
gzip -dc "$page" | grep -n '@[A-Z_]*@' && fail "the manual page keeps a placeholder"

# The changelog: Debian's format, its newest entry for this version, signed
# off by the package's maintainer.
changelog=$(gzip -dc "$root/usr/share/doc/lektab/changelog.gz" 2>/dev/null)
[[ "$(head -n 1 <<<"$changelog")" =~ ^lektab\ \(([^\)]+)\)\ [a-z-]+\;\ urgency=[a-z]+$ ]] ||
  fail "the changelog's first line is not a Debian changelog entry: $(head -n 1 <<<"$changelog")"
[ "${BASH_REMATCH[1]:-}" = "$version" ] || fail "the changelog's newest entry is ${BASH_REMATCH[1]:-none}, not $version"
signoff=$(grep -m 1 '^ -- ' <<<"$changelog")
[[ "$signoff" =~ ^\ --\ (.+\>)\ \ [A-Z][a-z]{2},\ [0-9]{1,2}\ [A-Z][a-z]{2}\ [0-9]{4}\ [0-9:]{8}\ [+-][0-9]{4}$ ]] ||
  fail "the changelog's sign-off is not ' -- Name <address>  date': $signoff"
[ "${BASH_REMATCH[1]:-}" = "$maintainer" ] || fail "the changelog is signed off by '${BASH_REMATCH[1]:-}', not '$maintainer'"

# The copyright file: Debian's machine-readable format, its licence text that
# of LICENSE (from the permission notice on).
copyright=$root/usr/share/doc/lektab/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright does not start with the Format line of the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "copyright has no 'Files: *' paragraph"
grep -qx 'Copyright: [0-9].*' "$copyright" || fail "copyright has no Copyright field"
grep -qx 'License: Expat' "$copyright" || fail "copyright does not name the licence (Expat)"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qx "Copyright: $holder" "$copyright" || fail "copyright does not name LICENSE's holder: $holder"
licence_text=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")
copyright_text=$(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ \.$//; s/^ //')
[ "$licence_text" = "$copyright_text" ] || fail "copyright's licence text differs from LICENSE's:"$'\n'"$(diff <(echo "$licence_text") <(echo "$copyright_text"))"

# ----- Depends -----
# Each package named once, with a minimal version from the shlibs data.
depends=$(field Depends)
echo "Depends: $depends"
declare -A listed=()
IFS=',' read -r -a entries <<<"$depends"
for entry in "${entries[@]}"; do
  entry=${entry# }
  name=${entry%% *}
  [ -n "$name" ] || continue
  [[ -z "${listed[$name]:-}" ]] || fail "Depends names $name twice"
  listed[$name]=1
  [[ "$entry" =~ ^[a-z0-9.+-]+\ \(\>=\ [^\)]+\)$ ]] || fail "Depends entry '$entry' has no minimal version"
done
[[ -n "${listed[libc6]:-}" ]] || fail "Depends does not name libc6"

# The package that ships each library the program needs, as dpkg knows it.
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf finds no NEEDED entries in usr/bin/lektab"
for soname in $needed; do
  owner=""
  for dir in /lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)" /usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)" /lib /usr/lib /lib64; do
    if [ -e "$dir/$soname" ]; then
      owner=$(dpkg-query -S "$dir/$soname" 2>/dev/null | head -n 1 | cut -d: -f1)
      [ -n "$owner" ] && break
    fi
  done
  if [ -z "$owner" ]; then
    fail "no installed package ships $soname"
    continue
  fi
  [[ -n "${listed[$owner]:-}" ]] || fail "usr/bin/lektab needs $soname (package $owner), which Depends does not name"
done
if grep -qx 'libtinfo.so.6' <<<"$needed"; then
  [[ -n "${listed[libtinfo6]:-}" ]] || fail "lektab links libtinfo.so.6 but Depends does not name libtinfo6"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $deb" >&2
  exit 1
fi
echo "ok: $deb"
