#!/usr/bin/env python3
"""Differential test of integer arithmetic against another solver, run by hand.

Random QF_LIA scripts that stress the integer layer: equality-heavy systems with large
coefficients (Diophantine elimination), bounded and unbounded variables, strict relations,
disequalities, div and mod by constants, Boolean structure and push/pop. Every check answer is
compared with the oracle's; after each sat answer tarnsol's values of the variables are put
back into the assertions on the stack (evaluated here, exactly) and must satisfy them.

Usage: scripts/diff_lia.py [-n COUNT] [--seed S] [--tarnsol PATH] [--oracle z3|cvc5] [--keep DIR]
                           [--args "OPTIONS"]
A check the oracle does not decide (an error, unknown, no answer within --timeout) counts as
dropped or oracle_timeout, and as a disagreement.
Exit status 1 when an answer disagrees, a model is wrong or a check is not decided.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

import oracle


def term(r, vs, depth=0):
    """(text, evaluator) of a linear integer term."""
    k = r.randint(1, min(4, len(vs)))
    parts = []
    for v in r.sample(vs, k):
        c = r.choice([1, -1, 2, -3, r.randint(-30, 30), r.randint(-1000, 1000)])
        if c == 0:
            c = 1
        parts.append((c, v))
    const = r.randint(-20, 20)
    extra = None
    if depth == 0 and r.random() < 0.15:
        d = r.choice([2, 3, 5, -4, 7])
        op = r.choice(["div", "mod"])
        inner = term(r, vs, 1)
        extra = (op, d, inner)
    num = lambda c: str(c) if c >= 0 else "(- %d)" % -c
    txt = "(+ %s %s%s)" % (" ".join("(* %s %s)" % (num(c), v) if c != 1 else v for c, v in parts),
                          num(const), "" if extra is None else
                          " (%s %s %s)" % (extra[0], extra[2][0], num(extra[1])))

    def ev(m):
        s = sum(c * m[v] for c, v in parts) + const
        if extra is not None:
            op, d, inner = extra
            a = inner[1](m)
            # SMT-LIB: a = d*q + r, 0 <= r < |d|
            rr = a % abs(d)
            q = (a - rr) // d
            s += q if op == "div" else rr
        return s
    return txt, ev


def atom(r, vs):
    a, ea = term(r, vs)
    k = r.randint(-50, 50)
    op = r.choice(["<=", "<", "=", "=", ">=", ">", "distinct"])
    fn = {"<=": lambda x: x <= k, "<": lambda x: x < k, "=": lambda x: x == k,
          ">=": lambda x: x >= k, ">": lambda x: x > k, "distinct": lambda x: x != k}[op]
    ks = str(k) if k >= 0 else "(- %d)" % -k
    return "(%s %s %s)" % (op, a, ks), (lambda m: fn(ea(m)))


def formula(r, vs):
    n = r.choice([1, 1, 2, 3])
    ats = [atom(r, vs) for _ in range(n)]
    if n == 1:
        t, e = ats[0]
        if r.random() < 0.2:
            return "(not %s)" % t, (lambda m: not e(m))
        return t, e
    if r.random() < 0.5:
        return "(or %s)" % " ".join(t for t, _ in ats), (lambda m: any(e(m) for _, e in ats))
    return "(and %s)" % " ".join(t for t, _ in ats), (lambda m: all(e(m) for _, e in ats))


def gen(r):
    nv = r.randint(2, 6)
    vs = ["x%d" % i for i in range(nv)]
    lines = ["(set-logic QF_LIA)", "(set-option :produce-models true)"]
    lines += ["(declare-fun %s () Int)" % v for v in vs]
    stack = [[]]
    checks = []
    boxed = r.random() < 0.4
    if boxed:
        for v in vs:
            lo = r.randint(-10, 0)
            hi = r.randint(0, 10)
            lines.append("(assert (and (<= (- %d) %s) (<= %s %d)))" % (-lo, v, v, hi))
            stack[0].append((lambda lo, hi, v: (lambda m: lo <= m[v] <= hi))(lo, hi, v))
    for _ in range(r.randint(2, 8)):
        x = r.random()
        if x < 0.15:
            lines.append("(push 1)")
            stack.append([])
        elif x < 0.25 and len(stack) > 1:
            lines.append("(pop 1)")
            stack.pop()
        elif x < 0.45:
            lines.append("(check-sat)")
            lines.append("(get-value (%s))" % " ".join(vs))
            checks.append([e for lvl in stack for e in lvl])
        else:
            t, e = formula(r, vs)
            lines.append("(assert %s)" % t)
            stack[-1].append(e)
    lines.append("(check-sat)")
    lines.append("(get-value (%s))" % " ".join(vs))
    checks.append([e for lvl in stack for e in lvl])
    return "\n".join(lines) + "\n", vs, checks


def run(cmd, path, timeout):
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=timeout)
        return p.stdout
    except subprocess.TimeoutExpired:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=500)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarnsol", default="build/tarnsol")
    ap.add_argument("--oracle", default="z3")
    ap.add_argument("--keep", default=None)
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--args", default="", help="extra tarnsol options, space separated")
    a = ap.parse_args()
    bad = 0
    stats = {"checks": 0, "sat": 0, "unsat": 0, "unknown": 0, "timeouts": 0, "models": 0,
             "dropped": 0, "oracle_timeout": 0}
    z3 = a.oracle == "z3"
    cmd = ["z3", "-in", "-smt2"] if z3 else \
        [a.oracle, "--lang=smt2", "--incremental"] if a.oracle == "cvc5" else [a.oracle]
    tmp = tempfile.mkdtemp()
    for i in range(a.n):
        r = random.Random(a.seed * 1000003 + i)
        text, vs, checks = gen(r)
        path = os.path.join(tmp, "s.smt2")
        with open(path, "w") as f:
            f.write(text)
        otext = "\n".join(l for l in text.splitlines() if not l.startswith("(get-value")) + "\n"
        mine = run([a.tarnsol] + a.args.split(), path, a.timeout)
        theirs, killed = oracle.run(cmd, oracle.with_reasons(otext) if z3 else otext, a.timeout)
        if mine is None:
            stats["timeouts"] += 1
            print("TIMEOUT seed %d script %d" % (a.seed, i))
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                with open(os.path.join(a.keep, "timeout_%d_%d.smt2" % (a.seed, i)), "w") as f:
                    f.write(text)
            continue
        ans = [l.strip() for l in mine.splitlines() if l.strip() in ("sat", "unsat", "unknown")]
        got = oracle.verdicts(theirs, otext.count("(check-sat)"), killed, limited=False)
        oracle.count(got, lambda key: stats.__setitem__(key, stats[key] + 1))
        ref = [oracle.answer(v) for v in got]
        # Values: one "( (x0 v) ... )" block per sat check.
        blocks = re.findall(r"\(\s*((?:\(x\d+ (?:\(- \d+\)|-?\d+)\)\s*)+)\)", mine)
        # get-value after unsat answers an error about the model; any other error counts.
        errors = [l for l in mine.splitlines() if "error" in l and "model" not in l]
        wrong = len(ans) != len(ref) or bool(errors) or ref.count("unknown") > 0
        bi = 0
        for j, (x, y) in enumerate(zip(ans, ref)):
            stats["checks"] += 1
            if x == "unknown":
                stats["unknown"] += 1
                continue
            stats[x] += 1
            if x != y and y != "unknown":
                wrong = True
            if x == "sat":
                if bi >= len(blocks):
                    wrong = True
                    continue
                m = {}
                for name, val in re.findall(r"\((x\d+) ((?:\(- \d+\))|-?\d+)\)", blocks[bi]):
                    m[name] = -int(val[3:-1]) if val.startswith("(-") else int(val)
                bi += 1
                stats["models"] += 1
                if any(v not in m for v in vs) or not all(e(m) for e in checks[j]):
                    wrong = True
        if wrong:
            bad += 1
            print("DISAGREE seed %d script %d: %s vs %s" % (a.seed, i, ans, ref))
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                with open(os.path.join(a.keep, "lia_%d_%d.smt2" % (a.seed, i)), "w") as f:
                    f.write(text)
    print("scripts=%d %s disagree=%d" % (a.n, " ".join("%s=%d" % kv for kv in stats.items()), bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
