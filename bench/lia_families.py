#!/usr/bin/env python3
"""Generated QF_LIA families run through tarnsol and the installed peers, side by side.

Families: boxed random systems, Diophantine-heavy equalities (unbounded), unbounded systems
that need cuts (tight pairs with a common divisor), knapsack-like sums with bounds. Prints one
line per instance (answers and seconds per solver), the disagreements, and per family the
median time ratio of tarnsol to z3 over the instances z3 solves in 0.1-10 s.

Usage: bench/lia_families.py [--n PER_FAMILY] [--seed S] [--tarnsol PATH] [--timeout SEC]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time


def num(c):
    return str(c) if c >= 0 else "(- %d)" % -c


def lin(r, vs, cmax):
    return "(+ %s)" % " ".join("(* %s %s)" % (num(r.randint(-cmax, cmax) or 1), v) for v in vs)


def boxed(r):
    vs = ["x%d" % i for i in range(r.randint(6, 12))]
    out = ["(declare-fun %s () Int)" % v for v in vs]
    out += ["(assert (<= (- 20) %s 20))" % v for v in vs]
    for _ in range(r.randint(8, 16)):
        sub = r.sample(vs, r.randint(2, 5))
        op = r.choice(["<=", ">=", "="])
        out.append("(assert (%s %s %s))" % (op, lin(r, sub, 9), num(r.randint(-40, 40))))
    return out


def diophantine(r):
    vs = ["x%d" % i for i in range(r.randint(5, 9))]
    out = ["(declare-fun %s () Int)" % v for v in vs]
    for _ in range(len(vs) - r.randint(1, 3)):
        sub = r.sample(vs, r.randint(3, len(vs)))
        out.append("(assert (= %s %s))" % (lin(r, sub, 60), num(r.randint(-500, 500))))
    return out


def cuts(r):
    vs = ["x%d" % i for i in range(r.randint(3, 6))]
    out = ["(declare-fun %s () Int)" % v for v in vs]
    for _ in range(r.randint(2, 4)):
        sub = r.sample(vs, r.randint(2, len(vs)))
        g = r.randint(2, 7)
        t = "(+ %s)" % " ".join("(* %s %s)" % (num(g * (r.randint(-9, 9) or 1)), v) for v in sub)
        k = r.randint(-100, 100)
        out.append("(assert (and (<= %s %s) (<= %s %s)))" % (num(k), t, t, num(k + r.randint(0, g - 1))))
    return out


def knapsack(r):
    vs = ["x%d" % i for i in range(r.randint(8, 14))]
    out = ["(declare-fun %s () Int)" % v for v in vs]
    out += ["(assert (<= 0 %s %d))" % (v, r.randint(1, 6)) for v in vs]
    w = "(+ %s)" % " ".join("(* %d %s)" % (r.randint(3, 40), v) for v in vs)
    p = "(+ %s)" % " ".join("(* %d %s)" % (r.randint(3, 40), v) for v in vs)
    cap = r.randint(60, 200)
    out.append("(assert (<= %s %d))" % (w, cap))
    out.append("(assert (>= %s %d))" % (p, int(cap * r.uniform(1.0, 1.6))))
    return out


FAMILIES = {"boxed": boxed, "diophantine": diophantine, "cuts": cuts, "knapsack": knapsack}


def run(cmd, path, timeout):
    t = time.time()
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=timeout)
        out = p.stdout.strip().splitlines()
        ans = out[-1] if out else "error"
    except subprocess.TimeoutExpired:
        ans = "timeout"
    return ans, time.time() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=10)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarnsol", default="build/tarnsol")
    ap.add_argument("--timeout", type=float, default=10)
    a = ap.parse_args()
    solvers = [("tarnsol", [a.tarnsol])]
    if shutil.which("z3"):
        solvers.append(("z3", ["z3"]))
    if shutil.which("cvc5"):
        solvers.append(("cvc5", ["cvc5"]))
    tmp = tempfile.mkdtemp()
    bad = 0
    for fam, gen in FAMILIES.items():
        ratios = []
        unsolved = []
        for i in range(a.n):
            r = random.Random("%s-%d-%d" % (fam, a.seed, i))
            path = os.path.join(tmp, "%s_%d.smt2" % (fam, i))
            with open(path, "w") as f:
                f.write("(set-logic QF_LIA)\n" + "\n".join(gen(r)) + "\n(check-sat)\n")
            res = {name: run(cmd, path, a.timeout) for name, cmd in solvers}
            answers = {v[0] for v in res.values() if v[0] in ("sat", "unsat")}
            if len(answers) > 1:
                bad += 1
            print("%-12s %2d  %s%s" % (fam, i, "  ".join("%s %s %.2f" % (n, v[0], v[1]) for n, v in res.items()),
                                        "  DISAGREE" if len(answers) > 1 else ""))
            if res["tarnsol"][0] not in ("sat", "unsat"):
                unsolved.append(i)
            if "z3" in res and res["z3"][0] in ("sat", "unsat") and 0.1 <= res["z3"][1] <= 10:
                ratios.append(res["tarnsol"][1] / res["z3"][1])
        print("%s: median tarnsol/z3 %s over %d instances; tarnsol unsolved %s" %
              (fam, "%.2f" % statistics.median(ratios) if ratios else "-", len(ratios), unsolved))
    print("disagreements: %d" % bad)


if __name__ == "__main__":
    main()
