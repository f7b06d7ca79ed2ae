#!/usr/bin/env python3
"""Writes DIMACS benchmark families for bench_sat_dimacs.

  gen_cnf.py OUTDIR            the standard set (random 3-SAT near the threshold, pigeonhole,
                               graph colouring, factoring, multiplier commutativity miters)
  gen_cnf.py OUTDIR --quick    a small, fast set for smoke runs
  gen_cnf.py OUTDIR --wide     a larger, varied set: several seeds per family, random 3-, 4-
                               and 5-SAT, planted colourings, parity (Tseitin) formulas and
                               xor-chain miters, unrolled sequential circuits, factoring,
                               multiplier and adder miters, and large easy instances that
                               mostly measure propagation speed
"""
import os
import random
import sys


def write(path, nvars, clauses):
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (nvars, len(clauses)))
        for c in clauses:
            f.write(" ".join(map(str, c)) + " 0\n")


def random_ksat(n, ratio, k, seed):
    rng = random.Random(seed)
    m = int(round(n * ratio))
    cls = []
    for _ in range(m):
        vs = rng.sample(range(1, n + 1), k)
        cls.append([v if rng.random() < 0.5 else -v for v in vs])
    return n, cls


def pigeonhole(holes):
    pigeons = holes + 1
    var = lambda p, h: p * holes + h + 1
    cls = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                cls.append([-var(p, h), -var(q, h)])
    return pigeons * holes, cls


def coloring_clauses(nodes, edges, colors):
    var = lambda v, c: v * colors + c + 1
    cls = [[var(v, c) for c in range(colors)] for v in range(nodes)]
    for v in range(nodes):
        for c in range(colors):
            for d in range(c + 1, colors):
                cls.append([-var(v, c), -var(v, d)])
    for a, b in sorted(edges):
        for c in range(colors):
            cls.append([-var(a, c), -var(b, c)])
    return nodes * colors, cls


def coloring(nodes, edges, colors, seed):
    rng = random.Random(seed)
    es = set()
    while len(es) < edges:
        a, b = rng.sample(range(nodes), 2)
        es.add((min(a, b), max(a, b)))
    return coloring_clauses(nodes, es, colors)


class Circuit:
    """Tseitin encoding of and/xor gates over DIMACS variables."""

    def __init__(self):
        self.n = 0
        self.cls = []

    def new(self):
        self.n += 1
        return self.n

    def and2(self, a, b):
        o = self.new()
        self.cls += [[-o, a], [-o, b], [o, -a, -b]]
        return o

    def or2(self, a, b):
        return -self.and2(-a, -b)

    def xor2(self, a, b):
        o = self.new()
        self.cls += [[-o, a, b], [-o, -a, -b], [o, -a, b], [o, a, -b]]
        return o

    def xor_all(self, lits):
        acc = lits[0]
        for x in lits[1:]:
            acc = self.xor2(acc, x)
        return acc

    def assert_differ(self, xs, ys):
        """At least one pair of corresponding bits differs (the output of a miter)."""
        self.cls.append([self.xor2(a, b) for a, b in zip(xs, ys)])

    def full_add(self, a, b, c):
        t = self.xor2(a, b)
        s = self.xor2(t, c)
        co = self.or2(self.and2(a, b), self.and2(t, c))
        return s, co

    def multiply(self, xs, ys):
        """Array multiplier; returns len(xs) + len(ys) product bits, least significant first."""
        w = len(xs) + len(ys)
        acc = None
        for j, y in enumerate(ys):
            row = [self.and2(x, y) for x in xs]
            if acc is None:
                acc = row + [None] * (w - len(row))
                continue
            carry = None
            for i in range(w - j):
                a = acc[i + j]
                b = row[i] if i < len(row) else None
                bits = [t for t in (a, b, carry) if t is not None]
                if not bits:
                    acc[i + j] = None
                    carry = None
                elif len(bits) == 1:
                    acc[i + j], carry = bits[0], None
                elif len(bits) == 2:
                    acc[i + j], carry = self.xor2(*bits), self.and2(*bits)
                else:
                    acc[i + j], carry = self.full_add(*bits)
        return acc

    def const(self, lit, value):
        self.cls.append([lit if value else -lit])


