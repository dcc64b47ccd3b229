#!/usr/bin/env bash
# Prints the chart for real: starts a CUPS scheduler, adds a cups-pdf queue as the default
# printer, runs the print program given as $1, waits for the PDF and checks it has one page.
# Leaves nothing behind: the queue it made is deleted and the scheduler it started is stopped.
# Exit 77 (skipped) where no scheduler can be started here.
set -u
job=$1
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" = 0 ] || skip "starting cupsd needs root"
for tool in cupsd lpadmin lpstat pdfinfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (cups, poppler-utils)"
done
[ -e /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd ] || skip "printer-driver-cups-pdf is not installed"
# Someone else's scheduler is not ours to reconfigure or stop.
if lpstat -r 2>/dev/null | grep -q 'is running'; then
  skip "a CUPS scheduler is already running"
fi

cupsd_pid=
made_queue=
cleanup() {
  if [ -n "$made_queue" ]; then lpadmin -x PDF 2>/dev/null || true; fi
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

cupsd -f >/dev/null 2>&1 & cupsd_pid=$!
for _ in $(seq 100); do
  lpstat -r 2>/dev/null | grep -q 'is running' && break
  kill -0 "$cupsd_pid" 2>/dev/null || { cupsd_pid=; skip "cupsd could not be started"; }
  sleep 0.1
done
lpstat -r 2>/dev/null | grep -q 'is running' || skip "cupsd did not come up within 10 s"

if ! lpstat -p PDF >/dev/null 2>&1; then
  lpadmin -p PDF -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd ||
    fail "could not create the PDF queue"
  made_queue=1
fi
lpadmin -d PDF || fail "could not make PDF the default printer"

home=$(getent passwd "$(id -un)" | cut -d: -f6)
outdir=$(sed -n 's/^Out[[:space:]]\+//p' /etc/cups/cups-pdf.conf | tail -n 1)
outdir=${outdir:-'${HOME}/PDF'}
outdir=${outdir//'${HOME}'/$home}
mkdir -p "$outdir"
marker=$(mktemp)

"$job" || fail "the print program failed"

pdf=
for _ in $(seq 600); do
  pdf=$(find "$outdir" -maxdepth 1 -name '*.pdf' -newer "$marker" | head -n 1)
  [ -n "$pdf" ] && [ -s "$pdf" ] && pdfinfo "$pdf" >/dev/null 2>&1 && break
  pdf=
  sleep 0.1
done
rm -f "$marker"
[ -n "$pdf" ] || fail "no PDF appeared in $outdir within 60 s"
echo "printed to $pdf"
case "$(basename "$pdf")" in *Chart1*) ;; *) fail "the job is not named Chart1: $pdf" ;; esac
pages=$(pdfinfo "$pdf" | sed -n 's/^Pages:[[:space:]]*//p')
# MPT_PRINT_KEEP=file.pdf keeps a copy to look at.
if [ -n "${MPT_PRINT_KEEP:-}" ]; then cp "$pdf" "$MPT_PRINT_KEEP"; fi
rm -f "$pdf"
[ "$pages" = 1 ] || fail "expected 1 page, got '$pages'"
echo "PASS: one page"
