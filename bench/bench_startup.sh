#!/usr/bin/env bash
# Start-up time of the real program against a hello-world Qt Widgets window built the same way
# (same build folder, compiler, flags and Qt): each is executed RUNS times in turn on a private
# Xvfb display, timed from exec to the X server's MapNotify of its window.
#   bench_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "$1")
runs=${2:-30}
for tool in "$build/bench/bench_startup_watch" "$build/bench/bench_startup_hello" "$build/ui/multitemp"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets bench_startup_watch, bench_startup_hello and multitemp" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

# A display nobody holds: the first number without a lock file whose server then really comes
# up (another server may take the number between the check and the start).
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
n=140
for _ in $(seq 20); do
  while [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; kill -0 $xvfb 2>/dev/null || break; sleep 0.1; done
  kill -0 $xvfb 2>/dev/null && [ -e /tmp/.X11-unix/X$n ] && break
  xvfb=""; n=$((n + 1))
done
[ -n "$xvfb" ] || { echo "no Xvfb display could be started" >&2; exit 1; }
export DISPLAY=:$n
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

echo "Xvfb :$n, $runs runs each after one warm-up run, $(nproc) cores"
"$build/bench/bench_startup_watch" "$runs" "$build/bench/bench_startup_hello" "$build/ui/multitemp"
