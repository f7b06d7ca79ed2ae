"""Model-and-core mode of scripts/diff_smt2.py (--models): random incremental scripts whose every
answer around a check is checked by the oracle, run by hand.

The scripts mix push/pop (of one or several levels, and pops beyond the depth, which must answer
an error and change nothing), reset-assertions, :global-declarations, define-fun (of constants
and of functions with parameters), define-const, declarations made inside levels and redeclared
after they are popped, sorts declared (declare-sort, in the logics with uninterpreted functions)
and defined (define-sort) inside levels and their names reused after the pop, quoted symbols
(with blanks and punctuation, and simple symbols written quoted), names that the system refuses
(numeral-like or starting with "." or "@": the declaration and every later use of the name must
answer an error), names spelled like numerals, operators or internal symbols (ODD_NAMES) given
by declare-fun, define-fun, define-const and :named: a probe per logic tells whether tarnsol
refuses each (then the command and every use must answer an error) or takes it as an ordinary
name (then it leaves with its level, every use after the pop must answer an error, and the
model must write it as given, with its definition's value); a name that one of the commands
takes and another refuses is counted (name_rules_split, a fault) and named on stderr, but for
the names beginning with "." or "@", which the README has declarations refuse and definitions
take (names_definitions_only); named assertions and named terms,
lets that bind one to three names at once, rebinding names bound outside and swapping two
((let ((lx ly) (ly lx)) ...)), also in the bodies of defined functions over their parameters;
Boolean equivalences, check-sat and check-sat-assuming, partly over Boolean constants that no
assertion names; a refused or accepted :config before set-logic, after which every command must
run as usual; set-info and get-info of string values (answered as the literals given). In
QF_LIRA and QF_AUFLIRA is_int and to_int are drawn over ite and differences with decimals. The
array logics draw functions of arrays (arguments and results), nested arrays, constant arrays,
arrays over declared sorts, Int and Real arrays side by side, and the shapes of array models
that went wrong before (array_pattern); each script takes one arrays mode (ARRAY_MODES) and
half of them an interface equality policy (EQ_POLICIES), unless --arg names one. QF_BV and
QF_AUFBV take their bit-vector terms from scripts/diff_smt2_bv.py. Every command runs with :print-success:
each must answer success, or the error drawn for it. The generator keeps the live sorts,
declarations, definitions and assertions, so that every check is re-posed to the oracle on its
own:
- each check answer must agree with the oracle's;
- after sat: get-model and get-value over every live constant and over random compound terms
  (ite, arithmetic, div/mod// by zero and by constants, to_int/to_real, nested select/store); the
  model as definitions, the value equations, the assertions and the assumptions must be
  satisfiable together (so division by zero must be one function of the dividend throughout a
  model), a value of sort Real must not print as an Int numeral, and the model must define
  every live declared constant and function;
- after unsat check-sat: the core names live assertions only, and they alone are unsat;
- after unsat check-sat-assuming: the returned assumptions are among those given, and with the
  assertions they are unsat;
- after a pop below the check's level or reset-assertions: core and assumption queries are
  errors, and so is get-model after any pop.
--arg passes options to tarnsol; with --vary half the scripts also take one of VARY (garbage
collection after every few pops, model minimisation, SAT-level preprocessing; in QF_BV and
QF_AUFBV also the bit-blasting modes and undelayed equalities); with --debug-sets each script
takes one of DEBUG_SETS that tarnsol accepts, and products of numerals and div, mod and / by
numerals are drawn more often. Cores come from -unsat_core_generation=3 in QF_BV, QF_AUFBV and
with SAT-level preprocessing. Each problem is tallied by
kind in the final line (kind_...=N). The oracle is z3 (30 s a check; a check it does not decide within that counts as
oracle_timeout, one it refuses a line of or answers unknown for another reason as dropped, both
problems of the script; in QF_LIRA it
gets the assertions with the ites under is_int and to_int lifted, which it decides more
easily); with --keep, a failing script's
NAME.check.smt2 holds the oracle's checks, which `cvc5 --incremental` reads too, to confirm a
disagreement.
"""
import os
import random
import re
import subprocess
import sys

from diff_smt2 import Gen, collect_abstract, rename_abstract
from oracle import count, verdicts, with_reasons
from oracle import run as oracle_run

array_parts = Gen.array_parts

LOGICS = ["QF_UF", "QF_LRA", "QF_LIA", "QF_IDL", "QF_RDL", "QF_LIRA", "QF_AX", "QF_ALIA",
          "QF_AUFLIA", "QF_AUFLIRA", "QF_UFIDL", "QF_UFLIA", "QF_UFLRA", "QF_BV", "QF_AUFBV"]
ARRAY_LOGICS = ["QF_AX", "QF_ALIA", "QF_AUFLIA", "QF_AUFLIRA", "QF_AUFBV"]
BV_LOGICS = ["QF_BV", "QF_AUFBV"]
# Array scripts draw one arrays mode each, and half of them an interface equality policy.
ARRAY_MODES = ["-theory.arr.mode=0", "-theory.arr.mode=1", "-theory.arr.mode=2"]
EQ_POLICIES = ["-theory.interface_eq_policy=0", "-theory.interface_eq_policy=1",
               "-theory.interface_eq_policy=2"]
# Option sets without term simplification (--debug-sets): those tarnsol accepts are drawn.
DEBUG_SETS = [
    ["-debug.term_simplifications=false", "-preprocessor.simplification=0",
     "-theory.na.enabled=false"],
    ["-debug.term_simplifications=false", "-preprocessor.simplification=0"],
    ["-debug.term_simplifications=false", "-theory.na.enabled=false"],
    ["-debug.term_simplifications=false"],
    ["-debug.term_simplifications=false", "-preprocessor.simplification=0",
     "-theory.na.enabled=false", "-dpll.preprocessor.mode=1"],
]
# Names of let bindings and of the parameters of defined functions (never declared).
LET_NAMES = ["lx", "ly", "lz"]
# Names spelled like numerals, operators or internal symbols, given by declare-fun, define-fun,
# define-const or :named: each is either refused by all of them or an ordinary symbol, which
# leaves with its level.
ODD_NAMES = ["|1/2|", "|-1|", "|3|", "|0.5|", "|-7|", "|@0.U|", "|.uf.mod|", "|`+_int`|",
             "|1_2|"]
# get-info answers a string value as the string literal given.
INFO_STRINGS = ['"a""b"', '"x)"', '"(y"', '"plain"', '"semi;colon|"']

# One of these is added to half the scripts with --vary.
VARY = ["-gc_period=1", "-gc_period=2", "-gc_period=5", "-dpll.minimize_model=true",
        "-dpll.allsat_minimize_model=true", "-dpll.preprocessor.mode=1"]
# QF_BV also draws the bit-blasting modes.
BV_VARY = ["-theory.bv.bit_blast_mode=0", "-theory.bv.bit_blast_mode=2",
           "-theory.bv.delay_propagated_eqs=false"]

INT_NUMERAL = re.compile(r"^(\(- )?[0-9]+\)?$")
SIMPLE = re.compile(r"^[A-Za-z~!$%^&*_+=<>.?/@-][A-Za-z0-9~!$%^&*_+=<>.?/@-]*$")
# Quoted names the system accepts: blanks and punctuation around a fresh name.
QUOTED = ["|%s x|", "|%s.b|", "|%s!1|", "|%s;y|", "|%s:z|", "|%s,w|", "|%s#|", "|%s'|"]
LET_NAMES_RE = re.compile(r"(?<![^\s()])(%s)(?![^\s()])" % "|".join(LET_NAMES))
DECIMALS = ["0.5", "2.641", "1.25", "(- 0.75)", "3.5"]


def canon(name):
    """A symbol as the reader sees it: |c5| and c5 are one name."""
    if not isinstance(name, str):
        return unparse(name)
    if name.startswith("|") and SIMPLE.match(name[1:-1]):
        return name[1:-1]
    return name


