#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the collector simulator
# feeding a pseudo-terminal. Type the path the simulator prints into the port box and press
# "打开串口".
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPT_BENCH=OFF >/dev/null
cmake --build "$build" --target multitemp multitemp-sim

link=/tmp/multitemp-sim-$(id -u)
"$build/tools/multitemp-sim" --nodes 8 --link "$link" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
sleep 0.5
echo
echo "Type $link into the port box (端口) and press 打开串口."
echo
"$build/ui/multitemp"
