#!/usr/bin/env bash
# Starts the real program on a private Xvfb display and checks its main window: found by its
# caption, a client area of 796 x 462 that the window manager hints say cannot change, and a
# clean exit (code 0) once the window is closed as a window manager would close it.
#   x11_window.sh MULTITEMP X11CLOSE        (exit 77: skipped)
set -u
program=$1
closer=$2
for tool in Xvfb xdotool xwininfo xprop; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# CTest runs this file where it lies in the source tree, next to scripts/.
source "$(dirname "$0")/../scripts/xvfb-session.sh"
start_xvfb 1024x768 || { echo "FAIL: Xvfb did not start"; exit 1; }
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

fail() { echo "FAIL: $*" >&2; exit 1; }

"$program" & app=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name 'V1\.0' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window with V1.0 in its caption appeared"

size() { xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
echo "window $win: $(size), caption: $(xdotool getwindowname "$win")"
[ "$(size)" = "796x462" ] || fail "client area is $(size), not 796x462"

# A window manager keeps a window between these bounds; equal bounds mean no resizing.
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
echo "$hints"
echo "$hints" | grep -q "minimum size: 796 by 462" || fail "minimum size hint is not 796 x 462"
echo "$hints" | grep -q "maximum size: 796 by 462" || fail "maximum size hint is not 796 x 462"

# Without a window manager nothing enforces the hints on a foreign resize; the program itself
# takes its size back.
xdotool windowsize "$win" 900 600 2>/dev/null
for _ in $(seq 30); do [ "$(size)" = "796x462" ] && break; sleep 0.1; done
echo "after an attempted resize to 900x600: $(size)"
[ "$(size)" = "796x462" ] || fail "the window stayed resized at $(size)"

"$closer" "$win" || fail "could not send the close request"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$app"; rc=$?
app=""
[ $rc -eq 0 ] || fail "exit code $rc"
echo "closed normally, exit code 0"
