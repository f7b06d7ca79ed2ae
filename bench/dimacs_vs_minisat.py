#!/usr/bin/env python3
"""Compares `tarnsol -input=dimacs` with minisat on the same CNF files (run by hand).

  bench/dimacs_vs_minisat.py [--tarnsol PATH] [--minisat PATH] [FILE.cnf ...]

Without files it generates the standard set of bench/gen_cnf.py into a temporary directory,
plus one large, easy planted 3-CNF that mostly measures reading. Each file is
run once by each solver; CPU times are those of the child process. Answers must agree. The
summary gives the median ratio tarnsol / minisat over the files on which minisat takes
between 0.1 s and 10 s.
"""
import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TIME_LIMIT = 120


def run(cmd, timeout=TIME_LIMIT, preexec_fn=None):
    """Runs cmd; returns (answer, CPU seconds, stdout). Answer: sat, unsat or '?'."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=timeout, text=True, preexec_fn=preexec_fn)
        out = p.stdout
    except subprocess.TimeoutExpired:
        out = ""
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    answer = "?"
    for line in out.splitlines():
        line = line.strip()
        if line in ("UNSATISFIABLE", "s UNSATISFIABLE"):
            answer = "unsat"
        elif line in ("SATISFIABLE", "s SATISFIABLE"):
            answer = "sat"
    return answer, cpu, out


def cpu_run(cmd):
    """Runs cmd; returns (answer, CPU seconds)."""
    return run(cmd)[:2]


def write_planted(path, n, m, seed):
    """A large, easy random 3-CNF with a planted model: mostly a test of reading speed."""
    rng = random.Random(seed)
    model = [rng.random() < 0.5 for _ in range(n + 1)]
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (n, m))
        written = 0
        while written < m:
            c = [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), 3)]
            if any((l > 0) == model[abs(l)] for l in c):
                f.write("%d %d %d 0\n" % tuple(c))
                written += 1


def generate(directory):
    subprocess.run([sys.executable, os.path.join(HERE, "gen_cnf.py"), directory], check=True)
    write_planted(os.path.join(directory, "planted-n200000.cnf"), 200000, 600000, 1)
    return sorted(os.path.join(directory, f) for f in os.listdir(directory)
                  if f.endswith(".cnf"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarnsol", default=os.path.join(HERE, "..", "build", "tarnsol"))
    ap.add_argument("--minisat", default="/usr/bin/minisat")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        files = args.files or generate(tmp)
        ratios = []
        print("%-22s %7s %9s %9s %7s" % ("file", "answer", "tarnsol", "minisat", "ratio"))
        for path in files:
            ta, tt = cpu_run([args.tarnsol, "-input=dimacs", path])
            ma, mt = cpu_run([args.minisat, "-verb=0", path])
            flag = "" if ta == ma else "  MISMATCH (minisat: %s)" % ma
            ratio = tt / mt if mt > 0 else float("nan")
            print("%-22s %7s %8.3fs %8.3fs %7.2f%s" %
                  (os.path.basename(path), ta, tt, mt, ratio, flag))
            if 0.1 <= mt <= 10 and ta == ma:
                ratios.append(ratio)
        if ratios:
            print("median ratio tarnsol/minisat over %d files with minisat in [0.1 s, 10 s]: %.2f"
                  % (len(ratios), statistics.median(ratios)))
        else:
            print("no file took minisat between 0.1 s and 10 s")


if __name__ == "__main__":
    main()
