#!/usr/bin/env python3
"""Finite sorts in arrays and under functions, against z3 (cvc5 confirming disputes), run by
hand.

Each script takes one finite sort F (RoundingMode, an enumeration of two to four values made by
declare-enum-sort, Bool, (_ BitVec 1) or (_ BitVec 2); Bool only in the scripts run with
-allow_bool_function_args=true), at times a second finite sort G for the elements, and arrays
over them nested to depth 2 ((Array F G), then (Array F (Array F G)) or (Array (Array F G) G),
or an Int or declared index over (Array F G)). It declares three elements x, y, z of F, two or
three arrays of the array sort, functions of arrays and of elements into Int (at times a
function of two arrays, or of an array into F), and asserts two to five formulas over stores
at variable indices over constant arrays, equalities and disequalities of stores, reads, ites
of arrays, comparisons of the functions' applications and distinct elements; a third of the
scripts add is_int and to_int over Real reads of an array indexed by a declared sort. One or
two checks, each followed by get-model and get-value of the constants and of parts of the
assertions.

--sizes large draws bigger scripts (LargeFiniteScript): F and G among enumerations of five to
ten values, Bool (run with -allow_bool_function_args=true, half the scripts), (_ BitVec 1),
(_ BitVec 2) and RoundingMode; (Array F G) and one or two sorts nesting it to depth 2 or 3 as
index or element (arrays of finite-sort arrays as indices, Bool arrays among them), at times
under an Int or declared index; five to ten elements of F and G, four to eight arrays (half of
(Array F G), then one of each other array sort), Boolean constants, functions into Int, F,
(Array F G) and Bool. Formulas add conjunctions of store equalities, distinct over up to as
many arrays or elements as their sort has values, and implications from the Boolean
constants. A first check of three to seven assertions, then one or two rounds: a push level of
one or two checks (at times a nested level of its own), distinct over as many terms of a sort
of at most 16 values as it has values (a quarter of the time one more: unsat), mostly in a
level of its own, or assertions and a check. An eighth of the scripts, with at most one round,
are two copies of the script, the second with every constant and function renamed (x1_c).
get-value asks three to six of the constants and parts of the assertions.

--shapes new draws small scripts (ShapeScript) of the shapes that went wrong after a right sat:
F and G among (_ BitVec 1), (_ BitVec 2), RoundingMode, enumerations of two to four values,
Bool (as above) and at times Int; two to six arrays of (Array F G) (in three scripts of ten,
F and G such that the sort has at most nine values, and distinct over as many arrays as it has
values or up to three fewer, up to eight, now and then one more: unsat; in three of the others,
focused: two arrays, one or two functions returning arrays, assertions over those only), at
times arrays of it as indices ((Array (Array F G) F), with a function of them into Int) or an
array of arrays of arrays;
one to three Boolean constants; functions returning (Array F G) of elements, functions of
arrays into Int, F or G, a predicate over F, G or Int. One to four assertions: a function's
application equal to a store or an array, a read of an application (half the time followed by
the function at other arguments equal to a store), applications told apart,
a store equal to an array (a Boolean constant as element), distinct over arrays or over a
function's values at them, reads of arrays indexed by arrays, stores into an array of arrays,
a Boolean constant equal to an atom, ites over the predicate's application (also reads of an
ite of constant arrays); under not, or and =>. They are spread over one incremental plan
(PLANS): one check; check-sat-assuming then check-sat; assumptions, assertions, a check; a
check, assertions, check-sat-assuming, a check; two different sets of assumptions in a row;
push, assertions, a check, pop, then (assertions and) a check. Every check is followed by
get-model and get-value. A script of two checks or more also runs in each arrays mode with
-shallow_incrementality=true under one interface policy drawn (or none).

--baseline PATH runs every run again under an older binary with the same options (see
scripts/diff_sorts.py): regressed (a fault) counts the runs where the baseline answers a check
sat or unsat (z3 not contradicting it) with its model and values and this build answers
unknown, an error or nothing, or errs on the model or values (Invalid model); slower_3x (not a
fault) each check both answer sat or unsat that took over three times the baseline's time or
0.05 s, whichever is more.

Every script runs in every arrays mode (-theory.arr.mode=0/1/2) under every interface policy
(-theory.interface_eq_policy=0/1/2 and none), unless --arg names one, under -timeout=--limit.
The checks are those of scripts/diff_sorts.py: answers against z3, confirmed by cvc5 or by the
model; every model and value checked by z3 under the model's definitions, a refutation
confirmed by cvc5 (z3 misreads constant arrays over finite index sorts), or where cvc5 does not
decide, by evaluating the check here (Evaluator: the model's values are ground); "Invalid
model" and any error after sat are faults; a check the oracle did not decide counts as dropped
or oracle_timeout. For the oracles an enumeration sort is a datatype of constants, and
RoundingMode one of four (rm.RNE, rm.RTZ, rm.RTP, rm.RTN), so both count the same values.
diff_sorts prints the counts line; then a report lists every count, the faults (FAULTS, and
any count it does not know) apart, and the result; the exit status is 1 when a fault count is
not 0.

Usage: scripts/diff_finite.py [-n COUNT] [--seed S] [-j J] [--keep DIR] [--limit MS]
                              [--sizes default|large] [--shapes default|new]
                              [--tarnsol PATH] [--baseline PATH] [--sort F]
                              [--arg OPTION]... [--only K,...]
--sort restricts F to one of rm, enum, bool, bv1, bv2. --keep DIR writes each failing script
as DIR/ALL_SEED_K.smt2 with .args (one line per failing option set), .why and .check.smt2 (the
oracle's model checks). --sizes default and --shapes default keep the sizes above, and with them
each seed's scripts; --shapes new has sizes of its own (not with --sizes large).
e.g. nice -n 19 scripts/diff_finite.py -n 300 --seed 1 --jobs 3 --keep /tmp/finite
     scripts/diff_finite.py --sizes large -n 3000 --seed 1 -j 8 --keep /tmp/finite-large
     scripts/diff_finite.py --shapes new -n 2000 --seed 1 -j 8 --keep /tmp/finite-new \
         --baseline /path/to/older/tarnsol
"""
import argparse
import itertools
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import diff_sorts  # noqa: E402
from diff_models import subterms  # noqa: E402
from diff_smt2 import parse_sexps, unparse  # noqa: E402

MODES = ["-theory.arr.mode=0", "-theory.arr.mode=1", "-theory.arr.mode=2"]
POLICIES = [[], ["-theory.interface_eq_policy=0"], ["-theory.interface_eq_policy=1"],
            ["-theory.interface_eq_policy=2"]]
# The oracles' four rounding modes.
RM_DATATYPE = "(declare-datatypes ((RM4 0)) (((rm.RNE) (rm.RTZ) (rm.RTP) (rm.RTN))))"
RM_ORACLE = {"RNE": "rm.RNE", "roundNearestTiesToEven": "rm.RNE", "RTZ": "rm.RTZ",
             "roundTowardZero": "rm.RTZ", "RTP": "rm.RTP", "roundTowardPositive": "rm.RTP",
             "RTN": "rm.RTN", "roundTowardNegative": "rm.RTN", "RoundingMode": "RM4"}
