#!/usr/bin/env bash
# Installs, with apt-get, whichever of the Debian packages listed in scripts/deps/*.txt are missing.
#
#   scripts/install-deps.sh [--list] [build|test] [PACKAGE...]
#
# build: what building and running needs (each file's lines above its "# test" line); test (the default):
# that and what the tests, fuzzers, benchmarks and the API reference need (the lines below it). Extra
# PACKAGEs join the list. --list prints the list, one package per line, and installs nothing.
# See scripts/deps/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."

list=0
if [ "${1:-}" = --list ]; then
    list=1
    shift
fi
purpose=${1:-test}
case "$purpose" in
build | test) shift || true ;;
*)
    echo "usage: $0 [--list] [build|test] [PACKAGE...]" >&2
    exit 2
    ;;
esac

# Each file's lines up to its "# test" line, or all of them for the test purpose; comments dropped.
packages() {
    local file
    for file in scripts/deps/*.txt; do
        if [ "$purpose" = build ]; then
            sed '/^# test\($\|:\)/,$d' "$file"
        else
            cat "$file"
        fi
    done | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' || true
}

mapfile -t wanted < <({ packages; printf '%s\n' "$@"; } | grep -v '^$' | sort -u)
if [ "$list" -eq 1 ]; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
