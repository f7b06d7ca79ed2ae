#!/usr/bin/env python3
"""Times the model queries of an array problem as it doubles, next to its check.

n Int constants, every third read of one array equal to its neighbour plus one; after a
satisfiable check, n/2 reads at new indices (each values new classes) are asked in one
get-value command followed by get-model, and then, in a script of their own, in n/2 separate
get-value commands (the model is checked once per state, so these too should cost linear time).
Prints per n the median seconds of the check alone, of the one-command and of the separate
commands script, each with its ratio to the previous n (linear work doubles it), and the ratio
of the separate commands at 8,000 to 2,000 (at most 8 wanted). Run by hand; nothing in CI
depends on it.

Usage: bench/array_model_queries.py [--tarnsol PATH] [--sizes 1000,2000,4000,8000] [--runs 3]
"""
import argparse
import os
import statistics
import tempfile

from runner import default_tarnsol, timed

FORMS = ("check", "one command", "separate")


def script(n, form):
    out = ["(set-option :produce-models true)", "(set-logic QF_ALIA)",
           "(declare-fun a () (Array Int Int))"]
    out += ["(declare-fun x%d () Int)" % i for i in range(n)]
    out += ["(assert (= (select a x%d) (+ x%d 1)))" % (i, i + 1) for i in range(0, n - 1, 3)]
    out.append("(check-sat)")
    reads = ["(select a (+ x%d 7))" % i for i in range(0, n, 2)]
    if form == "one command":
        out.append("(get-value (%s))" % " ".join(reads))
        out.append("(get-model)")
    elif form == "separate":
        out += ["(get-value (%s))" % r for r in reads]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnsol", default=default_tarnsol())
    parser.add_argument("--sizes", default="1000,2000,4000,8000")
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()
    prev = {}
    separate = {}
    with tempfile.TemporaryDirectory() as tmp:
        for n in [int(s) for s in opts.sizes.split(",")]:
            row = []
            for form in FORMS:
                path = os.path.join(tmp, "q%d.smt2" % n)
                with open(path, "w") as f:
                    f.write(script(n, form))
                t = statistics.median(timed(opts.tarnsol, path) for _ in range(opts.runs))
                ratio = " (x%.1f)" % (t / prev[form]) if form in prev else ""
                row.append("%s %.2fs%s" % (form, t, ratio))
                prev[form] = max(t, 1e-3)
            separate[n] = prev["separate"]
            print("n=%d: %s" % (n, ", ".join(row)), flush=True)
    if 2000 in separate and 8000 in separate:
        print("separate commands, n=8000 over n=2000: x%.1f" % (separate[8000] / separate[2000]))


if __name__ == "__main__":
    main()
