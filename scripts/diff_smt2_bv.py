"""Bit-vector script generator of scripts/diff_smt2.py (QF_BV, QF_ABV, QF_UFBV, QF_AUFBV,
QF_UFBVLIA, QF_AUFBVLIA).

Widths are mostly 1 to 8, a quarter of the scripts add one of 32 and 64 (or 16, or one between 9
and 63), a few 128. Terms use every bit-vector operator of the front end,
with zero divisors, shift amounts at or beyond the width and rotation indices beyond it; ite,
arrays over bit-vectors, functions over bit-vectors and, with integers, the conversions
ubv_to_int, sbv_to_int and (_ to_bv w), which the oracle copy spells bv2nat and (_ int2bv w).
With `single` the script is one check-sat in the subset boolector 1.5 reads (no functions with
arguments, no push/pop, no assumptions). The model mode of scripts/diff_models.py takes its
QF_BV terms and atoms from here, over the constants live at each point.
"""
import re

from diff_smt2 import Gen

BV_LOGICS = ["QF_BV", "QF_ABV", "QF_UFBV", "QF_AUFBV", "QF_UFBVLIA", "QF_AUFBVLIA"]

SAME_WIDTH = ["bvand", "bvor", "bvxor", "bvnand", "bvnor", "bvxnor", "bvadd", "bvsub", "bvmul",
              "bvudiv", "bvurem", "bvsdiv", "bvsrem", "bvsmod", "bvshl", "bvlshr", "bvashr"]
DIVISIONS = {"bvudiv", "bvurem", "bvsdiv", "bvsrem", "bvsmod"}
SHIFTS = {"bvshl", "bvlshr", "bvashr"}
COMPARISONS = ["bvult", "bvule", "bvugt", "bvuge", "bvslt", "bvsle", "bvsgt", "bvsge"]


def bv_sort(w):
    return "(_ BitVec %d)" % w


def bv_width(sort):
    m = re.fullmatch(r"\(_ BitVec (\d+)\)", sort)
    return int(m.group(1)) if m else None


