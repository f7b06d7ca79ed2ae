#!/usr/bin/env python3
"""Times the model queries of an array problem as it doubles, next to its check.

n Int constants, every third read of one array equal to its neighbour plus one; after a
satisfiable check, get-value of n/2 reads at new indices (each values new classes), then
get-model. Prints the seconds of the check alone and of the whole script per n, and the ratio
to the previous n (linear work doubles it). Run by hand; nothing in CI depends on it.

Usage: bench/array_model_queries.py [--tarnsol PATH] [--sizes 1000,2000,4000,8000]
"""
import argparse
import os
import tempfile

from runner import default_tarnsol, timed


def script(n, queries):
    out = ["(set-option :produce-models true)", "(set-logic QF_ALIA)",
           "(declare-fun a () (Array Int Int))"]
    out += ["(declare-fun x%d () Int)" % i for i in range(n)]
    out += ["(assert (= (select a x%d) (+ x%d 1)))" % (i, i + 1) for i in range(0, n - 1, 3)]
    out.append("(check-sat)")
    if queries:
        out.append("(get-value (%s))" % " ".join("(select a (+ x%d 7))" % i
                                                 for i in range(0, n, 2)))
        out.append("(get-model)")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnsol", default=default_tarnsol())
    parser.add_argument("--sizes", default="1000,2000,4000,8000")
    opts = parser.parse_args()
    prev = None
    with tempfile.TemporaryDirectory() as tmp:
        for n in [int(s) for s in opts.sizes.split(",")]:
            times = []
            for queries in (False, True):
                path = os.path.join(tmp, "q%d_%d.smt2" % (n, queries))
                with open(path, "w") as f:
                    f.write(script(n, queries))
                times.append(timed(opts.tarnsol, path))
            ratio = " (x%.1f)" % (times[1] / prev) if prev else ""
            print("n=%d: check %.2fs, with queries %.2fs%s" % (n, times[0], times[1], ratio))
            prev = max(times[1], 1e-3)


if __name__ == "__main__":
    main()
