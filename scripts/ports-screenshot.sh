#!/usr/bin/env bash
# Renews the README's picture of the port list: the real window on a private Xvfb display with
# three adapters of its own (tests/portselector_shot.cpp), the list opened by a click on the
# port box's arrow as a user would.
#   ports-screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
source "$(dirname "$0")/xvfb-session.sh"
start_screenshot 1024x768 "$1" "$2"

"$build/tests/portselector_shot" & pids+=($!)
win=$(find_window 'V1\.0')
# Nobody gives the window the focus without a window manager, and a click on a window without
# it only activates the window.
xdotool windowfocus --sync "$win"
sleep 1
# The arrow at the right end of the port box (72,20) 109 x 20.
xdotool mousemove --window "$win" 172 30 click 1
sleep 1
xdotool mousemove 0 0
# The list is a window of its own over the main one: cut the screen to the main window.
eval "$(xdotool getwindowgeometry --shell "$win")"
save_screenshot -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage
