# shellcheck shell=bash
# Sourced by the scripts and tests that run a program on a private X display, and by those
# that drive the main window there with xdotool as a user would.

#   start_xvfb WIDTHxHEIGHT
# Starts Xvfb on a display of its own, sets xvfb to its process id and exports DISPLAY; fails,
# saying why, when the server does not come up within a minute. The server itself takes the
# first display number whose sockets it can create (so no other server, in this file system or
# another, has it) and writes that number once it accepts connections: nothing is guessed and
# no check can go stale before the start. The caller kills "$xvfb" when done.
start_xvfb() {
  local size=$1 dir n=""
  xvfb=""
  dir=$(mktemp -d /tmp/xvfb-session-XXXXXX) || return 1
  mkfifo "$dir/display" || { rm -rf "$dir"; return 1; }
  # The fifo opens for writing only once it is open for reading: both sides start together.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" >/dev/null \
    2>"$dir/log" & xvfb=$!
  read -r -t 60 n <"$dir/display" || true
  if [ -z "$n" ]; then
    echo "Xvfb did not come up:" >&2
    cat "$dir/log" >&2
    kill "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
  rm -rf "$dir"
  [ -n "$n" ] || return 1
  export DISPLAY=:$n
}

#   start_screenshot WIDTHxHEIGHT BUILD_DIR OUT.png
# The prologue of the scripts that renew the README's pictures: sets build (BUILD_DIR made
# absolute) and out, starts Xvfb of that size, makes the folder dir and sets pids, the processes
# stopped on exit (Xvfb first; the caller adds its own), after which dir is removed. Qt's own
# platform choice is cleared so that the programs show on the display.
start_screenshot() {
  build=$(realpath "$2")
  out=$3
  start_xvfb "$1"
  dir=$(mktemp -d)
  pids=("$xvfb")
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
  unset QT_QPA_PLATFORM
}

#   save_screenshot IMPORT_OPTION...
# Saves what import's options pick (-window WIN, or a crop of the root window) as $out.
save_screenshot() {
  import "$@" "$out"
  echo "saved $out"
}

#   win=$(find_window PATTERN)
# The id of the first window whose name matches PATTERN, waited for up to 10 s; fails, saying
# so, when none shows.
find_window() {
  local win=""
  for _ in $(seq 100); do
    win=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && { echo "$win"; return 0; }
    sleep 0.1
  done
  echo "no window named like $1" >&2
  return 1
}

#   wait_for_link PATH
# Waits up to 5 s for the simulator's link to its pseudo-terminal.
wait_for_link() {
  for _ in $(seq 50); do [ -e "$1" ] && return 0; sleep 0.1; done
  echo "no $1" >&2
  return 1
}

# The main window's port box is at (72,20) 109 x 20 and its open/close button at (52,188)
# 81 x 25, in window coordinates of the design; a window shown at a QT_SCALE_FACTOR of SCALE
# takes clicks in device pixels, so the design positions are scaled.
window_pixels() { awk -v v="$1" -v s="${2:-1}" 'BEGIN { printf "%d", v * s }'; }

#   type_port WIN PORT [SCALE]
# Replaces the port box's text with PORT.
type_port() {
  xdotool mousemove --window "$1" "$(window_pixels 120 "${3:-1}")" "$(window_pixels 30 "${3:-1}")" \
    click --repeat 3 1
  xdotool key --window "$1" ctrl+a
  xdotool type --window "$1" "$2"
}

#   click_open_button WIN [SCALE]
# Clicks the open/close button.
click_open_button() {
  xdotool mousemove --window "$1" "$(window_pixels 92 "${2:-1}")" "$(window_pixels 200 "${2:-1}")" \
    click 1
}

#   holds PID DEVICE
# Whether process PID has DEVICE open.
holds() { ls -l /proc/"$1"/fd 2>/dev/null | grep -q -- "$2"; }
