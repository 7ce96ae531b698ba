#!/usr/bin/env bash
# Builds the source package as `cmake --build <dir> --target package_source`
# does (cpack with the build's CPackSourceConfig.cmake) into a scratch folder
# and checks that it is clean: one lektab-<version>/ folder with the sources,
# no build folder (build*/, out/ at the top) although this build's own folder
# may lie inside the sources, nothing of git's, and, in a git checkout, every
# file git tracks and none that .gitignore leaves out.
#
# Usage: source_test.sh <build dir> <scratch dir> <source dir> <cpack>
set -uo pipefail
build=$1
scratch=$2
source=$3
cpack=$4
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! "$cpack" -B "$scratch" --config "$build/CPackSourceConfig.cmake" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack of the source package failed" >&2
  exit 1
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackSourceConfig.cmake")
tarball=$scratch/lektab-$version.tar.xz
[ -f "$tarball" ] || { echo "FAIL: no $tarball; cpack made: $(ls "$scratch")" >&2; exit 1; }
listing=$(tar -tJf "$tarball" | grep -v '/$' | sort)
top=lektab-$version/

outside=$(grep -v "^$top" <<<"$listing")
[ -z "$outside" ] || fail "entries outside $top:"$'\n'"$(head -n 5 <<<"$outside")"
files=$(sed "s|^$top||" <<<"$listing")
for needed in CMakeLists.txt CMakePresets.json README.md src/main.cpp scripts/test; do
  grep -qx "$needed" <<<"$files" || fail "the source package lacks $needed"
done
unwanted=$(grep -E '^(build[^/]*|out)/|(^|/)\.git(/|$)|\.swp$' <<<"$files")
[ -z "$unwanted" ] || fail "the source package holds build or git files:"$'\n'"$(head -n 5 <<<"$unwanted")"

# Compared only where the sources are a checkout's top (not an unpacked
# tarball, which may lie inside another checkout's ignored folder).
if command -v git >/dev/null 2>&1 &&
  [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source" && pwd -P)" ]; then
  tracked=$(git -C "$source" ls-files | sort)
  missing=$(comm -23 <(echo "$tracked") <(echo "$files"))
  [ -z "$missing" ] || fail "files git tracks that the source package lacks:"$'\n'"$(head -n 5 <<<"$missing")"
  ignored=$(cd "$source" && echo "$files" | git check-ignore --stdin --no-index)
  [ -z "$ignored" ] || fail "files .gitignore leaves out:"$'\n'"$(head -n 5 <<<"$ignored")"
else
  echo "note: not a git checkout; the package is not compared with git's files"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $tarball" >&2
  exit 1
fi
echo "ok: $tarball ($(wc -l <<<"$files") files)"
