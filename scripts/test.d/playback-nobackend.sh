#!/usr/bin/env bash
# The library with neither PipeWire nor ALSA: it must still build, and the playback tests must pass (opening
# a device then fails with a clear log). Only the library, the example player and the playback tests are built.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}

cmake -S . -B "$BUILD/nobackend" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULM_PIPEWIRE=OFF -DULM_ALSA=OFF >/dev/null
cmake --build "$BUILD/nobackend" -j"$JOBS" --target PlaybackTest example_play
ctest --test-dir "$BUILD/nobackend" -j"$JOBS" --output-on-failure --timeout 300 -L '^PlaybackTest$'
