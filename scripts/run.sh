#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test application: on the desktop when WAYLAND_DISPLAY is
# set, otherwise inside a private headless compositor that this script starts and stops again on the way out.
# It installs only what building and running need (see scripts/deps/README.md), and weston without a desktop;
# `scripts/run.sh --list-deps` prints those packages and does nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
compositor=()
if [ -z "${WAYLAND_DISPLAY:-}" ]; then
    compositor=(weston)
fi
if [ "${1:-}" = --list-deps ]; then
    exec scripts/install-deps.sh --list build "${compositor[@]}"
fi
scripts/install-deps.sh build "${compositor[@]}"
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULM_TESTS=OFF >/dev/null
cmake --build build/run -j"$JOBS" --target Test
app="$PWD/build/run/Test"

if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$app"
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/ulm-run-XXXXXX")
chmod 700 "$runtime"
socket=ulm-run
weston_pid=""
cleanup() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Pixman rendering and the debug protocols make screenshots possible with weston-screenshooter.
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket="$socket" --no-config --idle-time=0 \
    --use-pixman --debug >"$runtime/weston.log" 2>&1 &
weston_pid=$!

for _ in $(seq 100); do
    [ -S "$runtime/$socket" ] && break
    if ! kill -0 "$weston_pid" 2>/dev/null; then
        cat "$runtime/weston.log" >&2
        echo "The headless compositor did not start." >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -S "$runtime/$socket" ]; then
    echo "The headless compositor did not open its socket." >&2
    exit 1
fi

echo "Running in a headless compositor until Ctrl-C. A screenshot, from another terminal:"
echo "  XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket weston-screenshooter"
status=0
XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" "$app" || status=$?
exit "$status"
