#!/usr/bin/env bash
# The run command: builds the configurator and starts it, against a simulated module unless
# --real is given. "scripts/run.sh --help" says how.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_RUN_BUILD_DIR:-$root/build-run}"

usage() {
    cat <<USAGE
Usage: scripts/run.sh [--modbus | --real]

Builds the configurator into $build (installing what is missing) and starts it.

  (no option)  with a simulated ZTL-USB module: ztl-sim on a virtual serial port, as COM1
  --modbus     with a simulated Modbus-RTU module (station address 1), as COM1
  --real       without a simulator, for a real module: choose its port in the program
  -h, --help   show this text

The simulated module answers like one attached by USB. For a simulator run the program is
started as sim/ztl-configurator in the build folder, with a comport.ini of its own that is
written afresh each time; your comport.ini, next to src/ztl-configurator there (the one that
--real and a program started by hand use), is left as it is. The simulator stops when the
window closes. Without a display, run it under a virtual one: xvfb-run -a scripts/run.sh
USAGE
}

fail() {
    echo "run.sh: $1" >&2
    exit 2
}

simulate=1
protocol=ztl
for arg in "$@"; do
    case "$arg" in
        --modbus) protocol=modbus ;;
        --real) simulate=0 ;;
        -h|--help) usage; exit 0 ;;
        *) fail "unknown option '$arg' (see scripts/run.sh --help)" ;;
    esac
done
if [ "$simulate" = 0 ] && [ "$protocol" = modbus ]; then
    fail "--modbus picks the protocol of the simulated module, and --real starts no simulator.
For a real Modbus-RTU module run 'scripts/run.sh --real' and choose Modbus-RTU in the
program's port settings (the second button of the tool bar)."
fi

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

if [ "$simulate" = 0 ]; then
    # Earlier versions of this command entered the simulator's link in this very file; an
    # entry that points at a simulator link that is gone would hold a port number for nothing.
    ini="$appdir/comport.ini"
    if [ -f "$ini" ] && grep -Eq '^COM[0-9]+=.*/ztl-sim-[0-9]+/ttyZTL$' "$ini"; then
        tmp="$(mktemp "$ini.XXXXXX")"
        removed=0
        while IFS= read -r line || [ -n "$line" ]; do
            if [[ "$line" =~ ^COM[0-9]+=(.*/ztl-sim-[0-9]+/ttyZTL)$ ]] &&
               [ ! -e "${BASH_REMATCH[1]}" ]; then
                echo "run.sh: removed a simulator's old entry from $ini: $line" >&2
                removed=1
                continue
            fi
            printf '%s\n' "$line"
        done < "$ini" > "$tmp"
        if [ "$removed" = 1 ]; then
            mv -f "$tmp" "$ini"
        else
            rm -f "$tmp"
        fi
    fi
    exec "$app"
fi

# The simulator run: the program from a folder of its own, so that its comport.ini is its own.
# (The program keeps comport.ini next to itself; a hard link is found under its own folder.)
simapp="$build/sim"
mkdir -p "$simapp"
ln -f "$app" "$simapp/ztl-configurator" 2>/dev/null || cp -f "$app" "$simapp/ztl-configurator"
# Libraries the program loads from its own folder (the About box's) come along.
for lib in "$appdir"/*.so "$appdir"/*.so.*; do
    if [ -e "$lib" ]; then
        ln -sf "$lib" "$simapp/"
    fi
done

rundir="${XDG_RUNTIME_DIR:-/tmp}/ztl-sim-$$"
mkdir -p "$rundir"
link="$rundir/ttyZTL"
protocol_code=0
[ "$protocol" = modbus ] && protocol_code=1

"$build/src/sim/ztl-sim" --link "$link" --protocol "$protocol" --address 1 &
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
cat > "$simapp/comport.ini.new" <<INI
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
mv -f "$simapp/comport.ini.new" "$simapp/comport.ini"

"$simapp/ztl-configurator"