class BvGen(Gen):
    def __init__(self, rng, logic="QF_BV", single=False):
        self.r = r = rng
        self.logic = logic
        self.single = single
        self.diff = False
        self.nonlinear = False
        self.arith = "Int" if "LIA" in logic else None
        small = [r.randint(1, 8) for _ in range(r.randint(1, 3))]
        c = r.random()
        if c < 0.25:
            # Mostly the machine widths, some width between, rarely one past 64.
            small.append(r.choice([32, 32, 64, 64, 16, r.randint(9, 63)]))
        elif c < 0.28:
            small.append(128)
        self.widths = sorted(set(small))
        sorts = [bv_sort(w) for w in self.widths]
        if logic in ("QF_ABV", "QF_AUFBV", "QF_AUFBVLIA"):
            for _ in range(r.randint(1, 2)):
                idx = r.choice(self.widths) if r.random() < 0.6 else 32
                sorts.append("(Array %s %s)" % (bv_sort(idx), bv_sort(r.choice(self.widths))))
        if self.arith:
            sorts.append("Int")
        self.sorts = sorts
        self.declared = []
        self.consts = {s: ["c%d_%d" % (k, i) for i in range(r.randint(1, 4))]
                       for k, s in enumerate(sorts)}
        self.funs, self.preds = [], []
        if "UF" in logic:
            plain = [s for s in sorts if not s.startswith("(Array")]
            for i in range(r.randint(1, 3)):
                args = [r.choice(plain) for _ in range(r.randint(1, 2))]
                self.funs.append(("f%d" % i, args, r.choice(plain)))
            for i in range(r.randint(0, 2)):
                self.preds.append(("p%d" % i, [r.choice(plain)]))
        self.bools = ["b%d" % i for i in range(r.randint(1, 3))]
        self.cores = not single and r.random() < 0.5
        self.ite_bias = 0.0
        self.no_conv = 0
        # sbv_to_int as tarnsol reads it -> its spelling for the oracle.
        self.sbv_map = {}

    @staticmethod
    def array_parts(sort):
        m = re.fullmatch(r"\(Array (\(_ BitVec \d+\)) (\(_ BitVec \d+\))\)", sort)
        return m.group(1), m.group(2)

    # ------------------------------------------------------------ terms

    def numeral(self, sort):
        w = bv_width(sort)
        if w is None:
            return Gen.numeral(self, sort)
        return self.bv_numeral(w, self.special(w))

    def special(self, w):
        r = self.r
        c = r.random()
        if c < 0.2:
            return 0
        if c < 0.3:
            return 1
        if c < 0.4:
            return (1 << w) - 1
        if c < 0.5:
            return 1 << (w - 1)
        return r.randrange(1 << w)

    def bv_numeral(self, w, v):
        r = self.r
        c = r.random()
        if w % 4 == 0 and c < 0.4:
            return "#x%0*x" % (w // 4, v)
        if c < 0.7 and w <= 64:
            return "#b" + format(v, "0%db" % w)
        return "(_ bv%d %d)" % (v, w)

    def bv_leaf(self, w):
        r = self.r
        s = bv_sort(w)
        if s in self.consts and r.random() < 0.7:
            return r.choice(self.consts[s])
        c = r.random()
        wider = [x for x in self.widths if x > w]
        narrower = [x for x in self.widths if x < w]
        if c < 0.2 and wider:
            x = r.choice(wider)
            lo = r.randint(0, x - w)
            return "((_ extract %d %d) %s)" % (lo + w - 1, lo, r.choice(self.consts[bv_sort(x)]))
        if c < 0.35 and narrower:
            x = r.choice(narrower)
            op = r.choice(["zero_extend", "sign_extend"])
            return "((_ %s %d) %s)" % (op, w - x, r.choice(self.consts[bv_sort(x)]))
        return self.numeral(s)

    def term(self, sort, depth):
        r = self.r
        w = bv_width(sort)
        if w is None:
            if sort == "Int" and depth > 0 and not self.no_conv and r.random() < 0.3:
                return self.to_int(depth)
            return Gen.term(self, sort, depth)
        if depth > 0 and r.random() < self.ite_bias:
            bias, self.ite_bias = self.ite_bias, 0.0
            cond = self.formula(depth - 1)
            self.ite_bias = bias
            return "(ite %s %s %s)" % (cond, self.term(sort, depth - 1), self.term(sort, depth - 1))
        c = r.random()
        if depth <= 0 or c < 0.25:
            return self.bv_leaf(w)
        arrays = [s for s in self.sorts if s.startswith("(Array") and self.array_parts(s)[1] == sort]
        if arrays and c < 0.35:
            a = r.choice(arrays)
            return "(select %s %s)" % (self.term(a, depth - 1),
                                       self.term(self.array_parts(a)[0], depth - 1))
        fs = [f for f in self.funs if f[2] == sort]
        if fs and c < 0.42:
            name, args, _ = r.choice(fs)
            return "(%s %s)" % (name, " ".join(self.term(a, depth - 1) for a in args))
        if c < 0.46:
            return "(ite %s %s %s)" % (self.formula(depth - 1), self.term(sort, depth - 1),
                                       self.term(sort, depth - 1))
        if self.arith and not self.no_conv and c < 0.5:
            return "((_ to_bv %d) %s)" % (w, self.term("Int", depth - 1))
        return self.operator(w, depth)

    def to_int(self, depth):
        r = self.r
        w = r.choice(self.widths)
        self.no_conv += 1
        try:
            x = self.term(bv_sort(w), depth - 1)
        finally:
            self.no_conv -= 1
        if r.random() < 0.6:
            return "(ubv_to_int %s)" % x
        text = "(sbv_to_int %s)" % x
        self.sbv_map[text] = "(- (bv2nat %s) (ite (bvslt %s (_ bv0 %d)) %d 0))" % (
            x, x, w, 1 << w)
        return text

    def operator(self, w, depth):
        r = self.r
        s = bv_sort(w)
        sub = lambda width: self.term(bv_sort(width), depth - 1)
        c = r.random()
        if c < 0.1:
            return "(%s %s)" % (r.choice(["bvnot", "bvneg"]), sub(w))
        if c < 0.6:
            op = r.choice(SAME_WIDTH)
            b = sub(w)
            if w > 16 and (op in DIVISIONS or op == "bvmul"):
                # Wide products of two unknowns are hard for every solver.
                b = self.bv_numeral(w, self.special(w))
            elif op in DIVISIONS and r.random() < 0.3:
                b = self.bv_numeral(w, 0)
            elif op in SHIFTS and r.random() < 0.3:
                b = self.bv_numeral(w, min((1 << w) - 1, w + r.randint(-1, 3)))
            return "(%s %s %s)" % (op, sub(w), b)
        if c < 0.66:
            op = r.choice(["rotate_left", "rotate_right"])
            return "((_ %s %d) %s)" % (op, r.randint(0, 2 * w + 3), sub(w))
        if c < 0.74 and w >= 2:
            k = r.randint(1, w - 1)
            return "(concat %s %s)" % (sub(k), sub(w - k))
        if c < 0.82:
            x = r.choice([v for v in self.widths if v >= w] or [w]) + r.randint(0, 3)
            lo = r.randint(0, x - w)
            return "((_ extract %d %d) %s)" % (lo + w - 1, lo, sub(x))
        if c < 0.9 and w >= 2:
            k = r.randint(1, w - 1)
            return "((_ %s %d) %s)" % (r.choice(["zero_extend", "sign_extend"]), w - k, sub(k))
        divisors = [k for k in range(2, w + 1) if w % k == 0]
        if c < 0.95 and divisors:
            k = r.choice(divisors)
            return "((_ repeat %d) %s)" % (k, sub(w // k))
        if w == 1:
            x = r.choice(self.widths)
            return "(bvcomp %s %s)" % (sub(x), sub(x))
        return "(%s %s %s)" % (r.choice(SAME_WIDTH[:9]), sub(w), sub(w))

    # ------------------------------------------------------------ atoms

    def atom(self, depth):
        r = self.r
        c = r.random()
        if c < 0.12:
            return r.choice(self.bools)
        if c < 0.2 and self.preds:
            name, args = r.choice(self.preds)
            return "(%s %s)" % (name, " ".join(self.term(a, depth) for a in args))
        if self.arith and c < 0.35:
            op = r.choice(["<=", "<", ">=", ">", "="])
            return "(%s %s %s)" % (op, self.term("Int", depth), self.term("Int", depth))
        s = bv_sort(r.choice(self.widths))
        if c < 0.7:
            return "(%s %s %s)" % (r.choice(COMPARISONS), self.term(s, depth), self.term(s, depth))
        if c < 0.8:
            s = r.choice([x for x in self.sorts if x != "Int"])
        if c < 0.9 or self.ite_bias:
            return "(= %s %s)" % (self.term(s, depth), self.term(s, depth))
        return "(distinct %s)" % " ".join(self.term(s, depth) for _ in range(r.randint(2, 3)))

    # ------------------------------------------------------------ scripts

    def script(self):
        if not self.single:
            return Gen.script(self)
        r = self.r
        cmds = ["(set-option :produce-models true)", "(set-logic %s)" % self.logic]
        cmds += self.decls()
        live = []
        for _ in range(r.randint(1, 8)):
            f = self.formula(r.randint(1, 3))
            cmds.append("(assert %s)" % f)
            live.append(("a%d" % len(cmds), f))
        cmds.append("(check-sat)")
        cmds.append("(get-value (%s))" % " ".join(f for _, f in live))
        cmds.append("(get-model)")
        self.queries = [(live, [])]
        return cmds

    def translate(self, text):
        """The oracle's spelling of the integer conversions."""
        for k in sorted(self.sbv_map, key=len, reverse=True):
            text = text.replace(k, self.sbv_map[k])
        text = text.replace("(ubv_to_int ", "(bv2nat ")
        # Logic names the oracle does not know make it answer "unsupported".
        text = re.sub(r"\(set-logic QF_A?UFBVLIA\)", "(set-logic ALL)", text)
        return text.replace("(_ to_bv ", "(_ int2bv ")
