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
source "$here/private_cups.sh"

# One case a line: name | queue default set by the administrator (lpadmin -o) | the user's own
# option (lpoptions) | the page as pdfinfo gives it, in pt (width x height).
cases=(
  "a4-portrait      | -                               | -         | 595 x 842"
  "a4-landscape     | orientation-requested-default=4 | -         | 842 x 595"
  "letter-portrait  | PageSize=Letter                 | -         | 612 x 792"
  "letter-landscape | PageSize=Letter                 | landscape | 792 x 612"
)

start_private_cups
# The viewer is a Qt program: it wants a runtime folder of its own, mode 700.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR"
# Its cache of what the data file parsed to stays in the work folder.
export XDG_CACHE_HOME=$work/cache
chmod 700 "$XDG_RUNTIME_DIR"

"$generate" "$work/data.txt" --seconds 600 --nodes 4 || { echo "FAIL: cannot generate data"; exit 1; }

run_case() {
  local name admin user expected
  IFS='|' read -r name admin user expected <<<"$1"
  name=$(trim "$name") admin=$(trim "$admin") user=$(trim "$user") expected=$(trim "$expected")
  echo "== $name"
  local queue=report-$name
  make_default_queue "$queue" "$work/out" "$ppd" "$admin" "$user" || {
    fail "$name: could not make the queue"
    return
  }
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

run_cases "${cases[@]}"
