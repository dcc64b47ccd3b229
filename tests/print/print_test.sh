#!/usr/bin/env bash
# Prints the chart for real, once per case of the table below: starts a CUPS scheduler of its own
# (its configuration, socket, spool, logs and a backend that writes PDFs, all in a temporary
# folder; clients find it through CUPS_SERVER), makes a PDF queue with the case's default paper,
# orientation and unprintable margins the default printer there, runs the print program given as
# $1, waits for the PDF, checks it is one page named after the job on that paper, renders it and
# measures where the chart landed with the program given as $2 (margins in percent of the
# printable area, as the page is read).
# The machine's own print system is neither used nor changed, whether it runs or not. Exit 77
# (skipped) where no scheduler can be started here.
#   print_test.sh CHART_PRINT_JOB CHART_PAGE_MARGINS
set -u
job=$1
measure=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/private_cups.sh"

# One case a line:
#   name | paper | unprintable margins of the upright sheet in pt (left top right bottom) |
#   queue default set by the administrator (lpadmin -o) | the user's own option (lpoptions) |
#   orientation expected | margins expected, whole percent of the printable area (l t r b).
# The chart, 611 x 462, gets 15 % on the ends of its long side; the other two margins keep its
# shape: 31 % on A4 portrait, 12 % on A4 landscape, 29 % / 15 % on Letter.
cases=(
  "a4-portrait         | A4     | 0 0 0 0     | -                               | -         | portrait  | 15 31 15 31"
  "a4-landscape        | A4     | 0 0 0 0     | orientation-requested-default=4 | -         | landscape | 15 12 15 12"
  "letter-portrait     | Letter | 0 0 0 0     | PageSize=Letter                 | -         | portrait  | 15 29 15 29"
  "letter-landscape    | Letter | 0 0 0 0     | PageSize=Letter                 | landscape | landscape | 15 15 15 15"
  "a4-margins          | A4     | 72 36 72 108 | -                               | -         | portrait  | 15 32 15 32"
  "a4-margins-reversed | A4     | 72 36 72 108 | orientation-requested-default=5 | -         | landscape | 15 9 15 9"
)
# Off by at most this much, in percent: the chart's edge is found to a pixel at 100 dpi.
tolerance=1.0

start_private_cups pdftoppm

# Upright sheet size in pt, as pdfinfo prints it.
sheet_of() {
  case $1 in
    A4) echo "595 x 842" ;;
    Letter) echo "612 x 792" ;;
  esac
}

# The PPD with the paper's printable area moved in by the given margins (pt).
make_ppd() {
  local paper=$1 l=$2 t=$3 r=$4 b=$5 w h
  read -r w _ h <<<"$(sheet_of "$paper")"
  sed "s|^\*ImageableArea $paper/\([^:]*\): .*|*ImageableArea $paper/\1: \"$l $b $((w - r)) $((h - t))\"|" \
    "$ppd" >"$work/queue.ppd"
}

# Waits for the PDF the job makes in the folder (the backend makes it whole at once) and prints
# its path. A generous bound for a loaded machine.
wait_for_pdf() {
  local folder=$1 pdf
  for _ in $(seq 600); do
    pdf=$(find "$folder" -maxdepth 1 -name '*.pdf' | head -n 1)
    [ -n "$pdf" ] && pdfinfo "$pdf" >/dev/null 2>&1 && { echo "$pdf"; return 0; }
    sleep 0.1
  done
  return 1
}

run_case() {
  local name paper margins admin user orientation expected
  IFS='|' read -r name paper margins admin user orientation expected <<<"$1"
  name=$(trim "$name") paper=$(trim "$paper") admin=$(trim "$admin") user=$(trim "$user")
  orientation=$(trim "$orientation") expected=$(trim "$expected")
  echo "== $name"
  make_ppd "$paper" $margins
  local queue=chart-$name out=$work/out/$name
  mkdir -p "$out"
  if ! make_default_queue "$queue" "$out" "$work/queue.ppd" "$admin" "$user"; then
    fail "$name: could not make the queue"
    cat "$cups/log/error_log" 2>/dev/null
    return
  fi

  if ! "$job"; then
    fail "$name: the print program failed"
  else
    local pdf
    if ! pdf=$(wait_for_pdf "$out"); then
      fail "$name: no PDF appeared in $out within 60 s"
      cat "$cups/log/error_log" 2>/dev/null
    else
      check_pdf "$name" "$pdf" "$paper" "$margins" "$orientation" "$expected"
    fi
  fi
  lpadmin -x "$queue" 2>/dev/null
}

check_pdf() {
  local name=$1 pdf=$2 paper=$3 margins=$4 orientation=$5 expected=$6 pages size got
  case "$(basename "$pdf")" in *Chart1*) ;; *) fail "$name: the job is not named Chart1: $pdf" ;; esac
  pages=$(pdfinfo "$pdf" | sed -n 's/^Pages:[[:space:]]*//p')
  [ "$pages" = 1 ] || fail "$name: expected 1 page, got '$pages'"
  size=$(pdfinfo "$pdf" | sed -n 's/^Page size:[[:space:]]*\([0-9.]* x [0-9.]*\) pts.*/\1/p')
  local w h
  read -r w _ h <<<"$(sheet_of "$paper")"
  # A landscape page comes as the drawing turned on the upright sheet, as a printer makes it.
  [ "$size" = "$w x $h" ] || fail "$name: expected $paper ($w x $h pt), got '$size'"
  # MPT_PRINT_KEEP=folder keeps a copy of every page to look at.
  if [ -n "${MPT_PRINT_KEEP:-}" ]; then cp "$pdf" "$MPT_PRINT_KEEP/$name.pdf"; fi
  pdftoppm -r 100 -png -singlefile "$pdf" "$work/page" || { fail "$name: cannot render the PDF"; return; }
  got=$("$measure" "$work/page.png" 100 $margins) || { fail "$name: $got"; return; }
  echo "   expected $orientation $expected, measured $got"
  awk -v got="$got" -v want="$orientation $expected" -v tol="$tolerance" 'BEGIN {
        n = split(got, g, " "); split(want, e, " ")
        if (n != 5 || g[1] != e[1]) exit 1
        for (i = 2; i <= 5; i++) { d = g[i] - e[i]; if (d > tol || -d > tol) exit 1 }
      }' || fail "$name: margins off by more than $tolerance %"
}

run_cases "${cases[@]}"
