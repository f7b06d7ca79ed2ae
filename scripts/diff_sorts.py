"""Sort-grammar mode of scripts/diff_smt2.py (--models in the array logics, --names in the
others, --switches), run by hand.

One grammar (SortGrammar) draws the sort of every array index and element and of every function
argument and result. Its base sorts are those of the logic name's theories (theories(): A
arrays, UF and AX declared sorts, BV one to three bit-vector widths drawn per script from 1-64
(1 and 2 often), FP one or two formats drawn per script (exponent width 3-11, significand width
3-24, Float32, Float64; small ones often) and RoundingMode, IA/RA/IRA/IDL/RDL Int and Real; ALL
all of them), drawn among those tarnsol accepts (admitted() asks it once for every width and
format, and which rounding-mode names it knows: those are the constants drawn); Bool in half the scripts (those run with
-allow_bool_function_args=true; elsewhere Bool is only a function's result), and arrays of these
nested up to depth 3, arrays as index sorts included. Terms are drawn by sort: selects (also of
an array at its own read, (select m (select m a)), where the sorts allow), stores, constant
arrays, ites of any sort over arithmetic and other conditions, applications, the base theories'
operators (rounding arguments of FP operators are terms too; products of two terms in the
non-linear logics). For the oracles RoundingMode becomes (_ BitVec 2) (four_modes(): in every
place, and every rounding argument decoded), so that they count tarnsol's four rounding modes,
not five. A script is one to four rounds, each ending
in a check; most rounds of the array logics assert one of the shapes of PATTERNS in a level of
their own: more reads than a finite index sort has values, two arrays that agree at every value
of a finite index told apart, arrays as indices equal through a store, Bool elements over BV1,
BV2 and BV8 indices and nested Bool arrays, (select (select m (select m a)) i), functions of
arrays applied to an ite over an arithmetic condition, stores of distinct literals (rounding
modes first) equal or over themselves, reads of reads over three checks outside any level
(at times with the two arrays asserted equal after it), functions into an array's own index sort (FP and finite ones first), nested bit-vector arrays
under functions (half asserted below the level), definitions and :named reads of constant
arrays whose values get-value must give as the model does, nested constant arrays against an
ite.

Names: constants, definitions (define-fun, define-const, with parameters), :named assertions,
parameters and let bindings take plain names, names with dots (c.3) and their quoted spelling
(|c.3|, the same symbol); each naming command (declare-fun, declare-const, define-fun,
define-const, :named) is given built-in operator names (NAMES_OFF), which must answer an error and
change nothing (parameters and let names may shadow an operator in their own scope).

Every command runs under :print-success and must answer success, or the error drawn for it (a
command that does not ends its run: name_faults for naming commands, else other). Each script
runs in every arrays mode (ARRAY_MODES), half of them with an interface equality policy
(EQ_POLICIES), under -timeout=--limit; a check's time runs from the echo mark before it to its
answer. Counts (FAULTS must be 0):
- wrong: an answer that z3 contradicts, confirmed: a sat whose model z3 refutes (or that ends in
  "Invalid model"), else cvc5's answer (constant arrays over terms lifted to quantified
  constants; it reads no arrays indexed by arrays: then wrong_unconfirmed); oracle_wrong: z3's
  answer refuted (our model holds, or cvc5 agrees with us), or a model or value z3 refutes that
  cvc5 finds true (z3 misreads constant arrays over small index sorts);
- after sat: wrong_sort, a value of get-value or a definition of get-model not of its term's
  sort (an Int printed as (to_real 6) or 6.0, a Real as 6); model_refuted, an assertion false
  in the model for z3 and not true for cvc5; value_vs_model, a pair (t v) of get-value that z3
  finds false under the model (the same); invalid_model; model_incomplete, a live declaration
  the model leaves out;
- check_errors: a check answering an error other than REFUSALS; past_limit: a check,
  get-model or get-value that runs past --limit by more than 2 s; crashes, timeouts (a run
  killed at --limit per check + 30 s);
- unknown_vs_default: a check answering unknown where the default configuration (no option but
  -timeout) answers within a second;
- dropped, oracle_timeout: a check of an answer, a model or a value that z3 did not decide: it
  refused a command it depends on (an error, "unsupported"), answered unknown for a reason other
  than its time limit, or gave no answer (dropped); it ran out of time (oracle_timeout);
- not faults: refused, a documented refusal (REFUSALS), which ends its run; unknown_switched,
  unknown_vs_default under a theory.*.enabled=false switch; slow_vs_default (listed with the
  script's number), a check taking over a second and a hundred times what the default takes.
--baseline PATH (diff_smt2.py and diff_finite.py): every run again under an older binary with
the same options; regressed (a fault) counts the runs where the baseline answers a check sat or
unsat (z3 not contradicting it) with its model and values and this build answers unknown, an
error or nothing, or errs on the model or values; slower_3x (listed, not a fault) each check
both answer sat or unsat that took over three times the baseline's time or 0.05 s, whichever is
more.
--switches: every theory.*.enabled=false of tarnsol -help, -n scripts in each logic of LOGICS
whose theories it touches (SWITCH_THEORIES; euf in all; all of LOGICS unless --logic names
one), half on the command line, half through (set-option :config ...); answers must be right,
unknown or the switch's refusal.
scripts/diff_finite.py makes its scripts with another class (the interface of Script below
the commands: runs, translate, prelude, value_names) and runs them here.
"""
import multiprocessing
import os
import random
import re
import subprocess
import sys
import threading
import time

import oracle
from diff_models import subterms
from diff_smt2 import Gen, collect_abstract, parse_sexps, rename_abstract, unparse

array_parts = Gen.array_parts

# The sorts each theory of a logic name brings (besides Bool), kept where tarnsol accepts them
# (admitted()); D stands for the declared sorts, BV and FP for bit-vector widths and FP formats
# drawn per script (draw_bases()). RM_NAMES: the rounding-mode constants tried.
THEORY_SORTS = {"int": ["Int"], "real": ["Real"], "uf": ["D"], "bv": ["BV"],
                "fp": ["FP", "RoundingMode"]}
# The widths and formats asked of tarnsol once: widths 1-64; exponent widths 3-11 (z3 errs on 2)
# with significand widths 3-24, and Float32, Float64.
BV_WIDTHS = list(range(1, 65))
FP_FORMATS = [(e, m) for e in range(3, 12) for m in range(3, 25)] + [(8, 24), (11, 53)]
RM_NAMES = ["RNE", "RNA", "RTZ", "RTP", "RTN", "roundNearestTiesToEven",
            "roundNearestTiesToAway", "roundTowardZero", "roundTowardPositive",
            "roundTowardNegative"]
# What admitted() found: sorts, bit-vector widths, FP formats and rounding-mode names tarnsol
# accepts.
ACCEPTED = dict(sorts=None, rm=None, widths=None, formats=None)


def theories(logic):
    """The theories a logic name combines: arrays, uf, bv, fp, int, real, nonlinear; ALL has
    them all."""
    if logic == "ALL":
        return {"arrays", "uf", "bv", "fp", "int", "real", "nonlinear"}
    body = logic[3:] if logic.startswith("QF_") else logic
    out = {"nonlinear"} if re.search(r"N(IA|RA|IRA)$", body) else set()
    if body.startswith("AX"):
        return {"arrays", "uf"}   # extensional arrays over declared sorts
    if body.startswith("A"):
        out.add("arrays")
        body = body[1:]
    if body.startswith("UF"):
        out.add("uf")
        body = body[2:]
    for part, names in (("BV", {"bv"}), ("FP", {"fp"}), ("IRA", {"int", "real"}),
                        ("IDL", {"int"}), ("RDL", {"real"}), ("IA", {"int"}), ("RA", {"real"})):
        if part in body:
            out |= names
            body = body.replace(part, "")
    return out


def admitted(tarnsol):
    """The candidate sorts, widths, formats and rounding-mode names that tarnsol accepts, asked
    once."""
    if ACCEPTED["sorts"] is None:
        cands = ["Int", "Real", "RoundingMode"] + ["(_ BitVec %d)" % w for w in BV_WIDTHS] + \
            ["(_ FloatingPoint %d %d)" % f for f in FP_FORMATS]
        lines = ["(set-option :print-success true)", "(set-logic ALL)"]
        lines += ["(declare-fun k!%d () %s)" % (k, s) for k, s in enumerate(cands)]
        lines += ["(assert (= %s %s))" % (n, n) for n in RM_NAMES]
        out = [x for x in parse_sexps(run([tarnsol], "\n".join(lines) + "\n", 30) or "")]
        ok = [x == "success" for x in out[2:]]
        if len(ok) != len(cands) + len(RM_NAMES):
            sys.exit("tarnsol answers %d of %d sort questions" % (len(ok), len(lines)))
        took = {s for s, y in zip(cands, ok) if y}
        ACCEPTED["sorts"] = [s for s in ("Int", "Real", "RoundingMode") if s in took] + ["D"]
        ACCEPTED["widths"] = [w for w in BV_WIDTHS if "(_ BitVec %d)" % w in took]
        ACCEPTED["formats"] = [f for f in FP_FORMATS if "(_ FloatingPoint %d %d)" % f in took]
        ACCEPTED["rm"] = [n for n, y in zip(RM_NAMES, ok[len(cands):]) if y]
    return ACCEPTED


def draw_bases(r, logic, accepted):
    """A script's base sorts: those of the logic's theories that tarnsol accepts, with one to
    three bit-vector widths (1 and 2 often, up to 64) and one or two FP formats drawn."""
    ts = theories(logic)
    out = []
    for t in ("int", "real", "uf", "fp", "bv"):
        if t not in ts:
            continue
        for s in THEORY_SORTS[t]:
            if s == "BV" and accepted["widths"]:
                ws = accepted["widths"]
                for _ in range(r.randint(1, 3)):
                    c = r.random()
                    pool = [w for w in ws if w <= 2] if c < 0.4 else \
                        [w for w in ws if w <= 8] if c < 0.8 else ws
                    out.append("(_ BitVec %d)" % r.choice(pool or ws))
            elif s == "FP" and accepted["formats"]:
                fs = accepted["formats"]
                for _ in range(r.randint(1, 2)):
                    small = [f for f in fs if f[0] <= 5 and f[1] <= 8]
                    out.append("(_ FloatingPoint %d %d)" % r.choice(
                        small if small and r.random() < 0.7 else fs))
            elif s in accepted["sorts"]:
                out.append(s)
    return list(dict.fromkeys(out))


ARRAY_LOGICS = ["QF_AX", "QF_ALIA", "QF_AUFLIA", "QF_AUFLIRA", "QF_ABV", "QF_AUFBV", "ALL"]
# The logics of --names --logic all.
NAME_LOGICS = ["QF_UF", "QF_LIA", "QF_LRA", "QF_UFLIA", "QF_UFLRA", "QF_BV", "QF_UFBV"]
LOGICS = ARRAY_LOGICS + NAME_LOGICS
MAX_DEPTH = 3
ARRAY_MODES = ["-theory.arr.mode=0", "-theory.arr.mode=1", "-theory.arr.mode=2"]
# Policy 3 leaves theory combination incomplete (README): not drawn.
EQ_POLICIES = ["0", "1", "2"]
# Errors by which a configuration refuses a script it does not support (README).
SWITCH = re.compile(r"-theory\.\w+\.enabled=false")
REFUSALS = re.compile(r'FP<->BV combination unsupported|"unimplemented|"unsupported: |'
                      r'arrays with FP indices not supported|with theory\.\w+\.enabled off')
