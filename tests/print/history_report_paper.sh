#!/usr/bin/env bash
# The history viewer's report takes the default printer's paper and orientation: a CUPS
# scheduler of the test's own (see private_cups.sh) with one PDF queue per case of the table
# below made the default printer there, the real program run with --report, and the PDF's page
# size read back. The machine's own print system is neither used nor changed. Exit 77 (skipped)
# where no scheduler can be started here.
#   history_report_paper.sh MULTITEMP_HISTORY MPT_HISTORY_GEN
set -u
viewer=$1
generate=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# One case a line: name | queue default set by the administrator (lpadmin -o) | the user's own
# option (lpoptions) | the page as pdfinfo gives it, in pt (width x height).
cases=(
  "a4-portrait      | -                               | -         | 595 x 842"
  "a4-landscape     | orientation-requested-default=4 | -         | 842 x 595"
  "letter-portrait  | PageSize=Letter                 | -         | 612 x 792"
  "letter-landscape | PageSize=Letter                 | landscape | 792 x 612"
)

for tool in cupsd lpadmin lpstat pdfinfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (cups, poppler-utils)"
done
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -e "$ppd" ] || skip "printer-driver-cups-pdf is not installed"
cups_lib=/usr/lib/cups
[ -x "$cups_lib/daemon/cups-exec" ] || skip "no CUPS programs in $cups_lib"

work=$(mktemp -d)
chmod 755 "$work"
cupsd_pid=
cleanup() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cups=$work/cups
export CUPS_SERVER=$cups/cups.sock HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
export XDG_CACHE_HOME=$work/cache
unset PRINTER LPDEST
mkdir -p "$HOME/.cups" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
source "$here/private_cups.sh"
start_scheduler

"$generate" "$work/data.txt" --seconds 600 --nodes 4 || { echo "FAIL: cannot generate data"; exit 1; }

trim() { sed 's/^[[:space:]]*//; s/[[:space:]]*$//' <<<"$1"; }

run_case() {
  local name admin user expected
  IFS='|' read -r name admin user expected <<<"$1"
  name=$(trim "$name") admin=$(trim "$admin") user=$(trim "$user") expected=$(trim "$expected")
  echo "== $name"
  local queue=report-$name options=()
  [ "$admin" = - ] || options=(-o "$admin")
  if ! lpadmin -p "$queue" -E -v "pdf-folder:$work/out" -P "$ppd" "${options[@]}" 2>/dev/null ||
    ! lpadmin -d "$queue"; then
    fail "$name: could not make the queue"
    return
  fi
  : >"$HOME/.cups/lpoptions"
  [ "$user" = - ] || echo "Default $queue $user" >"$HOME/.cups/lpoptions"
  local pdf=$work/$name.pdf size
  if ! "$viewer" --report "$pdf" "$work/data.txt"; then
    fail "$name: the report failed"
  else
    size=$(pdfinfo "$pdf" | sed -n 's/^Page size:[[:space:]]*\([0-9.]* x [0-9.]*\) pts.*/\1/p')
    echo "   expected $expected pt, got $size pt"
    [ "$size" = "$expected" ] || fail "$name: expected $expected pt, got '$size'"
  fi
  lpadmin -x "$queue" 2>/dev/null
}

for c in "${cases[@]}"; do run_case "$c"; done
[ "$failures" = 0 ] || { echo "FAIL: $failures check(s) failed"; exit 1; }
echo "PASS: ${#cases[@]} cases"
