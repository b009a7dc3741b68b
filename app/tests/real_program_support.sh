# What the scripts that run the real program under xvfb-run share. Each script
# sources it, and so does the session it runs under the X server (through
# KD_TEST_SUPPORT), so the functions need nothing but their arguments and $pid.

# Ends the script as skipped (77) when a tool it needs is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
}

# Runs the command until it succeeds. A busy machine may take long: false
# only after a minute, which a program that never gets there takes.
within_a_minute() {
  local end=$((SECONDS + 60))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}

# True once the program started as $pid has ended.
ended() { ! kill -0 "$pid" 2>/dev/null; }

# Sets wid to the main window of the program, or ends the session when the
# program ends first or no window comes. xdotool matches names without case:
# the main window's caption is the one in capitals.
main_window_found() {
  wid=$(xdotool search --onlyvisible --name "^KD-770MX QUORVIX\$" 2>/dev/null | head -1 || true)
  [ -n "$wid" ] || ended
}
await_main_window() {
  wid=""
  within_a_minute main_window_found
  if [ -z "$wid" ]; then
    ended && echo "the program ended before its window appeared" || { echo "no window appeared"; kill "$pid"; }
    exit 1
  fi
}

# Sets x, y, w and h to where the window $1 stands on the screen.
window_geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null)
  x=$(echo "$info" | sed -n "s/.*Absolute upper-left X: *//p")
  y=$(echo "$info" | sed -n "s/.*Absolute upper-left Y: *//p")
  w=$(echo "$info" | sed -n "s/.*Width: *//p")
  h=$(echo "$info" | sed -n "s/.*Height: *//p")
}

# Gives the window $1 the focus. No window manager does: a click into it
# does, once the program has seen the click, which may take long. False when
# the focus never comes.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
focus_by_click() {
  local x y w h
  window_geometry "$1"
  xdotool mousemove --sync $((x + 5)) $((y + 5)) click 1
  within_a_minute has_focus "$1"
}

# File > Exit by keys; returns the program's exit status, or ends the session
# when it does not end. The x goes to the menu that Alt+F opened: the program
# reads its keys in order.
exit_by_keys() {
  xdotool windowfocus --sync "$wid"
  xdotool key alt+f
  xdotool key x
  if ! within_a_minute ended; then echo "still running after File > Exit"; kill "$pid"; exit 1; fi
  wait "$pid"
}
