#!/usr/bin/env python3
"""Differential test of the optimization search (tests/optimization/tools/tarn_opt), run by hand.

Generates random QF_LIA and QF_LRA problems with one objective (about 10% infeasible, 10% with
an objective left unbounded, the rest boxed; sums of 1-4 variables with small coefficients,
strict and non-strict bounds), runs tarn_opt under each step strategy and an oracle optimizer
(z3: minimize/maximize, check-sat, get-objectives), and compares the outcomes normalised to
(rational, sign of the infinitesimal) or +-oo:
- bounded QF_LIA: equal optima, ours proven (sat_optimal);
- bounded QF_LRA: ours optimal and equal, or an interval (threshold or step limit) that holds
  the oracle's optimum;
- infeasible: both unsat;
- unbounded: the oracle's +-oo against our partial search whose proven bound is still
  infinite; under the binary strategy its last value must lie beyond +-10^9 (linear steps,
  and the adaptive choice once it prefers them, move one model at a time: counted apart).
Every value we report is checked by plain satisfiability checks of the oracle, independent of
its optimizer: the value is attained ((= f v) is sat), an optimal value cannot be improved
(f better than v is unsat), a proven bound cannot be passed. An oracle optimum that these
checks refute (an oracle fault) is counted apart and is no disagreement. A comparison the
oracle gives no optimum for fails the run all the same: oracle-timeout where its time ran out,
dropped where it answered anything else (an error, unknown); so does a check it does not answer
(check-failed-...).

QF_BV: random bit-vector problems (widths mostly 1-16, some 32 and 64; 1-3 variables;
comparisons that a random point satisfies, about 10% made infeasible) with one unsigned or
signed objective to minimize or maximize. The oracle optimizes a signed objective t as the
unsigned (bvxor t #x80...) and the value is mapped back. Optima must be equal, both unsat when
infeasible; every value we report is checked as above ((= f v) sat, f better than v unsat).
Each problem runs the eager and the lazy solver (-theory.bv.eager) and the phase hook
(--opt-phase-hook) in turn.

QF_FP: random floating-point problems (Float16, Float32, (_ FloatingPoint 3 3) and 4 4;
arithmetic under every rounding mode, NaN and both zeros reachable) with one objective, run
under theory.fp.mode 0 and 1, hook on and off in turn. No optimizer serves as a peer: each
optimum v is checked by definition with z3 and with cvc5 ((= f v) sat; f better than v, the
search's own condition, unsat), and over formats of at most 8 bits it must equal the best of
the patterns that z3 finds attainable one by one.

Usage: scripts/diff_opt.py [--logic QF_LIA|QF_LRA|QF_BV|QF_FP|both] [-n COUNT] [--seed S]
                           [--tarn-opt PATH] [--strategies 0,1,2] [--jobs J] [--keep DIR]
                           [--verbose] [--sat-steps N]
Each search runs with --opt-sat-steps N, 400 by default (QF_LRA also --opt-threshold
1/1000000).
Exit status 1 when any disagreement or failed check was found.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import subprocess
import sys
from fractions import Fraction

BIG = Fraction(10) ** 9
THRESHOLD = "1/1000000"
SAT_STEPS = 400


# ---- s-expressions and values ----

def tokens(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c in "()":
            out.append(c)
            i += 1
        elif c.isspace():
            i += 1
        elif c == "|":
            j = text.index("|", i + 1)
            out.append(text[i:j + 1])
            i = j + 1
        else:
            j = i
            while j < len(text) and not text[j].isspace() and text[j] not in "()":
                j += 1
            out.append(text[i:j])
            i = j
    return out


def parse(toks, pos=0):
    """One s-expression from toks[pos]; returns (expr, next position)."""
    if toks[pos] == "(":
        items, pos = [], pos + 1
        while toks[pos] != ")":
            e, pos = parse(toks, pos)
            items.append(e)
        return items, pos + 1
    return toks[pos], pos + 1


def evaluate(e):
    """A value a*oo + r + k*epsilon as the triple (a, r, k) of Fractions."""
    if isinstance(e, str):
        if e == "oo":
            return (Fraction(1), Fraction(0), Fraction(0))
        if e == "epsilon":
            return (Fraction(0), Fraction(0), Fraction(1))
        return (Fraction(0), Fraction(e), Fraction(0))
    op, args = e[0], [evaluate(a) for a in e[1:]]
    if op == "to_real":
        return args[0]
    if op == "+":
        return tuple(sum(a[i] for a in args) for i in range(3))
    if op == "-":
        if len(args) == 1:
            return tuple(-x for x in args[0])
        return tuple(args[0][i] - sum(a[i] for a in args[1:]) for i in range(3))
    if op == "*":
        result = (Fraction(0), Fraction(1), Fraction(0))
        for a in args:
            if result[0] == 0 and result[2] == 0:
                c = result[1]
                result = tuple(c * x for x in a)
            elif a[0] == 0 and a[2] == 0:
                result = tuple(a[1] * x for x in result)
            else:
                raise ValueError("non-linear value")
        return result
    if op == "/":
        num, den = args
        return tuple(x / den[1] for x in num)
    raise ValueError("unknown operator " + op)


def normal(v):
    """('inf', +-1) or (rational, sign of the infinitesimal)."""
    a, r, k = v
    if a != 0:
        return ("inf", 1 if a > 0 else -1)
    return (r, (k > 0) - (k < 0))


def smt_num(q):
    q = Fraction(q)
    s = str(abs(q.numerator)) if q.denominator == 1 else "(/ %d %d)" % (abs(q.numerator),
                                                                       q.denominator)
    return "(- %s)" % s if q < 0 else s


# ---- problems ----

class Problem:
    def __init__(self, rng, logic):
        self.logic = logic
        self.sort = "Int" if logic == "QF_LIA" else "Real"
        n = rng.randint(2, 4)
        self.vars = ["v%d" % i for i in range(n)]
        roll = rng.random()
        self.kind = "infeasible" if roll < 0.1 else "unbounded" if roll < 0.2 else "bounded"
        self.goal = rng.choice(["minimize", "maximize"])
        self.obj = self.linear(rng, 3)
        used = set(t for _, t in self.obj)
        self.assertions = []
        for v in self.vars:
            if self.kind == "unbounded" and v in used:
                continue
            lo, hi = rng.randint(-10, -9), rng.randint(9, 10)
            self.assertions.append("(%s %s %s)" % (rng.choice(["<=", "<=", "<"]), smt_num(lo), v))
            self.assertions.append("(%s %s %s)" % (rng.choice(["<=", "<=", "<"]), v, smt_num(hi)))
        if self.kind == "unbounded":
            # The objective's direction stays open: constraints only on the other side.
            for _ in range(rng.randint(0, 2)):
                s = self.term(self.obj)
                side = ">=" if self.goal == "maximize" else "<="
                self.assertions.append("(%s %s %s)" % (side, s, smt_num(rng.randint(-10, 10))))
        else:
            # Constraints that a point of the box satisfies, so that bounded problems are
            # feasible (the infeasible ones get their contradiction below).
            point = {v: rng.randint(-8, 8) for v in self.vars}
            for _ in range(rng.randint(1, 4)):
                lin = self.linear(rng, 4)
                at = sum(c * point[v] for c, v in lin)
                rel = rng.choice(["<=", "<", ">=", ">"])
                slack = rng.randint(0 if "=" in rel else 1, 4)
                bound = at + slack if rel[0] == "<" else at - slack
                self.assertions.append("(%s %s %s)" % (rel, self.term(lin), smt_num(bound)))
        if self.kind == "infeasible":
            s = self.term(self.linear(rng, 4))
            c = rng.randint(-10, 10)
            self.assertions.append("(<= %s %s)" % (s, smt_num(c)))
            self.assertions.append("(%s %s %s)" % (rng.choice([">", ">="]), s, smt_num(c + 1)))

    def linear(self, rng, cmax):
        k = rng.randint(1, min(4, len(self.vars)))
        return [(rng.choice([c for c in range(-cmax, cmax + 1) if c]), v)
                for v in rng.sample(self.vars, k)]

    @staticmethod
    def term(lin):
        parts = [v if c == 1 else "(* %s %s)" % (smt_num(c), v) for c, v in lin]
        return parts[0] if len(parts) == 1 else "(+ %s)" % " ".join(parts)

    def header(self):
        lines = ["(set-logic %s)" % self.logic]
        lines += ["(declare-fun %s () %s)" % (v, self.sort) for v in self.vars]
        lines += ["(assert %s)" % a for a in self.assertions]
        return lines

    def script(self):
        f = self.term(self.obj)
        return "\n".join(self.header() + ["(%s %s)" % (self.goal, f), "(check-sat)",
                                          "(get-objectives)"]) + "\n"

    def better(self, v):
        """f strictly better than the rational v."""
        return "(%s %s %s)" % ("<" if self.goal == "minimize" else ">", self.term(self.obj),
                               smt_num(v))


# ---- bit-vector problems ----

BV_BINARY = ["bvadd", "bvsub", "bvmul", "bvand", "bvor", "bvxor", "bvudiv", "bvurem", "bvshl",
             "bvlshr"]
BV_COMPARE = ["bvult", "bvule", "bvslt", "bvsle"]


def bv_eval(e, w, point):
    """The unsigned value of expression e (nested tuples) at point (name -> value)."""
    m = (1 << w) - 1
    if e[0] == "var":
        return point[e[1]]
    if e[0] == "const":
        return e[1]
    if e[0] == "bvneg":
        return -bv_eval(e[1], w, point) & m
    if e[0] == "bvnot":
        return ~bv_eval(e[1], w, point) & m
    a, b = bv_eval(e[1], w, point), bv_eval(e[2], w, point)
    op = e[0]
    if op == "bvadd":
        return (a + b) & m
    if op == "bvsub":
        return (a - b) & m
    if op == "bvmul":
        return (a * b) & m
    if op == "bvand":
        return a & b
    if op == "bvor":
        return a | b
    if op == "bvxor":
        return a ^ b
    if op == "bvudiv":
        return m if b == 0 else a // b
    if op == "bvurem":
        return a if b == 0 else a % b
    if op == "bvshl":
        return (a << b) & m if b < w else 0
    if op == "bvlshr":
        return a >> b if b < w else 0
    raise ValueError(op)


def bv_signed(v, w):
    return v - (1 << w) if v >> (w - 1) else v


def bv_holds(rel, a, b, w):
    if rel in ("bvslt", "bvsle"):
        a, b = bv_signed(a, w), bv_signed(b, w)
    return a < b if rel in ("bvult", "bvslt") else a <= b


class BvProblem:
    logic = "QF_BV"

    def __init__(self, rng):
        roll = rng.random()
        self.w = rng.randint(1, 16) if roll < 0.7 else 32 if roll < 0.85 else 64
        self.vars = ["v%d" % i for i in range(rng.randint(1, 3))]
        self.kind = "infeasible" if rng.random() < 0.1 else "bounded"
        self.goal = rng.choice(["minimize", "maximize"])
        self.signed = rng.random() < 0.5
        point = {v: rng.getrandbits(self.w) for v in self.vars}
        self.obj = self.expr(rng, 2, need_var=True)
        self.assertions = []
        for _ in range(rng.randint(1, 4)):
            a, b = self.expr(rng, 2), self.expr(rng, 1)
            rel = rng.choice(BV_COMPARE)
            if bv_holds(rel, bv_eval(a, self.w, point), bv_eval(b, self.w, point), self.w):
                self.assertions.append("(%s %s %s)" % (rel, self.text(a), self.text(b)))
            else:
                # The other comparison of the pair holds at the point: b < a or b <= a.
                flip = {"bvult": "bvule", "bvule": "bvult", "bvslt": "bvsle", "bvsle": "bvslt"}
                self.assertions.append("(%s %s %s)" % (flip[rel], self.text(b), self.text(a)))
        if self.kind == "infeasible":
            t = self.text(self.expr(rng, 2, need_var=True))
            c = self.num(rng.getrandbits(self.w))
            rel = rng.choice(["bvult", "bvslt"])
            self.assertions.append("(%s %s %s)" % (rel, t, c))
            self.assertions.append("(not (%s %s %s))" % (rel, t, c))

    def num(self, v):
        return "(_ bv%d %d)" % (v, self.w)

    def expr(self, rng, depth, need_var=False):
        if depth == 0 or rng.random() < 0.3:
            if need_var or rng.random() < 0.7:
                return ("var", rng.choice(self.vars))
            return ("const", rng.getrandbits(self.w))
        r = rng.random()
        if r < 0.15:
            return (rng.choice(["bvneg", "bvnot"]), self.expr(rng, depth - 1, need_var))
        first = self.expr(rng, depth - 1, need_var)
        return (rng.choice(BV_BINARY), first, self.expr(rng, depth - 1))

    def text(self, e):
        if e[0] == "var":
            return e[1]
        if e[0] == "const":
            return self.num(e[1])
        return "(%s %s)" % (e[0], " ".join(self.text(x) for x in e[1:]))

    def header(self):
        lines = ["(set-logic QF_BV)"]
        lines += ["(declare-fun %s () (_ BitVec %d))" % (v, self.w) for v in self.vars]
        lines += ["(assert %s)" % a for a in self.assertions]
        return lines

    def script(self):
        f = self.text(self.obj)
        goal = "(%s %s%s)" % (self.goal, f, " :signed" if self.signed else "")
        return "\n".join(self.header() + [goal, "(check-sat)", "(get-objectives)"]) + "\n"

    def oracle_script(self):
        """The oracle reads a signed objective as an unsigned one with its sign bit flipped."""
        f = self.text(self.obj)
        if self.signed:
            f = "(bvxor %s %s)" % (f, self.num(1 << (self.w - 1)))
        return "\n".join(self.header() + ["(%s %s)" % (self.goal, f), "(check-sat)",
                                          "(get-objectives)"]) + "\n"

    def better(self, v):
        """f strictly better than the pattern v."""
        rel = "bvslt" if self.signed else "bvult"
        f, n = self.text(self.obj), self.num(v)
        return "(%s %s %s)" % (rel, f, n) if self.goal == "minimize" else "(%s %s %s)" % (rel, n, f)


def bv_value(e):
    """The unsigned value of a printed bit-vector value: (_ bvN w), #x.., #b.. or a decimal."""
    if isinstance(e, list):
        if len(e) == 3 and e[0] == "_" and e[1].startswith("bv"):
            return int(e[1][2:])
        raise ValueError("not a value")
    if e.startswith("#x"):
        return int(e[2:], 16)
    if e.startswith("#b"):
        return int(e[2:], 2)
    return int(e)


