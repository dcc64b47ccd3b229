#!/usr/bin/env bash
# Runs a widget test where screen readers listen: on a private Xvfb display through the xcb
# platform, with a private session bus and its own accessibility bus, so that Qt's bridge is
# active and the accessibility events the widgets send can be seen.
#   accessibility_atspi.sh TEST [ARG...]        (exit 77: skipped)
set -u
launcher=/usr/libexec/at-spi-bus-launcher
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
[ -x "$launcher" ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
if [ "${1:-}" != --in-session ]; then
  # CTest runs this file where it lies in the source tree, next to scripts/.
  source "$(dirname "$0")/../scripts/xvfb-session.sh"
  start_xvfb 1280x800 || { echo "FAIL: Xvfb did not start"; exit 1; }
  trap 'kill $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
  export QT_QPA_PLATFORM=xcb
  dbus-run-session -- "$0" --in-session "$@"
  exit $?
fi
shift
# Inside the private session bus: its accessibility bus, which Qt finds once it is registered
# (the test waits for that); always on, as if a screen reader had asked for it.
"$launcher" --launch-immediately --a11y=1 >/dev/null 2>&1 &
bus=$!
trap 'kill $bus 2>/dev/null; wait 2>/dev/null' EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
