"""Model-and-core mode of scripts/diff_smt2.py (--models): random incremental scripts whose every
answer around a check is checked by the oracle, run by hand.

The scripts mix push/pop (of one or several levels, and pops beyond the depth, which must answer
an error and change nothing), reset-assertions, :global-declarations, define-fun, declarations
made inside levels and redeclared after they are popped, sorts declared (declare-sort, in the
logics with uninterpreted functions) and defined (define-sort) inside levels and their names
reused after the pop, quoted symbols (with blanks and punctuation, and simple symbols written
quoted), names that the system refuses (numeral-like or starting with "." or "@": the
declaration and every later use of the name must answer an error), named assertions, Boolean
equivalences, check-sat and check-sat-assuming, partly over Boolean constants that no
assertion names. In QF_LIRA is_int and to_int are drawn over ite and differences with decimals.
QF_BV takes its terms from scripts/diff_smt2_bv.py. Every command runs with :print-success:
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
collection after every few pops, model minimisation, SAT-level preprocessing; in QF_BV also
the bit-blasting modes and undelayed equalities). Cores come from
-unsat_core_generation=3 in QF_BV and with SAT-level preprocessing. Each problem is tallied by
kind in the final line (kind_...=N). The oracle is z3 (30 s a check, then "unknown", counted as oracle_unknown; in QF_LIRA it
gets the assertions with the ites under is_int and to_int lifted, which it decides more
easily); with --keep, a failing script's
NAME.check.smt2 holds the oracle's checks, which `cvc5 --incremental` reads too, to confirm a
disagreement. An error of the oracle on a check (a value of the wrong sort) is a problem too.
"""
import os
import random
import re
import subprocess
import sys

from diff_smt2 import Gen, collect_abstract, rename_abstract

array_parts = Gen.array_parts

LOGICS = ["QF_UF", "QF_LRA", "QF_LIA", "QF_IDL", "QF_RDL", "QF_LIRA", "QF_AX", "QF_ALIA",
          "QF_AUFLIA", "QF_UFIDL", "QF_UFLIA", "QF_UFLRA", "QF_BV"]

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
DECIMALS = ["0.5", "2.641", "1.25", "(- 0.75)", "3.5"]


def canon(name):
    """A symbol as the reader sees it: |c5| and c5 are one name."""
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
        out = []
        for lv in self.levels:
            out += [(n, s, b) for n, (s, b) in lv["defs"].items()]
        return out

    def asserts(self):
        return [a for lv in self.levels for a in lv["asserts"]]


