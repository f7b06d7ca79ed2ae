#!/bin/bash
# Runs every DIMACS case of tests/regress/dimacs with SAT-level preprocessing off, once and
# throughout (modes 0, 1, 2): the answers must agree, and every model line must name each
# variable the file uses and satisfy every clause.
# Usage: dimacs_modes.sh TARNSOL DIR
set -u
bin=$1; dir=$2
fail=0
for cnf in "$dir"/*.cnf; do
  [ -f "${cnf%.cnf}.status" ] && continue   # error cases
  first=""
  for mode in 0 1 2; do
    out=$("$bin" -input=dimacs -model -dpll.preprocessor.mode=$mode "$cnf" 2>&1)
    ans=$(printf '%s\n' "$out" | grep '^s ')
    if [ -z "$first" ]; then first=$ans; fi
    if [ "$ans" != "$first" ]; then
      echo "$cnf mode $mode: '$ans' but mode 0 said '$first'"; fail=1; continue
    fi
    [ "$ans" = "s SATISFIABLE" ] || continue
    if ! printf '%s\n' "$out" | awk -v cnf="$cnf" '
      /^v / { for (i = 2; i <= NF; i++) if ($i != 0) { v = $i < 0 ? -$i : $i; val[v] = $i > 0; set[v] = 1 } }
      END {
        bad = 0; cl = ""; sat = 0; n = 0
        while ((getline line < cnf) > 0) {
          if (line ~ /^[cp%]/) { if (line ~ /^%/) break; continue }
          k = split(line, t, /[ \t]+/)
          for (i = 1; i <= k; i++) {
            if (t[i] == "") continue
            x = t[i] + 0
            if (x == 0) { if (!sat) { print "clause " n " false"; bad = 1 } sat = 0; n++; continue }
            v = x < 0 ? -x : x
            if (!(v in set)) { print "variable " v " has no value"; bad = 1; set[v] = 1; val[v] = 0 }
            if ((x > 0) == val[v]) sat = 1
          }
        }
        exit bad
      }'; then
      echo "$cnf mode $mode: bad model"; fail=1
    fi
  done
done
exit $fail
