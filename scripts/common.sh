# Shared by every script in scripts/: installs the Debian packages that are
# missing (when it can) and configures and builds lektab.
#
# Configurations: one per purpose, each a preset of CMakePresets.json that sets
# the whole configuration (dev, asan, fuzz, clang, bench, release), so that no
# build inherits an option from another script's run.
#
# Build folders: LEKTAB_BUILD_DIR names the development build's folder (default
# build/ in the checkout; a relative name is taken from the current folder);
# every other preset builds beside it with its name as a suffix:
# $LEKTAB_BUILD_DIR-asan, -fuzz, -clang, -bench, -release. scripts/test and
# scripts/screenshots build dev, scripts/sanitize asan, scripts/fuzz fuzz,
# scripts/bench bench, scripts/run release. No script takes a folder as an
# argument; scripts/test passes the variable on to the scripts it runs. The
# other arguments (the fuzz seconds, the benchmark's options) are each
# script's own.
set -euo pipefail
LEKTAB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LEKTAB_BUILD_DIR=$(realpath -ms -- "${LEKTAB_BUILD_DIR:-$LEKTAB_ROOT/build}")
export LEKTAB_BUILD_DIR

lektab_missing_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

lektab_install() {
  local missing
  missing=$(lektab_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing missing packages: $missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "Missing packages ($missing) and no root rights to install them." >&2
      return 1
    fi
  fi
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
  missing=$(lektab_missing_packages "$@")
  if [ -n "$missing" ]; then
    echo "These packages could not be installed: $missing" >&2
    return 1
  fi
}

# The build folder of a preset: dev in $LEKTAB_BUILD_DIR, every other beside it.
lektab_build_dir() {
  if [ "$1" = dev ]; then echo "$LEKTAB_BUILD_DIR"; else echo "$LEKTAB_BUILD_DIR-$1"; fi
}

# Configures preset $1 in its build folder and builds it (the given targets, or
# all). The preset sets every option of the build.
lektab_build() {
  local preset=$1 dir
  shift
  dir=$(lektab_build_dir "$preset")
  cmake -S "$LEKTAB_ROOT" --preset "$preset" -B "$dir" >/dev/null
  if [ $# -gt 0 ]; then cmake --build "$dir" --target "$@"; else cmake --build "$dir"; fi
}
