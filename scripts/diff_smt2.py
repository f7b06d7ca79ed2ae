#!/usr/bin/env python3
"""Differential test of the SMT-LIB v2 front end against another solver, run by hand.

Generates random scripts of one logic (declared sorts, functions and predicates, linear
arithmetic over Int or Real, difference constraints, arrays with select and store, ite,
distinct, push/pop, check-sat-assuming, get-value), runs tarnsol and an oracle solver on each, and
compares every check answer. The assumptions of check-sat-assuming are one to three literals,
mostly over theory atoms that hold term ites. After every sat answer tarnsol is asked for the
values of the assertions on the stack and of the assumptions, each of which must be true, and
for its model: the oracle checks that the negated assertions and assumptions are unsatisfiable
once the model's definitions replace the declarations, its abstract values being distinct
constants. After an unsat check-sat-assuming the unsat assumptions are asked for, and the
oracle checks that they are unsatisfiable with the assertions. In about half the scripts the
assertions are named and cores are on: after each unsat check-sat the core is asked for, and
the oracle checks that the named assertions of the core alone are unsatisfiable. "unknown"
never counts as a disagreement, but is counted. The oracle gets the same script without the
queries.

The floating-point logics (QF_FP, QF_BVFP, QF_ABVFP) come from scripts/diff_smt2_fp.py, with
the same core options (-theory.fp.mode=0 plays the part of -theory.bv.eager=false); cvc5 gets
--fp-exp for formats other than Float32 and Float64.

The bit-vector logics (QF_BV, QF_ABV, QF_UFBV, QF_AUFBV, QF_UFBVLIA, QF_AUFBVLIA) come from
scripts/diff_smt2_bv.py; their scripts that ask for cores run tarnsol with
-unsat_core_generation=3 (with -theory.bv.eager=false only half of them; the others take
proof-based cores). With --oracle boolector (QF_BV, QF_ABV) each script is one check-sat
in the subset boolector 1.5 reads, only its sat/unsat/unknown lines count, and models are
checked through z3. A disagreement can be re-run with --oracle cvc5 to tell an oracle's fault
from ours.

QF_NRAT and QF_UFNRAT (exp, sin, pi) come from scripts/diff_smt2_nta.py; their oracle is cvc5
(pi spelt real.pi there), and tarnsol runs them with -theory.na.nta_enabled=true.

Usage: scripts/diff_smt2.py [--logic L] [-n COUNT] [--seed S] [--tarnsol PATH]
                            [--oracle z3|cvc5|boolector] [--keep DIR] [--models] [--scoped]
                            [--names] [--switches] [--via-config] [--jobs J] [--limit MS]
                            [--arg OPTION]... [--vary] [--debug-sets]
--models in the array logics (QF_AX, QF_ALIA, QF_AUFLIA, QF_AUFLIRA, QF_ABV, QF_AUFBV, ALL;
"all" for the seven) runs the sort-grammar mode of scripts/diff_sorts.py: one grammar draws the
sort of every array index and element and every function argument and result from the sorts
of the logic's theories that tarnsol accepts (Bool, bit-vector widths and FP formats drawn per
script, Int, Real, declared sorts and RoundingMode, arrays of these nested to depth 3),
with the shapes of array models that went wrong (see its header); each script runs in every
arrays mode, half of them with an interface equality policy, under -timeout=--limit, --jobs
scripts at once; it draws dotted and quoted names and built-in operator names in every naming
command, and holds checks answering unknown (or slow) against the default configuration.
--names runs that mode in the other logics it knows (QF_UF, QF_LIA, QF_LRA, QF_UFLIA,
QF_UFLRA, QF_BV, QF_UFBV; "all" for these).
--models runs the model-and-core mode of scripts/diff_models.py instead (z3 as the oracle) for
the linear logics, QF_UF, QF_BV, and with --scoped the array logics (QF_AX, QF_ALIA, QF_AUFLIA,
QF_AUFLIRA, QF_AUFBV): scoped sorts and declarations, pops beyond the depth, reset-assertions,
quoted and refused names, lets that rebind and swap let-bound names, define-fun (with
parameters), define-const and :named under ordinary names and names spelled like numerals,
reused after pop, functions of arrays, nested and constant arrays, assumptions over otherwise
unused Boolean constants; each array script draws its arrays mode (and half of them an
interface equality policy) unless --arg gives one. There --arg goes to tarnsol too and --vary
gives half the scripts a garbage-collection period, model minimisation or SAT-level
preprocessing (see its header). --debug-sets gives each script one of the option sets without
term simplification that tarnsol accepts (those it refuses are named on stderr) and draws
products of numerals and div and mod by numerals more often (the model mode and the non-linear
logics). For the floating-point, the other bit-vector and the non-linear logics (and QF_NRAT)
it runs this script's loop with the generators' model patterns drawn (see
diff_smt2_fp.py; non-linear: products and divisions asserted in a scope that is popped before a
linear assertion and a check, div, mod and / by constants that may be 0), and after every sat
answer also asks for the values of all constants and of parts of the assertions: the model's
definitions, those values as equations, the assertions and the assumptions must be satisfiable
for the oracle (and, when nothing drawn is unspecified, the negated assertions unsatisfiable
under the model). A refused get-model or get-value is a failure, except the error "model
generation with transcendental functions"; so is a model or value naming an internal symbol
(starting with "."). In this mode "wrong" counts the answers that disagree with the oracle,
"disagree" the scripts with any failure; a script that fails is kept with a .why file.
e.g. nice -n 19 scripts/diff_smt2.py --models --logic QF_BVFP -n 2000 --keep /tmp/fails
     nice -n 19 scripts/diff_smt2.py --models --logic QF_LIRA -n 250 --seed 1 --vary
     nice -n 19 scripts/diff_smt2.py --models --logic QF_AUFLIRA -n 250 --seed 1
     nice -n 19 scripts/diff_smt2.py --models --logic QF_NIA -n 100 --seed 1 --debug-sets
     nice -n 19 scripts/diff_smt2.py --models --logic QF_FP --arg=-theory.fp.mode=0 \
         --arg=-theory.fp.bv_combination_enabled=false
The interval FP solver (-theory.fp.mode=2) leaves fp.min/fp.max of unspecified zeros
unimplemented: run it with --arg=-theory.fp.minmax_zero_mode=2.
--baseline PATH (the sort-grammar modes: --models in the array logics, --names, --switches)
runs every script under an older tarnsol too (see scripts/diff_sorts.py).
--arg passes an option to tarnsol; --vary gives a tenth of the scripts
-dpll.preprocessor.mode=1 or -theory.bv.delay_propagated_eqs=false (bit-vector logics also
-theory.bv.bit_blast_mode=0 or 2).
--emit DIR writes the generated scripts there (NAME.smt2) and runs nothing: seeds for fuzz/run.sh.
A configuration's documented refusal of a script ("FP<->BV combination unsupported ...",
"unimplemented", "with theory.X.enabled off ...", X any switch) ends its comparison: the
checks before it count, the script counts as refused. Uninterpreted functions without the EUF
solver: --logic QF_UFLIA --arg=-theory.euf.enabled=false.
--switches runs the sort-grammar scripts of scripts/diff_sorts.py (-n per logic) under each
theory.*.enabled=false switch that -help lists, in every logic of that mode whose theories the
switch touches (the default; --logic L: that one), half with the switch on the command line and half
through (set-option :config ...), every arrays mode: every answer must be right, unknown or
the refusal "with theory.X.enabled off ...", one line of counts per switch. The older
generator under a switch: --logic L --arg=-theory.X.enabled=false [--via-config].
A check the oracle does not decide (an error on a command it depends on, unknown, no answer)
counts as dropped, one past its time as oracle_timeout; either fails the script.
Exit status 1 when any answer disagrees, a value check fails or a check is not decided.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile


NONLINEAR = ["QF_NRA", "QF_NIA", "QF_UFNRA", "QF_UFNIA"]
# Errors by which a configuration refuses a script it does not support.
REFUSALS = re.compile(r'FP<->BV combination unsupported|"unimplemented"|'
                      r'with theory\.\w+\.enabled off|no interface equalities combine')

SWITCH = re.compile(r"-theory\.\w+\.enabled=false")

LOGICS = ["QF_UF", "QF_LRA", "QF_LIA", "QF_UFLIA", "QF_UFLRA", "QF_AX", "QF_ALIA",
          "QF_AUFLIA", "QF_IDL", "QF_RDL"] + NONLINEAR


class Gen:
    # Set by --models: the patterns of scripts/diff_smt2.py's model mode are drawn, and after
    # every check the values of all constants and of parts of the assertions are asked for.
    patterns = False
    # Set when a drawn term may take an unspecified value (division by a constant that may be
    # 0, conversions out of range): models are then checked with their values only.
    unspecified = False
    # Set by --debug-sets: div and mod by numerals and products of numerals drawn more often.
    const_products = False

    def __init__(self, rng, logic="QF_UF"):
        self.r = rng
        self.logic = logic
        self.diff = logic in ("QF_IDL", "QF_RDL")
        self.nonlinear = logic in NONLINEAR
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
        self.cores = rng.random() < 0.5
        # Raised while assumptions are made, so that their atoms hold term ites.
        self.ite_bias = 0.0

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
        if depth > 0 and r.random() < self.ite_bias:
            # The condition without the bias: atoms deepen it again (at least one level).
            bias, self.ite_bias = self.ite_bias, 0.0
            cond = self.formula(depth - 1)
            self.ite_bias = bias
            return "(ite %s %s %s)" % (cond, self.term(sort, depth - 1),
                                       self.term(sort, depth - 1))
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
        if sort in ("Int", "Real") and self.const_products and choice < 0.6:
            return self.constant_term(sort, depth)
        if sort in ("Int", "Real") and choice < 0.75:
            op = r.choice(["+", "-", "*"])
            if op == "*" and self.nonlinear and r.random() < 0.7:
                return self.nonlinear_term(sort, depth)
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

    def constant_term(self, sort, depth):
        """A product of numerals (with a term or without), or a div, mod or / by a non-zero
        numeral."""
        r = self.r
        x = self.term(sort, depth - 1)
        if r.random() < 0.5:
            ks = [self.numeral(sort) for _ in range(r.randint(2, 3))]
            if r.random() < 0.6:
                ks.insert(r.randint(0, len(ks)), x)
            return "(* %s)" % " ".join(ks)
        k = "%d" % r.choice([-3, -2, 2, 3, 5, 7])
        if k.startswith("-"):
            k = "(- %s)" % k[1:]
        if sort == "Real":
            return "(/ %s %s)" % (x, k)
        return "(%s %s %s)" % (r.choice(["div", "mod"]), x if r.random() < 0.8 else
                               self.numeral(sort), k)

    def nonlinear_term(self, sort, depth):
        """Products of two or three factors, squares, and divisions by non-numerals."""
        r = self.r
        c = r.random()
        if c < 0.4:
            n = 2 if r.random() < 0.8 else 3
            return "(* %s)" % " ".join(self.term(sort, depth - 2) for _ in range(n))
        if c < 0.65:
            x = self.term(sort, depth - 2)
            return "(* %s %s)" % (x, x)
        if c < 0.8:
            return "(* %s %s %s)" % (self.numeral(sort), r.choice(self.consts[sort]),
                                     r.choice(self.consts[sort]))
        op = "/" if sort == "Real" else r.choice(["div", "mod"])
        c = r.choice(self.consts[sort])
        if self.patterns and r.random() < 0.5:
            # A divisor that may be 0.
            self.unspecified = True
            return "(%s %s %s)" % (op, self.term(sort, depth - 1), c)
        # A divisor that is never 0: models cannot show what a division by 0 stands for.
        return "(%s %s (+ 1 (* %s %s)))" % (op, self.term(sort, depth - 1), c, c)

    def scoped_product(self):
        """A non-linear atom over constants: a product against a numeral, a square, a product
        of three, or a division by a constant."""
        r = self.r
        srt = self.arith
        x, y, z = (r.choice(self.consts[srt]) for _ in range(3))
        k = self.numeral(srt)
        c = r.random()
        if c < 0.35:
            return "(= %s (* %s %s))" % (k, y, x)
        if c < 0.5:
            return "(%s (* %s %s) %s)" % (r.choice(["=", ">=", "<"]), x, x, k)
        if c < 0.7:
            return "(%s (* %s %s %s) %s)" % (r.choice([">", "<=", "="]), x, y, z, k)
        self.unspecified = True
        op = "/" if srt == "Real" else r.choice(["div", "mod"])
        return "(= (%s %s %s) %s)" % (op, r.choice([x, k]), y, k)

    def value_consts(self):
        """The constants whose values are asked for after a check in --models mode."""
        out = [c for s in self.sorts for c in self.consts.get(s, [])]
        return out + list(self.bools)

    @staticmethod
    def array_parts(sort):
        """The index and element sorts of an array sort (either may be an array sort)."""
        inner, depth = sort[len("(Array "):-1], 0
        for i, ch in enumerate(inner):
            depth += {"(": 1, ")": -1}.get(ch, 0)
            if ch == " " and depth == 0:
                return inner[:i], inner[i + 1:]
        raise ValueError("not an array sort: " + sort)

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
            # An assumption must stay a literal: distinct of three is a conjunction.
            n = 2 if self.ite_bias else r.randint(2, 3)
            return "(distinct %s)" % " ".join(self.term(s, depth) for _ in range(n))
        return "(= %s %s)" % (self.term(s, depth), self.term(s, depth))

    def assumption(self):
        """A literal whose atom is a Boolean constant or, mostly, a theory atom holding term
        ites (over the logic's arithmetic, arrays and functions)."""
        r = self.r
        a = r.choice(self.bools)
        if r.random() < 0.75:
            self.ite_bias = 0.35
            try:
                for _ in range(10):
                    a = self.atom(r.randint(1, 3))
                    if a not in self.bools:
                        break
            finally:
                self.ite_bias = 0.0
        return a if r.random() < 0.6 else "(not %s)" % a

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
        cmds = ["(set-option :produce-models true)"]
        if self.cores:
            cmds.append("(set-option :produce-unsat-cores true)")
        cmds += ["(set-logic %s)" % self.logic] + self.decls()
        stack = [[]]
        # Per query: the live assertions as (name, formula), and the assumptions.
        self.queries = []
        # Per query in --models mode: the constants and the terms whose values are asked for.
        self.extras = []

        def assert_(f):
            name = "a%d" % len(cmds)
            cmds.append("(assert (! %s :named %s))" % (f, name) if self.cores else
                        "(assert %s)" % f)
            stack[-1].append((name, f))

        def check(lits=None):
            live = [x for level in stack for x in level]
            if lits:
                cmds.append("(check-sat-assuming (%s))" % " ".join(lits))
                cmds.append("(get-value (%s))" % " ".join([f for _, f in live] + lits))
            else:
                cmds.append("(check-sat)")
                if live:
                    cmds.append("(get-value (%s))" % " ".join(f for _, f in live))
            cmds.append("(get-model)")
            if self.patterns:
                from diff_models import subterms
                consts = self.value_consts()
                parts = []
                for _, f in live:
                    subterms(f, parts)
                parts = sorted(set(p for p in parts if not p.startswith("(_ ")))
                terms = r.sample(parts, min(len(parts), r.randint(1, 5)))
                cmds.append("(get-value (%s))" % " ".join(consts))
                if terms:
                    cmds.append("(get-value (%s))" % " ".join(terms))
                self.extras.append((consts, terms))
            if lits:
                cmds.append("(get-unsat-assumptions)")
            elif self.cores:
                cmds.append("(get-unsat-core)")
            self.queries.append((live, lits or []))

        # The share of assertions varies per script, so that about half the checks are unsat.
        dens = r.uniform(0.3, 0.85)
        for _ in range(r.randint(3, 16)):
            c = r.random()
            if self.patterns and self.nonlinear and r.random() < 0.12:
                # A product or division in a scope that is popped before a linear check.
                cmds.append("(push 1)")
                stack.append([])
                assert_(self.scoped_product())
                check()
                cmds.append("(pop 1)")
                stack.pop()
                x = r.choice(self.consts[self.arith])
                assert_("(%s %s %s)" % (r.choice([">=", "<=", ">", "<", "="]), x,
                                        self.numeral(self.arith)))
                check()
            elif c < dens:
                assert_(self.formula(r.randint(1, 3)))
            elif c < dens + (1 - dens) * 0.3:
                cmds.append("(push 1)")
                stack.append([])
            elif c < dens + (1 - dens) * 0.5 and len(stack) > 1:
                cmds.append("(pop 1)")
                stack.pop()
            elif c < dens + (1 - dens) * 0.7:
                check([self.assumption() for _ in range(r.randint(1, 3))])
            else:
                check()
        cmds.append("(check-sat)")
        return cmds

    def check_script(self, results):
        """An oracle script that checks each (kind, query, response): a model must satisfy the
        query's assertions and assumptions, a core must be unsatisfiable alone, the unsat
        assumptions must be unsatisfiable with the assertions. Each check is one check-sat
        whose right answer is unsat, except "xmodel" (--models): the model's definitions and
        the values of the constants and terms asked for, as equations, with the assertions
        and assumptions, must be satisfiable (what the model leaves unspecified stays free)."""
        # (z3 answers "unsupported" to QF_AUF, and takes every theory anyway.)
        out = ["(set-logic ALL)"]
        out += ["(declare-sort %s 0)" % s for s in self.declared]
        decls = self.decls()[len(self.declared):]
        for kind, (live, lits), resp in results:
            out.append("(push 1)")
            if kind == "xmodel":
                model, pairs = resp
                defs = [d for d in (model or [])[1:]
                        if isinstance(d, list) and len(d) == 5 and d[0] == "define-fun"]
                defined, abstract = {d[1] for d in defs}, set()
                for d in defs:
                    collect_abstract(d[4], abstract)
                for _, v in pairs:
                    collect_abstract(v, abstract)
                out += ["(declare-fun %s () %s)" % x for x in sorted(abstract)]
                by_sort = {}
                for name, sort in abstract:
                    by_sort.setdefault(sort, []).append(name)
                out += ["(assert (distinct %s))" % " ".join(n) for n in by_sort.values()
                        if len(n) > 1]
                out += [x for x in decls
                        if x.split()[1] not in defined and not x.startswith("(assert")]
                out += [unparse(rename_abstract(d)) for d in defs]
                out += [x for x in decls if x.startswith("(assert")]
                out += ["(assert (= %s %s))" % (t, unparse(rename_abstract(v))) for t, v in pairs]
                out += ["(assert %s)" % f for _, f in live] + ["(assert %s)" % l for l in lits]
            elif kind == "model":
                defined, abstract = set(), set()
                defs = []
                for d in resp[1:]:
                    if isinstance(d, list) and len(d) == 5 and d[0] == "define-fun":
                        defined.add(d[1])
                        defs.append(d)
                        collect_abstract(d[4], abstract)
                for name, sort in sorted(abstract):
                    out.append("(declare-fun %s () %s)" % (name, sort))
                by_sort = {}
                for name, sort in abstract:
                    by_sort.setdefault(sort, []).append(name)
                for names in by_sort.values():
                    if len(names) > 1:
                        out.append("(assert (distinct %s))" % " ".join(names))
                # Declarations, the model's definitions, then the assertions that declarations
                # carry (FP scripts restrict their rounding-mode constants), which may name them.
                out += [x for x in decls
                        if x.split()[1] not in defined and not x.startswith("(assert")]
                out += [unparse(rename_abstract(d)) for d in defs]
                out += [x for x in decls if x.startswith("(assert")]
                goal = [f for _, f in live] + lits
                out.append("(assert (not (and true %s)))" % " ".join(goal))
            elif kind == "assumptions":
                # The failed assumptions, as printed, with every live assertion.
                out += decls
                out += ["(assert %s)" % f for _, f in live]
                out += ["(assert %s)" % unparse(l) for l in resp]
            else:
                names = set(resp)
                out += decls
                out += ["(assert %s)" % f for n, f in live if n in names]
            out.append("(check-sat)")
            out.append("(pop 1)")
        return "\n".join(out) + "\n"


def symmetric(e):
    """The text of a term with the arguments of = and distinct sorted, and numerals as
    fractions (printing may convert 0.5 to (/ 1 2) or wrap to_real around integers)."""
    q = rational(e)
    if q is not None:
        return str(q)
    if not isinstance(e, list):
        return e
    if len(e) == 2 and e[0] == "to_real":
        return symmetric(e[1])
    parts = [symmetric(x) for x in e]
    if parts[:1] in (["="], ["distinct"]):
        parts = parts[:1] + sorted(parts[1:])
    return "(%s)" % " ".join(parts)


def rational(e):
    """The value of a numeral, decimal, (/ p q), (- x) or (to_real x) of them, else None."""
    from fractions import Fraction
    if isinstance(e, str):
        return Fraction(e) if re.fullmatch(r"[0-9]+(\.[0-9]+)?", e) else None
    if len(e) == 2 and e[0] in ("-", "to_real"):
        v = rational(e[1])
        return None if v is None else (-v if e[0] == "-" else v)
    if len(e) == 3 and e[0] == "/":
        p, q = rational(e[1]), rational(e[2])
        return p / q if p is not None and q else None
    return None


def internal_symbols(e):
    """The symbols of a response that name internal functions (starting with ".")."""
    out, stack = set(), [e]
    while stack:
        x = stack.pop()
        if isinstance(x, list):
            stack += x
        elif x.startswith(".") or x.startswith("|."):
            out.add(x)
    return out


def collect_abstract(e, acc):
    """Abstract values (as @k.S S) of a model term, as (constant name, sort)."""
    if isinstance(e, list):
        if len(e) == 3 and e[0] == "as" and isinstance(e[1], str) and e[1].startswith("@"):
            acc.add((abstract_name(e[1]), e[2]))
        for x in e:
            collect_abstract(x, acc)


def abstract_name(v):
    return "abs!" + v[1:].replace(".", "!").replace("|", "")


def rename_abstract(e):
    if isinstance(e, list):
        if len(e) == 3 and e[0] == "as" and isinstance(e[1], str) and e[1].startswith("@"):
            return abstract_name(e[1])
        return [rename_abstract(x) for x in e]
    return e


def unparse(e):
    return "(%s)" % " ".join(unparse(x) for x in e) if isinstance(e, list) else e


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
    ap.add_argument("--logic", help="QF_UF by default; with --switches every logic (all)")
    ap.add_argument("--models", action="store_true",
                    help="model-and-core mode (scripts/diff_models.py; --logic all runs every "
                         "logic it knows)")
    ap.add_argument("--tarnsol", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "tarnsol"))
    ap.add_argument("--oracle", default="z3" if shutil.which("z3") else "cvc5")
    ap.add_argument("--keep", help="directory for scripts that disagree or time out")
    ap.add_argument("--arg", action="append", default=[], help="an option for tarnsol")
    ap.add_argument("--vary", action="store_true")
    ap.add_argument("--debug-sets", action="store_true",
                    help="each script takes one of the option sets without term simplification "
                         "that tarnsol accepts")
    ap.add_argument("--emit", help="write the scripts to this directory instead of running them")
    ap.add_argument("--names", action="store_true",
                    help="the sort-grammar scripts of scripts/diff_sorts.py in any logic it knows")
    ap.add_argument("--scoped", action="store_true",
                    help="with --models: the array logics in scripts/diff_models.py's mode")
    ap.add_argument("--switches", action="store_true",
                    help="every theory.*.enabled=false switch of -help in the logics it touches")
    ap.add_argument("--via-config", action="store_true",
                    help="give the theory.*.enabled options of --arg through :config instead")
    ap.add_argument("--jobs", type=int, default=1, help="parallel workers (--models, --names, "
                    "--switches)")
    ap.add_argument("--limit", type=int, default=5000, help="-timeout of the sort-grammar scripts "
                    "(ms)")
    ap.add_argument("--only", help="sort-grammar scripts: run just these numbers (comma "
                    "separated) of the seed's -n, as --keep names them")
    ap.add_argument("--baseline", help="sort-grammar scripts: an older tarnsol run beside "
                    "(regressed, slower_3x)")
    a = ap.parse_args()
    from oracle import answer as decided
    from oracle import count
    from oracle import run as oracle_run
    from oracle import verdicts as oracle_verdicts
    from oracle import with_reasons
    if a.logic is None:
        a.logic = "all" if a.switches else "QF_UF"
    if a.switches:
        import diff_sorts
        return diff_sorts.switches(a)
    if a.models or a.names:
        import diff_models
        import diff_sorts
        if (a.names and a.logic in diff_sorts.LOGICS + ["all"]) or (
                not a.scoped and a.logic in diff_sorts.ARRAY_LOGICS + ["all"]):
            return diff_sorts.main(a)
        if a.baseline:
            ap.error("--baseline runs in the sort-grammar modes only")
        if a.logic == "all" or a.logic in diff_models.LOGICS:
            return diff_models.main(a, parse_sexps)
    if a.baseline:
        ap.error("--baseline runs in the sort-grammar modes only")
    from diff_smt2_bv import BV_LOGICS, BvGen
    from diff_smt2_nta import NTA_LOGICS, NtaGen
    from diff_smt2_fp import FP_LOGICS, FpGen
    if a.logic in NTA_LOGICS and a.oracle == "z3":
        a.oracle = "cvc5"  # z3 reads no exp or sin
    if a.logic not in LOGICS + BV_LOGICS + NTA_LOGICS + FP_LOGICS:
        ap.error("unknown logic " + a.logic)
    single = a.oracle == "boolector"
    if single and a.logic not in ("QF_BV", "QF_ABV"):
        ap.error("boolector reads only QF_BV and QF_ABV scripts here")
    oracles = {"z3": ["z3", "-in", "-smt2"], "cvc5": ["cvc5", "--lang=smt2", "--incremental"],
               "boolector": ["boolector", "--smt2"]}
    if a.logic in FP_LOGICS:
        oracles["cvc5"].append("--fp-exp")  # formats other than Float32 and Float64
    oracle = oracles[a.oracle]
    # Models and cores are checked by z3 when boolector answers.
    checker = oracles["z3"] if single else oracle
    stats = dict(scripts=0, checks=0, sat=0, unsat=0, agree=0, unknown=0, wrong=0, disagree=0,
                 values_ok=0,
                 values_bad=0, values_unavailable=0, models_ok=0, models_bad=0,
                 models_unavailable=0, cores_ok=0, cores_bad=0, cores_unavailable=0,
                 assumptions_ok=0, assumptions_bad=0, assumptions_unavailable=0,
                 timeouts=0, dropped=0, oracle_timeout=0, regenerated=0, refused=0,
                 values_transcendental=0)
    if a.models:
        stats.update(models_refused=0, models_internal=0, models_transcendental=0,
                     xmodels_ok=0, xmodels_bad=0)
    rng = random.Random(a.seed)
    debug_ok = []
    if a.debug_sets:
        import diff_models
        debug_ok = diff_models.debug_sets(a, a.logic)
    # Non-linear checks may refine without end: a limit turns them into "unknown".
    limit = ["-timeout=5000"] if a.logic in NONLINEAR + NTA_LOGICS else []
    if a.logic in NTA_LOGICS:
        limit.append("-theory.na.nta_enabled=true")
        oracle = oracle + ["--tlimit-per=5000"]
    # z3 tells its time limit from its other unknowns; cvc5's unknown is its time limit only
    # where it has one.
    limited = "--tlimit-per=5000" in oracle

    def ask(cmd, text, timeout):
        return oracle_run(cmd, with_reasons(text) if cmd[0] == "z3" else text, timeout)

    def report(k, script, args, why, check_text):
        stats["disagree"] += 1
        if why:
            print("case %d: %s" % (k, "; ".join(why[:3])), file=sys.stderr, flush=True)
        if not a.keep:
            return
        os.makedirs(a.keep, exist_ok=True)
        with open(os.path.join(a.keep, "case%d.smt2" % k), "w") as f:
            f.write(script)
        if args:
            with open(os.path.join(a.keep, "case%d.args" % k), "w") as f:
                f.write(" ".join(args) + "\n")
        if why:
            with open(os.path.join(a.keep, "case%d.why" % k), "w") as f:
                f.write("\n".join(why) + "\n")
        if check_text:
            # The oracle's checks of models and cores: every check-sat must be unsat.
            with open(os.path.join(a.keep, "case%d.check.smt2" % k), "w") as f:
                f.write(check_text)

    for k in range(a.n):
        # An assumption that the term builder folds to a constant is refused (it is no
        # literal): such a script is drawn again.
        for _ in range(5):
            seed = rng.random()
            if a.logic in BV_LOGICS:
                g = BvGen(random.Random(seed), a.logic, single)
            elif a.logic in NTA_LOGICS:
                g = NtaGen(random.Random(seed), a.logic)
            elif a.logic in FP_LOGICS:
                # The lazy FP solver shares no bits: no conversions from bit-vector variables.
                # Nor does the interval solver (it leaves them unimplemented), nor the lazy BV
                # solver.
                g = FpGen(random.Random(seed), a.logic,
                          any(x in a.arg for x in ("-theory.fp.mode=0", "-theory.fp.mode=2",
                                                   "-theory.bv.eager=false")),
                          "-theory.fp.mode=2" in a.arg,
                          "-theory.fp.to_bv_overflow_mode=1" in a.arg, a.models)
            else:
                g = Gen(random.Random(seed), a.logic)
            g.patterns = a.models
            g.const_products = a.debug_sets
            cmds = g.script()
            script = "\n".join(cmds) + "\n"
            if a.emit:
                break
            args = limit + list(a.arg)
            if a.via_config:
                # The switches go through :config before the script's first command.
                given = [x for x in args if SWITCH.fullmatch(x)]
                args = [x for x in args if x not in given]
                script = "".join("(set-option :config %s)\n" % x[1:] for x in given) + script
            varied = None
            if a.vary and random.Random(seed).random() < 0.1:
                varied = random.Random(seed + 1).choice(
                    ["-dpll.preprocessor.mode=1", "-theory.bv.delay_propagated_eqs=false"] +
                    (["-theory.bv.bit_blast_mode=0", "-theory.bv.bit_blast_mode=2"]
                     if a.logic in BV_LOGICS else []))
            # The lazy solver also gives proof-based cores: half its core scripts use them. So
            # does the lazy FP solver; the eager one takes assumption-based cores only. Proofs
            # refuse SAT-level preprocessing.
            # The eager FP solver gives no proofs: with floats only the lazy one takes them.
            lazy = "-theory.fp.mode=0" in a.arg or \
                ("-theory.bv.eager=false" in a.arg and a.logic not in FP_LOGICS)
            proof_cores = (lazy and
                           varied != "-dpll.preprocessor.mode=1" and
                           random.Random(seed + 2).random() < 0.5)
            if a.logic in BV_LOGICS + FP_LOGICS and g.cores and not proof_cores:
                args.append("-unsat_core_generation=3")
            # Bit-vector atoms beside the lazy FP solver need the lazy BV solver for proofs.
            if (proof_cores and g.cores and a.logic in ("QF_BVFP", "QF_ABVFP") and
                    "-theory.bv.eager=false" not in a.arg):
                args.append("-theory.bv.eager=false")
            # Proofs refuse SAT-level preprocessing: cores then come from assumptions.
            if (getattr(g, "cores", False) and "-dpll.preprocessor.mode=1" in a.arg + [varied]
                    and "-unsat_core_generation=3" not in args):
                args.append("-unsat_core_generation=3")
            if varied:
                args.append(varied)
            if debug_ok:
                args += random.Random(seed + 3).choice(debug_ok)
            # Scripts with exp and sin run many checks to their limit.
            mine = run([a.tarnsol] + args, script, 90 if a.logic in NTA_LOGICS else 30)
            if mine is None or "assumptions can only be literals" not in mine:
                break
            stats["regenerated"] += 1
        if a.emit:
            os.makedirs(a.emit, exist_ok=True)
            with open(os.path.join(a.emit, "%s_%d_%d.smt2" % (a.logic, a.seed, k)), "w") as f:
                f.write(script)
            continue
        oracle_script = "\n".join(c for c in cmds if not c.startswith("(get-") and
                                   not (single and c.startswith("(set-option"))) + "\n"
        translate = getattr(g, "translate", lambda text: text)
        theirs, killed = ask(oracle, translate(oracle_script), 30)
        stats["scripts"] += 1
        if mine is None:
            stats["timeouts"] += 1
            if a.keep:
                os.makedirs(a.keep, exist_ok=True)
                with open(os.path.join(a.keep, "timeout%d.smt2" % k), "w") as f:
                    f.write(script)
            continue
        if "assumptions can only be literals" in mine:
            continue  # still folded after five draws: not compared
        why = []
        resp = parse_sexps(mine)
        answers = [x for x in resp if x in ("sat", "unsat", "unknown")]
        # Every check the oracle did not decide (an error on a command before it, unknown,
        # no answer) counts: dropped, oracle_timeout.
        got = oracle_verdicts(theirs, sum(1 for c in cmds if c.startswith("(check-sat")),
                              killed, limited=limited)
        count(got, lambda key: stats.__setitem__(key, stats[key] + 1))
        why += ["check %d: the oracle: %s" % (n, v[:200]) for n, v in enumerate(got)
                if v not in ("sat", "unsat")]
        expected = [decided(v) for v in got]
        # A configuration's documented refusal ends the comparison: the checks before it count.
        refused = next((i for i, x in enumerate(resp) if isinstance(x, list) and
                        x[:1] == ["error"] and REFUSALS.search(unparse(x))), None)
        if refused is not None:
            answers = [x for x in resp[:refused] if x in ("sat", "unsat", "unknown")]
            expected = expected[:len(answers)]
            stats["refused"] += 1
        bad = len(answers) != len(expected)
        for idx, (m, t) in enumerate(zip(answers, expected)):
            stats["checks"] += 1
            if m == "unknown" or t == "unknown":
                stats["unknown"] += 1
            elif m == t:
                stats["agree"] += 1
                stats[m] += 1
            else:
                stats["wrong"] += 1
                why.append("check %d: answered %s, the oracle %s" % (idx, m, t))
        if len(answers) != len(expected):
            why.append("%d answers, the oracle %d" % (len(answers), len(expected)))
        if refused is not None:
            if why:
                report(k, script, args, why, "")
            continue
        # The responses of each check: its answer, then the value list of the live assertions
        # and assumptions, the model, the core (check-sat with cores on) or the unsat
        # assumptions (check-sat-assuming); an error or "unsupported" response takes the place
        # of any of them.
        checks, i = [], 0
        while i < len(resp):
            if resp[i] in ("sat", "unsat", "unknown"):
                checks.append([resp[i]])
            elif checks:
                checks[-1].append(resp[i])
            i += 1
        to_check = []
        is_error = lambda x: isinstance(x, list) and x[:1] == ["error"]
        # The one error that may stand for a model or values.
        transcendental = lambda x: is_error(x) and \
            "model generation with transcendental functions" in unparse(x)
        for n, (q, (answer, *rest)) in enumerate(zip(g.queries, checks)):
            live, lits = q
            if answer == "sat":
                if (live or lits) and rest:
                    v = rest.pop(0)
                    if transcendental(v):
                        stats["values_transcendental"] += 1
                    elif not isinstance(v, list) or is_error(v):
                        stats["values_unavailable"] += 1
                        if a.models:
                            stats["values_bad"] += 1
                            why.append("check %d: get-value %s" % (n, unparse(v)))
                    elif all(isinstance(e, list) and e[-1] == "true" for e in v):
                        stats["values_ok"] += 1
                    else:
                        stats["values_bad"] += 1
                        why.append("check %d: an assertion's value is not true" % n)
                model = rest[0] if rest else None
                if isinstance(model, list) and model[:1] == ["model"]:
                    if internal_symbols(model):
                        stats["models_internal"] += 1
                        why.append("check %d: the model names %s" % (
                            n, " ".join(sorted(internal_symbols(model)))))
                    if not (a.models and g.unspecified):
                        to_check.append(("model", q, model))
                else:
                    if a.models and transcendental(model):
                        stats["models_transcendental"] += 1
                    else:
                        stats["models_unavailable"] += 1
                        if a.models:
                            stats["models_refused"] += 1
                            why.append("check %d: get-model %s" % (n, unparse(model or [])))
                    model = None
                if a.models:
                    consts, terms = g.extras[n]
                    pairs = []
                    for j, names in ((1, consts), (2, terms)):
                        resp_k = rest[j] if names and len(rest) > j else None
                        if not names:
                            continue
                        if isinstance(resp_k, list) and not is_error(resp_k) and \
                                len(resp_k) == len(names) and \
                                all(isinstance(p, list) and len(p) == 2 for p in resp_k):
                            if internal_symbols(resp_k):
                                stats["models_internal"] += 1
                                why.append("check %d: values name %s" % (
                                    n, " ".join(sorted(internal_symbols(resp_k)))))
                            pairs += [(t, p[1]) for t, p in zip(names, resp_k)]
                        elif transcendental(resp_k):
                            stats["values_transcendental"] += 1
                        else:
                            stats["values_bad"] += 1
                            why.append("check %d: get-value %s" % (n, unparse(resp_k or [])))
                    if model is not None or pairs:
                        to_check.append(("xmodel", q, (model, pairs)))
                # No unsat assumptions after a satisfiable check.
                if lits and rest and not is_error(rest[-1]):
                    why.append("check %d: unsat assumptions after sat" % n)
            elif answer == "unsat" and lits:
                found = rest[-1] if rest else None
                # As given, up to the order of the arguments of = and distinct.
                given = {symmetric(x) for x in parse_sexps(" ".join(lits))}
                if isinstance(found, list) and not is_error(found) and a.models and \
                        any(symmetric(x) not in given for x in found):
                    stats["assumptions_bad"] += 1
                    why.append("check %d: unsat assumptions not among those given: %s" % (
                        n, " ".join(unparse(x) for x in found
                                    if symmetric(x) not in given)[:300]))
                elif isinstance(found, list) and not is_error(found):
                    to_check.append(("assumptions", q, found))
                else:
                    stats["assumptions_unavailable"] += 1
            elif answer == "unsat" and g.cores:
                core = rest[-1] if rest else None
                if isinstance(core, list) and not is_error(core):
                    to_check.append(("core", q, core))
                else:
                    stats["cores_unavailable"] += 1
        bad = bad or bool(why)
        check_text = ""
        if to_check and not bad:
            check_text = translate(g.check_script(to_check))
            out, killed = ask(checker, check_text, 60 + 5 * len(to_check))
            verdicts = oracle_verdicts(out, len(to_check), killed, independent=True,
                                       limited=limited)
            count(verdicts, lambda key: stats.__setitem__(key, stats[key] + 1))
            for (kind, _, _), v in zip(to_check, verdicts):
                key = kind if kind.endswith("s") else kind + "s"
                if v not in ("sat", "unsat"):
                    why.append("the oracle on a %s check: %s" % (kind, v[:200]))
                    bad = True
                elif kind == "xmodel":
                    stats[key + {"sat": "_ok", "unsat": "_bad"}.get(v, "_unknown")] += 1
                    bad = bad or v == "unsat"
                    if v == "unsat":
                        why.append("the oracle refutes a model with its values")
                elif v == "unsat":
                    stats[key + "_ok"] += 1
                elif v == "sat":
                    stats[key + "_bad"] += 1
                    what = {"core": "a core", "assumptions": "the unsat assumptions"}
                    why.append("the oracle refutes %s" % what.get(kind, kind))
                    bad = True
        if bad:
            report(k, script, args, why, check_text)
    if a.emit:
        print("%d %s scripts in %s" % (a.n, a.logic, a.emit))
        return 0
    print(a.logic, " ".join("%s=%d" % kv for kv in stats.items()), "oracle=" + a.oracle)
    return 1 if stats["disagree"] else 0


if __name__ == "__main__":
    sys.exit(main())