def canon_text(text):
    return re.sub(r"[|][^|]*[|]", lambda m: canon(m.group(0)), text)


class State:
    """Live sorts (name -> the sort it stands for), declarations (name -> sort), definitions
    (name -> (sort, body)) and assertions (name, formula) per level; level 0 is never popped."""

    def __init__(self):
        self.levels = [self.level()]

    @staticmethod
    def level():
        return dict(sorts={}, decls={}, defs={}, asserts=[])

    def get(self, key):
        out = {}
        for lv in self.levels:
            out.update(lv[key])
        return out

    def decls(self):
        return self.get("decls")

    def sorts(self):
        return self.get("sorts")

    def defs(self):
        """(name, parameters as (name, sort), sort, body) of the live definitions."""
        out = []
        for lv in self.levels:
            out += [(n,) + d for n, d in lv["defs"].items()]
        return out

    def asserts(self):
        return [a for lv in self.levels for a in lv["asserts"]]


class MGen:
    def __init__(self, rng, logic):
        r = self.r = rng
        self.logic = logic
        self.diff = logic in ("QF_IDL", "QF_RDL", "QF_UFIDL")
        self.lira = logic in ("QF_LIRA", "QF_AUFLIRA")
        self.arith = "Real" if logic in ("QF_LRA", "QF_RDL", "QF_UFLRA") else \
            "Int" if logic in ("QF_LIA", "QF_IDL", "QF_ALIA", "QF_AUFLIA", "QF_UFIDL",
                               "QF_UFLIA") else None
        self.bv = None
        sorts = []
        if self.lira:
            sorts = ["Int", "Real"]
        elif self.arith:
            sorts = [self.arith]
        # Arrays: nested, over declared sorts, with Int and Real elements side by side.
        if logic == "QF_AX":
            sorts = ["I", "E", "(Array I E)"]
            if r.random() < 0.4:
                sorts.append("(Array I I)")
            if r.random() < 0.5:
                sorts.append("(Array I (Array I E))")
        elif logic in ("QF_ALIA", "QF_AUFLIA"):
            sorts += ["(Array Int Int)"]
            if r.random() < 0.4:
                sorts.append("(Array Int (Array Int Int))")
        elif logic == "QF_AUFLIRA":
            sorts += ["(Array Int Int)", "(Array Int Real)"]
            if r.random() < 0.3:
                sorts.append("(Array Real Real)")
            if r.random() < 0.3:
                sorts.append("(Array Int (Array Int Real))")
        elif logic in BV_LOGICS:
            from diff_smt2_bv import BvGen
            self.bv = BvGen(r, logic)
            # Functions and predicates come from here, over every sort.
            self.bv.funs, self.bv.preds = [], []
            sorts = [s for s in self.bv.sorts]
            flat = [s for s in sorts if s.startswith("(Array")]
            if flat and r.random() < 0.3:
                a = r.choice(flat)
                sorts.append("(Array %s %s)" % (array_parts(a)[0], a))
        if "UF" in logic:
            sorts += ["U%d" % i for i in range(r.randint(1, 2))]
            if logic in ARRAY_LOGICS and r.random() < 0.5:
                idx = r.choice([s for s in sorts if s.startswith("(Array")])
                idx = array_parts(idx)[0]
                sorts.append("(Array %s U0)" % idx)
                if r.random() < 0.4:
                    sorts.append("(Array %s (Array %s U0))" % (idx, idx))
        self.sorts = sorts
        self.declared = [s for s in sorts if s not in ("Int", "Real") and "(" not in s]
        self.global_decls = r.random() < 0.4
        self.funs = []
        arrays = [s for s in sorts if s.startswith("(Array")]
        if "UF" in logic:
            plain = [s for s in sorts if "(" not in s or self.bv]
            if arrays:
                plain = sorts
            for i in range(r.randint(1, 2)):
                self.funs.append(("f%d" % i, [r.choice(plain) for _ in range(r.randint(1, 2))],
                                  r.choice(plain + ["Bool"])))
            if arrays:
                # Functions of arrays: of two arrays of one sort, and array-valued.
                a = r.choice(arrays)
                n = len(self.funs)
                self.funs.append(("f%d" % n, [a] * r.randint(1, 2),
                                  r.choice([s for s in sorts if "(" not in s] or sorts)))
                if r.random() < 0.6:
                    self.funs.append(("f%d" % (n + 1), [a], r.choice(arrays)))
        self.st = State()
        self.counter = 0
        # Boolean constants that no assertion names, for the assumptions of checks.
        self.free = set()
        # Let bindings (and parameters) in scope while a term is drawn, innermost last.
        self.lets = []
        # Set while an assertion is drawn: sub-terms may then be named; the names are defined
        # once the assertion is made (name, sort, term).
        self.naming = False
        self.pending = []
        # (! t :named n) -> t: the oracle's checks define the names themselves.
        self.named_text = {}
        # Odd names whose level was popped: every use must be an error.
        self.gone = {}
        # Set by the campaign: products of numerals drawn more often.
        self.const_products = False
        # (command kind, name) -> whether tarnsol accepts the name there: set by the campaign.
        self.accepts = lambda kind, name: False

    # ---- names

    def fresh(self, prefix):
        self.counter += 1
        name = "%s%d" % (prefix, self.counter)
        if self.r.random() < 0.1:
            return canon(self.r.choice(QUOTED) % name)
        return name

    def spell(self, name):
        """A name as written in a term: a simple symbol is sometimes quoted."""
        return "|%s|" % name if not name.startswith("|") and self.r.random() < 0.15 else name

    def consts(self, sort):
        return [self.spell(n) for n, s in self.st.decls().items()
                if s == sort and n not in self.free]

    def defined(self, sort):
        return [self.spell(n) for n, ps, s, _ in self.st.defs() if s == sort and not ps]

    def bound(self, sort):
        """The let-bound names (and parameters) of the sort in scope."""
        seen = {}
        for scope in self.lets:
            seen.update(scope)
        return [n for n, s in seen.items() if s == sort]

    def callables(self, sort):
        """(name, argument sorts) of the declared and defined functions with the result sort."""
        out = [(n, args) for n, args, res in self.funs if res == sort]
        return out + [(n, [p[1] for p in ps]) for n, ps, s, _ in self.st.defs() if s == sort and ps]

    def live_sorts(self):
        """The base sorts and the sorts declared inside levels that are live."""
        return self.sorts + [n for n, s in self.st.sorts().items() if s == n]

    def resolve(self, sort):
        return self.st.sorts().get(sort, sort)

    # ---- terms

    def is_bv(self, sort):
        return bool(self.bv) and sort.startswith("(_ BitVec")

    def numeral(self, sort):
        if self.is_bv(sort):
            return self.bv.numeral(sort)
        k = self.r.randint(-4, 4)
        if sort == "Real":
            if self.lira and self.r.random() < 0.2:
                return self.r.choice(DECIMALS)
            text = "%d.0" % abs(k) if self.r.random() < 0.8 else "(/ %d %d)" % (abs(k), 3)
        else:
            text = str(abs(k))
        return text if k >= 0 else "(- %s)" % text

    def leaf(self, sort):
        bound = self.bound(sort)
        if bound and self.r.random() < 0.6:
            return self.r.choice(bound)
        pool = self.consts(sort) + self.defined(sort) + bound
        if (sort in ("Int", "Real") or self.is_bv(sort)) and \
                (not pool or self.r.random() < 0.25):
            return self.numeral(sort)
        if not pool:
            return None
        return self.r.choice(pool)

    def sync_bv(self):
        """Hands the live constants to the bit-vector term generator."""
        for s in self.bv.sorts:
            self.bv.consts[s] = self.consts(s) + self.defined(s) + self.bound(s) or \
                [self.bv.numeral(s)]
        self.bv.bools = self.consts("Bool") + self.defined("Bool") + self.bound("Bool") or \
            ["true"]

    def value(self, sort, depth, extra=False):
        return self.formula(depth, extra) if sort == "Bool" else self.term(sort, depth, extra)

    def let(self, depth, extra, body):
        """A let around body(): one to three names bound at once, among them names bound
        outside (rebound, or swapped with another name of the same sort)."""
        r = self.r
        outer = {}
        for scope in self.lets:
            outer.update(scope)
        binds, parts = {}, []
        pairs = [(x, y) for x in outer for y in outer if x < y and outer[x] == outer[y]]
        if pairs and r.random() < 0.5:
            x, y = r.choice(pairs)
            parts += ["(%s %s)" % (x, y), "(%s %s)" % (y, x)]
            binds[x], binds[y] = outer[y], outer[x]
        for n in r.sample(LET_NAMES, r.randint(1, 3)):
            if n in binds:
                continue
            same = [m for m in outer if m != n]
            if same and r.random() < 0.3:
                # The value of another name as bound outside this let.
                m = r.choice(same)
                parts.append("(%s %s)" % (n, m))
                binds[n] = outer[m]
                continue
            sort = outer[n] if n in outer and r.random() < 0.5 else \
                r.choice(self.live_sorts() + ["Bool"])
            t = self.value(sort, max(depth - 1, 0), extra)
            if t is None:
                continue
            parts.append("(%s %s)" % (n, t))
            binds[n] = sort
        r.shuffle(parts)
        self.lets.append(binds)
        try:
            inner = body()
        finally:
            self.lets.pop()
        if inner is None or not parts:
            return inner
        return "(let (%s) %s)" % (" ".join(parts), inner)

    def name_term(self, sort, depth):
        """(! t :named n) in an assertion: n is defined once the assertion is made."""
        self.naming = False
        try:
            t = self.term(sort, depth)
        finally:
            self.naming = True
        if t is None:
            return None
        odd = [n for n in ODD_NAMES if self.accepts("named", n) and not self.is_live(n) and
               n not in (p[0] for p in self.pending)]
        name = self.r.choice(odd) if odd and self.r.random() < 0.3 else self.fresh("n")
        text = "(! %s :named %s)" % (t, name)
        self.pending.append((name, sort, t))
        self.named_text[text] = t
        return text

    def term(self, sort, depth, extra=False):
        """A term of the sort; `extra` allows what assertions of the logic may not hold (division
        by zero, mixed sorts): used in get-value."""
        r = self.r
        if self.is_bv(sort) and (depth <= 0 or r.random() < 0.7):
            self.sync_bv()
            return self.bv.term(sort, depth)
        c = r.random()
        if depth <= 0:
            return self.leaf(sort)
        if depth >= 2 and r.random() < 0.06:
            return self.let(depth, extra, lambda: self.term(sort, depth - 1, extra))
        if self.naming and not self.lets and r.random() < 0.05:
            return self.name_term(sort, depth - 1)
        if c < 0.3:
            t = self.leaf(sort)
            if t is not None:
                return t
        if sort.startswith("(Array"):
            idx, elem = array_parts(sort)
            if c < 0.4 and not extra:
                # (get-value refuses "as".)
                e = self.term(elem, depth - 1, extra)
                if e:
                    return "((as const %s) %s)" % (sort, e)
            if c < 0.75:
                a = self.term(sort, depth - 1, extra)
                i, e = self.term(idx, depth - 1, extra), self.term(elem, depth - 1, extra)
                if a and i and e:
                    return "(store %s %s %s)" % (a, i, e)
        arrays = [s for s in self.sorts if s.startswith("(Array") and array_parts(s)[1] == sort]
        if arrays and c < 0.5:
            a = r.choice(arrays)
            x, i = self.term(a, depth - 1, extra), self.term(array_parts(a)[0], depth - 1, extra)
            if x and i:
                return "(select %s %s)" % (x, i)
        if sort in ("Int", "Real") and not (self.diff and not extra) and c < 0.8:
            return self.arith_term(sort, depth, extra)
        fs = self.callables(sort)
        if fs and c < 0.9:
            name, args = r.choice(fs)
            parts = [self.term(a, depth - 1, extra) for a in args]
            if all(parts):
                return "(%s %s)" % (name, " ".join(parts))
        if sort != "Bool":
            a, b = self.term(sort, depth - 1, extra), self.term(sort, depth - 1, extra)
            if a and b:
                return "(ite %s %s %s)" % (self.formula(depth - 1, extra), a, b)
        return self.leaf(sort)

    def arith_term(self, sort, depth, extra):
        r = self.r
        x = self.term(sort, depth - 1, extra) or self.numeral(sort)
        ops = ["+", "-", "*"]
        if sort == "Int":
            ops += ["div", "mod", "abs"]
        else:
            ops += ["/"]
        if self.lira:
            ops += ["to", "to"]
        if self.const_products:
            ops += ["kk", "kk", "div", "mod"] if sort == "Int" else ["kk", "kk", "/"]
        op = r.choice(ops)
        if op == "*":
            return "(* %s %s)" % (self.numeral(sort), x)
        if op == "kk" or op == "*" and r.random() < 0.1:
            # Products of numerals, with or without a term among them.
            ks = [self.numeral(sort) for _ in range(r.randint(2, 3))]
            if sort == "Real" and r.random() < 0.5:
                ks[0] = "(/ %d %d)" % (r.randint(1, 9), r.randint(2, 7))
            if r.random() < 0.6:
                ks.insert(r.randint(0, len(ks)), x)
            return "(* %s)" % " ".join(ks)
        if op in ("div", "mod", "/"):
            zero = extra and r.random() < 0.5
            d = ("0" if sort == "Int" else "0.0") if zero else self.numeral(sort)
            if d in ("0", "0.0") and not extra:
                d = "2" if sort == "Int" else "2.0"
            if self.const_products and r.random() < 0.3:
                # A numeral divided by a numeral.
                x = self.numeral(sort)
            return "(%s %s %s)" % (op, x, d)
        if op == "abs":
            return "(abs %s)" % x
        if op == "to":
            if sort == "Int":
                return "(to_int %s)" % self.mixed_real(depth - 1, extra)
            y = self.term("Int", depth - 1, extra) or self.numeral("Int")
            return "(to_real %s)" % y
        y = self.term(sort, depth - 1, extra) or self.numeral(sort)
        return "(%s %s %s)" % (op, x, y)

    def mixed_real(self, depth, extra):
        """A Real term of QF_LIRA for is_int and to_int: an ite between a Real term and a
        converted Int one, a difference with a decimal, or any Real term."""
        r = self.r
        c = r.random()
        x = self.term("Real", depth - 1, extra) or self.numeral("Real")
        if c < 0.4:
            y = "(to_real %s)" % (self.term("Int", depth - 1, extra) or self.numeral("Int"))
            a, b = (x, y) if r.random() < 0.5 else (y, x)
            return "(ite %s %s %s)" % (self.formula(max(depth - 1, 0), extra), a, b)
        if c < 0.7:
            return "(%s %s %s)" % (r.choice("+-"), x, r.choice(DECIMALS))
        if self.const_products and c < 0.85:
            return "(* (/ %d %d) (/ %d %d))" % (r.randint(1, 9), r.randint(2, 7),
                                               r.randint(1, 9), r.randint(2, 7))
        return x

    def atom(self, depth, extra=False):
        r = self.r
        c = r.random()
        bools = self.consts("Bool") + self.defined("Bool") + self.bound("Bool")
        if bools and c < 0.25:
            return r.choice(bools)
        if self.lira and c < 0.4:
            return "(is_int %s)" % self.mixed_real(depth, extra)
        if self.bv and c < 0.6:
            self.sync_bv()
            return self.bv.atom(max(depth - 1, 0))
        if self.diff and not extra:
            xs = self.consts(self.arith)
            if len(xs) >= 1:
                x, y = r.choice(xs), r.choice(xs)
                lhs = "(- %s %s)" % (x, y) if r.random() < 0.7 else x
                return "(%s %s %s)" % (r.choice(["<=", "<", ">=", ">", "="]), lhs,
                                       self.numeral(self.arith))
        arith = [s for s in self.sorts if s in ("Int", "Real")]
        if arith and c < 0.6 and not self.diff:
            s = r.choice(arith)
            a, b = self.term(s, depth - 1, extra), self.term(s, depth - 1, extra)
            if a and b:
                return "(%s %s %s)" % (r.choice(["<=", "<", ">=", ">"]), a, b)
        preds = self.callables("Bool")
        if preds and c < 0.7:
            name, args = r.choice(preds)
            parts = [self.term(a, depth - 1, extra) for a in args]
            if all(parts):
                return "(%s %s)" % (name, " ".join(parts))
        sorts = [s for s in self.live_sorts() if not (self.diff and s in ("Int", "Real"))]
        inner = {x for scope in self.lets for x in scope.values()} & set(sorts)
        if inner and r.random() < 0.6:
            # Under a let: mostly over what it binds.
            sorts = sorted(inner)
        for _ in range(4):
            if not sorts:
                break
            s = r.choice(sorts)
            n = 3 if r.random() < 0.15 else 2
            ts = [self.term(s, depth - 1, extra) for _ in range(n)]
            if all(ts):
                return "(%s %s)" % ("distinct" if r.random() < 0.3 else "=", " ".join(ts))
        return r.choice(bools) if bools else "true"

    def formula(self, depth, extra=False):
        r = self.r
        if depth > 0 and r.random() < 0.12:
            return self.let(depth, extra, lambda: self.formula(depth - 1, extra))
        if depth <= 0 or r.random() < 0.4:
            a = self.atom(depth, extra)
            return a if r.random() < 0.7 else "(not %s)" % a
        op = r.choice(["and", "or", "=>", "not", "ite", "xor", "="])
        if op == "not":
            return "(not %s)" % self.formula(depth - 1, extra)
        if op == "ite":
            return "(ite %s)" % " ".join(self.formula(depth - 1, extra) for _ in range(3))
        n = 2 if op in ("=>", "xor", "=") else r.randint(2, 3)
        return "(%s %s)" % (op, " ".join(self.formula(depth - 1, extra) for _ in range(n)))

    def is_live(self, name):
        return name in self.st.decls() or any(n == name for n, _, _, _ in self.st.defs())

    # ---- script

    def level(self):
        return self.st.levels[0 if self.global_decls else -1]

    def declare(self, cmds, name=None):
        """Declares a constant: a new name, or one that is free again; its sort may be a sort
        declared or defined inside a level."""
        r = self.r
        written = r.choice(self.sorts + ["Bool"] + list(self.st.sorts()))
        sort = self.resolve(written)
        name = name or self.fresh("c")
        self.level()["decls"][name] = sort
        cmds.append(("cmd", "(declare-fun %s () %s)" % (self.spell(name), written)))

    def define(self, cmds):
        """define-fun or define-const of a constant, or define-fun of a function whose
        parameters lets in its body may rebind."""
        r = self.r
        sort = r.choice(self.sorts + ["Bool"])
        params = []
        if r.random() < 0.4:
            params = [(n, r.choice(self.sorts)) for n in LET_NAMES[:r.randint(1, 2)]]
        self.lets.append(dict(params))
        try:
            body = self.value(sort, 2)
        finally:
            self.lets.pop()
        if body is None:
            return
        name = self.fresh("g" if params else "d")
        self.level()["defs"][name] = (params, sort, body)
        if not params and r.random() < 0.3:
            cmds.append(("cmd", "(define-const %s %s %s)" % (self.spell(name), sort, body)))
            return
        cmds.append(("cmd", "(define-fun %s (%s) %s %s)" % (
            self.spell(name), " ".join("(%s %s)" % p for p in params), sort, body)))

    def odd_name(self, cmds):
        """A name spelled like a numeral, an operator or an internal symbol, given by
        declare-fun, define-fun, define-const or :named: as tarnsol's rule for the command
        says, an error or an ordinary name (which its level takes with it). A use of the
        name must then work, or answer an error."""
        r = self.r
        names = [n for n in ODD_NAMES if not self.is_live(n)]
        if not names:
            return
        name = r.choice(names)
        kind = r.choice(["declare-fun", "define-fun", "define-const", "named"])
        sort = "Bool" if kind == "named" else r.choice(self.sorts + ["Bool"])
        body = self.value(sort, 2)
        if body is None:
            return
        text = {"declare-fun": "(declare-fun %s () %s)" % (name, sort),
                "define-fun": "(define-fun %s () %s %s)" % (name, sort, body),
                "define-const": "(define-const %s %s %s)" % (name, sort, body),
                "named": "(assert (! %s :named %s))" % (body, name)}[kind]
        if not self.accepts(kind, name):
            cmds.append(("err", text))
            self.gone_use(cmds, name, sort)
            return
        cmds.append(("cmd", text))
        self.gone.pop(name, None)
        if kind == "declare-fun":
            self.level()["decls"][name] = sort
        else:
            self.level()["defs"][name] = ([], sort, body)
        if kind == "named":
            self.st.levels[-1]["asserts"].append((name, body))

    def gone_use(self, cmds, name, sort):
        """An assertion over a name that is not (or no longer) defined: an error."""
        if self.r.random() < 0.3:
            return
        other = self.value(sort, 1)
        if other is None:
            return
        cmds.append(("err", "(assert %s)" % name if sort == "Bool" else
                     "(assert (= %s %s))" % (name, other)))

    def assertion(self, cmds, f=None):
        """A named assertion, whose sub-terms may be named too."""
        if f is None:
            self.naming, self.pending = True, []
            try:
                f = self.formula(self.r.randint(1, 3))
            finally:
                self.naming = False
        name = self.fresh("a")
        self.st.levels[-1]["asserts"].append((name, f))
        cmds.append(("cmd", "(assert (! %s :named %s))" % (f, name)))
        for n, sort, t in self.pending:
            # Not the named terms drawn for a part that was dropped.
            if "(! %s :named %s)" % (t, n) not in f:
                continue
            self.gone.pop(n, None)
            self.level()["defs"][n] = ([], sort, t)
        self.pending = []

    def array_pattern(self, cmds):
        """Shapes of array models that went wrong before: functions of arrays, nested and
        constant arrays, a store that changes nothing, a second check after one more
        assertion."""
        r = self.r
        arrays = [s for s in self.sorts if s.startswith("(Array")]
        if not arrays:
            return
        a_sort = r.choice(arrays)
        idx, elem = array_parts(a_sort)
        pick = lambda s: self.leaf(s) or self.term(s, 1)
        a, b = pick(a_sort), pick(a_sort)
        i, e = pick(idx), pick(elem)
        if None in (a, b, i, e):
            return
        out = []
        funs = [(n, args) for n, args, res in self.funs if args and
                all(x == a_sort for x in args)]
        c = r.random()
        if funs and c < 0.35:
            n, args = r.choice(funs)
            if len(args) == 2:
                out.append("(distinct (%s %s %s) (%s %s %s))" % (n, a, b, n, b, a))
            elif r.random() < 0.5:
                p = pick("Bool")
                out += ["(or %s (= %s %s))" % (p, a, b) if p else "(= %s %s)" % (a, b),
                        "(distinct (%s %s) (%s %s))" % (n, a, n, b)]
            else:
                # (store a i e) is a.
                if idx in ("Int", "Real") and r.random() < 0.5:
                    i = self.numeral(idx)
                if elem in ("Int", "Real") and r.random() < 0.5:
                    e = self.numeral(elem)
                out += ["(= (select %s %s) %s)" % (a, i, e),
                        "(distinct (%s %s) (%s (store %s %s %s)))" % (n, a, n, a, i, e)]
        elif c < 0.5:
            out.append("(not (= (store %s %s %s) (store %s %s %s)))" % (a, i, e, b, i, e))
        elif c < 0.6:
            out.append("(not (= %s (store %s %s %s)))" % (a, a, i, e))
        elif c < 0.7 and idx == elem:
            out.append("(or (distinct ((as const %s) %s) (store %s %s %s) (store %s %s %s)) "
                       "(= %s %s))" % (a_sort, e, a, pick(idx), e, a, i, i, e, i))
        elif elem.startswith("(Array"):
            # Nested: a constant array of a row, rows stored and read back.
            inner_idx, inner_elem = array_parts(elem)
            row, row2 = pick(elem), pick(elem)
            j = pick(inner_idx)
            if None in (row, row2, j):
                return
            if c < 0.8:
                out.append("(= ((as const %s) (select %s %s)) %s)" % (a_sort, a, i, a))
            else:
                x0 = pick(idx)
                out += ["(= (store %s %s %s) ((as const %s) ((as const %s) (select %s %s))))" % (
                    a, i, row, a_sort, elem, row2, j),
                    "(or %s (= %s (select %s %s)))" % (pick("Bool") or "false", row2, a, i)]
                for f in out:
                    self.assertion(cmds, f)
                self.check(cmds, [])
                out = ["(= %s (select %s %s))" % (row, a, x0)]
        else:
            out.append("(distinct %s %s)" % (a, b))
        for f in out:
            self.assertion(cmds, f)

    def new_sort(self, cmds, freed):
        """declare-sort (logics with uninterpreted functions) or define-sort, mostly under a
        name that a pop freed, then a constant of it."""
        r = self.r
        live = set(self.st.sorts())
        names = [n for n in freed if n not in live]
        name = r.choice(names) if names and r.random() < 0.7 else "S%d" % self.counter
        self.counter += 1
        if name in freed:
            freed.remove(name)
        if "UF" in self.logic and r.random() < 0.5:
            self.level()["sorts"][name] = name
            cmds.append(("cmd", "(declare-sort %s 0)" % name))
        else:
            body = r.choice([s for s in self.sorts if "(Array" not in s] + ["Bool"] +
                            list(live))
            self.level()["sorts"][name] = self.resolve(body)
            cmds.append(("cmd", "(define-sort %s () %s)" % (name, body)))
        for _ in range(r.randint(1, 2)):
            sort = self.st.sorts()[name]
            c = self.fresh("c")
            self.level()["decls"][c] = sort
            cmds.append(("cmd", "(declare-fun %s () %s)" % (c, name)))

    def refused(self, cmds):
        """A declaration the system refuses (a numeral-like or reserved name), then maybe a use
        of that name: both must answer an error."""
        r = self.r
        sort = r.choice(self.sorts + ["Bool"])
        w = self.bv and sort in self.bv.sorts and not sort.startswith("(Array") and \
            int(sort.split()[2].rstrip(")"))
        if sort == "Int":
            name = str(r.randint(-4, 4))
        elif sort == "Real":
            name = r.choice(["%d/%d" % (r.randint(0, 4), r.choice([2, 3])), "1/2", "-1/2"])
        elif w:
            name = "%d_%d" % (r.randrange(min(1 << w, 16)), w)
        else:
            name = r.choice(["@", "."]) + "x%d" % self.counter
        cmds.append(("err", "(declare-fun |%s| () %s)" % (name, sort)))
        if r.random() < 0.7:
            other = self.formula(1) if sort == "Bool" else self.term(sort, 1)
            if other:
                cmds.append(("err", "(assert (= |%s| %s))" % (name, other)))

    def script(self):
        r = self.r
        cmds = [("cmd", "(set-option :produce-models true)"),
                ("cmd", "(set-option :produce-unsat-cores true)"),
                ("cmd", "(set-option :produce-unsat-assumptions true)")]
        if self.global_decls:
            cmds.append(("cmd", "(set-option :global-declarations true)"))
        if r.random() < 0.04:
            # Accepted or refused, as the combination allows: the next commands run as usual.
            cmds.append(("either", "(set-option :config theory.fp.mode=0)"))
        cmds.append(("cmd", "(set-logic %s)" % self.logic))
        cmds += [("cmd", "(declare-sort %s 0)" % s) for s in self.declared]
        for name, args, res in self.funs:
            cmds.append(("cmd", "(declare-fun %s (%s) %s)" % (name, " ".join(args), res)))
        for s in self.sorts + ["Bool", "Bool"]:
            for _ in range(r.randint(1, 3)):
                name = self.fresh("c")
                self.st.levels[0]["decls"][name] = s
                cmds.append(("cmd", "(declare-fun %s () %s)" % (self.spell(name), s)))
        for _ in range(r.randint(1, 2)):
            name = self.fresh("p")
            self.free.add(name)
            self.st.levels[0]["decls"][name] = "Bool"
            cmds.append(("cmd", "(declare-fun %s () Bool)" % name))
        freed, freed_sorts = [], []
        # The level of the last check, and whether its answer is still there to ask about.
        last = None
        dens = r.uniform(0.35, 0.8)

        def pop(k):
            nonlocal last
            for _ in range(k):
                lv = self.st.levels.pop()
                freed.extend(n for n in lv["decls"] if n not in ODD_NAMES)
                freed_sorts.extend(lv["sorts"])
                for n, sort in lv["decls"].items():
                    if n in ODD_NAMES:
                        self.gone[n] = sort
                for n, d in lv["defs"].items():
                    if n in ODD_NAMES:
                        self.gone[n] = d[1]
                gone = [n for n in ODD_NAMES if n in lv["decls"] or n in lv["defs"]]
                if gone and r.random() < 0.5:
                    self.pending_uses += gone
            if last is not None and len(self.st.levels) - 1 < last[0]:
                last = (last[0], last[1], True)

        self.pending_uses = []
        for _ in range(r.randint(4, 18)):
            # A name popped with its level is used at once, after the pop's queries.
            for n in self.pending_uses:
                if not self.is_live(n):
                    self.gone_use(cmds, n, self.gone[n])
            self.pending_uses = []
            c = r.random()
            if c < dens:
                self.assertion(cmds)
                continue
            c = r.random()
            depth = len(self.st.levels) - 1
            if c < 0.15:
                k = 1 if r.random() < 0.8 else 2
                cmds.append(("cmd", "(push %d)" % k))
                self.st.levels += [State.level() for _ in range(k)]
            elif c < 0.3 and depth:
                k = 1 if r.random() < 0.7 else r.randint(1, depth)
                cmds.append(("cmd", "(pop %d)" % k))
                pop(k)
                if last is not None:
                    cmds.append(("model-gone", "(get-model)"))
            elif c < 0.34:
                # Beyond the depth: an error, and nothing changes.
                cmds.append(("err", "(pop %d)" % (depth + r.randint(1, 3))))
            elif c < 0.4:
                cmds.append(("cmd", "(reset-assertions)"))
                for lv in self.st.levels:
                    lv["asserts"] = []
                pop(len(self.st.levels) - 1)
                if last is not None:
                    last = (last[0], last[1], True)
            elif c < 0.48:
                if freed and r.random() < 0.6:
                    self.declare(cmds, freed.pop(r.randrange(len(freed))))
                else:
                    self.declare(cmds)
            elif c < 0.52:
                self.define(cmds)
            elif c < 0.58:
                if not self.global_decls and r.random() < 0.5:
                    # A sort of a level that is popped; its name is taken again at once.
                    cmds.append(("cmd", "(push 1)"))
                    self.st.levels.append(State.level())
                    self.new_sort(cmds, freed_sorts)
                    if r.random() < 0.5:
                        self.assertion(cmds)
                    cmds.append(("cmd", "(pop 1)"))
                    pop(1)
                    if last is not None:
                        cmds.append(("model-gone", "(get-model)"))
                self.new_sort(cmds, freed_sorts)
            elif c < 0.61:
                self.refused(cmds)
            elif c < 0.66 and (self.global_decls or r.random() < 0.5):
                self.odd_name(cmds)
            elif c < 0.66:
                # In a level of its own: used, checked, popped, then used again (an error).
                cmds.append(("cmd", "(push 1)"))
                self.st.levels.append(State.level())
                self.odd_name(cmds)
                if r.random() < 0.5:
                    self.assertion(cmds)
                if r.random() < 0.5:
                    self.check(cmds, [])
                    last = (len(self.st.levels) - 1, "check", False)
                cmds.append(("cmd", "(pop 1)"))
                pop(1)
                if last is not None:
                    cmds.append(("model-gone", "(get-model)"))
            elif c < 0.675 and [n for n in self.gone if not self.is_live(n)]:
                n = r.choice(sorted(n for n in self.gone if not self.is_live(n)))
                self.gone_use(cmds, n, self.gone[n])
            elif c < 0.72 and any(x.startswith("(Array") for x in self.sorts):
                before = len(cmds)
                self.array_pattern(cmds)
                if any(x[0] == "check" for x in cmds[before:]):
                    last = (len(self.st.levels) - 1, "check", False)
            elif 0.72 <= c < 0.725:
                key, text = r.choice([":notes", ":license"]), r.choice(INFO_STRINGS)
                cmds.append(("cmd", "(set-info %s %s)" % (key, text)))
                cmds.append(("info", "(get-info %s)" % key, [key, text]))
            elif c < 0.77 and last is not None and last[2]:
                # The check's level is gone: core and assumption queries must fail.
                cmds.append(("gone", "(get-unsat-core)" if last[1] == "check" else
                             "(get-unsat-assumptions)"))
            else:
                bools = [n for n, s in self.st.decls().items() if s == "Bool"]
                assuming = bools and r.random() < 0.5
                lits = []
                if assuming:
                    free = [n for n in bools if n in self.free]
                    for _ in range(r.randint(1, 3)):
                        b = r.choice(free if free and r.random() < 0.5 else bools)
                        # A minimised model drops what no assertion needs: mostly positive.
                        pos = 0.8 if b in self.free else 0.5
                        lits.append(b if r.random() < pos else "(not %s)" % b)
                self.check(cmds, lits)
                last = (len(self.st.levels) - 1, "assuming" if lits else "check", False)
        self.check(cmds, [])
        return cmds

    def check(self, cmds, lits):
        decls = self.st.decls()
        snap = dict(decls=dict(decls), defs=list(self.st.defs()), asserts=list(self.st.asserts()),
                    sorts=[n for n, s in self.st.sorts().items() if s == n], lits=lits,
                    funs=self.funs)
        values = list(decls)
        for _ in range(self.r.randint(1, 4)):
            s = self.r.choice(self.live_sorts() + ["Bool"])
            t = self.formula(2, True) if s == "Bool" else self.term(s, 3, True)
            if t:
                values.append(t)
        # Parts of the assertions too: terms the model already holds in its classes.
        parts = []
        for _, f in self.st.asserts():
            subterms(f, parts)
        # Not the parts under a let or a binder, nor named ones (get-value refuses "!").
        parts = [p for p in parts if not p.startswith(("(_ ", "(Array ")) and "(! " not in p and
                 "(as " not in p and
                 not LET_NAMES_RE.search(p)]
        for t in self.r.sample(parts, min(len(parts), self.r.randint(0, 4))):
            values.append(t)
        snap["value_terms"] = values
        snap["value_sorts"] = [decls.get(v) or self.sort_of(v) for v in values]
        if lits:
            cmds.append(("check", "(check-sat-assuming (%s))" % " ".join(lits), snap))
        else:
            cmds.append(("check", "(check-sat)", snap))
        cmds.append(("model", "(get-model)"))
        cmds.append(("values", "(get-value (%s))" % " ".join(values)))
        cmds.append(("core", "(get-unsat-assumptions)" if lits else "(get-unsat-core)"))

    def sort_of(self, t):
        """The sort of a generated term, as far as the value check needs it (Real or not)."""
        decls = self.st.decls()
        if t in decls:
            return decls[t]
        if t.startswith("(to_real") or t.startswith("(/") or re.match(r"^\(?-? ?[0-9]+\.0", t):
            return "Real"
        return None

    def oracle_preamble(self):
        # (z3 answers "unsupported" to QF_AUF, and takes every theory anyway.)
        out = ["(set-logic ALL)"]
        return out + ["(declare-sort %s 0)" % s for s in self.declared]