def compare_bv(args, idx, prob):
    za, zentries = objectives(run([args.oracle, "-in"], prob.oracle_script()))
    zval = None
    if za == "sat" and len(zentries) == 1:
        try:
            zval = bv_value(zentries[0][0][-1])
            if prob.signed:
                zval ^= 1 << (prob.w - 1)
        except ValueError:
            zval = None
    results = []
    for strategy in args.strategies:
        cmd = [args.tarn_opt, "--opt-strategy", str(strategy)]
        setting = (idx + strategy) % 4
        if setting % 2:
            cmd.append("-theory.bv.eager=false")
        if setting >= 2:
            cmd.append("--opt-phase-hook")
        results.append((strategy, None, judge_bv(args, prob, za, zval,
                                                 run(cmd, prob.script()))))
    return idx, prob, za, zval, results


def judge_bv(args, prob, za, zval, out):
    if out == "timeout":
        return ("timeout", None)
    answer, entries = objectives(out)
    if answer == "unsat":
        ok = oracle_checks(args.oracle, prob, ["true"]) == ["unsat"]
        return ("infeasible", None) if ok and za == "unsat" else ("disagree-unsat", None)
    if answer != "sat" or len(entries) != 1 or entries[0][1]:
        return ("error", out.strip()[:300])
    if za == "unsat":
        return ("disagree-unsat", None)
    try:
        v = bv_value(entries[0][0][-1])
    except ValueError:
        return ("error", out.strip()[:300])
    f = prob.text(prob.obj)
    ans = oracle_checks(args.oracle, prob, ["(= %s %s)" % (f, prob.num(v)), prob.better(v)])
    if ans != ["sat", "unsat"]:
        return ("check-failed-optimal", "%d %s" % (v, ans))
    if zval == v:
        return ("bv-%s-equal" % ("signed" if prob.signed else "unsigned"), None)
    if zval is None:
        # The oracle gave no optimum; ours passed the checks above.
        return no_optimum(za)
    return ("disagree-bv-optimum", "ours %d oracle %s" % (v, zval))


