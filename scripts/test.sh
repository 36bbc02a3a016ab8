#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks that every include points down the layers, builds
# a static library and the Debian packages for the install test, builds and runs the unit tests and the
# examples, builds the API reference, runs the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, builds the benchmarks, and runs every fuzz target briefly.
# `scripts/test.sh --list-deps` prints the packages it needs and does nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
BUILD=${BUILD:-build}

if [ "${1:-}" = --list-deps ]; then
    exec scripts/install-deps.sh --list test
fi
scripts/install-deps.sh test
root=$(realpath -m "$BUILD")

# First, since it needs no build: no include may point up the layers of docs/architecture.md.
echo "== Layers"
python3 scripts/check-layers.py

# Library only, no tests: the install test consumes both.
echo "== Static library and Debian packages"
cmake -S . -B "$BUILD/static" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULM_SHARED=OFF -DULM_TESTS=OFF \
    -DULM_EXAMPLES=OFF >/dev/null
cmake --build "$BUILD/static" -j"$JOBS" >/dev/null
cmake -S . -B "$BUILD/package" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DULM_TESTS=OFF -DULM_EXAMPLES=OFF >/dev/null
cmake --build "$BUILD/package" -j"$JOBS" >/dev/null
rm -f "$BUILD/package"/*.deb
(cd "$BUILD/package" && cpack -G DEB >/dev/null)
ls "$BUILD/package"/*.deb

echo "== Unit tests"
cmake -S . -B "$BUILD/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_BENCH=ON -DULM_DOCS_WERROR=ON \
    -DULM_TEST_STATIC_BUILD="$root/static" -DULM_TEST_DEB_DIR="$root/package" >/dev/null
cmake --build "$BUILD/test" -j"$JOBS"
ctest --test-dir "$BUILD/test" -j"$JOBS" --output-on-failure --timeout 300

echo "== API reference (Doxygen; a warning or a class without a brief fails)"
cmake --build "$BUILD/test" --target docs

echo "== Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B "$BUILD/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_SANITIZE=address,undefined >/dev/null
cmake --build "$BUILD/asan" -j"$JOBS"
# The install, header and script tests build uninstrumented programs, and the memory-limit tests
# run under an address-space limit that the sanitizers' shadow memory cannot fit in, so they run in the plain
# build only. Leaks inside the sound system's plugins are not ours to fix; tests/support/lsan.supp names them.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp" \
    ctest --test-dir "$BUILD/asan" -j"$JOBS" --output-on-failure --timeout 300 \
    -LE '^(InstallTest|HeaderTest|ScriptsTest|MemoryLimitTest)$'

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
