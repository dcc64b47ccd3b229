#!/usr/bin/env bash
# Runs a widget test on a private Xvfb display through the xcb platform, for what the
# offscreen platform does not show (a real X server's events and device pixels).
#   history_xvfb.sh TEST [ARG...]        (exit 77: skipped)
set -u
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
n=160; while [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
Xvfb :$n -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
[ -e /tmp/.X11-unix/X$n ] || { echo "SKIP: Xvfb did not start"; exit 77; }
export DISPLAY=:$n QT_QPA_PLATFORM=xcb
"$@"
