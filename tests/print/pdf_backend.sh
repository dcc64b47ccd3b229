#!/bin/sh
# A CUPS backend that turns every job into a PDF named after its title, in the folder its
# device URI names (pdf-folder:/FOLDER): the PDF printer's output, kept in a folder of the
# test's own instead of the user's home. private_cups.sh installs it in the tests' scheduler.
#   pdf-folder JOB USER TITLE COPIES OPTIONS [FILE]
if [ $# -eq 0 ]; then
  echo 'file pdf-folder "Unknown" "PDF files in a folder"'
  exit 0
fi
folder=${DEVICE_URI#pdf-folder:}
[ -d "$folder" ] || { echo "ERROR: no folder $folder" >&2; exit 1; }
[ -z "${6:-}" ] || exec <"$6"
# The title as a file name: anything but letters, digits, dots and dashes becomes "_".
title=$(printf '%s' "$3" | tr -c 'A-Za-z0-9.-' '_')
pdf="$folder/${title:-untitled}-job_$1.pdf"
# Written under another name first, so that the PDF appears whole or not at all. The pages
# keep the sheet of the queue's paper; pages whose text runs sideways are turned, as a PDF
# printer does.
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dAutoRotatePages=/PageByPage \
  -sOutputFile="$pdf.part" - || { rm -f "$pdf.part"; exit 1; }
mv "$pdf.part" "$pdf"