def subterms(text, out):
    """The compound sub-terms of a generated term's text (not the text itself)."""
    depth, starts, quoted = 0, [], False
    for i, ch in enumerate(text):
        if ch == "|":
            quoted = not quoted
        elif quoted:
            continue
        elif ch == "(":
            starts.append(i)
        elif ch == ")":
            j = starts.pop()
            if starts and not text.startswith("(! ", j):
                out.append(text[j:i + 1])


def lift_ite(e):
    """The term with every ite under is_int and to_int (through +, -, * and to_real) lifted above
    them: the oracle decides (is_int (ite c (to_real a) (to_real b))) poorly."""
    if not isinstance(e, list):
        return e
    e = [lift_ite(x) for x in e]
    if len(e) == 2 and e[0] in ("is_int", "to_int"):
        arg = raise_ite(e[1])
        if isinstance(arg, list) and arg[0] == "ite" and len(arg) == 4:
            return ["ite", arg[1], lift_ite([e[0], arg[2]]), lift_ite([e[0], arg[3]])]
    return e


def raise_ite(t):
    """An arithmetic term whose argument is an ite, as an ite of the term over each branch."""
    if not isinstance(t, list) or t[:1] == ["ite"] or t[0] not in ("+", "-", "*", "to_real"):
        return t
    for i, x in enumerate(t[1:], 1):
        x = raise_ite(x)
        if isinstance(x, list) and x[0] == "ite" and len(x) == 4:
            return ["ite", x[1], raise_ite(t[:i] + [x[2]] + t[i + 1:]),
                    raise_ite(t[:i] + [x[3]] + t[i + 1:])]
    return t


