#!/usr/bin/env python3
"""By-hand comparison of the AIG-to-CNF conversions on miters (every one unsatisfiable).

Writes the Tseitin and cut-based DIMACS of each miter with build/bench/bench_aig_cnf, solves
every file with cadical, minisat and `tarnsol -input=dimacs`, and runs boolector on the same
miter as an SMT-LIB script (its SAT engine's first status line gives the size of the CNF it
built). Prints one line per miter and solver: answer and wall time.

    python3 bench/aig_cnf.py [--build build] [--timeout 60]
    python3 bench/aig_cnf.py --random-miters 1000   # Tseitin against cuts, cadical only
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

SMT = {
    "miter_mul_comm": "(declare-fun a () (_ BitVec {w}))(declare-fun b () (_ BitVec {w}))"
                      "(assert (distinct (bvmul a b) (bvmul b a)))",
    "miter_add_assoc": "(declare-fun a () (_ BitVec {w}))(declare-fun b () (_ BitVec {w}))"
                       "(declare-fun c () (_ BitVec {w}))"
                       "(assert (distinct (bvadd (bvadd a b) c) (bvadd a (bvadd b c))))",
    "miter_div_identity": "(declare-fun a () (_ BitVec {w}))(declare-fun b () (_ BitVec {w}))"
                          "(assert (distinct b (_ bv0 {w})))"
                          "(assert (not (and (= a (bvadd (bvmul (bvudiv a b) b) (bvurem a b)))"
                          " (bvult (bvurem a b) b))))",
}


def run(cmd, timeout, stdin=None):
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=timeout)
        out = p.stdout + p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", timeout, ""
    wall = time.monotonic() - start
    answer = "unsat" if re.search(r"^s? ?UNSAT", out, re.M | re.I) else (
        "sat" if re.search(r"^s? ?SAT", out, re.M | re.I) else "?")
    return answer, wall, out


def random_miters(bench, n, timeout):
    """Every miter of the two conversions of one random AIG must be unsatisfiable."""
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([bench, "--random-miters", d, str(n)], check=True)
        counts = {}
        for f in sorted(os.listdir(d)):
            answer, _, _ = run(["cadical", "-q", os.path.join(d, f)], timeout)
            counts[answer] = counts.get(answer, 0) + 1
            if answer != "unsat":
                print(f"!! {f}: {answer}")
        print(f"{n} random miters, cadical: {counts}")
        return 0 if counts.get("unsat", 0) == n else 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--random-miters", type=int, default=0,
                    help="check this many Tseitin-against-cuts miters of random AIGs instead")
    args = ap.parse_args()
    bench = os.path.join(args.build, "bench", "bench_aig_cnf")
    if args.random_miters:
        return random_miters(bench, args.random_miters, args.timeout)
    tarnsol = os.path.join(args.build, "tarnsol")
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([bench, d], check=True, stdout=subprocess.DEVNULL)
        files = sorted(f for f in os.listdir(d) if f.endswith(".cnf"))
        print(f"{'file':38} {'solver':9} {'answer':8} {'seconds':>8}")
        disagree = 0
        times = {}  # (file stem, solver) -> seconds, a timeout counting as the limit
        btimes = {}  # miter name -> boolector seconds
        for f in files:
            path = os.path.join(d, f)
            answers = set()
            for name, cmd in (("cadical", ["cadical", "-q", path]),
                              ("minisat", ["minisat", path]),
                              ("tarnsol", [tarnsol, "-input=dimacs", path])):
                answer, wall, _ = run(cmd, args.timeout)
                answers.add(answer)
                times[(f[:-4], name)] = wall
                print(f"{f:38} {name:9} {answer:8} {wall:8.3f}")
            if answers - {"unsat", "timeout"}:
                disagree += 1
                print(f"  !! {f}: {sorted(answers)}")
        for family, text in SMT.items():
            for w in (8, 9, 10, 12, 16, 32, 64):
                if "div" in family and w > 32:
                    continue
                script = "(set-logic QF_BV)" + text.format(w=w) + "(check-sat)(exit)\n"
                answer, wall, out = run(["boolector", "-rwl0", "-v", "-v", "-v", "-v"],
                                        args.timeout, stdin=script)
                m = re.search(r"\[lingeling\] s\S*\s+\S+\s+(\d+)\s+(\d+)", out)
                size = f"vars {m.group(1)} clauses {m.group(2)}" if m else ""
                print(f"{family + '_' + str(w):38} {'boolector':9} {answer:8} {wall:8.3f} {size}")
                if answer == "unsat":
                    btimes[f"{family}_{w}"] = wall
        # Median time over the miters boolector solves in 0.1-10 s, against boolector's.
        window = sorted(n for n, t in btimes.items() if 0.1 <= t <= 10)
        print(f"\n{len(window)} miters where boolector takes 0.1-10 s: {', '.join(window)}")
        if window:
            bmed = statistics.median(btimes[n] for n in window)
            for enc in ("cuts", "tseitin"):
                for name in ("cadical", "minisat", "tarnsol"):
                    med = statistics.median(times.get((f"{n}_{enc}", name), args.timeout)
                                            for n in window)
                    print(f"{name} on the {enc} CNF: median {med:.3f} s, ratio to boolector "
                          f"{med / bmed:.2f} (boolector median {bmed:.3f} s)")
        return 1 if disagree else 0


if __name__ == "__main__":
    sys.exit(main())
