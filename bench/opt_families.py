#!/usr/bin/env python3
"""Optimization benchmark, run by hand: tarn_opt against z3's optimizer, side by side.

Instances: generated LIA objectives (knapsack, makespan of small job-shop instances, random
bounded polytopes), LRA polytopes, and the satisfiable QF_LIA and QF_LRA cases of the shared
benchmark set, each given (minimize c) and (maximize c) on its first declared numeric
constant. For each instance and strategy it reports the full checks of the search (its step
lines under --opt-verbose), tarn_opt's and z3's times, and for the binary strategy the bound
log2(|first value - optimum| + 1) + log10(|first value| + 1) + 5 on the checks of a bounded
optimum. LRA runs use --opt-threshold 1/1000000; every run --opt-sat-steps 300.

Bit-vector instances (--bv): bounded knapsack over bit-vectors, maximum popcount of a word
under constraints and the minimum product of two words with a fixed sum, each unsigned; they
report the checks per optimum against the width w of the objective (the binary strategy's
target is at most w + 4) and run once without and once with --opt-phase-hook.

Usage: bench/opt_families.py [--tarn-opt PATH] [--strategies 1] [--timeout S] [--shared]
                             [--seed S] [--sizes small|large] [--bv] [--no-la]
"""
import argparse
import math
import os
import random
import re
import statistics
import subprocess
import sys
import time
from fractions import Fraction

SHARED = os.path.join(os.path.dirname(__file__), "..", "..", "shared", "bench", "smt")


def num(q):
    q = Fraction(q)
    s = str(abs(q.numerator)) if q.denominator == 1 else "(/ %d %d)" % (abs(q.numerator),
                                                                       q.denominator)
    return "(- %s)" % s if q < 0 else s


