#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test application.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
scripts/install-deps.sh
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULM_TESTS=OFF >/dev/null
cmake --build build/run -j"$JOBS" --target Test
exec build/run/Test