KINDS = ["rm", "enum", "bool", "bv1", "bv2"]


def is_array(s):
    return s.startswith("(Array")


def parts(s):
    return diff_sorts.array_parts(s)


class FiniteScript:
    """A script over one finite sort F in arrays and under functions: commands as
    diff_sorts.Script makes them (kind, text, extra)."""

    label = "finite"
    only = None   # --sort: the one kind of F drawn
    ENUM_SIZES = [2, 3, 3, 3, 4, 4]

    def __init__(self, r, logic, bools, accepted):
        self.r = r
        # Arrays over Bool and functions of Bool need -allow_bool_function_args=true.
        self.bools = bools or self.only == "bool"
        self.cmds = []
        self.consts = {}   # name -> sort
        self.funs = {}     # name -> (argument sorts, result)
        self.asserts = []
        self.sort_of = {}  # term text -> sort, for the value checks
        self.enums = {}    # enumeration sort -> its values
        self.declared = []

    # ---- sorts and values

    def finite(self, kind):
        if kind == "rm":
            return "RoundingMode"
        if kind == "bool":
            return "Bool"
        if kind in ("bv1", "bv2"):
            return "(_ BitVec %s)" % kind[2]
        name = "E%d" % (len(self.enums) + 1)
        self.enums[name] = ["%s.%d" % (name.lower(), k)
                            for k in range(1, self.r.choice(self.ENUM_SIZES) + 1)]
        self.cmds.append(("cmd", "(declare-enum-sort %s (%s))" % (name,
                                                                  " ".join(self.enums[name]))))
        return name

    def draw_kind(self):
        kinds = [k for k in KINDS if k != "bool" or self.bools]
        if self.only:
            return self.only
        return self.r.choice(kinds)

    def values(self, s):
        if s == "Bool":
            return ["true", "false"]
        if s == "RoundingMode":
            return ["RNE", "RTZ", "RTP", "RTN", "roundTowardZero", "roundNearestTiesToEven"]
        if s.startswith("(_ BitVec"):
            w = int(s.split()[2].rstrip(")"))
            return ["#b" + format(v, "0%db" % w) for v in range(1 << w)]
        if s in self.enums:
            return self.enums[s]
        if s == "Int":
            return ["0", "1", "2", "(- 1)"]
        if s == "Real":
            return ["0.0", "0.5", "1.0", "(- 1.5)", "(/ 1 3)"]
        return []

    # ---- declarations

    def declare(self, prefix, sort):
        name = "%s%d" % (prefix, len(self.consts) + 1)
        self.consts[name] = sort
        self.cmds.append(("cmd", "(declare-fun %s () %s)" % (name, sort)))
        return name

    def declare_fun(self, args, res):
        name = "f%d" % (len(self.funs) + 1)
        self.funs[name] = (args, res)
        self.cmds.append(("cmd", "(declare-fun %s (%s) %s)" % (name, " ".join(args), res)))
        return name

    def names(self, sort):
        return [n for n, s in self.consts.items() if s == sort]

    # ---- terms

    def term(self, sort, depth):
        t = self.draw(sort, depth)
        self.sort_of.setdefault(t, sort)
        return t

    def draw(self, sort, depth):
        r = self.r
        readers = [s for s in self.sorts if is_array(s) and parts(s)[1] == sort]
        if sort == "Int" and depth > 0 and r.random() < 0.7:
            apps = [n for n, (_, res) in self.funs.items() if res == "Int"]
            if apps:
                f = r.choice(apps)
                return "(%s %s)" % (f, " ".join(self.term(s, depth - 1)
                                                for s in self.funs[f][0]))
        if depth > 0 and readers and r.random() < 0.3:
            a = r.choice(readers)
            return "(select %s %s)" % (self.term(a, depth - 1), self.term(parts(a)[0],
                                                                          depth - 1))
        if is_array(sort) and depth > 0:
            c = r.random()
            idx, elem = parts(sort)
            if c < 0.3:
                return "((as const %s) %s)" % (sort, self.term(elem, depth - 1))
            if c < 0.7:
                # Stores at variable indices, often over a constant array or another store.
                base = self.term(sort, depth - 1) if r.random() < 0.6 else \
                    self.names_or_const(sort)
                return "(store %s %s %s)" % (base, self.term(idx, depth - 1),
                                             self.term(elem, depth - 1))
            if c < 0.78:
                return "(ite %s %s %s)" % (self.atom(0), self.term(sort, depth - 1),
                                           self.term(sort, depth - 1))
        names = self.names(sort)
        vals = self.values(sort)
        if names and (not vals or r.random() < 0.65):
            return r.choice(names)
        if vals:
            return r.choice(vals)
        if is_array(sort):
            return "((as const %s) %s)" % (sort, self.term(parts(sort)[1], 0))
        return self.declare("u", sort)

    def names_or_const(self, sort):
        names = self.names(sort)
        if names and self.r.random() < 0.5:
            return self.r.choice(names)
        return "((as const %s) %s)" % (sort, self.term(parts(sort)[1], 0))

    def atom(self, depth):
        r = self.r
        c = r.random()
        ints = [n for n, (_, res) in self.funs.items() if res == "Int"]
        if c < 0.35 and ints:
            op = r.choice(["<", "=", "=", "distinct", "<="])
            return "(%s %s %s)" % (op, self.term("Int", depth + 1), self.term("Int", depth + 1))
        if c < 0.45 and self.reals:
            return self.real_atom()
        if c < 0.52:
            els = self.names(self.f)
            if len(els) >= 3 and self.three_apart():
                return "(distinct %s)" % " ".join(r.sample(els, 3))
        if self.f == "Bool" and c < 0.6:
            return self.term("Bool", depth + 1)
        s = r.choice(self.sorts)
        a = self.term(s, depth + 1)
        for _ in range(3):
            b = self.term(s, depth + 1)
            if b != a:
                break
        return "(= %s %s)" % (a, b) if r.random() < 0.75 else "(distinct %s %s)" % (a, b)

    def three_apart(self):
        """Whether atom() may draw three elements of F distinct."""
        return True

    def declare_reals(self, p):
        """With probability p, one or two (Array U Real) and constants of U (self.reals)."""
        r = self.r
        self.reals = None
        if r.random() < p:
            if "U" not in self.declared:
                self.declared.append("U")
                self.cmds.append(("cmd", "(declare-sort U 0)"))
            ra = [self.declare("r", "(Array U Real)") for _ in range(r.randint(1, 2))]
            us = [self.declare("u", "U") for _ in range(r.randint(1, 2))]
            self.reals = (ra, us)

    def real_atom(self):
        r = self.r
        arr, us = self.reals
        read = lambda: "(select %s %s)" % (r.choice(arr), r.choice(us))
        return r.choice([
            "(is_int %s)" % read(),
            "(not (is_int %s))" % read(),
            "(= (to_int %s) %s)" % (read(), r.choice(["0", "1", "(- 1)"])),
            "(< %s (to_real (to_int %s)))" % (read(), read()),
            "(= %s %s)" % (read(), r.choice(["0.5", "1.0", "(/ 1 3)"])),
        ])

    def formula(self):
        r = self.r
        c = r.random()
        if c < 0.35:
            return self.atom(1)
        if c < 0.5:
            return "(not %s)" % self.atom(1)
        if c < 0.85:
            return "(or %s %s)" % (self.lit(), self.lit())
        return "(=> %s %s)" % (self.atom(1), self.atom(1))

    def lit(self):
        a = self.atom(1)
        return a if self.r.random() < 0.7 else "(not %s)" % a

    # ---- the script

    def script(self):
        r = self.r
        self.cmds = [("cmd", "(set-option :produce-models true)"), ("cmd", "(set-logic ALL)")]
        f = self.finite(self.draw_kind())
        g = f if r.random() < 0.6 else self.finite(self.draw_kind())
        self.f = f
        a1 = "(Array %s %s)" % (f, g)
        self.sorts = [f, g, a1] if g != f else [f, a1]
        arr = a1
        c = r.random()
        if c < 0.2:
            arr = "(Array %s %s)" % (f, a1)
        elif c < 0.3:
            arr = "(Array %s %s)" % (a1, g)
        elif c < 0.4:
            outer = r.choice(["Int", "U"])
            if outer == "U":
                self.declared.append("U")
                self.cmds.append(("cmd", "(declare-sort U 0)"))
            arr = "(Array %s %s)" % (outer, a1)
            if outer not in self.sorts:
                self.sorts.append(outer)
        if arr != a1:
            self.sorts.append(arr)
        for n in "xyz":
            self.declare(n, f)
        for _ in range(r.randint(2, 3)):
            self.declare("a", arr)
        if arr != a1 and r.random() < 0.6:
            self.declare("b", a1)
        self.declare_fun([arr], "Int")
        if r.random() < 0.7:
            self.declare_fun([f], "Int")
        if r.random() < 0.3:
            self.declare_fun([arr, a1] if arr != a1 else [arr, arr], "Int")
        if r.random() < 0.2:
            self.declare_fun([a1], f)
        self.declare_reals(0.33)
        self.sorts = [s for s in self.sorts if s != "Int"]
        rounds = 1 if r.random() < 0.6 else 2
        for k in range(rounds):
            scoped = k == 1 and r.random() < 0.5
            if scoped:
                self.cmds.append(("cmd", "(push 1)"))
            level = len(self.asserts)
            for _ in range(r.randint(2, 5) if k == 0 else r.randint(1, 2)):
                self.assert_(self.formula())
            self.check()
            if scoped:
                self.cmds.append(("cmd", "(pop 1)"))
                del self.asserts[level:]
        return self.cmds

    def assert_(self, f):
        self.asserts.append(f)
        self.cmds.append(("cmd", "(assert %s)" % f))

    def check(self):
        r = self.r
        terms = self.value_consts()
        parts_ = []
        for f in self.asserts:
            subterms(f, parts_)
        # get-value refuses "as".
        parts_ = sorted({p for p in parts_ if p in self.sort_of and "(as " not in p})
        terms += r.sample(parts_, min(len(parts_), r.randint(2, 6)))
        sorts = [self.consts.get(t) or self.sort_of.get(t) for t in terms]
        self.cmds.append(("check", "(check-sat)", dict(
            consts=dict(self.consts), funs=dict(self.funs), defs={},
            asserts=list(self.asserts), shape=None)))
        self.cmds.append(("model", "(get-model)", None))
        self.cmds.append(("values", "(get-value (%s))" % " ".join(terms),
                          list(zip(terms, sorts))))

    def value_consts(self):
        """The constants each check's get-value asks."""
        return list(self.consts)

    # ---- what diff_sorts.one() asks

    def runs(self, given):
        modes = [[]] if any(x.startswith("-theory.arr.mode=") for x in given) else \
            [[m] for m in MODES]
        policies = [[]] if any("interface_eq_policy" in x for x in given) else POLICIES
        return [m + p for m in modes for p in policies]

    def prelude(self):
        return ["(declare-enum-sort %s (%s))" % (e, " ".join(vs))
                for e, vs in self.enums.items()] + \
            ["(declare-sort %s 0)" % s for s in self.declared]

    def translate(self, text):
        return translate(text)

    def value_names(self):
        return {v for vs in self.enums.values() for v in vs} | set(RM_ORACLE.values())

    def evaluate(self, text):
        """The verdict of a model check block evaluated here (None: not decided)."""
        return Evaluator(self.finite_values).check(text, self.value_names())

    def finite_values(self, sort):
        if sort == "RM4":
            return ["rm.RNE", "rm.RTZ", "rm.RTP", "rm.RTN"]
        if sort in self.enums:
            return self.enums[sort]
        return diff_sorts.Script.finite_values(self, sort)