def state_sorts(snap):
    return ["(declare-sort %s 0)" % n for n in snap["sorts"]]


def state_decls(snap, skip=(), model=()):
    """The declarations of the live functions and constants, except those in `skip`, then the
    definitions `model` gives them, then the live define-funs (which may name both)."""
    out = ["(declare-fun %s (%s) %s)" % (n, " ".join(a), s) for n, a, s in snap["funs"]
           if n not in skip]
    out += ["(declare-fun %s () %s)" % (n, s) for n, s in snap["decls"].items() if n not in skip]
    out += list(model)
    out += ["(define-fun %s (%s) %s %s)" % (n, " ".join("(%s %s)" % p for p in ps), s, b)
            for n, ps, s, b in snap["defs"]]
    return out


def unparse(e):
    """The text of a parsed S-expression (iterative: terms may be deep)."""
    out, stack = [], [(e, 0)]
    while stack:
        x, i = stack.pop()
        if not isinstance(x, list):
            out.append(x)
        elif not x:
            out.append("()")
        elif i == len(x):
            out.append(")")
        else:
            out.append("(" if i == 0 else " ")
            stack.append((x, i + 1))
            stack.append((x[i], 0))
    return "".join(out)


def is_error(resp):
    return isinstance(resp, list) and resp[:1] == ["error"]


