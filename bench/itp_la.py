#!/usr/bin/env python3
"""By-hand benchmark of LA interpolation, z3's plain check-sat beside it (same run).

Generated split families (A first, B second):
  chain    inequality chains x <= a1 <= ... <= an <= y through A-local variables against a
           B chain back from y to x with a gap of one (QF_LRA),
  sums     A-local a_i above shared s_i with their sum under t, against B's sum of the s_i
           above t (QF_LRA; with --int over Int),
  parity   y_k = 2 a_k + 2 c_k in A against y_k = 2 b_k + 1 in B, joined by a disjunction
           (QF_LIA: divisibility interpolants),
  diamond  UF+LRA: diamonds of equalities over Real from x0 to the shared middle in A and
           from the middle on in B, f(x0) = c in A and f(xn) != c in B, so the refutation
           joins the two through interface equalities;
plus with --shared the unsat QF_LRA, QF_LIA, QF_UFLRA and QF_UFLIA cases of the shared set
with two or more assertions, split twice (first half A; alternate assertions A).
Configurations: LA interpolation modes 0, 1 and 2, and for the integer families also mode 0
with the congruence form (theory.la.interpolation_laz_use_floor=false) beside the floor form.
Per instance: plain check-sat (interpolation off), check-sat plus get-interpolant, z3's
check-sat, A's and the interpolant's DAG sizes, and with --check z3's verdict on the
interpolant. Targets (plain check 0.1-10 s): median time ratio at most 2.0; median |I|/|A| at
most 1.

    python3 bench/itp_la.py [--tarnsol PATH] [--timeout S] [--scale X] [--shared] [--check]
                            [--family REGEX]
"""
import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import itp_split  # noqa: E402



def decls(names, sort):
    return ["(declare-fun %s () %s)" % (n, sort) for n in names]


def chain(r, n):
    a = ["a%d" % i for i in range(n)]
    b = ["b%d" % i for i in range(n)]
    seq_a = ["x"] + a + ["y"]
    seq_b = ["y"] + b + ["x"]
    A = ["(<= %s %s)" % (u, v) for u, v in zip(seq_a, seq_a[1:])]
    B = ["(<= (+ %s 1.0) %s)" % (seq_b[0], seq_b[1])]
    B += ["(<= %s %s)" % (u, v) for u, v in zip(seq_b[1:], seq_b[2:])]
    pre = ["(set-logic QF_LRA)"] + decls(["x", "y"] + a + b, "Real")
    return pre, A, B


def sums(r, n, sort="Real"):
    one = "1" if sort == "Int" else "1.0"
    a = ["a%d" % i for i in range(n)]
    s = ["s%d" % i for i in range(n)]
    A = ["(<= (+ %s %d) %s)" % (si, r.randint(0, 3), ai) for si, ai in zip(s, a)]
    A.append("(<= (+ %s) t)" % " ".join(a))
    B = ["(<= (+ t %s) (+ %s))" % (one, " ".join(s))]
    B += ["(<= 0 %s)" % si for si in s]
    logic = "QF_LIA" if sort == "Int" else "QF_LRA"
    return ["(set-logic %s)" % logic] + decls(a + s + ["t"], sort), A, B


def parity(r, n):
    names, A, B = [], [], []
    for k in range(n):
        y, a, c, b = "y%d" % k, "a%d" % k, "c%d" % k, "b%d" % k
        names += [y, a, c, b]
        A.append("(= %s (+ (* 2 %s) (* 2 %s)))" % (y, a, c))
        A.append("(<= 0 %s)" % c)
        B.append("(= %s (+ (* 2 %s) 1))" % (y, b))
    # B: one of the ys (all odd) is at most k, so the parities must meet.
    B = B + ["(or %s)" % " ".join("(<= y%d %d)" % (k, 2 * n) for k in range(n))]
    return ["(set-logic QF_LIA)"] + decls(names, "Int"), A, B


def diamond(r, n):
    xs = ["x%d" % i for i in range(n + 1)]
    ys = ["y%d" % i for i in range(n)]
    zs = ["z%d" % i for i in range(n)]
    mid = n // 2
    A, B = ["(= (f x0) c)"], ["(not (= (f x%d) c))" % n]
    for i in range(n):
        d = "(or (and (<= %s %s) (<= %s %s) (= %s %s)) (and (= %s %s) (= %s %s)))" % (
            xs[i], ys[i], ys[i], xs[i], ys[i], xs[i + 1], xs[i], zs[i], zs[i], xs[i + 1])
        (A if i < mid else B).append(d)
    pre = ["(set-logic QF_UFLRA)", "(declare-fun f (Real) Real)"] + decls(
        xs + ys + zs + ["c"], "Real")
    return pre, A, B


FAMILIES = {
    "chain": (chain, [50, 200, 800, 3000], False),
    "sums": (lambda r, n: sums(r, n), [20, 100, 400, 1500], False),
    "sums_int": (lambda r, n: sums(r, n, "Int"), [10, 40, 150], True),
    "parity": (parity, [4, 16, 64], True),
    "diamond": (diamond, [8, 16, 32, 64], False),
}


def problem(name, family, built):
    pre, A, B = built
    return itp_split.Problem(name, family, pre, A + B, [True] * len(A) + [False] * len(B))


def main():
    ap = argparse.ArgumentParser()
    itp_split.add_arguments(ap, 1.0)
    a = ap.parse_args()
    r = random.Random(a.seed)
    modes = [("la0", ["-theory.la.interpolation_mode=0"]),
             ("la1", ["-theory.la.interpolation_mode=1"]),
             ("la2", ["-theory.la.interpolation_mode=2"])]
    congruence = ("la0-cong", ["-theory.la.interpolation_mode=0",
                               "-theory.la.interpolation_laz_use_floor=false"])
    rows = []
    if not a.shared_only:
        for fam, (gen, sizes, ints) in FAMILIES.items():
            if not re.search(a.family, fam):
                continue
            for n in sizes:
                n = max(2, int(n * a.scale))
                p = problem("%s_%d" % (fam, n), fam, gen(r, n))
                rows += itp_split.measure(p, a.tarnsol, modes + ([congruence] if ints else []),
                                          a.timeout, check=a.check)
                sys.stderr.write("%s done\n" % p.name)
    if a.shared or a.shared_only:
        logics = {"QF_LRA", "QF_LIA", "QF_UFLRA", "QF_UFLIA"}
        for p in itp_split.shared_cases(a.index, logics):
            ints = "LIA" in p.family
            rows += itp_split.measure(p, a.tarnsol, modes + ([congruence] if ints else []),
                                      a.timeout, check=a.check)
            sys.stderr.write("%s done\n" % p.name)
    itp_split.report(rows)


if __name__ == "__main__":
    main()
