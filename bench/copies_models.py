#!/usr/bin/env python3
"""Times the model of n renamed copies of one script over Bool arrays under functions.

The copies share no symbol, so a model of the whole is the union of the copies' models: the
cost of get-model should grow linearly in n. Each copy holds 10 Bool constants, 8 arrays of
(Array Bool Bool), 4 of (Array Bool (Array Bool Bool)) and 6 functions over them in 7
assertions. Prints per n the median seconds of the check with get-model, its ratio to the
previous n, and whether every run answered sat with a model. Run by hand; nothing in CI
depends on it.

Usage: bench/copies_models.py [--tarnsol PATH] [--copies 1,2,4,8] [--runs 3] [--args "..."]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from runner import default_tarnsol

DECLS = (["(declare-fun x%d{s} () Bool)" % i for i in range(10)] +
         ["(declare-fun a%d{s} () (Array Bool Bool))" % i for i in range(8)] +
         ["(declare-fun b%d{s} () (Array Bool (Array Bool Bool)))" % i for i in range(4)] +
         ["(declare-fun g{s} (Bool) Int)", "(declare-fun h{s} ((Array Bool Bool)) Int)",
          "(declare-fun f2{s} (Bool Bool) Int)", "(declare-fun fa{s} (Bool) (Array Bool Bool))",
          "(declare-fun p{s} ((Array Bool Bool) (Array Bool Bool)) Bool)",
          "(declare-fun hb{s} ((Array Bool (Array Bool Bool))) Int)"])

ASSERTS = [
    "(or (not (distinct x3{s} x2{s})) (< (h{s} a5{s}) (h{s} (select b1{s} x1{s}))))",
    "(distinct (f2{s} (select (store a6{s} (select a5{s} x7{s}) x5{s}) x7{s}) x5{s}) "
    "(f2{s} x6{s} (select (ite (= false x6{s}) a3{s} a3{s}) (select a3{s} x5{s}))))",
    "(not (< (h{s} (store (fa{s} true) x9{s} false)) (h{s} a5{s})))",
    "(or (not (= (store a5{s} (select (store a0{s} x7{s} false) x3{s}) (select a4{s} x8{s})) "
    "(store a0{s} x8{s} (p{s} a4{s} a7{s})))) (< (hb{s} b3{s}) (hb{s} b0{s})))",
    "(distinct (g{s} true) (g{s} x0{s}))",
    "(distinct (f2{s} x8{s} x8{s}) (f2{s} x6{s} x8{s}))",
    "(distinct (h{s} (store ((as const (Array Bool Bool)) true) x6{s} x4{s})) (h{s} a0{s}))",
]


def script(n):
    out = ["(set-option :produce-models true)", "(set-logic ALL)"]
    suffixes = ["_%d" % c for c in range(n)]
    for s in suffixes:
        out += [d.format(s=s) for d in DECLS]
    for s in suffixes:
        out += ["(assert %s)" % a.format(s=s) for a in ASSERTS]
    out += ["(check-sat)", "(get-model)"]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnsol", default=default_tarnsol())
    parser.add_argument("--copies", default="1,2,4,8")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--args", default="-allow_bool_function_args=true")
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "copies.smt2")
        prev = None
        for n in [int(c) for c in opts.copies.split(",")]:
            with open(path, "w") as f:
                f.write(script(n))
            times, ok = [], True
            for _ in range(opts.runs):
                start = time.monotonic()
                r = subprocess.run([opts.tarnsol, *opts.args.split(), path],
                                   capture_output=True, text=True, timeout=600)
                times.append(time.monotonic() - start)
                ok = ok and r.stdout.startswith("sat\n(model") and "error" not in r.stdout
            t = statistics.median(times)
            ratio = " (x%.1f)" % (t / prev) if prev else ""
            print("copies=%d: %.2fs%s %s" % (n, t, ratio, "model" if ok else "NO MODEL"),
                  flush=True)
            prev = max(t, 1e-3)


if __name__ == "__main__":
    main()
