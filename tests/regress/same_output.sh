#!/bin/bash
# Runs every end-to-end case under a folder RUNS times with -stats and fails when a case's
# output differs between runs (time and memory figures aside): the same input must give the
# same search, answers, models and counters in every run.
# Usage: same_output.sh TARNSOL DIR [RUNS [DEPTH]]  (DEPTH 1: only the cases directly in DIR)
set -u
source "$(dirname "$0")/case_input.sh"
bin=$1; dir=$2; runs=${3:-3}; depth=${4:-}
failed=0; checked=0
# Figures that measure the run rather than the search.
strip() { grep -v -E '([Tt]ime|TIME)[^0-9]*[0-9]+\.[0-9]+|[Mm]emory[ -]([Uu]sed|mb)'; }
while IFS= read -r exp; do
  case_input "${exp%.expected}"
  [ -n "$input" ] || continue
  # Cases under a time limit may stop at any point of the search.
  case " ${args[*]:-} " in *-timeout=*) continue ;; esac
  first=""
  for ((i = 0; i < runs; i++)); do
    out=$(cd "$(dirname "$input")" && { [ -z "$vlimit" ] || ulimit -v "$vlimit"; } &&
          "$bin" "${args[@]}" -stats "$(basename "$input")" 2>&1 | strip)
    if [ $i = 0 ]; then
      first=$out
    elif [ "$out" != "$first" ]; then
      echo "output differs between runs: $input"
      diff <(printf '%s\n' "$first") <(printf '%s\n' "$out") | head -10
      failed=$((failed + 1))
      break
    fi
  done
  checked=$((checked + 1))
done < <(find "$dir" ${depth:+-maxdepth $depth} -name '*.expected' | sort)
echo "$checked cases run $runs times, $failed with varying output"
[ $failed = 0 ]
