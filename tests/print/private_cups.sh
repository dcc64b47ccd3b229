# Sourced by the print tests: start_scheduler starts a CUPS scheduler of the test's own, all of it
# in the folder $cups (configuration, socket $CUPS_SERVER, spool, logs) and its only backend
# pdf-folder ($here/pdf_backend.sh), and sets cupsd_pid, which the caller's cleanup stops. The
# caller sets cups, here, cups_lib and CUPS_SERVER, and skips where cupsd is missing.
# The scheduler's folders. Its programs are the system's, but for the backends: only ours.
start_scheduler() {
  mkdir -p "$cups"/{etc,spool/tmp,cache,state,ssl,log,bin/backend}
  local part
  for part in cgi-bin daemon driver filter monitor notifier; do
    [ -e "$cups_lib/$part" ] && ln -s "$cups_lib/$part" "$cups/bin/$part"
  done
  # Owner only: as root the scheduler runs such a backend as root, and ours needs no more.
  install -m 700 "$here/pdf_backend.sh" "$cups/bin/backend/pdf-folder"
  cat >"$cups/etc/cups-files.conf" <<END
ServerRoot $cups/etc
ServerBin $cups/bin
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ServerKeychain $cups/ssl
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/printcap
SystemGroup $(id -gn)
Sandboxing Relaxed
END
  cat >"$cups/etc/cupsd.conf" <<END
Listen $CUPS_SERVER
LogLevel warn
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
END
  cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  # Up when it answers; gone means it cannot run here. A generous bound for a loaded machine.
  for _ in $(seq 600); do
    lpstat -r 2>/dev/null | grep -q 'is running' && return 0
    if ! kill -0 "$cupsd_pid" 2>/dev/null; then
      cupsd_pid=
      cat "$cups/log/cupsd.out" "$cups/log/error_log" 2>/dev/null
      skip "cupsd could not be started"
    fi
    sleep 0.1
  done
  echo "FAIL: the scheduler did not answer within 60 s"
  cat "$cups/log/error_log" 2>/dev/null
  exit 1
}
