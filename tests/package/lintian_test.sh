#!/usr/bin/env bash
# Runs Debian's lintian on the package that package_test.sh built, with every
# tag shown (informational, pedantic and experimental ones too). No error and
# no warning may stay; an informational or pedantic tag fails too unless it is
# in the table below, with the reason it stays. Exits 77 (skipped) when lintian
# is not installed.
#
# Usage: lintian_test.sh <scratch dir of package_test.sh>
set -uo pipefail
scratch=$1

# Tags that stay: "tag context-pattern | reason". The context is matched as a
# shell pattern against the rest of the tag's line.
accepted=(
  "spelling-error-in-binary Programm Program *|German words in the user interface: lintian's spelling list is English"
)

if ! command -v lintian >/dev/null 2>&1; then
  echo "SKIP: lintian is not installed (package lintian)"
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