def knapsack(rng, n):
    w = [rng.randint(5, 40) for _ in range(n)]
    v = [rng.randint(5, 40) for _ in range(n)]
    lines = ["(set-logic QF_LIA)"]
    lines += ["(declare-fun k%d () Int)" % i for i in range(n)]
    lines += ["(assert (and (<= 0 k%d) (<= k%d 1)))" % (i, i) for i in range(n)]
    lines.append("(assert (<= (+ %s) %d))" % (" ".join("(* %d k%d)" % (w[i], i) for i in range(n)),
                                              sum(w) // 2))
    return "knapsack%d" % n, "QF_LIA", lines, "maximize", "(+ %s)" % " ".join(
        "(* %d k%d)" % (v[i], i) for i in range(n))


def jobshop(rng, jobs, machines):
    lines = ["(set-logic QF_LIA)", "(declare-fun M () Int)"]
    ops = []
    for j in range(jobs):
        order = list(range(machines))
        rng.shuffle(order)
        for k, m in enumerate(order):
            name = "s%d_%d" % (j, k)
            d = rng.randint(1, 9)
            ops.append((name, d, m))
            lines.append("(declare-fun %s () Int)" % name)
            lines.append("(assert (<= 0 %s))" % name)
            if k:
                prev, pd, _ = ops[-2]
                lines.append("(assert (<= (+ %s %d) %s))" % (prev, pd, name))
        last, ld, _ = ops[-1]
        lines.append("(assert (<= (+ %s %d) M))" % (last, ld))
    for a in range(len(ops)):
        for b in range(a + 1, len(ops)):
            if ops[a][2] == ops[b][2]:
                (x, dx, _), (y, dy, _) = ops[a], ops[b]
                lines.append("(assert (or (<= (+ %s %d) %s) (<= (+ %s %d) %s)))" %
                             (x, dx, y, y, dy, x))
    return "jobshop%dx%d" % (jobs, machines), "QF_LIA", lines, "minimize", "M"


def polytope(rng, n, rows, logic):
    sort = "Int" if logic == "QF_LIA" else "Real"
    point = [rng.randint(-20, 20) for _ in range(n)]
    lines = ["(set-logic %s)" % logic]
    lines += ["(declare-fun x%d () %s)" % (i, sort) for i in range(n)]
    lines += ["(assert (and (<= (- 100) x%d) (<= x%d 100)))" % (i, i) for i in range(n)]
    for _ in range(rows):
        c = [rng.randint(-9, 9) for _ in range(n)]
        at = sum(a * b for a, b in zip(c, point))
        rel = rng.choice(["<=", "<"])
        lines.append("(assert (%s (+ %s) %s))" % (rel, " ".join("(* %s x%d)" % (num(a), i)
                                                                for i, a in enumerate(c)),
                                                  num(at + rng.randint(1, 30))))
    f = "(+ %s)" % " ".join("(* %s x%d)" % (num(rng.randint(-9, 9) or 1), i) for i in range(n))
    return "polytope_%s_%dx%d" % (logic[3:], n, rows), logic, lines, rng.choice(
        ["minimize", "maximize"]), f


def bv_knapsack(rng, n, w):
    """Items taken 0-3 times each; the total weight within capacity, the value maximised."""
    wt = [rng.randint(5, 60) for _ in range(n)]
    val = [rng.randint(5, 60) for _ in range(n)]
    lines = ["(set-logic QF_BV)"]
    lines += ["(declare-fun k%d () (_ BitVec %d))" % (i, w) for i in range(n)]
    lines += ["(assert (bvule k%d (_ bv3 %d)))" % (i, w) for i in range(n)]

    def total(c):
        return "(bvadd %s)" % " ".join("(bvmul (_ bv%d %d) k%d)" % (c[i], w, i)
                                       for i in range(n))
    lines.append("(assert (bvule %s (_ bv%d %d)))" % (total(wt), 3 * sum(wt) // 4, w))
    return "bv_knapsack%d" % n, "QF_BV", lines, "maximize", total(val), w


def bv_popcount(rng, w, rows):
    """The most set bits of x under random arithmetic constraints that a random x meets."""
    lines = ["(set-logic QF_BV)", "(declare-fun x () (_ BitVec %d))" % w]
    x = rng.getrandbits(w)
    for i in range(rows):
        k = rng.getrandbits(w) | 1
        c = rng.getrandbits(w)
        if i % 2:
            # A sparse bit pattern is forbidden on a few bits.
            mask = rng.getrandbits(w) & rng.getrandbits(w) & rng.getrandbits(w)
            lines.append("(assert (not (= (bvand x (_ bv%d %d)) (_ bv%d %d))))" %
                         (mask, w, mask, w) if (x & mask) != mask else
                         "(assert (= (bvand x (_ bv%d %d)) (_ bv%d %d)))" % (mask, w, mask, w))
        else:
            lines.append("(assert (bvule (bvmul x (_ bv%d %d)) (_ bv%d %d)))" %
                         (k, w, max((x * k) % (1 << w), c), w))
    cw = max(8, w.bit_length() + 1)
    bits = ["((_ zero_extend %d) ((_ extract %d %d) x))" % (cw - 1, i, i) for i in range(w)]
    return "bv_popcount%dx%d" % (w, rows), "QF_BV", lines, "maximize", "(bvadd %s)" % " ".join(
        bits), cw


def bv_product(rng, w):
    """a * b over 2w bits with a + b fixed and both above a floor: the product minimised."""
    s = rng.randint(1 << (w - 2), 1 << (w - 1))
    lo = rng.randint(1, s // 4)
    lines = ["(set-logic QF_BV)",
             "(declare-fun a () (_ BitVec %d))" % w, "(declare-fun b () (_ BitVec %d))" % w,
             "(assert (= (bvadd a b) (_ bv%d %d)))" % (s, w),
             "(assert (bvule a (_ bv%d %d)))" % (s, w),
             "(assert (bvule (_ bv%d %d) a))" % (lo, w),
             "(assert (bvule (_ bv%d %d) b))" % (lo, w),
             "(assert (not (= ((_ extract 0 0) a) ((_ extract 1 1) b))))"]
    f = "(bvmul ((_ zero_extend %d) a) ((_ zero_extend %d) b))" % (w, w)
    return "bv_product%d" % w, "QF_BV", lines, "minimize", f, 2 * w


def shared_instances():
    index = os.path.join(SHARED, "index.tsv")
    out = []
    for line in open(index):
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 3 or parts[1] not in ("QF_LIA", "QF_LRA") or parts[2] != "sat":
            continue
        text = open(os.path.join(SHARED, parts[0]), errors="replace").read()
        m = re.search(r"\((?:declare-fun\s+(\S+)\s+\(\s*\)|declare-const\s+(\S+))\s+(Int|Real)\s*\)",
                      text)
        if not m:
            continue
        c = m.group(1) or m.group(2)
        body = re.sub(r"\((check-sat|exit|get-model|get-value[^)]*\)|get-info[^)]*|"
                      r"set-info[^)]*)\)", "", text)
        for goal in ("minimize", "maximize"):
            out.append((os.path.basename(parts[0]) + ":" + goal, parts[1], [body], goal, c))
    return out


def script(lines, goal, f):
    return "\n".join(lines + ["(%s %s)" % (goal, f), "(check-sat)", "(get-objectives)"]) + "\n"


def timed(cmd, text, timeout):
    t = time.time()
    try:
        p = subprocess.run(cmd, input=text, capture_output=True, text=True, timeout=timeout)
        return p.stdout + p.stderr, time.time() - t
    except subprocess.TimeoutExpired:
        return "timeout", timeout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarn-opt", default="build/tests/tarn_opt")
    ap.add_argument("--strategies", default="1")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--shared", action="store_true")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--sizes", default="small")
    ap.add_argument("--bv", action="store_true")
    ap.add_argument("--no-la", action="store_true")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    big = args.sizes == "large"
    insts = []
    if not args.no_la:
        for n in ([8, 12, 16] if not big else [20, 26, 32]):
            insts.append(knapsack(rng, n) + (None,))
        for j, m in ([(3, 3), (4, 3)] if not big else [(5, 4), (6, 4)]):
            insts.append(jobshop(rng, j, m) + (None,))
        for logic in ("QF_LIA", "QF_LRA"):
            for n, r in ([(4, 6), (6, 10)] if not big else [(10, 20), (14, 30)]):
                insts.append(polytope(rng, n, r, logic) + (None,))
    if args.bv:
        for n in ([6, 10] if not big else [14, 18]):
            insts.append(bv_knapsack(rng, n, 16))
        for w, r in ([(16, 4), (32, 6)] if not big else [(48, 8), (64, 10)]):
            insts.append(bv_popcount(rng, w, r))
        for w in ([12, 16] if not big else [20, 24]):
            insts.append(bv_product(rng, w))
    if args.shared:
        insts += [i + (None,) for i in shared_instances()]
    ratios, within = [], []
    bv_ratios, bv_within = [], []
    print("%-44s %-3s %6s %8s %8s %6s %s" % ("instance", "st", "checks", "ours_s", "z3_s",
                                               "bound", "result"))
    for name, logic, lines, goal, f, width in insts:
        text = script(lines, goal, f)
        z3out, z3t = timed(["z3", "-in"], text, args.timeout)
        runs = [(st, False) for st in args.strategies.split(",")]
        if width:
            runs += [(st, True) for st in args.strategies.split(",")]
        for st, hook in runs:
            cmd = [args.tarn_opt, "--opt-verbose", "--opt-strategy", st, "--opt-sat-steps", "300"]
            if logic == "QF_LRA":
                cmd += ["--opt-threshold", "1/1000000"]
            if hook:
                cmd.append("--opt-phase-hook")
            out, t = timed(cmd, text, args.timeout)
            checks = len(re.findall(r"- (linear|binary) step:", out))
            values = re.findall(r"-  new: (.*)", out)
            res = [l for l in out.splitlines() if l.startswith(" (")]
            bound = ""
            if width:
                # Bit-vector objectives: the binary search's target is w + 4 checks.
                bound = "%d" % (width + 4)
                ok = out != "timeout" and z3out != "timeout" and z3t > 0
                if ok:
                    bv_ratios.append(t / z3t)
                if st == "1" and ok:
                    bv_within.append(checks <= width + 4)
                print("%-44s %-3s %6d %8.3f %8.3f %6s %s" % (
                    (name + (" +hook" if hook else ""))[:44], st, checks, t, z3t, bound,
                    (res[-1].strip() if res else out[:40])[:60]))
                continue
            if values and res and ", " not in res[-1] and "unsat" not in res[-1]:
                try:
                    first, last = Fraction(evalnum(values[0])), Fraction(evalnum(values[-1]))
                    b = math.log2(abs(first - last) + 1) + math.log10(abs(first) + 1) + 5
                    bound = "%.1f" % b
                    if st == "1":
                        within.append(checks <= b)
                except (ValueError, ZeroDivisionError):
                    pass
            if out != "timeout" and z3out != "timeout" and z3t > 0:
                ratios.append(t / z3t)
            print("%-44s %-3s %6d %8.3f %8.3f %6s %s" % (name[:44], st, checks, t, z3t, bound,
                                                        (res[-1].strip() if res else out[:40])[:60]))
    if ratios:
        print("median time ratio (ours/z3): %.2f over %d runs" % (statistics.median(ratios),
                                                                len(ratios)))
    if within:
        print("binary strategy within the check bound: %d of %d" % (sum(within), len(within)))
    if bv_ratios:
        print("bit-vector median time ratio (ours/z3): %.2f over %d runs" % (
            statistics.median(bv_ratios), len(bv_ratios)))
    if bv_within:
        print("bit-vector binary strategy within w + 4 checks: %d of %d" % (sum(bv_within),
                                                                          len(bv_within)))
    return 0


def evalnum(text):
    text = text.strip()
    m = re.fullmatch(r"\(- (.*)\)", text)
    if m:
        return -Fraction(evalnum(m.group(1)))
    m = re.fullmatch(r"\(/ (\d+) (\d+)\)", text)
    if m:
        return Fraction(int(m.group(1)), int(m.group(2)))
    return Fraction(text)


if __name__ == "__main__":
    sys.exit(main())
