#!/usr/bin/env bash
# An hour of polling against ztl-sim with its faults on, transient read errors and three
# reconnects, for each protocol (bench/polling_soak.cpp). Not part of the test command.
# Usage: scripts/soak.sh [minutes]        default: 60
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_BENCH_BUILD_DIR:-$root/build-rel}"
minutes="${1:-60}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target polling_soak
status=0
for protocol in ztl modbus; do
    "$build/bench/polling_soak" "$minutes" "$protocol" || status=1
done
exit "$status"