def factoring(n_value, bits):
    c = Circuit()
    xs = [c.new() for _ in range(bits)]
    ys = [c.new() for _ in range(bits)]
    prod = c.multiply(xs, ys)
    for i, p in enumerate(prod):
        if p is None:
            if (n_value >> i) & 1:
                c.cls.append([])
        else:
            c.const(p, (n_value >> i) & 1)
    # Exclude the trivial factors 1 (both operands must exceed 1).
    c.cls.append(xs[1:])
    c.cls.append(ys[1:])
    return c.n, c.cls


def miter_commutative(bits):
    c = Circuit()
    xs = [c.new() for _ in range(bits)]
    ys = [c.new() for _ in range(bits)]
    p1 = c.multiply(xs, ys)
    p2 = c.multiply(ys, xs)
    diffs = [c.xor2(a, b) for a, b in zip(p1, p2) if a is not None and b is not None]
    c.cls.append(diffs)
    return c.n, c.cls


def planted_coloring(nodes, edges, colors, seed):
    """A graph colouring with a hidden proper colouring: satisfiable, hard near 2.3 n edges."""
    rng = random.Random(seed)
    hidden = [rng.randrange(colors) for _ in range(nodes)]
    es = set()
    while len(es) < edges:
        a, b = rng.sample(range(nodes), 2)
        if hidden[a] != hidden[b]:
            es.add((min(a, b), max(a, b)))
    return coloring_clauses(nodes, es, colors)


def xor_clauses(lits, parity):
    """Clauses saying that the xor of lits is parity: one clause per assignment of the wrong
    parity, falsified by exactly that assignment (2^(k-1) clauses for k literals)."""
    cls = []
    for m in range(1 << len(lits)):
        if bin(m).count("1") % 2 != parity:
            cls.append([-l if (m >> i) & 1 else l for i, l in enumerate(lits)])
    return cls


def tseitin_parity(nodes, degree, seed):
    """Tseitin formula of a random regular-ish graph with odd total charge: unsatisfiable."""
    rng = random.Random(seed)
    while True:
        stubs = [v for v in range(nodes) for _ in range(degree)]
        rng.shuffle(stubs)
        edges = [(stubs[i], stubs[i + 1]) for i in range(0, len(stubs), 2)]
        if all(a != b for a, b in edges):
            break
    charge = [0] * nodes
    charge[rng.randrange(nodes)] = 1
    incident = [[] for _ in range(nodes)]
    for i, (a, b) in enumerate(edges):
        incident[a].append(i + 1)
        incident[b].append(i + 1)
    cls = []
    for v in range(nodes):
        cls += xor_clauses(incident[v], charge[v])
    return len(edges), cls


def xor_chain_miter(n, seed):
    """x1 xor ... xor xn computed in two orders, the outputs asserted different: unsatisfiable."""
    rng = random.Random(seed)
    c = Circuit()
    xs = [c.new() for _ in range(n)]
    a = c.xor_all(xs)
    perm = xs[:]
    rng.shuffle(perm)
    b = c.xor_all(perm)
    c.cls.append([a, b])
    c.cls.append([-a, -b])
    return c.n, c.cls


def parity_learning(n, samples, seed):
    """Find a secret bit vector of n bits from random parity samples (satisfiable)."""
    rng = random.Random(seed)
    secret = [rng.random() < 0.5 for _ in range(n)]
    c = Circuit()
    xs = [c.new() for _ in range(n)]
    for _ in range(samples):
        subset = [i for i in range(n) if rng.random() < 0.5] or [0]
        c.const(c.xor_all([xs[i] for i in subset]), sum(secret[i] for i in subset) % 2 == 1)
    return c.n, c.cls


