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
deps=$(dpkg-deb -f "$deb" Depends)
echo "depends: $deps"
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
echo "package check passed"
