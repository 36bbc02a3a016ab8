#!/usr/bin/env bash
# The mixer's lock-free hand-over between the control side and the audio thread, under ThreadSanitizer. Only
# the offline mixer tests run: the device tests would report the sound system's own uninstrumented locking.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

cmake -S . -B "$BUILD/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_SANITIZE=thread >/dev/null
cmake --build "$BUILD/tsan" -j"$JOBS" --target PlaybackTest
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$BUILD/tsan" -j"$JOBS" --output-on-failure --timeout 300 -R '^PlaybackMixer\.'
