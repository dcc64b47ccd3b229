#!/usr/bin/env bash
# CPU time of the real program over a period, once with the port open and the collector
# simulator sending 50 nodes every second, once with the port open and the line idle.
# Runs the program on a private Xvfb display and drives it with xdotool as a user would.
#   bench_program_cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-60}

n=140; while [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; kill $xvfb 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
export DISPLAY=:$n
unset QT_QPA_PLATFORM

# Nanoseconds on a CPU, summed over every thread of the process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }

measure() { # label simulator-args...
  local label=$1; shift
  local link; link=$(mktemp -u /tmp/multitemp-bench-XXXXXX)
  "$build/tools/multitemp-sim" --link "$link" "$@" >/dev/null & local sim=$!
  pids+=($sim)
  "$build/ui/multitemp" & local app=$!
  pids+=($app)
  local win=""
  for _ in $(seq 100); do
    win=$(xdotool search --name 'V1\.0' 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break; sleep 0.1
  done
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  # Port box at (72,20) 109 x 20, open button at (52,188) 81 x 25, in window coordinates.
  xdotool mousemove --window "$win" 120 30 click --repeat 3 1
  xdotool key --window "$win" ctrl+a
  xdotool type --window "$win" "$link"
  xdotool mousemove --window "$win" 92 200 click 1
  sleep 3
  local device; device=$(readlink -f "$link")
  ls -l /proc/$app/fd 2>/dev/null | grep -q -- "$device" || { echo "the program did not open $device" >&2; exit 1; }
  local before; before=$(cpu_ns $app)
  sleep "$seconds"
  local after; after=$(cpu_ns $app)
  awk -v l="$label" -v d=$((after - before)) -v s="$seconds" \
      'BEGIN { printf "%-34s %8.4f s CPU in %d s = %7.4f %% of one core\n", l, d / 1e9, s, 100 * d / 1e9 / s }'
  kill $app $sim 2>/dev/null || true
  wait $app $sim 2>/dev/null || true
}

measure "port open, 50 nodes every second" --nodes 50
measure "port open, line idle" --nodes 50 --interval-ms 3600000
