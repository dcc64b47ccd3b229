#!/usr/bin/env bash
# Start-up time of the real program against a hello-world Qt Widgets window built the same way
# (same build folder, compiler, flags and Qt): each is executed RUNS times in turn on a private
# Xvfb display, timed from exec to the X server's MapNotify of its window and to the first
# drawing into it (the X Damage extension's first report after the map).
#   bench_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "$1")
runs=${2:-30}
for tool in "$build/bench/bench_startup_watch" "$build/bench/bench_startup_hello" "$build/ui/multitemp"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets bench_startup_watch, bench_startup_hello and multitemp" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
# A display nobody holds, as the tests take one.
source "$(dirname "$0")/../scripts/xvfb-session.sh"
start_xvfb 1024x768
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

echo "Xvfb $DISPLAY, $runs runs each after one warm-up run, $(nproc) cores"
"$build/bench/bench_startup_watch" "$runs" "$build/bench/bench_startup_hello" "$build/ui/multitemp"