class MGen:
    def __init__(self, rng, logic):
        r = self.r = rng
        self.logic = logic
        self.diff = logic in ("QF_IDL", "QF_RDL", "QF_UFIDL")
        self.arith = "Real" if logic in ("QF_LRA", "QF_RDL", "QF_UFLRA") else \
            "Int" if logic in ("QF_LIA", "QF_IDL", "QF_ALIA", "QF_AUFLIA", "QF_UFIDL",
                               "QF_UFLIA") else None
        self.bv = None
        sorts = []
        if logic == "QF_LIRA":
            sorts = ["Int", "Real"]
        elif self.arith:
            sorts = [self.arith]
        if logic == "QF_AX":
            sorts = ["I", "E", "(Array I E)"]
        elif logic in ("QF_ALIA", "QF_AUFLIA"):
            sorts += ["(Array Int Int)"]
        elif logic == "QF_BV":
            from diff_smt2_bv import BvGen
            self.bv = BvGen(r, logic)
            sorts = [s for s in self.bv.sorts]
        if "UF" in logic:
            sorts += ["U%d" % i for i in range(r.randint(1, 2))]
        self.sorts = sorts
        self.declared = [s for s in sorts if s not in ("Int", "Real") and "(" not in s]
        self.global_decls = r.random() < 0.4
        self.funs = []
        if "UF" in logic:
            plain = [s for s in sorts if "(" not in s]
            for i in range(r.randint(1, 2)):
                self.funs.append(("f%d" % i, [r.choice(plain) for _ in range(r.randint(1, 2))],
                                  r.choice(plain + ["Bool"])))
        self.st = State()
        self.counter = 0
        # Boolean constants that no assertion names, for the assumptions of checks.
        self.free = set()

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
        return [self.spell(n) for n, s, _ in self.st.defs() if s == sort]

    def live_sorts(self):
        """The base sorts and the sorts declared inside levels that are live."""
        return self.sorts + [n for n, s in self.st.sorts().items() if s == n]

    def resolve(self, sort):
        return self.st.sorts().get(sort, sort)

    # ---- terms

    def numeral(self, sort):
        if self.bv and sort in self.bv.sorts:
            return self.bv.numeral(sort)
        k = self.r.randint(-4, 4)
        if sort == "Real":
            if self.logic == "QF_LIRA" and self.r.random() < 0.2:
                return self.r.choice(DECIMALS)
            text = "%d.0" % abs(k) if self.r.random() < 0.8 else "(/ %d %d)" % (abs(k), 3)
        else:
            text = str(abs(k))
        return text if k >= 0 else "(- %s)" % text

    def leaf(self, sort):
        pool = self.consts(sort) + self.defined(sort)
        if (sort in ("Int", "Real") or self.bv and sort in self.bv.sorts) and \
                (not pool or self.r.random() < 0.25):
            return self.numeral(sort)
        if not pool:
            return None
        return self.r.choice(pool)

    def sync_bv(self):
        """Hands the live constants to the bit-vector term generator."""
        for s in self.bv.sorts:
            self.bv.consts[s] = self.consts(s) + self.defined(s) or [self.bv.numeral(s)]
        self.bv.bools = self.consts("Bool") + self.defined("Bool") or ["true"]

    def term(self, sort, depth, extra=False):
        """A term of the sort; `extra` allows what assertions of the logic may not hold (division
        by zero, mixed sorts): used in get-value."""
        r = self.r
        if self.bv and sort in self.bv.sorts:
            self.sync_bv()
            return self.bv.term(sort, depth)
        c = r.random()
        if depth <= 0:
            return self.leaf(sort)
        if c < 0.3:
            t = self.leaf(sort)
            if t is not None:
                return t
        if sort.startswith("(Array"):
            idx, elem = array_parts(sort)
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
        fs = [f for f in self.funs if f[2] == sort]
        if fs and c < 0.9:
            name, args, _ = r.choice(fs)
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
        if self.logic == "QF_LIRA":
            ops += ["to", "to"]
        op = r.choice(ops)
        if op == "*":
            return "(* %s %s)" % (self.numeral(sort), x)
        if op in ("div", "mod", "/"):
            zero = extra and r.random() < 0.5
            d = ("0" if sort == "Int" else "0.0") if zero else self.numeral(sort)
            if d in ("0", "0.0") and not extra:
                d = "2" if sort == "Int" else "2.0"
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
        return x

    def atom(self, depth, extra=False):
        r = self.r
        c = r.random()
        bools = self.consts("Bool") + self.defined("Bool")
        if bools and c < 0.25:
            return r.choice(bools)
        if self.logic == "QF_LIRA" and c < 0.4:
            return "(is_int %s)" % self.mixed_real(depth, extra)
        if self.bv and c < 0.75:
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
        preds = [f for f in self.funs if f[2] == "Bool"]
        if preds and c < 0.7:
            name, args, _ = r.choice(preds)
            parts = [self.term(a, depth - 1, extra) for a in args]
            if all(parts):
                return "(%s %s)" % (name, " ".join(parts))
        sorts = [s for s in self.live_sorts() if not (self.diff and s in ("Int", "Real"))]
        for _ in range(4):
            if not sorts:
                break
            s = r.choice(sorts)
            a, b = self.term(s, depth - 1, extra), self.term(s, depth - 1, extra)
            if a and b:
                return "(%s %s %s)" % ("distinct" if r.random() < 0.3 else "=", a, b)
        return r.choice(bools) if bools else "true"

    def formula(self, depth, extra=False):
        r = self.r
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
        sort = self.r.choice(self.sorts + ["Bool"])
        body = self.formula(2) if sort == "Bool" else self.term(sort, 2)
        if body is None:
            return
        name = self.fresh("d")
        self.level()["defs"][name] = (sort, body)
        cmds.append(("cmd", "(define-fun %s () %s %s)" % (self.spell(name), sort, body)))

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
        w = self.bv and sort in self.bv.sorts and int(sort.split()[2].rstrip(")"))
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
                freed.extend(lv["decls"])
                freed_sorts.extend(lv["sorts"])
            if last is not None and len(self.st.levels) - 1 < last[0]:
                last = (last[0], last[1], True)

        for _ in range(r.randint(4, 18)):
            c = r.random()
            if c < dens:
                f = self.formula(r.randint(1, 3))
                name = self.fresh("a")
                self.st.levels[-1]["asserts"].append((name, f))
                cmds.append(("cmd", "(assert (! %s :named %s))" % (f, name)))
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
                        f = self.formula(2)
                        name = self.fresh("a")
                        self.st.levels[-1]["asserts"].append((name, f))
                        cmds.append(("cmd", "(assert (! %s :named %s))" % (f, name)))
                    cmds.append(("cmd", "(pop 1)"))
                    pop(1)
                    if last is not None:
                        cmds.append(("model-gone", "(get-model)"))
                self.new_sort(cmds, freed_sorts)
            elif c < 0.61:
                self.refused(cmds)
            elif c < 0.66 and last is not None and last[2]:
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
        parts = [p for p in parts if not p.startswith("(_ ")]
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
        out = ["(set-logic ALL)"] if self.logic != "QF_AX" else ["(set-logic QF_AUF)"]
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
    out += ["(define-fun %s () %s %s)" % d for d in snap["defs"]]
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
        args.append(rng.choice(VARY + (BV_VARY if g.logic == "QF_BV" else [])))
    if (g.logic == "QF_BV" or "-dpll.preprocessor.mode=1" in args) and \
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
            if g.logic == "QF_LIRA":
                block = [unparse(lift_ite(x)) for line in block for x in parse_sexps(line)]
            blocks += ["(push 1)"] + block + ["(check-sat)", "(pop 1)"]
        check_text = "\n".join(blocks) + "\n"
        verdict, _ = run(["z3", "-in", "-smt2", "-t:30000"], check_text, 120)
        got = [x for x in parse_sexps(verdict or "") if x in ("sat", "unsat", "unknown")]
        errs = [unparse(x) for x in parse_sexps(verdict or "") if is_error(x)]
        if errs:
            # A line of a block that the oracle refuses weakens the block's check.
            stats["oracle_failed"] += 1
            problems.append("oracle: %s" % " ".join(errs[:2]))
        if len(got) != len(oracle):
            if not errs:
                stats["oracle_failed"] += 1
            problems.append("oracle: %d answers of %d" % (len(got), len(oracle)))
        else:
            for (kind, q, _, want), v in zip(oracle, got):
                if v == "unknown":
                    stats["oracle_unknown"] += 1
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
            name = canon(d[1])
            if name in defined:
                problems.append("q%d: %s defined twice in the model" % (i, d[1]))
            defined.add(name)
            defs.append(d)
            collect_abstract(d[4], abstract)
    missing = [n for n in list(snap["decls"]) + [f[0] for f in g.funs] if n not in defined]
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
    model_names = defined & (set(snap["decls"]) | {f[0] for f in g.funs})
    block += state_decls(snap, model_names, [unparse(rename_abstract(d)) for d in defs
                                             if canon(d[1]) in model_names])
    block += ["(assert %s)" % f for f in goal] + eqs
    oracle.append(("model", i, block, "sat"))
    stats["values_asked"] += len(eqs)


def check_unsat(i, snap, core, pre, problems, oracle, stats):
    live = {n: f for n, f in snap["asserts"]}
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


def main(a, parse_sexps):
    logics = LOGICS if a.logic == "all" else [a.logic]
    rng = random.Random(a.seed)
    total_bad = 0
    for logic in logics:
        stats = dict(scripts=0, checks=0, sat=0, unsat=0, unknown=0, wrong=0, crashes=0,
                     timeouts=0, values_asked=0, model_ok=0, model_bad=0, core_ok=0, core_bad=0,
                     assumptions_ok=0, assumptions_bad=0, gone_ok=0, errors_ok=0,
                     oracle_unknown=0, oracle_failed=0, bad=0)
        kinds = {}
        for k in range(a.n):
            seed = rng.random()
            g = MGen(random.Random(seed), logic)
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
        total_bad += stats["bad"]
    return 1 if total_bad else 0
