#!/usr/bin/env bash
# The library without libdecor: it must still build, and the window tests must pass (windows then get no title
# bar of their own where the compositor draws none). Only the library, the test programs and the window tests
# are built.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

cmake -S . -B "$BUILD/nolibdecor" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_LIBDECOR=OFF >/dev/null
cmake --build "$BUILD/nolibdecor" -j"$JOBS" --target WindowTest
ctest --test-dir "$BUILD/nolibdecor" -j"$JOBS" --output-on-failure --timeout 300 -L '^WindowTest$'
