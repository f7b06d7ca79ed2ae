#!/usr/bin/env python3
"""Difference-logic families: tarn_dl (difference logic attached to the LA solver), tarnsol, z3
and cvc5 side by side on generated QF_IDL and QF_RDL problems and on the shared QF_IDL and
QF_RDL benchmarks. Answers must agree; prints one line per instance, then the median time of
each solver and the ratios tarn_dl / tarnsol (all, and the unsat instances) and tarn_dl / z3.

Families: job-shop scheduling (disjunctive machine constraints, makespan bound at and above
the machine-load lower bound), diamond chains (every choice of path closes a cycle when the end
is bounded), random difference CNF (2 and 3 literals per clause near the threshold).

Usage: bench/dl_families.py [--build build] [--timeout 20] [--quick] [--shared DIR | --no-shared]
Run by hand; nothing here is a test.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.join(HERE, "..", "..", "shared", "bench", "smt")


def num(v, real):
    s = ("%d.0" % abs(v)) if real else str(abs(v))
    return s if v >= 0 else "(- %s)" % s


def jobshop(jobs, machines, seed, slack, real=False):
    r = random.Random(seed)
    sort = "Real" if real else "Int"
    ops = []  # (job, k, machine, duration)
    for j in range(jobs):
        order = list(range(machines))
        r.shuffle(order)
        for k, m in enumerate(order):
            ops.append((j, k, m, r.randint(1, 9)))
    load = [0] * machines
    length = [0] * jobs
    for j, k, m, d in ops:
        load[m] += d
        length[j] += d
    horizon = int(max(max(load), max(length)) * slack)
    out = ["(set-logic %s)" % ("QF_RDL" if real else "QF_IDL")]
    out += ["(declare-fun s_%d_%d () %s)" % (j, k, sort) for j, k, _, _ in ops]
    out.append("(declare-fun z () %s)" % sort)
    for j, k, m, d in ops:
        out.append("(assert (>= (- s_%d_%d z) 0))" % (j, k))
        if k + 1 < machines:
            out.append("(assert (>= (- s_%d_%d s_%d_%d) %s))" % (j, k + 1, j, k, num(d, real)))
        else:
            out.append("(assert (<= (- s_%d_%d z) %s))" % (j, k, num(horizon - d, real)))
    for a in ops:
        for b in ops:
            if a[2] == b[2] and (a[0], a[1]) < (b[0], b[1]):
                out.append("(assert (or (>= (- s_%d_%d s_%d_%d) %s) (>= (- s_%d_%d s_%d_%d) %s)))" % (
                    a[0], a[1], b[0], b[1], num(b[3], real), b[0], b[1], a[0], a[1], num(a[3], real)))
    out.append("(check-sat)")
    return "\n".join(out) + "\n"


def diamonds(n, sat, real=False):
    sort = "Real" if real else "Int"
    out = ["(set-logic %s)" % ("QF_RDL" if real else "QF_IDL")]
    out += ["(declare-fun x%d () %s)" % (i, sort) for i in range(n + 1)]
    out += ["(declare-fun y%d () %s)" % (i, sort) for i in range(n)]
    out += ["(declare-fun w%d () %s)" % (i, sort) for i in range(n)]
    for i in range(n):
        out.append("(assert (or (and (<= (- y%d x%d) %s) (<= (- x%d y%d) 0)) "
                   "(and (<= (- w%d x%d) %s) (<= (- x%d w%d) 0))))" % (
                       i, i, num(-1, real), i + 1, i, i, i, num(-1, real), i + 1, i))
    out.append("(assert (>= (- x%d x0) %s))" % (n, num(-n if sat else -n + 1, real)))
    out.append("(check-sat)")
    return "\n".join(out) + "\n"


def random_cnf(n, m, k, seed, real=False):
    r = random.Random(seed)
    sort = "Real" if real else "Int"
    out = ["(set-logic %s)" % ("QF_RDL" if real else "QF_IDL")]
    out += ["(declare-fun x%d () %s)" % (i, sort) for i in range(n)]
    for _ in range(m):
        lits = []
        for _ in range(k):
            a, b = r.sample(range(n), 2)
            lits.append("(%s (- x%d x%d) %s)" % (r.choice(["<=", "<", ">=", ">"]), a, b,
                                                 num(r.randint(-10, 10), real)))
        out.append("(assert (or %s))" % " ".join(lits))
    out.append("(check-sat)")
    return "\n".join(out) + "\n"


def instances(quick):
    scale = 1 if quick else 2
    for jobs, machines in ((4, 4), (5, 5), (6, 5), (7, 6))[: 2 * scale]:
        for slack in (1.0, 1.2):
            for real in (False, True):
                yield ("jobshop_%dx%d_%s_%s" % (jobs, machines, slack, "rdl" if real else "idl"),
                       jobshop(jobs, machines, jobs * 31 + machines, slack, real))
    for n in (20, 40, 80)[: 1 + scale]:
        for sat in (False, True):
            yield "diamonds_%d_%s" % (n, "sat" if sat else "unsat"), diamonds(n, sat)
    for n, m in ((30, 240), (40, 330), (60, 500))[: 1 + scale]:
        for seed in range(3):
            for real in (False, True):
                yield ("cnf_%d_%d_%d_%s" % (n, m, seed, "rdl" if real else "idl"),
                       random_cnf(n, m, 2, seed, real))


def run(cmd, path, timeout):
    t0 = time.time()
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=timeout)
        out = [l.strip() for l in p.stdout.splitlines() if l.strip() in ("sat", "unsat")]
        return ",".join(out) or "error", time.time() - t0
    except subprocess.TimeoutExpired:
        return "timeout", timeout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--shared", default=SHARED, help="the shared benchmark folder")
    ap.add_argument("--no-shared", action="store_true")
    a = ap.parse_args()
    solvers = [("tarn_dl", [os.path.join(a.build, "tests", "tarn_dl")]),
               ("tarnsol", [os.path.join(a.build, "tarnsol")]),
               ("z3", ["z3"]), ("cvc5", ["cvc5", "--lang=smt2", "--incremental"])]
    tmp = tempfile.mkdtemp(prefix="dl_families_")
    cases = []
    for name, text in instances(a.quick):
        path = os.path.join(tmp, name + ".smt2")
        with open(path, "w") as f:
            f.write(text)
        cases.append((name, path))
    if not a.no_shared:
        with open(os.path.join(a.shared, "index.tsv")) as f:
            for line in f:
                path, logic, _ = line.rstrip("\n").split("\t")
                if logic in ("QF_IDL", "QF_RDL"):
                    cases.append((os.path.basename(path), os.path.join(a.shared, path)))
    times = {s: [] for s, _ in solvers}
    ratios, unsat_ratios, z3_ratios = [], [], []
    disagree = 0
    print("%-32s %-8s" % ("instance", "answer") + "".join("%10s" % s for s, _ in solvers))
    for name, path in cases:
        res = {s: run(cmd, path, a.timeout) for s, cmd in solvers}
        answers = {v[0] for v in res.values() if v[0] not in ("timeout", "error")}
        if len(answers) > 1:
            disagree += 1
        answer = "/".join(sorted(answers)) or "-"
        for s, _ in solvers:
            times[s].append(res[s][1])
        dl, plain, z3 = res["tarn_dl"][1], res["tarnsol"][1], res["z3"][1]
        if res["tarn_dl"][0] not in ("timeout", "error") and plain > 0:
            ratios.append(dl / plain)
            if answer == "unsat":
                unsat_ratios.append(dl / plain)
            if z3 > 0:
                z3_ratios.append(dl / z3)
        print("%-32s %-8s" % (name[:32], answer) +
              "".join("%10.3f" % res[s][1] for s, _ in solvers) +
              ("  DISAGREE " + str({s: v[0] for s, v in res.items()}) if len(answers) > 1 else ""))
    print("median time: " + ", ".join("%s %.3f s" % (s, statistics.median(t)) for s, t in times.items()))
    if ratios:
        print("tarn_dl/tarnsol median ratio: all %.2f, unsat %.2f; tarn_dl/z3 median ratio %.2f" % (
            statistics.median(ratios), statistics.median(unsat_ratios) if unsat_ratios else 0,
            statistics.median(z3_ratios) if z3_ratios else 0))
    print("disagreements: %d" % disagree)
    return 1 if disagree else 0


if __name__ == "__main__":
    sys.exit(main())