def run(cmd, script, timeout):
    try:
        p = subprocess.run(cmd, input=script, capture_output=True, text=True, timeout=timeout)
        return p.stdout, p.returncode
    except subprocess.TimeoutExpired:
        return None, None


def options(g, a, rng):
    """tarnsol's options for a script: --arg, one of VARY with --vary, and assumption-based cores
    where proofs are not given."""
    args = list(a.arg)
    if a.vary and rng.random() < 0.5:
        args.append(rng.choice(VARY + (BV_VARY if g.logic in BV_LOGICS else [])))
    if g.logic in ARRAY_LOGICS:
        if not any(x.startswith("-theory.arr.mode=") for x in args):
            args.append(rng.choice(ARRAY_MODES))
        if not any(x.startswith("-theory.interface_eq_policy=") for x in args) and \
                rng.random() < 0.5:
            args.append(rng.choice(EQ_POLICIES))
    if getattr(a, "debug_ok", None):
        args += rng.choice(a.debug_ok)
    if (g.logic in BV_LOGICS or "-dpll.preprocessor.mode=1" in args) and \
            not any(x.startswith("-unsat_core_generation=") for x in args):
        args.append("-unsat_core_generation=3")
    return args


def one_script(g, a, parse_sexps, stats, args):
    """Runs one script; answers what went wrong (one line per problem), the script and the
    oracle's checks."""
    cmds = g.script()
    lines = ["(set-option :print-success true)"]
    for i, c in enumerate(cmds):
        lines.append('(echo "q%d")' % i)
        lines.append(c[1])
    script = "\n".join(lines) + "\n"
    out, rc = run([a.tarnsol] + args, script, 30)
    stats["scripts"] += 1
    if out is None:
        stats["timeouts"] += 1
        return ["timeout"], script, ""
    if rc not in (0, 1) or rc < 0:
        stats["crashes"] += 1
        return ["crash %s" % rc], script, ""
    # The responses after each echo mark.
    segs, cur = {}, None
    for x in parse_sexps(out):
        m = re.match(r'^"q([0-9]+)"$', x) if isinstance(x, str) else None
        if m:
            cur = int(m.group(1))
            segs[cur] = []
        elif cur is not None:
            segs[cur].append(x)
    problems = []
    oracle = []   # (kind, index, text block, expected answer)
    i = 0
    while i < len(cmds):
        c = cmds[i]
        r = segs.get(i)
        if r is None:
            problems.append("q%d: no response to %s" % (i, c[1][:60]))
            break
        if c[0] == "cmd":
            if r != ["success"]:
                problems.append("q%d: %s answered %s" % (i, c[1][:60], unparse(r)[:200]))
        elif c[0] == "err":
            if not (len(r) == 1 and is_error(r[0])):
                problems.append("q%d: %s answered %s, not an error" % (i, c[1][:60], unparse(r)))
            else:
                stats["errors_ok"] += 1
        elif c[0] == "gone":
            if not (len(r) == 1 and is_error(r[0])):
                problems.append("q%d answered %s after its check's level went" % (i, unparse(r)))
            else:
                stats["gone_ok"] += 1
        elif c[0] == "either":
            if r != ["success"] and not (len(r) == 1 and is_error(r[0])):
                problems.append("q%d: %s answered %s" % (i, c[1][:60], unparse(r)[:200]))
        elif c[0] == "info":
            if r != [c[2]]:
                problems.append("q%d: %s answered %s, not (%s)" % (
                    i, c[1], unparse(r)[:100], " ".join(c[2])))
        elif c[0] == "model-gone":
            if not (len(r) == 1 and is_error(r[0])):
                problems.append("q%d: model after pop" % i)
        elif c[0] == "check":
            snap = c[2]
            model, values, core = (segs.get(i + j, []) for j in (1, 2, 3))
            stats["checks"] += 1
            answer = r[0] if len(r) == 1 else None
            pre = state_decls(snap)
            goal = [f for _, f in snap["asserts"]] + snap["lits"]
            oracle.append(("answer", i, state_sorts(snap) + pre +
                           ["(assert %s)" % f for f in goal], answer))
            if answer == "sat":
                stats["sat"] += 1
                check_sat(g, i, snap, model, values, goal, problems, oracle, stats)
            elif answer == "unsat":
                stats["unsat"] += 1
                check_unsat(i, snap, core, pre, problems, oracle, stats)
            elif answer == "unknown":
                stats["unknown"] += 1
            else:
                problems.append("q%d: check answered %s" % (i, unparse(r)))
            i += 4
            continue
        i += 1
    check_text = ""
    if oracle:
        blocks = g.oracle_preamble()
        for _, _, block, _ in oracle:
            # Named terms are defined beside the assertions.
            named = sorted(g.named_text.items(), key=lambda kv: -len(kv[0]))
            for ann, plain in named:
                block = [line.replace(ann, plain) for line in block]
            if g.lira:
                block = [unparse(lift_ite(x)) for line in block for x in parse_sexps(line)]
            blocks += ["(push 1)"] + block + ["(check-sat)", "(pop 1)"]
        check_text = "\n".join(blocks) + "\n"
        verdict, killed = oracle_run(["z3", "-in", "-smt2", "-t:30000"],
                                     with_reasons(check_text), 120 + 5 * len(oracle))
        # A block the oracle refuses a line of, or does not decide, is a check dropped
        # (dropped, oracle_timeout), and a problem of the script.
        got = verdicts(verdict, len(oracle), killed, independent=True)
        count(got, lambda key: stats.__setitem__(key, stats[key] + 1))
        for (kind, q, _, want), v in zip(oracle, got):
            if v not in ("sat", "unsat"):
                problems.append("q%d: oracle on the %s check: %s" % (q, kind, v[:200]))
                continue
            if kind == "answer":
                if want in ("sat", "unsat") and want != v:
                    stats["wrong"] += 1
                    problems.append("q%d: answered %s, oracle %s" % (q, want, v))
                continue
            if v == want:
                stats[kind + "_ok"] += 1
            else:
                stats[kind + "_bad"] += 1
                problems.append("q%d: %s check %s" % (q, kind, v))
    return problems, script, check_text


