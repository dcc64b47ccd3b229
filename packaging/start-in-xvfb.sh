#!/usr/bin/env bash
# Starts PROGRAM on a private Xvfb display, waits for its main window, closes it and expects
# exit code 0.   start-in-xvfb.sh PROGRAM X11CLOSE
# X11CLOSE is the build's tests/x11close, which closes the window as a window manager would.
set -u
program=$1
closer=$2
source "$(dirname "$0")/../scripts/xvfb-session.sh"
start_xvfb 1024x768 || exit 1
trap 'kill $xvfb 2>/dev/null' EXIT
unset QT_QPA_PLATFORM
"$program" & app=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name 'V1\.0' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  echo "no window appeared" >&2; kill $app 2>/dev/null; exit 1
fi
geometry=$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
echo "window $win: $geometry"
"$closer" "$win"
for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then
  echo "program did not end after its window was closed" >&2; kill $app; exit 1
fi
wait $app; rc=$?
[ $rc -eq 0 ] || { echo "exit code $rc" >&2; exit 1; }
[ "$geometry" = "796x462" ] || { echo "client area is $geometry, not 796x462" >&2; exit 1; }
