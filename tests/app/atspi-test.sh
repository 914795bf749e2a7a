#!/bin/sh
# What a screen reader finds, through the accessibility bus: the program runs
# under its own session bus, AT-SPI registry and X server (tray-test.sh), its
# windows are opened by keys and the tree is checked by atspi-check.py.
# Usage: atspi-test.sh <telvoro-testbuild>. Exits 77 (a skip) where the
# accessibility bus or its Python binding is not installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$1
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher

if [ ! -x "$launcher" ] || ! command -v dbus-run-session >/dev/null 2>&1; then
    echo "SKIP: no AT-SPI bus here (Debian: at-spi2-core, dbus)"
    exit 77
fi
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: no Python AT-SPI binding (Debian: python3-pyatspi)"
    exit 77
fi

if [ "${TELVORO_ATSPI_INNER:-}" != 1 ]; then
    # A session bus of its own, then an X server with a window manager.
    exec env TELVORO_ATSPI_INNER=1 dbus-run-session -- sh "$here/tray-test.sh" sh "$0" "$program"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/telvoro-atspi.XXXXXX")
launcher_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!

cp "$program" "$work/telvoro-testbuild"
printf 'Ivan\r\n\r\n\r\n\r\n\r\n' >"$work/profile.tvo"
printf 'Anna|Petrova|7333|\r\n' >"$work/abooks.tvo"
# Two groups, one with a member that left the book; two templates.
printf 'Telvoro groups\t1\nG\tРодители\nM\t7333\nM\t7444\nG\tУчителя\n' >"$work/groups.tvg"
printf 'Telvoro templates\t1\nT\tПриветствие\tЗдравствуйте, {Имя}!\nT\tСобрание\tСобрание в пятницу в 18:00\n' \
    >"$work/templates.tvt"
cd "$work"
# Real boxes: the one a window shows must be that window's own.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ./telvoro-testbuild >"$work/program.log" 2>&1 &
app_pid=$!
cd /

"$python" "$here/atspi-check.py" "$app_pid"
