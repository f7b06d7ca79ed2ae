#!/usr/bin/env python3
"""Differential test of interpolation, run by hand.

Generates random split problems: formulas asserted in 2-5 interpolation groups, with push and
pop, formulas that reduce to false and checks in between. After every check tarnsol answers
sat or unsat; after an unsat one it is asked for interpolants of random A sides (every other
group is B). An oracle solver checks each answer against the assertions on the stack, and each
interpolant I of A and B: A and (not I) must be unsatisfiable, I and B must be unsatisfiable,
and I must parse in a script that declares only the symbols both A and B use.

Only the Boolean logic exists for now; --logic is the hook for theories to come.

Usage: scripts/diff_itp.py [-n COUNT] [--seed S] [--mode 0|1|2] [--shallow] [--cores]
                           [--simplify-proofs] [--tarnsol PATH] [--oracle z3|cvc5] [--keep DIR]
Exit status 1 when an answer differs or an interpolant is invalid.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys

LOGICS = ["QF_BOOL"]


def rand_formula(r, atoms, depth):
    if depth == 0 or r.random() < 0.3:
        a = r.choice(atoms)
        return a if r.random() < 0.5 else "(not %s)" % a
    op = r.choice(["and", "or", "or", "=>", "=", "xor", "not-or", "ite"])
    x = rand_formula(r, atoms, depth - 1)
    y = rand_formula(r, atoms, depth - 1)
    if op == "not-or":
        return "(not (or %s %s))" % (x, y)
    if op == "ite":
        return "(ite %s %s %s)" % (rand_formula(r, atoms, depth - 1), x, y)
    return "(%s %s %s)" % (op, x, y)


def symbols(text):
    return set(re.findall(r"\bp\d+\b", text))


class Problem:
    """One random script; `queries` lists, per check, the live assertions (formula, group)
    and the A sides asked for after it."""

    def __init__(self, r):
        n_atoms = r.randint(3, 9)
        self.atoms = ["p%d" % i for i in range(n_atoms)]
        self.n_groups = r.randint(2, 5)
        lines = ["(set-option :produce-interpolants true)", "(set-logic QF_UF)"]
        lines += ["(declare-fun %s () Bool)" % a for a in self.atoms]
        stack = []
        self.checks = []
        for _ in range(r.randint(4, 16)):
            op = r.random()
            if op < 0.6:
                g = r.randrange(self.n_groups)
                f = "false" if r.random() < 0.04 else rand_formula(r, self.atoms, r.randint(1, 3))
                lines.append("(assert (! %s :interpolation-group g%d))" % (f, g))
                stack.append((f, g))
            elif op < 0.7:
                lines.append("(push 1)")
                stack.append(None)
            elif op < 0.8 and None in stack:
                lines.append("(pop 1)")
                while stack.pop() is not None:
                    pass
            else:
                lines.append("(check-sat)")
                sides = []
                for _ in range(3):
                    a = [g for g in range(self.n_groups) if r.random() < 0.5]
                    sides.append(a)
                    # Names never used in an assertion are unknown to the interpreter.
                lines.append(None)  # placeholder for the queries, filled below
                self.checks.append((list(stack), sides, len(lines) - 1))
        used = set()
        out = []
        for k, line in enumerate(lines):
            if line is not None:
                out.append(line)
                m = re.search(r":interpolation-group (g\d+)", line)
                if m:
                    used.add(m.group(1))
                continue
            for entry in self.checks:
                if entry[2] == k:
                    for a in entry[1]:
                        names = " ".join("g%d" % g for g in a if "g%d" % g in used)
                        out.append("(get-interpolant (%s))" % names)
        self.script = "\n".join(out) + "\n"
        self.used = used


def run(cmd, script, timeout):
    try:
        p = subprocess.run(cmd, input=script, capture_output=True, text=True, timeout=timeout)
        return p.stdout
    except subprocess.TimeoutExpired:
        return None


def split_answers(text):
    """The top-level answers of the output: words and balanced s-expressions."""
    out, depth, cur = [], 0, ""
    for tok in re.findall(r"\(|\)|\"[^\"]*\"|\|[^|]*\||[^\s()]+", text):
        if depth == 0 and tok not in "()":
            out.append(tok)
            continue
        cur += (" " if cur and tok != ")" and not cur.endswith("(") else "") + tok
        depth += {"(": 1, ")": -1}.get(tok, 0)
        if depth == 0:
            out.append(cur)
            cur = ""
    return out


def sections(text):
    """Oracle output split at the "@k" markers echoed before each problem."""
    out, key = {}, None
    for line in text.splitlines():
        line = line.strip().strip('"')
        if line.startswith("@"):
            key = int(line[1:])
            out[key] = []
        elif key is not None and line:
            out[key].append(line)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--mode", type=int, default=0, choices=[0, 1, 2])
    ap.add_argument("--logic", default="QF_BOOL", choices=LOGICS)
    ap.add_argument("--shallow", action="store_true")
    ap.add_argument("--cores", action="store_true")
    ap.add_argument("--simplify-proofs", action="store_true")
    ap.add_argument("--batch", type=int, default=100, help="problems per oracle run")
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--oracle", default="z3" if shutil.which("z3") else "cvc5")
    ap.add_argument("--keep", default=None)
    a = ap.parse_args()
    cmd = [a.tarnsol, "-dpll.interpolation_mode=%d" % a.mode]
    if a.shallow:
        cmd.append("-shallow_incrementality=true")
    if a.cores:
        cmd.append("-unsat_core_generation=1")
    if a.simplify_proofs:
        cmd.append("-dpll.proof_simplification=true")
    oracle = [a.oracle, "-in"] if a.oracle == "z3" else [a.oracle, "--incremental", "-q"]
    stats = dict(problems=0, checks=0, unsat=0, interpolants=0, wrong_answers=0,
                 invalid=0, errors=0, timeouts=0)
    bad = []

    def report(k, p, out, fault):
        bad.append((k, p.script, out, fault))
        if a.keep:
            os.makedirs(a.keep, exist_ok=True)
            with open(os.path.join(a.keep, "itp%d.smt2" % k), "w") as f:
                f.write(p.script)

    for first in range(0, a.n, a.batch):
        full, shared_checks, expect, runs = [], [], {}, {}
        problems = {}
        for k in range(first, min(a.n, first + a.batch)):
            problems[k] = Problem(random.Random(a.seed * 1000003 + k))
            stats["problems"] += 1
        # One solver run for the batch, the problems separated by resets; a batch that does not
        # finish runs again one problem at a time.
        batch = "".join('(echo "@%d")\n%s(reset)\n' % (k, p.script) for k, p in problems.items())
        out = run(cmd, batch + '(echo "@-1")\n', 60 + 5 * len(problems))
        outs = {k: "\n".join(v) for k, v in sections(out).items()} if out else {}
        if outs.pop(-1, None) is None:
            outs = {k: run(cmd, p.script, 30) for k, p in problems.items()}
        for k, p in problems.items():
            out = outs.get(k)
            if out is None:
                stats["timeouts"] += 1
                continue
            runs[k] = (p, out)
            answers = split_answers(out)
            decls = "".join("(declare-fun %s () Bool)\n" % x for x in p.atoms)
            full.append('(echo "@%d")\n(push 1)\n%s' % (k, decls))
            shared = ['(echo "@%d")\n' % k]
            exp = []
            pos = 0
            for live, sides, _ in p.checks:
                stats["checks"] += 1
                ans = answers[pos] if pos < len(answers) else "?"
                pos += 1
                formulas = [f for f, _ in filter(None, live)]
                full.append("(push 1)\n%s(check-sat)\n(pop 1)\n" %
                            "".join("(assert %s)\n" % f for f in formulas))
                exp.append(("answer", ans))
                if ans != "unsat":
                    pos += len(sides)  # after sat each request answers an error
                    continue
                stats["unsat"] += 1
                for side in sides:
                    itp = answers[pos] if pos < len(answers) else "?"
                    pos += 1
                    if itp.startswith("(error") or itp == "?":
                        stats["errors"] += 1
                        report(k, p, out, "error " + itp)
                        continue
                    stats["interpolants"] += 1
                    in_a = lambda g: g in side and "g%d" % g in p.used
                    a_part = [f for f, g in filter(None, live) if in_a(g)]
                    b_part = [f for f, g in filter(None, live) if not in_a(g)]
                    full.append("(push 1)\n%s(assert (not %s))\n(check-sat)\n(pop 1)\n" %
                                ("".join("(assert %s)\n" % f for f in a_part), itp))
                    exp.append(("unsat", itp))
                    full.append("(push 1)\n%s(assert %s)\n(check-sat)\n(pop 1)\n" %
                                ("".join("(assert %s)\n" % f for f in b_part), itp))
                    exp.append(("unsat", itp))
                    common = symbols(" ".join(a_part)) & symbols(" ".join(b_part))
                    shared.append("(push 1)\n%s(assert %s)\n(pop 1)\n" % (
                        "".join("(declare-fun %s () Bool)\n" % x for x in sorted(common)), itp))
            full.append("(pop 1)\n")
            shared_checks.append("".join(shared))
            expect[k] = exp
        res = run(oracle, "".join(full), 600)
        res2 = run(oracle, "".join(shared_checks), 600)
        if res is None or res2 is None:
            stats["timeouts"] += 1
            continue
        got, parsed = sections(res), sections(res2)
        for k, exp in expect.items():
            p, out = runs[k]
            fault = None
            answers = got.get(k, [])
            for (kind, what), o in zip(exp, answers + ["?"] * len(exp)):
                if kind == "answer":
                    if what != o:
                        stats["wrong_answers"] += 1
                        fault = "answer %s, oracle %s" % (what, o)
                elif o != "unsat":
                    stats["invalid"] += 1
                    fault = "invalid interpolant %s (oracle %s)" % (what, o)
            if not fault and parsed.get(k):
                stats["invalid"] += 1
                fault = "interpolant names a symbol not shared: %s" % parsed[k]
            if fault:
                report(k, p, out, fault)
    print(" ".join("%s=%d" % kv for kv in stats.items()))
    for k, script, out, fault in bad[:5]:
        print("--- problem %d: %s\n%s--- output\n%s" % (k, fault, script, out))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
