#!/bin/bash
# dl_stats.sh TARN_DL CASE: the run answers and its statistics count difference-logic conflicts.
set -u
out=$("$1" -stats "$2" 2>&1) || { echo "$out"; exit 1; }
n=$(printf '%s\n' "$out" | sed -n 's/^ :la-dl-conflicts \([0-9]*\)$/\1/p')
if [ -z "$n" ] || [ "$n" -eq 0 ]; then
  echo "no difference-logic conflicts reported:"; echo "$out"; exit 1
fi
