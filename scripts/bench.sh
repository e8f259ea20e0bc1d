#!/usr/bin/env bash
# Every benchmark in bench/ at its full size, on a Release build (build-rel/, or
# ZTL_BENCH_BUILD_DIR), the window's on a virtual X display (Xvfb) and offscreen; the figures
# are printed, nothing is judged (bench/README.md: what each measures and its target). The test
# command runs each once at a tiny size only, to see that it still runs and measures.
# Usage: scripts/bench.sh [name...]        default: all of them; the hour-long polling soak is
#        scripts/soak.sh's and runs only when named here.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_BENCH_BUILD_DIR:-$root/build-rel}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)"

x() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
offscreen() { QT_QPA_PLATFORM=offscreen "$@"; }
b="$build/bench"
declare -A runs=(
    [exchange_bench]="$b/exchange_bench 60 115200 5"
    [session_polling]="$b/session_polling 16 ztl 19200 all"
    [window_polling]="x $b/window_polling 40 ztl"
    [startup_bench]="x $b/startup_bench 15"
    [monitor_bench]="x $b/monitor_bench 60 30000 14 1000"
    [views_bench]="offscreen $b/views_bench 21"
    [window_gaps]="offscreen $b/window_gaps 12 ztl 3"
    [firmware_update]="$b/firmware_update all 115200"
    [polling_soak]="$b/polling_soak 60 ztl"
)
order=(exchange_bench session_polling window_polling startup_bench monitor_bench views_bench
       window_gaps firmware_update)
if [ "$#" -gt 0 ]; then
    order=("$@")
fi
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)"
status=0
for name in "${order[@]}"; do
    if [ -z "${runs[$name]:-}" ]; then
        echo "unknown benchmark: $name" >&2
        status=2
        continue
    fi
    echo "=== $name: ${runs[$name]}"
    eval "${runs[$name]}" || { echo "=== $name FAILED" >&2; status=1; }
done
exit "$status"
