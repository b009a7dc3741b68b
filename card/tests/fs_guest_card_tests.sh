#!/usr/bin/env bash
# Inside the virtual machine of scripts/fs-guest-tests: mounts DEVICE (kernel
# FSTYPE) and runs the card test programs with their card folders on it
# (KD_TEST_CARD_DIR) and their local files on the guest's /tmp. Writes one
# line per program and the names of failed tests to OUT/FSTYPE.txt, and the
# programs' whole output to OUT/FSTYPE.log.
#
#   fs_guest_card_tests.sh FSTYPE DEVICE OUT PROGRAM[:GTEST_FILTER]...
set -u
fstype=$1 device=$2 out=$3
shift 3
mnt=/tmp/card-$fstype
local=/tmp/local-$fstype
mkdir -p "$mnt" "$local"
report=$out/$fstype.txt
log=$out/$fstype.log
: > "$report"
: > "$log"
if ! mount -t "$fstype" "$device" "$mnt" 2>>"$log"; then
    echo "$fstype: cannot mount $device" | tee -a "$report"
    exit 1
fi
echo "$fstype: $(grep " $mnt " /proc/mounts)" >> "$report"
status=0
for entry in "$@"; do
    program=${entry%%:*}
    filter=*
    [ "$entry" != "$program" ] && filter=${entry#*:}
    name=$(basename "$program")
    start=$(date +%s)
    # Toolkit helpers keep all their folders below TMPDIR: there it is the card.
    case "$name" in
        toolkit_*) tmp=$mnt ;;
        *) tmp=$local ;;
    esac
    output=$(KD_TEST_CARD_DIR=$mnt TMPDIR=$tmp "$program" --gtest_filter="$filter" 2>&1)
    rc=$?
    printf '%s\n' "$output" >> "$log"
    passed=$(grep -c '^\[       OK \]' <<<"$output")
    skipped=$(grep -c '^\[  SKIPPED \] [A-Za-z]' <<<"$output")
    failed=$(grep '^\[  FAILED  \] [A-Za-z].*(' <<<"$output" | sed 's/^\[  FAILED  \] //; s/ (.*//')
    echo "$fstype: $name: status $rc, $passed passed, $skipped skipped, $(grep -c . <<<"$failed") failed ($(( $(date +%s) - start )) s)" >> "$report"
    if [ $rc -ne 0 ]; then
        status=1
        [ -n "$failed" ] && sed "s/^/$fstype:     failed: /" <<<"$failed" >> "$report"
    fi
done
umount "$mnt" || { echo "$fstype: cannot unmount $mnt" >> "$report"; status=1; }
exit $status
