#!/usr/bin/env bash
# The real program under a real X server, driven by the mouse and the keys:
#  1. a wheel notch over the drive list, which does not have the focus,
#     leaves the card chosen, and one more once the list has the focus
#     chooses the next card (the settings at exit name it);
#  2. the closed drive list tells two cards under one long folder apart: the
#     screen changes when the list moves from one to the other;
#  3. under a Japanese locale the file dialog that Import opens has Qt's
#     Japanese caption.
#
#   real_program_lists_test.sh <kd770mx> <app_make_card> <app_screen_grab>
set -euo pipefail
program="$1" make_card="$2" grab="$3"
. "$(dirname "$0")/real_program_support.sh"
require_tools Xvfb mcookie xdotool xwininfo xauth cmp
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folder="$work/a-folder-whose-name-fills-the-closed-list-on-its-own"
one="$folder/CARD-ONE" two="$folder/CARD-TWO" three="$folder/CARD-THREE"
mkdir -p "$work/config/Tarvik" "$work/tmp"
"$make_card" kd770mx "$one"
"$make_card" kd770mx "$two"
"$make_card" kd770mx "$three"
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" KD_EXTRA_DRIVES="$one:$two:$three"
export ALSA_CONFIG_PATH="${ALSA_CONFIG_PATH:-}"
unset XDG_RUNTIME_DIR QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export KD_TEST_PROGRAM="$program" KD_TEST_GRAB="$grab" KD_TEST_WORK="$work" KD_ONE="$one"
export KD_TEST_SUPPORT="$(dirname "$0")/real_program_support.sh"
under_x_server "$work/x" bash -c '
  set -u
  . "$KD_TEST_SUPPORT"
  ini="$KD_TEST_WORK/config/Tarvik/KD-770MX Quorvix.ini"
  # Starts the program with card one stored; sets pid, wid, x, y, w, h.
  start() {
    printf "[Preference]\nVolumeName=%s\nBankId=0\n" "$KD_ONE" > "$ini"
    "$KD_TEST_PROGRAM" 2>>"$KD_TEST_WORK/program.err" &
    pid=$!
    await_main_window
    window_geometry "$wid"
    xdotool windowfocus --sync "$wid"
    sleep 1
  }
  failed=0

  # 1. The form is 291 pixels high under the menu bar; the drive list lies
  # at 11,26 in it, 90 pixels wide.
  start
  menu=$((h - 291))
  xdotool mousemove $((x + 56)) $((y + menu + 36))
  sleep 0.2
  xdotool click 5
  sleep 0.5
  xdotool key alt+d
  sleep 0.3
  xdotool click 5
  sleep 0.5
  exit_by_keys || { echo "exit status $?"; exit 1; }
  if grep -q "VolumeName=.*CARD-TWO\$" "$ini"; then
    echo "1. the wheel turns the drive list only once it has the focus"
  else
    echo "1. card two should be chosen, one notch with the focus after one without:"
    grep VolumeName "$ini"
    failed=1
  fi

  # 2. Alt+D gives the drive list the focus, Down moves it to card two: the
  # screen changes once the program has drawn it, however late.
  start
  xdotool key alt+d
  sleep 0.5
  "$KD_TEST_GRAB" "$KD_TEST_WORK/one.png"
  xdotool key Down
  changed() {
    "$KD_TEST_GRAB" "$KD_TEST_WORK/two.png" && ! cmp -s "$KD_TEST_WORK/one.png" "$KD_TEST_WORK/two.png"
  }
  within_a_minute changed
  exit_by_keys || { echo "exit status $?"; exit 1; }
  if ! grep -q "VolumeName=.*CARD-TWO\$" "$ini"; then
    echo "2. Down did not choose card two:"; grep VolumeName "$ini"; failed=1
  elif cmp -s "$KD_TEST_WORK/one.png" "$KD_TEST_WORK/two.png"; then
    echo "2. the closed drive list looks the same for both cards"; failed=1
  else
    echo "2. the closed drive list tells the two cards apart"
  fi

  # 3. Under a Japanese locale: Space walks the pads (the last one stays
  # selected), Alt+I imports, and the file dialog opens.
  export LANG=ja_JP.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
  start
  xdotool key space
  sleep 0.3
  xdotool key alt+i
  dialog=""
  a_dialog() {
    dialog=$(xdotool search --onlyvisible --name " - /" 2>/dev/null | head -1 || true)
    [ -n "$dialog" ]
  }
  no_dialog() { [ -z "$(xdotool search --onlyvisible --name " - /" 2>/dev/null)" ]; }
  if ! within_a_minute a_dialog; then
    echo "3. no file dialog appeared"; failed=1
  else
    caption=$(xdotool getwindowname "$dialog")
    case "$caption" in
      "開く - "*) echo "3. the file dialog speaks Japanese: $caption" ;;
      *) echo "3. the file dialog is not Japanese: $caption"; failed=1 ;;
    esac
    xdotool windowfocus --sync "$dialog"
    xdotool key Escape
    # Until it has closed, the main window takes no keys.
    within_a_minute no_dialog || { echo "3. Escape did not close the file dialog"; failed=1; }
  fi
  exit_by_keys || { echo "exit status $?"; exit 1; }
  exit $failed
' || {
  status=$?
  # What the program said before it went wrong (its folder goes with the trap).
  grep -v '^QStandardPaths' "$work/program.err" || true
  exit $status
}
