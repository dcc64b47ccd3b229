#!/usr/bin/env bash
# Runs a widget test on a private Xvfb display through the xcb platform, for what the
# offscreen platform does not show (a real X server's events and device pixels).
#   history_xvfb.sh TEST [ARG...]        (exit 77: skipped)
set -u
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
# CTest runs this file where it lies in the source tree, next to scripts/.
source "$(dirname "$0")/../scripts/xvfb-session.sh"
start_xvfb 1280x800 || { echo "FAIL: Xvfb did not start"; exit 1; }
trap 'kill $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
export QT_QPA_PLATFORM=xcb
"$@"