# ---- floating-point problems ----

FP_FORMATS = [(5, 11), (8, 24), (3, 3), (4, 4)]
FP_MODES = ["RNE", "RTP", "RTN", "RTZ"]


def fp_value(bits, e, s):
    """(class, sign, magnitude as a Fraction) of a pattern of format (e, s): class 'nan',
    'inf' or 'num'."""
    m = s - 1
    sign = bits >> (e + m)
    ex = (bits >> m) & ((1 << e) - 1)
    frac = bits & ((1 << m) - 1)
    bias = (1 << (e - 1)) - 1
    if ex == (1 << e) - 1:
        return ("nan", 0, Fraction(0)) if frac else ("inf", sign, Fraction(0))
    if ex == 0:
        mag = Fraction(frac, 1 << m) * Fraction(2) ** (1 - bias)
    else:
        mag = (1 + Fraction(frac, 1 << m)) * Fraction(2) ** (ex - bias)
    return ("num", sign, mag)


def fp_key(v):
    """A number for ordering non-NaN values (-oo lowest); -0 and +0 are equal."""
    cls, sign, mag = v
    if cls == "inf":
        return Fraction(-(10 ** 400)) if sign else Fraction(10 ** 400)
    return -mag if sign else mag


class FpProblem:
    logic = "QF_FP"

    def __init__(self, rng):
        self.e, self.s = rng.choice(FP_FORMATS)
        self.vars = ["v%d" % i for i in range(rng.randint(1, 2))]
        self.goal = rng.choice(["minimize", "maximize"])
        self.obj = self.expr(rng, 2, True)
        self.assertions = []
        for _ in range(rng.randint(1, 2)):
            a, b = self.expr(rng, 2), self.expr(rng, 1)
            r = rng.random()
            if r < 0.15:
                atom = "(%s %s)" % (rng.choice(["fp.isNaN", "fp.isZero", "fp.isNegative",
                                                "fp.isInfinite", "fp.isNormal"]), a)
            else:
                atom = "(%s %s %s)" % (rng.choice(["fp.leq", "fp.lt", "fp.eq", "="]), a, b)
            self.assertions.append(atom if rng.random() < 0.8 else "(not %s)" % atom)

    def sort(self):
        return "(_ FloatingPoint %d %d)" % (self.e, self.s)

    def num(self, bits):
        m = self.s - 1
        return "(fp #b%s #b%s #b%s)" % (format(bits >> (self.e + m), "b"),
                                        format((bits >> m) & ((1 << self.e) - 1),
                                               "0%db" % self.e),
                                        format(bits & ((1 << m) - 1), "0%db" % m))

    def const(self, rng):
        r = rng.random()
        if r < 0.1:
            return "(_ NaN %d %d)" % (self.e, self.s)
        if r < 0.2:
            return "(_ %s %d %d)" % (rng.choice(["+zero", "-zero", "+oo", "-oo"]), self.e, self.s)
        if r < 0.6:
            c = "((_ to_fp %d %d) RNE %s)" % (self.e, self.s,
                                              rng.choice(["0.5", "1.0", "1.5", "2.5", "3.0",
                                                          "0.25"]))
            return "(fp.neg %s)" % c if rng.random() < 0.3 else c
        return self.num(rng.getrandbits(self.e + self.s))

    def expr(self, rng, depth, need_var=False):
        if depth == 0 or rng.random() < 0.35:
            return rng.choice(self.vars) if need_var or rng.random() < 0.7 else self.const(rng)
        r = rng.random()
        if r < 0.2:
            return "(%s %s)" % (rng.choice(["fp.neg", "fp.abs"]), self.expr(rng, depth - 1,
                                                                           need_var))
        op = rng.choice(["fp.add", "fp.sub", "fp.mul", "fp.mul", "fp.div", "fp.add"])
        return "(%s %s %s %s)" % (op, rng.choice(FP_MODES), self.expr(rng, depth - 1, need_var),
                                  self.expr(rng, depth - 1))

    def header(self):
        lines = ["(set-logic QF_FP)"]
        lines += ["(declare-fun %s () %s)" % (v, self.sort()) for v in self.vars]
        lines += ["(assert %s)" % a for a in self.assertions]
        return lines

    def script(self):
        return "\n".join(self.header() + ["(%s %s)" % (self.goal, self.obj), "(check-sat)",
                                          "(get-objectives)"]) + "\n"

    def better(self, v):
        """The search's own condition "f better than v" (v a printed numeral)."""
        if v.startswith("(_ NaN"):
            return "(not (= %s %s))" % (v, self.obj)
        if self.goal == "minimize":
            return "(fp.lt %s %s)" % (self.obj, v)
        return "(fp.lt %s %s)" % (v, self.obj)


