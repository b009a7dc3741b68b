#!/usr/bin/env bash
# Runs each test program with TMPDIR naming a folder that does not exist.
# A program that needs no folder may pass; one that does must fail with exit
# status 1 and say which folder is missing, never crash or hang.
set -u
missing=/nonexistent-kd-test-tmpdir/sub
status=0
for program in "$@"; do
    output=$(TMPDIR=$missing timeout 240 "$program" 2>&1)
    rc=$?
    name=$(basename "$program")
    if [ $rc -eq 0 ]; then
        echo "$name: passes without a temporary folder"
    elif [ $rc -eq 1 ] && grep -q "cannot make a test folder in $missing (TMPDIR): that folder does not exist" <<<"$output"; then
        echo "$name: fails with the message: $(grep -m1 -o "cannot make a test folder in [^;]*" <<<"$output")"
    else
        echo "$name: exit status $rc without the message (crash, hang or unclear failure):"
        tail -n 20 <<<"$output"
        status=1
    fi
done
exit $status
