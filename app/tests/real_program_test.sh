#!/usr/bin/env bash
# The real program under a real X server, as a user starts it: with a card
# folder offered through KD_EXTRA_DRIVES and stored as the card of the last
# run. The window is found in the X window list, its pixels show the pad
# matrix and the drive list, and File > Exit by keys (Alt+F, then X) ends
# the program with status 0 and the settings written. No window manager
# runs under xvfb-run, so the keys go to the window given the input focus.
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
for tool in xvfb-run xdotool xwininfo xauth; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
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
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  set -u
  "$KD_TEST_PROGRAM" 2>"$KD_TEST_WORK/program.err" &
  pid=$!
  wid=""
  for i in $(seq 1 200); do
    wid=$(xdotool search --onlyvisible --name "^KD-770MX QUORVIX\$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  if [ -z "$wid" ]; then echo "no window appeared"; kill $pid; exit 1; fi
  info=$(xwininfo -id "$wid")
  x=$(echo "$info" | sed -n "s/.*Absolute upper-left X: *//p")
  y=$(echo "$info" | sed -n "s/.*Absolute upper-left Y: *//p")
  w=$(echo "$info" | sed -n "s/.*Width: *//p")
  h=$(echo "$info" | sed -n "s/.*Height: *//p")
  echo "window $wid at $x,$y size ${w}x$h"
  shown=1
  for i in $(seq 1 50); do
    "$KD_TEST_GRAB" "$KD_TEST_WORK/screen.png" &&
      "$KD_TEST_CHECK" "$KD_TEST_WORK/screen.png" "$x" "$y" "$w" "$h" \
        "$(dirname "$KD_TEST_PROGRAM")/Bitmap/Pads64.bmp" > "$KD_TEST_WORK/check.txt" && { shown=0; break; }
    sleep 0.1
  done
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
    for round in 1 2; do
      xdotool mousemove "$px" "$py"
      sleep 0.2
      xdotool click --repeat 2 --delay 80 1
      box=""
      for i in $(seq 1 100); do
        box=$(boxes | head -1)
        [ -n "$box" ] && break
        sleep 0.05
      done
      if [ -z "$box" ]; then
        echo "double-click $round: no box appeared"; failed=1; break
      fi
      echo "double-click $round: a box appeared"
      # No window manager gives the box the focus: a click into it does.
      binfo=$(xwininfo -id "$box")
      bx=$(echo "$binfo" | sed -n "s/.*Absolute upper-left X: *//p")
      by=$(echo "$binfo" | sed -n "s/.*Absolute upper-left Y: *//p")
      xdotool mousemove $((bx + 5)) $((by + 5)) click 1
      sleep 0.2
      xdotool key Return
      for i in $(seq 1 100); do
        [ -z "$(boxes)" ] && break
        sleep 0.05
      done
      if [ -n "$(boxes)" ]; then
        echo "double-click $round: Return did not close the box"; failed=1; break
      fi
    done
  fi
  xdotool windowfocus --sync "$wid"
  xdotool key alt+f
  sleep 0.3
  xdotool key x
  status=1
  for i in $(seq 1 100); do
    if ! kill -0 $pid 2>/dev/null; then wait $pid; status=$?; break; fi
    sleep 0.1
  done
  if kill -0 $pid 2>/dev/null; then echo "still running after File > Exit"; kill $pid; exit 1; fi
  echo "exit status $status"
  [ $shown -eq 0 ] && [ $status -eq 0 ] && [ $failed -eq 0 ]
'
ini="$work/config/Tarvik/KD-770MX Quorvix.ini"
for entry in "Position=" "Maximized=0" "FileVersion=1.00" "VolumeName=$work/card" "BankId=0"; do
  if ! grep -qxF -- "$entry" "$ini" && ! grep -q "^$entry" "$ini"; then
    echo "the settings lack $entry:"; cat "$ini"; exit 1
  fi
done
echo "settings written"
