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

source "$(dirname "$0")/free-xvfb.sh"
start_free_xvfb 160 1800x1100
link=$(mktemp -u /tmp/multitemp-shot-XXXXXX)
pids=($xvfb)
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
unset QT_QPA_PLATFORM

"$build/tools/multitemp-sim" --nodes 3 --seed 7 --link "$link" >/dev/null & pids+=($!)
QT_SCALE_FACTOR=$scale "$build/ui/multitemp" & app=$!
pids+=($app)
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name 'V1\.0' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break; sleep 0.1
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
# Clicks are in device pixels: scale the design positions of the port box and the open button.
at() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s }'; }
xdotool mousemove --window "$win" "$(at 120)" "$(at 30)" click --repeat 3 1
xdotool key --window "$win" ctrl+a
xdotool type --window "$win" "$link"
xdotool mousemove --window "$win" "$(at 92)" "$(at 200)" click 1
xdotool mousemove 0 0
sleep "$seconds"
import -window "$win" "$out"
echo "saved $out"
