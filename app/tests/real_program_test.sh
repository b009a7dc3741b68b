#!/usr/bin/env bash
# The real program under a real X server, as a user starts it: with a card
# folder offered through KD_EXTRA_DRIVES and stored as the card of the last
# run. The window is found in the X window list, its pixels show the pad
# matrix and the drive list, and File > Exit by keys (Alt+F, then X) ends
# the program with status 0 and the settings written. No window manager
# runs under the X server, so the keys go to the window given the input focus.
#
# With an ALSA configuration whose sound device cannot be opened as the
# fifth argument, it also double-clicks the lit pad 1 by the mouse twice
# before the exit: each time a box of its own (the playback failure) must
# appear, and Return closes it.
#
#   real_program_test.sh <kd770mx> <app_make_card> <app_screen_grab> <app_screen_check>
#                        [<no-device.conf>]
set -euo pipefail
program="$1" make_card="$2" grab="$3" check="$4" conf="${5:-}"
. "$(dirname "$0")/real_program_support.sh"
require_tools Xvfb mcookie xdotool xwininfo xauth
if [ -n "$conf" ] && [ ! -f "$conf" ]; then
  echo "skipped: no $conf"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Tarvik" "$work/tmp"
"$make_card" kd770mx "$work/card"
# A sample on pad 1, so the matrix shows a lit pad.
"$make_card" kd770mx-pad "$work/card" 0
printf '[Preference]\nVolumeName=%s\nBankId=0\n' "$work/card" > "$work/config/Tarvik/KD-770MX Quorvix.ini"
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" KD_EXTRA_DRIVES="$work/card"
export ALSA_CONFIG_PATH="${conf:-${ALSA_CONFIG_PATH:-}}" KD_TEST_NO_DEVICE="$conf"
unset XDG_RUNTIME_DIR QT_QPA_PLATFORM
# In the address-sanitizer build the leak checker would fail the exit status on
# what the session bus library and unloaded plugins keep until exit (no frame
# of ours); the program's own code is leak-checked by the offscreen app tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export KD_TEST_PROGRAM="$program" KD_TEST_GRAB="$grab" KD_TEST_CHECK="$check" KD_TEST_WORK="$work"
export KD_TEST_SUPPORT="$(dirname "$0")/real_program_support.sh"
under_x_server "$work/x" bash -c '
  set -u
  . "$KD_TEST_SUPPORT"
  "$KD_TEST_PROGRAM" 2>"$KD_TEST_WORK/program.err" &
  pid=$!
  await_main_window
  window_geometry "$wid"
  echo "window $wid at $x,$y size ${w}x$h"
  shown_whole() {
    "$KD_TEST_GRAB" "$KD_TEST_WORK/screen.png" &&
      "$KD_TEST_CHECK" "$KD_TEST_WORK/screen.png" "$x" "$y" "$w" "$h" \
        "$(dirname "$KD_TEST_PROGRAM")/Bitmap/Pads64.bmp" > "$KD_TEST_WORK/check.txt"
  }
  shown=1
  within_a_minute shown_whole && shown=0
  cat "$KD_TEST_WORK/check.txt"
  failed=0
  if [ -n "$KD_TEST_NO_DEVICE" ]; then
    pad=$(sed -n "s/^pad matrix: pad 1 at \([0-9]*\),\([0-9]*\) .*/\1 \2/p" "$KD_TEST_WORK/check.txt")
    if [ -z "$pad" ]; then echo "pad 1 is not on the screen"; kill $pid; exit 1; fi
    set -- $pad
    px=$((x + $1 + 10)) py=$((y + $2 + 10))
    # The boxes: windows with the caption of the program, which xdotool matches
    # without case, so the main window is left out by its id.
    boxes() {
      xdotool search --onlyvisible --name "^KD-770MX Quorvix\$" 2>/dev/null | grep -vx "$wid" || true
    }
    box=""
    a_box() { box=$(boxes | head -1); [ -n "$box" ]; }
    no_box() { [ -z "$(boxes)" ]; }
    for round in 1 2; do
      xdotool mousemove --sync "$px" "$py"
      xdotool click --repeat 2 --delay 80 1
      if ! within_a_minute a_box; then
        echo "double-click $round: no box appeared"; failed=1; break
      fi
      echo "double-click $round: a box appeared"
      # Return reaches the box only once it has the focus.
      if ! focus_by_click "$box"; then
        echo "double-click $round: the click did not give the box the focus"; failed=1; break
      fi
      xdotool key Return
      if ! within_a_minute no_box; then
        echo "double-click $round: Return did not close the box"; failed=1; break
      fi
    done
  fi
  exit_by_keys && status=0 || status=$?
  echo "exit status $status"
  [ $shown -eq 0 ] && [ $status -eq 0 ] && [ $failed -eq 0 ]
' || {
  status=$?
  # What the program said before it went wrong (its folder goes with the trap).
  grep -v '^QStandardPaths' "$work/program.err" || true
  exit $status
}
ini="$work/config/Tarvik/KD-770MX Quorvix.ini"
for entry in "Position=" "Maximized=0" "FileVersion=1.00" "VolumeName=$work/card" "BankId=0"; do
  if ! grep -qxF -- "$entry" "$ini" && ! grep -q "^$entry" "$ini"; then
    echo "the settings lack $entry:"; cat "$ini"; exit 1
  fi
done
echo "settings written"
