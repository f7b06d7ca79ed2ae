# Shared set-up of run.sh and test.sh: install missing packages, configure and build.
# Sourced with BUILD_TYPE set (and BUILD_QUIET=1 to show build output only when the build
# fails); leaves BUILD_DIR set.
set -e
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

tarn_packages="g++ cmake make libgmp-dev libgtest-dev flex bison ccache"
missing=""
for p in $tarn_packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing" >&2
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q $missing >&2 ||
    { $sudo apt-get update -q >&2 && $sudo apt-get install -y -q $missing >&2; }
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Configure only a new build folder or one of another build type; the build itself re-runs
# the configuration when a CMake file changed.
if ! grep -qx "CMAKE_BUILD_TYPE:STRING=$BUILD_TYPE" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" >/dev/null
fi
if [ "${BUILD_QUIET:-0}" = 1 ]; then
  build_log=$(mktemp)
  if ! cmake --build "$BUILD_DIR" -j "$jobs" ${BUILD_TARGET:+--target $BUILD_TARGET} >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
  fi
  rm -f "$build_log"
else
  cmake --build "$BUILD_DIR" -j "$jobs" ${BUILD_TARGET:+--target $BUILD_TARGET} >&2
fi