# Built-in operator names: every naming command must refuse them.
NAMES_OFF = ["+", "-", "*", "<=", "select", "store", "distinct", "and", "or", "not", "ite", "=",
             "=>", "xor", "bvadd", "bvult", "concat", "div", "mod", "abs", "to_real", "fp.add",
             "|+|", "|select|", "|and|"]
INT_NUMERAL = re.compile(r"^[0-9]+$")
DECIMAL = re.compile(r"^[0-9]+\.[0-9]+$")
SIMPLE = re.compile(r"^[A-Za-z~!$%^&*_+=<>.?/@-][A-Za-z0-9~!$%^&*_+=<>.?/@-]*$")


def canon(name):
    """A symbol as the reader sees it: |c.5| and c.5 are one name."""
    if isinstance(name, str) and name.startswith("|") and SIMPLE.match(name[1:-1]):
        return name[1:-1]
    return name


def plain(text):
    """A sort or term text with quoted simple symbols unquoted."""
    return re.sub(r"\|[^|]*\|", lambda m: canon(m.group(0)), text)


def is_array(s):
    return s.startswith("(Array")


def bv_width(s):
    m = re.match(r"^\(_ BitVec ([0-9]+)\)$", s)
    return int(m.group(1)) if m else None


def fp_format(s):
    m = re.match(r"^\(_ FloatingPoint ([0-9]+) ([0-9]+)\)$", s)
    return (int(m.group(1)), int(m.group(2))) if m else None


def finite_size(s):
    """The number of values of a small finite sort, else None."""
    if s == "Bool":
        return 2
    if s == "RoundingMode":
        return 4
    w = bv_width(s)
    return 1 << w if w is not None and w <= 2 else None


def sort_depth(s):
    if not is_array(s):
        return 0
    i, e = array_parts(s)
    return 1 + max(sort_depth(i), sort_depth(e))


class SortGrammar:
    """The one grammar of sorts: a base sort, Bool where allowed, or an array of two drawn sorts
    while the nesting stays within MAX_DEPTH."""

    def __init__(self, r, logic, bools, accepted):
        self.r = r
        self.bools = bools
        self.rm = [n for n in accepted["rm"]]
        bases = []
        for b in draw_bases(r, logic, accepted):
            bases += ["S%d" % i for i in range(r.randint(1, 2))] if b == "D" else [b]
        self.declared = [b for b in bases if re.fullmatch(r"S[0-9]", b)]
        self.bases = bases
        self.arrays = logic in ARRAY_LOGICS

    def draw(self, depth=MAX_DEPTH, bool_ok=None):
        r = self.r
        bool_ok = self.bools if bool_ok is None else bool_ok
        if self.arrays and depth > 0 and r.random() < 0.45:
            return "(Array %s %s)" % (self.draw(depth - 1), self.draw(depth - 1))
        pool = self.bases + (["Bool"] if bool_ok else [])
        # Finite sorts as indices and elements as often as the others.
        return r.choice(pool)


