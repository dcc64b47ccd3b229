#!/usr/bin/env bash
# From a data line written to a followed file to the desktop notice of the alarm it brings:
# the viewer on a private Xvfb display and session bus, Debian's dunst as the notification
# daemon. Lines go out one a second, each raising or clearing node 1's high alarm; a line's
# latency runs from just before it is appended to when dunst runs its rule's script for the
# notice (it takes the notice off the bus and shows it at that moment). Each notice is closed
# after a second.
#   bench_alarm_notify.sh BUILD_DIR [LINES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/xvfb-session.sh"
if [ "${1:-}" != --in-session ]; then
  build=$(realpath "$1")
  [ -x "$build/history/multitemp-history" ] || { echo "build multitemp-history first" >&2; exit 1; }
  for tool in Xvfb dunst dunstctl dbus-run-session; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
  done
  start_xvfb 1024x768
  trap 'kill $xvfb 2>/dev/null; wait 2>/dev/null || true' EXIT
  dbus-run-session -- "$0" --in-session "$build" "${2:-120}"
  exit $?
fi
build=$2
lines=$3
source "$here/../scripts/alarm-notify-session.sh"
dir=$(mktemp -d)
dunst=""; viewer=""
trap 'kill $viewer $dunst 2>/dev/null; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
start_dunst "$dir"
printf '[all]\nhigh = 40\n' >"$dir/rules.ini"
start=$(TZ=UTC date -d '2026-12-22 08:00:00' +%s)
for t in $(seq 0 599); do data_line $((start + t)) 20; done >"$dir/data.txt"
start_viewer "$build/history/multitemp-history" "$dir/rules.ini" "$dir/data.txt"
sleep 2 # settled: the file loaded and followed

# Odd lines raise, even ones clear; the time a line went out is kept by its data time.
: >"$dir/written.log"
for i in $(seq 1 "$lines"); do
  t=$((start + 600 + i))
  value=21
  [ $((i % 2)) -eq 1 ] && value=41.5
  printf '%s\t%s\n' "$(TZ=UTC date -d "@$t" '+%Y-%m-%d %H:%M:%S')" "$(date +%s.%N)" >>"$dir/written.log"
  data_line "$t" "$value" >>"$dir/data.txt"
  sleep 1
  # Closed as a user would: critical notices stay until then, and a pile of hundreds on the
  # screen slows the daemon down, not the viewer.
  dunstctl close-all
done
sleep 2

# notices.log: SECONDS, urgency, summary, body ("yyyy-MM-dd HH:mm:ss alarm ...")
awk -F'\t' 'NR == FNR { written[$1] = $2; next }
            { when = substr($4, 1, 19); if (when in written) print ($1 - written[when]) * 1000 }' \
  "$dir/written.log" "$dir/notices.log" | sort -n >"$dir/latency.ms"
count=$(wc -l <"$dir/latency.ms")
echo "lines written: $lines, notices shown: $count"
[ "$count" -gt 0 ] || exit 1
awk -v n="$count" '{ v[NR] = $1; sum += $1 }
  END { p = int(n * 0.99 + 0.999); if (p > n) p = n
        printf "line written -> notice shown (ms): median %.1f  mean %.1f  p99 %.1f  max %.1f\n",
               v[int((n + 1) / 2)], sum / n, v[p], v[n] }' "$dir/latency.ms"