def check_sat(g, i, snap, model, values, goal, problems, oracle, stats):
    """The model as definitions, the values as equations, with the assertions: sat."""
    if len(model) != 1 or not isinstance(model[0], list) or is_error(model[0]):
        problems.append("q%d: get-model %s" % (i, unparse(model)))
        return
    if len(values) != 1 or not isinstance(values[0], list) or is_error(values[0]) or \
            len(values[0]) != len(snap["value_terms"]):
        problems.append("q%d: get-value %s" % (i, unparse(values)))
        return
    defs, abstract, defined = [], set(), set()
    m = model[0]
    for d in m[1:] if m[:1] == ["model"] else m:
        if isinstance(d, list) and len(d) == 5 and d[0] == "define-fun":
            if not isinstance(d[1], str):
                problems.append("q%d: the model defines %s, no symbol" % (i, unparse(d[1])))
                continue
            name = canon(d[1])
            if name in defined:
                problems.append("q%d: %s defined twice in the model" % (i, d[1]))
            defined.add(name)
            defs.append(d)
            collect_abstract(d[4], abstract)
    missing = [n for n in list(snap["decls"]) + [f[0] for f in g.funs]
               if canon(n) not in defined]
    known = {canon(n) for n in list(snap["decls"]) + [f[0] for f in g.funs] +
             [d[0] for d in snap["defs"]]}
    strays = sorted(defined - known)
    if strays:
        problems.append("q%d: the model defines %s, no name in scope" % (i, " ".join(strays[:5])))
    if missing:
        problems.append("q%d: the model leaves out %s" % (i, " ".join(sorted(missing)[:5])))
    eqs = []
    for term, sort, pair in zip(snap["value_terms"], snap["value_sorts"], values[0]):
        v = pair[1] if isinstance(pair, list) and len(pair) == 2 else None
        if v is None:
            problems.append("q%d: value pair %s" % (i, unparse(pair)))
            return
        if sort == "Real" and isinstance(unparse(v), str) and INT_NUMERAL.match(unparse(v)):
            problems.append("q%d: Real value %s of %s printed as an Int" % (i, unparse(v), term))
        collect_abstract(v, abstract)
        eqs.append("(assert (= %s %s))" % (term, unparse(rename_abstract(v))))
    block = state_sorts(snap)
    block += ["(declare-fun %s () %s)" % x for x in sorted(abstract)]
    by_sort = {}
    for name, sort in abstract:
        by_sort.setdefault(sort, []).append(name)
    block += ["(assert (distinct %s))" % " ".join(n) for n in by_sort.values() if len(n) > 1]
    model_names = {n for n in list(snap["decls"]) + [f[0] for f in g.funs] if canon(n) in defined}
    ours = {canon(n) for n in model_names}
    block += state_decls(snap, model_names, [unparse(rename_abstract(d)) for d in defs
                                             if canon(d[1]) in ours])
    # A defined name the model shows must have its definition's value.
    consts = {canon(n): n for n, ps, _, _ in snap["defs"] if not ps}
    for d in defs:
        if canon(d[1]) in consts and not d[2]:
            eqs.append("(assert (= %s %s))" % (consts[canon(d[1])],
                                               unparse(rename_abstract(d[4]))))
    block += ["(assert %s)" % f for f in goal] + eqs
    oracle.append(("model", i, block, "sat"))
    stats["values_asked"] += len(eqs)


