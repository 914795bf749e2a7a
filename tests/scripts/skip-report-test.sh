#!/bin/sh
# A test that skips under tray-test.sh (exit code 77) says why in its
# output, and is not reported as a failure with the X server's logs.
# Usage: skip-report-test.sh <tests/app/tray-test.sh>
set -u
out=$(sh "$1" sh -c 'echo "SKIP: a reason of its own"; exit 77' 2>&1)
rc=$?
if [ "$rc" -ne 77 ] || ! printf '%s\n' "$out" | grep -q '^SKIP: a reason of its own$' \
    || printf '%s\n' "$out" | grep -q 'failed\|xvfb log'; then
    echo "FAIL (exit code $rc):"
    printf '%s\n' "$out"
    exit 1
fi
printf '%s\n' "$out"
