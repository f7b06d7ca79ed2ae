# Shared set-up of run.sh and test.sh: install missing packages, configure and build.
# Sourced with BUILD_TYPE set; leaves BUILD_DIR set.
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
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" >/dev/null
cmake --build "$BUILD_DIR" -j "$jobs" ${BUILD_TARGET:+--target $BUILD_TARGET} >&2
