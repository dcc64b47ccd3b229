#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Quick and silent when everything is already there.
#   install-deps.sh          what building and running needs
#   install-deps.sh --tests  also what the test suite and the benchmarks need
#   install-deps.sh --bench  also the two chart libraries the chart benchmark compares against
#                            and the X Damage headers the start-up benchmark watches with
#                            (never linked by the program)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6serialport6 qt6-serialport-dev
  libcups2-dev
  fonts-wqy-zenhei
  libmosquitto-dev
  # Debian's package of the HTTP server lacks its dependency on the WebSockets one.
  qt6-httpserver-dev qt6-websockets-dev
)
test_packages=(
  clang libclang-rt-14-dev libbenchmark-dev
  xvfb xdotool x11-utils imagemagick locales
  dbus-daemon at-spi2-core dunst
  cups printer-driver-cups-pdf ghostscript poppler-utils
  desktop-file-utils dpkg-dev file libx11-dev
  mosquitto mosquitto-clients
  prometheus
)
bench_packages=(qt6-charts-dev libqt6opengl6-dev libqcustomplot-dev libxdamage-dev)
case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  --bench) packages+=("${test_packages[@]}" "${bench_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Locales the formatting tests compare against.
if [ -n "${1:-}" ]; then
  need_gen=0
  for l in de_DE en_US zh_CN; do
    locale -a 2>/dev/null | grep -qi "^${l}\.utf-\?8$" || need_gen=1
  done
  if [ $need_gen -eq 1 ]; then
    for l in de_DE en_US zh_CN; do
      "${sudo_cmd[@]}" sed -i "s/^# *\(${l}\.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    done
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
fi
