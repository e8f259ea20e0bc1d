#!/usr/bin/env bash
# Installs every Debian package the build, the run and the tests need. Safe to run again:
# packages already present are left alone and apt is not touched at all then.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config python3
    qt6-base-dev qt6-serialport-dev qt6-translations-l10n qt6-qpa-plugins
    zlib1g-dev libmodbus-dev mbpoll
    fonts-liberation
    poppler-utils
    xvfb xauth
    linux-perf tzdata
    desktop-file-utils
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
