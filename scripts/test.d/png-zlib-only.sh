#!/usr/bin/env bash
# The library without libdeflate: PNG image data is then inflated by zlib alone, and the PNG tests must pass
# as they do with it. Only the library and the PNG tests are built.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

mkdir -p "$BUILD/zlib-only"
cmake -S . -B "$BUILD/zlib-only" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_LIBDEFLATE=OFF >"$BUILD/zlib-only/configure.log"
grep -q "PNG inflate through libdeflate: no" "$BUILD/zlib-only/configure.log"
cmake --build "$BUILD/zlib-only" -j"$JOBS" --target PNGTest
ctest --test-dir "$BUILD/zlib-only" -j"$JOBS" --output-on-failure --timeout 300 -L '^PNGTest$'
