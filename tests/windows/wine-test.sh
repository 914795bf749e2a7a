#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one Windows test executable under Wine for CTest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR, set by scripts/windows.sh):
#
#   wine-test.sh <program.exe> [arguments...]
#
# The test's output reaches CTest as it comes, with Wine's own errors
# (WINEDEBUG=-all,err+all unless WINEDEBUG is set). When Wine ends with a
# non-zero status, the status and the time taken follow the output.
#
# Wine runs with the address space laid out without randomisation
# (setarch -R, inherited by every process the test starts). Randomised, a
# new Wine process now and then found no room for its shared user data at
# 0x7ffe0000 and ended at once ("failed to map the shared user data:
# c0000018"): a test that ended in 0.00 s with nothing to show, or a child
# that a test could not start. Where the system refuses setarch -R, a start
# that failed (a non-zero status, not a line of the program's own, under
# 2 s) is tried again, at most twice, and says "retried: start failed"; a
# test that ran is never run again.
#
# TELVORO_WINE_TEST_LOG, when set, names a file that gets one line per run
# (the program, Wine's status, the seconds taken, the bytes of output) and
# one per retry.
set -u
[ $# -ge 1 ] || {
    echo "usage: wine-test.sh <program.exe> [arguments...]" >&2
    exit 2
}
name=$(basename "$1" .exe)
out=$(mktemp "${TMPDIR:-/tmp}/wine-test.$name.XXXXXX")
trap 'rm -f "$out"' EXIT
export WINEDEBUG="${WINEDEBUG:--all,err+all}"

layout=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
    layout="setarch $(uname -m) -R"
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One run: the output streamed to CTest as it comes; sets rc, ms, bytes and
# own (the lines that are not Wine's own messages).
run() {
    start=$(now_ms)
    # Into a file, not a pipe: a process the test leaves behind would hold a
    # pipe open, and CTest would wait for it.
    $layout wine "$@" </dev/null >"$out" 2>&1 &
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
    # Wine's messages, and the hint Debian's wine gives when wine32 is missing.
    own=$(grep -cvE '^([0-9a-f]{4}:)?(err|fixme|warn|trace):|^wine: |wine32|^multiarch needs|^execute "dpkg' \
        "$out" || true)
    seconds=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
}

note() {
    if [ -n "${TELVORO_WINE_TEST_LOG:-}" ]; then
        echo "$name $*" >>"$TELVORO_WINE_TEST_LOG"
    fi
}

tries=0
while :; do
    run "$@"
    note "status=$rc seconds=$seconds bytes=$bytes"
    if [ "$rc" -ne 0 ] && [ "$own" -eq 0 ] && [ "$ms" -lt 2000 ] && [ "$tries" -lt 2 ]; then
        tries=$((tries + 1))
        echo "wine-test.sh: $name: retried: start failed (Wine status $rc after $seconds s, nothing of the program's)"
        note "retried: start failed"
        continue
    fi
    break
done
if [ "$rc" -ne 0 ]; then
    echo "wine-test.sh: $name: Wine ended with status $rc after $seconds s and $bytes bytes of output"
fi
exit "$rc"
