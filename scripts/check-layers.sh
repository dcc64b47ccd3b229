#!/usr/bin/env bash
# Fails when a source file includes a header from a folder it does not build on. The layers
# come from the build itself: a folder may include its own headers and those of the folders
# that build the libraries its targets link (target_link_libraries, or the LIBS of the test
# helpers), and of the libraries those link in turn. Includes name their folder from the
# project root ("core/datalog.h"), so the first part of the name is the folder.
#   check-layers.sh        check, and say what is wrong
#   check-layers.sh --map  print the folders each folder may include
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A home    # library -> the folder whose CMake files build it
declare -A uses    # target -> the names it links
declare -A roots   # folder -> the names its targets link
declare -A folders # every folder with CMake files of its own
while IFS= read -r file; do
  folder=${file%%/*}
  [ "$folder" != "$file" ] || continue # the root file only adds the folders
  folders[$folder]=1
  text=$(tr '\n' ' ' <"$file")
  for library in $(grep -oE 'add_library\( *[A-Za-z0-9_]+' <<<"$text" | sed 's/.*( *//' || true); do
    home[$library]=$folder
  done
  # "target_link_libraries(T ...)" and "helper(T ... LIBS ...)": T, then what it links.
  while IFS= read -r command; do
    words=($(grep -oE '[$A-Za-z0-9_:{}-]+' <<<"$command" || true))
    [ ${#words[@]} -ge 2 ] || continue
    if [ "${words[0]}" = target_link_libraries ]; then
      target=${words[1]}
      linked=("${words[@]:2}")
    else
      target=${words[1]}
      linked=($(sed 's/.* LIBS //' <<<"$command" | grep -oE '[A-Za-z0-9_:-]+' || true))
    fi
    uses[$target]+=" ${linked[*]}"
    roots[$folder]+=" ${linked[*]}"
  done < <(grep -oE 'target_link_libraries\([^)]*\)|[A-Za-z0-9_]+\([^)]* LIBS [^)]*\)' <<<"$text" || true)
done < <(git ls-files '*CMakeLists.txt' '*.cmake')

# The folders a folder builds on, itself included: the homes of every library reached.
declare -A allowed
for folder in "${!folders[@]}"; do
  reached=" $folder "
  seen=" "
  queue=(${roots[$folder]:-})
  while [ ${#queue[@]} -gt 0 ]; do
    library=${queue[0]}
    queue=("${queue[@]:1}")
    [[ $seen != *" $library "* ]] || continue
    seen+="$library "
    next=${home[$library]:-}
    [ -n "$next" ] || continue # Qt, libmosquitto, benchmark: not ours
    [[ $reached == *" $next "* ]] || reached+="$next "
    queue+=(${uses[$library]:-})
  done
  allowed[$folder]=$(tr ' ' '\n' <<<"$reached" | sed '/^$/d' | sort | tr '\n' ' ')
done

if [ "${1:-}" = "--map" ]; then
  for folder in $(printf '%s\n' "${!allowed[@]}" | sort); do
    echo "$folder/ may include: ${allowed[$folder]}"
  done
  exit 0
fi

status=0
pattern='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"(([^"/]+)/[^"]*)"'
while IFS= read -r hit; do
  [[ $hit =~ $pattern ]] || continue
  file=${BASH_REMATCH[1]} line=${BASH_REMATCH[2]} header=${BASH_REMATCH[3]}
  target=${BASH_REMATCH[4]}
  folder=${file%%/*}
  # Only the project's folders are layered; a name under a folder of one's own is local.
  [ -n "${folders[$target]:-}" ] || continue
  own=${allowed[$folder]:-$folder }
  if [[ " $own" != *" $target "* ]]; then
    echo "$file:$line: includes $header, but $folder/ builds only on: $own" >&2
    status=1
  fi
done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' -- '*.cpp' '*.h')
if [ $status -ne 0 ]; then
  echo "layers: link the library in the folder's CMakeLists.txt, or move the code" >&2
fi
exit $status