def fp_pattern(e, text):
    """The bit pattern of a printed FP value of format e = (eb, sb), or None."""
    eb, sb = e
    m = sb - 1
    toks = tokens(text)
    x, _ = parse(toks, 0)
    if isinstance(x, list) and x[0] == "fp":
        sign, ex, frac = (int(b[2:], 2) if b.startswith("#b") else int(b[2:], 16) for b in x[1:])
        return (sign << (eb + m)) | (ex << m) | frac
    if isinstance(x, list) and x[0] == "_":
        kind = x[1]
        top = ((1 << eb) - 1) << m
        if kind == "NaN":
            return top | (1 << (m - 1)) if m else top
        if kind == "+oo":
            return top
        if kind == "-oo":
            return (1 << (eb + m)) | top
        if kind == "+zero":
            return 0
        if kind == "-zero":
            return 1 << (eb + m)
    return None


def plain_checks(cmd, prob, queries):
    """Answers of a solver for each extra assertion, one script per query."""
    out = []
    for q in queries:
        text = "\n".join(prob.header() + ["(assert %s)" % q, "(check-sat)"]) + "\n"
        r = run(cmd, text, timeout=60).split()
        out.append(r[-1] if r else "none")
    return out


def compare_fp(args, idx, prob):
    results = []
    for strategy in args.strategies:
        cmd = [args.tarn_opt, "--opt-strategy", str(strategy)]
        setting = (idx + strategy) % 4
        if setting % 2:
            cmd += ["-theory.fp.mode=0", "-theory.fp.bv_combination_enabled=false"]
        if setting >= 2:
            cmd.append("--opt-phase-hook")
        results.append((strategy, None, judge_fp(args, prob, run(cmd, prob.script()))))
    return idx, prob, None, None, results


