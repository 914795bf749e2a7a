#!/bin/sh
# Without a session bus the program starts none: no dbus-launch of Qt's
# D-Bus auto-launch (nor its bus) is left behind on the program's display
# after it has ended. Run under tray-test.sh (an X server of its own);
# usage: dbus-test.sh <telvoro-testbuild>.
set -eu
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/telvoro-dbus.XXXXXX")
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The processes started for this X display: their environment names it.
on_this_display() {
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] && continue
        if (tr '\0' '\n' <"$environ") 2>/dev/null | grep -qx "DISPLAY=$DISPLAY"; then
            comm=$(cat "/proc/$pid/comm" 2>/dev/null || true)
            case $comm in dbus-launch | dbus-daemon) echo "$pid $comm" ;; esac
        fi
    done
}

if ! command -v dbus-launch >/dev/null 2>&1; then
    echo "SKIP: no dbus-launch here, nothing could be auto-launched (Debian: dbus-x11)"
    exit 77
fi
if [ -n "$(on_this_display)" ]; then
    echo "SKIP: a bus was already started for $DISPLAY"
    exit 77
fi

cp "$program" "$work/telvoro-testbuild"
printf 'Ivan\r\n\r\n\r\n\r\n\r\n' >"$work/profile.tvo"
printf 'Anna|Petrova|7333|\r\n' >"$work/abooks.tvo"
cd "$work"
env -u DBUS_SESSION_BUS_ADDRESS TELVORO_TEST_ANSWER_BOXES=1 ./telvoro-testbuild >"$work/program.log" 2>&1 &
app_pid=$!
# Up with its window, tray icon and web view: every part that may touch
# D-Bus has started.
tries=0
until xdotool search --pid "$app_pid" --name SMS >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$app_pid" 2>/dev/null; then
        echo "FAIL: the program did not show its window"
        cat "$work/program.log"
        exit 1
    fi
    sleep 0.1
done
sleep 3
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
sleep 1

left=$(on_this_display)
if [ -n "$left" ]; then
    echo "FAIL: left behind after the program ended:"
    echo "$left"
    # Ended here: started for this display, so by this run.
    for pid in $(echo "$left" | cut -d' ' -f1); do kill "$pid" 2>/dev/null || true; done
    exit 1
fi
echo "PASS: no session bus started"
