#!/usr/bin/env bash
# Fails when a library's internal header is included from outside its folder. A header is
# internal when its comment starts with "Internal to this library:".
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r header; do
  folder=$(dirname "$header")
  while IFS= read -r user; do
    echo "$user includes $header, which is internal to $folder/"
    status=1
  done < <(git grep -l -F "#include \"$header\"" -- '*.cpp' '*.h' | grep -v "^$folder/" || true)
done < <(git grep -l '^// Internal to this library:' -- '*.h')
exit $status
