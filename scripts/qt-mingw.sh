#!/bin/sh
# Cross-builds Qt 6.4.2's qtbase for Windows x86_64 with MinGW-w64 (posix
# threads) from Debian 12's own source package, with Debian's host Qt tools.
# About 13 minutes on 15 cores (7,000 CPU-seconds), 15 minutes with JOBS=4;
# 88 MB installed.
#
#   scripts/qt-mingw.sh PREFIX [WORKDIR]
#
# Installs into PREFIX (scripts/windows.sh uses ~/.cache/telvoro/qt-mingw-6.4.2);
# the source and the build stay in WORKDIR (default PREFIX-build). Needs root
# or sudo for apt (a deb-src entry for bookworm main is added when missing).
#
# What it took:
# - QT_HOST_PATH=/usr alone fails (Qt6HostInfo not found): Debian's host CMake
#   folder is multiarch, hence QT_HOST_PATH_CMAKE_DIR.
# - FEATURE_tabletevent=OFF: Debian's dfsg tarball drops src/3rdparty/wintab.
# - direct2d stays on: direct2d off with directwrite3 on fails to link
#   qwindows.dll in 6.4.2.
# - The installed lib/cmake/Qt6/qt.toolchain.cmake remembers the path of the
#   toolchain file used here; builds pass -DQT_CHAINLOAD_TOOLCHAIN_FILE.
set -eu
prefix=${1:?usage: qt-mingw.sh PREFIX [WORKDIR]}
work=${2:-$prefix-build}
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
apt() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" </dev/null; }

missing=""
for p in g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev xz-utils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# shellcheck disable=SC2086
[ -z "$missing" ] || apt install -y -qq --no-install-recommends $missing
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
    echo "qt-mingw.sh: adding a deb-src entry for bookworm main"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' 'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        $sudo tee /etc/apt/sources.list.d/telvoro-deb-src.sources >/dev/null
    apt update -qq
fi

mkdir -p "$work"
cd "$work"
[ -d qt6-base-6.4.2+dfsg ] || apt-get source -qq qt6-base </dev/null
cmake -S qt6-base-6.4.2+dfsg -B build -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
    -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF
cmake --build build --parallel "$jobs"
# Moved into place whole: a half-installed Qt is never taken for a finished one.
rm -rf "$prefix.partial"
cmake --install build --prefix "$prefix.partial"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