def nlfsr_bmc(n, steps, seed):
    """A nonlinear feedback shift register of n bits unrolled `steps` times from an unknown
    state, with a nonlinear filter of its state observed at every step; the observations come
    from a hidden start state, so the instance is satisfiable."""
    rng = random.Random(seed)
    t = rng.sample(range(1, n), 9)
    hidden = [rng.random() < 0.5 for _ in range(n)]
    c = Circuit()
    state = [c.new() for _ in range(n)]
    sim = hidden[:]
    for _ in range(steps):
        out = c.xor2(c.xor2(state[t[0]], c.and2(state[t[1]], state[t[2]])),
                     c.and2(state[t[3]], state[t[4]]))
        c.const(out, (sim[t[0]] != (sim[t[1]] and sim[t[2]])) != (sim[t[3]] and sim[t[4]]))
        fb = c.xor2(c.xor2(state[0], state[t[5]]),
                    c.xor2(c.and2(state[t[6]], state[t[7]]), state[t[8]]))
        sim_fb = (sim[0] != sim[t[5]]) != ((sim[t[6]] and sim[t[7]]) != sim[t[8]])
        state = state[1:] + [fb]
        sim = sim[1:] + [sim_fb]
    return c.n, c.cls


def counter_bmc(bits, depth, target):
    """A binary counter with an enable input, unrolled `depth` steps from 0; asks whether it
    can show `target` at the last step (satisfiable exactly when target <= depth)."""
    c = Circuit()
    zero = c.new()
    c.const(zero, False)
    state = [zero] * bits
    for _ in range(depth):
        carry = c.new()  # enable input
        new = []
        for b in state:
            new.append(c.xor2(b, carry))
            carry = c.and2(b, carry)
        state = new
    for i, b in enumerate(state):
        c.const(b, (target >> i) & 1)
    return c.n, c.cls


def adder(c, xs, ys):
    carry = None
    out = []
    for x, y in zip(xs, ys):
        if carry is None:
            out.append(c.xor2(x, y))
            carry = c.and2(x, y)
        else:
            s, carry = c.full_add(x, y, carry)
            out.append(s)
    return out


def miter_assoc_add(bits):
    """(a + b) + c against a + (b + c) modulo 2^bits: unsatisfiable."""
    c = Circuit()
    a, b, d = ([c.new() for _ in range(bits)] for _ in range(3))
    l = adder(c, adder(c, a, b), d)
    c.assert_differ(l, adder(c, a, adder(c, b, d)))
    return c.n, c.cls


def miter_add_comm(bits):
    """a + b against b + a over a wide ripple-carry adder: unsatisfiable, large and easy."""
    c = Circuit()
    a, b = ([c.new() for _ in range(bits)] for _ in range(2))
    l = adder(c, a, b)
    c.assert_differ(l, adder(c, b, a))
    return c.n, c.cls


def miter_distrib(bits):
    """a * (b + c) against a * b + a * c (low bits): unsatisfiable."""
    c = Circuit()
    a, b, d = ([c.new() for _ in range(bits)] for _ in range(3))
    l = c.multiply(a, adder(c, b, d))[:bits]
    c.assert_differ(l, adder(c, c.multiply(a, b)[:bits], c.multiply(a, d)[:bits]))
    return c.n, c.cls


def planted_3sat(n, m, seed):
    """A random 3-CNF satisfied by a hidden assignment (easy when m / n is far from 4.26)."""
    rng = random.Random(seed)
    model = [rng.random() < 0.5 for _ in range(n + 1)]
    cls = []
    while len(cls) < m:
        c = [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), 3)]
        if any((l > 0) == model[abs(l)] for l in c):
            cls.append(c)
    return n, cls