def check_unsat(i, snap, core, pre, problems, oracle, stats):
    live = {canon(n): f for n, f in snap["asserts"]}
    if len(core) != 1 or not isinstance(core[0], list) or is_error(core[0]):
        problems.append("q%d: core %s" % (i, unparse(core)))
        return
    names = core[0]
    sorts = state_sorts(snap)
    if snap["lits"]:
        given = set(canon_text(x) for x in snap["lits"])
        lits = [canon_text(unparse(x)) for x in names]
        if any(x not in given for x in lits):
            problems.append("q%d: assumptions %s not among %s" % (i, lits, sorted(given)))
            return
        block = sorts + pre + ["(assert %s)" % f for f in live.values()] + \
            ["(assert %s)" % x for x in lits]
        oracle.append(("assumptions", i, block, "unsat"))
        return
    if any(canon(n) not in live for n in names):
        problems.append("q%d: core %s names a removed assertion" % (i, unparse(names)))
        return
    oracle.append(("core", i, sorts + pre + ["(assert %s)" % live[canon(n)] for n in names],
                   "unsat"))


def kind(problem):
    """The kind of a problem line, for the tally: the command and the error's first words, or
    the kind of check that failed."""
    text = re.sub(r"^q[0-9]+:? ", "", problem)
    oracle = re.match(r"oracle on the [a-z]+ check: ([a-z]+)", text)
    if oracle:
        # The oracle's own failure, not tarnsol's, whatever check it was on
        # and whatever error it gave.
        return "oracle_" + oracle.group(1)
    word = re.match(r"^\(?([a-z-]+)", text)
    word = word.group(1) if word else "other"
    if text.endswith("not an error"):
        return "no_error_" + word
    msg = re.search(r'error "([^"]*)', text)
    if msg:
        # The message up to the first name or number in it.
        words = []
        for w in re.split(r"[ .,:]+", msg.group(1).lower()):
            if not re.fullmatch(r"[a-z-]+", w):
                break
            words.append(w)
        return "_".join(["error", word] + words[:6])
    for key, name in (("leaves out", "model_incomplete"), ("model check", "invalid_model"),
                      ("core check", "invalid_core"), ("assumptions check", "invalid_assumptions"),
                      ("oracle unsat", "wrong_sat"), ("oracle sat", "wrong_unsat")):
        if key in text:
            return name
    return re.sub(r"[^a-z]+", "_", re.sub(r"[(|].*", "", text.lower())).strip("_")[:40] or "other"


