#!/bin/sh
# Sets everything up and runs every test headless:
# installs what is missing, builds in build-test/, runs CTest.
# TELVORO_TEST_PRESET=<preset> builds and tests with that preset of
# CMakePresets.json instead (ci: warnings are errors; asan: the sanitizers),
# in the preset's own build folder.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/install-deps.sh"

preset="${TELVORO_TEST_PRESET:-}"
# GUI tests run offscreen; the tray test starts its own Xvfb.
if [ -n "$preset" ]; then
    cmake --preset "$preset"
    cmake --build --preset "$preset" --parallel
    QT_QPA_PLATFORM=offscreen ctest --preset "$preset" --output-on-failure --timeout 600 "$@"
else
    build="${TELVORO_TEST_BUILD_DIR:-$top/build-test}"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" --parallel
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --timeout 600 "$@"
fi
