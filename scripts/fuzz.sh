#!/usr/bin/env bash
# Runs every fuzz target in BUILD_DIR for SECONDS, at most as many at once as the machine has cores, each on
# a scratch copy of its seed corpus. A crash fails the run and prints the crashing input in base64 (the
# scratch folder is removed on exit).
#
# FUZZ_SEED fixes libFuzzer's seed (the test command uses 1, so a run can be repeated); set it to 0 for a
# random seed in longer campaigns. fuzz/<target>.options holds extra flags of a target, one per line
# (a larger -max_len for the decoders whose faults live in sizes).
#
# Every target runs with -malloc_limit_mb=512 and ASan's allocator_may_return_null=1: a size the decoder
# refuses by comparison passes, an allocation the input cannot back fails the run, and an allocation that
# passes the limit but cannot be served returns null to the decoder instead of aborting.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build/fuzz}
SECONDS_EACH=${2:-30}
SEED=${FUZZ_SEED:-1}
PARALLEL=${FUZZ_JOBS:-$(nproc)}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}

names=()
for exe in "$BUILD_DIR"/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    names+=("${name#fuzz_}")
done

run_one() {
    local name=$1
    local exe="$BUILD_DIR/fuzz/fuzz_$name"
    mkdir -p "$WORK/$name/corpus" "$WORK/$name/artifacts"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -r "fuzz/corpus/$name/." "$WORK/$name/corpus/"
    fi
    local args=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10
                -seed="$SEED" -print_final_stats=1 -artifact_prefix="$WORK/$name/artifacts/")
    if [ -f "fuzz/$name.dict" ]; then
        args+=(-dict="fuzz/$name.dict")
    fi
    if [ -f "fuzz/$name.options" ]; then
        mapfile -t extra < <(sed 's/#.*//' "fuzz/$name.options" | grep -v '^[[:space:]]*$')
        args+=("${extra[@]}")
    fi
    if "$exe" "${args[@]}" "$WORK/$name/corpus" >"$WORK/$name/log" 2>&1; then
        echo ok >"$WORK/$name/status"
    else
        echo failed >"$WORK/$name/status"
    fi
}

running=0
for name in "${names[@]}"; do
    if [ "$running" -ge "$PARALLEL" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_one "$name" &
    running=$((running + 1))
done
wait || true

failed=0
for name in "${names[@]}"; do
    log="$WORK/$name/log"
    if [ "$(cat "$WORK/$name/status" 2>/dev/null)" = ok ]; then
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}')
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
        echo "fuzz $name: ok (${runs:-0} runs, coverage ${cov:-0})"
    else
        echo "fuzz $name: FAILED"
        tail -n 60 "$log"
        for f in "$WORK/$name/artifacts/"*; do
            [ -e "$f" ] && echo "crashing input (base64): $(base64 -w0 "$f")"
        done
        failed=1
    fi
done
exit $failed
