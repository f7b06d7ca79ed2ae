#!/usr/bin/env python3
"""Differential test of interpolation, run by hand.

Generates random split problems: formulas asserted in 2-5 interpolation groups, with push and
pop, formulas that reduce to false and checks in between. After every check tarnsol answers
sat or unsat; after an unsat one it is asked for interpolants of random A sides (every other
group is B). An oracle solver checks each answer against the assertions on the stack, and each
interpolant I of A and B: A and (not I) must be unsatisfiable, I and B must be unsatisfiable,
and I must parse in a script that declares only the symbols both A and B use.

--logic QF_UF draws the formulas over an uninterpreted sort (constants, functions and
predicates of arity 1-2, ite, distinct) and a share over an enumerated sort, which the oracle
gets as a datatype of constant constructors; each group has its own symbols besides shared ones.

--logic QF_BV and QF_UFBV draw them with the bit-vector generator of scripts/diff_smt2_bv.py
(every operator, division by zero, shifts past the width), each symbol shared or owned by one
group; about a third of the assertions come as halves of a contradiction placed in two groups.
Bit-vector interpolants need the lazy solver: --arg=-theory.bv.eager=false (and, for instance,
--arg=-theory.bv.interpolation_mode=2).

--logic QF_LRA, QF_LIA, QF_UFLRA and QF_UFLIA draw linear atoms with small coefficients over
a few Real or Int variables, with unary functions applied to variables and sums in the UF
logics; the LA mode goes through --arg=-theory.la.interpolation_mode=N.

--logic QF_AX, QF_ALIA and QF_AUFLIA draw array formulas (stores, reads, equalities of
arrays, indices and elements; over uninterpreted sorts for QF_AX, over Int with linear
atoms for QF_ALIA, and with a unary function for QF_AUFLIA); --logic QF_NRA draws Real
constraints over products of two or three variables with small coefficients. The array mode
goes through --arg=-theory.arr.mode=N.

--logic QF_FP draws floating-point formulas with the generator of scripts/diff_smt2_fp.py,
restricted to what the interval solver decides (arithmetic under constant and symbolic rounding
modes, negation, casts, classification, comparisons; no square root, absolute value, min, max,
rounding to integral or sign tests) over Float16, Float32 and small formats, with ownership and
halves of contradictions as for bit-vectors. Interval interpolants need
--arg=-theory.fp.mode=2 (and, for instance, --arg=-theory.fp.interpolation_mode=3). An unknown
answer (the interval solver is incomplete) is counted, not reported.

Usage: scripts/diff_itp.py [-n COUNT] [--seed S] [--mode 0|1|2] [--shallow] [--cores]
                           [--simplify-proofs] [--tarnsol PATH] [--oracle z3|cvc5] [--keep DIR]
                           [--logic L] [--arg OPTION]...
A check the oracle does not decide (an error on its commands, unknown, or its run killed after
600 s) counts as dropped or oracle_timeout, and fails the problem.
Exit status 1 when an answer differs, an interpolant is invalid or a check is not decided.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys

from oracle import count, verdicts
from oracle import run as oracle_run

BIT_RE = re.compile(r"\(\(_ extract (\d+) (\d+)\) [^()\s]+\)")
LOGICS = ["QF_BOOL", "QF_UF", "QF_BV", "QF_UFBV", "QF_AX", "QF_ALIA", "QF_AUFLIA", "QF_NRA",
          "QF_FP", "QF_LRA", "QF_LIA", "QF_UFLRA", "QF_UFLIA"]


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


class UfVocabulary:
    """Symbols of a QF_UF problem: name -> (tarnsol declaration, oracle declaration)."""

    SORTS_TARNSOL = "(declare-sort U 0)\n(declare-enum-sort E (e0 e1 e2))\n"
    SORTS_ORACLE = "(declare-sort U 0)\n(declare-datatypes ((E 0)) (((e0) (e1) (e2))))\n"

    def __init__(self, r):
        self.consts = ["c%d" % i for i in range(r.randint(3, 6))]
        self.enums = ["k%d" % i for i in range(r.randint(1, 3))]
        self.funs = {"f%d" % i: r.randint(1, 2) for i in range(r.randint(1, 3))}
        self.preds = {"P%d" % i: r.randint(1, 2) for i in range(r.randint(1, 2))}
        self.bools = ["p%d" % i for i in range(r.randint(0, 3))]
        self.decls = {}
        for c in self.consts:
            self.decls[c] = "(declare-fun %s () U)" % c
        for k in self.enums:
            self.decls[k] = "(declare-fun %s () E)" % k
        for f, n in self.funs.items():
            self.decls[f] = "(declare-fun %s (%s) U)" % (f, " ".join(["U"] * n))
        for f, n in self.preds.items():
            self.decls[f] = "(declare-fun %s (%s) Bool)" % (f, " ".join(["U"] * n))
        for b in self.bools:
            self.decls[b] = "(declare-fun %s () Bool)" % b

    def pick(self, r):
        """The symbols one group uses: each with probability one half, at least one constant."""
        mine = [x for x in self.decls if r.random() < 0.5]
        if not any(x in self.consts for x in mine):
            mine.append(r.choice(self.consts))
        return mine

    def term(self, r, mine, depth):
        consts = [c for c in mine if c in self.consts]
        funs = [f for f in mine if f in self.funs]
        if depth == 0 or not funs or r.random() < 0.4:
            return r.choice(consts)
        if r.random() < 0.1:
            return "(ite %s %s %s)" % (self.atom(r, mine, depth - 1), self.term(r, mine, depth - 1),
                                       self.term(r, mine, depth - 1))
        f = r.choice(funs)
        return "(%s %s)" % (f, " ".join(self.term(r, mine, depth - 1)
                                        for _ in range(self.funs[f])))

    def atom(self, r, mine, depth):
        preds = [f for f in mine if f in self.preds]
        bools = [b for b in mine if b in self.bools]
        enums = [k for k in mine if k in self.enums]
        x = r.random()
        if x < 0.15 and bools:
            return r.choice(bools)
        if x < 0.35 and preds:
            f = r.choice(preds)
            return "(%s %s)" % (f, " ".join(self.term(r, mine, depth) for _ in range(self.preds[f])))
        if x < 0.5 and enums:
            other = r.choice(enums + ["e0", "e1", "e2"])
            return "(= %s %s)" % (r.choice(enums), other)
        if x < 0.6:
            return "(distinct %s)" % " ".join(self.term(r, mine, depth)
                                              for _ in range(r.randint(2, 3)))
        return "(= %s %s)" % (self.term(r, mine, depth), self.term(r, mine, depth))

    def formula(self, r, mine, depth):
        if depth == 0 or r.random() < 0.35:
            a = self.atom(r, mine, r.randint(0, 2))
            return a if r.random() < 0.6 else "(not %s)" % a
        op = r.choice(["and", "or", "or", "=>", "=", "not-or", "ite"])
        x = self.formula(r, mine, depth - 1)
        y = self.formula(r, mine, depth - 1)
        if op == "not-or":
            return "(not (or %s %s))" % (x, y)
        if op == "ite":
            return "(ite %s %s %s)" % (self.formula(r, mine, depth - 1), x, y)
        return "(%s %s %s)" % (op, x, y)


def uf_symbols(text):
    return set(re.findall(r"\b[cfkpP]\d+\b", text))


class BvVocabulary:
    """Symbols of a QF_BV or QF_UFBV problem over the generator of scripts/diff_smt2_bv.py:
    widths 1-16 and some 32; each constant, function and Boolean is shared or belongs to one
    group. Besides random formulas a group may get half of a contradiction by construction:
    (= u E) and P(u) in one group, (= v E) and (not P(v)) in another, E over shared symbols
    only, u and v local, so the two groups are unsatisfiable together."""

    def __init__(self, r, logic, n_groups):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from diff_smt2_bv import BvGen, bv_sort
        self.bv_sort = bv_sort
        g = self.gen = BvGen(r, logic)
        widths = sorted(set(r.randint(1, 16) for _ in range(r.randint(1, 3))))
        if r.random() < 0.15:
            widths.append(32)
        g.widths = widths
        g.sorts = [bv_sort(w) for w in widths]
        g.consts = {s: ["c%d_%d" % (k, i) for i in range(r.randint(2, 4))]
                    for k, s in enumerate(g.sorts)}
        if g.funs or g.preds:
            g.funs = [("f%d" % i, [r.choice(g.sorts) for _ in range(r.randint(1, 2))],
                       r.choice(g.sorts)) for i in range(len(g.funs))]
            g.preds = [("p%d" % i, [r.choice(g.sorts)]) for i in range(len(g.preds))]
        self.all = (dict(g.consts), list(g.funs), list(g.preds), list(g.bools))
        # Owner of each symbol: -1 shared, else a group. The first constant of a sort is shared.
        self.owner = {}
        for cs in g.consts.values():
            for i, c in enumerate(cs):
                self.owner[c] = -1 if i == 0 or r.random() < 0.4 else r.randrange(n_groups)
        for name in [f[0] for f in g.funs] + [p[0] for p in g.preds] + g.bools:
            self.owner[name] = -1 if r.random() < 0.5 else r.randrange(n_groups)
        self.decls = {}
        for line in g.decls():
            self.decls[line.split()[1]] = line
        self.n_locals = 0

    def fresh(self, w):
        name = "u%d" % self.n_locals
        self.n_locals += 1
        self.decls[name] = "(declare-fun %s () %s)" % (name, self.bv_sort(w))
        return name

    def use(self, group):
        """Restricts the generator to the shared symbols and those of group (-2: none)."""
        g = self.gen
        consts, funs, preds, bools = self.all
        mine = lambda x: self.owner[x] in (-1, group)
        g.consts = {s: [c for c in cs if mine(c)] for s, cs in consts.items()}
        g.funs = [f for f in funs if mine(f[0])]
        g.preds = [p for p in preds if mine(p[0])]
        g.bools = [b for b in bools if mine(b)] or ["true"]

    def formula(self, r, group, depth):
        self.use(group)
        return self.gen.formula(depth)

    def contradiction(self, r):
        """Two halves of an unsatisfiable pair, for two different groups."""
        g = self.gen
        w = r.choice(g.widths)
        self.use(-2)
        e = g.term(self.bv_sort(w), r.randint(1, 3))
        # The property names only its argument and numerals.
        g.consts = {self.bv_sort(w): ["@"]}
        g.funs, g.preds, g.bools = [], [], ["true"]
        widths, g.widths = g.widths, [w]
        try:
            prop = g.atom(r.randint(0, 2))
        finally:
            g.widths = widths
        u, v = self.fresh(w), self.fresh(w)
        return ("(and (= %s %s) %s)" % (u, e, prop.replace("@", u)),
                "(and (= %s %s) (not %s))" % (v, e, prop.replace("@", v)))


class FpVocabulary(BvVocabulary):
    """Symbols of a QF_FP problem: constants of one or two formats and of RoundingMode, and
    Booleans, each shared or owned by one group; the oracle reads rounding-mode constants as
    one of the four modes the system has."""

    def __init__(self, r, logic, n_groups):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from diff_smt2_fp import FpGen, fp_sort, RMS

        class IntervalFpGen(FpGen):
            def fp_term(self, sort, depth):
                if depth > 0 and self.r.random() < 0.7:
                    d = depth - 1
                    e, sb = self.fmt_of(sort)
                    op = self.r.choice(["add", "sub", "mul", "div", "neg", "cast"])
                    if op == "neg":
                        return "(fp.neg %s)" % self.fp_term(sort, d)
                    if op == "cast":
                        other = self.r.choice(self.fp_sorts())
                        return "((_ to_fp %d %d) %s %s)" % (e, sb, self.rm(d),
                                                             self.fp_term(other, d))
                    return "(fp.%s %s %s %s)" % (op, self.rm(d), self.fp_term(sort, d),
                                                 self.fp_term(sort, d))
                if self.r.random() < 0.3:
                    return self.numeral(sort)
                return self.r.choice(self.consts[sort])

            def rm(self, depth):
                if self.consts["RoundingMode"] and self.r.random() < 0.4:
                    return self.r.choice(self.consts["RoundingMode"])
                return self.r.choice(RMS)

            def atom(self, depth):
                r = self.r
                c = r.random()
                if c < 0.1:
                    return r.choice(self.bools)
                sort = r.choice(self.fp_sorts())
                if c < 0.3:
                    pred = r.choice(["isNormal", "isSubnormal", "isZero", "isInfinite", "isNaN"])
                    return "(fp.%s %s)" % (pred, self.fp_term(sort, depth))
                if c < 0.4 and self.consts["RoundingMode"]:
                    return "(= %s %s)" % (self.rm(depth), self.rm(depth))
                op = r.choice(["fp.lt", "fp.leq", "fp.gt", "fp.geq", "fp.eq", "="])
                return "(%s %s %s)" % (op, self.fp_term(sort, depth), self.fp_term(sort, depth))

        self.bv_sort = fp_sort
        g = self.gen = IntervalFpGen(r, logic)
        g.formats = sorted({r.choice([(5, 11), (8, 24), (3, 5), (4, 6), (3, 4)])
                            for _ in range(r.randint(1, 2))})
        g.sorts = [fp_sort(f) for f in g.formats] + ["RoundingMode"]
        g.consts = {s: ["c%d_%d" % (k, i) for i in range(r.randint(1, 3))]
                    for k, s in enumerate(g.sorts)}
        g.widths = g.formats  # the sorts contradictions are drawn over
        self.all = (dict(g.consts), [], [], list(g.bools))
        self.owner = {}
        for cs in g.consts.values():
            for i, c in enumerate(cs):
                self.owner[c] = -1 if i == 0 or r.random() < 0.4 else r.randrange(n_groups)
        for name in g.bools:
            self.owner[name] = -1 if r.random() < 0.5 else r.randrange(n_groups)
        self.decls = {}
        for line in Gen_decls(g):
            self.decls[line.split()[1]] = line
        self.rms = list(g.consts["RoundingMode"])
        self.n_locals = 0

    def use(self, group):
        BvVocabulary.use(self, group)
        if not self.gen.consts.get("RoundingMode"):
            self.gen.consts["RoundingMode"] = []

    def contradiction(self, r):
        g = self.gen
        f = r.choice(g.formats)
        self.use(-2)
        e = g.fp_term(self.bv_sort(f), r.randint(1, 2))
        saved = g.consts, g.formats, g.bools
        g.consts = {self.bv_sort(f): ["@"], "RoundingMode": []}
        g.formats, g.bools = [f], ["true"]
        try:
            prop = g.atom(r.randint(0, 1))
        finally:
            g.consts, g.formats, g.bools = saved
        u, v = self.fresh(f), self.fresh(f)
        return ("(and (= %s %s) %s)" % (u, e, prop.replace("@", u)),
                "(and (= %s %s) (not %s))" % (v, e, prop.replace("@", v)))

    def oracle_extra(self):
        return "".join("(assert (or %s))\n" % " ".join("(= %s %s)" % (c, m)
                                                        for m in ("RNE", "RTZ", "RTP", "RTN"))
                       for c in self.rms)

    @staticmethod
    def symbols(text):
        return set(re.findall(r"(?<![#\w])(?:c\d+_\d+|[bu]\d+)\b", text))


def Gen_decls(g):
    from diff_smt2 import Gen
    return Gen.decls(g)


def bv_symbols(text):
    return set(re.findall(r"(?<![#\w])(?:c\d+_\d+|[fpbu]\d+)\b", text))


def numeral(k):
    return str(k) if k >= 0 else "(- %d)" % -k


class TheoryVocabulary:
    """Shared shape of the array and non-linear vocabularies: `decls` (name -> declaration,
    the same for tarnsol and the oracle), `pick` (the symbols of one group), `formula`."""

    SORTS_TARNSOL = SORTS_ORACLE = ""

    def pick(self, r):
        mine = [x for x in self.decls if r.random() < 0.5]
        for kind in self.required:
            if not any(x in kind for x in mine):
                mine.append(r.choice(kind))
        return mine

    def formula(self, r, mine, depth):
        if depth == 0 or r.random() < 0.4:
            a = self.atom(r, mine, r.randint(0, 2))
            return a if r.random() < 0.6 else "(not %s)" % a
        op = r.choice(["and", "and", "or", "=>", "ite"])
        x = self.formula(r, mine, depth - 1)
        y = self.formula(r, mine, depth - 1)
        if op == "ite":
            return "(ite %s %s %s)" % (self.formula(r, mine, depth - 1), x, y)
        return "(%s %s %s)" % (op, x, y)

    def symbols(self, text):
        return set(re.findall(self.pattern, text)) & set(self.decls)


class ArrVocabulary(TheoryVocabulary):
    """Arrays a*, indices i*, elements e*, and for QF_AUFLIA a function f0 on Int."""

    pattern = r"\b[aief]\d+\b"

    def __init__(self, r, logic):
        self.logic = logic
        self.ints = logic != "QF_AX"
        I, E = ("Int", "Int") if self.ints else ("I", "E")
        if not self.ints:
            self.SORTS_TARNSOL = self.SORTS_ORACLE = "(declare-sort I 0)\n(declare-sort E 0)\n"
        self.arrays = ["a%d" % k for k in range(r.randint(2, 3))]
        self.indices = ["i%d" % k for k in range(r.randint(2, 3))]
        self.elems = ["e%d" % k for k in range(r.randint(1, 3))]
        self.funs = ["f0"] if logic == "QF_AUFLIA" else []
        self.decls = {}
        for x in self.arrays:
            self.decls[x] = "(declare-fun %s () (Array %s %s))" % (x, I, E)
        for x in self.indices:
            self.decls[x] = "(declare-fun %s () %s)" % (x, I)
        for x in self.elems:
            self.decls[x] = "(declare-fun %s () %s)" % (x, E)
        for x in self.funs:
            self.decls[x] = "(declare-fun %s (Int) Int)" % x
        self.required = [self.arrays, self.indices, self.elems]

    def array(self, r, mine, depth):
        if depth > 0 and r.random() < 0.35:
            return "(store %s %s %s)" % (self.array(r, mine, depth - 1),
                                        self.index(r, mine, depth - 1),
                                        self.elem(r, mine, depth - 1))
        return r.choice([x for x in mine if x in self.arrays])

    def index(self, r, mine, depth):
        x = r.random()
        if self.ints and x < 0.2:
            return str(r.randint(0, 3))
        if self.ints and depth > 0 and x < 0.3:
            return "(+ %s 1)" % self.index(r, mine, depth - 1)
        return r.choice([x for x in mine if x in self.indices])

    def elem(self, r, mine, depth):
        x = r.random()
        funs = [f for f in mine if f in self.funs]
        if depth > 0 and x < 0.4:
            return "(select %s %s)" % (self.array(r, mine, depth - 1),
                                       self.index(r, mine, depth - 1))
        if self.ints and x < 0.5:
            return str(r.randint(0, 3))
        if funs and depth > 0 and x < 0.6:
            return "(%s %s)" % (funs[0], self.elem(r, mine, depth - 1))
        return r.choice([x for x in mine if x in self.elems])

    def atom(self, r, mine, depth):
        x = r.random()
        if x < 0.3:
            return "(= %s %s)" % (self.array(r, mine, depth), self.array(r, mine, depth))
        if x < 0.45:
            return "(= %s %s)" % (self.index(r, mine, depth), self.index(r, mine, depth))
        if self.ints and x < 0.65:
            op = r.choice(["<=", "<", ">="])
            return "(%s %s %s)" % (op, self.elem(r, mine, depth), self.elem(r, mine, depth))
        return "(= %s %s)" % (self.elem(r, mine, depth), self.elem(r, mine, depth))


class NraVocabulary(TheoryVocabulary):
    """Real variables x*; atoms over sums of products of two or three of them."""

    pattern = r"\bx\d+\b"

    def __init__(self, r, logic):
        self.vars = ["x%d" % k for k in range(r.randint(3, 5))]
        self.decls = {x: "(declare-fun %s () Real)" % x for x in self.vars}
        self.required = [self.vars]

    def monomial(self, r, mine):
        vs = [r.choice(mine) for _ in range(r.choice([1, 2, 2, 3]))]
        c = r.choice([1, 1, 2, -1, -2, 3])
        body = vs[0] if len(vs) == 1 else "(* %s)" % " ".join(vs)
        return body if c == 1 else "(* %s %s)" % (numeral(c), body)

    def atom(self, r, mine, depth):
        n = r.randint(1, 2)
        s = [self.monomial(r, mine) for _ in range(n)]
        lhs = s[0] if n == 1 else "(+ %s)" % " ".join(s)
        op = r.choice(["<=", "<", ">=", ">", "="])
        return "(%s %s %s)" % (op, lhs, numeral(r.randint(-3, 3)))


class LaVocabulary(TheoryVocabulary):
    """Real or Int variables x*, linear atoms with small coefficients; for QF_UFLRA and
    QF_UFLIA also unary functions g* over the same sort, applied to variables and sums."""

    pattern = r"\b[xg]\d+\b"

    def __init__(self, r, logic):
        self.sort = "Int" if logic.endswith("IA") else "Real"
        self.vars = ["x%d" % k for k in range(r.randint(3, 5))]
        self.funs = ["g%d" % k for k in range(r.randint(1, 2))] if "UF" in logic else []
        self.decls = {x: "(declare-fun %s () %s)" % (x, self.sort) for x in self.vars}
        for f in self.funs:
            self.decls[f] = "(declare-fun %s (%s) %s)" % (f, self.sort, self.sort)
        self.required = [self.vars]

    def term(self, r, mine, depth):
        funs = [f for f in mine if f in self.funs]
        if funs and depth > 0 and r.random() < 0.3:
            arg = self.term(r, mine, depth - 1)
            if r.random() < 0.3:
                arg = "(+ %s %s)" % (arg, numeral(r.randint(-1, 1)))
            return "(%s %s)" % (r.choice(funs), arg)
        return r.choice([x for x in mine if x in self.vars])

    def atom(self, r, mine, depth):
        n = r.randint(1, 3)
        mons = []
        for _ in range(n):
            c = r.choice([1, 1, 1, 2, -1, -1, -2, 3])
            t = self.term(r, mine, depth)
            mons.append(t if c == 1 else "(* %s %s)" % (numeral(c), t))
        lhs = mons[0] if n == 1 else "(+ %s)" % " ".join(mons)
        op = r.choice(["<=", "<", ">=", ">", "=", "="])
        k = r.randint(-4, 4)
        rhs = numeral(k) if self.sort == "Int" else ("%d.0" % k if k >= 0 else "(- %d.0)" % -k)
        if r.random() < 0.2:
            return "(%s %s %s)" % (op, lhs, self.term(r, mine, depth))
        return "(%s %s %s)" % (op, lhs, rhs)


class Problem:
    """One random script; `queries` lists, per check, the live assertions (formula, group)
    and the A sides asked for after it."""

    def __init__(self, r, logic="QF_BOOL"):
        n_atoms = r.randint(3, 9)
        self.atoms = ["p%d" % i for i in range(n_atoms)]
        self.n_groups = r.randint(2, 5)
        lines = ["(set-option :produce-interpolants true)",
                 "(set-logic %s)" % ("QF_UF" if logic == "QF_BOOL" else logic)]
        self.uf = self.bv = None
        if logic in ("QF_BV", "QF_UFBV", "QF_FP"):
            self.n_groups = r.randint(2, 4)
            voc = FpVocabulary if logic == "QF_FP" else BvVocabulary
            self.bv = voc(r, logic, self.n_groups)
            decls_at = len(lines)
        elif logic != "QF_BOOL":
            self.n_groups = r.randint(2, 4)
            if logic == "QF_UF":
                self.uf = UfVocabulary(r)
            elif logic == "QF_NRA":
                self.uf = NraVocabulary(r, logic)
            elif logic in ("QF_LRA", "QF_LIA", "QF_UFLRA", "QF_UFLIA"):
                self.uf = LaVocabulary(r, logic)
            else:
                self.uf = ArrVocabulary(r, logic)
            mine = [self.uf.pick(r) for _ in range(self.n_groups)]
            if self.uf.SORTS_TARNSOL:
                lines.append(self.uf.SORTS_TARNSOL.strip())
            lines += list(self.uf.decls.values())
            self.oracle_decls = self.uf.SORTS_ORACLE + "".join(
                d + "\n" for d in self.uf.decls.values())
        else:
            lines += ["(declare-fun %s () Bool)" % a for a in self.atoms]
            self.oracle_decls = "".join("(declare-fun %s () Bool)\n" % x for x in self.atoms)
        stack = []
        self.checks = []
        for _ in range(r.randint(4, 16)):
            op = r.random()
            if op < 0.6:
                g = r.randrange(self.n_groups)
                if r.random() < (0.01 if self.uf or self.bv else 0.04):
                    f = "false"
                elif self.bv and r.random() < 0.3:
                    # Half of a contradiction here, the other half in another group.
                    f, f2 = self.bv.contradiction(r)
                    g2 = (g + r.randrange(1, self.n_groups)) % self.n_groups
                    lines.append("(assert (! %s :interpolation-group g%d))" % (f2, g2))
                    stack.append((f2, g2))
                elif self.bv:
                    f = self.bv.formula(r, g, r.randint(1, 3))
                elif self.uf:
                    f = self.uf.formula(r, mine[g], r.randint(1, 3))
                else:
                    f = rand_formula(r, self.atoms, r.randint(1, 3))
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
        if self.bv:
            decls = list(self.bv.decls.values())
            lines[decls_at:decls_at] = decls
            self.checks = [(live, sides, k + len(decls)) for live, sides, k in self.checks]
            self.oracle_decls = "".join(d + "\n" for d in decls)
            if hasattr(self.bv, "oracle_extra"):
                self.oracle_decls += self.bv.oracle_extra()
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


def for_oracle(itp):
    """The interpolant with each ((_ divisible k) t) written as (= (mod t k) 0): z3 does not
    read the indexed predicate."""
    while True:
        m = re.search(r"\(\(_ divisible (\d+)\) ", itp)
        if not m:
            return itp
        depth, i = 1, m.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(itp[i], 0)
            i += 1
        arg = itp[m.end():i - 1]
        itp = itp[:m.start()] + "(= (mod %s %s) 0)" % (arg, m.group(1)) + itp[i:]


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
    ap.add_argument("--arg", action="append", default=[],
                    help="an option for tarnsol, e.g. -theory.bv.interpolation_mode=2")
    a = ap.parse_args()
    cmd = [a.tarnsol, "-dpll.interpolation_mode=%d" % a.mode]
    if a.shallow:
        cmd.append("-shallow_incrementality=true")
    if a.cores:
        cmd.append("-unsat_core_generation=1")
    if a.simplify_proofs:
        cmd.append("-dpll.proof_simplification=true")
    cmd += a.arg
    oracle = [a.oracle, "-in"] if a.oracle == "z3" else [a.oracle, "--incremental", "-q"]
    stats = dict(problems=0, checks=0, unsat=0, unknown=0, interpolants=0, wrong_answers=0,
                 invalid=0, errors=0, timeouts=0, dropped=0, oracle_timeout=0)
    bump = lambda key: stats.__setitem__(key, stats[key] + 1)
    if a.logic in ("QF_BV", "QF_UFBV"):
        # Word level: no single-bit extraction that the problem does not contain itself.
        stats["word_level"] = 0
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
            problems[k] = Problem(random.Random(a.seed * 1000003 + k), a.logic)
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
            full.append('(echo "@%d")\n(push 1)\n%s' % (k, p.oracle_decls))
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
                    if "word_level" in stats and all(
                            m.group(0) in p.script for m in BIT_RE.finditer(itp)
                            if m.group(1) == m.group(2)):
                        stats["word_level"] += 1
                    itp = for_oracle(itp)
                    in_a = lambda g: g in side and "g%d" % g in p.used
                    a_part = [f for f, g in filter(None, live) if in_a(g)]
                    b_part = [f for f, g in filter(None, live) if not in_a(g)]
                    full.append("(push 1)\n%s(assert (not %s))\n(check-sat)\n(pop 1)\n" %
                                ("".join("(assert %s)\n" % f for f in a_part), itp))
                    exp.append(("unsat", itp))
                    full.append("(push 1)\n%s(assert %s)\n(check-sat)\n(pop 1)\n" %
                                ("".join("(assert %s)\n" % f for f in b_part), itp))
                    exp.append(("unsat", itp))
                    if p.bv:
                        syms = getattr(p.bv, "symbols", bv_symbols)
                        common = syms(" ".join(a_part)) & syms(" ".join(b_part))
                        decls = "".join(p.bv.decls[x] + "\n" for x in sorted(common))
                    elif p.uf:
                        syms = getattr(p.uf, "symbols", uf_symbols)
                        common = syms(" ".join(a_part)) & syms(" ".join(b_part))
                        decls = p.uf.SORTS_ORACLE + "".join(
                            p.uf.decls[x] + "\n" for x in sorted(common))
                    else:
                        common = symbols(" ".join(a_part)) & symbols(" ".join(b_part))
                        decls = "".join("(declare-fun %s () Bool)\n" % x for x in sorted(common))
                    shared.append("(push 1)\n%s(assert %s)\n(pop 1)\n" % (decls, itp))
            full.append("(pop 1)\n")
            shared_checks.append("".join(shared))
            expect[k] = exp
        res, killed = oracle_run(oracle, "".join(full), 600)
        res2, killed2 = oracle_run(oracle, "".join(shared_checks), 600)
        got, parsed = sections(res), sections(res2)
        for k, exp in expect.items():
            p, out = runs[k]
            fault = None
            # Each check stands between push and pop: an error taints its own check only.
            answers = verdicts("\n".join(got.get(k, [])), len(exp), killed, independent=True,
                               limited=False)
            count(answers, bump)
            for (kind, what), o in zip(exp, answers):
                if o not in ("sat", "unsat"):
                    fault = "the oracle on the %s check: %s" % (kind, o)
                elif kind == "answer":
                    if what == "unknown" and a.logic == "QF_FP":
                        stats["unknown"] += 1
                    elif what != o:
                        stats["wrong_answers"] += 1
                        fault = "answer %s, oracle %s" % (what, o)
                elif o != "unsat":
                    stats["invalid"] += 1
                    fault = "invalid interpolant %s (oracle %s)" % (what, o)
            if killed2 and (k not in parsed or k == max(parsed)):
                bump("oracle_timeout")
                fault = fault or "the oracle's run on the shared symbols killed"
            elif not fault and parsed.get(k):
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