class Script:
    """A random script over the grammar's sorts: commands as (kind, text, extra), kind one of
    cmd (must answer success), err (must answer an error and change nothing), check, model,
    values."""

    def __init__(self, r, logic, bools, accepted):
        self.r = r
        self.logic = logic
        self.bools = bools
        self.g = SortGrammar(r, logic, bools, accepted)
        self.nonlinear = "nonlinear" in theories(logic)
        self.counter = 0
        self.levels = [self.level()]
        self.lets = []    # let bindings and parameters in scope: name -> sort
        self.sort_of = {}  # term text -> sort, for the value checks
        self.cmds = []
        self.sorts = []
        self.shape = None   # the name of the shape drawn for the next check
        self.shape_push = 0  # where in cmds the level of the shape begins
        self.after_pop = []  # formulas a shape asserts once its level is popped

    @staticmethod
    def level():
        """Per level: constants (name -> sort), functions (name -> (argument sorts, result)),
        definitions (name -> (parameters, sort, body)) and assertions."""
        return dict(consts={}, funs={}, defs={}, asserts=[])

    @property
    def funs(self):
        return self.live("funs")

    def declare_fun(self, args, res):
        name = self.fresh("f")
        for s in args + [res]:
            self.add_sort(s)
        self.levels[-1]["funs"][name] = (args, res)
        self.cmds.append(("cmd", "(declare-fun %s (%s) %s)" % (self.spell(name), " ".join(args),
                                                               res)))
        return name

    # ---- names and sorts

    def fresh(self, prefix):
        """A new name: plain, with a dot, or with two; the symbol as the reader sees it."""
        self.counter += 1
        c = self.r.random()
        if c < 0.4:
            return "%s%d" % (prefix, self.counter)
        if c < 0.8:
            return "%s.%d" % (prefix, self.counter)
        return "%s.%d.x" % (prefix, self.counter)

    def spell(self, name):
        return "|%s|" % name if self.r.random() < 0.25 else name

    def add_sort(self, s):
        """Puts a sort and its parts in play."""
        if s in self.sorts:
            return
        if is_array(s):
            for p in array_parts(s):
                self.add_sort(p)
        self.sorts.append(s)

    def live(self, key):
        out = {}
        for lv in self.levels:
            out.update(lv[key])
        return out

    def declare(self, sort, prefix="c"):
        name = self.fresh(prefix)
        self.add_sort(sort)
        self.levels[-1]["consts"][name] = sort
        self.cmds.append(("cmd", "(declare-fun %s () %s)" % (self.spell(name), sort)
                          if self.r.random() < 0.7 else
                          "(declare-const %s %s)" % (self.spell(name), sort)))
        return name

    def names_of(self, sort):
        out = [n for n, s in self.live("consts").items() if s == sort]
        out += [n for n, (ps, s, _) in self.live("defs").items() if s == sort and not ps]
        return out

    # ---- terms

    def leaf(self, sort):
        r = self.r
        bound = [n for scope in self.lets for n, s in scope.items() if s == sort]
        if bound and r.random() < 0.5:
            return r.choice(bound)
        names = self.names_of(sort)
        lit = self.literal(sort)
        if lit and (not names or r.random() < 0.3):
            return lit
        if not names:
            if is_array(sort):
                return "((as const %s) %s)" % (sort, self.term(array_parts(sort)[1], 0))
            return None
        return self.spell(r.choice(names))

    def literal(self, sort):
        r = self.r
        if sort == "Bool":
            return r.choice(["true", "false"])
        if sort == "Int":
            k = r.randint(-3, 6)
            return str(k) if k >= 0 else "(- %d)" % -k
        if sort == "Real":
            return r.choice(["0.0", "1.0", "2.5", "(- 1.5)", "(/ 1 3)", "3.0"])
        w = bv_width(sort)
        if w is not None:
            return "#b" + "".join(r.choice("01") for _ in range(w)) if r.random() < 0.7 else \
                "(_ bv%d %d)" % (r.randrange(1 << w), w)
        if sort == "RoundingMode":
            return r.choice(self.g.rm)
        f = fp_format(sort)
        if f:
            e, m = f
            if r.random() < 0.3:
                return "(_ %s %d %d)" % (r.choice(["+zero", "-zero", "+oo", "-oo", "NaN"]), e, m)
            bits = lambda n: "#b" + "".join(r.choice("01") for _ in range(n))
            # Exponents of all ones (infinities and NaNs) drawn as often as the others.
            return "(fp %s %s %s)" % (bits(1), bits(e), bits(m - 1))
        return None

    def term(self, sort, depth):
        t = self.draw_term(sort, depth)
        if t is not None and not any(self.lets):
            self.sort_of.setdefault(t, sort)
        return t

    def draw_term(self, sort, depth):
        r = self.r
        if sort == "Bool" and depth > 0 and r.random() < 0.5:
            return self.formula(depth)
        if depth <= 0:
            return self.leaf(sort) or self.any_term(sort, 1)
        c = r.random()
        if c < 0.2:
            t = self.leaf(sort)
            if t:
                return t
        if depth >= 2 and r.random() < 0.05:
            return self.let(depth, lambda: self.term(sort, depth - 1))
        readers = [s for s in self.sorts if is_array(s) and array_parts(s)[1] == sort]
        if readers and c < 0.5:
            return self.select(r.choice(readers), depth)
        if is_array(sort) and c < 0.65:
            idx, elem = array_parts(sort)
            if r.random() < 0.3:
                return "((as const %s) %s)" % (sort, self.term(elem, depth - 1))
            return "(store %s %s %s)" % (self.term(sort, depth - 1), self.term(idx, depth - 1),
                                         self.term(elem, depth - 1))
        apps = [(n, a) for n, (a, s) in self.funs.items() if s == sort]
        apps += [(n, [p[1] for p in ps]) for n, (ps, s, _) in self.live("defs").items()
                 if s == sort and ps]
        if apps and c < 0.75:
            n, args = r.choice(apps)
            return "(%s %s)" % (self.spell(n), " ".join(self.term(a, depth - 1) for a in args))
        if c < 0.85:
            return "(ite %s %s %s)" % (self.condition(depth - 1), self.term(sort, depth - 1),
                                       self.term(sort, depth - 1))
        return self.base_term(sort, depth) or self.leaf(sort) or self.any_term(sort, depth)

    def any_term(self, sort, depth):
        """A term of a sort without names or literals (a declared sort): a fresh constant."""
        return self.spell(self.declare(sort))

    def select(self, asort, depth):
        r = self.r
        a = self.term(asort, depth - 1)
        idx, elem = array_parts(asort)
        if idx == elem and r.random() < 0.5:
            # The array read at its own read.
            i = "(select %s %s)" % (a, self.term(idx, depth - 1))
        else:
            i = self.term(idx, depth - 1)
        return "(select %s %s)" % (a, i)

    def base_term(self, sort, depth):
        r = self.r
        x = lambda: self.term(sort, depth - 1)
        if sort in ("Int", "Real"):
            op = r.choice(["+", "-", "*"])
            if op == "*" and self.nonlinear and r.random() < 0.3:
                return "(* %s %s)" % (x(), x())
            if op == "*":
                return "(* %s %s)" % (r.choice(["2", "3", "(- 1)"]) if sort == "Int" else
                                      r.choice(["2.0", "0.5", "(- 1.0)"]), x())
            return "(%s %s %s)" % (op, x(), x())
        if bv_width(sort) is not None:
            op = r.choice(["bvadd", "bvand", "bvor", "bvxor", "bvnot", "bvneg", "bvmul"])
            return "(%s %s)" % (op, x()) if op in ("bvnot", "bvneg") else \
                "(%s %s %s)" % (op, x(), x())
        if fp_format(sort):
            op = r.choice(["fp.add", "fp.mul", "fp.sub", "fp.neg", "fp.abs"])
            if op in ("fp.neg", "fp.abs"):
                return "(%s %s)" % (op, x())
            # The rounding mode is a term like any other: a constant, a read, an ite.
            rm = self.term("RoundingMode", depth - 1) if r.random() < 0.5 else r.choice(self.g.rm)
            return "(%s %s %s %s)" % (op, rm, x(), x())
        return None

    def condition(self, depth):
        """A condition, mostly arithmetic where the logic has arithmetic."""
        arith = [s for s in self.sorts if s in ("Int", "Real")]
        if arith and self.r.random() < 0.6:
            s = self.r.choice(arith)
            return "(%s %s %s)" % (self.r.choice(["<", "<=", ">", ">="]),
                                   self.term(s, max(depth - 1, 0)), self.term(s, max(depth - 1, 0)))
        return self.formula(max(depth, 0))

    def atom(self, depth):
        r = self.r
        c = r.random()
        s = r.choice(self.sorts)
        if c < 0.15:
            t = self.leaf("Bool")
            if t:
                return t
        if c < 0.3:
            readers = [x for x in self.sorts if is_array(x) and array_parts(x)[1] == "Bool"]
            preds = [n for n, (a, res) in self.funs.items() if res == "Bool"]
            if readers and (not preds or r.random() < 0.5):
                return self.select(r.choice(readers), max(depth, 1))
            if preds:
                n = r.choice(preds)
                return "(%s %s)" % (self.spell(n), " ".join(self.term(a, depth - 1)
                                                            for a in self.funs[n][0]))
        if s in ("Int", "Real") and c < 0.55:
            return "(%s %s %s)" % ((r.choice(["<", "<=", ">", ">="]),) +
                                   tuple(self.apart(s, depth - 1, 2)))
        if bv_width(s) is not None and c < 0.55:
            return "(%s %s %s)" % ((r.choice(["bvult", "bvule", "bvslt"]),) +
                                   tuple(self.apart(s, depth - 1, 2)))
        if fp_format(s) and c < 0.55:
            if r.random() < 0.3:
                return "(%s %s)" % (r.choice(["fp.isZero", "fp.isNaN", "fp.isInfinite"]),
                                    self.term(s, depth - 1))
            return "(%s %s %s)" % (r.choice(["fp.lt", "fp.leq", "fp.eq"]), self.term(s, depth - 1),
                                   self.term(s, depth - 1))
        n = 3 if r.random() < 0.15 else 2
        return "(%s %s)" % ("distinct" if r.random() < 0.25 else "=",
                            " ".join(self.apart(s, depth - 1, n)))

    def apart(self, sort, depth, n):
        """n terms of the sort, told apart as written where a few draws allow."""
        out = []
        for _ in range(n):
            t = self.term(sort, depth)
            for _ in range(3):
                if canon(t) not in map(canon, out):
                    break
                t = self.term(sort, depth)
            out.append(t)
        return out

    def formula(self, depth):
        r = self.r
        if depth > 1 and r.random() < 0.08:
            return self.let(depth, lambda: self.formula(depth - 1))
        if depth <= 0 or r.random() < 0.45:
            a = self.atom(max(depth, 1))
            return a if r.random() < 0.75 else "(not %s)" % a
        op = r.choice(["and", "or", "=>", "not", "ite", "xor"])
        if op == "not":
            return "(not %s)" % self.formula(depth - 1)
        n = {"ite": 3, "=>": 2, "xor": 2}.get(op, r.randint(2, 3))
        return "(%s %s)" % (op, " ".join(self.formula(depth - 1) for _ in range(n)))

    def let(self, depth, body):
        """A let binding one or two names (dotted, quoted or plain) over body()."""
        binds, parts = {}, []
        for _ in range(self.r.randint(1, 2)):
            name = self.fresh("l")
            if name in binds:
                continue
            s = self.r.choice(self.sorts)
            parts.append("(%s %s)" % (self.spell(name), self.term(s, depth - 1)))
            binds[name] = s
        self.lets.append(binds)
        try:
            inner = body()
        finally:
            self.lets.pop()
        return "(let (%s) %s)" % (" ".join(parts), inner)

    # ---- commands

    def assert_(self, f, named=False):
        if named or self.r.random() < 0.15:
            name = self.fresh("n")
            self.levels[-1]["defs"][name] = ([], "Bool", f)
            self.levels[-1]["asserts"].append(f)
            self.cmds.append(("cmd", "(assert (! %s :named %s))" % (f, self.spell(name))))
            return
        self.levels[-1]["asserts"].append(f)
        self.cmds.append(("cmd", "(assert %s)" % f))

    def define(self):
        r = self.r
        sort = r.choice(self.sorts + ["Bool"])
        params = []
        if r.random() < 0.5:
            params = [(self.fresh("x"), r.choice(self.sorts)) for _ in range(r.randint(1, 2))]
        self.lets.append(dict(params))
        try:
            body = self.term(sort, 2)
        finally:
            self.lets.pop()
        name = self.fresh("d")
        self.levels[-1]["defs"][name] = (params, sort, body)
        if not params and r.random() < 0.3:
            # A name inside the body, of the body's sort as written (a decimal is Real).
            if r.random() < 0.5 and self.literal(sort):
                body = self.literal(sort)
                self.levels[-1]["defs"][name] = (params, sort, body)
            inner = self.fresh("n")
            self.levels[-1]["defs"][inner] = ([], sort, body)
            body = "(! %s :named %s)" % (body, self.spell(inner))
        if not params and r.random() < 0.4:
            self.cmds.append(("cmd", "(define-const %s %s %s)" % (self.spell(name), sort, body)))
        else:
            self.cmds.append(("cmd", "(define-fun %s (%s) %s %s)" % (
                self.spell(name), " ".join("(%s %s)" % (self.spell(p), s) for p, s in params),
                sort, body)))

    def name_off(self):
        """A naming command given a built-in operator name: an error that changes nothing.
        Parameters and let names may shadow an operator in their own scope: not drawn here."""
        r = self.r
        op = r.choice(NAMES_OFF)
        sort = r.choice(self.sorts)
        t = self.term(sort, 1)
        f = self.formula(2)
        text = r.choice([
            "(declare-fun %s () %s)" % (op, sort),
            "(declare-fun %s (%s) %s)" % (op, sort, sort),
            "(declare-const %s %s)" % (op, sort),
            "(define-fun %s () %s %s)" % (op, sort, t),
            "(define-fun %s ((%s %s)) %s %s)" % (op, self.fresh("x"), sort, sort, t),
            "(define-const %s %s %s)" % (op, sort, t),
            "(assert (! %s :named %s))" % (f, op),
        ])
        self.cmds.append(("err", text))

    def check(self):
        """check-sat, get-model, and get-value of the live names, of parts of the assertions and
        of new terms (drawn first: they may declare a constant)."""
        r = self.r
        extra = [self.term(r.choice(self.sorts), 2) for _ in range(r.randint(0, 2))]
        terms = [n for n, s in self.live("consts").items()]
        terms += [n for n, (ps, s, _) in self.live("defs").items() if not ps]
        terms = [self.spell(n) for n in terms]
        parts = []
        for f in self.live_asserts():
            parts.append(f)
            subterms(f, parts)
        # get-value refuses "as" and "!".
        parts = [p for p in set(parts) if p in self.sort_of and "(as " not in p and
                 "(! " not in p]
        terms += r.sample(sorted(parts), min(len(parts), r.randint(2, 6)))
        terms += [t for t in extra if "(as " not in t]
        sorts = [self.sort_of.get(t) or self.name_sort(t) for t in terms]
        self.cmds.append(("check", "(check-sat)", dict(
            consts=self.live("consts"), funs=self.funs, defs=self.live("defs"),
            asserts=self.live_asserts(), shape=self.shape)))
        self.cmds.append(("model", "(get-model)", None))
        self.cmds.append(("values", "(get-value (%s))" % " ".join(terms), list(zip(terms, sorts))))

    def name_sort(self, t):
        n = canon(t)
        consts = self.live("consts")
        if n in consts:
            return consts[n]
        d = self.live("defs").get(n)
        return d[1] if d else None

    def live_asserts(self):
        return [f for lv in self.levels for f in lv["asserts"]]

    # ---- what one() asks of a script besides its commands

    label = "sorts"

    def runs(self, given):
        """The options of each run: every arrays mode (unless given), half of the scripts
        with an interface policy."""
        modes = [[]]
        if self.logic in ARRAY_LOGICS and not any(x.startswith("-theory.arr.mode=")
                                                  for x in given):
            modes = [[m] for m in ARRAY_MODES]
        policy = []
        if self.logic in ARRAY_LOGICS and self.r.random() < 0.5 and \
                not any("interface_eq_policy" in x for x in given):
            policy = ["-theory.interface_eq_policy=" + self.r.choice(EQ_POLICIES)]
        return [m + policy for m in modes]

    def translate(self, text):
        """A script in the oracles' terms."""
        return four_modes(text)

    def prelude(self):
        """The declarations the oracle's model checks need before the model's."""
        return ["(declare-sort %s 0)" % s for s in self.g.declared]

    def value_names(self):
        """The names of values in the oracles' scripts besides literals."""
        return set()

    def finite_values(self, sort):
        """Every value of a small sort of the oracles' scripts, else None."""
        return values_of(sort) if sort == "Bool" or (bv_width(sort) or 9) <= 3 else None

    def script(self):
        r = self.r
        g = self.g
        self.cmds = [("cmd", "(set-option :produce-models true)"),
                     ("cmd", "(set-logic %s)" % self.logic)]
        self.cmds += [("cmd", "(declare-sort %s 0)" % s) for s in g.declared]
        for _ in range(r.randint(2, 4)):
            self.add_sort(g.draw())
        if g.arrays and not any(is_array(s) for s in self.sorts):
            self.add_sort(g.draw() if r.random() < 0.5 else "(Array %s %s)" % (
                g.draw(1), g.draw(2)))
        if g.arrays and r.random() < 0.3:
            # An array indexed by its own element sort, read at its own reads.
            s = r.choice([s for s in self.sorts if sort_depth(s) <= 1] or g.bases)
            if s != "Bool" or self.bools:
                self.add_sort("(Array %s %s)" % (s, s))
        for s in list(self.sorts):
            for _ in range(r.randint(1, 2)):
                self.declare(s)
        if "UF" in self.logic or self.logic == "ALL":
            for _ in range(r.randint(1, 3)):
                self.declare_fun([g.draw(2) for _ in range(r.randint(1, 2))],
                                 g.draw(2, bool_ok=True))
            for s in self.sorts:
                if not self.names_of(s) and finite_size(s) is None and self.literal(s) is None:
                    self.declare(s)
        rounds = r.randint(1, 4)
        for k in range(rounds):
            # A shape of PATTERNS (mostly unsatisfiable) is checked in a level of its own.
            shape = g.arrays and r.random() < 0.6
            scoped = shape or (k < rounds - 1 and r.random() < 0.5)
            if scoped:
                self.shape_push = len(self.cmds)
                self.cmds.append(("cmd", "(push 1)"))
                self.levels.append(self.level())
            for _ in range(r.randint(0, 2)):
                self.define()
            self.shape = None
            if shape:
                pattern = r.choice(PATTERNS)
                self.shape = pattern.__name__
                for f in pattern(self) or []:
                    self.assert_(f)
            for _ in range(r.randint(0 if shape else 1, 2)):
                if r.random() < 0.15:
                    self.name_off()
                self.assert_(self.formula(r.randint(1, 3)))
            self.check()
            if scoped:
                self.cmds.append(("cmd", "(pop 1)"))
                self.levels.pop()
                for f in self.after_pop:
                    self.assert_(f)
                if self.after_pop and k == rounds - 1:
                    self.check()
                self.after_pop = []
        return self.cmds