TOKEN = re.compile(r"[^\s()|]+")


class LargeFiniteScript(FiniteScript):
    """--sizes large: four to eight arrays and five to ten elements over F and G, enumerations
    of five to ten values, arrays nested to depth 3 with finite-sort arrays as indices, functions
    into F, arrays and Bool, distinct over as many terms of a small sort as it has values (or one
    more: unsat), a first check and one or two rounds of checks in and out of push levels, and
    at times two renamed copies of the script in one."""

    label = "finite-large"
    ENUM_SIZES = list(range(5, 11))

    def draw_kind(self):
        if self.only:
            return self.only
        pool = ["enum"] * 4 + ["bv1", "bv1", "bv2", "bv2", "rm"] + (["bool"] * 4 if self.bools
                                                                      else [])
        return self.r.choice(pool)

    def three_apart(self):
        return (self.card(self.f) or 99) >= 3

    def card(self, s):
        """The number of values of a finite sort or an array of finite sorts, else None."""
        if s in self.enums:
            return len(self.enums[s])
        n = diff_sorts.finite_size(s)
        if n or not is_array(s):
            return n
        i, e = parts(s)
        ci, ce = self.card(i), self.card(e)
        return ce ** ci if ci and ce and ci <= 16 else None

    def nest(self, depth, f, g, a1):
        """An array sort of the given depth over a1, as index or element."""
        if depth == 1:
            return a1
        inner = self.nest(depth - 1, f, g, a1)
        leaf = self.r.choice([f, g])
        c = self.r.random()
        if c < 0.45:
            return "(Array %s %s)" % (inner, leaf)
        if c < 0.85:
            return "(Array %s %s)" % (leaf, inner)
        return "(Array %s %s)" % (inner, inner)

    def components(self, s):
        """The array sorts inside s and s itself, inner ones first."""
        if not is_array(s):
            return []
        i, e = parts(s)
        return self.components(i) + self.components(e) + [s]

    def draw(self, sort, depth):
        if depth > 0 and sort != "Int" and self.r.random() < 0.15:
            apps = [n for n, (_, res) in self.funs.items() if res == sort]
            if apps:
                f = self.r.choice(apps)
                return "(%s %s)" % (f, " ".join(self.term(s, depth - 1)
                                                for s in self.funs[f][0]))
        return FiniteScript.draw(self, sort, depth)

    def store_eq(self, s):
        names = self.names(s)
        i, e = parts(s)
        left = "(store %s %s %s)" % (self.r.choice(names), self.term(i, 1), self.term(e, 1))
        right = self.r.choice(names)
        if self.r.random() < 0.7:
            right = "(store %s %s %s)" % (right, self.term(i, 1), self.term(e, 1))
        return "(= %s %s)" % (left, right)

    def atom(self, depth):
        r = self.r
        c = r.random()
        # Never more terms than the sort has values: card_round draws those.
        many = [s for s in self.sorts if min(len(self.names(s)), self.card(s) or 99) >= 3]
        named = [s for s in self.sorts if is_array(s) and self.names(s)]
        preds = [n for n, (_, res) in self.funs.items() if res == "Bool"]
        if c < 0.12 and many:
            s = r.choice(many)
            names = self.names(s)
            k = r.randint(3, min(len(names), self.card(s) or 99))
            return "(distinct %s)" % " ".join(r.sample(names, k))
        if c < 0.27 and named:
            s = r.choice(named)
            return "(and %s %s)" % (self.store_eq(s), self.store_eq(s)) if r.random() < 0.4 \
                else self.store_eq(s)
        if c < 0.32 and self.props:
            return r.choice(self.props)
        if c < 0.38 and preds:
            f = r.choice(preds)
            return "(%s %s)" % (f, " ".join(self.term(s, depth + 1) for s in self.funs[f][0]))
        return FiniteScript.atom(self, depth)

    def formula(self):
        r = self.r
        c = r.random()
        if c < 0.12:
            return "(and %s %s)" % (self.lit(), self.lit())
        if c < 0.22 and self.props:
            p = r.choice(self.props)
            return "(=> %s %s)" % (p, self.formula()) if r.random() < 0.6 else \
                "(= %s (and %s %s))" % (p, self.lit(), self.lit())
        return FiniteScript.formula(self)

    # ---- the script

    def script(self):
        r = self.r
        self.cmds = [("cmd", "(set-option :produce-models true)"), ("cmd", "(set-logic ALL)")]
        f = self.finite(self.draw_kind())
        g = f if r.random() < 0.5 else self.finite(self.draw_kind())
        self.f = f
        a1 = "(Array %s %s)" % (f, g)
        sorts = [f, g, a1]
        for _ in range(1 if r.random() < 0.7 else 2):
            sorts += self.components(self.nest(r.choice([2, 2, 3]), f, g, a1))
        outer = None
        if r.random() < 0.15:
            outer = r.choice(["Int", "U"])
            if outer == "U":
                self.declared.append("U")
                self.cmds.append(("cmd", "(declare-sort U 0)"))
            sorts.append("(Array %s %s)" % (outer, r.choice([s for s in sorts if is_array(s)])))
        self.sorts = list(dict.fromkeys(sorts))
        arrays = [s for s in self.sorts if is_array(s)]
        for _ in range(r.randint(5, 10)):
            s = f if g == f or r.random() < 0.6 else g
            self.declare("x" if s == f else "y", s)
        if outer == "U":
            # Declared here, not where a term first needs one (maybe in a level popped later).
            self.declare("u", "U")
        # Half the arrays of (Array F G), then one of each other array sort while there are
        # arrays left (else its terms are mostly constant arrays), then any.
        n = r.randint(4, 8)
        others = [s for s in arrays if s != a1]
        r.shuffle(others)
        for k in range(n):
            s = a1 if k < (n + 1) // 2 else others.pop() if others else r.choice(arrays)
            self.declare("a" if s == a1 else "b", s)
        self.props = [self.declare("p", "Bool") for _ in range(r.randint(0, 2))]
        self.declare_fun([a1], "Int")
        if r.random() < 0.7:
            self.declare_fun([f], "Int")
        if len(arrays) > 1 and r.random() < 0.5:
            self.declare_fun([r.choice(arrays[1:])], "Int")
        if r.random() < 0.3:
            self.declare_fun([a1, f], f)
        if r.random() < 0.3:
            self.declare_fun([f, g], a1)
        if r.random() < 0.25:
            self.declare_fun([a1, a1], "Bool")
        if self.bools and r.random() < 0.4:
            self.declare_fun(["Bool"], r.choice([a1, "Int"]))
        self.declare_reals(0.15)
        self.sorts = [s for s in self.sorts if s != "Int"]
        self.level_starts = []
        # A script doubled is one of fewer checks: its model build costs more than twice.
        double = r.random() < 0.12
        self.assert_n(r.randint(3, 7))
        self.check()
        for _ in range(r.randint(0, 1) if double else r.randint(1, 2)):
            c = r.random()
            if c < 0.3 and self.card_targets():
                self.card_round()
            elif c < 0.75:
                self.push()
                for _ in range(r.randint(1, 2)):
                    self.assert_n(r.randint(1, 3))
                    self.check()
                    if r.random() < 0.3:
                        self.push()
                        self.assert_n(r.randint(1, 2))
                        self.check()
                        self.pop()
                self.pop()
            else:
                self.assert_n(r.randint(1, 3))
                self.check()
        if double:
            self.cmds = self.doubled()
        return self.cmds

    def value_consts(self):
        # Each value is a model check of its own: a sample keeps them few.
        names = list(self.consts)
        return self.r.sample(names, min(len(names), self.r.randint(3, 6)))

    def assert_n(self, n):
        for _ in range(n):
            self.assert_(self.formula())

    def push(self):
        self.cmds.append(("cmd", "(push 1)"))
        self.level_starts.append(len(self.asserts))

    def pop(self):
        self.cmds.append(("cmd", "(pop 1)"))
        del self.asserts[self.level_starts.pop():]

    def card_targets(self):
        return [(s, n) for s in self.sorts if (n := self.card(s)) and 3 <= n <= 16 and
                (self.names(s) or not is_array(s))]

    def card_round(self):
        """distinct over as many terms of a small sort as it has values, or one more."""
        r = self.r
        s, n = r.choice(self.card_targets())
        want = n + 1 if r.random() < 0.25 else n
        terms = self.names(s)
        r.shuffle(terms)
        terms = terms[:want]
        if is_array(s):
            i, e = parts(s)
            for _ in range(10 * want):
                if len(terms) >= want:
                    break
                t = "(store %s %s %s)" % (r.choice(self.names(s)), self.term(i, 0),
                                          self.term(e, 0))
                if t not in terms:
                    terms.append(t)
        else:
            vals = [v for v in (self.enums.get(s) or diff_sorts.values_of(s))]
            r.shuffle(vals)
            terms += vals[:want - len(terms)]
        scoped = r.random() < 0.8
        if scoped:
            self.push()
        self.assert_("(distinct %s)" % " ".join(terms))
        self.assert_n(r.randint(0, 2))
        self.check()
        if scoped:
            self.pop()

    def doubled(self):
        """The script and a copy of it with every constant and function renamed, each
        declaration and assertion followed by its copy."""
        ren = {n: n + "_c" for n in list(self.consts) + list(self.funs)}

        def sub(t):
            return TOKEN.sub(lambda m: ren.get(m.group(0), m.group(0)), t)
        out = []
        for c in self.cmds:
            kind, text, extra = c[0], c[1], c[2] if len(c) > 2 else None
            if kind == "cmd" and text.startswith(("(declare-fun", "(assert")):
                out += [c, ("cmd", sub(text))]
            elif kind == "check":
                e = dict(extra)
                e["consts"] = dict(e["consts"], **{ren[k]: v for k, v in e["consts"].items()})
                e["funs"] = dict(e["funs"], **{ren[k]: v for k, v in e["funs"].items()})
                e["asserts"] = e["asserts"] + [sub(a) for a in e["asserts"]]
                out.append((kind, text, e))
            elif kind == "values":
                pairs = extra + [(sub(t), s) for t, s in extra]
                out.append((kind, "(get-value (%s))" % " ".join(t for t, _ in pairs), pairs))
            else:
                out.append(c)
        self.consts.update({ren[k]: v for k, v in list(self.consts.items())})
        self.funs.update({ren[k]: v for k, v in list(self.funs.items())})
        return out


