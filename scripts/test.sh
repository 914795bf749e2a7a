#!/bin/sh
# Sets everything up and runs every test headless:
# installs what is missing, builds in build-test/, runs CTest.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/install-deps.sh"

build="${TELVORO_TEST_BUILD_DIR:-$top/build-test}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel
# GUI tests run offscreen; the tray test starts its own Xvfb.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --timeout 600 "$@"
