#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR, checks its contents in a scratch root, then installs it
# on this machine with apt-get, starts the installed program under Xvfb and removes the package again.
#   check-package.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "package check: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/multitemp_*.deb | head -n 1)
[ -f "$deb" ] || fail "no package built"
echo "built $(basename "$deb")"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
for f in usr/bin/multitemp usr/bin/multitemp-sim usr/share/applications/multitemp.desktop \
         usr/share/icons/hicolor/32x32/apps/multitemp.png usr/share/icons/hicolor/256x256/apps/multitemp.png; do
  [ -e "$scratch/root/$f" ] || fail "missing /$f"
done
desktop-file-validate "$scratch/root/usr/share/applications/multitemp.desktop" || fail "desktop entry is not valid"
# The history viewer: program, menu entry (offered for the .txt data files) and icon.
for f in usr/bin/multitemp-history usr/share/applications/multitemp-history.desktop \
         usr/share/icons/hicolor/32x32/apps/multitemp-history.png \
         usr/share/icons/hicolor/256x256/apps/multitemp-history.png; do
  [ -e "$scratch/root/$f" ] || fail "missing /$f"
done
desktop-file-validate "$scratch/root/usr/share/applications/multitemp-history.desktop" ||
  fail "history viewer's desktop entry is not valid"
grep -q '^MimeType=.*text/plain;' "$scratch/root/usr/share/applications/multitemp-history.desktop" ||
  fail "history viewer does not offer to open text files"
# The logger: program, systemd template unit (installed, never enabled: no maintainer script
# may enable or start it) and the example options file.
for f in usr/bin/multitemp-logger lib/systemd/system/multitemp-logger@.service \
         usr/share/doc/multitemp/examples/multitemp-logger.default; do
  [ -e "$scratch/root/$f" ] || fail "missing /$f"
done
# Hardened as a Debian service is: systemd's own exposure rating of the unit (0 to 10) at most 2.0.
unit=$scratch/root/lib/systemd/system/multitemp-logger@.service
if command -v systemd-analyze >/dev/null; then
  mkdir "$scratch/units"
  cp "$unit" "$scratch/units/"
  exposure=$(cd "$scratch/units" &&
    systemd-analyze security --offline=true multitemp-logger@check.service 2>/dev/null |
    sed -n 's/.*exposure level for .*: \([0-9.]*\).*/\1/p')
  echo "logger unit exposure: ${exposure:-unknown}"
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' ||
    fail "the logger's unit is exposed ${exposure:-unknown}, above 2.0 (systemd-analyze security)"
fi
grep -q '^Documentation=man:multitemp-logger(8)' "$unit" || fail "the unit names no manual page"
if grep -q '^Wants=network-online.target' "$unit"; then
  fail "the unit waits for the network, which the logger does not need"
fi
# Manual pages, gzipped, and each renders without a warning.
for f in usr/share/man/man1/multitemp.1.gz usr/share/man/man1/multitemp-history.1.gz \
         usr/share/man/man1/multitemp-sim.1.gz \
         usr/share/man/man8/multitemp-logger.8.gz; do
  page=$scratch/root/$f
  [ -f "$page" ] || fail "missing /$f"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "/$f does not render"
  [ -z "$warnings" ] || fail "/$f renders with warnings: $warnings"
done
# The logrotate snippet, a conffile, rotating without a fresh empty file.
rotate=$scratch/root/etc/logrotate.d/multitemp-logger
[ -f "$rotate" ] || fail "missing /etc/logrotate.d/multitemp-logger"
grep -q '^[[:space:]]*nocreate' "$rotate" || fail "the logrotate snippet lacks nocreate"
if grep -q '^[[:space:]]*copytruncate' "$rotate"; then fail "the logrotate snippet truncates"; fi
dpkg-deb -e "$deb" "$scratch/control"
grep -qx /etc/logrotate.d/multitemp-logger "$scratch/control/conffiles" ||
  fail "the logrotate snippet is no conffile"
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" || fail "lintian found errors"
fi
if grep -qs multitemp-logger "$scratch"/control/{preinst,postinst,prerm,postrm}; then
  fail "maintainer scripts would enable or start the logger"