# ---- shapes drawn besides random assertions (each answers the assertions to make)

def finite_arrays(sc, elem=None):
    return [s for s in sc.sorts if is_array(s) and finite_size(array_parts(s)[0]) and
            (elem is None or array_parts(s)[1] == elem)]


def values_of(s):
    if s == "Bool":
        return ["true", "false"]
    if s == "RoundingMode":
        return ["RNE", "RTZ", "RTP", "RTN"]
    w = bv_width(s)
    return ["#b" + format(v, "0%db" % w) for v in range(1 << w)]


def ensure_array(sc, idx, elem):
    s = "(Array %s %s)" % (idx, elem)
    if (idx == "Bool" or elem == "Bool") and not sc.bools:
        return None
    sc.add_sort(s)
    return s


def more_reads(sc):
    """More pairwise-apart reads than the index sort has values: reads of distinct elements, or
    of Bool elements with polarities and distinct indices."""
    r = sc.r
    arrays = finite_arrays(sc) or [ensure_array(sc, r.choice(["(_ BitVec 1)", "(_ BitVec 2)"]),
                                                r.choice(sc.g.bases))]
    s = r.choice([a for a in arrays if a])
    idx, elem = array_parts(s)
    a = sc.spell(r.choice(sc.names_of(s) or [sc.declare(s)]))
    m = finite_size(idx) + 1 if r.random() < 0.5 else r.randint(2, finite_size(idx))
    xs = [sc.declare(idx) for _ in range(m)]
    reads = ["(select %s %s)" % (a, x) for x in xs]
    if elem == "Bool":
        out = [reads[0]] + ["(not %s)" % x for x in reads[1:]]
        return out + ["(distinct %s)" % " ".join(xs[1:])] if len(xs) > 2 else out
    return ["(distinct %s)" % " ".join(reads)]


def all_indices(sc):
    """Two arrays over a finite index that agree at every index value, told apart by a read of
    an array indexed by them, a function of them, or their disequality."""
    r = sc.r
    arrays = [s for s in finite_arrays(sc) if finite_size(array_parts(s)[0]) <= 4] or \
        [ensure_array(sc, "(_ BitVec 1)", r.choice(["(_ BitVec 1)"] + sc.g.bases))]
    s = r.choice([a for a in arrays if a])
    idx = array_parts(s)[0]
    a1, a2 = sc.declare(s), sc.declare(s)
    out = ["(= (select %s %s) (select %s %s))" % (a1, v, a2, v) for v in values_of(idx)]
    if r.random() < 0.35:
        out.pop()  # then satisfiable
    c = r.random()
    if c < 0.5:
        m = sc.declare("(Array %s %s)" % (s, r.choice(sc.g.bases)))
        return out + ["(distinct (select %s %s) (select %s %s))" % (m, a1, m, a2)]
    if c < 0.75 and ("UF" in sc.logic or sc.logic == "ALL"):
        f = sc.declare_fun([s], r.choice(sc.g.bases))
        return out + ["(distinct (%s %s) (%s %s))" % (f, a1, f, a2)]
    return out + ["(not (= %s %s))" % (a1, a2)]


def index_by_array(sc):
    """An array indexed by arrays, the index arrays equal through a store."""
    r = sc.r
    inner = [s for s in sc.sorts if is_array(s) and sort_depth(s) <= 2] or \
        ["(Array %s %s)" % (sc.g.draw(0, False), sc.g.draw(0, False))]
    s = r.choice(inner)
    idx, elem = array_parts(s)
    res = r.choice(sc.g.bases)
    m = sc.declare("(Array %s %s)" % (s, res))
    a, b = sc.declare(s), sc.declare(s)
    i, e = sc.term(idx, 1), sc.term(elem, 1)
    out = ["(= %s (store %s %s %s))" % (a, b, i, e)]
    if r.random() < 0.5:
        out.append("(= (select %s %s) %s)" % (b, i, e))
    out.append("(distinct (select %s %s) (select %s %s))" % (m, a, m, b))
    return out


def bool_elements(sc):
    """Bool elements over BV1, BV2 or BV8 indices, and nested Bool arrays."""
    r = sc.r
    if not sc.bools:
        return []
    idx = r.choice(["(_ BitVec 1)", "(_ BitVec 2)", "(_ BitVec 8)"] +
                   [b for b in ("Int", "RoundingMode") if b in sc.g.bases])
    if r.random() < 0.5:
        s = ensure_array(sc, idx, "Bool")
        a = sc.declare(s)
        x1, x2 = sc.term(idx, 1), sc.term(idx, 1)
        return ["(not (select %s %s))" % (a, x1), "(select %s %s)" % (a, x2)]
    s = ensure_array(sc, idx, "(Array %s Bool)" % idx)
    aa = sc.declare(s)
    i, j = sc.term(idx, 1), sc.term(idx, 1)
    return ["(select (select %s %s) %s)" % (aa, i, j)]


def self_read(sc):
    """(select (select m (select m a)) i) for m over arrays read at its own reads."""
    r = sc.r
    inner = [s for s in sc.sorts if is_array(s) and sort_depth(s) == 1 and
             "Bool" not in array_parts(s)] or \
        ["(Array %s %s)" % (sc.g.draw(0, False), sc.g.draw(0, False))]
    s = r.choice(inner)
    m = sc.declare("(Array %s %s)" % (s, s))
    a = sc.leaf(s) or sc.declare(s)
    idx, elem = array_parts(s)
    return ["(= (select (select %s (select %s %s)) %s) %s)" % (m, m, a, sc.term(idx, 1),
                                                              sc.term(elem, 1))]


def array_function(sc):
    """A function of an array whose argument is an ite over an arithmetic condition, beside a
    constant array compared with a store."""
    r = sc.r
    if not ("UF" in sc.logic or sc.logic == "ALL"):
        return []
    s = r.choice([x for x in sc.sorts if is_array(x)] or ["(Array %s %s)" % (
        sc.g.draw(0, False), sc.g.draw(0, False))])
    idx, elem = array_parts(s)
    res = sc.g.draw(1, bool_ok=False)
    f = sc.declare_fun([s], res)
    cond = "(= ((as const %s) %s) (store %s %s %s))" % (s, sc.term(elem, 1), sc.leaf(s) or
                                                       sc.declare(s), sc.term(idx, 1),
                                                       sc.term(elem, 1))
    if any(x in sc.sorts for x in ("Int", "Real")):
        num = "Real" if "Real" in sc.sorts else "Int"
        k = "0.0" if num == "Real" else "0"
        cond = "(< (ite %s %s %s) %s)" % (cond, k, sc.literal(num), k)
    arg = "(ite %s %s %s)" % (cond, sc.term(s, 1), sc.term(s, 1))
    return ["(not (= %s (%s %s)))" % (sc.term(res, 1), f, arg)]


def bool_constant_args(sc):
    """A Boolean constant as the element of a constant array and nowhere else, or fixed by an
    assertion (then eliminated) and the argument of a function whose applications are stored
    into an array indexed by the other argument."""
    r = sc.r
    if not sc.bools:
        return []
    c = sc.declare("Bool")
    s = ensure_array(sc, sc.g.draw(0, False), "Bool")
    out = ["(= %s ((as const %s) %s))" % (sc.declare(s), s, c)]
    if r.random() < 0.5 or not ("UF" in sc.logic or sc.logic == "ALL"):
        return out
    out.append("(= %s %s)" % (r.choice(["true", "false"]), c))
    arg = sc.g.draw(2, bool_ok=False)
    res = sc.g.draw(1, bool_ok=False)
    f = sc.declare_fun(["Bool", arg], res)
    m = sc.declare(ensure_array(sc, arg, res))
    y = sc.term(arg, 1)
    return out + ["(distinct (store %s %s (%s true %s)) (store %s %s (%s %s %s)))" % (
        m, y, f, y, m, sc.term(arg, 1), f, c, y)]


def popped_operand(sc):
    """An operator term met only as a function's argument in the popped level, then asserted
    equal to another term outside it (its encoding must not keep the popped level's state)."""
    r = sc.r
    if not ("UF" in sc.logic or sc.logic == "ALL"):
        return []
    # Drawn outside the shape's level, so that its names outlive the pop.
    inner, level = sc.cmds[sc.shape_push:], sc.levels.pop()
    del sc.cmds[sc.shape_push:]
    sorts = [x for x in sc.sorts if not is_array(x) and x != "Bool"] or sc.g.bases
    fps = [x for x in sorts if fp_format(x)]
    s = r.choice(fps) if fps and r.random() < 0.5 else r.choice(sorts)
    x = sc.leaf(s) or sc.declare(s)
    k = sc.literal(s) or sc.term(s, 1)
    if fp_format(s):
        t = "(%s %s %s %s)" % (r.choice(["fp.add", "fp.sub", "fp.mul", "fp.div"]),
                               r.choice(sc.g.rm), x, r.choice([x, k]))
    elif bv_width(s):
        t = "(%s %s %s)" % (r.choice(["bvadd", "bvmul", "bvudiv", "bvurem", "bvshl"]), x, k)
    elif s in ("Int", "Real"):
        t = "(+ %s %s)" % (x, k)
    else:
        t = sc.term(s, 2)
    v = sc.literal(s) or sc.term(s, 1)
    f = sc.declare_fun([s], "Bool")
    sc.cmds += inner
    sc.levels.append(level)
    sc.after_pop.append("(= %s %s)" % (t, v))
    return ["(%s %s)" % (f, t)]


def bool_array_function(sc):
    """A function of an array of Boolean elements, applied to an ite between the array (read
    nowhere) and a constant array of a Boolean constant, the array written at the function's
    value: the model must keep the two arrays apart when the applications differ."""
    r = sc.r
    if not sc.bools or not ("UF" in sc.logic or sc.logic == "ALL"):
        return []
    idx = r.choice(sc.g.bases)
    s = ensure_array(sc, idx, "Bool")
    f = sc.declare_fun([s], idx)
    a, c = sc.declare(s), sc.declare("Bool")
    k = "((as const %s) %s)" % (s, c)
    cond = "(= %s (store %s (%s %s) %s))" % (k, a, f, a, c)
    if any(x in sc.sorts for x in ("Int", "Real")):
        num = "Real" if "Real" in sc.sorts else "Int"
        z = "0.0" if num == "Real" else "0"
        cond = "(< (ite %s %s %s) %s)" % (cond, z, sc.literal(num), z)
    return ["(not (= %s (%s (ite %s %s %s))))" % (sc.term(idx, 1), f, cond, a, k)]


def has_functions(sc):
    return "uf" in theories(sc.logic)


def two_values(sc, s):
    """Two literals of a sort that differ, else None."""
    a = sc.literal(s)
    for _ in range(8):
        b = sc.literal(s)
        if a and b and canon(b) != canon(a) and s != "RoundingMode" or \
                s == "RoundingMode" and RM_CODE.get(a) != RM_CODE.get(b):
            return a, b
    return None


