#!/usr/bin/env bash
# Runs the logger as the package ships it, under systemd: installs the Debian package from
# BUILD_DIR into a Debian 12 tree (made once by debootstrap and kept in SCRATCH), boots that
# tree with systemd-nspawn on a private network and a throw-away overlay, and checks the
# service there: its sandbox, its data file, reload, logrotate, the journal's priorities, the
# exit statuses it does not restart after, the port-holder scan and the device list.
#   check-service-in-container.sh BUILD_DIR [SCRATCH]
# Needs root, debootstrap, systemd-nspawn (package systemd-container) and Debian's archive.
# SCRATCH defaults to /var/tmp/multitemp-container; delete it to start from a fresh tree.
set -euo pipefail
build=$(realpath "$1")
scratch=${2:-/var/tmp/multitemp-container}
tree=$scratch/bookworm
fail() { echo "service check: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

[ "$(id -u)" -eq 0 ] || { echo "service check: needs root, skipped"; exit 77; }
for tool in debootstrap systemd-nspawn nsenter; do
  command -v $tool >/dev/null || { echo "service check: no $tool, skipped"; exit 77; }
done

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/multitemp_*.deb | head -n 1)

mkdir -p "$scratch"
if [ ! -e "$tree/.prepared" ]; then
  rm -rf "$tree"
  echo "making a Debian 12 tree in $tree"
  debootstrap --variant=minbase \
    --include=systemd,systemd-sysv,dbus,logrotate,procps,mosquitto,mosquitto-clients \
    bookworm "$tree" http://deb.debian.org/debian >"$scratch/debootstrap.log" 2>&1 ||
    fail "debootstrap failed: see $scratch/debootstrap.log"
  touch "$tree/.prepared"
