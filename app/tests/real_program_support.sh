# What the scripts that run the real program under an X server of their own
# share. Each script sources it, and so does the session it runs under the X
# server (through KD_TEST_SUPPORT), so the functions need nothing but their
# arguments and $pid.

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

# Runs the command under an X server of its own (Xvfb, a 640x480 screen, no
# window manager) and returns the command's status; the server's cookie and
# messages go in the folder $1. The server takes the first display number
# that is free itself (-displayfd), so tests that start at the same moment
# never share one. (xvfb-run -a guesses a number from the lock files and,
# when ten guesses in a row lose that race, runs the command anyway on a
# display that has no server.)
#   under_x_server <folder> <command> [<argument>...]
under_x_server() {
  local folder="$1"
  shift
  local auth="$folder/Xauthority" log="$folder/xvfb.log" cookie display="" server status=0
  # The server accepts each cookie of its file whatever display the entry
  # names; a client looks for its own display's, added below.
  mkdir -p "$folder" && mkfifo "$folder/display" && cookie=$(mcookie) && : >"$auth" &&
    xauth -q -f "$auth" add :0 . "$cookie" || return 1
  # -noreset: a server that resets when its last client leaves closes the
  # connection of one that came meanwhile (the program as xdotool leaves).
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset -auth "$auth" \
    3>"$folder/display" >"$log" 2>&1 &
  server=$!
  # The number comes once the server accepts clients; the pipe closes
  # without one when it fails.
  read -r -t 60 display <"$folder/display" || true
  if [ -z "$display" ]; then
    echo "the X server did not start:"
    cat "$log"
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    return 1
  fi
  xauth -q -f "$auth" add ":$display" . "$cookie" || status=$?
  [ $status -ne 0 ] || DISPLAY=":$display" XAUTHORITY="$auth" "$@" || status=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  return $status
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
