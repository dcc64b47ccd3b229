# Sourced by the scripts that run the program on a private X display.
#   start_free_xvfb FIRST WIDTHxHEIGHT
# Starts Xvfb on the first display number from FIRST on that has no lock file and whose
# server then really comes up (another may take the number between the check and the start),
# sets xvfb to its process id and exports DISPLAY; fails when none comes up in 20 tries.
# The caller kills "$xvfb" when done.
start_free_xvfb() {
  local n=$1 size=$2
  xvfb=""
  for _ in $(seq 20); do
    while [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
    Xvfb :$n -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 & xvfb=$!
    for _ in $(seq 50); do
      [ -e /tmp/.X11-unix/X$n ] && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$xvfb" 2>/dev/null && [ -e /tmp/.X11-unix/X$n ] && break
    xvfb=""; n=$((n + 1))
  done
  [ -n "$xvfb" ] || { echo "no Xvfb display could be started" >&2; return 1; }
  export DISPLAY=:$n
}