fi
grep -q '^DynamicUser=yes' "$scratch/root/lib/systemd/system/multitemp-logger@.service" &&
  grep -q '^SupplementaryGroups=dialout' "$scratch/root/lib/systemd/system/multitemp-logger@.service" ||
  fail "the logger's unit does not run as an unprivileged user in group dialout"
deps=$(dpkg-deb -f "$deb" Depends)
echo "depends: $deps"
grep -q libmosquitto1 <<<"$deps" || fail "Depends lacks libmosquitto1"
for d in libqt6core6 libqt6widgets6 libqt6serialport6 libqt6printsupport6 fonts-wqy-zenhei; do
  grep -q "$d" <<<"$deps" || fail "Depends lacks $d"
done

if [ "$(id -u)" -ne 0 ]; then
  echo "package check: not root, skipping the real install"
  exit 0
fi
cp "$deb" "$scratch/"
apt-get install -y -qq "$scratch/$(basename "$deb")" >/dev/null
remove() { apt-get remove -y -qq multitemp >/dev/null || true; rm -rf "$scratch"; }
trap remove EXIT
[ -x /usr/bin/multitemp ] || fail "not installed"
"$top/packaging/start-in-xvfb.sh" /usr/bin/multitemp "$build/tests/x11close" || fail "installed program did not show its window"
# The installed viewer exports a data file without a display, and shows its window with one.
[ -x /usr/bin/multitemp-history ] || fail "history viewer not installed"
printf '2026/12/22  14:05:09  \b-> \xbd\xda\xb5\xe3:1  \xce\xc2\xb6\xc8:25.5\r\n' >"$scratch/data.txt"
csv=$(env -u DISPLAY /usr/bin/multitemp-history --csv - "$scratch/data.txt") ||
  fail "history viewer's CSV export failed"
[ "$csv" = $'time,node 1\r\n2026-12-22 14:05:09,25.5\r' ] || fail "history viewer exported: $csv"
(
  source "$top/scripts/xvfb-session.sh"
  start_xvfb 1280x800 || exit 1
  trap 'kill $xvfb 2>/dev/null' EXIT
  unset QT_QPA_PLATFORM
  /usr/bin/multitemp-history "$scratch/data.txt" & app=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name 'data\.txt' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { kill $app; exit 1; }
  "$build/tests/x11close" "$win"
  wait $app
) || fail "installed history viewer did not show its window and close cleanly"
# The installed logger: its unit passes systemd's check and is not enabled, and by hand it logs
# the simulator's frames and stops cleanly on SIGTERM.
[ -x /usr/bin/multitemp-logger ] || fail "logger not installed"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /lib/systemd/system/multitemp-logger@check.service ||
    fail "the logger's unit does not pass systemd-analyze verify"
fi
if ls /etc/systemd/system/*.wants/multitemp-logger@* >/dev/null 2>&1; then
  fail "the package enabled the logger"
fi
# Lines with readings so far.
logged_lines() { cat "$scratch/logged.txt" 2>/dev/null | grep -c $'\b-> ' || true; }
(
  /usr/bin/multitemp-sim --nodes 2 --link "$scratch/collector" >/dev/null & sim=$!
  trap 'kill $sim 2>/dev/null' EXIT
  for _ in $(seq 50); do [ -e "$scratch/collector" ] && break; sleep 0.1; done
  /usr/bin/multitemp-logger --port "$scratch/collector" --file "$scratch/logged.txt" 2>"$scratch/logger.err" & logger=$!
  for _ in $(seq 100); do
    [ "$(logged_lines)" -ge 2 ] && break
    sleep 0.1
  done
  kill -TERM $logger
  wait $logger
) || fail "installed logger did not stop cleanly: $(cat "$scratch/logger.err")"
[ "$(logged_lines)" -ge 2 ] || fail "installed logger logged: $(cat "$scratch/logger.err")"
echo "package check passed"
