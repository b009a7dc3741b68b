#!/usr/bin/env bash
# The real program under a real X server, started as from a desktop with a
# TMPDIR that is a regular file, so that its private temporary folder cannot
# be made: one line on the standard error stream says why, then an error box
# with the program's caption says it where the user looks; Return closes it
# and the program ends with status 1, having opened no main window.
#
#   real_program_start_failure_test.sh <kd770mx>
set -euo pipefail
program="$1"
. "$(dirname "$0")/real_program_support.sh"
require_tools Xvfb mcookie xdotool xwininfo xauth
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config"
printf 'x' > "$work/tmpfile"
# The X server and the tools need a usable TMPDIR: only the program gets the file.
export XDG_CONFIG_HOME="$work/config" KD_TEST_TMPDIR="$work/tmpfile"
unset XDG_RUNTIME_DIR QT_QPA_PLATFORM KD_EXTRA_DRIVES
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export KD_TEST_PROGRAM="$program" KD_TEST_WORK="$work"
export KD_TEST_SUPPORT="$(dirname "$0")/real_program_support.sh"
under_x_server "$work/x" bash -c '
  set -u
  . "$KD_TEST_SUPPORT"
  TMPDIR="$KD_TEST_TMPDIR" "$KD_TEST_PROGRAM" 2>"$KD_TEST_WORK/program.err" &
  pid=$!
  # xdotool matches names without case: the box and the main window alike.
  box=""
  a_box_or_the_end() {
    box=$(xdotool search --onlyvisible --name "^KD-770MX Quorvix\$" 2>/dev/null | head -1 || true)
    [ -n "$box" ] || ended
  }
  within_a_minute a_box_or_the_end
  if [ -z "$box" ]; then
    if kill -0 $pid 2>/dev/null; then kill $pid; echo "no window appeared"; exit 1; fi
    wait $pid; echo "ended with status $? and no box"; cat "$KD_TEST_WORK/program.err"; exit 1
  fi
  count=$(xdotool search --onlyvisible --name "^KD-770MX Quorvix\$" 2>/dev/null | wc -l)
  echo "a box appeared ($count window(s) of the caption)"
  failed=0
  [ "$count" -eq 1 ] || { echo "more than the box is open"; failed=1; }
  grep -q "^kd770mx: cannot start: " "$KD_TEST_WORK/program.err" ||
    { echo "the box came before the line on the standard error stream"; failed=1; }
  # Return reaches the box only once it has the focus.
  focus_by_click "$box" || echo "the click did not give the box the focus"
  xdotool key Return
  status=""
  if within_a_minute ended; then wait $pid && status=0 || status=$?; fi
  if [ -z "$status" ]; then echo "still running after Return"; kill $pid; exit 1; fi
  echo "exit status $status"
  [ "$status" -eq 1 ] || failed=1
  lines=$(grep -c "^kd770mx:" "$KD_TEST_WORK/program.err" || true)
  grep "^kd770mx:" "$KD_TEST_WORK/program.err" || true
  [ "$lines" -eq 1 ] || { echo "expected one line of the program, got $lines"; failed=1; }
  exit $failed
'
