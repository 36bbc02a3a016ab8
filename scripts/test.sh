#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds and runs the unit tests, runs them again under
# AddressSanitizer and UndefinedBehaviorSanitizer, builds the benchmarks, and runs every fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
BUILD=${BUILD:-build}

scripts/install-deps.sh

echo "== Unit tests"
cmake -S . -B "$BUILD/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_BENCH=ON >/dev/null
cmake --build "$BUILD/test" -j"$JOBS"
ctest --test-dir "$BUILD/test" -j"$JOBS" --output-on-failure --timeout 300

echo "== Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B "$BUILD/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_SANITIZE=address,undefined >/dev/null
cmake --build "$BUILD/asan" -j"$JOBS"
# The install test builds uninstrumented programs against the library, and the memory-limit tests run under
# an address-space limit that the sanitizers' shadow memory cannot fit in, so both run in the plain build only.
# Leaks inside the sound system's plugins are not ours to fix; tests/support/lsan.supp names them.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp" \
    ctest --test-dir "$BUILD/asan" -j"$JOBS" --output-on-failure --timeout 300 \
    -LE '^(InstallTest|MemoryLimitTest)$'

for extra in scripts/test.d/*.sh; do
    [ -e "$extra" ] || continue
    echo "== $(basename "$extra" .sh)"
    BUILD="$BUILD" JOBS="$JOBS" bash "$extra"
done

echo "== Fuzz targets, ${FUZZ_SECONDS} s each"
CC=clang CXX=clang++ cmake -S . -B "$BUILD/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULM_FUZZ=ON >/dev/null
cmake --build "$BUILD/fuzz" -j"$JOBS"
scripts/fuzz.sh "$BUILD/fuzz" "$FUZZ_SECONDS"

echo "== All tests passed"
