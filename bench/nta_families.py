#!/usr/bin/env python3
"""Generated families with exp, sin and pi run through tarnsol, cvc5 and z3 side by side, by hand.

Families (sat and unsat): exp against lines near tangency (exp(x) < x + 1 + d), exp
monotonicity chains, sine bounds near 1, -1 and 0, periodicity (sin x = sin y with x - y near
2k pi), pi bounds, and mixtures with products. Prints one line per instance (answer and seconds
per solver), the disagreements, the share of the instances cvc5 solves that tarnsol solves,
and the median time ratio tarnsol/cvc5 over the instances both solve with cvc5 in 0.1-10 s.
cvc5 reads pi as real.pi; z3 reads neither exp nor sin (it answers an error or unknown).

Usage: bench/nta_families.py [--n PER_FAMILY] [--seed S] [--tarnsol PATH] [--timeout SEC]
"""
import argparse
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import na_families  # noqa: E402


def dec(v, digits=6):
    s = ("%.*f" % (digits, abs(v))).rstrip("0").rstrip(".")
    if "." not in s:
        s += ".0"
    return s if v >= 0 else "(- %s)" % s


def exp_line(r):
    # exp(x) >= x + 1 with equality at 0: d > 0 sat, d <= 0 unsat.
    d = r.choice([-0.5, -0.01, 0.0, 0.001, 0.1, 1.0])
    c = r.choice([0, 1, 2])
    out = ["(declare-fun x () Real)"]
    # exp(x + c) < (x + c) + 1 + d
    out.append("(assert (< (exp (+ x %s)) (+ x %s %s)))" % (dec(c), dec(c + 1), dec(d)))
    return out


def exp_chain(r):
    n = r.randint(3, 8)
    out = ["(declare-fun x%d () Real)" % i for i in range(n)]
    for i in range(n - 1):
        out.append("(assert (< x%d x%d))" % (i, i + 1))
    # Either a consistent lower bound or a reversed pair of exp values.
    if r.random() < 0.5:
        i = r.randrange(n - 1)
        out.append("(assert (>= (exp x%d) (exp x%d)))" % (i, i + 1))
    else:
        out.append("(assert (> (exp x%d) %s))" % (n - 1, dec(r.uniform(1, 50), 3)))
        out.append("(assert (< x0 %s))" % dec(r.uniform(-3, 3), 3))
    return out


def sine_bound(r):
    out = ["(declare-fun x () Real)"]
    target = r.choice([1, -1, 0])
    eps = r.choice([0.0, 1e-4, 0.01, 0.2])
    lo, hi = sorted([r.uniform(-12, 12), r.uniform(-12, 12)])
    out.append("(assert (< %s x %s))" % (dec(lo, 3), dec(hi, 3)))
    if target == 1:
        out.append("(assert (> (sin x) %s))" % dec(1 - eps))
    elif target == -1:
        out.append("(assert (< (sin x) %s))" % dec(-1 + eps))
    else:
        out.append("(assert (< %s (sin x) %s))" % (dec(-eps), dec(eps)) if eps else
                   "(assert (= (sin x) 0.0))")
    return out


def periodic(r):
    k = r.choice([-2, -1, 1, 2, 3])
    out = ["(declare-fun x () Real)", "(declare-fun y () Real)"]
    if r.random() < 0.5:
        # x - y = 2k pi exactly: the sines agree (unsat when they must differ).
        out.append("(assert (= (- x y) (* %d.0 pi)))" % (2 * k) if k > 0 else
                   "(assert (= (- x y) (* (- %d.0) pi)))" % (-2 * k))
        out.append("(assert (not (= (sin x) (sin y))))")
    else:
        d = r.choice([0.001, 0.05])
        out.append("(assert (= (- x y) %s))" % dec(2 * k * 3.141592653589793 + d, 9))
        out.append("(assert (< (- (sin x) (sin y)) %s))" % dec(-d / 2 if r.random() < 0.5 else d))
        out.append("(assert (< (- 1.0) y 1.0))")
    return out


def pi_bounds(r):
    lo, hi = r.choice([(3.1415, 3.1416), (3.14159, 3.1416), (3.1416, 3.2), (3.0, 3.14159),
                       (3.141592653, 3.141592654), (3.1415926536, 3.2)])
    return ["(assert (and (< %s pi) (< pi %s)))" % (dec(lo, 10), dec(hi, 10))]


def products(r):
    out = ["(declare-fun x () Real)", "(declare-fun y () Real)"]
    c = r.choice([0.5, 1.0, 2.0, 3.0])
    out.append("(assert (= (* x y) (exp x)))")
    out.append("(assert (< 0.0 x %s))" % dec(c))
    out.append("(assert (%s y %s))" % (r.choice(["<", ">"]), dec(r.uniform(1, 6), 3)))
    if r.random() < 0.5:
        out.append("(assert (> (* (sin x) y) %s))" % dec(r.uniform(0, 2), 3))
    return out


FAMILIES = {"exp_line": exp_line, "exp_chain": exp_chain, "sine_bound": sine_bound,
            "periodic": periodic, "pi_bounds": pi_bounds, "products": products}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarnsol", default="build/tarnsol")
    ap.add_argument("--timeout", type=float, default=10)
    a = ap.parse_args()
    tl = int(a.timeout * 1000)
    solvers = [("tarnsol", [a.tarnsol, "-theory.na.nta_enabled=true", "-timeout=%d" % tl], None)]
    if shutil.which("cvc5"):
        solvers.append(("cvc5", ["cvc5", "--tlimit=%d" % tl],
                        lambda t: re.sub(r"(?<![\w.])pi(?![\w.])", "real.pi", t)))
    if shutil.which("z3"):
        solvers.append(("z3", ["z3", "-T:%d" % int(a.timeout)], None))

    def script(lines):
        return "(set-logic QF_NRAT)\n" + "\n".join(lines) + "\n(check-sat)\n"

    na_families.compare(solvers, na_families.cases(FAMILIES, a.n, a.seed, script),
                        a.timeout + 5, width=12)


if __name__ == "__main__":
    main()