class ShapeScript(FiniteScript):
    """--shapes new: small scripts (one to four assertions over two to eight arrays) of the
    shapes that went wrong after a right sat: functions returning arrays applied to variables
    and literals and equated with stores, distinct over arrays near their sort's number of
    values, arrays as indices and function arguments, ites over predicate applications in a
    level popped before the last check, and incremental plans (PLANS) with check-sat-assuming
    over Boolean constants."""

    label = "finite-new"
    ENUM_SIZES = [2, 3, 3, 4]
    # Each plan is a list of steps: "A" one or more assertions, "a" zero or more, "c" check-sat,
    # "u" check-sat-assuming, "v" check-sat-assuming with another set than the last, push, pop.
    PLANS = {
        "one": ["A", "c"],
        "assume_check": ["A", "u", "c"],
        "assume_assert_check": ["a", "u", "A", "c"],
        "check_assert_assume_check": ["A", "c", "A", "u", "c"],
        "two_assumptions": ["A", "u", "v", "c"],
        "two_assumptions_last": ["A", "u", "v"],
        "popped": ["a", "push", "A", "c", "pop", "c"],
        "popped_assert": ["a", "push", "A", "c", "pop", "A", "c"],
        "popped_assume": ["A", "push", "A", "u", "pop", "c"],
    }
    # Index and element sorts whose arrays have at most nine values: distinct over as many
    # arrays as that, or nearly.
    NARROW = [("bv1", "bv1"), ("bool", "bool"), ("bv1", "bool"), ("bool", "bv1"),
              ("enum2", "bv1"), ("enum3", "bv1"), ("enum3", "bv1"), ("enum3", "bool"),
              ("bv1", "enum3"), ("bool", "enum3"), ("enum2", "enum2"), ("enum3", "enum2"),
              ("bv1", "enum2")]

    def card(self, s):
        return LargeFiniteScript.card(self, s)

    def kind_sort(self, kind):
        if kind == "int":
            return "Int"
        if kind in ("enum2", "enum3", "enum4"):
            name = "E%d" % (len(self.enums) + 1)
            self.enums[name] = ["%s.%d" % (name.lower(), k) for k in range(1, int(kind[4]) + 1)]
            self.cmds.append(("cmd", "(declare-enum-sort %s (%s))" % (
                name, " ".join(self.enums[name]))))
            return name
        return self.finite(kind)

    def draw_kind(self):
        if self.only:
            return self.only
        pool = ["bv1"] * 3 + ["bv2"] * 2 + ["rm"] * 2 + ["enum"] * 3 + (["bool"] * 2
                                                                        if self.bools else [])
        return self.r.choice(pool)

    # ---- terms

    def leaf(self, sort):
        """A constant or a literal of the sort (a constant array of a leaf for arrays
        without constants)."""
        r = self.r
        names, vals = self.names(sort), self.values(sort)
        if names and (not vals or r.random() < 0.6):
            t = r.choice(names)
        elif vals:
            t = r.choice(vals)
        elif is_array(sort):
            t = "((as const %s) %s)" % (sort, self.leaf(parts(sort)[1]))
        else:
            t = self.declare("u", sort)
        self.sort_of.setdefault(t, sort)
        return t

    def apps(self, sort):
        return [n for n, (_, res) in self.funs.items() if res == sort]

    def app(self, f, depth=0):
        args = [self.term(s, depth) if depth else self.leaf(s) for s in self.funs[f][0]]
        t = "(%s %s)" % (f, " ".join(args))
        self.sort_of.setdefault(t, self.funs[f][1])
        return t

    def draw(self, sort, depth):
        r = self.r
        if depth <= 0:
            return self.leaf(sort)
        apps = self.apps(sort)
        readers = [s for s in self.sorts if is_array(s) and parts(s)[1] == sort]
        c = r.random()
        if apps and c < (0.7 if sort == "Int" else 0.35):
            return self.app(r.choice(apps), depth - 1 if r.random() < 0.3 else 0)
        if readers and c < 0.55:
            a = r.choice(readers)
            return "(select %s %s)" % (self.term(a, depth - 1), self.term(parts(a)[0],
                                                                          depth - 1))
        if is_array(sort) and c < 0.8:
            idx, elem = parts(sort)
            if c < 0.65:
                base = self.term(sort, depth - 1)
                return "(store %s %s %s)" % (base, self.term(idx, depth - 1),
                                             self.term(elem, depth - 1))
            if c < 0.72 and self.preds:
                return "(ite %s %s %s)" % (self.pred_app(), self.term(sort, depth - 1),
                                           self.term(sort, depth - 1))
            return "((as const %s) %s)" % (sort, self.term(elem, depth - 1))
        return self.leaf(sort)

    def pred_app(self):
        f = self.r.choice(self.preds)
        return "(%s %s)" % (f, " ".join(self.leaf(s) for s in self.funs[f][0]))

    def two(self, sort, depth):
        """Two different terms of the sort (the same where the sort has one)."""
        a = self.term(sort, depth)
        for _ in range(4):
            b = self.term(sort, depth)
            if b != a:
                break
        return a, b

    # ---- formulas

    def atom(self, nested=False):
        r = self.r
        a1, f, g = self.a1, self.f, self.g
        arrays = self.names(a1)
        shapes = ["fun_store", "fun_store", "read_app", "read_app", "apps_apart", "store_eq",
                  "arrays_apart", "any"]
        if self.focus:
            shapes = ["fun_store", "read_app", "read_app", "apps_apart", "arrays_apart"]
        if self.apps("Int"):
            shapes.append("ints")
        if self.index_sort:
            shapes += ["by_array", "by_array"]
        if self.outer:
            shapes.append("outer_stores")
        if self.preds:
            shapes += ["popped_ite", "popped_ite"]
        if self.props and not nested:
            shapes.append("prop_eq")
        shape = r.choice(shapes)
        ks = self.apps(a1)
        # Mostly constants and literals: the models of such small scripts went wrong.
        small = lambda s: self.leaf(s) if r.random() < 0.7 else self.term(s, 1)
        if shape == "fun_store" and ks:
            return "(= %s (store %s %s %s))" % (self.app(r.choice(ks)), self.term(a1, 0),
                                                small(f), small(g))
        if shape == "read_app" and ks:
            k = r.choice(ks)
            read = "(select %s %s)" % (self.app(k), self.leaf(f))
            if not nested and r.random() < 0.5:
                # The next assertion equates the function at other arguments with a store.
                self.pending = "(= %s (store %s %s %s))" % (self.app(k), self.term(a1, 0),
                                                            small(f), small(g))
            return "(= %s %s)" % ((small(g), read) if r.random() < 0.7 else (read, small(g)))
        if shape == "apps_apart" and ks:
            x, y = (self.app(r.choice(ks), r.randint(0, 1)) for _ in range(2))
            c = r.random()
            return "(distinct %s %s)" % (x, y) if c < 0.5 else "(= %s %s)" % (
                x, self.term(a1, 0)) if c < 0.75 else "(not (= %s %s))" % (x, self.term(a1, 0))
        if shape == "store_eq":
            elem = r.choice(self.props) if g == "Bool" and self.props and r.random() < 0.5 \
                else self.term(g, 1)
            return "(= %s (store %s %s %s))" % (r.choice(arrays), self.term(a1, 1),
                                                self.term(f, 0), elem)
        if shape == "arrays_apart" and len(arrays) >= 2:
            n = r.randint(2, min(len(arrays), self.card(a1) or 99))
            return "(distinct %s)" % " ".join(r.sample(arrays, n))
        if shape == "ints":
            h = [n for n in self.apps("Int") if self.funs[n][0] == [a1]]
            if h and len(arrays) >= 3 and r.random() < 0.5:
                return "(distinct %s)" % " ".join("(%s %s)" % (h[0], a) for a in
                                                  r.sample(arrays, r.randint(3, len(arrays))))
            x, y = self.two("Int", 2)
            return "(%s %s %s)" % (r.choice(["<", "distinct", "=", "<="]), x, y)
        if shape == "by_array":
            b = self.index_sort
            c = r.random()
            if c < 0.4:
                return "(= (select %s %s) %s)" % (self.term(b, 1), self.term(a1, 1),
                                                  self.term(parts(b)[1], 0))
            hb = [n for n in self.apps("Int") if self.funs[n][0] == [b]]
            if c < 0.7 and hb:
                x, y = self.two(b, 1)
                return "(%s (%s %s) (%s %s))" % (r.choice(["<", "distinct"]), hb[0], x,
                                                 hb[0], y)
            x, y = self.two(parts(b)[1], 1)
            return "(distinct %s %s)" % (x, y)
        if shape == "outer_stores":
            c, b = self.outer, parts(self.outer)[1]
            base = self.term(c, 0)
            return "(distinct (store %s %s %s) (store %s %s %s))" % (
                base, self.term(a1, 0), self.term(b, 0), base,
                "(store %s %s %s)" % (self.leaf(a1), self.leaf(f), self.leaf(g)),
                self.term(b, 0))
        if shape == "popped_ite":
            s = r.choice([g, a1, "Int"])
            if is_array(s) and r.random() < 0.5:
                # A read of an ite of constant arrays (the element sort's leaves).
                return "(= (select (ite %s ((as const %s) %s) ((as const %s) %s)) %s) %s)" % (
                    self.pred_app(), s, self.leaf(g), s, self.leaf(g), self.leaf(f),
                    self.leaf(g))
            x, y = self.two(s, 0)
            return "(%s (ite %s %s %s) %s)" % (r.choice(["=", "=", "distinct"]),
                                               self.pred_app(), x, y, self.term(s, 1))
        if shape == "prop_eq":
            return "(= %s %s)" % (r.choice(self.props), self.atom(True))
        return self.atom_plain()

    def atom_plain(self):
        r = self.r
        s = r.choice(self.sorts)
        x, y = self.two(s, 1)
        return "(= %s %s)" % (x, y) if r.random() < 0.7 else "(distinct %s %s)" % (x, y)

    def formula(self):
        r = self.r
        c = r.random()
        if c < 0.6:
            return self.atom()
        if c < 0.7:
            return "(not %s)" % self.atom()
        if c < 0.85:
            return "(or %s %s)" % (self.atom(), self.atom())
        return "(=> %s %s)" % (self.atom(), self.atom())

    # ---- the script

    def script(self):
        r = self.r
        self.cmds = [("cmd", "(set-option :produce-models true)"), ("cmd", "(set-logic ALL)")]
        self.reals = None
        wide = r.random() < 0.3
        if wide:
            pairs = [p for p in self.NARROW if (self.bools or "bool" not in p) and
                     (not self.only or self.only in (p[0][:4], p[1][:4]))]
            wide = bool(pairs)
        if wide:
            fk, gk = r.choice(pairs)
            f = self.kind_sort(fk)
            g = f if gk == fk and r.random() < 0.5 else self.kind_sort(gk)
        else:
            c = r.random()
            f = "Int" if c < 0.06 else self.finite(self.draw_kind())
            c = r.random()
            g = "Int" if c < 0.12 or f == "Int" and c < 0.5 else f if c < 0.45 else \
                self.finite(self.draw_kind())
        if "Bool" in (f, g):
            self.bools = True
        self.f, self.g = f, g
        a1 = self.a1 = "(Array %s %s)" % (f, g)
        sorts = [f, g, a1]
        self.index_sort = self.outer = None
        # A focused script: functions returning arrays and little else.
        self.focus = not wide and r.random() < 0.3
        c = 1 if self.focus else r.random()
        if c < 0.22:
            # Arrays as indices (and as arguments of the functions below).
            self.index_sort = "(Array %s %s)" % (a1, r.choice([f, g]))
            sorts.append(self.index_sort)
        elif c < 0.32:
            inner = "(Array %s %s)" % (f, a1)
            self.outer = "(Array %s %s)" % (a1, inner)
            sorts += [inner, self.outer]
        self.sorts = list(dict.fromkeys(sorts))
        for _ in range(r.randint(2, 4)):
            self.declare("x", f)
        if g != f:
            for _ in range(r.randint(1, 3)):
                self.declare("y", g)
        n = 2 if self.focus else r.choice([2, 2, 3, 3, 4, 5, 6])
        apart = None
        if wide:
            k = self.card(a1)
            apart = r.randint(max(2, k - 3), min(k, 8))
            if k + 1 <= 8 and r.random() < 0.1:
                apart = k + 1   # unsat
            n = min(max(n, apart), 8)
        for _ in range(n):
            self.declare("a", a1)
        for s in self.sorts[3:]:
            for _ in range(r.randint(1, 3) if s != self.sorts[-1] or not self.outer else 1):
                self.declare("b", s)
        self.props = [self.declare("p", "Bool") for _ in range(r.randint(1, 3))]
        # Functions returning arrays over elements and literals, of arrays into Int and F.
        for _ in range(r.choice([1, 2] if self.focus else [0, 1, 1, 2, 2])):
            self.declare_fun([r.choice([f, g]) for _ in range(r.randint(1, 3))], a1)
        if r.random() < 0.45:
            self.declare_fun([a1], "Int")
        if r.random() < 0.25:
            self.declare_fun([f], "Int")
        if r.random() < 0.3:
            self.declare_fun([a1, r.choice([a1, f])], r.choice([f, g]))
        if self.index_sort and r.random() < 0.6:
            self.declare_fun([self.index_sort], "Int")
        self.preds = []
        if not self.focus and r.random() < 0.3:
            self.preds.append(self.declare_fun([r.choice([f, g, "Int"])], "Bool"))
            # Int constants for the branches of ites over the predicate.
            for _ in range(r.randint(2, 3) if g != "Int" else 0):
                self.declare("n", "Int")
        if any("Bool" in s for s in [x for fs in self.funs.values() for x in fs[0]]):
            self.bools = True
        self.sorts = [s for s in self.sorts if s != "Int"]
        self.level_starts = []
        self.pending = None
        plan = self.PLANS[r.choice(sorted(self.PLANS))]
        # One to four assertions over the plan's steps: at least one at each "A".
        slots = [k for k, s in enumerate(plan) if s in ("A", "a")]
        count = dict.fromkeys(slots, 0)
        need = [k for k in slots if plan[k] == "A"]
        for k in need:
            count[k] = 1
        for _ in range(r.randint(max(1, len(need)), 4) - len(need)):
            count[r.choice(slots)] += 1
        if apart and not sum(count.values()):
            count[slots[0]] = 1
        last = None
        for k, step in enumerate(plan):
            if step in ("A", "a"):
                for j in range(count[k]):
                    if apart and j == 0:
                        self.assert_("(distinct %s)" % " ".join(self.names(a1)[:apart]))
                        apart = None
                    elif self.pending:
                        self.assert_(self.pending)
                        self.pending = None
                    else:
                        self.assert_(self.formula())
            elif step == "c":
                self.check()
            elif step in ("u", "v"):
                last = self.assumptions(last if step == "v" else None)
                self.check(last)
            elif step == "push":
                self.cmds.append(("cmd", "(push 1)"))
                self.level_starts.append(len(self.asserts))
            else:
                self.cmds.append(("cmd", "(pop 1)"))
                del self.asserts[self.level_starts.pop():]
        self.nchecks = sum(1 for c in self.cmds if c[0] == "check")
        return self.cmds

    def assumptions(self, other):
        """One to three literals over the Boolean constants, other than the set other."""
        r = self.r
        for _ in range(8):
            lits = ["(not %s)" % p if r.random() < 0.5 else p
                    for p in r.sample(self.props, r.randint(1, min(3, len(self.props))))]
            if lits != other:
                break
        return lits

    def check(self, assume=None):
        """A check-sat, or check-sat-assuming the literals assume, then get-model and
        get-value of the constants and parts of the live assertions and assumptions."""
        r = self.r
        asserts = self.asserts + (assume or [])
        terms = self.value_consts()
        parts_ = []
        for f in asserts:
            subterms(f, parts_)
        parts_ = sorted({p for p in parts_ if p in self.sort_of and "(as " not in p})
        terms += r.sample(parts_, min(len(parts_), r.randint(1, 4)))
        sorts = [self.consts.get(t) or self.sort_of.get(t) for t in terms]
        text = "(check-sat-assuming (%s))" % " ".join(assume) if assume else "(check-sat)"
        self.cmds.append(("check", text, dict(
            consts=dict(self.consts), funs=dict(self.funs), defs={}, asserts=asserts,
            shape=None)))
        self.cmds.append(("model", "(get-model)", None))
        self.cmds.append(("values", "(get-value (%s))" % " ".join(terms),
                          list(zip(terms, sorts))))

    def runs(self, given):
        """FiniteScript's runs, and with two checks or more, each arrays mode under
        -shallow_incrementality=true with an interface policy drawn (or none)."""
        out = FiniteScript.runs(self, given)
        if self.nchecks < 2 or any("shallow_incrementality" in x for x in given):
            return out
        modes = [[]] if any(x.startswith("-theory.arr.mode=") for x in given) else \
            [[m] for m in MODES]
        policy = [] if any("interface_eq_policy" in x for x in given) else \
            self.r.choice(POLICIES)
        return out + [m + policy + ["-shallow_incrementality=true"] for m in modes]


