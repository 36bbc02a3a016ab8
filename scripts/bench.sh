#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs every one of them on one pinned core and prints one table: per
# case and peer, the peer's time divided by ours (above 1: ours is faster), from the medians of repeated runs
# in random order, with the goal of each ratio and whether it is met. Extra arguments go to every benchmark
# program (--benchmark_filter=Img/qoi, say).
#
#   BENCH_REPETITIONS  runs of each case (5)
#   BENCH_CPU          the core to pin to (the last this shell may use; empty: not pinned)
#   BENCH_RESULTS      a folder to keep each program's results in, as JSON (none: they go at exit)
#   JOBS               build jobs (nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
REPETITIONS=${BENCH_REPETITIONS:-5}
scripts/install-deps.sh
if [ -n "${BENCH_RESULTS:-}" ]; then
    mkdir -p "$BENCH_RESULTS"
    OUT=$(realpath "$BENCH_RESULTS")
else
    OUT=$(mktemp -d)
    trap 'rm -rf "$OUT"' EXIT
fi

if ! { cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DULM_BENCH=ON -DULM_TESTS=OFF &&
    cmake --build build/bench -j"$JOBS"; } >"$OUT/build.log" 2>&1; then
    cat "$OUT/build.log" >&2
    exit 1
fi

# One core for every case, so that the scheduler moving a case between cores (and their caches) does not
# favour one side; the last core is the one other work is least likely to start on.
if [ -z "${BENCH_CPU+set}" ] && command -v taskset >/dev/null; then
    BENCH_CPU=$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')
fi
pin=()
if [ -n "${BENCH_CPU:-}" ]; then
    pin=(taskset -c "$BENCH_CPU")
fi

load=$(cut -d' ' -f1-3 /proc/loadavg)
for exe in build/bench/bench/*Bench; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    echo "Running $name" >&2
    # Repeated in random order, so that what ran before (the heap it left, the caches) does not favour one
    # side; the table takes the medians.
    if ! "${pin[@]}" "$exe" --benchmark_out="$OUT/$name.json" --benchmark_out_format=json \
        --benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true "$@" \
        >"$OUT/$name.log" 2>&1; then
        cat "$OUT/$name.log" >&2
        exit 1
    fi
done

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "$(nproc) CPUs ($model), ${BENCH_CPU:+pinned to CPU $BENCH_CPU, }each case run $REPETITIONS times in" \
    "random order; load average before: $load, after: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
python3 scripts/bench_table.py "$OUT"/*.json
