#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one Windows test executable under Wine for CTest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR, set by scripts/windows.sh):
#
#   wine-test.sh <program.exe> [arguments...]
#
# The test's output reaches CTest as it comes. When Wine ends with a non-zero
# status, the status and the time taken follow the output, so that a start
# that failed before the program said anything still says something. A start
# that failed (a non-zero status, no output, under 2 s) is tried again, at
# most twice, and says "retried: start failed"; a test that ran is never run
# again. TELVORO_WINE_TEST_LOG, when set, names a file that gets one line per
# run (the program, Wine's status, the seconds taken, the bytes of output)
# and one per retry.
set -u
[ $# -ge 1 ] || {
    echo "usage: wine-test.sh <program.exe> [arguments...]" >&2
    exit 2
}
name=$(basename "$1" .exe)
out=$(mktemp "${TMPDIR:-/tmp}/wine-test.$name.XXXXXX")
trap 'rm -f "$out"' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One run: the output streamed to CTest as it comes; sets rc, ms and bytes.
run() {
    start=$(now_ms)
    # Into a file, not a pipe: a process the test leaves behind would hold a
    # pipe open, and CTest would wait for it.
    wine "$@" </dev/null >"$out" 2>&1 &
    pid=$!
    # Streamed as it comes: what a hung test said before CTest's timeout
    # ended it still reaches CTest.
    tail -n +1 -s 0.1 -f --pid="$pid" "$out" &
    tail_pid=$!
    rc=0
    wait "$pid" || rc=$?
    wait "$tail_pid" 2>/dev/null || true
    ms=$(($(now_ms) - start))
    bytes=$(wc -c <"$out")
    seconds=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
}

note() {
    if [ -n "${TELVORO_WINE_TEST_LOG:-}" ]; then
        echo "$name $*" >>"$TELVORO_WINE_TEST_LOG"
    fi
}

# A start that failed (Wine ended with an error before the program said a
# word, within 2 s) is tried again; a test that ran and failed never is.
tries=0
while :; do
    run "$@"
    note "status=$rc seconds=$seconds bytes=$bytes"
    if [ "$rc" -ne 0 ] && [ "$bytes" -eq 0 ] && [ "$ms" -lt 2000 ] && [ "$tries" -lt 2 ]; then
        tries=$((tries + 1))
        echo "wine-test.sh: $name: retried: start failed (Wine status $rc after $seconds s, no output)"
        note "retried: start failed"
        continue
    fi
    break
done
if [ "$rc" -ne 0 ]; then
    echo "wine-test.sh: $name: Wine ended with status $rc after $seconds s and $bytes bytes of output"
fi
exit "$rc"