def store_constants(sc):
    """Stores of distinct literals (rounding modes where the logic has them) over arrays of
    small index sorts: two stores equal at an index where they write apart, a store over the
    array itself against a read, a read of a store indexed by its element."""
    r = sc.r
    elems = [b for b in sc.g.bases if sc.literal(b)] + (["Bool"] if sc.bools else [])
    if not elems:
        return []
    elem = "RoundingMode" if "RoundingMode" in elems and r.random() < 0.6 else r.choice(elems)
    idxs = [b for b in sc.g.bases if finite_size(b)] + (["Bool"] if sc.bools else [])
    idx = r.choice(idxs or sc.g.bases)
    if elem == idx == "RoundingMode" or r.random() < 0.2 and elem in sc.g.bases:
        idx = elem
    s = ensure_array(sc, idx, elem)
    v = two_values(sc, elem)
    if not s or not v:
        return []
    a, b = sc.declare(s), sc.declare(s)
    i = sc.literal(idx) if sc.literal(idx) and r.random() < 0.5 else sc.term(idx, 1)
    c = r.random()
    if c < 0.35:
        return ["(= (store %s %s %s) (store %s %s %s))" % (a, i, v[0], b, i, v[1])]
    if c < 0.6:
        out = ["(= (store %s %s %s) %s)" % (a, i, v[0], a)]
        return out + ["(= (select %s %s) %s)" % (a, i, v[1])] if r.random() < 0.7 else \
            out + ["(distinct (store %s %s %s) %s)" % (a, sc.term(idx, 1), v[1], a)]
    if c < 0.8 and idx == elem:
        x = sc.declare(elem)
        return ["(= (select (store %s %s %s) %s) (select %s %s))" % (a, v[0], x, x, a, v[0])]
    return ["(distinct (store %s %s %s) %s)" % (a, i, v[0], a),
            "(= (select %s %s) %s)" % (b, i, v[1])]


def incremental_reads(sc):
    """Reads of reads and stores at reads over (Array S S), asserted outside any level over
    three checks, as a script that adds assertions between checks would; at times the two
    arrays are asserted equal after the level."""
    r = sc.r
    inner, level = sc.cmds[sc.shape_push:], sc.levels.pop()
    del sc.cmds[sc.shape_push:]
    el = r.choice([b for b in sc.g.bases if not fp_format(b)] or sc.g.bases)
    s = "(Array %s %s)" % (el, el)
    sc.add_sort(s)
    a, b = sc.declare(s), sc.declare(s)
    x, y, z = sc.declare(el), sc.declare(el), sc.declare(el)
    p = sc.declare("Bool")
    rr = lambda m, i: "(select %s (select %s %s))" % (m, m, i)
    sc.assert_("(= (select (store %s (ite %s %s %s) %s) (select (store %s %s %s) (select %s %s)))"
               " (ite %s (select (store %s %s %s) %s) (select %s (select %s %s))))" % (
                   b, p, x, y, z, b, x, z, a, y, p, a, x, x, z, b, a, y))
    sc.check()
    sc.assert_("(distinct (select (store (store %s %s %s) (select %s %s) (select %s %s)) %s) "
               "(select (store %s (select %s %s) %s) %s))" % (
                   a, y, y, b, x, a, z, y, a, b, y, x, z))
    sc.check()
    sc.cmds += inner
    sc.levels.append(level)
    # The two arrays made equal after the level: one is eliminated for the other.
    if r.random() < 0.3:
        sc.after_pop.append("(= %s %s)" % (a, b))
    l = sc.fresh("l")
    return ["(let ((%s %s)) (= (select %s %s) (select (store %s (ite %s %s %s) %s) %s)))" % (
        sc.spell(l), rr(a, z), b, y, b, p, l, l, x, l), p]


def index_function(sc):
    """A function from an array to its index sort (FP, finite and the others), the array
    written at the function's value, the function applied to a constant array and to an ite
    over an arithmetic condition."""
    r = sc.r
    if not has_functions(sc):
        return []
    fps = [b for b in sc.g.bases if fp_format(b) or finite_size(b)]
    idx = r.choice(fps) if fps and r.random() < 0.7 else r.choice(sc.g.bases)
    elem = r.choice([b for b in sc.g.bases if sc.literal(b)] or sc.g.bases)
    s = ensure_array(sc, idx, elem)
    f = sc.declare_fun([s], idx)
    a = sc.declare(s)
    k = sc.literal(elem) or sc.leaf(elem) or sc.declare(elem)
    const = "((as const %s) %s)" % (s, k)
    eq = "(= %s (store %s (%s %s) %s))" % (const, a, f, a, k)
    out = ["(distinct %s (%s %s))" % (sc.declare(idx), f, const)]
    if r.random() < 0.5:
        return out + ["(or %s %s)" % (sc.declare("Bool"), eq)]
    nums = [x for x in ("Int", "Real") if x in sc.g.bases]
    cond = eq
    if nums:
        z = "0.0" if nums[-1] == "Real" else "0"
        cond = "(< (ite %s %s %s) %s)" % (eq, z, "2.5" if z == "0.0" else "2", z)
    return out + ["(not (= %s (%s (ite %s %s %s))))" % (sc.term(idx, 1), f, cond, a, const)]


def nested_functions(sc):
    """Functions of nested arrays over one bit-vector (or other) base, applied to constant
    arrays of arrays, a function into nested arrays compared at two arguments; half of it
    asserted below the level of the check."""
    r = sc.r
    if not has_functions(sc):
        return []
    bvs = [b for b in sc.g.bases if bv_width(b)]
    b = r.choice(bvs) if bvs and r.random() < 0.8 else r.choice(sc.g.bases)
    s1 = "(Array %s %s)" % (b, b)
    s2 = "(Array %s %s)" % (b, s1)
    for x in (s1, s2):
        sc.add_sort(x)
    outer = []
    below = r.random() < 0.5
    if below:
        # Declared and asserted outside the level of the check.
        inner, level = sc.cmds[sc.shape_push:], sc.levels.pop()
        del sc.cmds[sc.shape_push:]
    a, c = sc.declare(s1), sc.declare(s1)
    m = sc.declare(s2)
    x, y = sc.declare(b), sc.declare(b)
    f = sc.declare_fun([s2, s1], b)
    h = sc.declare_fun([b], s2)
    k2 = "((as const %s) %s)" % (s2, a)
    k1 = "((as const %s) %s)" % (s1, x)
    outer.append("(or (= (select %s %s) (%s %s %s)) (distinct %s (%s %s %s)))" % (
        a, y, f, m, c, y, f, k2, k1))
    outer.append("(=> (not (= (%s %s) (%s %s))) (= (%s %s %s) (%s %s %s)))" % (
        h, sc.literal(b) or x, h, x, f, m, k1, f, m, a))
    if below:
        for g in outer:
            sc.assert_(g)
        sc.cmds += inner
        sc.levels.append(level)
        outer = []
    e = "(Array %s %s)" % (s1, b)
    g = sc.declare_fun([e], e)
    sc.add_sort(e)
    return outer + ["(= (select (%s ((as const %s) %s)) (select %s %s)) (select %s %s))" % (
        g, e, sc.literal(b) or y, m, x, c, y)]


def defined_read(sc):
    """A definition reading an array of arrays written at one array at a store of it, used in
    a constant array under a function: get-value of the definition against the model."""
    r = sc.r
    if not has_functions(sc):
        return []
    d0 = r.choice(sc.g.bases)
    el = r.choice([b for b in sc.g.bases if sc.literal(b)] or [d0])
    inner = ensure_array(sc, d0, el)
    res = r.choice([b for b in sc.g.bases if finite_size(b)] or sc.g.bases)
    s = ensure_array(sc, inner, res)
    a, m, k = sc.declare(inner), sc.declare(s), sc.declare(s)
    v = sc.declare(res)
    body = "(select (store %s %s %s) (store %s %s %s))" % (m, a, v, a, sc.term(d0, 1),
                                                          sc.literal(el) or sc.term(el, 1))
    d = sc.fresh("d")
    sc.levels[-1]["defs"][d] = ([], res, body)
    sc.cmds.append(("cmd", "(define-fun %s () %s %s)" % (sc.spell(d), res, body)))
    g = sc.declare_fun([s], r.choice(sc.g.bases))
    nums = [x for x in ("Int", "Real") if x in sc.g.bases]
    eq = "(= ((as const %s) %s) (store %s %s %s))" % (s, d, m, a, v)
    cond = "(< (ite %s 0.0 1.0) 0.0)" % eq if "Real" in nums else eq
    return ["(not (= %s (%s (ite %s %s %s))))" % (sc.term(sc.funs[g][1], 1), g, cond, k, m)]


def named_const_read(sc):
    """A :named read of a constant array whose element is a definition of a literal, beside
    one whose element is a constant: each value in its term's sort."""
    r = sc.r
    el = r.choice(["Real"] if "Real" in sc.g.bases and r.random() < 0.6 else
                  [b for b in sc.g.bases if sc.literal(b)] or sc.g.bases)
    idx = r.choice(sc.g.bases)
    s = ensure_array(sc, idx, el)
    lit = "3.0" if el == "Real" else sc.literal(el) or sc.term(el, 1)
    d = sc.fresh("d")
    sc.levels[-1]["defs"][d] = ([], el, lit)
    sc.cmds.append(("cmd", "(define-fun %s () %s %s)" % (sc.spell(d), el, lit)))
    x, i = sc.declare(el), sc.declare(idx)
    out = []
    for e in (d, x):
        n = sc.fresh("n")
        t = "(select ((as const %s) %s) %s)" % (s, e, i)
        sc.levels[-1]["defs"][n] = ([], el, t)
        out.append("(= (! %s :named %s) %s)" % (t, sc.spell(n), x))
    return out


def nested_const_ite(sc):
    """Constant arrays of constant arrays, nested to depth 3, equal to an ite between an array
    of arrays and a store into it, beside a disequality of reads."""
    r = sc.r
    b = r.choice(sc.g.bases)
    s1 = "(Array %s %s)" % (b, b)
    s2 = "(Array %s %s)" % (b, s1)
    s3 = "(Array %s %s)" % (b, s2)
    sc.add_sort(s3)
    a, m = sc.declare(s2), sc.declare(s3)
    x, y = sc.declare(b), sc.declare(b)
    nums = [z for z in ("Int", "Real") if z in sc.g.bases]
    cond = "(>= %s %s)" % (sc.literal(nums[0]), sc.term(nums[0], 1)) if nums else \
        "(= %s %s)" % (x, y)
    if r.random() < 0.5:
        k = "((as const %s) %s)" % (s3, a)
    else:
        k = "((as const %s) ((as const %s) %s))" % (s3, s2, sc.declare(s1))
    return ["(distinct %s (select %s %s))" % (a, m, y),
            "(= (ite %s (store %s %s %s) %s) %s)" % (cond, m, sc.literal(b) or x, a, m, k)]


PATTERNS = [more_reads, all_indices, index_by_array, bool_elements, self_read, array_function,
            bool_constant_args, popped_operand, bool_array_function, store_constants,
            incremental_reads, index_function, nested_functions, defined_read, named_const_read,
            nested_const_ite]


# ---- value sorts

