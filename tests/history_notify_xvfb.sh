#!/usr/bin/env bash
# A followed file's new alarms reach a real notification daemon: the viewer on a private Xvfb
# display and session bus, Debian's dunst with a configuration of its own, lines appended that
# cross a limit and come back, and dunst's history read back. Alarms already in the file when
# it opens must not be notified.
#   history_notify_xvfb.sh VIEWER        (exit 77: skipped)
set -u
for tool in Xvfb xdotool dunst dunstctl dbus-run-session; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/xvfb-session.sh"
if [ "${1:-}" != --in-session ]; then
  start_xvfb 1024x768 || { echo "FAIL: Xvfb did not start"; exit 1; }
  trap 'kill $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
  dbus-run-session -- "$0" --in-session "$@"
  exit $?
fi
shift
source "$here/../scripts/alarm-notify-session.sh"
fail() { echo "FAIL: $*"; exit 1; }

dir=$(mktemp -d)
export XDG_CACHE_HOME=$dir/cache # never the machine's own viewer cache
dunst=""; viewer=""
trap 'kill $viewer $dunst 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
start_dunst "$dir" || fail "no notification daemon"

printf '[all]\nhigh = 40\n' >"$dir/rules.ini"
start=$(TZ=UTC date -d '2026-12-22 08:00:00' +%s)
# A minute of history with an alarm in it (node 1 at 45 for three seconds): old news.
for t in $(seq 0 59); do
  if [ "$t" -ge 20 ] && [ "$t" -lt 23 ]; then data_line $((start + t)) 45 20; else data_line $((start + t)) 20 20; fi
done >"$dir/data.txt"
start_viewer "$1" "$dir/rules.ini" "$dir/data.txt" || fail "no viewer window"

# Node 2 goes above its limit for two seconds and comes back.
for t in 60 61 62 63; do
  if [ "$t" -lt 62 ]; then data_line $((start + t)) 20 41.5; else data_line $((start + t)) 20 21; fi >>"$dir/data.txt"
done

# Both notices reach dunst: its history holds them once they are closed.
for _ in $(seq 200); do
  [ "$(grep -c '节点 2 高温报警' "$dir/notices.log")" -ge 2 ] && break
  sleep 0.1
done
dunstctl close-all
history=$(dunstctl history)
grep -q '"节点 2 高温报警"' <<<"$history" || fail "no notice of the raised alarm in: $history"
grep -q '"节点 2 高温报警解除"' <<<"$history" || fail "no notice of the cleared alarm in: $history"
grep -q 'alarm raised: node 2 high 41.5 > 40' <<<"$history" || fail "no raised text in: $history"
# Critical for the raise, normal for the clear, and nothing for what the file held before.
notices=$(cut -f2- "$dir/notices.log")
grep -qx $'CRITICAL\t节点 2 高温报警\t2026-12-22 08:01:00 alarm raised: node 2 high 41.5 > 40' \
  <<<"$notices" || fail "the raised notice is not critical: $notices"
grep -qx $'NORMAL\t节点 2 高温报警解除\t2026-12-22 08:01:02 alarm cleared: node 2 high 21 <= 39.5' \
  <<<"$notices" || fail "the cleared notice is not normal: $notices"
[ "$(wc -l <<<"$notices")" -eq 2 ] || fail "notices beside the two new ones: $notices"
echo "PASS: the raised and the cleared alarm of node 2 reached dunst, and nothing older"
