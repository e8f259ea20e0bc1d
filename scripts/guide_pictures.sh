#!/usr/bin/env bash
# Renders every picture of the user's guide (docs/guide/img/) from the real window against
# ztl-sim, offscreen (no display needed), with tools/screenshot.cpp. Each picture is one `shot`
# line below; tests/docs/tst_guide.cpp checks that every picture the guide shows is one of
# them. The script fails when it writes fewer pictures than it lists.
#
#   ./scripts/guide_pictures.sh            builds into build-run/ (as run.sh does) first
#   ZTL_RUN_BUILD_DIR=build ZTL_GUIDE_NO_BUILD=1 ./scripts/guide_pictures.sh
#                                          uses the tools already built in build/
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_RUN_BUILD_DIR:-$root/build-run}"
out="$root/docs/guide/img"

if [ -z "${ZTL_GUIDE_NO_BUILD:-}" ]; then
    "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DZTL_BUILD_TESTS=OFF -DZTL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target ztl-screenshot ztl-sim
fi

rundir="$(mktemp -d)"
sim=
trap '[ -n "$sim" ] && { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }; rm -rf "$rundir"' EXIT
"$build/src/sim/ztl-sim" --link "$rundir/tty" --ts-interval 700 >/dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$rundir/tty" ] && break; sleep 0.1; done

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
mkdir -p "$out"
listed=0
written=0
# shot NAME OPTIONS...: one picture, docs/guide/img/NAME.
shot() {
    local name="$1"; shift
    listed=$((listed + 1))
    rm -f "$out/$name"
    if "$build/tools/ztl-screenshot" --link "$rundir/tty" "$@" --out "$out/$name" 2>"$rundir/err" \
            && [ -s "$out/$name" ]; then
        written=$((written + 1))
        echo "written: docs/guide/img/$name"
    else
        echo "NOT written: docs/guide/img/$name" >&2
        cat "$rundir/err" >&2
    fi
}

shot window-start.png --tab 0 --no-connect --wait-ms 500
shot window.png --tab 0
shot settings-ts-tu.png --tab 0 --config-tab 1
shot settings-iec.png --tab 0 --config-tab 2
shot ts.png --tab 1
shot tu.png --tab 2 --switch-tu 2
shot port-dialog.png --wait-ms 1500 --port-dialog
shot help-firmware.png --wait-ms 1500 --focus UpdateFWBtn --f1

if [ "$written" -lt "$listed" ]; then
    echo "guide_pictures.sh: $written of $listed pictures written" >&2
    exit 1
fi
echo "$written pictures in docs/guide/img/"
