#!/bin/bash
# Usage: ./test.sh  -- sets up the machine, builds and runs every test.
BUILD_TYPE=${BUILD_TYPE:-Release}
source "$(dirname "$0")/scripts/setup.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$jobs" --timeout 900
