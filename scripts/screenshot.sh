#!/usr/bin/env bash
# Renews the README's screenshot: the real program on a private Xvfb display, fed by the
# collector simulator, with the port opened through the window as a user would.
#   screenshot.sh BUILD_DIR OUT.png [SECONDS] [SCALE]
# SCALE (QT_SCALE_FACTOR, e.g. 1.5 or 2) shows the window on a high-density screen.
set -euo pipefail
build=$(realpath "$1")
out=$2
seconds=${3:-40}
scale=${4:-1}

source "$(dirname "$0")/xvfb-session.sh"
start_xvfb 1800x1100
link=$(mktemp -u /tmp/multitemp-shot-XXXXXX)
pids=($xvfb)
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
unset QT_QPA_PLATFORM

"$build/tools/multitemp-sim" --nodes 3 --seed 7 --link "$link" >/dev/null & pids+=($!)
QT_SCALE_FACTOR=$scale "$build/ui/multitemp" & app=$!
pids+=($app)
win=$(find_window 'V1\.0')
wait_for_link "$link"
type_port "$win" "$link" "$scale"
click_open_button "$win" "$scale"
xdotool mousemove 0 0
sleep "$seconds"
import -window "$win" "$out"
echo "saved $out"
