#!/usr/bin/env bash
# Renders the main window connected to the simulator into docs/ (offscreen, no display
# needed): docs/main-window.png (diagnostics), docs/main-window-ts.png, docs/main-window-tu.png
# (TU 2 switched on), the window before a module is known, docs/main-window-start.png, and the
# About box, docs/about-box.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_RUN_BUILD_DIR:-$root/build-run}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZTL_BUILD_TESTS=OFF -DZTL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target ztl-screenshot ztl-sim

rundir="$(mktemp -d)"
"$build/src/sim/ztl-sim" --link "$rundir/tty" --ts-interval 700 >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$rundir"' EXIT
for _ in $(seq 50); do [ -e "$rundir/tty" ] && break; sleep 0.1; done

export QT_QPA_PLATFORM=offscreen
mkdir -p "$root/docs"
shot() { "$build/tools/ztl-screenshot" --link "$rundir/tty" --tab "$@" 2>/dev/null; }
shot 0 --out "$root/docs/main-window.png"
shot 1 --out "$root/docs/main-window-ts.png"
shot 2 --switch-tu 2 --out "$root/docs/main-window-tu.png"
shot 0 --no-connect --wait-ms 500 --out "$root/docs/main-window-start.png"
"$build/tools/ztl-screenshot" --about --out "$root/docs/about-box.png" 2>/dev/null
echo "written: docs/main-window.png docs/main-window-ts.png docs/main-window-tu.png" \
     "docs/main-window-start.png docs/about-box.png"
