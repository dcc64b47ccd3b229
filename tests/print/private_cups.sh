# Sourced by the print tests, after they set here (their own folder). It gives them what every
# print test needs: skip and fail (counted in failures), trim, run_cases, and start_private_cups,
# which starts a CUPS scheduler of the test's own and points every client at it; and
# make_default_queue, which makes one PDF queue that scheduler's default printer.
# The machine's own print system is neither used nor changed, whether it runs or not.
skip() { echo "SKIP: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
trim() { sed 's/^[[:space:]]*//; s/[[:space:]]*$//' <<<"$1"; }

# Calls the caller's run_case for each case given, then says how they went (and exits 1 on a
# failure).
run_cases() {
  local c
  for c in "$@"; do run_case "$c"; done
  [ "$failures" = 0 ] || { echo "FAIL: $failures check(s) failed"; exit 1; }
  echo "PASS: $# cases"
}

# start_private_cups [TOOL...]: skips (exit 77) where CUPS, the PDF printer's PPD or a tool the
# scheduler or the caller needs is missing; then makes the work folder $work (removed on exit),
# starts the scheduler in $work/cups and gives every client (lpadmin, lpstat, the program under
# test) this scheduler only, with a home of its own: the user's ~/.cups and the PRINTER
# variables stay out. Sets ppd, the PDF printer's PPD.
start_private_cups() {
  local tool
  # gs: the backend writes the PDFs with it.
  for tool in cupsd lpadmin lpstat gs pdfinfo "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (cups, ghostscript, poppler-utils)"
  done
  ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  [ -e "$ppd" ] || skip "printer-driver-cups-pdf is not installed"
  cups_lib=/usr/lib/cups
  [ -x "$cups_lib/daemon/cups-exec" ] || skip "no CUPS programs in $cups_lib"

  work=$(mktemp -d)
  # As root the scheduler runs filters as its user lp, who must reach the spool below.
  chmod 755 "$work"
  cupsd_pid=
  trap stop_private_cups EXIT

  cups=$work/cups
  export CUPS_SERVER=$cups/cups.sock HOME=$work/home
  unset PRINTER LPDEST
  mkdir -p "$HOME/.cups"
  start_scheduler
}

stop_private_cups() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# make_default_queue QUEUE FOLDER PPD ADMIN USER: a queue whose jobs land as PDFs in FOLDER, made
# the default printer, with the administrator's default ADMIN (lpadmin -o) and the user's own
# option USER (lpoptions), "-" for none. Fails where the scheduler refuses the queue.
make_default_queue() {
  local queue=$1 folder=$2 queue_ppd=$3 admin=$4 user=$5 options=()
  [ "$admin" = - ] || options=(-o "$admin")
  lpadmin -p "$queue" -E -v "pdf-folder:$folder" -P "$queue_ppd" "${options[@]}" 2>/dev/null &&
    lpadmin -d "$queue" || return 1
  # The user's own options live in ~/.cups/lpoptions (in the private home).
  # "Default" is what lpoptions -d writes: a "Dest" line alone would also take away the default.
  : >"$HOME/.cups/lpoptions"
  [ "$user" = - ] || echo "Default $queue $user" >"$HOME/.cups/lpoptions"
}

# The scheduler, all of it in the folder $cups (configuration, socket $CUPS_SERVER, spool, logs),
# and its only backend pdf-folder ($here/pdf_backend.sh); sets cupsd_pid.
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
