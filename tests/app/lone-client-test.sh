#!/bin/sh
# The program as the X server's only client: a session without a window
# manager and without a session bus address. An X server resets itself when
# its last client leaves; started with -terminate it ends instead, so that a
# start which lets go of every connection of its own before the application
# connects finds no server and fails here. Usage:
# lone-client-test.sh <telvoro-testbuild>
set -eu
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/telvoro-lone.XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAIL: $1"
    echo "--- program log:"
    cat "$work/program.log" 2>/dev/null || true
    echo "--- Xvfb log:"
    cat "$work/xvfb.log" 2>/dev/null || true
    exit 1
}

# -displayfd says when the server is ready without connecting to it: any
# probe that connects and leaves would end the server before the test.
Xvfb -displayfd 3 -terminate -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        fail "Xvfb did not start"
    fi
    sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# A profile and a book, so that no notice comes first; a home of its own.
mkdir -p "$work/home"
cp "$program" "$work/telvoro-testbuild"
printf 'Ivan\r\n\r\n\r\n\r\n\r\n' >"$work/profile.tvo"
printf 'Anna|Petrova|7333|\r\n' >"$work/abooks.tvo"
cd "$work"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" QT_QPA_PLATFORM=xcb \
    TELVORO_TEST_ANSWER_BOXES=1 ./telvoro-testbuild >"$work/program.log" 2>&1 &
app_pid=$!
tries=0
until grep -qx first-paint "$work/program.log" 2>/dev/null; do
    tries=$((tries + 1))
    if ! kill -0 "$app_pid" 2>/dev/null; then
        fail "the program ended before its first paint"
    fi
    if [ "$tries" -gt 600 ]; then
        fail "no first paint within 60 s"
    fi
    sleep 0.1
done
kill -0 "$xvfb_pid" 2>/dev/null || fail "the X server ended while the program started"
echo "PASS: the program painted its window as the server's only client"
