#!/usr/bin/env python3
"""Times the model of one long store chain as it doubles, next to its check.

One array a and b equal to a chain of k stores over a at distinct indices with free Int values
v1..vk, every 10th value read through b and bounded below. The indices are Int numerals
("numerals") or Int constants in increasing order ("ordered"). Prints per k the median seconds
of the check alone and of the check with get-model, each with its ratio to the previous k
(linear work doubles it); a column stops after a size whose median took over --limit seconds.
Run by hand; nothing in CI depends on it.

Usage: bench/store_chain_models.py [--tarnsol PATH] [--sizes 250,500,1000,2000,4000] [--runs 3]
                                   [--limit 10]
"""
import argparse
import os
import statistics
import tempfile

from runner import default_tarnsol, timed


def script(k, ordered, model):
    index = ("i%d" if ordered else "%d").__mod__
    out = ["(set-option :produce-models true)", "(set-logic QF_ALIA)",
           "(declare-fun a () (Array Int Int))", "(declare-fun b () (Array Int Int))"]
    out += ["(declare-fun v%d () Int)" % i for i in range(k)]
    if ordered:
        out += ["(declare-fun i%d () Int)" % i for i in range(k)]
        out += ["(assert (< i%d i%d))" % (i, i + 1) for i in range(k - 1)]
    chain = "(store " * k + "a" + "".join(" %s v%d)" % (index(i), i) for i in range(k))
    out.append("(assert (= b %s))" % chain)
    out += ["(assert (> (select b %s) %d))" % (index(i), i) for i in range(0, k, 10)]
    out.append("(check-sat)")
    if model:
        out.append("(get-model)")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnsol", default=default_tarnsol())
    parser.add_argument("--sizes", default="250,500,1000,2000,4000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--limit", type=float, default=10.0)
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "chain.smt2")
        for family, ordered in (("numerals", False), ("ordered", True)):
            prev = {}
            for k in [int(s) for s in opts.sizes.split(",")]:
                row = []
                for model in (False, True):
                    name = "get-model" if model else "check"
                    if prev.get(model, 0) > opts.limit:
                        row.append("%s skipped" % name)
                        continue
                    with open(path, "w") as f:
                        f.write(script(k, ordered, model))
                    t = statistics.median(timed(opts.tarnsol, path) for _ in range(opts.runs))
                    ratio = " (x%.1f)" % (t / prev[model]) if model in prev else ""
                    row.append("%s %.2fs%s" % (name, t, ratio))
                    prev[model] = max(t, 1e-3)
                print("%s k=%d: %s" % (family, k, ", ".join(row)), flush=True)


if __name__ == "__main__":
    main()
