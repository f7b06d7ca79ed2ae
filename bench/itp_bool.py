#!/usr/bin/env python3
"""By-hand benchmark of Boolean interpolation, with z3's plain check-sat beside it.

Writes CNF families split into an A and a B side (random 3-SAT over overlapping variable
sets, pigeonhole split by pigeons, factoring and multiplier miters with one circuit per side,
and a large easy family), runs build/bench/bench_itp_bool on each file and z3 on the same
problem as an SMT-LIB script, and prints per instance and interpolation system the check time
with interpolation off and on, the get_interpolant time, the refutation size and the
interpolant size, then the targets:
  - get_interpolant at most the check that made the refutation (median per family and system);
  - interpolant AND nodes at most 3 x resolution steps + leaf literals on every instance;
  - large easy family: the check with interpolation on at most 1.5 x with it off;
  - check + get_interpolant at most 1.5 x z3's check-sat (median over the instances z3
    solves in 0.1-10 s).
Times are processor times (the solver's check in process; z3's whole run, reading included).

    python3 bench/itp_bool.py [--build build] [--timeout 60] [--quick]
"""
import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_cnf  # noqa: E402
from cputime import run_timed  # noqa: E402


def rand3_overlap(n, seed):
    """Random 3-SAT: A over the first 60% of the variables, B over the last 60%, each side at
    ratio 4 (mostly satisfiable alone, unsatisfiable together)."""
    side = int(0.6 * n)
    _, a = gen_cnf.random_ksat(side, 4.0, 3, seed)
    _, b = gen_cnf.random_ksat(side, 4.0, 3, seed + 1000)
    shift = n - side
    b = [[l + shift if l > 0 else l - shift for l in c] for c in b]
    return n, a, b


def php_by_pigeons(holes):
    """Pigeonhole: A holds the first half of the pigeons (their hole clauses and the exclusions
    among them), B the rest."""
    pigeons = holes + 1
    half = pigeons // 2
    var = lambda p, h: p * holes + h + 1
    a, b = [], []
    for p in range(pigeons):
        (a if p < half else b).append([var(p, h) for h in range(holes)])
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                (a if q < half else b).append([-var(p, h), -var(q, h)])
    return pigeons * holes, a, b


def factoring_split(n_value, bits):
    """A: the multiplier circuit; B: its product fixed to a prime and both factors above 1."""
    c = gen_cnf.Circuit()
    c.multiply([c.new() for _ in range(bits)], [c.new() for _ in range(bits)])
    n, cls = gen_cnf.factoring(n_value, bits)  # the same circuit first, then the constraints
    return n, cls[:len(c.cls)], cls[len(c.cls):]


def mul_miter_split(bits):
    """A: x * y; B: y * x and the miter output over both products."""
    c = gen_cnf.Circuit()
    xs = [c.new() for _ in range(bits)]
    ys = [c.new() for _ in range(bits)]
    p1 = c.multiply(xs, ys)
    k = len(c.cls)
    p2 = c.multiply(ys, xs)
    diffs = [c.xor2(a, b) for a, b in zip(p1, p2) if a is not None and b is not None]
    c.cls.append(diffs)
    return c.n, c.cls[:k], c.cls[k:]