def judge_fp(args, prob, out):
    answer, entries = objectives(out)
    if answer == "unsat":
        ok = oracle_checks(args.oracle, prob, ["true"]) == ["unsat"]
        return ("infeasible", None) if ok else ("disagree-unsat", None)
    if answer != "sat" or len(entries) != 1 or entries[0][1]:
        return ("error", out.strip()[:300])
    e = entries[0][0][-1]
    v = e if isinstance(e, str) else "(" + " ".join(
        x if isinstance(x, str) else "(" + " ".join(x) + ")" for x in e) + ")"
    queries = ["(= %s %s)" % (prob.obj, v), prob.better(v)]
    for name, cmd in (("z3", [args.oracle, "-in"]),
                      ("cvc5", ["cvc5", "--lang", "smt2"] +
                       ([] if (prob.e, prob.s) in ((8, 24), (11, 53)) else ["--fp-exp"]))):
        ans = plain_checks(cmd, prob, queries)
        if ans != ["sat", "unsat"]:
            return ("check-failed-%s" % name, "%s %s" % (v, ans))
    if prob.e + prob.s > 8:
        return ("fp-checked", None)
    # Every pattern, tried by the oracle: the best attainable one must be ours.
    n = 1 << (prob.e + prob.s)
    lines = list(prob.header())
    for p in range(n):
        lines += ["(push 1)", "(assert (= %s %s))" % (prob.obj, prob.num(p)), "(check-sat)",
                  "(pop 1)"]
    ans = run([args.oracle, "-in"], "\n".join(lines) + "\n", timeout=300).split()
    if ans == ["timeout"]:
        return ("oracle-timeout-brute-force", None)
    if len(ans) != n:
        return ("error", "brute force: %d answers" % len(ans))
    vals = [fp_value(p, prob.e, prob.s) for p in range(n) if ans[p] == "sat"]
    ours_v = fp_value(fp_pattern((prob.e, prob.s), v), prob.e, prob.s)
    real = [x for x in vals if x[0] != "nan"]
    if not real:
        ok = ours_v[0] == "nan"
    else:
        best = (min if prob.goal == "minimize" else max)(fp_key(x) for x in real)
        ok = ours_v[0] != "nan" and fp_key(ours_v) == best
    return ("fp-brute-force-equal", None) if ok else ("disagree-fp-brute-force", v)