class Undecided(Exception):
    """A term the evaluator does not know."""


class Evaluator:
    """Evaluates the oracle's model checks (a block of definitions and assertions over values)
    on their own, where neither z3 nor cvc5 decides one: arrays as their values at every index of
    a finite index sort, else as a default and the indices written apart from it."""

    def __init__(self, finite):
        self.finite = finite   # sort text -> its values, or None
        self.consts, self.funs, self.abstract = {}, {}, set()
        self.domains = {}

    def domain(self, sort):
        """The values of a finite sort, arrays of at most 256 values included (so that each
        array value has one form), else None."""
        key = unparse(sort)
        if key not in self.domains:
            vals = self.finite(key)
            out = [self.eval(parse_sexps(v)[0], {}) for v in vals] if vals else None
            if not vals and isinstance(sort, list) and sort[:1] == ["Array"] and len(sort) == 3:
                idx, elem = self.domain(sort[1]), self.domain(sort[2])
                if idx and elem and len(elem) ** len(idx) <= 256:
                    out = [("A", tuple(zip(idx, vs)))
                           for vs in itertools.product(elem, repeat=len(idx))]
            self.domains[key] = out
        return self.domains[key]

    def array(self, sort, default, items):
        dom = self.domain(sort[1])
        m = dict(items)
        if dom is not None:
            return ("A", tuple((d, m.get(d, default)) for d in dom))
        return ("A", default, tuple(sorted(((k, v) for k, v in m.items() if v != default),
                                           key=repr)))

    def select(self, a, i):
        if len(a) == 2:
            return dict(a[1])[i]
        return dict(a[2]).get(i, a[1])

    def store(self, a, i, v):
        if len(a) == 2:
            m = dict(a[1])
            m[i] = v
            return ("A", tuple((k, m[k]) for k, _ in a[1]))
        m = dict(a[2])
        m[i] = v
        return ("A", a[1], tuple(sorted(((k, x) for k, x in m.items() if x != a[1]),
                                        key=repr)))

    def eval(self, e, env):
        from fractions import Fraction
        if isinstance(e, str):
            if e in env:
                return env[e]
            if e in ("true", "false"):
                return e == "true"
            if re.fullmatch(r"[0-9]+(\.[0-9]+)?", e):
                return Fraction(e)
            if e.startswith("#b"):
                return ("bv", len(e) - 2, int(e[2:], 2))
            if e in self.consts:
                return self.eval(self.consts[e], {})
            if e in self.abstract or e in self.values:
                return e
            raise Undecided(e)
        head, args = e[0], e[1:]
        if isinstance(head, list) and head[:2] == ["as", "const"] and len(e) == 2:
            return self.array(head[2], self.eval(e[1], env), ())
        if head == "_" and len(e) == 3 and e[1].startswith("bv"):
            return ("bv", int(e[2]), int(e[1][2:]))
        if head == "let":
            inner = dict(env)
            inner.update((b[0], self.eval(b[1], env)) for b in e[1])
            return self.eval(e[2], inner)
        if head == "ite":
            return self.eval(e[2] if self.eval(e[1], env) else e[3], env)
        vs = [self.eval(x, env) for x in args]
        ops = {
            "not": lambda: not vs[0], "and": lambda: all(vs), "or": lambda: any(vs),
            "=>": lambda: not vs[0] or vs[1], "xor": lambda: vs[0] != vs[1],
            "=": lambda: all(x == vs[0] for x in vs),
            "distinct": lambda: len(set(map(repr, vs))) == len(vs),
            "select": lambda: self.select(vs[0], vs[1]),
            "store": lambda: self.store(vs[0], vs[1], vs[2]),
            "+": lambda: sum(vs), "*": lambda: vs[0] * vs[1] if len(vs) == 2 else Undecided,
            "-": lambda: -vs[0] if len(vs) == 1 else vs[0] - sum(vs[1:]),
            "/": lambda: vs[0] / vs[1], "<": lambda: vs[0] < vs[1],
            "<=": lambda: vs[0] <= vs[1], ">": lambda: vs[0] > vs[1],
            ">=": lambda: vs[0] >= vs[1], "to_real": lambda: vs[0],
            "to_int": lambda: Fraction(vs[0].numerator // vs[0].denominator),
            "is_int": lambda: vs[0].denominator == 1,
        }
        if isinstance(head, str) and head in self.funs:
            params, body = self.funs[head]
            return self.eval(body, dict(zip(params, vs)))
        if isinstance(head, str) and head in ops:
            out = ops[head]()
            if out is Undecided:
                raise Undecided(head)
            return out
        raise Undecided(unparse(head))

    def check(self, text, values):
        """sat or unsat for the one check of a block, None where a term is not known."""
        self.values = values
        asserts = []
        try:
            for x in parse_sexps(text):
                if not isinstance(x, list):
                    continue
                if x[0] == "define-fun" and not x[2]:
                    self.consts[x[1]] = x[4]
                elif x[0] == "define-fun":
                    self.funs[x[1]] = ([p[0] for p in x[2]], x[4])
                elif x[0] == "declare-fun" and x[1].startswith("abs!") and not x[2]:
                    self.abstract.add(x[1])
                elif x[0] == "declare-fun":
                    return None
                elif x[0] == "assert":
                    asserts.append(x[1])
            return "sat" if all(self.eval(f, {}) for f in asserts) else "unsat"
        except (Undecided, KeyError, ZeroDivisionError, TypeError, IndexError, ValueError,
                AttributeError, RecursionError):
            return None


LEXEME = re.compile(r'\|[^|]*\||"(?:[^"]|"")*"|[()]|[^\s()|"]+')
# What translate() rewrites: quoted symbols and rounding-mode names; strings are skipped.
REWRITTEN = re.compile(r'"(?:[^"]|"")*"|\|[^|]*\||(?<![^\s()])(?:%s)(?![^\s()])' % "|".join(
    sorted(RM_ORACLE, key=len, reverse=True)))


def translate(text):
    """A script for the oracles: enumeration sorts as datatypes of constants, RoundingMode as
    the datatype RM4 of four constants, quoted simple symbols unquoted. Where each line is one
    command (the scripts and model checks are written so) symbols are rewritten in place, else
    the text goes through the parser."""
    rm = "RoundingMode" in text or any(k in text for k in RM_ORACLE)
    lines = [x.strip() for x in text.splitlines() if x.strip()]
    if not all(one_command(x) for x in lines):
        return translate_parsed(text, rm)

    def symbol(m):
        t = m.group(0)
        if t[0] == '"':
            return t
        t = diff_sorts.canon(t)
        return RM_ORACLE.get(t, t)
    out = []
    for line in lines:
        if line.startswith(("(declare-enum-sort", "(set-logic")):
            out.append(translate_parsed(line, rm).rstrip("\n"))
        else:
            out.append(REWRITTEN.sub(symbol, line))
    return "\n".join(out) + "\n"


def one_command(line):
    """Whether the line is one parenthesised command, closed at its end."""
    if line[:1] != "(":
        return False
    if "|" not in line and '"' not in line and line.count("(") == line.count(")"):
        # Lines hold one command each unless one spans lines: then some line is unbalanced.
        return True
    depth = 0
    toks = LEXEME.findall(line)
    for n, t in enumerate(toks):
        depth += (t == "(") - (t == ")")
        if depth <= 0 and n != len(toks) - 1:
            return False
    return depth == 0


def translate_parsed(text, rm):
    def walk(e):
        if isinstance(e, list):
            return [walk(x) for x in e]
        e = diff_sorts.canon(e)
        return RM_ORACLE.get(e, e)

    out = []
    for x in parse_sexps(text):
        x = walk(x)
        if isinstance(x, list) and x[:1] == ["declare-enum-sort"] and len(x) == 3:
            out.append("(declare-datatypes ((%s 0)) ((%s)))" % (
                x[1], " ".join("(%s)" % v for v in x[2])))
            continue
        out.append(unparse(x))
        if rm and x == ["set-logic", "ALL"]:
            out.append(RM_DATATYPE)
    return "\n".join(out) + "\n"


def report(stats, title):
    """Every count of the run, the faults apart (regressed among them), and the verdict."""
    known = diff_sorts.COUNTS + diff_sorts.BASELINE_COUNTS
    faults = [f for f in diff_sorts.FAULTS] + [k for k in stats if k not in known]
    line = lambda keys: " ".join("%s=%d" % (k, stats.get(k, 0)) for k in keys)
    rest = [k for k in diff_sorts.COUNTS if k not in faults]
    against = [k for k in diff_sorts.BASELINE_COUNTS if k in stats]
    faults += [k for k in against if k == "regressed"]
    total = sum(stats.get(f, 0) for f in faults)
    print("%s report" % title)
    print("  counts:     " + line(rest))
    print("  faults:     " + line(faults))
    if against:
        print("  baseline:   " + line(against))
    print("  result:     %s" % ("FAIL, %d faults: %s" % (total, line(
        [f for f in faults if stats.get(f)])) if total else "no faults"), flush=True)
    return total


def main():
    ap = argparse.ArgumentParser(description="Finite sorts in arrays and under functions "
                                 "against z3 and cvc5 (see the header).")
    ap.add_argument("-n", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-j", "--jobs", type=int, default=1)
    ap.add_argument("--keep", help="directory for the failing scripts")
    ap.add_argument("--limit", type=int, default=5000, help="-timeout per check (ms)")
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--sort", choices=KINDS, help="draw only this finite sort")
    ap.add_argument("--sizes", choices=["default", "large"], default="default",
                    help="large: more arrays, elements, values, nesting and checks")
    ap.add_argument("--shapes", choices=["default", "new"], default="default",
                    help="new: small scripts of incremental plans, functions returning arrays, "
                    "distinct near a sort's number of values (default sizes only)")
    ap.add_argument("--baseline", help="an older tarnsol run beside (regressed, slower_3x)")
    ap.add_argument("--arg", action="append", default=[], help="an option for tarnsol")
    ap.add_argument("--only", help="run just these numbers (comma separated) of the seed's -n")
    a = ap.parse_args()
    if a.shapes == "new" and a.sizes == "large":
        ap.error("--shapes new has its own sizes")
    if a.baseline and not os.access(a.baseline, os.X_OK):
        ap.error("no baseline binary at " + a.baseline)
    FiniteScript.only = a.sort
    maker = ShapeScript if a.shapes == "new" else \
        LargeFiniteScript if a.sizes == "large" else FiniteScript
    stats = diff_sorts.campaign(a, "ALL", list(a.arg), False, "finite/%d" % a.seed, a.keep,
                                "finite", maker)
    faults = report(stats, "finite %s --seed %d -n %d" % (
        "--shapes new" if a.shapes == "new" else "--sizes " + a.sizes, a.seed, a.n))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
