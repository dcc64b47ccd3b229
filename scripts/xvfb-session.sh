# shellcheck shell=bash
# Sourced by the scripts and tests that run a program on a private X display, and by those
# that drive the main window there with xdotool as a user would.

#   start_free_xvfb FIRST WIDTHxHEIGHT
# Starts Xvfb on the first display number from FIRST on that has no lock file and no socket
# and whose server then really comes up (another may take the number between the check and the
# start), sets xvfb to its process id and exports DISPLAY; fails when none comes up in 20
# tries. The caller kills "$xvfb" when done.
start_free_xvfb() {
  local n=$1 size=$2
  xvfb=""
  for _ in $(seq 20); do
    while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
    Xvfb :$n -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 & xvfb=$!
    for _ in $(seq 50); do
      xvfb_serves "$n" && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$xvfb" 2>/dev/null && xvfb_serves "$n" && break
    # A server that neither came up nor ended would hold the number for good.
    kill "$xvfb" 2>/dev/null || true
    xvfb=""; n=$((n + 1))
  done
  [ -n "$xvfb" ] || { echo "no Xvfb display could be started" >&2; return 1; }
  export DISPLAY=:$n
}

# Whether display N is this Xvfb's: its socket is there and the lock file, which the server
# that got the number writes first, holds our process id (a socket alone may be another's).
xvfb_serves() {
  [ -e /tmp/.X11-unix/X$1 ] && [ "$(tr -d ' \n' </tmp/.X$1-lock 2>/dev/null)" = "$xvfb" ]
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