def run(cmd, text, timeout=120):
    try:
        p = subprocess.run(cmd, input=text, capture_output=True, text=True, timeout=timeout)
        return p.stdout
    except subprocess.TimeoutExpired:
        return "timeout"


def objectives(out):
    """(answer, [(value expr text, rest of line)]) from a get-objectives response."""
    lines = out.strip().splitlines()
    if not lines:
        return "none", []
    answer = lines[0].strip()
    entries = []
    # An entry may be wrapped over several lines: join them until its parentheses balance.
    joined, buf = [], ""
    for line in lines[1:]:
        line = line.strip()
        if not buf and line in ("(objectives", ")", ""):
            continue
        buf = (buf + " " + line).strip()
        depth = sum((c == "(") - (c == ")") for c in buf)
        if depth <= 0 and buf:
            joined.append(buf)
            buf = ""
    for line in joined:
        if line.startswith(")"):
            continue
        toks = tokens(line)
        e, _ = parse(toks, 0)
        # The report text after the entry's closing parenthesis.
        depth, cut = 0, 0
        for i, ch in enumerate(line):
            depth += ch == "("
            depth -= ch == ")"
            if depth == 0 and ch == ")":
                cut = i + 1
                break
        entries.append((e, line[cut:]))
    return answer, entries


def ours(out):
    """Our outcome: ('unsat',) | ('optimal', v) | ('range', status, v, lo, hi) | ('error', text)."""
    answer, entries = objectives(out)
    if answer == "unsat":
        return ("unsat",)
    if answer != "sat" or len(entries) != 1:
        return ("error", out.strip()[:300])
    e, rest = entries[0]
    if e[-1] == "unsat":
        return ("unsat-objective",)
    v = normal(evaluate(e[-1]))
    if not rest:
        return ("optimal", v)
    status = "partial" if "partial search" in rest else "approx"
    rng = rest[rest.index("[") + 1:rest.rindex("]")]
    depth, split = 0, None
    for i, ch in enumerate(rng):
        depth += ch == "("
        depth -= ch == ")"
        if ch == "," and depth == 0:
            split = i
    lo = normal(evaluate(parse(tokens(rng[:split]))[0]))
    hi = normal(evaluate(parse(tokens(rng[split + 1:]))[0]))
    return ("range", status, v, lo, hi)


