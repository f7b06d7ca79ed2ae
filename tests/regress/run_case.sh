#!/bin/bash
# Runs one end-to-end case: run_case.sh TARNSOL CASE.expected
# The input is the file beside CASE.expected with the same stem and another extension; beside
# it, optional CASE.args (each line one set of options: the case gives the expected output under
# every one), CASE.status (exit status, default 0) and CASE.ulimit (an address-space limit in
# KB, applied with `ulimit -v` in a subshell around each run).
set -u
bin=$1; exp=$2
stem=${exp%.expected}
source "$(dirname "$0")/case_input.sh"
case_input "$stem"
[ -n "$input" ] || { echo "no input beside $exp"; exit 2; }
want_status=0
[ -f "$stem.status" ] && want_status=$(cat "$stem.status")
sets=("${args[*]}")
if [ -f "$stem.args" ]; then
  mapfile -t sets < "$stem.args"
  [ ${#sets[@]} -gt 0 ] || sets=("")
fi
cd "$(dirname "$input")" || exit 2
for opts in "${sets[@]}"; do
  read -r -a args <<< "$opts"
  out=$([ -z "$vlimit" ] || ulimit -v "$vlimit"; "$bin" "${args[@]}" "$(basename "$input")" 2>&1)
  status=$?
  # The usage line names the binary as invoked: the same text in every build directory.
  out=${out//"$bin"/tarnsol}
  if [ "$status" != "$want_status" ]; then
    echo "options: $opts"; echo "exit status $status, expected $want_status"; echo "$out"; exit 1
  fi
  if ! diff -u "$exp" <(printf '%s\n' "$out"); then echo "options: $opts"; exit 1; fi
done
