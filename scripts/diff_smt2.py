#!/usr/bin/env python3
"""Differential test of the SMT-LIB v2 front end against another solver, run by hand.

Generates random scripts of one logic (declared sorts, functions and predicates, linear
arithmetic over Int or Real, difference constraints, arrays with select and store, ite,
distinct, push/pop, check-sat-assuming, get-value), runs tarnsol and an oracle solver on each, and
compares every check answer. After every sat answer tarnsol is asked for the values of the
assertions on the stack; each must be true. "unknown" never counts as a disagreement, but is
counted. The oracle gets the same script without the get-value commands.

Usage: scripts/diff_smt2.py [--logic L] [-n COUNT] [--seed S] [--tarnsol PATH] [--oracle z3|cvc5]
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


LOGICS = ["QF_UF", "QF_LRA", "QF_LIA", "QF_UFLIA", "QF_UFLRA", "QF_AX", "QF_ALIA",
          "QF_AUFLIA", "QF_IDL", "QF_RDL"]


class Gen:
    def __init__(self, rng, logic="QF_UF"):
        self.r = rng
        self.logic = logic
        self.diff = logic in ("QF_IDL", "QF_RDL")
        arith = "Real" if "RA" in logic or logic == "QF_RDL" else \
            "Int" if "IA" in logic or logic == "QF_IDL" else None
        self.arith = arith
        if logic == "QF_AX":
            sorts = ["I", "E", "(Array I E)"]
        elif logic in ("QF_ALIA", "QF_AUFLIA"):
            sorts = ["Int", "(Array Int Int)"]
        elif arith:
            sorts = [arith]
        else:
            sorts = []
        if "UF" in logic or not sorts:
            sorts += ["U%d" % s for s in range(rng.randint(1, 2))]
        self.sorts = sorts
        self.declared = [s for s in sorts if s not in ("Int", "Real") and "(" not in s]
        self.consts = {s: ["c%d_%d" % (k, i) for i in range(rng.randint(2, 5))]
                       for k, s in enumerate(sorts)}
        self.funs = []   # (name, arg sorts, result sort)
        self.preds = []  # (name, arg sorts)
        if "UF" in logic:
            plain = [s for s in sorts if "(" not in s]
            for i in range(rng.randint(1, 3)):
                args = [rng.choice(plain) for _ in range(rng.randint(1, 2))]
                self.funs.append(("f%d" % i, args, rng.choice(plain)))
            for i in range(rng.randint(0, 2)):
                self.preds.append(("p%d" % i, [rng.choice(plain)]))
        self.bools = ["b%d" % i for i in range(rng.randint(1, 4))]

    def decls(self):
        out = ["(declare-sort %s 0)" % s for s in self.declared]
        for s, cs in self.consts.items():
            out += ["(declare-fun %s () %s)" % (c, s) for c in cs]
        for name, args, res in self.funs:
            out.append("(declare-fun %s (%s) %s)" % (name, " ".join(args), res))
        for name, args in self.preds:
            out.append("(declare-fun %s (%s) Bool)" % (name, " ".join(args)))
        out += ["(declare-fun %s () Bool)" % b for b in self.bools]
        return out

    def numeral(self, sort):
        k = self.r.randint(-5, 5)
        text = str(abs(k)) + (".0" if sort == "Real" and self.r.random() < 0.5 else "")
        if sort == "Real" and self.r.random() < 0.2:
            text = "(/ %d %d)" % (abs(k), self.r.randint(1, 4))
        return text if k >= 0 else "(- %s)" % text

    def term(self, sort, depth):
        r = self.r
        choice = r.random()
        if depth <= 0 or choice < 0.4:
            if sort in ("Int", "Real") and r.random() < 0.3:
                return self.numeral(sort)
            return r.choice(self.consts[sort])
        if sort.startswith("(Array") and choice < 0.8:
            idx, elem = self.array_parts(sort)
            return "(store %s %s %s)" % (self.term(sort, depth - 1), self.term(idx, depth - 1),
                                         self.term(elem, depth - 1))
        arrays = [s for s in self.sorts if s.startswith("(Array") and
                  self.array_parts(s)[1] == sort]
        if arrays and choice < 0.55:
            a = r.choice(arrays)
            return "(select %s %s)" % (self.term(a, depth - 1),
                                       self.term(self.array_parts(a)[0], depth - 1))
        if sort in ("Int", "Real") and choice < 0.75:
            op = r.choice(["+", "-", "*"])
            if op == "*":
                return "(* %s %s)" % (self.numeral(sort), self.term(sort, depth - 1))
            n = r.randint(1 if op == "-" else 2, 3)
            return "(%s %s)" % (op, " ".join(self.term(sort, depth - 1) for _ in range(n)))
        fs = [f for f in self.funs if f[2] == sort]
        if fs and choice < 0.9:
            name, args, _ = r.choice(fs)
            return "(%s %s)" % (name, " ".join(self.term(a, depth - 1) for a in args))
        return "(ite %s %s %s)" % (self.formula(depth - 1), self.term(sort, depth - 1),
                                   self.term(sort, depth - 1))

    @staticmethod
    def array_parts(sort):
        parts = sort[len("(Array "):-1].split(" ")
        return parts[0], parts[1]

    def diff_atom(self):
        r = self.r
        x, y = r.choice(self.consts[self.arith]), r.choice(self.consts[self.arith])
        lhs = "(- %s %s)" % (x, y) if r.random() < 0.7 else x
        k = self.numeral(self.arith)
        return "(%s %s %s)" % (r.choice(["<=", "<", ">=", ">", "="]), lhs, k)

    def atom(self, depth):
        r = self.r
        c = r.random()
        s = r.choice(self.sorts)
        if c < 0.2:
            return r.choice(self.bools)
        if self.diff:
            return self.diff_atom()
        if self.arith and c < 0.55:
            op = r.choice(["<=", "<", ">=", ">"])
            return "(%s %s %s)" % (op, self.term(self.arith, depth), self.term(self.arith, depth))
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
        cmds = ["(set-logic %s)" % self.logic, "(set-option :produce-models true)"] + self.decls()
        stack = [[]]
        # The share of assertions varies per script, so that about half the checks are unsat.
        dens = r.uniform(0.3, 0.85)
        for _ in range(r.randint(3, 16)):
            c = r.random()
            if c < dens:
                f = self.formula(r.randint(1, 3))
                cmds.append("(assert %s)" % f)
                stack[-1].append(f)
            elif c < dens + (1 - dens) * 0.3:
                cmds.append("(push 1)")
                stack.append([])
            elif c < dens + (1 - dens) * 0.5 and len(stack) > 1:
                cmds.append("(pop 1)")
                stack.pop()
            elif c < dens + (1 - dens) * 0.7:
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
    ap.add_argument("--logic", default="QF_UF", choices=LOGICS)
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--oracle", default="z3" if shutil.which("z3") else "cvc5")
    ap.add_argument("--keep", help="directory for scripts that disagree or time out")
    a = ap.parse_args()
    oracle = {"z3": ["z3", "-in", "-smt2"],
              "cvc5": ["cvc5", "--lang=smt2", "--incremental"]}[a.oracle]
    stats = dict(scripts=0, checks=0, sat=0, unsat=0, agree=0, unknown=0, disagree=0, values_ok=0,
                 values_bad=0, values_unavailable=0, timeouts=0)
    rng = random.Random(a.seed)
    for k in range(a.n):
        g = Gen(random.Random(rng.random()), a.logic)
        cmds = g.script()
        script = "\n".join(cmds) + "\n"
        oracle_script = "\n".join(c for c in cmds if not c.startswith("(get-value")) + "\n"
        mine = run([a.tarnsol], script, 30)
        theirs = run(oracle, oracle_script, 30)
        stats["scripts"] += 1
        if mine is None or theirs is None:
            stats["timeouts"] += 1
            if a.keep and mine is None:
                os.makedirs(a.keep, exist_ok=True)
                with open(os.path.join(a.keep, "timeout%d.smt2" % k), "w") as f:
                    f.write(script)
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
                stats[m] += 1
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
    print(a.logic, " ".join("%s=%d" % kv for kv in stats.items()), "oracle=" + a.oracle)
    return 1 if stats["disagree"] else 0


if __name__ == "__main__":
    sys.exit(main())