def oracle_checks(z3, prob, queries):
    """Plain satisfiability answers of the oracle for each extra assertion."""
    lines = prob.header()
    for q in queries:
        lines += ["(push 1)", "(assert %s)" % q, "(check-sat)", "(pop 1)"]
    out = run([z3, "-in"], "\n".join(lines) + "\n").split()
    return out if len(out) == len(queries) else ["error"] * len(queries)


def compare(args, idx, prob):
    z3out = run([args.oracle, "-in"], prob.script())
    za, zentries = objectives(z3out)
    zval = None
    if za == "sat" and len(zentries) == 1:
        zval = normal(evaluate(zentries[0][0][-1]))
    results = []
    for strategy in args.strategies:
        cmd = [args.tarn_opt, "--opt-strategy", str(strategy), "--opt-sat-steps",
               str(args.sat_steps)]
        if prob.logic == "QF_LRA":
            cmd += ["--opt-threshold", THRESHOLD]
        o = ours(run(cmd, prob.script()))
        results.append((strategy, o, judge(args, prob, za, zval, o, strategy)))
    return idx, prob, za, zval, results


def judge(args, prob, za, zval, o, strategy):
    """(category, problem text or None). Category names say what was compared."""
    z3 = args.oracle
    mn = prob.goal == "minimize"
    f = prob.term(prob.obj)
    if o[0] == "error":
        return ("error", o[1])
    if o[0] == "unsat":
        ok = oracle_checks(z3, prob, ["true"]) == ["unsat"]
        return ("infeasible", None) if ok and za == "unsat" else ("disagree-unsat", None)
    if za == "unsat":
        return ("disagree-unsat", None)
    if o[0] == "optimal":
        v = o[1]
        if v[0] == "inf" or v[1] != 0:
            return ("disagree-optimal-value", None)
        ans = oracle_checks(z3, prob, ["(= %s %s)" % (f, smt_num(v[0])), prob.better(v[0])])
        if ans != ["sat", "unsat"]:
            return ("check-failed-optimal", "%s %s" % (v, ans))
        if zval == v:
            return ("bounded-equal", None)
        # Attained and not improvable by the oracle's own checks: its optimum is wrong.
        return ("oracle-fault", "ours %s oracle %s" % (v, zval))
    _, status, v, lo, hi = o
    best, proven = (hi, lo) if mn else (lo, hi)
    queries = []
    if best[0] != "inf":
        queries.append("(= %s %s)" % (f, smt_num(best[0])))
    if proven[0] != "inf":
        queries.append("(%s %s %s)" % ("<" if mn else ">", f, smt_num(proven[0])))
    expect = (["sat"] if best[0] != "inf" else []) + (["unsat"] if proven[0] != "inf" else [])
    ans = oracle_checks(z3, prob, queries)
    if ans != expect:
        return ("check-failed-range", "%s %s %s" % (o, queries, ans))
    if zval is not None and zval[0] == "inf":
        if proven[0] != "inf" or status != "partial":
            return ("disagree-unbounded", str(o))
        far = best[0] != "inf" and (best[0] <= -BIG if mn else best[0] >= BIG)
        if far:
            return ("unbounded", None)
        # Linear steps move one model at a time; the adaptive choice keeps taking them once
        # their summed gain leads. Only binary steps are bound to pass 10^9.
        return ("unbounded-not-far" if strategy == 1 else "unbounded-creeping", str(o))
    if prob.logic == "QF_LIA":
        return ("lia-not-optimal", str(o))
    # The oracle's optimum must lie in our interval; one outside it is checked on its own.
    if zval is not None:
        r = zval[0]
        inside = (lo[0] == "inf" or lo[0] <= r) and (hi[0] == "inf" or r <= hi[0])
        if inside:
            return ("lra-%s-contains" % status, None)
        # Our value is attained and our bound proven by the oracle's own checks above, so an
        # optimum outside the interval is the oracle's fault.
        return ("oracle-fault", "ours %s oracle %s" % (o, zval))
    return no_optimum(za)