fi
# What the installer writes and debootstrap does not: the broker is reached as "localhost".
[ -e "$tree/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
  >"$tree/etc/hosts"
# No host cgroup manager here (systemd need not be PID 1 on this side): no registration,
# the container stays in this process's own unit.
nspawn=(systemd-nspawn -q --register=no --keep-unit -D "$tree")
cp "$deb" "$tree/var/tmp/multitemp.deb"
"${nspawn[@]}" --pipe env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --reinstall --no-install-recommends /var/tmp/multitemp.deb \
  >"$scratch/install.log" 2>&1 || fail "the package does not install: see $scratch/install.log"
rm -f "$tree/var/tmp/multitemp.deb"
echo "installed $(basename "$deb")"

# A unified cgroup tree and bpf(), so that the container's systemd can enforce DeviceAllow=.
# The overlay takes every change of the boot; the tree stays as installed.
SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 "${nspawn[@]}" --boot --volatile=overlay --private-network \
  --system-call-filter=bpf --capability=CAP_BPF --console=passive \
  >"$scratch/boot.log" 2>&1 &
container=$!
# SIGTERM asks the container to power off; a second one, or SIGKILL, ends it at once.
stop_container() {
  kill "$container" 2>/dev/null || return 0
  for _ in $(seq 150); do
    kill -0 "$container" 2>/dev/null || break
    sleep 0.2
  done
  kill -KILL "$container" 2>/dev/null || true
  wait "$container" 2>/dev/null || true
}
trap stop_container EXIT
# The container's PID 1, once nspawn's child has become systemd.
leader=""
for _ in $(seq 150); do
  leader=$(ps -o pid= --ppid "$container" | tr -d ' ' | head -n 1 || true)
  [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = systemd ] && break
  leader=""
  sleep 0.2
done
[ -n "$leader" ] || fail "the container did not start: $(cat "$scratch/boot.log")"
inside() { nsenter -t "$leader" -a -- "$@"; }
# Until its manager's socket is there, systemctl answers nothing.
state=""
for _ in $(seq 300); do
  state=$(inside timeout 120 systemctl is-system-running --wait 2>/dev/null || true)
  [ -n "$state" ] && break
  sleep 0.2
done
[ "$state" = running ] || [ "$state" = degraded ] || fail "the container's systemd is $state"

# Waits up to 30 s for a command inside to succeed.
await() {
  for _ in $(seq 150); do
    inside sh -c "$1" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
journal() { inside journalctl --no-pager -o cat "$@"; }
status() { inside systemctl show -p "$2" --value "multitemp-logger@$1"; }
instance() { # NAME PORT FILE [OPTIONS]
  inside sh -c "printf 'PORT=%s\nFILE=%s\nOPTIONS=\"%s\"\n' '$2' '$3' '${4:-}' \
    >/etc/default/multitemp-logger-$1"
}

exposure=$(inside systemd-analyze security multitemp-logger@test.service 2>/dev/null |
  sed -n 's/.*exposure level for .*: \([0-9.]*\).*/\1/p')
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' ||
  fail "the unit's exposure is ${exposure:-unknown}, above 2.0"
pass "exposure $exposure"

# The collector: the simulator on a pseudo-terminal, made the group's as udev makes a
# /dev/ttyUSB0. DevicePolicy=closed lets pseudo-terminals through by itself.
inside systemd-run -q --unit=collector /usr/bin/multitemp-sim --nodes 3 --link /run/collector
await 'test -e /run/collector' || fail "the simulator did not start"
inside sh -c 'pty=$(readlink /run/collector) && chgrp dialout "$pty" && chmod 660 "$pty"'
inside systemctl start mosquitto
inside systemd-run -q --unit=subscriber -p StandardOutput=file:/run/subscribed \
  /usr/bin/mosquitto_sub -h localhost -t 'site/#' -v

data=/var/log/multitemp-logger/test.txt
instance test /run/collector $data "--stale-after 3 --mqtt localhost --topic site"
inside systemctl start multitemp-logger@test
readings() { inside sh -c "grep -ac '$(printf '\b')-> ' $data 2>/dev/null || true"; }
await "[ \$(grep -ac '$(printf '\b')-> ' $data) -ge 3 ]" ||
  fail "no lines with readings: $(journal -u multitemp-logger@test)"
pass "$(readings) lines with readings in $data"
await 'grep -q "site/node/1 " /run/subscribed && grep -q "site/status online" /run/subscribed' ||
  fail "nothing published: $(journal -u multitemp-logger@test)"
pass "readings and status published"

main=$(status test MainPID)
sandbox=$(inside grep -E '^(Uid|CapEff|CapBnd|NoNewPrivs|Seccomp):' "/proc/$main/status" | tr -s '\t' ' ')
grep -q '^Uid: 0 ' <<<"$sandbox" && fail "the logger runs as root"
grep -q '^CapBnd: 0000000000000000' <<<"$sandbox" && grep -q '^NoNewPrivs: 1' <<<"$sandbox" &&
  grep -q '^Seccomp: 2' <<<"$sandbox" || fail "the logger is not confined: $sandbox"
pass "no capabilities, no new privileges, system call filter"
inside grep -E ' /proc .*hidepid=invisible' "/proc/$main/mountinfo" | grep -q 'subset=pid' ||
  fail "the logger's /proc is not reduced to its own processes"
pass "/proc: other processes invisible, process entries only"

inside systemctl reload multitemp-logger@test
await "journalctl -u multitemp-logger@test -o cat | grep -q '^SIGHUP: '" || fail "reload sent no SIGHUP"
[ "$(status test ActiveState)" = active ] || fail "the logger ended on reload"
pass "systemctl reload"

inside logrotate -f /etc/logrotate.d/multitemp-logger
rotated=$(inside sh -c "ls $data-*" 2>/dev/null | head -n 1)
[ -n "$rotated" ] || fail "logrotate moved nothing"
await "head -c 26 $data | grep -qa 'V1.0'" || fail "the new data file has no title line"
await "[ \$(grep -ac '$(printf '\b')-> ' $data) -ge 2 ]" || fail "no lines after the rotation"
[ "$(journal -u multitemp-logger@test | grep -c '^SIGHUP: ')" -ge 2 ] ||
  fail "logrotate did not reload the service"
pass "logrotate: moved to $rotated, new file with its title, service reloaded"

inside systemctl stop collector
await "journalctl -u multitemp-logger@test -p warning -o cat | grep -q 'broke down'" ||
  fail "the unplug is not a warning: $(journal -u multitemp-logger@test)"
pass "unplug logged as a warning"

# Starts that restarting cannot mend stay failed; a missing port is tried again.
instance noport /dev/ttyUSB7 /var/log/multitemp-logger/noport.txt
instance nofile /run/collector /etc/nowhere.txt
instance badopt /run/collector /var/log/multitemp-logger/badopt.txt --no-such-option
inside systemctl start multitemp-logger@noport multitemp-logger@nofile multitemp-logger@badopt
await '[ "$(systemctl show -p NRestarts --value multitemp-logger@noport)" -ge 1 ]' ||
  fail "a missing port is not tried again"
journal -p err -u multitemp-logger@noport | grep -q '^port /dev/ttyUSB7 does not open' ||
  fail "journalctl -p err lacks the port error: $(journal -u multitemp-logger@noport)"
pass "missing port: error in journalctl -p err, restarted $(status noport NRestarts) times"
for case in "nofile 4" "badopt 2"; do
  set -- $case
  await "systemctl is-failed -q multitemp-logger@$1" || fail "$1 did not fail"
  [ "$(status $1 ExecMainStatus)" = "$2" ] && [ "$(status $1 NRestarts)" = 0 ] ||
    fail "$1: status $(status $1 ExecMainStatus), $(status $1 NRestarts) restarts"
  pass "$1: exit $2, not restarted"
done
journal -p err -u multitemp-logger@nofile | grep -q '^data file: ' ||
  fail "journalctl -p err lacks the data file error"
inside systemctl stop multitemp-logger@noport

# A program of the service's own user holding the port: found with ProcSubset=pid too.
inside systemd-run -q --unit=collector2 /usr/bin/multitemp-sim --nodes 2 --link /run/collector2
await 'test -e /run/collector2' || fail "the second simulator did not start"
inside sh -c 'pty=$(readlink /run/collector2) && chgrp dialout "$pty" && chmod 660 "$pty"'
instance held /run/collector2 /var/log/multitemp-logger/held.txt
inside sh -c 'mkdir -p /run/systemd/system/multitemp-logger@held.service.d &&
  cat >/run/systemd/system/multitemp-logger@held.service.d/holder.conf <<EOF
[Service]
Restart=no
ExecStart=
ExecStart=/bin/sh -c "sleep 60 3<>\${PORT} & sleep 1; exec /usr/bin/multitemp-logger --port \${PORT} --file \${FILE}"
EOF
  systemctl daemon-reload'
inside systemctl start multitemp-logger@held
await 'systemctl is-failed -q multitemp-logger@held' || fail "a held port was opened"
[ "$(status held ExecMainStatus)" = 3 ] || fail "held port: status $(status held ExecMainStatus)"
pass "a port the service's own process holds is refused"

# The device list: the serial classes are there, any other device is not.
inside sh -c 'mknod -m 660 /dev/ttyS0 c 4 64 && mknod -m 666 /dev/probe c 10 200 && chgrp dialout /dev/ttyS0'
inside sh -c 'cat >/run/systemd/system/multitemp-logger@held.service.d/holder.conf <<EOF
[Service]
Restart=no
ExecStart=
ExecStart=/bin/sh -c "(: 3<>/dev/ttyS0) 2>&1; (: 3<>/dev/probe) 2>&1; echo probed"
EOF
  systemctl daemon-reload; systemctl reset-failed'
inside systemctl start multitemp-logger@held
await "journalctl -u multitemp-logger@held -o cat | grep -q '^probed'" || fail "the device probe did not run"
probe=$(journal -u multitemp-logger@held)
grep -q 'ttyS0.*Operation not permitted' <<<"$probe" && fail "ttyS0 refused: $probe"
grep -q 'probe.*Operation not permitted' <<<"$probe" || fail "a device outside the list opened: $probe"
pass "ttyS allowed, other devices refused"

echo "service check passed"
