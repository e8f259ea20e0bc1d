#!/usr/bin/env bash
# Builds the Debian package ztl-configurator_<version>_<arch>.deb into dist/ from a Release
# build in build-pkg/, on Debian 12 against Debian's Qt.
#
#   scripts/package.sh [--check] [--install-check] [-DZTL_USB_VENDOR_ID=xxxx ...]
#
#   --check          checks the package without installing it: its files unpacked into a
#                    scratch folder are where the menu entry and the program expect them,
#                    every program has its manual page, desktop-file-validate, the udev
#                    rule, the user's guide and its pictures, lintian (no error; warnings
#                    listed)
#   --install-check  installs the package into this machine (root or sudo), starts the
#                    installed program offscreen and on a virtual display, checks that it keeps
#                    its settings in the user's configuration folder and loads its About box
#                    library from its own folder (not from the current one), then removes it
#   -D...            passed to CMake, e.g. the module's USB identifiers for the udev rule:
#                    -DZTL_USB_VENDOR_ID=0483 -DZTL_USB_PRODUCT_ID=5740
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZTL_PKG_BUILD_DIR:-$root/build-pkg}"
dist="${ZTL_PKG_DIST_DIR:-$root/dist}"

check=0
install_check=0
cmake_args=()
for arg in "$@"; do
    case "$arg" in
    --check) check=1 ;;
    --install-check) install_check=1 ;;
    -D*) cmake_args+=("$arg") ;;
    -h | --help)
        sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "package.sh: unknown argument $arg (see --help)" >&2
        exit 2
        ;;
    esac
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# What the package build needs besides the build's own packages (scripts/setup.sh): dpkg-dev
# for dpkg-shlibdeps and file, which CPack uses to find the programs and libraries; for the
# checks lintian, desktop-file-utils, and for the run of the installed program a virtual
# display, xdotool to press its About button and strace to see which files it opens.
"$root/scripts/setup.sh"
needed=(dpkg-dev file)
[ $check -eq 1 ] && needed+=(lintian desktop-file-utils)
[ $install_check -eq 1 ] && needed+=(xvfb xauth xdotool strace)
missing=()
for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "package.sh: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's hardening flags (fortified functions, stack protector, read-only relocations).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      -DZTL_SANITIZE=OFF -DZTL_BUILD_TESTS=OFF -DZTL_BUILD_BENCH=OFF \
      ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
mkdir -p "$dist"
(cd "$build" && cpack -G DEB -B "$dist" >/dev/null)
rm -rf "$dist/_CPack_Packages"
deb="$(ls -t "$dist"/ztl-configurator_*.deb | head -n 1)"
echo "package: $deb"

fail() {
    echo "package.sh: FAIL: $*" >&2
    exit 1
}

arch_dir() { # the program's folder inside the package, e.g. usr/lib/x86_64-linux-gnu/...
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' |
        grep -E '^usr/lib/.*/ztl-configurator/ztl-configurator$' | xargs dirname
}

