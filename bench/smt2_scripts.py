#!/usr/bin/env python3
"""Times the SMT-LIB v2 front end on large generated scripts, beside other solvers.

Scripts: many easy EUF assertions; many rounds of push, assert, check-sat, pop; a deep let
chain. Each solver runs each script a few times; the median wall time is printed side by side
with the ratio to the reference solver (z3 when installed, else cvc5). Run by hand; nothing in
CI depends on the timings.

Usage: bench/smt2_scripts.py [--tarnsol PATH] [--scale F] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def euf_assertions(n):
    out = ["(set-logic QF_UF)", "(declare-sort U 0)", "(declare-fun f (U) U)"]
    out += ["(declare-fun c%d () U)" % i for i in range(n + 1)]
    out += ["(assert (= (f c%d) c%d))" % (i, i + 1) for i in range(n)]
    out += ["(check-sat)", "(exit)"]
    return "\n".join(out) + "\n"


def push_pop_rounds(n):
    out = ["(set-logic QF_UF)", "(declare-sort U 0)", "(declare-fun f (U) U)",
           "(declare-fun a () U)", "(declare-fun b () U)", "(assert (= (f a) b))"]
    for i in range(n):
        out += ["(push 1)", "(assert (%s (f b) a))" % ("=" if i % 2 else "distinct"),
                "(check-sat)", "(pop 1)"]
    out.append("(exit)")
    return "\n".join(out) + "\n"


def let_chain(n):
    body = ["(set-logic QF_UF)", "(declare-sort U 0)", "(declare-fun f (U) U)",
            "(declare-fun x () U)", "(assert "]
    text = "".join("(let ((v%d %s)) " % (i, "x" if i == 0 else "(f v%d)" % (i - 1))
                   for i in range(n))
    text += "(= v%d x)" % (n - 1) + ")" * n
    return "\n".join(body) + text + ")\n(check-sat)\n(exit)\n"


def time_run(cmd, path, runs, limit):
    times = []
    answer = None
    for _ in range(runs):
        t = time.monotonic()
        try:
            p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=limit)
        except subprocess.TimeoutExpired:
            return float("inf"), "timeout"
        times.append(time.monotonic() - t)
        answer = p.stdout.strip().splitlines()[-1:] if p.stdout.strip() else ["(no output)"]
    return statistics.median(times), answer[0] if answer else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--limit", type=float, default=120, help="seconds per run")
    a = ap.parse_args()
    solvers = [("tarnsol", [a.tarnsol])]
    for name, cmd in (("z3", ["z3", "-smt2"]), ("cvc5", ["cvc5", "--lang=smt2"])):
        if shutil.which(name):
            solvers.append((name, cmd))
    ref = "z3" if shutil.which("z3") else "cvc5"
    cases = [("euf_assertions", euf_assertions, 10 ** 6), ("push_pop_rounds", push_pop_rounds, 10 ** 4),
             ("let_chain", let_chain, 10 ** 5)]
    with tempfile.TemporaryDirectory() as d:
        print("%-16s" % "script" + "".join("%22s" % s for s, _ in solvers) + "  ratio to " + ref)
        for name, gen, n in cases:
            path = os.path.join(d, name + ".smt2")
            with open(path, "w") as f:
                f.write(gen(max(1, int(n * a.scale))))
            # Only the script with several checks needs another solver's incremental mode.
            results = {s: time_run(cmd + (["--incremental"] if s == "cvc5" and
                                          name == "push_pop_rounds" else []), path, a.runs, a.limit)
                       for s, cmd in solvers}
            row = "%-16s" % name
            for s, _ in solvers:
                t, ans = results[s]
                row += "%22s" % ("%.2fs %s" % (t, ans[:8]))
            if ref in results:
                row += "  %.2f" % (results["tarnsol"][0] / max(results[ref][0], 1e-6))
            print(row)


if __name__ == "__main__":
    main()
