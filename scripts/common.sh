# Shared by every script in scripts/: installs the Debian packages that are
# missing (when it can) and builds lektab.
#
# Build folders: LEKTAB_BUILD_DIR names the ordinary build folder (default
# build/ in the checkout; a relative name is taken from the current folder).
# scripts/run, scripts/test, scripts/bench and scripts/screenshots build into
# it; the builds with another compiler or instrumentation go beside it with a
# suffix: scripts/sanitize into $LEKTAB_BUILD_DIR-asan, scripts/fuzz into
# $LEKTAB_BUILD_DIR-fuzz. No script takes a folder as an argument; scripts/test
# passes the variable on to the two it runs. The other arguments (the fuzz
# seconds, the benchmark's options) are each script's own.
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
}

lektab_build() {
  local dir=$1
  shift
  cmake -S "$LEKTAB_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