def value_sort(e, env):
    """The sort of a value or model term, None where it is not told (an unknown operator)."""
    if isinstance(e, str):
        if e in env:
            return env[e]
        if e in ("true", "false"):
            return "Bool"
        if INT_NUMERAL.match(e):
            return "Int"
        if DECIMAL.match(e):
            return "Real"
        if e.startswith("#b"):
            return "(_ BitVec %d)" % (len(e) - 2)
        if e.startswith("#x"):
            return "(_ BitVec %d)" % (4 * (len(e) - 2))
        if e in RM_NAMES:
            return "RoundingMode"
        return None
    if not e:
        return None
    head = e[0]
    sub = lambda x: value_sort(x, env)
    if head == "as" and len(e) == 3:
        return plain(unparse(e[2]))
    if isinstance(head, list) and head[:2] == ["as", "const"]:
        return plain(unparse(head[2]))
    if head == "_" and len(e) == 3 and isinstance(e[1], str) and e[1].startswith("bv"):
        return "(_ BitVec %s)" % e[2]
    if head == "_" and len(e) == 4 and e[1] in ("+zero", "-zero", "+oo", "-oo", "NaN"):
        return "(_ FloatingPoint %s %s)" % (e[2], e[3])
    if head == "fp" and len(e) == 4:
        return "(_ FloatingPoint %d %d)" % (len(e[2]) - 2, len(e[3]) - 1)
    if head == "to_real":
        return "Real" if sub(e[1]) == "Int" else "ill-sorted"
    if head == "/":
        # (/ 3 2) is how a rational value prints.
        return "Real" if all(sub(x) in ("Int", "Real") for x in e[1:]) else "ill-sorted"
    if head in ("-", "+", "*"):
        ss = {sub(x) for x in e[1:]}
        return ss.pop() if len(ss) == 1 else ("ill-sorted" if None not in ss else None)
    if head in ("=", "distinct", "and", "or", "not", "=>", "xor", "<", "<=", ">", ">=",
                "bvult", "bvule"):
        ss = {sub(x) for x in e[1:]}
        if head in ("=", "distinct", "<", "<=", ">", ">=") and len(ss - {None}) > 1:
            return "ill-sorted"
        return "Bool"
    if head == "ite" and len(e) == 4:
        a, b = sub(e[2]), sub(e[3])
        return a if a == b else ("ill-sorted" if None not in (a, b) else None)
    if head == "store" and len(e) == 4:
        a = sub(e[1])
        if a and a.startswith("(Array"):
            idx, elem = array_parts(a)
            i, v = sub(e[2]), sub(e[3])
            if (i and i != idx) or (v and v != elem):
                return "ill-sorted"
        return a
    if head == "select" and len(e) == 3:
        a = sub(e[1])
        return array_parts(a)[1] if a and a.startswith("(Array") else None
    if head == "lambda" and len(e) == 3:
        inner = dict(env)
        for p in e[1]:
            inner[p[0]] = plain(unparse(p[1]))
        body = value_sort(e[2], inner)
        if len(e[1]) == 1 and body:
            return "(Array %s %s)" % (plain(unparse(e[1][0][1])), body)
        return None
    return None


# ---- running

def run_timed(cmd, script, timeout):
    """Runs the command; answers its output lines with the time each was read, and the exit
    status (None when killed at the timeout)."""
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    killed = []
    timer = threading.Timer(timeout, lambda: (killed.append(1), p.kill()))
    timer.start()

    def feed():
        try:
            p.stdin.write(script)
            p.stdin.close()
        except (BrokenPipeError, OSError):
            pass
    threading.Thread(target=feed, daemon=True).start()
    lines, start = [], time.monotonic()
    for line in p.stdout:
        lines.append((time.monotonic() - start, line))
    p.wait()
    timer.cancel()
    return lines, None if killed else p.returncode


