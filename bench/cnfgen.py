#!/usr/bin/env python3
"""Generates DIMACS CNF families with a fixed seed, for the test corpus and the benchmark.

  cnfgen.py random N M K SEED [--planted]   random K-CNF, N variables, M clauses
  cnfgen.py php N                           N+1 pigeons in N holes (unsatisfiable)
  cnfgen.py parity N SEED [--sat]           a chain of XORs over N variables, contradictory
                                            unless --sat
  cnfgen.py color N E K SEED                K-colouring of a random graph, N nodes, E edges

The text goes to standard output. Families whose answer is known by construction carry a
"c status: sat" or "c status: unsat" line; the others get it from the labelling step of
bench/dimacs_vs_minisat.sh or by hand.
"""
import random
import sys


def emit(nvars, clauses, status=None, comment=None):
    out = []
    if comment:
        out.append("c " + comment)
    if status:
        out.append("c status: " + status)
    out.append("p cnf %d %d" % (nvars, len(clauses)))
    for c in clauses:
        out.append(" ".join(str(l) for l in c) + " 0")
    sys.stdout.write("\n".join(out) + "\n")


def random_kcnf(n, m, k, seed, planted):
    rng = random.Random(seed)
    model = [rng.random() < 0.5 for _ in range(n + 1)]
    clauses = []
    while len(clauses) < m:
        vs = rng.sample(range(1, n + 1), k)
        c = [v if rng.random() < 0.5 else -v for v in vs]
        if planted and not any((l > 0) == model[abs(l)] for l in c):
            continue
        clauses.append(c)
    emit(n, clauses, "sat" if planted else None,
         "random %d-cnf n=%d m=%d seed=%d%s" % (k, n, m, seed, " planted" if planted else ""))


def php(n):
    var = lambda p, h: p * n + h + 1
    clauses = [[var(p, h) for h in range(n)] for p in range(n + 1)]
    for h in range(n):
        for p in range(n + 1):
            for q in range(p + 1, n + 1):
                clauses.append([-var(p, h), -var(q, h)])
    emit((n + 1) * n, clauses, "unsat", "pigeonhole %d" % n)


def xor_clauses(vs, parity):
    """Clauses of XOR(vs) == parity over 3 variables or fewer."""
    out = []
    for mask in range(1 << len(vs)):
        # Forbid each assignment (bit i: vs[i] true) with the wrong parity.
        if bin(mask).count("1") % 2 != parity:
            out.append([-v if (mask >> i) & 1 else v for i, v in enumerate(vs)])
    return out


def parity(n, seed, sat):
    """x1 ^ ... ^ xn = p through auxiliary chain variables, plus a contradiction unless sat."""
    rng = random.Random(seed)
    perm = list(range(1, n + 1))
    rng.shuffle(perm)
    clauses = []
    nv = n
    acc = perm[0]
    for v in perm[1:]:
        nv += 1
        clauses += xor_clauses([acc, v, nv], 0)  # nv = acc ^ v
        acc = nv
    clauses.append([acc])
    # A second chain over another order must agree; with the opposite parity it cannot.
    rng.shuffle(perm)
    acc = perm[0]
    for v in perm[1:]:
        nv += 1
        clauses += xor_clauses([acc, v, nv], 0)
        acc = nv
    clauses.append([acc] if sat else [-acc])
    rng.shuffle(clauses)
    emit(nv, clauses, "sat" if sat else "unsat", "parity n=%d seed=%d" % (n, seed))


def color(n, e, k, seed):
    rng = random.Random(seed)
    var = lambda node, c: node * k + c + 1
    clauses = [[var(v, c) for c in range(k)] for v in range(n)]
    for v in range(n):
        for c in range(k):
            for d in range(c + 1, k):
                clauses.append([-var(v, c), -var(v, d)])
    edges = set()
    while len(edges) < e:
        a, b = rng.sample(range(n), 2)
        edges.add((min(a, b), max(a, b)))
    for a, b in sorted(edges):
        for c in range(k):
            clauses.append([-var(a, c), -var(b, c)])
    emit(n * k, clauses, None, "%d-colouring n=%d e=%d seed=%d" % (k, n, e, seed))


def main(argv):
    kind = argv[1]
    if kind == "random":
        random_kcnf(int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]), "--planted" in argv)
    elif kind == "php":
        php(int(argv[2]))
    elif kind == "parity":
        parity(int(argv[2]), int(argv[3]), "--sat" in argv)
    elif kind == "color":
        color(int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
