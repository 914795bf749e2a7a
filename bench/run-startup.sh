#!/bin/sh
# Runs bench_startup on a screen of its own: Xvfb, openbox and a session bus,
# as a desktop has them. Arguments go to bench_startup.
#   TELVORO_BENCH_PORT=8080 bench/run-startup.sh -n 15 web=/path/to/telvoro light=/path/to/telvoro
set -eu
bench=${BENCH_STARTUP:-$(dirname "$0")/../build/bench/bench_startup}
display=${BENCH_DISPLAY:-:$(( ($$ % 400) + 100 ))}
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm 2>/dev/null; kill $xvfb 2>/dev/null' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
dbus-run-session -- "$bench" "$@"
