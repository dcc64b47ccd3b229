#!/usr/bin/env bash
# Renews the README's picture of the viewer's alarms: generated data and a rules file, the
# viewer on a private Xvfb display, node 1 picked in the node list so that its limits show.
#   screenshot-history-alarms.sh BUILD_DIR OUT.png
set -euo pipefail
source "$(dirname "$0")/xvfb-session.sh"
start_screenshot 1400x1000 "$1" "$2"

"$build/history/mpt_history_gen" "$dir/data.txt" --seconds 21600 --nodes 4 --locale C \
  --start "2026-12-22 06:00:00" >/dev/null
printf '[all]\nhigh = 25\nlow = 16\ndelay = 30\n[node 3]\nhigh = 26\n' >"$dir/rules.ini"
LC_ALL=C "$build/history/multitemp-history" --alarms "$dir/rules.ini" "$dir/data.txt" & pids+=($!)
win=$(find_window 'data\.txt')
xdotool windowsize --sync "$win" 1200 820
xdotool windowfocus --sync "$win"
sleep 1
# The node list's first row, at the top of the side panel.
xdotool mousemove --window "$win" 900 52 click 1
xdotool mousemove 0 0
sleep 1
save_screenshot -window "$win"
