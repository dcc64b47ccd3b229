# shellcheck shell=bash
# Sourced by the test and the benchmark of the viewer's desktop notices: a notification daemon
# of its own (Debian's dunst) on the private session bus and X display the caller set up, data
# lines in the logger's form written by hand, and the viewer following them.

#   start_dunst DIR
# Starts dunst with a configuration in DIR, sets dunst to its process id and waits up to 10 s
# for it to answer on the bus. Each notice dunst takes is also written to DIR/notices.log as
# "SECONDS<TAB>URGENCY<TAB>SUMMARY<TAB>BODY", SECONDS the wall-clock time dunst ran the rule's
# script (its history keeps no urgency).
start_dunst() {
  cat >"$1/notice.sh" <<SCRIPT
#!/bin/sh
# appname summary body icon urgency
printf '%s\t%s\t%s\t%s\n' "\$(date +%s.%N)" "\$5" "\$2" "\$3" >>"$1/notices.log"
SCRIPT
  chmod +x "$1/notice.sh"
  : >"$1/notices.log"
  cat >"$1/dunstrc" <<CONF
[global]
    font = Monospace 9
    idle_threshold = 0
    history_length = 1000
    always_run_script = true
[log]
    appname = "*"
    script = $1/notice.sh
CONF
  dunst -config "$1/dunstrc" >"$1/dunst.log" 2>&1 &
  dunst=$!
  # Asked without starting it: a call to the name itself would have the bus start a dunst of
  # its own, without this configuration.
  for _ in $(seq 100); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
      grep -q true && return 0
    sleep 0.1
  done
  echo "dunst did not come up: $(cat "$1/dunst.log")" >&2
  return 1
}

#   data_line SECONDS VALUE...
# The logger's line (C regional settings) for the time SECONDS since 1970 (as UTC) with node 1,
# 2, ... reading VALUE...
data_line() {
  local when=$1 k=0
  shift
  printf '%s' "$(TZ=UTC date -d "@$when" '+%Y-%m-%d  %H:%M:%S')"
  for v in "$@"; do
    k=$((k + 1))
    # "  \b-> 节点:K  温度:V" in GBK
    printf '  \b-> \xbd\xda\xb5\xe3:%d  \xce\xc2\xb6\xc8:%s' "$k" "$v"
  done
  printf '\r\n'
}

#   start_viewer VIEWER RULES DATA
# Starts the viewer on the X display following DATA under RULES, sets viewer to its process id
# and waits for its window.
start_viewer() {
  LC_ALL=C QT_QPA_PLATFORM=xcb "$1" --alarms "$2" "$3" >"$3.viewer.log" 2>&1 &
  viewer=$!
  find_window "$(basename "$3")" >/dev/null
}
