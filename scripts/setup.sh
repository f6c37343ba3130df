#!/usr/bin/env bash
# Installs every Debian package the project needs, then configures and builds it.
# Idempotent: packages already present are not fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source
    libasound2-dev libcurl4-gnutls-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev
    libjpeg-dev libpng-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev libsamplerate0-dev libtag1-dev libsoxr-dev
    xvfb xauth python3 jackd2 libjack-jackd2-dev
    # peers the benchmarks run beside ours, the transforms they compare with, fixture tools
    lsp-plugins-lv2 calf-plugins x42-plugins zam-plugins dragonfly-reverb-lv2 lilv-utils
    libfftw3-dev librubberband-dev sox lame
    # the load generator of scripts/repeat-under-load.sh
    stress-ng
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
