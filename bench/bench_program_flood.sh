#!/usr/bin/env bash
# The real program under an unpaced flood of 50-node frames from the collector simulator
# (--flood), on a private Xvfb display and driven with xdotool as a user would: resident memory
# growth over the flood, how long a click on the open/close button takes to close the port, and
# how long the window takes to close after a window manager's close request, both with the
# flood still running. Prints figures, asserts nothing.
#   bench_program_flood.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-30}

pids=()
xvfb=""
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
source "$(dirname "$0")/../scripts/xvfb-session.sh"
start_xvfb 1024x768
unset QT_QPA_PLATFORM

rss_kb() { awk '/^VmRSS:/ {print $2}' /proc/"$1"/status; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

link=$(mktemp -u /tmp/multitemp-flood-XXXXXX)
"$build/tools/multitemp-sim" --flood --nodes 50 --link "$link" >/dev/null & sim=$!
pids+=($sim)
"$build/ui/multitemp" & app=$!
pids+=($app)
win=$(find_window 'V1\.0')
wait_for_link "$link"
device=$(readlink -f "$link")

type_port "$win" "$link"
sleep 1
before=$(rss_kb $app)
click_open_button "$win"
for _ in $(seq 100); do holds $app "$device" && break; sleep 0.05; done
holds $app "$device" || { echo "the program did not open $device" >&2; exit 1; }

most=$before
end=$(($(now_ms) + seconds * 1000))
while [ "$(now_ms)" -lt $end ]; do
  r=$(rss_kb $app); [ "$r" -gt "$most" ] && most=$r
  sleep 0.2
done

clicked=$(now_ms)
click_open_button "$win"
closed=""
while [ $(($(now_ms) - clicked)) -lt 30000 ]; do
  holds $app "$device" || { closed=$(now_ms); break; }
  sleep 0.01
done

# Open again under the flood, then close the window as a window manager would.
click_open_button "$win"
for _ in $(seq 100); do holds $app "$device" && break; sleep 0.05; done
asked=$(now_ms)
"$build/tests/x11close" "$win"
ended=""
while [ $(($(now_ms) - asked)) -lt 30000 ]; do
  kill -0 $app 2>/dev/null || { ended=$(now_ms); break; }
  sleep 0.01
done

echo "flood of 50-node frames (multitemp-sim --flood) for $seconds s into the real program:"
awk -v b="$before" -v m="$most" 'BEGIN { printf "resident memory: %d kB with the port closed, at most %d kB during the flood: growth %.1f MB (target: <= 50 MB)\n", b, m, (m - b) / 1024 }'
if [ -n "$closed" ]; then
  echo "click on the close button: port released after $((closed - clicked)) ms (target: <= 1000 ms)"
else
  echo "click on the close button: port NOT released within 30 s"
fi
if [ -n "$ended" ]; then
  echo "window close request: program ended after $((ended - asked)) ms"
else
  echo "window close request: program still running after 30 s"
fi
