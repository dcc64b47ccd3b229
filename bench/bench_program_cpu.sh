#!/usr/bin/env bash
# CPU time of the real program over a period, in three cases, each with the port open:
#   - the collector simulator sending 50 nodes every second;
#   - the line idle from the start (no frame, so no series on the chart);
#   - the line quiet after frames: 50 nodes every second for a while, so that the chart holds
#     50 series, then the simulator is stopped (SIGSTOP, the terminal stays open) and the tick
#     goes on plotting the last values;
# and beside them the floor, bench_program_floor (a bare window drawing the same 50 lines of
# 60 samples once a second with QPainter), with the ratio of the 50-node cases to it.
# Runs the program on a private Xvfb display and drives it with xdotool as a user would.
#   bench_program_cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-60}
frames_before_quiet=10
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$build/bench/bench_program_floor" ] || { echo "build the target bench_program_floor" >&2; exit 1; }

pids=()
xvfb=""
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A display nobody holds, as the tests take one.
source "$(dirname "$0")/../scripts/xvfb-session.sh"
start_xvfb 1024x768
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

# Nanoseconds on a CPU, summed over every thread of the process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
# The CPU time process $1 uses over $seconds, printed under label $2 and left in last_ns.
last_ns=0
time_cpu() {
  local before; before=$(cpu_ns "$1")
  sleep "$seconds"
  local after; after=$(cpu_ns "$1")
  last_ns=$((after - before))
  awk -v l="$2" -v d=$last_ns -v s="$seconds" \
      'BEGIN { printf "%-44s %8.4f s CPU in %d s = %7.4f %% of one core\n", l, d / 1e9, s, 100 * d / 1e9 / s }'
}

measure() { # label quiet-after-frames(0/1) simulator-args...
  local label=$1 quiet=$2; shift 2
  local link; link=$(mktemp -u /tmp/multitemp-bench-XXXXXX)
  "$build/tools/multitemp-sim" --link "$link" "$@" >/dev/null & local sim=$!
  pids+=($sim)
  "$build/ui/multitemp" 2>/dev/null & local app=$!
  pids+=($app)
  local win; win=$(find_window 'V1\.0') || exit 1
  wait_for_link "$link" || exit 1
  type_port "$win" "$link"
  click_open_button "$win"
  sleep 3
  local device; device=$(readlink -f "$link")
  holds $app "$device" || { echo "the program did not open $device" >&2; exit 1; }
  if [ "$quiet" = 1 ]; then
    sleep "$frames_before_quiet"
    kill -STOP $sim
    sleep 2 # the last frame handled, the tick back to its quiet cost
  fi
  time_cpu $app "$label"
  kill -CONT $sim 2>/dev/null || true
  kill $app $sim 2>/dev/null || true
  wait $app $sim 2>/dev/null || true
}

floor_ns=0
measure_floor() {
  "$build/bench/bench_program_floor" 2>/dev/null & local app=$!
  pids+=($app)
  find_window '^bench_program_floor$' >/dev/null || exit 1
  sleep 3
  time_cpu $app "floor: 50 lines drawn once a second"
  floor_ns=$last_ns
  kill $app 2>/dev/null || true
  wait $app 2>/dev/null || true
}
ratio() { awk -v a="$1" -v b="$floor_ns" 'BEGIN { printf "%.2fx the floor\n", a / b }'; }

echo "Xvfb $DISPLAY, $seconds s each, $(nproc) cores"
measure_floor
measure "port open, 50 nodes every second" 0 --nodes 50; ratio "$last_ns"
measure "port open, line idle (no series)" 0 --nodes 50 --interval-ms 3600000
measure "port open, line quiet with 50 series" 1 --nodes 50; ratio "$last_ns"