if [ $check -eq 1 ]; then
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    dpkg-deb -x "$deb" "$scratch"
    echo "check: unpacked into a scratch root"
    dpkg-deb -f "$deb" Depends Recommends

    progdir="$(arch_dir)"
    [ -n "$progdir" ] || fail "no program folder under usr/lib"
    link="$scratch/usr/bin/ztl-configurator"
    [ -L "$link" ] || fail "usr/bin/ztl-configurator is not a link"
    target="$(readlink "$link")"
    [ "$(cd "$scratch/usr/bin" && realpath -m "$target")" = "$(realpath -m "$scratch/$progdir/ztl-configurator")" ] ||
        fail "usr/bin/ztl-configurator points to $target, not to $progdir"
    [ -x "$scratch/$progdir/ztl-configurator" ] || fail "the program is not executable"
    [ -f "$scratch/$progdir/libuiboxlib.so" ] || fail "libuiboxlib.so is not beside the program"
    # Every program has its manual page; the description names those besides the window.
    description="$(dpkg-deb -f "$deb" Description)"
    for program in ztl-configurator ztl-sim ztl-cli; do
        [ -x "$scratch/usr/bin/$program" ] || fail "no usr/bin/$program"
        [ -f "$scratch/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
        [ $program = ztl-configurator ] || grep -qw "$program" <<<"$description" ||
            fail "the description does not name $program"
    done
    if readelf -d "$scratch/$progdir/ztl-configurator" | grep -qE 'RPATH|RUNPATH'; then
        fail "the program carries a library search path"
    fi
    echo "check: usr/bin/ztl-configurator -> $target, libuiboxlib.so beside it"
    echo "check: ztl-configurator, ztl-sim and ztl-cli: in usr/bin, a manual page each, named in the description"

    desktop="$scratch/usr/share/applications/ztl-configurator.desktop"
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
    [ -x "$scratch/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not in usr/bin"
    icon="$(sed -n 's/^Icon=//p' "$desktop")"
    hicolor="$scratch/usr/share/icons/hicolor"
    [ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
    for n in 16 24 32 48 64 128; do
        png="$hicolor/${n}x${n}/apps/$icon.png"
        file -b "$png" | grep -q "PNG image data, $n x $n," || fail "$png is not a ${n}x${n} PNG"
    done
    grep -qE '^Name\[ru\]=' "$desktop" && grep -qE '^Name=' "$desktop" || fail "names"
    echo "check: desktop-file-validate passes; Exec=$exec_name and Icon=$icon (SVG, 16-128 PNG) found"

    rule="$(find "$scratch" -path '*/udev/rules.d/*.rules')"
    [ "$(echo "$rule" | wc -l)" -eq 1 ] && [ -n "$rule" ] || fail "not exactly one udev rule"
    rules="$(grep -v '^#' "$rule" | grep -v '^$')"
    echo "$rules" | grep -q 'ATTRS{idVendor}=="[0-9a-f]\{4\}"' || fail "the rule does not match a vendor"
    echo "$rules" | grep -q 'ATTRS{idProduct}=="[0-9a-f]\{4\}"' || fail "the rule does not match a product"
    echo "$rules" | grep -q 'TAG+="uaccess"' || fail "no uaccess"
    echo "$rules" | grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' || fail "no ID_MM_DEVICE_IGNORE"
    if echo "$rules" | grep -qE 'MODE|GROUP|OWNER'; then
        fail "the rule changes modes or groups"
    fi
    echo "check: ${rule#"$scratch"}: $(echo "$rules" | grep -o 'ATTRS{id[A-Za-z]*}=="[0-9a-f]*"' | tr '\n' ' ')"

    # The user's guide: every page of the sources, every picture a page shows, and the program
    # looks for it there (F1).
    guide="$scratch/usr/share/doc/ztl-configurator/guide"
    [ -f "$guide/README.md" ] || fail "no user's guide in usr/share/doc/ztl-configurator/guide"
    for page in "$root"/docs/guide/*.md; do
        [ -f "$guide/$(basename "$page")" ] || fail "the guide's page $(basename "$page") is missing"
    done
    pictures=0
    for image in $(grep -ho '!\[[^]]*\]([^)]*)' "$guide"/*.md | sed 's/.*(\(.*\))/\1/' | sort -u); do
        file -b "$guide/$image" | grep -q '^PNG image data' || fail "the guide's picture $image is missing"
        pictures=$((pictures + 1))
    done
    # (Qt keeps the program's own strings in UTF-16.)
    strings -e l "$scratch/$progdir/ztl-configurator" | grep -q /usr/share/doc/ztl-configurator/guide ||
        fail "the program does not look for the guide in usr/share/doc/ztl-configurator/guide"
    echo "check: the user's guide: $(ls "$guide"/*.md | wc -l) pages, $pictures pictures, found by the program"

    echo "check: lintian"
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
fi

if [ $install_check -eq 1 ]; then
    run="$(mktemp -d)"
    sim=""
    cleanup() {
        [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
        rm -rf "$run"
        $sudo dpkg -r ztl-configurator >/dev/null 2>&1 || true
    }
    trap cleanup EXIT
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
    progdir="/$(arch_dir)"
    echo "install: installed; $(command -v ztl-configurator) -> $(readlink -f "$(command -v ztl-configurator)")"

    # A user of our own: a home, a configuration folder, and a current folder holding a
    # comport.ini and a libuiboxlib.so of its own, which the program must not take.
    export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config"
    mkdir -p "$HOME" "$run/cwd"
    printf 'garbage' >"$run/cwd/libuiboxlib.so"
    printf '[Порт]\r\nCOM=9\r\n' >"$run/cwd/comport.ini"
    settings="$XDG_CONFIG_HOME/ztl/ztl-configurator/comport.ini"
    mkdir -p "$(dirname "$settings")"
    printf '[Порт]\r\nCOM=1\r\n' >"$settings"
    cd "$run/cwd"

    ztl-sim --help >/dev/null || fail "ztl-sim --help"

    # Offscreen: the program starts, keeps running and reads the settings in the user's folder.
    set +e
    QT_QPA_PLATFORM=offscreen strace -f -qq -e trace=%file -o "$run/offscreen.trace" \
        timeout 4 ztl-configurator >"$run/offscreen.log" 2>&1
    code=$?
    set -e
    [ $code -eq 124 ] || { cat "$run/offscreen.log"; fail "the program ended by itself (code $code)"; }
    grep "\"$settings\"" "$run/offscreen.trace" | grep -q 'O_RDONLY' ||
        fail "the program did not read $settings"
    if grep -q "\"$run/cwd/comport.ini\"\|\"comport.ini\"\|\"$progdir/comport.ini\"" "$run/offscreen.trace"; then
        fail "the program opened a comport.ini outside the user's folder"
    fi
    echo "install: started offscreen (ran 4 s until stopped); settings read from $settings"

    # On a virtual display: press the About button, which loads the library for the box.
    xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
        strace -f -qq -e trace=%file -o "$0/display.trace" ztl-configurator >"$0/display.log" 2>&1 &
        tracer=$!
        trap "kill \$(pgrep -P $tracer) 2>/dev/null; wait $tracer" EXIT
        sleep 1
        pid="$(pgrep -P "$tracer" | head -n 1)"
        window="$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)"
        [ -n "$window" ] || exit 1
        sleep 1
        xdotool mousemove --window "$window" 22 18 click 1
        sleep 2
        grep -o "/[^ ]*libuiboxlib.so" "/proc/$pid/maps" | sort -u >"$0/maps"
        true
    ' "$run" || fail "the program's window did not show on the virtual display"
    grep -qx "$progdir/libuiboxlib.so" "$run/maps" ||
        { cat "$run/display.log"; fail "libuiboxlib.so from $progdir was not loaded while the About box was open"; }
    if grep -q "\"$run/cwd/libuiboxlib.so\"\|\"libuiboxlib.so\"\|\"./libuiboxlib.so\"" "$run/display.trace"; then
        fail "the program opened libuiboxlib.so in the current folder"
    fi
    echo "install: the About button loaded $(cat "$run/maps") (and nothing from the current folder)"
    echo "install: passed; removing the package"
fi
