#!/usr/bin/env python3
"""Compares `tarnsol -input=dimacs` under SAT-level preprocessing modes 0, 1 and 2 with minisat
and cadical (when installed) on the same CNF files, run by hand.

  bench/dimacs_preprocessing.py [--tarnsol PATH] [--limit S] [--wide] [--incremental]
                                [FILE.cnf ...]

Without files it generates the standard set of bench/gen_cnf.py (with --wide the wide set) into
a temporary directory. Every configuration runs each file once under one CPU time limit (60 s
by default). Answers must agree, and every model tarnsol prints must satisfy its file. Per
configuration the summary gives the solved count, the median time ratio against minisat over
the files minisat solves in 0.1 s to 10 s, and against cadical likewise.

With --incremental each file is also turned into an incremental SMT-LIB script over Boolean
constants (half the clauses first, then rounds that add clauses inside a frame and outside
it, each followed by a check), run under modes 0, 1 and 2 with the DPLL log at level 2; the
answers of the three modes must agree, and the re-elimination counters that the log reports
(calls, did not reappear, reeliminated, not reeliminated) are summed per mode.
"""
import argparse
import os
import random
import re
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


def read_cnf(path):
    clauses, clause = [], []
    with open(path) as f:
        for line in f:
            if line.startswith(("c", "p")):
                continue
            if line.startswith("%"):
                break
            for tok in line.split():
                x = int(tok)
                if x == 0:
                    clauses.append(clause)
                    clause = []
                else:
                    clause.append(x)
    return clauses


def incremental_script(clauses, seed, rounds=6):
    """Half the clauses, then per round a few inside a frame (popped after its check) and a few
    outside; every check answers over the clauses asserted so far."""
    rng = random.Random(seed)
    order = clauses[:]
    rng.shuffle(order)
    nvars = max((abs(x) for c in clauses for x in c), default=0)
    lit = lambda x: ("p%d" % x) if x > 0 else ("(not p%d)" % -x)
    out = ["(set-logic QF_UF)"] + ["(declare-fun p%d () Bool)" % i for i in range(1, nvars + 1)]
    assert_ = lambda c: out.append("(assert (or %s))" % " ".join(lit(x) for x in c)
                                   if len(c) > 1 else "(assert %s)" % lit(c[0]))
    half = len(order) // 2
    for c in order[:half]:
        assert_(c)
    out.append("(check-sat)")
    rest = order[half:]
    step = max(1, len(rest) // (2 * rounds))
    for r in range(rounds):
        chunk = rest[2 * r * step:(2 * r + 1) * step]
        out.append("(push 1)")
        for c in chunk:
            assert_(c)
        out.append("(check-sat)")
        out.append("(pop 1)")
        for c in rest[(2 * r + 1) * step:(2 * r + 2) * step]:
            assert_(c)
        out.append("(check-sat)")
    return "\n".join(out) + "\n"


COUNTERS = [("calls", "reliminate calls made: "), ("did not reappear", "did not reappear: "),
            ("reeliminated", "reeliminated: "), ("not reeliminated", "not_reeliminated: ")]


def run_incremental(tarnsol, files, limit):
    """Returns False on a disagreement between the modes."""
    ok = True
    totals = {m: {k: 0 for k, _ in COUNTERS} for m in (0, 1, 2)}
    times = {m: {} for m in (0, 1, 2)}
    tmp = tempfile.mkdtemp()
    print()
    print("%-32s" % "incremental" + "".join("%10s" % ("mode%d" % m) for m in (0, 1, 2)) +
          "   reelim calls/again/back (mode 1)")
    for path in files:
        script = os.path.join(tmp, os.path.basename(path) + ".smt2")
        with open(script, "w") as f:
            f.write(incremental_script(read_cnf(path), os.path.basename(path)))
        answers, row, extra = {}, "%-32s" % os.path.basename(path)[:32], ""
        for m in (0, 1, 2):
            cmd = [tarnsol, "-dpll.preprocessor.mode=%d" % m, "-verbosity=2",
                   "-debug.log_sections=DPLL", script]
            t0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            p = subprocess.run(cmd, capture_output=True, text=True, timeout=limit * 3 + 10,
                               preexec_fn=limit_cpu(limit))
            t1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (t1.ru_utime - t0.ru_utime) + (t1.ru_stime - t0.ru_stime)
            lines = [l.strip() for l in p.stdout.splitlines() if l.strip() in ("sat", "unsat")]
            answers[m] = lines
            log = p.stdout + p.stderr
            if p.returncode == 0:
                times[m][path] = cpu
            counts = {}
            for key, text in COUNTERS:
                # Whole words: "reeliminated: " is also the tail of "not_reeliminated: ".
                pattern = r"(?<![\w])" + re.escape(text) + r"(\d+)"
                counts[key] = sum(int(x) for x in re.findall(pattern, log))
                totals[m][key] += counts[key]
            if m == 1:
                extra = "   %d/%d/%d" % (counts["calls"], counts["reeliminated"],
                                         counts["not reeliminated"])
            row += "%10s" % ("%.2f" % cpu if p.returncode == 0 else "-")
        finished = [a for a in answers.values() if a]
        if any(a != finished[0] for a in finished):
            print("DISAGREE", path, answers)
            ok = False
        print(row + extra)
    print()
    for m in (0, 1, 2):
        print("mode%d re-elimination: " % m +
              ", ".join("%s %d" % (k, totals[m][k]) for k, _ in COUNTERS))
    for m in (1, 2):
        r = [times[m][f] / times[0][f] for f in times[0] if f in times[m] and times[0][f] >= 0.05]
        if r:
            print("mode%d / mode0 median time ratio: %.2f over %d scripts" %
                  (m, statistics.median(r), len(r)))
    shutil.rmtree(tmp)
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarnsol", default=os.path.join(HERE, "..", "build", "tarnsol"))
    ap.add_argument("--limit", type=int, default=60)
    ap.add_argument("--wide", action="store_true")
    ap.add_argument("--incremental", action="store_true")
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
    if a.incremental and not run_incremental(a.tarnsol, files, a.limit):
        bad += 1
    if tmp:
        shutil.rmtree(tmp)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
