#!/usr/bin/env bash
# fs_on_card.sh CARD_FOLDER PROGRAM [ARG...]: runs a test program with its
# temporary folders on a card file system (TMPDIR=CARD_FOLDER). Exit status 77
# (a skip) with the reason when the card pass's setup found no devices.
set -u
card=$1
shift
if [ -f "$card.skip" ]; then
    cat "$card.skip"
    exit 77
fi
[ -d "$card" ] || { echo "fs_on_card: $card is missing: did the mount fixture run?" >&2; exit 1; }
TMPDIR=$card exec "$@"
