"""Floating-point script generator of scripts/diff_smt2.py (QF_FP, QF_BVFP, QF_ABVFP).

Formats are Float16, Float32, Float64 and small irregular ones; terms use every floating-point
operator of the front end (arithmetic under symbolic and constant rounding modes, square
root, rounding to integral, min and max, casts between formats,
conversions from reals and, in QF_BVFP/QF_ABVFP, from bit-vectors), the classification
predicates and comparisons, ite, and arrays over bit-vector indices with floating-point
elements. Every script has one meaning under SMT-LIB: each rounding-mode constant is asserted
to be one of the four modes the system reads (no round-to-nearest-away), and fp.min/fp.max of
two zeros and fp.to_sbv/fp.to_ubv of a value whose rounding leaves the target range are
guarded by an ite. With `no_bv_conversions` (the lazy solver, which shares no bits) no
conversion from a bit-vector variable and none to a bit-vector is made. With `unguarded` (run
tarnsol with -theory.fp.minmax_zero_mode=4 -theory.fp.to_bv_overflow_mode=1) the guards are
left out: both solvers then leave those cases unspecified.

With `patterns` (diff_smt2.py --models) the scripts also draw: conversions to bit-vectors and
fp.min/fp.max under every kind of guard (the exact range of the rounded value, bounds on the
unrounded value that keep it in range, fp.isNaN, fp.isNormal/isSubnormal/isInfinite, unrelated
conditions) or none, in either branch of the ite; the constructor fp over bit-vector pieces
(conversions, extracts, all-ones exponents); the largest finite value of a format (in the small
formats rounding it to an integer overflows the format); conversions from bit-vectors and reals under
rounding-mode constants, some of them free (tarnsol's script leaves them unconstrained, the
oracle's restricts them to the four modes) and some pinned by an equation to one mode.
Whenever a drawn term may take an unspecified value, `unspecified` is set: the model is then
checked by substitution only with its values in place, not against every interpretation.
"""
import re

from diff_smt2 import Gen

FP_LOGICS = ["QF_FP", "QF_BVFP", "QF_ABVFP"]

STANDARD = [(5, 11), (8, 24), (11, 53)]
SMALL = [(3, 5), (4, 6), (2, 4), (3, 4), (5, 7), (6, 8)]
RMS = ["RNE", "RTZ", "RTP", "RTN"]


def fp_sort(f):
    return "(_ FloatingPoint %d %d)" % f


