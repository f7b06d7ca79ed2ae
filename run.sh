#!/bin/bash
# Usage: ./run.sh FILE [options]  -- sets up the machine, builds Release and runs the solver.
# Build output shows only when the build fails.
BUILD_TYPE=Release
BUILD_QUIET=1
[ -f "$(dirname "$0")/src/frontend/main.cpp" ] && BUILD_TARGET=tarnsol
source "$(dirname "$0")/scripts/setup.sh" >/dev/null
set +e
if [ ! -x "$BUILD_DIR/tarnsol" ]; then
  echo "tarnsol: the executable is not built yet" >&2
  exit 1
fi
exec "$BUILD_DIR/tarnsol" "$@"
