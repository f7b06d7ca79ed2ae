#!/usr/bin/env python3
"""Writes DIMACS benchmark families for bench_sat_dimacs.

  gen_cnf.py OUTDIR            the standard set (random 3-SAT near the threshold, pigeonhole,
                               graph colouring, factoring, multiplier commutativity miters)
  gen_cnf.py OUTDIR --quick    a small, fast set for smoke runs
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


def coloring(nodes, edges, colors, seed):
    rng = random.Random(seed)
    es = set()
    while len(es) < edges:
        a, b = rng.sample(range(nodes), 2)
        es.add((min(a, b), max(a, b)))
    var = lambda v, c: v * colors + c + 1
    cls = [[var(v, c) for c in range(colors)] for v in range(nodes)]
    for v in range(nodes):
        for c in range(colors):
            for d in range(c + 1, colors):
                cls.append([-var(v, c), -var(v, d)])
    for a, b in sorted(es):
        for c in range(colors):
            cls.append([-var(a, c), -var(b, c)])
    return nodes * colors, cls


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
