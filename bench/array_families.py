#!/usr/bin/env python3
"""Generated array families run through tarnsol (array modes 0 and 2) and the installed peers.

Families, each with a sat and an unsat variant:
  swap_*    one set of writes applied in two orders, the results compared; unsat when the
            indices are forced distinct, sat when one pair may coincide with different values,
  row_*     long store chains read at indices forced onto written ones; the reads are made to
            contradict (unsat) or may meet one unconstrained write (sat),
  ext_*     arrays permuted by two swap sequences asserted different: the same permutation
            over distinct indices (unsat) or two permutations that differ (sat),
  auflia    uninterpreted functions over reads of a store chain at offset indices i + k, the
            read index ranging over the written window (unsat) or one past it (sat).
The *_ax families use declared sorts Index and Element, the *_int ones Int indices and values.
Prints one line per instance (answers and seconds per solver), the disagreements (each saved
under --fail-dir), per family the median time ratio to z3 over the instances z3 solves in
0.1-10 s for tarnsol mode 0, tarnsol mode 2 and cvc5, and the same medians over all families.

Usage: bench/array_families.py [--n PER_FAMILY] [--seed S] [--tarnsol PATH] [--timeout SEC]
                               [--scale X] [--jobs N] [--family REGEX] [--fail-dir DIR] [--keep DIR]
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import statistics
import tempfile

from lia_families import run


def sized(r, base, scale):
    return max(2, int(round(r.randint(base, 2 * base) * scale)))


class Sorts:
    """Declarations and index/value constraints for one variant (declared sorts or Int)."""

    def __init__(self, ints):
        self.ints = ints
        self.idx = "Int" if ints else "Index"
        self.elt = "Int" if ints else "Element"
        self.arr = "(Array %s %s)" % (self.idx, self.elt)
        self.logic = "QF_ALIA" if ints else "QF_AX"

    def header(self):
        if self.ints:
            return []
        return ["(declare-sort Index 0)", "(declare-sort Element 0)"]

    def distinct(self, names, gap=None):
        """Forces names pairwise distinct; with gap=k the pair (k, k+1) may coincide."""
        if self.ints:
            return ["(assert (%s %s %s))" % ("<=" if k == gap else "<", names[k], names[k + 1])
                    for k in range(len(names) - 1)]
        out = []
        for p in range(len(names)):
            for q in range(p + 1, len(names)):
                if not (gap is not None and p == gap and q == gap + 1):
                    out.append("(assert (not (= %s %s)))" % (names[p], names[q]))
        return out


def declare(names, sort):
    return ["(declare-fun %s () %s)" % (n, sort) for n in names]


def store_chain(base, writes):
    t = base
    for i, v in writes:
        t = "(store %s %s %s)" % (t, i, v)
    return t


def swap(r, scale, ints, sat):
    s = Sorts(ints)
    n = sized(r, 12, scale)
    idx = ["i%d" % k for k in range(n)]
    val = ["e%d" % k for k in range(n)]
    out = s.header() + declare(["a"], s.arr) + declare(idx, s.idx) + declare(val, s.elt)
    order = list(range(n))
    r.shuffle(order)
    gap = None
    if sat:
        # indices gap and gap+1 may coincide: the first chain writes gap+1 before gap, the second
        # writes them in index order, and their values differ
        gap = r.randrange(n - 1)
        pa, pb = order.index(gap), order.index(gap + 1)
        if pa < pb:
            order[pa], order[pb] = order[pb], order[pa]
        out.append("(assert (not (= %s %s)))" % (val[gap], val[gap + 1]))
    out += s.distinct(idx, gap)
    first = [(idx[k], val[k]) for k in order]
    second = [(idx[k], val[k]) for k in range(n)]
    out.append("(assert (not (= %s %s)))" % (store_chain("a", first), store_chain("a", second)))
    return s.logic, out


def row(r, scale, ints, sat):
    s = Sorts(ints)
    n = sized(r, 10, scale)
    m = max(2, n // 3)
    idx = ["i%d" % k for k in range(n)]
    val = ["e%d" % k for k in range(n)]
    rd = ["j%d" % t for t in range(m)]
    arrs = ["a%d" % k for k in range(n + 1)]
    out = s.header() + declare(arrs, s.arr) + declare(idx + rd, s.idx) + declare(val + ["d"], s.elt)
    for k in range(n):
        out.append("(assert (= %s (store %s %s %s)))" % (arrs[k + 1], arrs[k], idx[k], val[k]))
    free = r.randrange(n) if sat else None
    for k in range(n):
        if k != free:
            out.append("(assert (not (= d %s)))" % val[k])
    for t in range(m):
        cand = r.sample(range(n), max(2, min(n, 3)))
        if sat and free not in cand:
            cand[0] = free
        out.append("(assert (or %s))" % " ".join("(= %s %s)" % (rd[t], idx[k]) for k in cand))
        out.append("(assert (= (select %s %s) d))" % (arrs[n], rd[t]))
    if ints:
        # the write indices and reads stay in a window, so every case has to be ruled out
        out += ["(assert (<= 0 %s %d))" % (v, n) for v in idx]
    return s.logic, out


def swap_seq(r, n, length):
    return [tuple(r.sample(range(n), 2)) for _ in range(length)]


def perm_of(seq, n):
    p = list(range(n))
    for x, y in seq:
        p[x], p[y] = p[y], p[x]
    return p


def commute(r, seq):
    """Another swap sequence with the same permutation: swaps on disjoint pairs commute, and
    (x y) (x z) = (y z) (x y) rewrites a pair of adjacent swaps sharing a position."""
    seq = list(seq)
    for _ in range(4 * len(seq)):
        k = r.randrange(len(seq) - 1)
        (a, b), (c, d) = seq[k], seq[k + 1]
        common = {a, b} & {c, d}
        if not common:
            seq[k], seq[k + 1] = seq[k + 1], seq[k]
        elif len(common) == 1:
            x = common.pop()
            y = a if b == x else b
            z = c if d == x else d
            seq[k], seq[k + 1] = (y, z), (x, y)
    return seq


def ext(r, scale, ints, sat):
    s = Sorts(ints)
    n = max(3, int(round(r.randint(5, 8) * scale ** 0.5)))
    length = sized(r, 6, scale)
    idx = ["i%d" % k for k in range(n)]
    out = s.header() + declare(["a", "b", "c"], s.arr) + declare(idx, s.idx)
    first = swap_seq(r, n, length)
    second = commute(r, first)
    assert perm_of(second, n) == perm_of(first, n)
    if sat:
        while perm_of(second, n) == perm_of(first, n):
            second.append(tuple(r.sample(range(n), 2)))
        # the values at the swapped positions must differ for the results to differ
        out += ["(assert (not (= (select a %s) (select a %s))))" % (idx[p], idx[q])
                for p in range(n) for q in range(p + 1, n)]
    out += s.distinct(idx)

    def build(name, seq):
        cur = "a"
        lines = []
        for k, (x, y) in enumerate(seq):
            nxt = "%s%d" % (name, k)
            lines += declare([nxt], s.arr)
            lines.append("(assert (= %s (store (store %s %s (select %s %s)) %s (select %s %s))))" %
                         (nxt, cur, idx[x], cur, idx[y], idx[y], cur, idx[x]))
            cur = nxt
        lines.append("(assert (= %s %s))" % (name, cur))
        return lines

    out += build("b", first) + build("c", second)
    out.append("(assert (not (= b c)))")
    return s.logic, out


def auflia(r, scale, ints, sat):
    n = sized(r, 8, scale)
    m = max(2, n // 4)
    val = ["v%d" % k for k in range(n)]
    rd = ["j%d" % t for t in range(m)]
    out = declare(["a"], "(Array Int Int)") + declare(["i", "c"] + val + rd, "Int")
    out += ["(declare-fun f (Int) Int)", "(declare-fun g (Int Int) Int)"]
    b = store_chain("a", [("(+ i %d)" % k if k else "i", val[k]) for k in range(n)])
    out.append("(define-fun b () (Array Int Int) %s)" % b)
    for k in range(n):
        out.append("(assert (not (= (f %s) c)))" % val[k])
    hi = n if sat else n - 1
    for t in range(m):
        out.append("(assert (<= i %s (+ i %d)))" % (rd[t], hi))
        out.append("(assert (= (f (select b %s)) c))" % rd[t])
        if t:
            # reads tied by index arithmetic and through g, so cases interact
            out.append("(assert (= (g (select b %s) %s) (g (select b %s) %s)))" %
                       (rd[t], rd[t - 1], rd[t - 1], rd[t]))
            out.append("(assert (or (<= %s %s) (> %s (+ %s 1))))" % (rd[t - 1], rd[t], rd[t - 1], rd[t]))
    return "QF_AUFLIA", out


def variants(gen, ints, size):
    return lambda r, scale, sat: gen(r, scale * size, ints, sat)


# The size factors put most instances at --scale 1 where z3 takes 0.1-10 s.
FAMILIES = {
    "swap_ax": variants(swap, False, 25),
    "swap_int": variants(swap, True, 10),
    "row_ax": variants(row, False, 10),
    "row_int": variants(row, True, 6),
    "ext_ax": variants(ext, False, 40),
    "ext_int": variants(ext, True, 25),
    "auflia": variants(auflia, True, 10),
}


def solve(solvers, path, timeout):
    return {name: run(cmd, path, timeout) for name, cmd in solvers}


def median(xs):
    return "%.2f" % statistics.median(xs) if xs else "-"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=10, help="instances per family (sat and unsat alternate)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarnsol", default="build/tarnsol")
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the instance sizes")
    ap.add_argument("--jobs", type=int, default=1, help="instances run at once")
    ap.add_argument("--family", default="", help="regex over family names")
    ap.add_argument("--fail-dir", default="/tmp/arrbench-fail")
    ap.add_argument("--keep", default="", help="writes the instances to this directory")
    a = ap.parse_args()
    solvers = [("tarnsol", [a.tarnsol]), ("mode2", [a.tarnsol, "-theory.arr.mode=2"])]
    peers = [p for p in ("z3", "cvc5") if shutil.which(p)]
    solvers += [(p, [p]) for p in peers]
    tmp = a.keep or tempfile.mkdtemp()
    os.makedirs(tmp, exist_ok=True)
    fams = [f for f in FAMILIES if re.search(a.family, f)]
    insts = []
    for fam in fams:
        for i in range(a.n):
            r = random.Random("%s-%d-%d" % (fam, a.seed, i))
            logic, lines = FAMILIES[fam](r, a.scale, i % 2 == 0)
            path = os.path.join(tmp, "%s_%d.smt2" % (fam, i))
            with open(path, "w") as f:
                f.write("(set-logic %s)\n" % logic + "\n".join(lines) + "\n(check-sat)\n")
            insts.append((fam, i, path))
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futs = [pool.submit(solve, solvers, path, a.timeout) for _, _, path in insts]
        results = [f.result() for f in futs]
    names = [s[0] for s in solvers]
    ratios = {fam: {n: [] for n in names if n != "z3"} for fam in fams}
    unsolved = {fam: [] for fam in fams}
    bad = []
    for (fam, i, path), res in zip(insts, results):
        answers = {v[0] for v in res.values() if v[0] in ("sat", "unsat")}
        if len(answers) > 1:
            os.makedirs(a.fail_dir, exist_ok=True)
            saved = os.path.join(a.fail_dir, os.path.basename(path))
            shutil.copy(path, saved)
            bad.append("%s %s" % (saved, " ".join("%s=%s" % (n, v[0]) for n, v in res.items())))
        print("%-9s %2d %-5s %s%s" % (fam, i, "sat" if i % 2 == 0 else "unsat",
                                      "  ".join("%s %s %.2f" % (n, v[0], v[1]) for n, v in res.items()),
                                      "  DISAGREE" if len(answers) > 1 else ""))
        for n in ("tarnsol", "mode2"):
            if res[n][0] not in ("sat", "unsat"):
                unsolved[fam].append("%s:%d" % (n, i))
        z3 = res.get("z3")
        if z3 and z3[0] in ("sat", "unsat") and 0.1 <= z3[1] <= 10:
            for n in ratios[fam]:
                ratios[fam][n].append(res[n][1] / z3[1])
    print("disagreements: %d" % len(bad))
    for line in bad:
        print("  " + line)
    others = [n for n in names if n != "z3"]
    print("median time ratio to z3 over the instances z3 solves in 0.1-10 s (%s); an unsolved "
          "instance counts at its time, so a median over unsolved ones is a lower bound" % ", ".join(others))
    every = {n: [] for n in others}
    for fam in fams:
        for n in others:
            every[n] += ratios[fam][n]
        print("%-9s %s over %d instances; unsolved %s" %
              (fam, "  ".join("%s %s" % (n, median(ratios[fam][n])) for n in others),
               len(ratios[fam]["tarnsol"]), unsolved[fam] or "-"))
    print("%-9s %s over %d instances" % ("all", "  ".join("%s %s" % (n, median(every[n])) for n in others),
                                         len(every["tarnsol"])))


if __name__ == "__main__":
    main()
