#!/usr/bin/env bash
# The thread, mutex, collector and log tests, the type lists that objects on all threads share, the JSON
# values whose pooled blocks are freed on other threads than made them, and ulm-media's check, which
# decodes (Assimp's imports included) on one thread per core, under ThreadSanitizer: only the targets that
# start threads are built and run, so the step stays short. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}
TARGETS=(ThreadTest MutexTest GCTest CoreTest LogTest JsonTest MediaToolTest)

cmake -S . -B "$BUILD/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_SANITIZE=thread >/dev/null
cmake --build "$BUILD/tsan" -j"$JOBS" --target "${TARGETS[@]}"
label=$(IFS='|'; echo "^(${TARGETS[*]})\$")
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$BUILD/tsan" -j"$JOBS" --output-on-failure --timeout 300 -L "$label"
