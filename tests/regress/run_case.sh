#!/bin/bash
# Runs one end-to-end case: run_case.sh TARNSOL CASE.expected
# The input is the file beside CASE.expected with the same stem and another extension; beside
# it, optional CASE.args (options), CASE.status (exit status, default 0) and CASE.ulimit (an
# address-space limit in KB, applied with `ulimit -v` in a subshell around the run).
set -u
bin=$1; exp=$2
stem=${exp%.expected}
source "$(dirname "$0")/case_input.sh"
case_input "$stem"
[ -n "$input" ] || { echo "no input beside $exp"; exit 2; }
want_status=0
[ -f "$stem.status" ] && want_status=$(cat "$stem.status")
cd "$(dirname "$input")" || exit 2
out=$([ -z "$vlimit" ] || ulimit -v "$vlimit"; "$bin" "${args[@]}" "$(basename "$input")" 2>&1)
status=$?
# The usage line names the binary as invoked: the same text in every build directory.
out=${out//"$bin"/tarnsol}
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; echo "$out"; exit 1
fi
if ! diff -u "$exp" <(printf '%s\n' "$out"); then exit 1; fi