def wide(out):
    def w(name, inst):
        write(os.path.join(out, name + ".cnf"), *inst)

    for n in (200, 250, 300):
        for s in range(6):
            w("r3sat-n%d-s%d" % (n, s), random_ksat(n, 4.26, 3, 7000 * n + s))
    for s in range(6):
        w("r4sat-n90-s%d" % s, random_ksat(90, 9.93, 4, 500 + s))
    for s in range(8):
        w("r5sat-n60-s%d" % s, random_ksat(60, 21.1, 5, 900 + s))
    for s in range(6):
        w("color3-n500-s%d" % s, coloring(500, 1150, 3, 300 + s))
    for s in range(6):
        w("color4-n160-s%d" % s, coloring(160, 680, 4, 600 + s))
    for s in range(6):
        w("flat3-n400-s%d" % s, planted_coloring(400, 920, 3, 40 + s))
    for h in (8, 9):
        w("php-%d" % h, pigeonhole(h))
    for s in range(4):
        w("tseitin-n40-s%d" % s, tseitin_parity(40, 3, s))
    for s in range(4):
        w("xorchain-n%d-s%d" % (24 + 2 * s, s), xor_chain_miter(24 + 2 * s, s))
    for s in range(4):
        w("parity-n32-s%d" % s, parity_learning(32, 40, s))
    for s in range(4):
        w("nlfsr-n90-s%d" % s, nlfsr_bmc(90, 112, 60 + s))
    for d, t in ((60, 60), (60, 61)):
        w("bmc-counter-d%d-t%d" % (d, t), counter_bmc(8, d, t))
    rng = random.Random(11)
    primes = [p for p in range(1 << 14, 1 << 15) if is_prime(p)]
    for i in range(5):
        p, q = rng.sample(primes, 2)
        w("factor-sat-%d" % i, factoring(p * q, 16))
    big_primes = [p for p in range(1 << 27, (1 << 27) + 4000) if is_prime(p)]
    for i, p in enumerate(big_primes[:4]):
        w("factor-unsat-%d" % i, factoring(p, 15))
    for b in (6, 7, 8):
        w("miter-mulcomm-%d" % b, miter_commutative(b))
    for b in (5, 6):
        w("miter-distrib-%d" % b, miter_distrib(b))
    for b in (24, 32):
        w("miter-addassoc-%d" % b, miter_assoc_add(b))
    for s in range(2):
        w("large-planted-n300k-s%d" % s, planted_3sat(300000, 900000, s))
    w("large-addcomm-1000", miter_add_comm(1000))


def is_prime(n):
    if n < 2:
        return False
    d = 2
    while d * d <= n:
        if n % d == 0:
            return False
        d += 1
    return True


def main():
    out = sys.argv[1]
    quick = "--quick" in sys.argv
    os.makedirs(out, exist_ok=True)
    if "--wide" in sys.argv:
        wide(out)
        return
    if quick:
        for s in range(3):
            write(os.path.join(out, "r3sat-n100-s%d.cnf" % s), *random_ksat(100, 4.26, 3, s))
        write(os.path.join(out, "php-7.cnf"), *pigeonhole(7))
        write(os.path.join(out, "miter-6.cnf"), *miter_commutative(6))
        return
    for n in (220, 250, 280):
        for s in range(4):
            write(os.path.join(out, "r3sat-n%d-s%d.cnf" % (n, s)), *random_ksat(n, 4.26, 3, 1000 * n + s))
    for s in range(3):
        write(os.path.join(out, "r5sat-n60-s%d.cnf" % s), *random_ksat(60, 21.1, 5, s))
    for h in (8, 9):
        write(os.path.join(out, "php-%d.cnf" % h), *pigeonhole(h))
    for s in range(4):
        write(os.path.join(out, "color3-n500-s%d.cnf" % s), *coloring(500, 1150, 3, s))
    for s in range(3):
        write(os.path.join(out, "color4-n160-s%d.cnf" % s), *coloring(160, 680, 4, 100 + s))
    rng = random.Random(7)
    primes = [p for p in range(1 << 13, 1 << 14) if is_prime(p)]
    for i in range(3):
        p, q = rng.sample(primes, 2)
        write(os.path.join(out, "factor-sat-%d.cnf" % i), *factoring(p * q, 15))
    big_primes = [p for p in range(1 << 25, (1 << 25) + 4000) if is_prime(p)]
    for i, p in enumerate(big_primes[:2]):
        write(os.path.join(out, "factor-unsat-%d.cnf" % i), *factoring(p, 14))
    for b in (6, 7):
        write(os.path.join(out, "miter-%d.cnf" % b), *miter_commutative(b))


if __name__ == "__main__":
    main()
