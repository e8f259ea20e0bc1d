#!/usr/bin/env bash
# Builds and starts the configurator. By default it also starts the module simulator on a
# virtual serial port, entered in the settings as COM1, and stops it when the window closes.
#
#   scripts/run.sh            simulated ZTL-USB module
#   scripts/run.sh --modbus   simulated Modbus-RTU module (station address 1)
#   scripts/run.sh --real     no simulator: choose the module's port in the program
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_RUN_BUILD_DIR:-$root/build-run}"

mode=ztl
case "${1:-}" in
    "") ;;
    --modbus) mode=modbus ;;
    --real) mode=real ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
run.sh: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set).
The configurator is a desktop program: run this command in a graphical session,
or under a virtual display, for example:  xvfb-run -a scripts/run.sh
MSG
    exit 1
fi

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZTL_BUILD_TESTS=OFF -DZTL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target ztl-configurator ztl-sim

app="$build/src/ztl-configurator"
appdir="$(dirname "$app")"

if [ "$mode" = real ]; then
    exec "$app"
fi

rundir="${XDG_RUNTIME_DIR:-/tmp}/ztl-sim-$$"
mkdir -p "$rundir"
link="$rundir/ttyZTL"
protocol_code=0
[ "$mode" = modbus ] && protocol_code=1

"$build/src/sim/ztl-sim" --link "$link" --protocol "$mode" --address 1 &
sim=$!
cleanup() {
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    rm -rf "$rundir"
}
trap cleanup EXIT INT TERM

for _ in $(seq 50); do
    [ -e "$link" ] && break
    sleep 0.1
done
if [ ! -e "$link" ]; then
    echo "run.sh: the simulator did not come up on $link" >&2
    exit 1
fi

# The simulated module is COM1; the line settings match the simulator's defaults.
cat > "$appdir/comport.ini" <<INI
[Порт]
COM=1
Скорость=19200
Паритет=0
Стоп бит=1
Протокол=$protocol_code
Адрес ЗТЛ=1

[Устройства]
COM1=$link
INI

"$app"
