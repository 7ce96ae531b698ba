#!/usr/bin/env bash
# Runs Debian's lintian on the package that package_test.sh built, with every
# tag shown (informational, pedantic and experimental ones too). No error and
# no warning may stay; an informational or pedantic tag fails too unless it is
# in the table below, with the reason it stays. Exits 77 (skipped) when lintian
# is not installed.
#
# hardening-no-fortify-functions (lintian finds calls of C library functions
# on its list of fortifiable ones, and no fortified call of any) is judged by
# what the compiler can do: it is accepted only when the compiler fortifies
# none of the calls of a probe that calls the listed functions the program
# calls (snprintf, fprintf, read) on fixed buffers, at the build's
# _FORTIFY_SOURCE levels. clang 14 fortifies none of them (glibc fortifies the
# variadic ones only with gcc's builtins); where the compiler can, the tag is
# a fault.
#
# Usage: lintian_test.sh <scratch dir of package_test.sh> <c++ compiler>
set -uo pipefail
scratch=$1
compiler=${2:-c++}

# Tags that stay: "tag context-pattern | reason". The context is matched as a
# shell pattern against the rest of the tag's line.
accepted=(
  "spelling-error-in-binary Programm Program *|German words in the user interface: lintian's spelling list is English"
)

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
cat >"$probe/probe.cpp" <<'PROBE'
#include <unistd.h>

#include <cstdio>
int main(int argc, char** argv) {
  char text[16], bytes[16];
  std::snprintf(text, sizeof text, "%s", argv[0]);
  std::fprintf(stderr, "%s%d", text, argc);
  return static_cast<int>(read(0, bytes, static_cast<size_t>(argc) * 4)) + bytes[0];
}
PROBE
fortifies=no
for level in 3 2; do
  if "$compiler" -O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=$level "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null &&
    nm -D "$probe/probe" 2>/dev/null | grep -q -E '__(snprintf|fprintf|read)_chk@'; then
    fortifies=yes
  fi
done
echo "fortified calls: $compiler fortifies a probe's snprintf, fprintf or read: $fortifies"
if [ "$fortifies" = no ]; then
  accepted+=("hardening-no-fortify-functions *|$compiler fortifies none of a probe's snprintf, fprintf and read calls")
fi

if ! command -v lintian >/dev/null 2>&1; then
  echo "SKIP: lintian is not installed (package lintian)"
  [ "${LEKTAB_REQUIRE_PACKAGES:-}" = 1 ] && { echo "FAIL: scripts/test installs it" >&2; exit 1; }
  exit 77
fi
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb in $scratch/out (built by package_test.sh), found: ${debs[*]}" >&2
  exit 1
fi

# lintian warns on its standard error when run as root (as CI runs); that
# line is not about the package.
output=$(lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "${debs[0]}" 2>&1 |
  grep -v '^running with root privileges is not recommended!$')
echo "lintian $(lintian --print-version) on $(basename "${debs[0]}"):"
echo "${output:-(no tags)}"

failures=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  if [[ ! "$line" =~ ^([A-Z]):\ lektab(\ \(binary\))?:\ ([^ ]+)(\ (.*))?$ ]]; then
    echo "FAIL: lintian said: $line" >&2
    failures=$((failures + 1))
    continue
  fi
  level=${BASH_REMATCH[1]}
  tag=${BASH_REMATCH[3]}
  rest=${BASH_REMATCH[5]:-}
  reason=""
  if [ "$level" = I ] || [ "$level" = P ] || [ "$level" = X ]; then
    for entry in "${accepted[@]}"; do
      pattern=${entry%%|*}
      # shellcheck disable=SC2053
      [[ "$tag $rest" == $pattern ]] && reason=${entry#*|}
    done
  fi
  if [ -n "$reason" ]; then
    echo "accepted: $tag ($reason)"
  else
    echo "FAIL: $line" >&2
    failures=$((failures + 1))
  fi
done <<<"$output"

if [ "$failures" -ne 0 ]; then
  echo "$failures lintian tag(s) not accepted" >&2
  exit 1
fi
echo "ok: lintian"
