#!/usr/bin/env bash
# Renews the README's screenshot: the real program on a private Xvfb display, fed by the
# collector simulator, with the port opened through the window as a user would.
#   screenshot.sh BUILD_DIR OUT.png [SECONDS] [SCALE]
# SCALE (QT_SCALE_FACTOR, e.g. 1.5 or 2) shows the window on a high-density screen.
set -euo pipefail
seconds=${3:-40}
scale=${4:-1}

source "$(dirname "$0")/xvfb-session.sh"
start_screenshot 1800x1100 "$1" "$2"
link=$(mktemp -u /tmp/multitemp-shot-XXXXXX)

"$build/tools/multitemp-sim" --nodes 3 --seed 7 --link "$link" >/dev/null & pids+=($!)
QT_SCALE_FACTOR=$scale "$build/ui/multitemp" & app=$!
pids+=("$app")
win=$(find_window 'V1\.0')
wait_for_link "$link"
type_port "$win" "$link" "$scale"
click_open_button "$win" "$scale"
xdotool mousemove 0 0
sleep "$seconds"
save_screenshot -window "$win"
