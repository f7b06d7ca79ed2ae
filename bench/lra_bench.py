#!/usr/bin/env python3
"""QF_LRA through the whole path: generated scripts timed on tarnsol, z3 and cvc5 side by side.

Families (each a ladder of growing sizes, from one seed):
  lp       random sparse systems of bounded variables near the feasibility threshold
           (a conjunction: the simplex alone),
  cnf      random 3-clauses over sparse linear atoms with rational constants and strict
           relations (push/pop of bounds, propagation and explanations),
  chain    diamonds: x_i < x_{i+1} through one of two middle variables at every step,
           closed into a cycle (unsat) or left open with a bound (sat),
  bsum     bounded sums: variables in [0, 1] with pairwise exclusions as clauses, a lower
           bound on their sum just above or below what the exclusions allow.
Every script asks for the values of all its variables after a "sat"; each model is checked
exactly (rationals) against every assertion. Instances are kept when z3 takes between --min
and --max seconds (z3 is the reference; without it every instance is kept). The report lists
each kept instance, the answers and times, then the median ratio of tarnsol's time to each
peer's on the instances both solve. Exit status 1 on a disagreement or a wrong model.
Run by hand; nothing in CI depends on it.

Usage: bench/lra_bench.py [--tarnsol PATH] [--seed N] [--min S] [--max S] [--timeout S]
                          [--family NAME]... [--keep DIR]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))

PEERS = {
    "z3": lambda path, t: ["z3", "-smt2", "-T:%d" % (int(t) + 1), path],
    "cvc5": lambda path, t: ["cvc5", "--lang=smt2", "--produce-models",
                             "--tlimit=%d" % int(t * 1000), path],
}


# ---------------------------------------------------------------- problems
# An atom is (coeffs {var: int}, rel, Fraction k): sum coeffs*var rel k. A problem is a list of
# clauses (lists of atoms) over variables x0..x{n-1}.

def num(q):
    q = Fraction(q)
    n = "(/ %d %d)" % (abs(q.numerator), q.denominator) if q.denominator != 1 else str(abs(q.numerator))
    if q.denominator == 1:
        n += ".0"
    return "(- %s)" % n if q < 0 else n


def atom_text(a):
    coeffs, rel, k = a
    terms = []
    for v, c in sorted(coeffs.items()):
        terms.append("x%d" % v if c == 1 else "(* %s x%d)" % (num(c), v))
    lhs = terms[0] if len(terms) == 1 else "(+ %s)" % " ".join(terms)
    return "(%s %s %s)" % (rel, lhs, num(k))


def script(n, clauses):
    out = ["(set-option :produce-models true)", "(set-logic QF_LRA)"]
    out += ["(declare-fun x%d () Real)" % i for i in range(n)]
    for cl in clauses:
        body = [atom_text(a) for a in cl]
        out.append("(assert %s)" % (body[0] if len(body) == 1 else "(or %s)" % " ".join(body)))
    out.append("(check-sat)")
    out.append("(get-value (%s))" % " ".join("x%d" % i for i in range(n)))
    out.append("(exit)")
    return "\n".join(out) + "\n"


def bounds(n, b):
    return [[({v: 1}, ">=", Fraction(-b))] for v in range(n)] + \
           [[({v: 1}, "<=", Fraction(b))] for v in range(n)]


def sparse_atom(rng, n, k, rels):
    coeffs = {}
    while len(coeffs) < min(k, n):
        c = rng.choice([-3, -2, -1, 1, 2, 3])
        coeffs[rng.randrange(n)] = c
    return (coeffs, rng.choice(rels), Fraction(rng.randint(-20, 20), rng.choice([1, 1, 2, 3])))


def fam_lp(rng, size):
    # The shape of bench/la_simplex.cpp's problems: about half of them are infeasible.
    n = 25 * size
    m = int(n * 1.2)
    cl = bounds(n, 10)
    for r in range(m):
        coeffs, _, _ = sparse_atom(rng, n, 3, ["<="])
        b = rng.randint(-10, 10)
        cl.append([(coeffs, "<=", Fraction(-b - 2)) if r % 2 else (coeffs, ">=", Fraction(b + 2))])
    return n, cl


def fam_cnf(rng, size):
    n = 10 * size
    m = int(n * 4.3)
    cl = bounds(n, 50)
    cl += [[sparse_atom(rng, n, 2, ["<", "<=", ">", ">="]) for _ in range(3)] for _ in range(m)]
    return n, cl


def fam_chain(rng, size):
    steps = 6 * size
    # x_i = x[3i], middles y_i = x[3i+1], z_i = x[3i+2]; x_steps = x[3*steps].
    n = 3 * steps + 1
    cl = []
    for i in range(steps):
        x, y, z, x2 = 3 * i, 3 * i + 1, 3 * i + 2, 3 * i + 3
        lt = lambda a, b: ({a: 1, b: -1}, "<", Fraction(0))
        # (x < y and y < x2) or (x < z and z < x2), in clauses.
        cl += [[lt(x, y), lt(x, z)], [lt(x, y), lt(z, x2)], [lt(y, x2), lt(x, z)],
               [lt(y, x2), lt(z, x2)]]
    if rng.random() < 0.5:
        cl.append([({3 * steps: 1, 0: -1}, "<", Fraction(0))])  # closes the cycle: unsat
    else:
        cl.append([({3 * steps: 1, 0: -1}, "<=", Fraction(steps, 2))])
    return n, cl


def fam_bsum(rng, size):
    n = 8 * size
    cl = [[({v: 1}, ">=", Fraction(0))] for v in range(n)] + \
         [[({v: 1}, "<=", Fraction(1))] for v in range(n)]
    # x_i + x_j <= 1 for random pairs, as clauses with a strict alternative.
    for _ in range(2 * n):
        i, j = rng.sample(range(n), 2)
        cl.append([({i: 1, j: 1}, "<=", Fraction(1)), ({i: 1, j: -1}, ">", Fraction(1, 2))])
    cl.append([({v: 1 for v in range(n)}, ">=", Fraction(n, 2) + Fraction(rng.choice([-1, 1]), 3))])
    return n, cl


FAMILIES = {"lp": fam_lp, "cnf": fam_cnf, "chain": fam_chain, "bsum": fam_bsum}


# ---------------------------------------------------------------- answers and models

def parse_sexps(text):
    toks = text.replace("(", " ( ").replace(")", " ) ").split()
    stack, out = [[]], None
    for t in toks:
        if t == "(":
            stack.append([])
        elif t == ")":
            if len(stack) < 2:
                return None
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(t)
    return stack[0] if len(stack) == 1 else None


def value_of(e):
    if isinstance(e, str):
        return Fraction(e)
    head = e[0]
    if head == "-" and len(e) == 2:
        return -value_of(e[1])
    if head == "/" and len(e) == 3:
        return value_of(e[1]) / value_of(e[2])
    if head == "to_real" and len(e) == 2:
        return value_of(e[1])
    raise ValueError("unexpected value %r" % (e,))


def read_model(lines, n):
    exprs = parse_sexps(" ".join(lines))
    if not exprs:
        return None
    model = {}
    for pair in exprs[0] if isinstance(exprs[0], list) else []:
        if isinstance(pair, list) and len(pair) == 2 and isinstance(pair[0], str):
            model[int(pair[0][1:])] = value_of(pair[1])
    return model if len(model) == n else None


def holds(a, model):
    coeffs, rel, k = a
    s = sum(c * model[v] for v, c in coeffs.items())
    return {"<": s < k, "<=": s <= k, ">": s > k, ">=": s >= k, "=": s == k}[rel]


def run(cmd, timeout):
    t0 = time.monotonic()
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout + 2)
        out = p.stdout
    except subprocess.TimeoutExpired:
        return "timeout", [], timeout
    dt = time.monotonic() - t0
    lines = [l for l in out.splitlines() if l.strip()]
    ans = lines[0].strip() if lines else "none"
    if ans not in ("sat", "unsat"):
        ans = "unknown" if ans == "unknown" else ("timeout" if dt >= timeout else ans[:30])
    return ans, lines[1:], dt


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tarnsol", default=os.path.join(HERE, "..", "build", "tarnsol"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--min", type=float, default=0.1, help="least z3 time of a kept instance")
    ap.add_argument("--max", type=float, default=10.0, help="most z3 time of a kept instance")
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--per-family", type=int, default=4, help="instances kept per family")
    ap.add_argument("--family", action="append", choices=sorted(FAMILIES))
    ap.add_argument("--keep", help="directory that receives the kept scripts")
    args = ap.parse_args()

    peers = [p for p in ("z3", "cvc5") if shutil.which(p)]
    tmp = args.keep or tempfile.mkdtemp(prefix="lra_bench_")
    os.makedirs(tmp, exist_ok=True)
    solvers = [("tarnsol", lambda path, t: [args.tarnsol, path])] + [(p, PEERS[p]) for p in peers]
    rows, bad = [], 0
    print("%-12s %-7s" % ("instance", "z3 ans") + "".join("%12s" % s for s, _ in solvers))
    for fam in args.family or sorted(FAMILIES):
        rng = random.Random("%s-%d" % (fam, args.seed))
        kept, size = 0, 1
        while kept < args.per_family and size <= 64:
            n, clauses = FAMILIES[fam](rng, size)
            name = "%s-%d" % (fam, size)
            path = os.path.join(tmp, name + ".smt2")
            with open(path, "w") as f:
                f.write(script(n, clauses))
            size += 1
            results = {}
            if "z3" in peers:
                results["z3"] = run(PEERS["z3"](path, args.max), args.max)
                if results["z3"][0] == "timeout" or results["z3"][2] > args.max:
                    break  # the ladder only gets harder
                if results["z3"][2] < args.min:
                    continue
            kept += 1
            for s, cmd in solvers:
                if s not in results:
                    results[s] = run(cmd(path, args.timeout), args.timeout)
            answers = {r[0] for r in results.values() if r[0] in ("sat", "unsat")}
            notes = []
            if len(answers) > 1:
                bad += 1
                notes.append("DISAGREE")
            for s, (ans, rest, _) in results.items():
                if ans != "sat":
                    continue
                model = read_model(rest, n)
                if model is None or not all(any(holds(a, model) for a in cl) for cl in clauses):
                    bad += s == "tarnsol"
                    notes.append("bad model: " + s)
            rows.append((name, results))
            print("%-12s %-7s" % (name, results.get("z3", ("-",))[0]) +
                  "".join("%12s" % ("%s %.2f" % (results[s][0][:5], results[s][2])) for s, _ in solvers) +
                  ("  " + ", ".join(notes) if notes else ""))
    for p in peers:
        ratios = [r["tarnsol"][2] / r[p][2] for _, r in rows
                  if r["tarnsol"][0] in ("sat", "unsat") and r[p][0] in ("sat", "unsat") and r[p][2] > 0]
        if ratios:
            print("median time ratio tarnsol / %s: %.2f over %d instances" %
                  (p, statistics.median(ratios), len(ratios)))
    print("scripts in %s" % tmp)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
