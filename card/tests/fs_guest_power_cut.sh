#!/usr/bin/env bash
# One boot of the power-cut test of scripts/fs-guest-tests, inside the virtual
# machine. After a cut (ROUND > 0) it mounts the card the reset left, selects
# it through the controllers as the program does, and copies it to
# WORK/snap-ROUND for the checker outside. Then, unless this is the last
# round, it makes a fresh card, runs OPS operations (each logged in
# WORK/log-ROUND once it returned) and resets the machine at once, with
# nothing flushed: a power cut.
#
#   fs_guest_power_cut.sh FSTYPE DEVICE WORK HELPER ROUND LAST OPS SEED
set -u
fstype=$1 device=$2 work=$3 helper=$4 round=$5 last=$6 ops=$7 seed=$8
card=/tmp/card
notes=$work/notes-$round.txt
export TMPDIR=/tmp/local
mkdir -p "$card" "$TMPDIR"
: > "$notes"

if [ "$round" -gt 0 ]; then
    if ! mount -t "$fstype" "$device" "$card" 2>>"$notes"; then
        echo "the card cannot be mounted" >> "$notes"
    else
        # A kernel that found damage makes the card read-only (errors=remount-ro).
        grep -q " $card $fstype ro," /proc/mounts && echo "the kernel mounted the card read-only" >> "$notes"
        "$helper" select "$card" > "$work/select-$round.txt" 2>&1 ||
            echo "selecting the card failed: $(cat "$work/select-$round.txt")" >> "$notes"
        rm -rf "$work/snap-$round"
        cp -a "$card" "$work/snap-$round" 2>>"$notes" || echo "the card cannot be read whole" >> "$notes"
        grep -q " $card $fstype ro," /proc/mounts && echo "the card turned read-only while in use" >> "$notes"
        umount "$card" || echo "the card cannot be unmounted" >> "$notes"
    fi
fi
if [ "$round" -ge "$last" ]; then
    sync
    exit 0
fi
if [ "$fstype" = vfat ]; then
    mkfs.vfat -F 32 -s 64 "$device" >/dev/null 2>&1
else
    mkfs.exfat -c 32K "$device" >/dev/null 2>&1
fi
mount -t "$fstype" "$device" "$card" && "$helper" init "$card" ||
    { echo "cannot make a fresh card" >> "$notes"; exit 1; }
rm -f "$work/log-$round"
"$helper" run "$work" "$card" "$seed" --ops "$ops" --seq $(( (round + 1) * 1000000 )) \
    --log "$work/log-$round" --sync-log > /dev/null ||
    { echo "the operations could not run" >> "$notes"; exit 1; }
echo b > /proc/sysrq-trigger
