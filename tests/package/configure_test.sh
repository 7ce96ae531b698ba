#!/usr/bin/env bash
# What is required is required: a configuration that cannot find terminfo, or
# GoogleTest for the tests, stops with an error that names the Debian package
# to install and the option that leaves it out, instead of building a program
# without terminfo or failing later. The libraries are hidden by rooting the
# searches in an empty folder.
#
# Usage: configure_test.sh <cmake> <source dir> <scratch dir>
set -uo pipefail
cmake=$1
source=$2
scratch=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
rm -rf "$scratch"
mkdir -p "$scratch/empty"

# ExpectStop <name> <words the error must hold> -- <cmake arguments>
ExpectStop() {
  local name=$1 words=$2 out status=0
  shift 3
  out=$("$cmake" -S "$source" -B "$scratch/$name" -G Ninja "$@" 2>&1) || status=$?
  if [ "$status" -eq 0 ]; then
    fail "$name: the configuration went on"
    return
  fi
  local flat
  flat=$(tr -s ' \n' '  ' <<<"$out")
  grep -qF -- "$words" <<<"$flat" || fail "$name: the error does not say '$words':"$'\n'"$out"
  echo "ok: $name stops: $words"
}
ExpectStop terminfo "install the Debian package libncurses-dev, or configure with -DLEKTAB_TERMINFO=OFF" -- \
  -DLEKTAB_TESTS=OFF -DCMAKE_FIND_ROOT_PATH="$scratch/empty" -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
ExpectStop googletest "install the Debian package libgtest-dev, or configure with -DLEKTAB_TESTS=OFF" -- \
  -DLEKTAB_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

# Without terminfo by the named option, the configuration goes through.
if ! "$cmake" -S "$source" -B "$scratch/without" -G Ninja -DLEKTAB_TESTS=OFF -DLEKTAB_TERMINFO=OFF \
  -DCMAKE_FIND_ROOT_PATH="$scratch/empty" -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY >"$scratch/without.log" 2>&1; then
  cat "$scratch/without.log" >&2
  fail "-DLEKTAB_TERMINFO=OFF does not configure without terminfo"
fi
rm -rf "$scratch"
[ "$failures" -eq 0 ]
