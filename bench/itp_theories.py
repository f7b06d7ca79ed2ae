#!/usr/bin/env python3
"""By-hand benchmark of array and non-linear interpolation, z3's plain check-sat beside it.

Problems: the unsat variants of the array families of bench/array_families.py and the
non-linear families of bench/na_families.py (products of two or three variables), each split
twice (first half of the assertions A; alternate assertions A); with --shared also the unsat
QF_AX, QF_ALIA, QF_AUFLIA, QF_NRA and QF_UFNRA cases of the shared set with two or more
assertions, split the same two ways. Arrays run in array modes 0, 1 and 2, non-linear problems
in LA interpolation modes 0, 1 and 2. Per instance: plain check-sat (interpolation off),
check-sat plus get-interpolant, z3's check-sat, A's and the interpolant's DAG sizes, with
--check z3's verdict on the interpolant, and the errors by message (refusals the solvers
specify). Targets (plain check 0.1-10 s): median time ratio at most 2.0; median |I|/|A| at
most 1.

    python3 bench/itp_theories.py [--tarnsol PATH] [--timeout S] [--n PER_FAMILY]
                                  [--scale X] [--shared] [--check] [--family REGEX]
"""
import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import array_families  # noqa: E402
import itp_split  # noqa: E402
import na_families  # noqa: E402

ARRAY_MODES = [("arr%d" % m, ["-theory.arr.mode=%d" % m]) for m in range(3)]
LA_MODES = [("la%d" % m, ["-theory.la.interpolation_mode=%d" % m]) for m in range(3)]
NRA_FAMILIES = ["squares", "chain", "curve", "bounded_product"]


def script(logic, lines):
    return "(set-logic %s)\n%s\n(check-sat)\n" % (logic, "\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=3, help="instances per family")
    itp_split.add_arguments(ap, 0.5)
    a = ap.parse_args()
    r = random.Random(a.seed)
    jobs = []
    if not a.shared_only:
        for fam, gen in array_families.FAMILIES.items():
            if not re.search(a.family, fam):
                continue
            for k in range(a.n):
                logic, lines = gen(r, a.scale, False)
                for how in ("half", "alt"):
                    p = itp_split.from_script("%s_%d" % (fam, k), fam, script(logic, lines), how)
                    if p:
                        jobs.append((p, ARRAY_MODES))
        for fam in NRA_FAMILIES:
            if not re.search(a.family, fam):
                continue
            made = 0
            for _ in range(20 * a.n):
                if made == a.n:
                    break
                logic, lines = na_families.FAMILIES[fam](r)
                text = script(logic, lines)
                z = itp_split.run_text(["z3", "-in", "-T:5"], text, 10)
                if (z or "").split()[:1] != ["unsat"]:
                    continue
                made += 1
                for how in ("half", "alt"):
                    p = itp_split.from_script("%s_%d" % (fam, made), fam, text, how)
                    if p:
                        jobs.append((p, LA_MODES))
    if a.shared or a.shared_only:
        for p in itp_split.shared_cases(a.index, {"QF_AX", "QF_ALIA", "QF_AUFLIA"}):
            jobs.append((p, ARRAY_MODES))
        for p in itp_split.shared_cases(a.index, {"QF_NRA", "QF_UFNRA"}):
            jobs.append((p, LA_MODES))
    rows = []
    for p, configs in jobs:
        rows += itp_split.measure(p, a.tarnsol, configs, a.timeout, check=a.check)
        sys.stderr.write("%s done\n" % p.name)
    itp_split.report(rows)


if __name__ == "__main__":
    main()
