#!/bin/sh
# Runs an X11 test binary under its own Xvfb with a window manager (openbox);
# the test starts the tray host itself. Usage: tray-test.sh <test> [args...]
# TELVORO_XVFB_SCREEN sets the screen (1280x1024x24 unless given). Exit code
# 77 from the test is a skip, passed on without the logs.
# When the server or the window manager does not come up, or the test fails,
# their logs go to standard error. TELVORO_WM_DEBUG=1 runs openbox with
# --debug, so that its log says what it did with each window.
set -eu

work=$(mktemp -d "${TMPDIR:-/tmp}/telvoro-xtest.XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

print_logs() {
    for log in xvfb openbox; do
        echo "--- $log log ($work/$log.log):" >&2
        cat "$work/$log.log" >&2 2>/dev/null || true
    done
    echo "---" >&2
}

give_up() {
    echo "$1" >&2
    print_logs
    exit 1
}

# Xvfb picks a free display and writes its number to fd 3. -noreset: by
# default the server resets when its last client leaves and drops any
# connection still in its handshake; the readiness probes below come and go,
# so a window manager connecting just then was turned away ("Failed to open
# the display") and the wait ran out.
Xvfb -displayfd 3 -noreset -screen 0 "${TELVORO_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp \
    3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        give_up "Xvfb did not start"
    fi
    sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# openbox reads its configuration and writes its log under the home folder:
# a folder of its own keeps a developer's settings and other runs out.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" openbox --sm-disable ${TELVORO_WM_DEBUG:+--debug} >"$work/openbox.log" 2>&1 &
wm_pid=$!
# openbox names its check window on the root once it owns the WM selection.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if ! kill -0 "$wm_pid" 2>/dev/null; then
        give_up "openbox did not start: it ended on $DISPLAY"
    fi
    if [ "$tries" -gt 300 ]; then
        give_up "openbox did not start: no window manager on $DISPLAY after 30 s"
    fi
    sleep 0.1
done

rc=0
QT_QPA_PLATFORM=xcb "$@" || rc=$?
if [ "$rc" -eq 77 ]; then
    # A skip (ctest's SKIP_RETURN_CODE): its SKIP line above says why.
    echo "the test was skipped (exit code 77) on $DISPLAY: see its SKIP line" >&2
elif [ "$rc" -ne 0 ]; then
    echo "the test failed (exit code $rc) on $DISPLAY" >&2
    print_logs
fi
exit "$rc"
