#!/usr/bin/env bash
# Fails when a source folder includes a header of a folder above it. The
# layers, lowest first; a folder may include its own layer and those below:
#
#   platform            the last error, Status, what differs between systems
#   platform/values     texts, decimals, dates, numbers as text, names
#   platform/records    record descriptions and fields
#   platform/drivers    statements, dialects, connections, the SQL reader
#   platform/session    the session and the operator interface
#   platform/files      data files and what they defer, managers, queues
#   data                the dictionary ZORDA
#   routines            the routine library VELNI
#   process             the procedure QUIRV and its steps
#   host                the commands and the window host
#
# A folder below one of these (drivers/postgres, host/check, host/windows)
# belongs to the layer of the folder it is in.
#
#   scripts/check-includes.sh [ROOT]        (default: the repository)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(platform platform/values platform/records platform/drivers platform/session
        platform/files data routines process host)

# The layer of a path below src/ (a folder, or a header as included).
layer_of() {
  local path=$1 best=-1 best_len=-1 i
  for i in "${!layers[@]}"; do
    local l=${layers[$i]}
    if [[ $path == "$l" || $path == "$l"/* ]] && ((${#l} > best_len)); then
      best=$i
      best_len=${#l}
    fi
  done
  echo "$best"
}

status=0
while IFS= read -r -d '' file; do
  rel=${file#"$root"/src/}
  from=$(layer_of "$(dirname "$rel")")
  if ((from < 0)); then
    echo "check-includes: $rel is in no layer" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    header=${line#*\"}
    header=${header%%\"*}
    # Only headers of the source tree are judged.
    [[ -e $root/src/$header ]] || continue
    to=$(layer_of "$(dirname "$header")")
    if ((to > from)); then
      echo "check-includes: $rel (${layers[$from]}) includes $header (${layers[$to]}, above it)" >&2
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cc' \) -print0)

if ((status == 0)); then
  echo "check-includes: every folder includes only its own layer and those below"
fi
exit "$status"
