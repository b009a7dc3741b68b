#!/usr/bin/env bash
# Card file systems for the tests: an exFAT image on a loop device mounted
# with exfat-fuse, or a tmpfs. Everything of one file system lives in one
# state folder: the image, the mount point "mnt", the loop device's name and
# the exfat-fuse process id.
#
#   fs_card_mount.sh exfat   STATE [MB]   make the image and mount it on STATE/mnt
#   fs_card_mount.sh tmpfs   STATE [MB]   mount a tmpfs on STATE/mnt
#   fs_card_mount.sh pull    STATE        pull the card out: SIGKILL exfat-fuse
#   fs_card_mount.sh replug  STATE        put it back: unmount, fsck.exfat -y, mount
#   fs_card_mount.sh cleanup STATE        unmount, detach the loop device, remove
#
# Without /dev/fuse or /dev/loop-control the exFAT card cannot be made: then
# STATE/mnt.skip holds the reason, the card tests skip with it, and the setup
# succeeds. Any other failure fails. Each setup first cleans up what an
# interrupted run left in the same state folder; cleanup only touches the
# mount point, loop devices and process of this state folder.
set -uo pipefail

die() { echo "fs_card_mount: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: $0 exfat|tmpfs|pull|replug|cleanup STATE [MB]"
action=$1
mkdir -p "$2" || die "cannot make $2"
state=$(cd "$2" && pwd -P)
mb=${3:-1024}
mnt=$state/mnt
img=$state/card.img

is_mounted() {
    # Exact mount point match (field 5 of mountinfo; blanks are escaped as \040).
    local escaped=${1// /\\040}
    awk -v p="$escaped" '$5 == p { found = 1 } END { exit !found }' /proc/self/mountinfo
}

# The exfat-fuse process serving this state folder's mount: the one whose
# command line is exactly the one we started.
fuse_pid() {
    local loop pid
    [ -f "$state/loop" ] || return 1
    loop=$(cat "$state/loop")
    for pid in $(pgrep -x -f "mount.exfat-fuse $loop $mnt"); do
        # The pattern is a regular expression: confirm the exact arguments.
        if cmp -s "/proc/$pid/cmdline" <(printf 'mount.exfat-fuse\0%s\0%s\0' "$loop" "$mnt"); then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}

unmount() {
    local tries=0
    while is_mounted "$mnt"; do
        tries=$((tries + 1))
        if [ $tries -gt 20 ]; then
            umount -l "$mnt" 2>/dev/null || fusermount -uz "$mnt" 2>/dev/null
            is_mounted "$mnt" && die "cannot unmount $mnt"
            break
        fi
        if [ -f "$state/loop" ] && command -v fusermount >/dev/null; then
            fusermount -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null
        else
            umount "$mnt" 2>/dev/null
        fi
        is_mounted "$mnt" && sleep 0.2
    done
}

stop_fuse() {
    local pid n
    pid=$(fuse_pid) || return 0
    # Unmounting ends it; a process left over (its mount lost) is killed by id.
    for n in $(seq 1 50); do
        alive "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
}

detach_loops() {
    local dev
    [ -f "$img" ] || return 0
    for dev in $(losetup -n -O NAME -j "$img" 2>/dev/null); do
        losetup -d "$dev" 2>/dev/null || echo "fs_card_mount: cannot detach $dev" >&2
    done
}

cleanup() {
    unmount
    stop_fuse
    detach_loops
    if [ -f "$state/shm" ]; then
        rm -rf "$(cat "$state/shm")"
        rm -f "$mnt"
    fi
    rm -f "$img" "$state/loop" "$state/shm" "$mnt.skip" "$state/fsck.log"
    [ -L "$mnt" ] && rm -f "$mnt"
    mkdir -p "$mnt"
    # Nothing of ours may stay attached.
    if is_mounted "$mnt"; then die "$mnt is still mounted"; fi
    return 0
}

mount_exfat() {
    mount.exfat-fuse "$(cat "$state/loop")" "$mnt" >"$state/mount.log" 2>&1 ||
        { cat "$state/mount.log" >&2; die "mount.exfat-fuse failed"; }
    is_mounted "$mnt" || die "exfat-fuse reported success but $mnt is not mounted"
}

case "$action" in
exfat)
    cleanup
    missing=""
    [ -e /dev/fuse ] || missing="/dev/fuse"
    [ -e /dev/loop-control ] || missing="${missing:+$missing and }/dev/loop-control"
    if [ -n "$missing" ]; then
        reason="exFAT card pass skipped: this machine has no $missing (exfat-fuse needs FUSE and a loop device)"
        echo "$reason" > "$mnt.skip"
        echo "$reason"
        exit 0
    fi
    for tool in mkfs.exfat mount.exfat-fuse fsck.exfat losetup; do
        command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps installs exfatprogs exfat-fuse)"
    done
    truncate -s "${mb}M" "$img" || die "cannot make $img"
    mkfs.exfat -c 32K "$img" >/dev/null || die "mkfs.exfat failed"
    loop=$(losetup -f --show "$img") || { rm -f "$img"; die "losetup -f --show failed"; }
    echo "$loop" > "$state/loop"
    mount_exfat
    echo "exFAT card on $mnt ($loop, exfat-fuse pid $(fuse_pid))"
    ;;
tmpfs)
    cleanup
    if ! mount -t tmpfs -o "size=${mb}m,mode=0755" kd-card "$mnt" 2>"$state/mount.log"; then
        # Not allowed to mount (an unprivileged container): a folder on the
        # machine's own tmpfs is the same file system.
        if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
            shm=$(mktemp -d /dev/shm/kd-card.XXXXXX) || die "cannot use /dev/shm"
            echo "$shm" > "$state/shm"
            rmdir "$mnt" && ln -s "$shm" "$mnt" || die "cannot link $mnt to $shm"
            echo "tmpfs card on $mnt -> $shm (mount refused: $(cat "$state/mount.log"))"
            exit 0
        fi
        cat "$state/mount.log" >&2
        die "cannot mount a tmpfs on $mnt and /dev/shm is no tmpfs"
    fi
    echo "tmpfs card on $mnt"
    ;;
pull)
    pid=$(fuse_pid) || die "no exfat-fuse process serves $mnt"
    kill -KILL "$pid"
    # Dead once gone or a zombie (its parent may reap it late). A busy
    # machine may take a while: only one that never ends takes a minute.
    for n in $(seq 1 3000); do
        alive "$pid" || break
        sleep 0.02
    done
    alive "$pid" && die "exfat-fuse $pid did not end"
    echo "exfat-fuse $pid killed"
    ;;
replug)
    umount -l "$mnt" 2>/dev/null || fusermount -uz "$mnt" 2>/dev/null
    is_mounted "$mnt" && die "cannot unmount $mnt after the cut"
    fsck.exfat -y "$(cat "$state/loop")" >"$state/fsck.log" 2>&1
    rc=$?
    # 0 clean, 1 errors corrected; anything else leaves a card that cannot be used.
    if [ $rc -gt 1 ]; then cat "$state/fsck.log" >&2; die "fsck.exfat -y failed with $rc"; fi
    mount_exfat
    echo "fsck.exfat $rc: $(grep -v '^exfatprogs version' "$state/fsck.log" | tr '\n' ' ' | sed 's/ *$//')"
    ;;
cleanup)
    cleanup
    rmdir "$mnt" 2>/dev/null
    rm -f "$state/mount.log"
    echo "card file system of $state removed"
    ;;
*)
    die "unknown action $action"
    ;;
esac
