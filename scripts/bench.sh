#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs every one of them and prints, per case, each peer's time
# beside ours as the ratio ulm / peer (below 1: ours is faster), from the medians of repeated runs
# (BENCH_REPETITIONS, 3 by default).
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
    # Repeated in random order, so that what ran before (the heap it left, the caches) does not favour
    # one side; the table takes the medians.
    "$exe" --benchmark_out="$OUT/$(basename "$exe").json" --benchmark_out_format=json \
        --benchmark_repetitions="${BENCH_REPETITIONS:-3}" --benchmark_enable_random_interleaving=true "$@" >/dev/null
done
python3 scripts/bench_table.py "$OUT"/*.json
