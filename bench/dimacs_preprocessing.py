#!/usr/bin/env python3
"""Compares `tarnsol -input=dimacs` under SAT-level preprocessing modes 0, 1 and 2 with minisat
and cadical (when installed) on the same CNF files, run by hand.

  bench/dimacs_preprocessing.py [--tarnsol PATH] [--limit S] [--wide] [FILE.cnf ...]

Without files it generates the standard set of bench/gen_cnf.py (with --wide the wide set) into
a temporary directory. Every configuration runs each file once under one CPU time limit (60 s
by default). Answers must agree, and every model tarnsol prints must satisfy its file. Per
configuration the summary gives the solved count, the median time ratio against minisat over
the files minisat solves in 0.1 s to 10 s, and against cadical likewise.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dimacs_vs_minisat  # noqa: E402  (shared runner)


def limit_cpu(seconds):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_CPU, (seconds, seconds + 1))
    return set_limit


def run(cmd, limit):
    """Returns (answer, CPU seconds, stdout); answer is sat, unsat or '?'."""
    return dimacs_vs_minisat.run(cmd, timeout=limit * 3 + 10, preexec_fn=limit_cpu(limit))


def model_ok(path, out):
    """Whether the v lines name every variable of the file and satisfy every clause."""
    value = {}
    for line in out.splitlines():
        if line.startswith("v "):
            for tok in line.split()[1:]:
                x = int(tok)
                if x:
                    value[abs(x)] = x > 0
    clause = []
    with open(path) as f:
        for line in f:
            if line.startswith(("c", "p")):
                continue
            if line.startswith("%"):
                break
            for tok in line.split():
                x = int(tok)
                if x == 0:
                    if not any(value.get(abs(l)) == (l > 0) for l in clause):
                        return False
                    clause = []
                else:
                    if abs(x) not in value:
                        return False
                    clause.append(x)
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarnsol", default=os.path.join(HERE, "..", "build", "tarnsol"))
    ap.add_argument("--limit", type=int, default=60)
    ap.add_argument("--wide", action="store_true")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()

    files = a.files
    tmp = None
    if not files:
        tmp = tempfile.mkdtemp()
        gen = [sys.executable, os.path.join(HERE, "gen_cnf.py"), tmp] + (["--wide"] if a.wide else [])
        subprocess.run(gen, check=True, stdout=subprocess.DEVNULL)
        files = sorted(os.path.join(tmp, f) for f in os.listdir(tmp) if f.endswith(".cnf"))

    configs = [("mode0", [a.tarnsol, "-input=dimacs", "-model"]),
               ("mode1", [a.tarnsol, "-input=dimacs", "-model", "-dpll.preprocessor.mode=1"]),
               ("mode2", [a.tarnsol, "-input=dimacs", "-model", "-dpll.preprocessor.mode=2"])]
    for peer in ("minisat", "cadical"):
        if shutil.which(peer):
            configs.append((peer, [peer]))
    names = [c[0] for c in configs]
    times = {n: {} for n in names}
    bad = 0
    print("%-32s" % "file" + "".join("%10s" % n for n in names))
    for path in files:
        answers = {}
        row = "%-32s" % os.path.basename(path)[:32]
        for name, cmd in configs:
            answer, cpu, out = run(cmd + [path], a.limit)
            answers[name] = answer
            if answer != "?":
                times[name][path] = cpu
            if name.startswith("mode") and answer == "sat" and not model_ok(path, out):
                print("BAD MODEL", name, path)
                bad += 1
            row += "%10s" % ("%.2f" % cpu if answer != "?" else "-")
        known = {v for v in answers.values() if v != "?"}
        if len(known) > 1:
            print("DISAGREE", path, answers)
            bad += 1
        print(row)

    print()
    print("%-8s %7s %12s %12s" % ("config", "solved", "vs minisat", "vs cadical"))
    for name in names:
        cols = []
        for ref in ("minisat", "cadical"):
            if ref not in times or ref == name:
                cols.append("-")
                continue
            r = [times[name][f] / times[ref][f] for f in times[ref]
                 if 0.1 <= times[ref][f] <= 10 and f in times[name]]
            cols.append("%.2f" % statistics.median(r) if r else "-")
        print("%-8s %7d %12s %12s" % (name, len(times[name]), cols[0], cols[1]))
    if tmp:
        shutil.rmtree(tmp)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
