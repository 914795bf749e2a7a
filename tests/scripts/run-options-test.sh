#!/bin/sh
# scripts/run.sh stops at the first error in its options, with one message
# and exit code 2, before it installs, builds or starts anything; a
# mistyped gateway option is not taken for a port someone else holds.
# Usage: run-options-test.sh <scripts/run.sh>
set -u
script=$1
failed=0
check() {
    out=$(timeout 30 sh "$script" "$@" 2>&1 </dev/null)
    rc=$?
    errors=$(printf '%s\n' "$out" | grep -c '^run.sh: ')
    if [ "$rc" -ne 2 ] || [ "$errors" -ne 1 ] || printf '%s\n' "$out" | grep -q 'choose another'; then
        echo "FAIL: run.sh $* (exit code $rc):"
        printf '%s\n' "$out"
        failed=1
    else
        echo "ok: run.sh $*: $(printf '%s\n' "$out" | grep '^run.sh: ')"
    fi
}
check --stauts 500
check --status abc
check --status
check --status 500 --port 0
check --drop --port=x
exit "$failed"
