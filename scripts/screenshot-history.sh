#!/usr/bin/env bash
# Renews the README's picture of the viewer: a generated week of 50 nodes, followed at its live
# end, with the last day selected so that the statistics table is filled.
#   screenshot-history.sh BUILD_DIR OUT.png
set -euo pipefail
source "$(dirname "$0")/xvfb-session.sh"
start_screenshot 1400x1000 "$1" "$2"

"$build/history/mpt_history_gen" "$dir/week.txt" --days 7 --nodes 50 --locale C \
  --start "2026-12-15 14:00:00" >/dev/null
LC_ALL=C "$build/history/multitemp-history" "$dir/week.txt" & pids+=($!)
win=$(find_window 'week\.txt')
xdotool windowsize --sync "$win" 1300 900
xdotool windowfocus --sync "$win"
# A week of 50 nodes reads in about a second; the first view fits it once read.
sleep 4
# Shift-drag over the last day, near the live end at the plot's right edge.
xdotool mousemove --window "$win" 720 300 keydown shift mousedown 1 \
  mousemove --window "$win" 800 300 mousemove --window "$win" 835 300 mouseup 1 keyup shift
xdotool mousemove --window "$win" 600 250
sleep 1
save_screenshot -window "$win"