def name_rule(a, logic):
    """Whether tarnsol takes each odd name in each naming command: (kind, name) -> bool."""
    cache = {}
    spell = {"declare-fun": "(declare-fun %s () Bool)", "define-fun": "(define-fun %s () Bool true)",
             "define-const": "(define-const %s Bool true)", "named": "(assert (! true :named %s))"}

    def accepts(kind, name):
        if (kind, name) not in cache:
            script = "(set-option :print-success true)(set-logic %s)(push 1)%s(pop 1)\n" % (
                logic, spell[kind] % name)
            out, _ = run([a.tarnsol] + list(a.arg), script, 30)
            cache[(kind, name)] = (out or "").split()[3:4] == ["success"]
        return cache[(kind, name)]
    return accepts


def debug_sets(a, logic):
    """The option sets of DEBUG_SETS that tarnsol takes (the others are refused at start)."""
    ok = []
    for opts in DEBUG_SETS:
        out, rc = run([a.tarnsol] + opts, "(set-logic %s)(check-sat)\n" % logic, 30)
        if rc == 0 and out and out.split()[:1] == ["sat"]:
            ok.append(opts)
        else:
            print("%s: refused %s" % (logic, " ".join(opts)), file=sys.stderr, flush=True)
    return ok


def main(a, parse_sexps):
    logics = LOGICS if a.logic == "all" else [a.logic]
    rng = random.Random(a.seed)
    total_bad = 0
    for logic in logics:
        accepts = name_rule(a, logic)
        # One naming rule for every command that gives a name, but the README's own split:
        # names beginning with "." or "@" are refused by declarations, taken by definitions.
        split = declared_only = 0
        for n in ODD_NAMES:
            kinds = {k: accepts(k, n) for k in ("declare-fun", "define-fun", "define-const",
                                                "named")}
            if n.strip("|")[:1] in (".", "@") and kinds == {
                    "declare-fun": False, "define-fun": True, "define-const": True,
                    "named": True}:
                declared_only += 1
            elif len(set(kinds.values())) > 1:
                split += 1
                print("%s: %s taken by %s, refused by %s" % (
                    logic, n, " ".join(k for k, v in kinds.items() if v),
                    " ".join(k for k, v in kinds.items() if not v)), file=sys.stderr, flush=True)
        if getattr(a, "debug_sets", False):
            a.debug_ok = debug_sets(a, logic)
        stats = dict(scripts=0, checks=0, sat=0, unsat=0, unknown=0, wrong=0, crashes=0,
                     timeouts=0, values_asked=0, model_ok=0, model_bad=0, core_ok=0, core_bad=0,
                     assumptions_ok=0, assumptions_bad=0, gone_ok=0, errors_ok=0,
                     dropped=0, oracle_timeout=0, bad=0, name_rules_split=split,
                     names_definitions_only=declared_only)
        kinds = {}
        for k in range(a.n):
            seed = rng.random()
            g = MGen(random.Random(seed), logic)
            g.accepts = accepts
            g.const_products = getattr(a, "debug_sets", False)
            args = options(g, a, random.Random(seed + 1))
            why, script, check_text = one_script(g, a, parse_sexps, stats, args)
            if why:
                stats["bad"] += 1
                for w in set(kind(w) for w in why):
                    kinds[w] = kinds.get(w, 0) + 1
                print("%s %d %s: %s" % (logic, k, " ".join(args), "; ".join(why[:3])[:300]),
                      file=sys.stderr, flush=True)
                if a.keep:
                    os.makedirs(a.keep, exist_ok=True)
                    base = os.path.join(a.keep, "%s_%d_%d" % (logic, a.seed, k))
                    with open(base + ".smt2", "w") as f:
                        f.write(script)
                    with open(base + ".why", "w") as f:
                        f.write("\n".join(why) + "\n")
                    if args:
                        with open(base + ".args", "w") as f:
                            f.write(" ".join(args) + "\n")
                    if check_text:
                        with open(base + ".check.smt2", "w") as f:
                            f.write(check_text)
        print(logic, "models", " ".join("%s=%d" % kv for kv in stats.items()),
              " ".join("kind_%s=%d" % kv for kv in sorted(kinds.items())), flush=True)
        total_bad += stats["bad"] + split
    return 1 if total_bad else 0