def run(cmd, script, timeout):
    try:
        return subprocess.run(cmd, input=script, capture_output=True, text=True,
                              timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return None


def segments(lines):
    """The responses after each echo mark, each with the time from the mark to its first line
    (for a check: the time it took)."""
    marks = []
    for n, (t, line) in enumerate(lines):
        m = re.match(r'^"q([0-9]+)"$', line.strip())
        if m:
            marks.append((int(m.group(1)), n))
    segs = {}
    for j, (q, n) in enumerate(marks):
        end = marks[j + 1][1] if j + 1 < len(marks) else len(lines)
        body = lines[n + 1:end]
        took = body[0][0] - lines[n][0] if body else 0.0
        segs[q] = (parse_sexps("".join(line for _, line in body)), took)
    return segs


def oracle_text(sc):
    """The script for the oracles: set-logic ALL, the commands that must succeed and the
    checks, no queries."""
    out = ["(set-option :produce-models true)", "(set-logic ALL)"]
    for kind, text, *_ in sc.cmds:
        if kind == "cmd" and not text.startswith(("(set-logic", "(set-option")):
            out.append(text)
        elif kind == "check":
            out.append(text)
    return sc.translate("\n".join(out) + "\n")


# tarnsol's RoundingMode has four values; the oracles' has a fifth (RNA). For them the sort
# becomes (_ BitVec 2) wherever it stands (declarations, signatures, arrays, as-const), each
# constant a numeral, and every operator's rounding argument, whatever the term, is decoded
# back, so that both count the same values.
RM_CODE = {"RNE": "#b00", "roundNearestTiesToEven": "#b00", "RTZ": "#b01",
           "roundTowardZero": "#b01", "RTP": "#b10", "roundTowardPositive": "#b10",
           "RTN": "#b11", "roundTowardNegative": "#b11"}
RM_OPS = {"fp.add", "fp.sub", "fp.mul", "fp.div", "fp.sqrt", "fp.fma", "fp.roundToIntegral"}
RM_USED = re.compile(r"RoundingMode|\b(RNE|RTZ|RTP|RTN|round[A-Za-z]+)\b")


def four_modes(text):
    def decode(t):
        if isinstance(t, str) and t in RM_CODE:
            return t
        t = walk(t)
        return ["ite", ["=", t, "#b00"], "RNE", ["ite", ["=", t, "#b01"], "RTZ",
                                                  ["ite", ["=", t, "#b10"], "RTP", "RTN"]]]

    def walk(e):
        if isinstance(e, str):
            return ["_", "BitVec", "2"] if e == "RoundingMode" else RM_CODE.get(e, e)
        if not e:
            return e
        head = e[0]
        rounded = (head in RM_OPS) if isinstance(head, str) else \
            (len(head) >= 2 and head[0] == "_" and len(e) == 3 and
             head[1] in ("to_fp", "to_fp_unsigned", "fp.to_ubv", "fp.to_sbv"))
        if rounded and len(e) >= 2:
            return [walk(head), decode(e[1])] + [walk(x) for x in e[2:]]
        return [walk(x) for x in e]

    if not RM_USED.search(text):
        return text
    # Every command: a rounding argument may be a read or an application that names no
    # rounding mode on its own line.
    return "\n".join(unparse(walk(x)) for x in parse_sexps(text)) + "\n"


LITERAL = re.compile(r"^(#b[01]+|#x[0-9a-fA-F]+|[0-9.]+|true|false|-|/|_|fp|bv[0-9]+|"
                     r"\+zero|-zero|\+oo|-oo|NaN)$")


def lift_consts(text, values=(), finite=lambda sort: None):
    """The oracle script for cvc5, which takes constant arrays of values only (literals and
    the names in values): every other ((as const S) e) outside binders becomes a constant whose
    reads are e (a quantified assertion before the command; one equation per index value where
    finite(index sort) lists them)."""
    out, count = [], [0]

    def walk(e, bound, extra):
        if not isinstance(e, list):
            return e
        if e[:1] == ["let"] and len(e) == 3:
            binds = [[b[0], walk(b[1], bound, extra)] for b in e[1]]
            return ["let", binds, walk(e[2], bound | {b[0] for b in e[1]}, extra)]
        e = [walk(x, bound, extra) for x in e]
        if len(e) == 2 and isinstance(e[0], list) and e[0][:2] == ["as", "const"]:
            leaves, stack = [], [e[1]]
            while stack:
                x = stack.pop()
                if isinstance(x, list):
                    stack += x
                else:
                    leaves.append(x)
            # A store is no value for cvc5 unless in its own normal form.
            if all(LITERAL.match(x) or x in values for x in leaves) and "store" not in leaves or \
                    any(x in bound for x in leaves):
                return e
            count[0] += 1
            name = "k!%d" % count[0]
            sort = unparse(e[0][2])
            idx = array_parts(plain(sort))[0]
            extra.append("(declare-fun %s () %s)" % (name, sort))
            if finite(idx):
                extra += ["(assert (= (select %s %s) %s))" % (name, v, unparse(e[1]))
                          for v in finite(idx)]
            else:
                extra.append("(assert (forall ((i!k %s)) (= (select %s i!k) %s)))" % (
                    idx, name, unparse(e[1])))
            return name
        return e

    for line in text.splitlines():
        extra = []
        parsed = parse_sexps(line)
        if len(parsed) == 1 and isinstance(parsed[0], list) and parsed[0][:1] == ["assert"]:
            line = unparse(walk(parsed[0], set(), extra))
        elif len(parsed) == 1 and isinstance(parsed[0], list) and \
                parsed[0][:1] == ["define-fun"] and len(parsed[0]) == 5:
            d = parsed[0]
            line = unparse(d[:4] + [walk(d[4], {p[0] for p in d[2]}, extra)])
        out += extra + [line]
    return "\n".join(out) + "\n"


def one(job):
    """Runs one script in each of its runs (sc.runs(): every arrays mode, ...): answers the
    stats, the problem lines, the script, the oracle's model checks, and the options of each
    run with a fault (all runs where the fault is the script's, such as a dropped check)."""
    k, seed, a = job
    r = random.Random(seed)
    bools = r.random() < 0.5
    logic = a["logic"]
    sc = a.get("script", Script)(r, logic, bools, a["accepted"])
    cmds = [c + (None,) * (3 - len(c)) for c in sc.script()]
    bools = sc.bools
    stats = {}
    run_tag, failing = [None], set()   # the run being checked; runs with a fault

    def bump(key, n=1, tag=None):
        if tag is not None:
            run_tag[0] = tag.split(" [")[0]
        stats[key] = stats.get(key, 0) + n
        if key in FAULTS or key == "regressed":
            failing.add(run_tag[0])
    problems = []
    lines = ["(set-option :print-success true)"]
    for i, c in enumerate(cmds):
        lines.append('(echo "q%d")' % i)
        lines.append(c[1])
    plain_script = script = "\n".join(lines) + "\n"
    given = list(a["args"])
    if a.get("via"):
        # The switches go through :config before the first command that sets up the solver.
        via = [x for x in given if SWITCH.fullmatch(x)]
        given = [x for x in given if x not in via]
        script = "".join("(set-option :config %s)\n" % x[1:] for x in via) + script
    flags = ["-allow_bool_function_args=true"] if bools else []
    base = ["-timeout=%d" % a["limit"]] + given + flags
    runs = sc.runs(a["args"])
    bump("scripts")
    # z3's verdict on every check; one it does not reach counts (dropped, oracle_timeout).
    nchecks = sum(1 for c in cmds if c[0] == "check")
    out, killed = oracle.run(["z3", "-in", "-smt2", "-t:20000"],
                             oracle.with_reasons(oracle_text(sc)), 60 + 20 * nchecks)
    verdicts = oracle.verdicts(out, nchecks, killed)
    oracle.count(verdicts, bump)
    problems += ["z3 on check %d: %s" % (n, v) for n, v in enumerate(verdicts)
                 if v not in ("sat", "unsat")]
    truth = [oracle.answer(v) for v in verdicts]
    blocks, pending = [], []   # z3 checks of models and values; disagreements on answers
    held = {}   # (run, check index) -> whether the model holds (False: "Invalid model")
    slow = []   # (tag, command index, answer, seconds): checks to hold against the default
    for opts in runs:
        args = base + opts
        base_tag = tag = " ".join(opts + (["bools"] if bools else []))
        run_tag[0] = base_tag
        out, rc = run_timed([a["tarnsol"]] + args, script, a["limit"] / 1000.0 * len(
            [c for c in cmds if c[0] == "check"]) + 30)
        bump("runs")
        if a.get("baseline"):
            against_baseline(a, args, script, cmds, check_summary(segments(out), cmds), truth,
                             base_tag, problems, bump)
        if rc is None:
            bump("timeouts")
            problems.append("%s: killed" % tag)
            continue
        if rc not in (0, 1):
            bump("crashes")
            problems.append("%s: exit %s" % (tag, rc))
            continue
        segs = segments(out)
        ncheck = -1
        for i, (kind, text, extra) in enumerate(cmds):
            tag = base_tag
            resp, took = segs.get(i, (None, 0.0))
            if resp is None:
                problems.append("%s: q%d no response to %s" % (tag, i, text[:60]))
                bump("other")
                break
            refusal = any(isinstance(x, list) and x[:1] == ["error"] and
                          REFUSALS.search(unparse(x)) for x in resp)
            if refusal:
                bump("refused")
                break
            if kind in ("model", "values") and took > a["limit"] / 1000.0 + 2:
                bump("past_limit")
                problems.append("%s: q%d %s took %.1f s" % (tag, i, text, took))
            if kind == "cmd" and resp != ["success"] or kind == "err" and not (
                    len(resp) == 1 and isinstance(resp[0], list) and resp[0][:1] == ["error"]):
                # A name taken or refused against the rule, or another failed command: the
                # run no longer follows the oracle's script.
                naming = re.match(r"^\((declare|define|assert \(!|assert \(let)", text)
                bump("name_faults" if naming else "other")
                problems.append("%s: q%d %s answered %s" % (tag, i, text[:80],
                                                            unparse(resp)[:150]))
                break
            elif kind == "check":
                ncheck += 1
                tag = base_tag + (" [%s]" % extra["shape"] if extra["shape"] else "")
                bump("checks")
                if took > a["limit"] / 1000.0 + 2:
                    bump("past_limit")
                    problems.append("%s: q%d took %.1f s" % (tag, i, took))
                answer = resp[0] if len(resp) == 1 else unparse(resp)
                if answer not in ("sat", "unsat", "unknown"):
                    bump("check_errors")
                    problems.append("%s: q%d check answered %s" % (tag, i, answer[:150]))
                    break
                bump(answer)
                if answer == "unknown" or took > 1.0:
                    slow.append((tag, i, answer, took))
                want = truth[ncheck] if truth else "unknown"
                if answer != "unknown" and want != "unknown" and answer != want:
                    pending.append((tag, i, ncheck, answer))
                if answer != "sat":
                    continue
                model, _ = segs.get(i + 1, ([], 0))
                values, _ = segs.get(i + 2, ([], 0))
                check_sat(sc, tag, i, extra, cmds[i + 2][2], model, values, problems, bump,
                          blocks, held)
    if slow:
        against_default(a, plain_script, flags, cmds, slow, problems, bump)
    # z3's checks of the models and values of every run at once.
    check_text = ""
    if blocks:
        check_text = sc.translate("\n".join(["(set-logic ALL)"] + sc.prelude() +
                                             [b[-1] for b in blocks]) + "\n")
        out, killed = oracle.run(["z3", "-in", "-smt2", "-t:20000"],
                                 oracle.with_reasons(check_text), 120 + 5 * len(blocks))
        got = oracle.verdicts(out, len(blocks), killed, independent=True)
        refuted = []
        for (kind, tag, i, what, text), v in zip(blocks, got):
            run_tag[0] = tag.split(" [")[0]
            oracle.count([v], bump)
            if v not in ("sat", "unsat"):
                problems.append("%s: q%d z3 on the check of %s: %s" % (tag, i, what[:100],
                                                                       v[:200]))
                continue
            if v == "sat":
                refuted.append((kind, tag, i, what, text))
            elif kind == "model_refuted":
                held[(tag, i)] = True
        # z3 misreads constant arrays over small index sorts: cvc5 confirms each refutation.
        for (kind, tag, i, what, _), (v, by) in zip(refuted, confirm(sc, refuted)):
            run_tag[0] = tag.split(" [")[0]
            if v == "unsat":
                bump("oracle_wrong")
                problems.append("%s: q%d z3 refutes %s, %s holds it" % (tag, i, what[:200], by))
                if kind == "model_refuted":
                    held[(tag, i)] = True
                continue
            if kind == "model_refuted":
                held[(tag, i)] = False
            bump(kind)
            problems.append("%s: q%d %s %s (%s %s)" % (tag, i, kind, what[:200], by, v[:100]))
    # A disagreement with z3: our sat stands if z3 finds our model true; else cvc5 (which reads
    # no arrays indexed by arrays) decides.
    second = None
    for tag, i, ncheck, answer in pending:
        run_tag[0] = tag.split(" [")[0]
        if answer == "sat" and (tag, i) in held:
            other = "sat (model holds)" if held[(tag, i)] else "unsat (model refuted)"
            key = "oracle_wrong" if held[(tag, i)] else "wrong"
        else:
            if second is None:
                out = run(CVC5, lift_consts(oracle_text(sc), sc.value_names(),
                                            sc.finite_values), 60)
                second = [x for x in parse_sexps(out or "") if x in ("sat", "unsat", "unknown")]
            other = second[ncheck] if len(second) > ncheck else "unknown"
            key = "oracle_wrong" if other == answer else "wrong" if other == truth[ncheck] else \
                "wrong_unconfirmed"
            other = "cvc5 " + other
        bump(key)
        problems.append("%s: q%d answered %s, z3 %s, %s" % (tag, i, answer, truth[ncheck], other))
    tags = [" ".join(o + (["bools"] if bools else [])) for o in runs]
    fails = [" ".join(base + o) for o, t in zip(runs, tags) if t in failing]
    if None in failing or not fails:
        fails = [" ".join(base + o) for o in runs]
    return k, stats, problems, script, check_text, fails


CVC5 = ["cvc5", "--lang=smt2", "--incremental", "--fp-exp", "--tlimit-per=20000"]


def confirm(sc, refuted):
    """cvc5's verdicts on the model checks that z3 refuted (unsat: the model holds after all),
    with the model's constants written in place (cvc5 takes constant arrays of values only),
    each with who gave it."""
    if not refuted:
        return []
    text = sc.translate("\n".join(["(set-logic ALL)"] + sc.prelude() +
                                   [b[-1] for b in refuted]) + "\n")
    out, killed = oracle.run(CVC5, lift_consts(inline_constants(text), sc.value_names(),
                                               sc.finite_values), 60 + 20 * len(refuted))
    got = [(v, "cvc5") for v in oracle.verdicts(out, len(refuted), killed, independent=True)]
    # Where cvc5 does not decide either, a script class that can evaluate its checks does.
    evaluate = getattr(sc, "evaluate", None)
    for n, b in enumerate(refuted):
        if got[n][0] not in ("sat", "unsat") and evaluate:
            text = sc.translate("\n".join(["(set-logic ALL)"] + sc.prelude() + [b[-1]]))
            v = evaluate(text)
            got[n] = (v, "evaluation") if v else (got[n][0] + ", not evaluated", "cvc5")
    return got


def inline_constants(text):
    """The script with each constant defined without parameters written in place of its
    uses after the definition, and every let expanded."""
    known, out = {}, []

    def walk(e, bound=None):
        bound = bound or {}
        if isinstance(e, list):
            if e[:1] == ["let"] and len(e) == 3:
                inner = dict(bound)
                inner.update((b[0], walk(b[1], bound)) for b in e[1])
                return walk(e[2], inner)
            return [walk(y, bound) for y in e]
        return bound.get(e, known.get(e, e))
    for x in parse_sexps(text):
        if isinstance(x, list) and x[:1] == ["define-fun"] and len(x) == 5 and not x[2]:
            out.append(unparse(x[:4] + [walk(x[4])]))
            known[x[1]] = walk(x[4])
        else:
            out.append(unparse(walk(x)))
        if x in (["pop", "1"], ["reset"]):
            known = {}
    return "\n".join(out) + "\n"


def against_default(a, script, flags, cmds, slow, problems, bump):
    """The checks that answered unknown, or took over a second, against the default
    configuration: unknown_vs_default where it answers within a second, slow_vs_default where
    it answers a hundred times faster."""
    out, rc = run_timed([a["tarnsol"], "-timeout=%d" % a["limit"]] + flags, script,
                        a["limit"] / 1000.0 * sum(1 for c in cmds if c[0] == "check") + 30)
    segs = segments(out) if rc in (0, 1) else {}
    for tag, i, answer, took in slow:
        resp, dt = segs.get(i, (None, 0.0))
        d = resp[0] if resp and len(resp) == 1 else None
        if d not in ("sat", "unsat") or dt >= 1.0:
            continue
        if answer == "unknown":
            # A switched-off theory may answer unknown where the default decides.
            bump("unknown_switched" if any(SWITCH.fullmatch(x) for x in a["args"]) else
                 "unknown_vs_default", tag=tag)
            problems.append("%s: q%d unknown; default %s in %.2f s" % (tag, i, d, dt))
        elif took > 100 * max(dt, 0.005):
            bump("slow_vs_default", tag=tag)
            problems.append("%s: q%d %s in %.1f s; default %s in %.2f s" % (
                tag, i, answer, took, d, dt))


# --baseline: a run whose checks the baseline answers and this build does not (regressed, a
# fault), and each check over SLOWER times the baseline's time, floored (slower_3x, listed).
BASELINE_COUNTS = ["regressed", "slower_3x"]
SLOWER, SLOW_FLOOR = 3.0, 0.05


def check_summary(segs, cmds):
    """Each check's command index, answer (None: an error or no response), seconds, and
    whether a get-model or get-value after a sat answered an error or nothing."""
    out = []
    for i, (kind, _, _) in enumerate(cmds):
        resp, took = segs.get(i, (None, 0.0))
        if kind == "check":
            answer = resp[0] if resp and len(resp) == 1 and \
                resp[0] in ("sat", "unsat", "unknown") else None
            out.append([i, answer, took, False])
        elif kind in ("model", "values") and out and out[-1][1] == "sat":
            out[-1][3] = out[-1][3] or resp is None or any(
                isinstance(x, list) and x[:1] == ["error"] for x in resp)
    return out


def against_baseline(a, args, script, cmds, mine, truth, tag, problems, bump):
    """The run again under a["baseline"] with the same options: regressed where the baseline
    answers a check sat or unsat (z3 not contradicting it), with its model and values where
    asked, and this build answers unknown, an error or nothing, or errs on the model or values;
    slower_3x for each check both answer sat or unsat that took over SLOWER times the
    baseline's time (at least SLOW_FLOOR)."""
    out, _ = run_timed([a["baseline"]] + args, script, a["limit"] / 1000.0 * len(mine) + 30)
    theirs = check_summary(segments(out), cmds)
    lost = None
    for n, ((i, m, mt, merr), (_, b, bt, berr)) in enumerate(zip(mine, theirs)):
        good = b in ("sat", "unsat") and not berr and truth[n] in (b, "unknown")
        if lost is None and good and (m not in ("sat", "unsat") or merr):
            lost = "%s: q%d %s; the baseline %s" % (
                tag, i, "sat, then an error on the model or values" if m == "sat" else
                m or "an error or no answer", b)
        if m in ("sat", "unsat") and b in ("sat", "unsat") and mt > SLOWER * max(bt, SLOW_FLOOR):
            bump("slower_3x", tag=tag)
            problems.append("%s: q%d %s in %.2f s; the baseline %s in %.2f s" % (
                tag, i, m, mt, b, bt))
    if lost:
        bump("regressed", tag=tag)
        problems.append(lost)


def unnamed(text):
    """A term without its :named annotations."""
    def walk(e):
        if not isinstance(e, list):
            return e
        if len(e) == 4 and e[0] == "!" and e[2] == ":named":
            return walk(e[1])
        return [walk(x) for x in e]
    return " ".join(unparse(walk(x)) for x in parse_sexps(text)) if "(! " in text else text


def check_sat(sc, tag, i, snap, value_terms, model, values, problems, bump, blocks, held):
    """The sorts of the model's definitions and of the values, then z3's checks under the model:
    the assertions hold, each value is the model's."""
    invalid = lambda x: isinstance(x, list) and x[:1] == ["error"] and "Invalid model" in unparse(x)
    if any(invalid(x) for x in model + values):
        bump("invalid_model")
        held[(tag, i)] = False
        problems.append("%s: q%d Invalid model" % (tag, i))
        return
    if len(model) != 1 or not isinstance(model[0], list) or model[0][:1] == ["error"]:
        bump("other")
        problems.append("%s: q%d get-model %s" % (tag, i, unparse(model)[:150]))
        return
    if len(values) != 1 or not isinstance(values[0], list) or values[0][:1] == ["error"] or \
            len(values[0]) != len(value_terms):
        bump("other")
        problems.append("%s: q%d get-value %s" % (tag, i, unparse(values)[:150]))
        return
    consts, funs, defs_live = snap["consts"], snap["funs"], snap["defs"]
    defs, abstract, defined = [], set(), set()
    m = model[0]
    for d in m[1:] if m[:1] == ["model"] else m:
        if not (isinstance(d, list) and len(d) == 5 and d[0] == "define-fun"):
            continue
        name = canon(d[1])
        want = funs[name][1] if name in funs else consts.get(name)
        env = {p[0]: plain(unparse(p[1])) for p in d[2]}
        got = value_sort(d[4], env)
        params_ok = name not in funs or [env[p[0]] for p in d[2]] == funs[name][0]
        if want and (plain(unparse(d[3])) != want or (got and got != want) or not params_ok):
            bump("wrong_sort")
            problems.append("%s: q%d model: %s of sort %s defined as %s (%s)" % (
                tag, i, d[1], want, unparse(d[4])[:100], got or unparse(d[3])))
        if name in funs or name in consts:
            defs.append(d)
            defined.add(name)
        collect_abstract(d[4], abstract)
    eqs = []
    for (t, want), pair in zip(value_terms, values[0]):
        v = pair[1] if isinstance(pair, list) and len(pair) == 2 else None
        if v is None:
            bump("other")
            problems.append("%s: q%d value pair %s" % (tag, i, unparse(pair)[:100]))
            return
        got = value_sort(v, {})
        if want and got and got != want:
            bump("wrong_sort")
            problems.append("%s: q%d value of %s (%s) is %s (%s)" % (
                tag, i, t[:80], want, unparse(v)[:80], got))
        collect_abstract(v, abstract)
        eqs.append((t, unparse(rename_abstract(v))))
    missing = [n for n in list(consts) + list(funs) if n not in defined]
    if missing:
        bump("model_incomplete")
        problems.append("%s: q%d the model leaves out %s" % (tag, i, " ".join(missing[:4])))
    # The model's definitions in place of the declarations, abstract values as distinct
    # constants, then the script's definitions.
    block = ["(push 1)"] + ["(declare-fun %s () %s)" % x for x in sorted(abstract)]
    by_sort = {}
    for name, s in abstract:
        by_sort.setdefault(s, []).append(name)
    block += ["(assert (distinct %s))" % " ".join(n) for n in by_sort.values() if len(n) > 1]
    block += ["(declare-fun %s () %s)" % (n, s) for n, s in consts.items() if n not in defined]
    block += ["(declare-fun %s (%s) %s)" % (n, " ".join(a), s) for n, (a, s) in funs.items()
              if n not in defined]
    block += [unparse(rename_abstract(d)) for d in defs]
    # Each :named name is defined here, so the annotations go (the oracle refuses a name
    # defined twice, and would drop the block).
    block += ["(define-fun %s (%s) %s %s)" % (n, " ".join("(%s %s)" % p for p in ps), s,
                                              unnamed(b))
              for n, (ps, s, b) in defs_live.items()]
    goal = "(assert (not (and true %s)))" % " ".join(unnamed(f) for f in snap["asserts"])
    blocks.append(("model_refuted", tag, i, "assertions false in the model",
                   "\n".join(block + ["(push 1)", goal, "(check-sat)", "(pop 1)", "(pop 1)"])))
    for t, v in eqs:
        blocks.append(("value_vs_model", tag, i, "(%s %s)" % (t, v),
                       "\n".join(block + ["(push 1)", "(assert (not (= %s %s)))" % (t, v),
                                          "(check-sat)", "(pop 1)", "(pop 1)"])))


COUNTS = ["scripts", "runs", "checks", "sat", "unsat", "unknown", "wrong", "wrong_unconfirmed",
          "model_refuted", "value_vs_model", "invalid_model", "wrong_sort", "past_limit",
          "name_faults", "check_errors", "model_incomplete", "other", "crashes", "timeouts",
          "unknown_vs_default", "dropped", "oracle_timeout", "refused", "unknown_switched",
          "slow_vs_default", "oracle_wrong"]
# The counts that make a script fail: dropped and oracle_timeout are checks the oracle did not
# decide (the run checked less than it claims).
FAULTS = COUNTS[COUNTS.index("wrong"):COUNTS.index("refused")]


def campaign(a, logic, args, via, seed_key, keep, label, maker=Script):
    """Runs a.n scripts of one logic (made by the class maker) under args on a.jobs workers;
    prints the problems of each faulty script and one line of counts; answers the counts."""
    rng = random.Random(seed_key)
    baseline = getattr(a, "baseline", None)
    conf = dict(logic=logic, tarnsol=a.tarnsol, args=args, limit=a.limit, via=via,
                accepted=admitted(a.tarnsol), script=maker, baseline=baseline)
    jobs = [(k, rng.random(), conf) for k in range(a.n)]
    if getattr(a, "only", None):
        wanted = {int(x) for x in a.only.split(",")}
        jobs = [j for j in jobs if j[0] in wanted]
    stats = dict.fromkeys(COUNTS + (BASELINE_COUNTS if baseline else []), 0)
    start = time.monotonic()
    listed = FAULTS + ["oracle_wrong", "slow_vs_default"] + BASELINE_COUNTS
    kept = FAULTS + ["regressed"]
    with multiprocessing.Pool(max(1, a.jobs)) as pool:
        for k, st, problems, script, check_text, fails in pool.imap_unordered(one, jobs):
            for key, v in st.items():
                stats[key] = stats.get(key, 0) + v
            if not any(st.get(f) for f in listed):
                continue
            print("%s %d %s: %s" % (label, k, " | ".join(fails)[:300],
                                    "; ".join(problems[:3])[:400]), file=sys.stderr, flush=True)
            if keep and any(st.get(f) for f in kept):
                os.makedirs(keep, exist_ok=True)
                base = os.path.join(keep, "%s_%d_%d" % (logic, a.seed, k))
                for ext, text in ((".smt2", script), (".why", "\n".join(problems) + "\n"),
                                  (".args", "\n".join(fails) + "\n"),
                                  (".check.smt2", check_text)):
                    if text:
                        with open(base + ext, "w") as f:
                            f.write(text)
    print(label, maker.label, " ".join("%s=%d" % kv for kv in stats.items()),
          "seconds=%d" % (time.monotonic() - start), flush=True)
    return stats


def main(a):
    """Runs a.n scripts of each logic on a.jobs workers; prints one line of counts per logic.
    --logic all: the array logics, ALL included (--models), NAME_LOGICS (--names)."""
    logics = [a.logic] if a.logic != "all" else NAME_LOGICS if a.names else ARRAY_LOGICS
    failed = 0
    for logic in logics:
        stats = campaign(a, logic, list(a.arg), False, "%s/%d" % (logic, a.seed), a.keep, logic)
        failed += sum(stats[f] for f in FAULTS) + stats.get("regressed", 0)
    return 1 if failed else 0


# The theories whose logics each theory.*.enabled switch is tried in; euf and a switch not
# listed: every logic.
SWITCH_THEORIES = {"arr": "arrays", "bv": "bv", "fp": "fp", "la": ("int", "real"),
                   "na": "nonlinear"}


def switches(a):
    """Every theory.*.enabled=false switch of tarnsol -help, a.n scripts in each logic of LOGICS
    it touches (--logic L: that one only), the first half with the switch on the command line,
    the second through :config. Every answer must be right, unknown or the switch's refusal."""
    help_text = subprocess.run([a.tarnsol, "-help"], capture_output=True, text=True).stdout
    names = sorted(set(re.findall(r"theory\.(\w+)\.enabled=", help_text)))
    logics = LOGICS if a.logic == "all" else [a.logic]
    totals, failed = {}, 0
    n = a.n
    for name in names:
        want = SWITCH_THEORIES.get(name)
        want = (want,) if isinstance(want, str) else want
        for logic in logics:
            if want and not theories(logic) & set(want):
                continue
            for via in (False, True):
                a.n = (n + 1) // 2 if not via else n // 2
                label = "theory.%s.enabled=false %s%s" % (name, logic, " :config" if via else "")
                keep = a.keep and os.path.join(a.keep, "%s%s" % (name, "_config" if via else ""))
                stats = campaign(a, logic, list(a.arg) + ["-theory.%s.enabled=false" % name],
                                 via, "%s/%d/%s/%d" % (logic, a.seed, name, via), keep, label)
                t = totals.setdefault(name, dict.fromkeys(COUNTS, 0))
                for key, v in stats.items():
                    t[key] = t.get(key, 0) + v
                failed += sum(stats[f] for f in FAULTS) + stats.get("regressed", 0)
    a.n = n
    for name, t in sorted(totals.items()):
        print("theory.%s.enabled=false" % name, "sorts",
              " ".join("%s=%d" % kv for kv in t.items()), flush=True)
    return 1 if failed else 0
