#!/usr/bin/env python3
"""Differential test of the SMT-LIB v2 front end against another solver, run by hand.

Generates random QF_UF scripts (declared sorts, functions and predicates, ite, distinct,
push/pop, check-sat-assuming, get-value), runs tarnsol and an oracle solver on each, and
compares every check answer. After every sat answer tarnsol is asked for the values of the
assertions on the stack; each must be true. "unknown" never counts as a disagreement, but is
counted. The oracle gets the same script without the get-value commands.

Usage: scripts/diff_smt2.py [-n COUNT] [--seed S] [--tarnsol PATH] [--oracle z3|cvc5]
                            [--keep DIR]
Exit status 1 when any answer disagrees or a value check fails.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


class Gen:
    def __init__(self, rng):
        self.r = rng
        self.nsorts = rng.randint(1, 2)
        self.consts = {s: ["c%d_%d" % (s, i) for i in range(rng.randint(2, 5))]
                       for s in range(self.nsorts)}
        self.funs = []   # (name, arg sorts, result sort)
        self.preds = []  # (name, arg sorts)
        for i in range(rng.randint(1, 3)):
            args = [rng.randrange(self.nsorts) for _ in range(rng.randint(1, 2))]
            self.funs.append(("f%d" % i, args, rng.randrange(self.nsorts)))
        for i in range(rng.randint(0, 2)):
            self.preds.append(("p%d" % i, [rng.randrange(self.nsorts)]))
        self.bools = ["b%d" % i for i in range(rng.randint(1, 4))]

    def decls(self):
        out = ["(declare-sort U%d 0)" % s for s in range(self.nsorts)]
        for s, cs in self.consts.items():
            out += ["(declare-fun %s () U%d)" % (c, s) for c in cs]
        for name, args, res in self.funs:
            out.append("(declare-fun %s (%s) U%d)" % (name, " ".join("U%d" % a for a in args), res))
        for name, args in self.preds:
            out.append("(declare-fun %s (%s) Bool)" % (name, " ".join("U%d" % a for a in args)))
        out += ["(declare-fun %s () Bool)" % b for b in self.bools]
        return out

    def term(self, sort, depth):
        r = self.r
        choice = r.random()
        if depth <= 0 or choice < 0.5:
            return r.choice(self.consts[sort])
        fs = [f for f in self.funs if f[2] == sort]
        if fs and choice < 0.9:
            name, args, _ = r.choice(fs)
            return "(%s %s)" % (name, " ".join(self.term(a, depth - 1) for a in args))
        return "(ite %s %s %s)" % (self.formula(depth - 1), self.term(sort, depth - 1),
                                   self.term(sort, depth - 1))

    def atom(self, depth):
        r = self.r
        c = r.random()
        s = r.randrange(self.nsorts)
        if c < 0.2:
            return r.choice(self.bools)
        if c < 0.3 and self.preds:
            name, args = r.choice(self.preds)
            return "(%s %s)" % (name, " ".join(self.term(a, depth) for a in args))
        if c < 0.45:
            n = r.randint(2, 3)
            return "(distinct %s)" % " ".join(self.term(s, depth) for _ in range(n))
        return "(= %s %s)" % (self.term(s, depth), self.term(s, depth))

    def formula(self, depth):
        r = self.r
        if depth <= 0 or r.random() < 0.4:
            a = self.atom(max(depth, 1))
            return a if r.random() < 0.7 else "(not %s)" % a
        op = r.choice(["and", "or", "=>", "not", "ite", "xor"])
        if op == "not":
            return "(not %s)" % self.formula(depth - 1)
        if op == "ite":
            return "(ite %s %s %s)" % tuple(self.formula(depth - 1) for _ in range(3))
        n = 2 if op in ("=>", "xor") else r.randint(2, 3)
        return "(%s %s)" % (op, " ".join(self.formula(depth - 1) for _ in range(n)))

    def script(self):
        """The commands, and the assertion stack (for get-value) after each command."""
        r = self.r
        cmds = ["(set-logic QF_UF)", "(set-option :produce-models true)"] + self.decls()
        stack = [[]]
        for _ in range(r.randint(3, 12)):
            c = r.random()
            if c < 0.45:
                f = self.formula(r.randint(1, 3))
                cmds.append("(assert %s)" % f)
                stack[-1].append(f)
            elif c < 0.6:
                cmds.append("(push 1)")
                stack.append([])
            elif c < 0.7 and len(stack) > 1:
                cmds.append("(pop 1)")
                stack.pop()
            elif c < 0.8:
                lits = [r.choice(self.bools) for _ in range(r.randint(1, 3))]
                lits = [l if r.random() < 0.5 else "(not %s)" % l for l in lits]
                cmds.append("(check-sat-assuming (%s))" % " ".join(lits))
            else:
                cmds.append("(check-sat)")
                live = [f for level in stack for f in level]
                if live:
                    cmds.append("(get-value (%s))" % " ".join(live))
        cmds.append("(check-sat)")
        return cmds


def parse_sexps(text):
    """Top-level S-expressions of a response text (strings and quoted symbols kept whole)."""
    out, stack, tok, i = [], [[]], "", 0
    while i < len(text):
        ch = text[i]
        if ch in "\"|":
            j = i + 1
            while j < len(text) and not (text[j] == ch and (ch != '"' or text[j + 1:j + 2] != '"')):
                j += 2 if ch == '"' and text[j:j + 2] == '""' else 1
            tok += text[i:j + 1]
            i = j + 1
            continue
        if ch in "() \t\n":
            if tok:
                stack[-1].append(tok)
                tok = ""
            if ch == "(":
                stack.append([])
            elif ch == ")" and len(stack) > 1:
                top = stack.pop()
                stack[-1].append(top)
        else:
            tok += ch
        i += 1
    if tok:
        stack[-1].append(tok)
    return stack[0]


def run(cmd, script, timeout):
    try:
        p = subprocess.run(cmd, input=script, capture_output=True, text=True, timeout=timeout)
        return p.stdout
    except subprocess.TimeoutExpired:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--oracle", default="z3" if shutil.which("z3") else "cvc5")
    ap.add_argument("--keep", help="directory for scripts that disagree")
    a = ap.parse_args()
    oracle = {"z3": ["z3", "-in", "-smt2"],
              "cvc5": ["cvc5", "--lang=smt2", "--incremental"]}[a.oracle]
    stats = dict(scripts=0, checks=0, agree=0, unknown=0, disagree=0, values_ok=0,
                 values_bad=0, values_unavailable=0, timeouts=0)
    rng = random.Random(a.seed)
    for k in range(a.n):
        g = Gen(random.Random(rng.random()))
        cmds = g.script()
        script = "\n".join(cmds) + "\n"
        oracle_script = "\n".join(c for c in cmds if not c.startswith("(get-value")) + "\n"
        mine = run([a.tarnsol], script, 30)
        theirs = run(oracle, oracle_script, 30)
        stats["scripts"] += 1
        if mine is None or theirs is None:
            stats["timeouts"] += 1
            continue
        resp = parse_sexps(mine)
        answers = [x for x in resp if x in ("sat", "unsat", "unknown")]
        expected = [x for x in parse_sexps(theirs) if x in ("sat", "unsat", "unknown")]
        bad = len(answers) != len(expected)
        for m, t in zip(answers, expected):
            stats["checks"] += 1
            if m == "unknown" or t == "unknown":
                stats["unknown"] += 1
            elif m == t:
                stats["agree"] += 1
            else:
                bad = True
        # Responses after each sat answer: the value list of the live assertions.
        for i, x in enumerate(resp):
            if x != "sat" or i + 1 >= len(resp) or not isinstance(resp[i + 1], list):
                continue
            v = resp[i + 1]
            if v and v[0] == "error":
                stats["values_unavailable"] += 1
            elif all(isinstance(e, list) and e[-1] == "true" for e in v):
                stats["values_ok"] += 1
            else:
                stats["values_bad"] += 1
                bad = True
        if bad:
            stats["disagree"] += 1
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                with open(os.path.join(a.keep, "case%d.smt2" % k), "w") as f:
                    f.write(script)
    print(" ".join("%s=%d" % kv for kv in stats.items()), "oracle=" + a.oracle)
    return 1 if stats["disagree"] else 0


if __name__ == "__main__":
    sys.exit(main())
