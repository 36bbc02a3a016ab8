#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs every one of them and prints, per case, each peer's time
# beside ours as the ratio ulm / peer (below 1: ours is faster).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DULM_BENCH=ON -DULM_TESTS=OFF >/dev/null
cmake --build build/bench -j"$JOBS"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
for exe in build/bench/bench/*Bench; do
    [ -x "$exe" ] || continue
    "$exe" --benchmark_out="$OUT/$(basename "$exe").json" --benchmark_out_format=json "$@" >/dev/null
done
python3 scripts/bench_table.py "$OUT"/*.json