def large_easy(n, seed):
    """Large and easy: planted 3-SAT at ratio 3 on each side (disjoint variables) and an
    implication chain that starts true in A and ends false in B."""
    _, a = gen_cnf.planted_3sat(n, 3 * n, seed)
    _, b = gen_cnf.planted_3sat(n, 3 * n, seed + 1)
    b = [[l + n if l > 0 else l - n for l in c] for c in b]
    chain = list(range(2 * n + 1, 2 * n + 1 + n // 10))
    half = len(chain) // 2
    a += [[chain[0]]] + [[-chain[i], chain[i + 1]] for i in range(half)]
    b += [[-chain[i], chain[i + 1]] for i in range(half, len(chain) - 1)] + [[-chain[-1]]]
    return chain[-1], a, b


def prime_below(n):
    """The largest prime below n (n > 3): a product of two factors above 1 never equals it."""
    p = n - 1 if n % 2 == 0 else n - 2
    while not gen_cnf.is_prime(p):
        p -= 2
    return p


def families(quick):
    if quick:
        return {
            "rand3": [("rand3_%d_%d" % (n, s), rand3_overlap(n, s)) for n in (60,) for s in (1, 2)],
            "php": [("php_%d" % h, php_by_pigeons(h)) for h in (5, 6)],
            "factor": [("factor_6", factoring_split(prime_below(1 << 11), 6))],
            "mulmiter": [("mulmiter_%d" % b, mul_miter_split(b)) for b in (4,)],
            "easy": [("easy_%d" % n, large_easy(n, 1)) for n in (20000,)],
        }
    fam = {
        "rand3": [("rand3_%d_%d" % (n, s), rand3_overlap(n, s))
                  for n in (200, 300, 400) for s in (1, 2, 3)],
        "php": [("php_%d" % h, php_by_pigeons(h)) for h in (6, 7, 8)],
        "mulmiter": [("mulmiter_%d" % b, mul_miter_split(b)) for b in (5, 6, 7)],
        "easy": [("easy_%d" % n, large_easy(n, s)) for n, s in ((20000, 1), (40000, 2),
                                                                 (80000, 3))],
    }
    fam["factor"] = [("factor_%d" % b, factoring_split(prime_below(1 << (2 * b - 1)), b))
                     for b in (9, 10, 11, 12, 13)]
    return fam


def write_split(path, n, a, b):
    with open(path, "w") as f:
        f.write("p cnf %d %d\nc A %d\n" % (n, len(a) + len(b), len(a)))
        for c in a + b:
            f.write(" ".join(map(str, c)) + " 0\n")


def write_smt2(path, n, a, b):
    lit = lambda l: "p%d" % l if l > 0 else "(not p%d)" % -l
    with open(path, "w") as f:
        f.write("(set-logic QF_UF)\n")
        for v in range(1, n + 1):
            f.write("(declare-fun p%d () Bool)\n" % v)
        for c in a + b:
            if not c:
                f.write("(assert false)\n")
            elif len(c) == 1:
                f.write("(assert %s)\n" % lit(c[0]))
            else:
                f.write("(assert (or %s))\n" % " ".join(lit(l) for l in c))
        f.write("(check-sat)\n(exit)\n")


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    bench = os.path.join(args.build, "bench", "bench_itp_bool")
    rows = []
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        for fam, insts in families(args.quick).items():
            for name, (n, a, b) in insts:
                cnf = os.path.join(d, name + ".icnf")
                smt = os.path.join(d, name + ".smt2")
                write_split(cnf, n, a, b)
                write_smt2(smt, n, a, b)
                out, _ = run_timed([bench, cnf], args.timeout * 4)
                zout, zt = run_timed(["z3", smt], args.timeout)
                zans = zout.strip().splitlines()[-1] if zout else "timeout"
                if out is None:
                    print("%-16s tarnsol timeout, z3 %s %.3f" % (name, zans, zt))
                    continue
                f = out.strip().splitlines()[-1].split()
                ans, off = f[1], float(f[2])
                modes = [tuple(float(x) for x in f[3 + 5 * m: 8 + 5 * m]) for m in range(3)]
                if zans in ("sat", "unsat") and zans != ans:
                    failures += 1
                    print("!! %s: tarnsol %s, z3 %s" % (name, ans, zans))
                rows.append((fam, name, ans, off, modes, zans, zt))
                print("%-16s %-5s off %.3f | %s | z3 %s %.3f" % (
                    name, ans, off,
                    " | ".join("on %.3f itp %.4f steps %d leaves %d ands %d" % m for m in modes),
                    zans, zt))
                sys.stdout.flush()
    print()
    print("targets (per interpolation system 0 McMillan, 1 symmetric, 2 McMillan'):")
    for fam in sorted({r[0] for r in rows}):
        fr = [r for r in rows if r[0] == fam and r[2] == "unsat"]
        for m in range(3):
            ratio = median([r[4][m][1] / max(r[4][m][0], 1e-6) for r in fr])
            print("  %-9s mode %d: median get_interpolant / check %.3f (target <= 1)"
                  % (fam, m, ratio))
    worst = max((r[4][m][4] / max(3 * r[4][m][2] + r[4][m][3], 1), r[1], m)
                for r in rows if r[2] == "unsat" for m in range(3))
    print("  interpolant ANDs / (3 steps + leaf literals): worst %.3f (%s, mode %d; target <= 1)"
          % worst)
    easy = [r for r in rows if r[0] == "easy"]
    for m in range(3):
        print("  easy mode %d: check on / off: %s (target <= 1.5)" % (
            m, ", ".join("%.2f" % (r[4][m][0] / max(r[3], 1e-6)) for r in easy)))
    z3ok = [r for r in rows if r[2] == "unsat" and r[5] == "unsat" and 0.1 <= r[6] <= 10]
    for m in range(3):
        print("  mode %d: median (check + get_interpolant) / z3 over %d instances: %.3f "
              "(target <= 1.5)" % (m, len(z3ok), median(
                  [(r[4][m][0] + r[4][m][1]) / r[6] for r in z3ok])))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