class FpGen(Gen):
    def __init__(self, rng, logic="QF_FP", no_bv_conversions=False, interval=False,
                 unguarded=False, patterns=False):
        self.r = r = rng
        self.patterns = patterns
        self.unspecified = unguarded
        # The interval solver refuses fp.isNegative and fp.isPositive: none are drawn for it.
        self.interval = interval
        self.unguarded = unguarded
        self.logic = logic
        self.diff = False
        self.nonlinear = False
        self.arith = None
        self.no_conv = no_bv_conversions
        fmts = set()
        for _ in range(r.randint(1, 2)):
            fmts.add(r.choice(STANDARD) if r.random() < 0.3 else r.choice(SMALL))
        self.formats = sorted(fmts)
        sorts = [fp_sort(f) for f in self.formats] + ["RoundingMode"]
        self.widths = []
        if logic in ("QF_BVFP", "QF_ABVFP"):
            self.widths = sorted({r.randint(2, 8) for _ in range(r.randint(1, 2))} |
                                 {e + s for e, s in self.formats if e + s <= 16})
            sorts += ["(_ BitVec %d)" % w for w in self.widths]
        if logic == "QF_ABVFP":
            for _ in range(r.randint(1, 2)):
                idx = r.choice(self.widths)
                sorts.append("(Array (_ BitVec %d) %s)" % (idx, fp_sort(r.choice(self.formats))))
        self.sorts = sorts
        self.declared = []
        self.consts = {s: ["c%d_%d" % (k, i) for i in range(r.randint(1, 3))]
                       for k, s in enumerate(sorts)}
        self.funs, self.preds = [], []
        self.bools = ["b%d" % i for i in range(r.randint(1, 2))]
        self.cores = r.random() < 0.5
        self.ite_bias = 0.0
        # Rounding-mode constants left unconstrained in tarnsol's script.
        rms = self.consts["RoundingMode"]
        self.free_rms = set(c for c in rms if patterns and r.random() < 0.4)

    @staticmethod
    def array_parts(sort):
        m = re.fullmatch(r"\(Array (\(_ BitVec \d+\)) (\(_ FloatingPoint \d+ \d+\))\)", sort)
        return m.group(1), m.group(2)

    @staticmethod
    def fmt_of(sort):
        parts = sort.strip("()").split()
        return int(parts[2]), int(parts[3])

    @staticmethod
    def bv_width(sort):
        return int(sort.strip("()").split()[2])

    def fp_sorts(self):
        return [fp_sort(f) for f in self.formats]

    # ------------------------------------------------------------ terms

    def rm(self, depth):
        r = self.r
        if r.random() < (0.7 if self.patterns else 0.5):
            return r.choice(self.consts["RoundingMode"])
        if depth > 0 and r.random() < 0.1:
            return "(ite %s %s %s)" % (self.formula(depth - 1), r.choice(RMS), r.choice(RMS))
        return r.choice(RMS)

    def numeral(self, sort):
        r = self.r
        if sort == "RoundingMode":
            return r.choice(RMS)
        if sort.startswith("(_ BitVec"):
            w = self.bv_width(sort)
            return "(_ bv%d %d)" % (r.randrange(1 << w), w)
        e, s = self.fmt_of(sort)
        c = r.random()
        if c < 0.25:
            return "(_ %s %d %d)" % (r.choice(["+zero", "-zero", "+oo", "-oo", "NaN"]), e, s)
        if c < 0.6:
            sign = r.randrange(2)
            exp = r.randrange(1 << e)
            frac = r.randrange(1 << (s - 1))
            if self.patterns and r.random() < 0.15:
                # The largest finite magnitude: in the small formats no integer, so rounding
                # it to one leaves the format.
                exp, frac = (1 << e) - 2, (1 << (s - 1)) - 1
            return "(fp #b%d #b%s #b%s)" % (sign, format(exp, "0%db" % e),
                                            format(frac, "0%db" % (s - 1)))
        value = r.choice(["0.5", "1.0", "1.5", "2.0", "3.0", "0.1", "10.0", "0.25", "7.0",
                          "100.0", "0.3333", "1000000.0", "0.0000001"])
        if r.random() < 0.5:
            value = "(- %s)" % value
        return "((_ to_fp %d %d) %s %s)" % (e, s, self.rm(0), value)

    def term(self, sort, depth):
        r = self.r
        if sort == "RoundingMode":
            return self.rm(depth)
        if sort.startswith("(_ BitVec"):
            return self.bv_term(sort, depth)
        if sort.startswith("(Array"):
            if depth > 0 and r.random() < 0.4:
                idx, elem = self.array_parts(sort)
                return "(store %s %s %s)" % (self.term(sort, depth - 1), self.term(idx, 0),
                                             self.term(elem, depth - 1))
            return r.choice(self.consts[sort])
        return self.fp_term(sort, depth)

    def bv_term(self, sort, depth):
        r = self.r
        w = self.bv_width(sort)
        c = r.random()
        if depth <= 0 or c < 0.6:
            if sort not in self.consts or r.random() < 0.3:
                return self.numeral(sort)
            return r.choice(self.consts[sort])
        if c < (0.85 if self.patterns else 0.75) and not self.no_conv and not self.interval:
            return self.to_bv(w, depth - 1)
        op = r.choice(["bvadd", "bvand", "bvor", "bvxor", "bvmul", "bvsub"])
        return "(%s %s %s)" % (op, self.bv_term(sort, depth - 1), self.bv_term(sort, depth - 1))

    def to_bv(self, w, depth):
        # In range when the value rounded in the same mode lies in [lo, hi); the bounds are
        # powers of two, exact in every format or beyond its finite range (then infinite).
        r = self.r
        sort = r.choice(self.fp_sorts())
        e, s = self.fmt_of(sort)
        rm, x = self.rm(depth), self.fp_term(sort, depth)
        signed = r.random() < 0.5
        conv = "((_ fp.to_%s %d) %s %s)" % ("sbv" if signed else "ubv", w, rm, x)
        if self.unguarded:
            return conv
        if self.patterns and r.random() < 0.7:
            return self.guarded_to_bv(w, sort, rm, x, signed, conv, depth)
        lo, hi = (-(1 << (w - 1)), 1 << (w - 1)) if signed else (0, 1 << w)
        real = lambda v: "%d.0" % v if v >= 0 else "(- %d.0)" % -v
        rounded = "(fp.roundToIntegral %s %s)" % (rm, x)
        guard = "(and (fp.geq %s ((_ to_fp %d %d) RNE %s)) (fp.lt %s ((_ to_fp %d %d) RNE %s)))" % (
            rounded, e, s, real(lo), rounded, e, s, real(hi))
        return "(ite %s %s %s)" % (guard, conv, self.bv_term("(_ BitVec %d)" % w, 0))

    def guarded_to_bv(self, w, sort, rm, x, signed, conv, depth):
        """A conversion to a bit-vector in an ite whose guard is one of many kinds; only
        bounds on the unrounded value that are integers in the target range, exact in the
        format, keep the conversion specified."""
        r = self.r
        e, s = self.fmt_of(sort)
        lo, hi = (-(1 << (w - 1)), (1 << (w - 1)) - 1) if signed else (0, (1 << w) - 1)
        other = self.bv_term("(_ BitVec %d)" % w, 0)
        c = r.random()
        specified = False
        if c < 0.1:
            self.unspecified = True
            return conv
        if c < 0.4:
            a = r.randint(lo, hi)
            b = r.randint(a, hi)
            if r.random() < 0.5:
                a, b = lo, hi
            specified = exact_in(a, e, s) and exact_in(b, e, s)
            parts = ["(fp.leq %s %s)" % (self.fp_const(a, e, s), x),
                     "(fp.leq %s %s)" % (x, self.fp_const(b, e, s))]
            if r.random() < 0.3 and b + 1 <= hi and exact_in(b + 1, e, s) and rm == "RTZ" \
                    and a >= 0:
                # x < b + 1 truncates to at most b.
                parts[1] = "(fp.lt %s %s)" % (x, self.fp_const(b + 1, e, s))
            if a == 0 and r.random() < 0.5:
                parts[0] = "(fp.leq (_ +zero %d %d) %s)" % (e, s, x)
            if r.random() < 0.4:
                parts.insert(0, "(not (fp.isNaN %s))" % x)
            guard = "(and %s)" % " ".join(parts)
        elif c < 0.55:
            guard = "(fp.isNaN %s)" % x
        elif c < 0.7:
            guard = "(fp.%s %s)" % (r.choice(["isNormal", "isSubnormal", "isInfinite", "isZero"]),
                                    x)
            if r.random() < 0.3:
                guard = "(not %s)" % guard
        else:
            guard = self.formula(max(depth - 1, 0))
        if not specified:
            self.unspecified = True
        if r.random() < 0.25:
            if specified:
                self.unspecified = True  # the conversion now runs where the guard fails
            return "(ite %s %s %s)" % (guard, other, conv)
        return "(ite %s %s %s)" % (guard, conv, other)

    def fp_const(self, v, e, s):
        text = "%d.0" % v if v >= 0 else "(- %d.0)" % -v
        return "((_ to_fp %d %d) %s %s)" % (e, s, self.rm(0) if self.r.random() < 0.2 else "RNE",
                                           text)

    def fp_term(self, sort, depth):
        r = self.r
        e, s = self.fmt_of(sort)
        c = r.random()
        if depth <= 0 or c < 0.3:
            if r.random() < 0.3:
                return self.numeral(sort)
            arrays = [a for a in self.sorts if a.startswith("(Array") and
                      self.array_parts(a)[1] == sort]
            if arrays and r.random() < 0.3:
                a = r.choice(arrays)
                return "(select %s %s)" % (self.term(a, max(depth - 1, 0)),
                                           self.term(self.array_parts(a)[0], 0))
            return r.choice(self.consts[sort])
        d = depth - 1
        sub = lambda: self.fp_term(sort, d)
        choice = r.choice(["add", "sub", "mul", "div", "sqrt", "rti", "neg", "abs", "minmax",
                           "cast", "real", "ite", "bv", "bv"] +
                          (["minmax", "pieces", "pieces", "realrm"] if self.patterns else []))
        if choice == "pieces":
            return self.from_pieces(e, s, d)
        if choice == "realrm":
            value = r.choice(["0.1", "(- 0.1)", "0.3333", "(- 2.5)", "1000000.0", "(/ 1 3)",
                              "(- (/ 7 3))", "0.0000001", "17.0"])
            return "((_ to_fp %d %d) %s %s)" % (e, s, r.choice(self.consts["RoundingMode"]),
                                                value)
        if choice in ("add", "sub", "mul", "div"):
            return "(fp.%s %s %s %s)" % (choice, self.rm(d), sub(), sub())
        if choice == "sqrt":
            return "(fp.sqrt %s %s)" % (self.rm(d), sub())
        if choice == "rti":
            return "(fp.roundToIntegral %s %s)" % (self.rm(d), sub())
        if choice in ("neg", "abs"):
            return "(fp.%s %s)" % (choice, sub())
        if choice == "minmax":
            # Two zeros of different signs have no single meaning: take the first.
            a, b = sub(), sub()
            if self.unguarded:
                return "(fp.%s %s %s)" % (r.choice(["min", "max"]), a, b)
            # The interval solver runs with a fixed meaning of two zeros
            # (-theory.fp.minmax_zero_mode=2): only the guarded form is drawn for it.
            if self.patterns and not self.interval and r.random() < 0.5:
                op = "(fp.%s %s %s)" % (r.choice(["min", "max"]), a, b)
                g = r.random()
                if g < 0.2:
                    return op
                if g < 0.4:
                    guard = "(fp.isNaN %s)" % r.choice([a, b])
                elif g < 0.6:
                    guard = "(fp.%s %s)" % (r.choice(["isNormal", "isSubnormal", "isInfinite"]),
                                            r.choice([a, b]))
                elif g < 0.8:
                    guard = "(or (fp.isZero %s) (fp.isZero %s))" % (a, b)
                    return "(ite %s %s %s)" % (guard, a, op)
                else:
                    guard = self.formula(max(d - 1, 0))
                self.unspecified = True
                return "(ite %s %s %s)" % (guard, op, b)
            return "(ite (and (fp.isZero %s) (fp.isZero %s)) %s (fp.%s %s %s))" % (
                a, b, a, r.choice(["min", "max"]), a, b)
        if choice == "cast":
            other = r.choice(self.fp_sorts())
            return "((_ to_fp %d %d) %s %s)" % (e, s, self.rm(d), self.fp_term(other, d))
        if choice == "real":
            return self.numeral(sort)
        if choice == "ite":
            return "(ite %s %s %s)" % (self.formula(d), sub(), sub())
        if self.widths:
            return self.from_bv(sort, d)
        return sub()

    def from_pieces(self, e, s, depth):
        """The constructor fp over pieces of one, e and s - 1 bits."""
        return "(fp %s %s %s)" % (self.piece(1, depth), self.piece(e, depth, True),
                                  self.piece(s - 1, depth))

    def piece(self, w, depth, exponent=False):
        r = self.r
        c = r.random()
        if exponent and c < 0.3:
            return "#b" + "1" * w  # infinities and NaNs
        if self.no_conv or self.interval or c < 0.45:
            return "#b" + format(r.randrange(1 << w), "0%db" % w)
        wider = [x for x in self.widths if x >= w]
        if wider and c < 0.65:
            x = r.choice(wider)
            lo = r.randint(0, x - w)
            return "((_ extract %d %d) %s)" % (lo + w - 1, lo,
                                               self.bv_term("(_ BitVec %d)" % x, depth))
        return self.to_bv(w, depth)

    def from_bv(self, sort, depth):
        r = self.r
        e, s = self.fmt_of(sort)
        w = r.choice(self.widths)
        bvsort = "(_ BitVec %d)" % w
        # Without bit sharing only numerals convert.
        arg = self.numeral(bvsort) if self.no_conv else self.bv_term(bvsort, depth)
        c = r.random()
        if c < 0.3 and e + s in self.widths:
            bits = self.numeral("(_ BitVec %d)" % (e + s)) if self.no_conv else \
                self.bv_term("(_ BitVec %d)" % (e + s), depth)
            return "((_ to_fp %d %d) %s)" % (e, s, bits)
        if c < 0.65:
            return "((_ to_fp %d %d) %s %s)" % (e, s, self.rm(depth), arg)
        return "((_ to_fp_unsigned %d %d) %s %s)" % (e, s, self.rm(depth), arg)

    # ------------------------------------------------------------ atoms

    def atom(self, depth):
        r = self.r
        c = r.random()
        if c < 0.1:
            return r.choice(self.bools)
        if self.patterns and c < 0.3:
            return self.pattern_atom(depth)
        if self.widths and c < 0.25:
            w = r.choice(self.widths)
            srt = "(_ BitVec %d)" % w
            op = r.choice(["bvult", "bvule", "bvslt", "bvsge", "="])
            return "(%s %s %s)" % (op, self.bv_term(srt, depth), self.bv_term(srt, depth))
        sort = r.choice(self.fp_sorts())
        if c < 0.55:
            preds = ["isNormal", "isSubnormal", "isZero", "isInfinite", "isNaN"]
            if not self.interval:
                preds += ["isNegative", "isPositive"]
            pred = r.choice(preds)
            return "(fp.%s %s)" % (pred, self.fp_term(sort, depth))
        if c < 0.65:
            # Equalities of rounding modes and of arrays.
            others = [s for s in self.sorts if s.startswith("(Array")] + ["RoundingMode"]
            s = r.choice(others)
            return "(= %s %s)" % (self.term(s, depth), self.term(s, depth))
        op = r.choice(["fp.lt", "fp.leq", "fp.gt", "fp.geq", "fp.eq", "="])
        return "(%s %s %s)" % (op, self.fp_term(sort, depth), self.fp_term(sort, depth))

    def pattern_atom(self, depth):
        """A rounding-mode constant pinned to a mode, a constant equal to a conversion under a
        rounding-mode constant, or a comparison of a guarded conversion to a bit-vector with a
        numeral."""
        r = self.r
        c = r.random()
        rmc = r.choice(self.consts["RoundingMode"])
        if c < 0.25:
            return "(= %s %s)" % (rmc, r.choice(RMS))
        sort = r.choice(self.fp_sorts())
        e, s = self.fmt_of(sort)
        x = r.choice(self.consts[sort])
        if c < 0.55:
            if self.widths and not self.interval and r.random() < 0.4:
                w = r.choice(self.widths)
                arg = "#b" + format(r.randrange(1 << w), "0%db" % w) if self.no_conv else \
                    self.bv_term("(_ BitVec %d)" % w, depth)
                conv = "((_ %s %d %d) %s %s)" % (r.choice(["to_fp", "to_fp_unsigned"]), e, s,
                                                 rmc, arg)
            else:
                value = r.choice(["0.1", "(- 0.1)", "0.3333", "(- 2.5)", "1000000.0", "(/ 1 3)",
                                  "(- (/ 7 3))", "0.0000001", "17.0", "(- 0.75)"])
                conv = "((_ to_fp %d %d) %s %s)" % (e, s, rmc, value)
            return "(%s %s %s)" % (r.choice(["=", "fp.eq", "fp.leq", "fp.lt"]), x, conv)
        if self.no_conv or self.interval:
            return "(fp.%s %s)" % (r.choice(["isNormal", "isSubnormal", "isZero"]),
                                   self.from_pieces(e, s, depth))
        if c < 0.75:
            return "(fp.%s %s)" % (r.choice(["isNormal", "isSubnormal", "isZero", "isNaN",
                                             "isInfinite", "isNegative"]),
                                   self.from_pieces(e, s, depth))
        w = r.choice(self.widths or [r.randint(2, 13)])
        t = self.to_bv(w, depth)
        k = "#b" + format(r.randrange(1 << w), "0%db" % w)
        return "(%s %s %s)" % (r.choice(["=", "bvslt", "bvult", "bvuge", "bvsge"]), t, k)

    def translate(self, text):
        # cvc5 reads a negative real numeral only where the logic has reals.
        text = re.sub(r"\(set-logic QF_\w*FP\)", "(set-logic ALL)", text)
        # The free rounding-mode constants take one of tarnsol's four modes for the oracle too.
        for c in self.free_rms:
            decl = "(declare-fun %s () RoundingMode)" % c
            text = text.replace(decl, decl + "\n" + self.restrict(c))
        return text

    @staticmethod
    def restrict(c):
        return "(assert (or %s))" % " ".join("(= %s %s)" % (c, m) for m in RMS)

    def decls(self):
        # The rounding-mode constants take one of the four modes the system reads; the
        # oracle's checks of models and cores declare them the same way.
        out = Gen.decls(self)
        out += [self.restrict(c) for c in self.consts["RoundingMode"] if c not in self.free_rms]
        return out


def exact_in(v, e, s):
    """Whether the integer v is a finite value of the format (e exponent bits, s significand
    bits including the hidden one)."""
    m = abs(v)
    if m == 0:
        return True
    bits = m.bit_length()
    while m % 2 == 0:
        m //= 2
    emax = (1 << (e - 1)) - 1
    return m.bit_length() <= s and bits - 1 <= emax
