#!/usr/bin/env bash
# Runs every fuzz target in BUILD_DIR for SECONDS, several at once, each on a scratch copy of its seed corpus.
# A crash fails the run and leaves the crashing input in the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build/fuzz}
SECONDS_EACH=${2:-30}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

pids=()
names=()
for exe in "$BUILD_DIR"/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    name=${name#fuzz_}
    mkdir -p "$WORK/$name/corpus" "$WORK/$name/artifacts"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -r "fuzz/corpus/$name/." "$WORK/$name/corpus/"
    fi
    args=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
          -artifact_prefix="$WORK/$name/artifacts/")
    if [ -f "fuzz/$name.dict" ]; then
        args+=(-dict="fuzz/$name.dict")
    fi
    "$exe" "${args[@]}" "$WORK/$name/corpus" >"$WORK/$name/log" 2>&1 &
    pids+=($!)
    names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz ${names[$i]}: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$WORK/${names[$i]}/log" | awk '{print $2}') runs)"
    else
        echo "fuzz ${names[$i]}: FAILED"
        tail -n 60 "$WORK/${names[$i]}/log"
        for f in "$WORK/${names[$i]}/artifacts/"*; do
            [ -e "$f" ] && echo "crashing input (base64): $(base64 -w0 "$f")"
        done
        failed=1
    fi
done
exit $failed