def no_optimum(za):
    """The comparison the oracle's optimizer gave no optimum for: its time ran out
    (oracle-timeout) or it answered something else (dropped); both fail the run."""
    return ("oracle-timeout", None) if za == "timeout" else ("dropped", "oracle %s" % za[:200])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--logic", default="both")
    ap.add_argument("-n", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tarn-opt", default="build/tests/tarn_opt")
    ap.add_argument("--oracle", default="z3")
    ap.add_argument("--strategies", default="0,1,2")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--keep", default=None)
    ap.add_argument("--verbose", action="store_true", help="print every oracle fault")
    ap.add_argument("--sat-steps", type=int, default=SAT_STEPS)
    args = ap.parse_args()
    args.strategies = [int(s) for s in args.strategies.split(",")]
    logics = ["QF_LIA", "QF_LRA"] if args.logic == "both" else [args.logic]
    rng = random.Random(args.seed)
    makers = {"QF_BV": BvProblem, "QF_FP": FpProblem}
    problems = [makers[logic](rng) if logic in makers else Problem(rng, logic)
                for logic in logics for _ in range(args.n)]
    counts = collections.Counter()
    bad = 0

    def one(ip):
        logic = ip[1].logic
        return {"QF_BV": compare_bv, "QF_FP": compare_fp}.get(logic, compare)(args, *ip)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for idx, prob, za, zval, results in pool.map(one, enumerate(problems)):
            for strategy, o, (cat, detail) in results:
                counts[(prob.logic, strategy, cat)] += 1
                failed = cat.startswith(("disagree", "check-failed", "error", "lia-not",
                                         "unbounded-not", "dropped", "oracle-timeout"))
                if failed or (detail and cat == "oracle-fault" and args.verbose):
                    if failed:
                        bad += 1
                    print("%s #%d strategy %d: %s %s" % (prob.logic, idx, strategy, cat, detail))
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        with open(os.path.join(args.keep, "p%d_s%d.smt2" % (idx, strategy)),
                                  "w") as out:
                            out.write(prob.script())
    for key in sorted(counts):
        print("%s strategy %d %-24s %d" % (key[0], key[1], key[2], counts[key]))
    print("%d disagreements or failed checks" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
