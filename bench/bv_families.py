#!/usr/bin/env python3
"""Generated bit-vector families run through tarnsol and the installed peers, side by side.

Every instance is written in the subset boolector 1.5 reads (declare-fun without arguments, one
check-sat, no set-option), so every peer reads the same file. Families, each with sat and unsat
variants:
  mul_equiv   commutativity, associativity and distributivity of bvmul (widths 8-16)
  divmod      x = q*y + r with r < y (widths 8-32)
  shift_add   a shift-and-add multiplier against bvmul
  popcount    two formulations of the population count
  bmc         k-step unrollings of a counter or an LFSR
  random_mix  random Boolean combinations of atoms near the sat/unsat threshold
  wide_linear linear equations over 64-256-bit words
  abv_swap    store/select swaps over 32-bit addresses (QF_ABV)
  ufbv_cong   functional consistency through arithmetic (QF_UFBV; boolector 1.5 reads no
              functions with arguments, so the function is an array there)
Prints one line per instance (answer and seconds per solver), the disagreements, and per
family and overall the median time ratios tarnsol/z3 and tarnsol/boolector over the instances
the peer solves in 0.1-10 s. --arg passes options to tarnsol (e.g. the bit-blasting mode);
--lazy adds a column "lazy", tarnsol with -theory.bv.eager=false, with its own ratios.

Usage: bench/bv_families.py [--n PER_FAMILY] [--seed S] [--tarnsol PATH] [--timeout SEC]
                            [--family NAME]... [--arg OPTION]... [--keep DIR] [--lazy]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time


def bv(w):
    return "(_ BitVec %d)" % w


def num(v, w):
    return "(_ bv%d %d)" % (v % (1 << w), w)


def add(terms):
    """A sum as nested binary bvadd (boolector 1.5 reads no n-ary one)."""
    out = terms[0]
    for t in terms[1:]:
        out = "(bvadd %s %s)" % (out, t)
    return out


def decl(names, w):
    return ["(declare-fun %s () %s)" % (n, bv(w)) for n in names]


def mul_equiv(r, sat):
    w = r.randint(8, 16)
    out = decl(["a", "b", "c"], w)
    law = r.choice(["comm", "assoc", "dist"])
    if law == "comm":
        lhs, rhs = "(bvmul a b)", "(bvmul b a)"
    elif law == "assoc":
        lhs, rhs = "(bvmul (bvmul a b) c)", "(bvmul a (bvmul b c))"
    else:
        lhs, rhs = "(bvmul a (bvadd b c))", "(bvadd (bvmul a b) (bvmul a c))"
    if sat:
        # A broken law: one side off by a constant on one bit pattern.
        rhs = "(bvadd %s (ite (= a %s) %s %s))" % (rhs, num(r.randrange(1 << w), w), num(1, w),
                                                   num(0, w))
    return "QF_BV", out + ["(assert (not (= %s %s)))" % (lhs, rhs)]


def divmod_(r, sat):
    w = r.choice([8, 12, 16, 24, 32])
    out = decl(["x", "y", "q", "rr"], w)
    out.append("(assert (not (= y %s)))" % num(0, w))
    out.append("(assert (= q (bvudiv x y)))")
    out.append("(assert (= rr (bvurem x y)))")
    if sat:
        out.append("(assert (bvugt x (bvmul y %s)))" % num(r.randint(2, 9), w))
        out.append("(assert (= rr %s))" % num(r.randint(0, 3), w))
    else:
        # q*y + r = x and r < y hold, so either negation is unsatisfiable (with no overflow of
        # q*y in a word twice as wide).
        z = "(_ zero_extend %d)" % w
        out.append("(assert (or (not (bvult rr y)) (not (= (%s x) (bvadd (bvmul (%s q) (%s y)) "
                   "(%s rr))))))" % (z, z, z, z))
    return "QF_BV", out


def shift_add(r, sat):
    w = r.randint(6, 12)
    out = decl(["a", "b"], w)
    acc = num(0, w)
    for i in range(w):
        bit = "((_ extract %d %d) b)" % (i, i)
        acc = "(bvadd %s (ite (= %s #b1) (bvshl a %s) %s))" % (acc, bit, num(i, w), num(0, w))
    prod = "(bvmul a b)"
    if sat:
        prod = "(bvmul a (bvadd b %s))" % num(r.randint(1, 5), w)
    out.append("(assert (not (= %s %s)))" % (acc, prod))
    if sat:
        out.append("(assert (not (= a %s)))" % num(0, w))
    return "QF_BV", out


def popcount(r, sat):
    w = r.choice([8, 16, 24, 32])
    out = decl(["x"], w)
    # Sum of bits, and the halving tree with masks (w a multiple of 8 below 64).
    naive = add(["((_ zero_extend %d) ((_ extract %d %d) x))" % (w - 1, i, i)
                 for i in range(w)])
    masks = []
    k = 1
    while k < w:
        m = 0
        for i in range(w):
            if (i // k) % 2 == 0:
                m |= 1 << i
        masks.append((k, m))
        k *= 2
    t = "x"
    for k, m in masks:
        t = "(bvadd (bvand %s %s) (bvand (bvlshr %s %s) %s))" % (t, num(m, w), t, num(k, w),
                                                                num(m, w))
    if sat:
        out.append("(assert (= %s %s))" % (naive, num(r.randint(1, w - 1), w)))
        out.append("(assert (= %s %s))" % (t, naive))
    else:
        out.append("(assert (not (= %s %s)))" % (naive, t))
    return "QF_BV", out


def bmc(r, sat):
    w = r.randint(8, 16)
    k = r.randint(10, 24)
    lfsr = r.random() < 0.5
    out = decl(["s%d" % i for i in range(k + 1)], w)
    out.append("(assert (= s0 %s))" % num(1, w))
    for i in range(k):
        if lfsr:
            fb = "(bvxor ((_ extract 0 0) s{0}) ((_ extract 2 2) s{0}))".format(i)
            nxt = "(concat %s ((_ extract %d 1) s%d))" % (fb, w - 1, i)
        else:
            nxt = "(bvadd s%d %s)" % (i, num(3, w))
        out.append("(assert (= s%d %s))" % (i + 1, nxt))
    # Reachable: the state the simulation gives; unreachable: a different one.
    state = 1
    for _ in range(k):
        if lfsr:
            fb = (state ^ (state >> 2)) & 1
            state = (fb << (w - 1)) | (state >> 1)
        else:
            state = (state + 3) % (1 << w)
    target = state if sat else (state + r.randint(1, 100)) % (1 << w)
    # The target is reached some time in the run, not only at the end.
    out.append("(assert (or %s))" % " ".join("(= s%d %s)" % (i, num(target, w))
                                           for i in range(k // 2, k + 1)))
    if not sat:
        seen = set()
        st = 1
        for i in range(k + 1):
            if i >= k // 2:
                seen.add(st)
            if lfsr:
                st = ((((st ^ (st >> 2)) & 1) << (w - 1)) | (st >> 1))
            else:
                st = (st + 3) % (1 << w)
        if target in seen:
            return bmc(r, sat)
    return "QF_BV", out


def random_mix(r, sat):
    w = r.choice([4, 6, 8, 12, 16])
    names = ["v%d" % i for i in range(r.randint(4, 8))]
    out = decl(names, w)
    ops = ["bvadd", "bvsub", "bvmul", "bvand", "bvor", "bvxor", "bvshl", "bvlshr", "bvudiv",
           "bvurem"]

    def term(d):
        if d == 0 or r.random() < 0.3:
            return r.choice(names) if r.random() < 0.8 else num(r.randrange(1 << w), w)
        return "(%s %s %s)" % (r.choice(ops), term(d - 1), term(d - 1))

    def atom():
        op = r.choice(["bvult", "bvule", "bvslt", "bvsle", "="])
        return "(%s %s %s)" % (op, term(2), term(2))

    n = r.randint(14, 30) if sat else r.randint(30, 60)
    for _ in range(n):
        out.append("(assert (or %s))" % " ".join(
            atom() if r.random() < 0.7 else "(not %s)" % atom() for _ in range(r.randint(1, 3))))
    return "QF_BV", out


def wide_linear(r, sat):
    w = r.choice([64, 128, 192, 256])
    names = ["x%d" % i for i in range(r.randint(3, 6))]
    out = decl(names, w)
    vals = [r.randrange(1 << w) for _ in names]
    rows = []
    for _ in range(len(names)):
        coeffs = [r.randrange(1 << 16) | 1 for _ in names]
        rows.append((coeffs, sum(c * v for c, v in zip(coeffs, vals)) % (1 << w)))
    if not sat:
        # Twice the first row, off by 2: no word satisfies both.
        coeffs, total = rows[0]
        rows.append(([2 * c for c in coeffs], 2 * total + 2))
    for coeffs, total in rows:
        lhs = add(["(bvmul %s %s)" % (num(c, w), n) for c, n in zip(coeffs, names)])
        out.append("(assert (= %s %s))" % (lhs, num(total, w)))
    return "QF_BV", out


def abv_swap(r, sat):
    n = r.randint(3, 8)
    out = ["(declare-fun a () (Array %s %s))" % (bv(32), bv(32))]
    out += decl(["i%d" % k for k in range(n)], 32)
    # Swap pairs in turn; the array after swapping back is the original one.
    cur = "a"
    pairs = [(r.randrange(n), r.randrange(n)) for _ in range(r.randint(2, 5))]
    steps = pairs + list(reversed(pairs))
    for k, (i, j) in enumerate(steps):
        nxt = "m%d" % k
        out.append("(declare-fun %s () (Array %s %s))" % (nxt, bv(32), bv(32)))
        out.append("(assert (= %s (store (store %s i%d (select %s i%d)) i%d (select %s i%d))))" %
                   (nxt, cur, i, cur, j, j, cur, i))
        cur = nxt
    probe = "(bvadd i0 %s)" % num(r.randint(0, 8), 32)
    if sat:
        out.append("(assert (= (select %s %s) (bvadd (select a %s) (select a i1))))" %
                   (cur, probe, probe))
    else:
        out.append("(assert (not (= (select %s %s) (select a %s))))" % (cur, probe, probe))
    return "QF_ABV", out


def ufbv_cong(r, sat):
    w = r.randint(8, 16)
    n = r.randint(3, 6)
    out = ["(declare-fun f () (Array %s %s))" % (bv(w), bv(w))]
    out += decl(["x%d" % k for k in range(n)], w)
    for k in range(1, n):
        c = r.randint(1, 9)
        out.append("(assert (= x%d (bvsub (bvadd x%d %s) %s)))" % (k, k - 1, num(c, w), num(c, w)))
    # Every x_k equals x_0, so f agrees on all of them.
    last = "(select f x%d)" % (n - 1)
    if sat:
        out.append("(assert (= (bvmul (select f x0) %s) %s))" % (num(3, w), last))
    else:
        out.append("(assert (not (= (bvmul (select f x0) %s) (bvmul %s %s))))" %
                   (num(5, w), last, num(5, w)))
    return "QF_ABV", out


FAMILIES = {"mul_equiv": mul_equiv, "divmod": divmod_, "shift_add": shift_add,
            "popcount": popcount, "bmc": bmc, "random_mix": random_mix,
            "wide_linear": wide_linear, "abv_swap": abv_swap, "ufbv_cong": ufbv_cong}


def run(cmd, path, timeout):
    t = time.time()
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=timeout)
        answers = [l.strip() for l in p.stdout.splitlines()
                   if l.strip() in ("sat", "unsat", "unknown")]
        ans = answers[-1] if answers else "error"
    except subprocess.TimeoutExpired:
        ans = "timeout"
    return ans, time.time() - t


def median(xs):
    return "%.2f" % statistics.median(xs) if xs else "-"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=6, help="instances per family (half sat)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarnsol", default="build/tarnsol")
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--family", action="append", default=[], choices=sorted(FAMILIES))
    ap.add_argument("--arg", action="append", default=[], help="an option for tarnsol")
    ap.add_argument("--keep", help="directory to write the instances to")
    ap.add_argument("--lazy", action="store_true", help="also run the lazy bit-vector solver")
    a = ap.parse_args()
    solvers = [("tarnsol", [a.tarnsol] + a.arg)]
    if a.lazy:
        solvers.append(("lazy", [a.tarnsol] + a.arg + ["-theory.bv.eager=false"]))
    ours = [name for name, _ in solvers]
    for name, cmd in (("z3", ["z3"]), ("boolector", ["boolector", "--smt2"]),
                      ("cvc5", ["cvc5"])):
        if shutil.which(name):
            solvers.append((name, cmd))
    tmp = a.keep or tempfile.mkdtemp()
    os.makedirs(tmp, exist_ok=True)
    bad = 0
    # Ratios keyed by (our column, peer).
    pairs = [(m, name) for m in ours for name, _ in solvers if name not in ours]
    overall = {k: [] for k in pairs}
    for fam in a.family or list(FAMILIES):
        gen = FAMILIES[fam]
        ratios = {k: [] for k in pairs}
        unsolved = {m: [] for m in ours}
        for i in range(a.n):
            r = random.Random("%s-%d-%d" % (fam, a.seed, i))
            logic, body = gen(r, i % 2 == 0)
            path = os.path.join(tmp, "%s_%d.smt2" % (fam, i))
            with open(path, "w") as f:
                f.write("(set-logic %s)\n%s\n(check-sat)\n(exit)\n" % (logic, "\n".join(body)))
            res = {name: run(cmd, path, a.timeout) for name, cmd in solvers}
            answers = {v[0] for v in res.values() if v[0] in ("sat", "unsat")}
            if len(answers) > 1:
                bad += 1
            print("%-12s %2d  %s%s" % (fam, i, "  ".join("%s %s %.2f" % (n, v[0], v[1])
                                                          for n, v in res.items()),
                                        "  DISAGREE" if len(answers) > 1 else ""), flush=True)
            for m in ours:
                if res[m][0] not in ("sat", "unsat"):
                    unsolved[m].append(i)
            for m, name in ratios:
                ans, secs = res[name]
                if ans in ("sat", "unsat") and 0.1 <= secs <= 10:
                    ratios[(m, name)].append(res[m][1] / secs)
                    overall[(m, name)].append(ratios[(m, name)][-1])
        print("%s: %s; %s" % (fam, "; ".join(
            "median %s/%s %s over %d" % (m, n, median(v), len(v))
            for (m, n), v in ratios.items()),
            "; ".join("%s unsolved %s" % (m, u) for m, u in unsolved.items())), flush=True)
    print("overall: %s" % "; ".join("median %s/%s %s over %d" % (m, n, median(v), len(v))
                                     for (m, n), v in overall.items()))
    print("disagreements: %d" % bad)


if __name__ == "__main__":
    main()
