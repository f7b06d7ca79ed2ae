#!/usr/bin/env python3
"""Compares `tarnsol -input=dimacs` with minisat on the same CNF files (run by hand).

  bench/dimacs_vs_minisat.py [--tarnsol PATH] [--minisat PATH] [FILE.cnf ...]

Without files it generates a fixed set with bench/cnfgen.py into a temporary directory:
random 3-CNF and 5-CNF near the threshold, a large easy planted 3-CNF, pigeonhole and
parity chains. Each file is
run once by each solver; CPU times are those of the child process. Answers must agree. The
summary gives the median ratio tarnsol / minisat over the files on which minisat takes
between 0.1 s and 10 s.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TIME_LIMIT = 120


def cpu_run(cmd):
    """Runs cmd; returns (answer, CPU seconds). Answer: sat, unsat or '?'."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=TIME_LIMIT, text=True)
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
    return answer, cpu


def generate(directory):
    specs = []
    for seed in range(1, 9):
        specs.append(("rand3_250_%d" % seed, ["random", "250", "1065", "3", str(seed)]))
    for seed in range(1, 5):
        specs.append(("rand3_300_%d" % seed, ["random", "300", "1278", "3", str(seed)]))
    specs.append(("planted_200k", ["random", "200000", "600000", "3", "1", "--planted"]))
    specs.append(("php8", ["php", "8"]))
    specs.append(("php9", ["php", "9"]))
    specs.append(("parity_24", ["parity", "24", "1"]))
    specs.append(("parity_28", ["parity", "28", "1"]))
    for seed in range(1, 3):
        specs.append(("rand5_75_%d" % seed, ["random", "75", "1590", "5", str(seed)]))
    files = []
    for name, args in specs:
        path = os.path.join(directory, name + ".cnf")
        with open(path, "w") as f:
            subprocess.run([sys.executable, os.path.join(HERE, "cnfgen.py")] + args, stdout=f,
                           check=True)
        files.append(path)
    return files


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
