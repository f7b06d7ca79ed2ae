#!/usr/bin/env python3
"""Generated non-linear families run through tarnsol, cvc5 and z3 side by side, by hand.

Families (sat and unsat): sums of squares below a bound, x*y >= c with bounded factors,
integer factorization x*y = n, monotonicity chains of products, points on the curve x*y = 1,
and functions over products. Prints one line per instance (answer and seconds per solver), the
disagreements, the share of the instances cvc5 solves that tarnsol solves, and the median
time ratio tarnsol/cvc5 over the instances both solve with cvc5 in 0.1-10 s.

Usage: bench/na_families.py [--n PER_FAMILY] [--seed S] [--tarnsol PATH] [--timeout SEC]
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


def squares(r):
    n = r.randint(3, 7)
    vs = ["x%d" % i for i in range(n)]
    out = ["(declare-fun %s () Real)" % v for v in vs]
    s = "(+ %s)" % " ".join("(* %s %s)" % (v, v) for v in vs)
    bound = r.choice([num(-r.randint(1, 5)), "0", str(r.randint(1, 9))])
    out.append("(assert (< %s %s))" % (s, bound))
    for v in vs:
        out.append("(assert (or (>= %s 1) (<= %s (- 1))))" % (v, v) if r.random() < 0.5 else "true")
    return "QF_NRA", [o for o in out if o != "true"]


def bounded_product(r):
    b = r.randint(3, 12)
    c = r.randint(1, b * b + 4)
    out = ["(declare-fun x () Real)", "(declare-fun y () Real)",
           "(assert (<= 0 x %d))" % b, "(assert (<= 0 y %d))" % b,
           "(assert (>= (* x y) %d))" % c,
           "(assert (<= (+ x y) %d))" % r.randint(b // 2, 2 * b)]
    return "QF_NRA", out


def factorization(r):
    p, q = r.choice([2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31]), r.randint(2, 60)
    n = p * q + (r.randint(0, 1) if r.random() < 0.3 else 0)
    out = ["(declare-fun x () Int)", "(declare-fun y () Int)",
           "(assert (= (* x y) %d))" % n, "(assert (< 1 x))", "(assert (< 1 y))",
           "(assert (<= x y))"]
    return "QF_NIA", out


def chain(r):
    n = r.randint(3, 6)
    vs = ["x%d" % i for i in range(n + 1)]
    out = ["(declare-fun %s () Real)" % v for v in vs]
    out += ["(assert (< 1 %s))" % v for v in vs]
    for i in range(n):
        out.append("(assert (< (* %s %s) (* %s %s)))" % (vs[i], vs[i], vs[i + 1], vs[i + 1]))
    op = ">" if r.random() < 0.5 else "<"
    out.append("(assert (%s %s %s))" % (op, vs[0], vs[n]))
    return "QF_NRA", out


def curve(r):
    out = ["(declare-fun x () Real)", "(declare-fun y () Real)",
           "(assert (= (* x y) 1))"]
    k = r.randint(1, 6)
    out.append("(assert (> x %d))" % k)
    out.append("(assert (%s y (/ 1 %d)))" % (r.choice([">", "<"]), k + r.randint(-1, 1) or 1))
    return "QF_NRA", out


def functions(r):
    out = ["(declare-fun f (Int) Int)", "(declare-fun x () Int)", "(declare-fun y () Int)",
           "(declare-fun z () Int)"]
    out.append("(assert (= (* x y) (* y z)))")
    out.append("(assert (distinct (f (* x y)) (f (* z y))))" if r.random() < 0.5 else
               "(assert (distinct (f x) (f z)))")
    out.append("(assert (< 0 y %d))" % r.randint(2, 9))
    return "QF_UFNIA", out


FAMILIES = {"squares": squares, "bounded_product": bounded_product,
            "factorization": factorization, "chain": chain, "curve": curve,
            "functions": functions}


def run(cmd, text, tmp, name, timeout):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    t = time.time()
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=timeout)
        out = p.stdout.strip().splitlines()
        # A reader error voids the answer after it (an unknown function left out of the
        # assertions says nothing about them).
        ans = out[-1] if out else "error"
        if any(line.startswith("(error") for line in out):
            ans = "error"
    except subprocess.TimeoutExpired:
        ans = "timeout"
    return ans, time.time() - t


def compare(solvers, cases, timeout, width=16):
    """Runs every case through every solver and prints a line each, then the totals.

    solvers: (name, command, rewrite) with rewrite a function of the script text or None;
    cases: (family, index, script text). The ratio is tarnsol/cvc5 over the cases both solve
    with cvc5 in 0.1-10 s."""
    tmp = tempfile.mkdtemp()
    bad, both, ratios = 0, 0, []
    solved = {name: 0 for name, _, _ in solvers}
    for fam, i, text in cases:
        res = {}
        for name, cmd, rewrite in solvers:
            res[name] = run(cmd, rewrite(text) if rewrite else text, tmp,
                            "%s_%d_%s.smt2" % (fam, i, name), timeout)
        answers = {v[0] for v in res.values() if v[0] in ("sat", "unsat")}
        if len(answers) > 1:
            bad += 1
        for name, v in res.items():
            if v[0] in ("sat", "unsat"):
                solved[name] += 1
        print("%-*s %2d  %s%s" % (width, fam, i, "  ".join("%s %s %.2f" % (n, v[0], v[1])
                                                           for n, v in res.items()),
                                  "  DISAGREE" if len(answers) > 1 else ""), flush=True)
        if "cvc5" in res and res["cvc5"][0] in ("sat", "unsat"):
            if res["tarnsol"][0] in ("sat", "unsat"):
                both += 1
                if 0.1 <= res["cvc5"][1] <= 10:
                    ratios.append(res["tarnsol"][1] / res["cvc5"][1])
    print("solved: %s" % ", ".join("%s %d" % kv for kv in solved.items()))
    if "cvc5" in solved:
        print("tarnsol solves %d of the %d instances cvc5 solves; median tarnsol/cvc5 %s over %d"
              % (both, solved["cvc5"], "%.2f" % statistics.median(ratios) if ratios else "-",
                 len(ratios)))
    print("disagreements: %d" % bad)


def cases(families, n, seed, script):
    for fam, gen in families.items():
        for i in range(n):
            yield fam, i, script(gen(random.Random("%s-%d-%d" % (fam, seed, i))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarnsol", default="build/tarnsol")
    ap.add_argument("--timeout", type=float, default=10)
    a = ap.parse_args()
    solvers = [("tarnsol", [a.tarnsol], None)]
    for name in ("cvc5", "z3"):
        if shutil.which(name):
            solvers.append((name, [name], None))

    def script(gen):
        logic, lines = gen
        return "(set-logic %s)\n" % logic + "\n".join(lines) + "\n(check-sat)\n"

    compare(solvers, cases(FAMILIES, a.n, a.seed, script), a.timeout)


if __name__ == "__main__":
    main()
