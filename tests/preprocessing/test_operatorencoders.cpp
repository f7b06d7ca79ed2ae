// The operator encoders checked by evaluation: with numeral arguments the axioms hold when the
// encoded term (and every fresh constant) takes its intended value, and for the exactly
// defined operators they fail for every other value in a small range. Exact axiom lists where
// the shape itself is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "encoderfixture.h"
#include "numbers/numbers.h"

namespace tarn {
namespace {

using V = std::vector<Term_ const*>;

struct OperatorEncoders : EncoderFixture {};

// Division rounded down, where C++ division rounds toward zero. The quotient is lowered by one if
// there is a remainder and the signs differ: -7 / 2 gives -3 with a remainder, so the result is
// -4. The divisor must not be zero.
long floor_div(long a, long b) {
    long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The two axioms must accept the floor and reject its neighbours up to two away on both sides. The
// samples include negative fractions, where rounding down and rounding toward zero differ: -1/3
// has floor -1.
TEST_F(OperatorEncoders, FloorIsExact) {
    Term_ const* x = var("x", Real);
    Term_ const* t = tm.make_floor(x);
    V ax = axioms_of(t);
    ASSERT_EQ(ax.size(), 2u);
    for (auto [n, d] : std::vector<std::pair<long, long>>{{7, 2}, {-7, 2}, {3, 1}, {-3, 1},
                                                          {0, 1}, {1, 3}, {-1, 3}}) {
        const long f = floor_div(n, d);
        for (long k = f - 2; k <= f + 2; ++k) {
            EXPECT_EQ(verdict(ax, {x, t}, {rat(n, d), num(k)}), k == f) << n << "/" << d << " " << k;
        }
    }
}

// The encoding brings in two fresh integers, X for the quotient and Y for the remainder. The right
// truth value must be accepted with suitable X and Y, and the wrong one rejected for each pair
// tried.
TEST_F(OperatorEncoders, CongruenceIsExactWithItsConstants) {
    Term_ const* a = var("a", Int);
    Term_ const* b = var("b", Int);
    for (long n : {2L, 3L, 5L}) {
        Term_ const* t = tm.make_int_modular_congruence(QNumber(n), a, b);
        V ax = axioms_of(t);
        ASSERT_EQ(ax.size(), 4u);
        const std::string id = std::to_string(t->get_id());
        // The names are rebuilt from the term's id, so this test depends on the encoder's naming
        // scheme.
        Term_ const* X = named(".int_mod_x_" + id, Int);
        Term_ const* Y = named(".int_mod_y_" + id, Int);
        EXPECT_TRUE(enc().get_added_constants().find(X) != enc().get_added_constants().end());
        EXPECT_TRUE(enc().get_added_constants().find(Y) != enc().get_added_constants().end());
        for (long va = -4; va <= 4; ++va) {
            for (long vb = -4; vb <= 4; ++vb) {
                const long diff = va - vb;
                const bool truth = diff % n == 0;
                // The witnesses satisfy diff = n * X + Y when the congruence fails: for n = 3 and
                // diff = -4, X is -2 and Y is 2. When it holds the remainder would be 0, and Y is
                // set to 1 instead, which lies between 1 and n - 1 for each n used.
                const long xv = floor_div(diff, n);
                const long yv = truth ? 1 : diff - n * xv;
                Term_ const* tv = truth ? tm.make_true() : tm.make_false();
                EXPECT_EQ(verdict(ax, {a, b, t, X, Y}, {num(va), num(vb), tv, num(xv), num(yv)}), 1);
                Term_ const* wrong = truth ? tm.make_false() : tm.make_true();
                // With a and b in -4..4 the difference lies in -8..8, so the true quotient is at
                // most 4 in size and inside this range. Y goes past both ends of 0..n - 1 as well.
                for (long xs = -5; xs <= 5; ++xs) {
                    for (long ys = -1; ys <= n + 1; ++ys) {
                        ASSERT_EQ(verdict(ax, {a, b, t, X, Y},
                                          {num(va), num(vb), wrong, num(xs), num(ys)}),
                                  0);
                    }
                }
            }
        }
    }
    // Encoding again finds the same constants.
    const std::size_t before = enc().get_added_constants().size();
    // The modulus 3 was already encoded in the loop above, and the constants are named by term id,
    // so a second encoding must not add new ones.
    axioms_of(tm.make_int_modular_congruence(QNumber(3), a, b));
    EXPECT_EQ(enc().get_added_constants().size(), before);
}

// Checks x^(1/b) against whole numbers. For an even b the negative candidate must fail although
// its power fits: -2 squared is 4, yet only 2 is accepted. For an odd b a negative argument has a
// negative root, as -8 and -2 show.
TEST_F(OperatorEncoders, RootsAreExactAndEvenRootsNonNegative) {
    Term_ const* x = var("x", Real);
    struct Case {
        long b, xv, root;
    };
    for (Case c : std::vector<Case>{{2, 4, 2}, {2, 9, 3}, {3, -8, -2}, {3, 27, 3}, {4, 16, 2}}) {
        Term_ const* t = tm.make_pow(x, rat(1, c.b));
        V ax = axioms_of(t);
        ASSERT_FALSE(ax.empty());
        for (long k = -4; k <= 4; ++k) {
            EXPECT_EQ(verdict(ax, {x, t}, {num(c.xv), num(k)}), k == c.root)
                << c.xv << "^(1/" << c.b << ") " << k;
        }
    }
}

// Guards the size of the power axiom when the root has a huge degree. A million is below 2^20, so
// about twenty squarings reach it, well within the limit, whereas a chain with one node per factor
// would not fit.
TEST_F(OperatorEncoders, HugeRootDenominatorStaysSmall) {
    Term_ const* x = var("x", Real);
    Term_ const* t = tm.make_pow(x, rat(1, 1000000));
    V ax = axioms_of(t);
    ASSERT_EQ(ax.size(), 2u);
    // Distinct subterms of the power axiom.
    std::vector<Term_ const*> todo{ax[0]};
    // Counts each shared subterm once. It also keeps the walk short: without it, a nest of
    // squarings would double the visits at each level.
    hsh::HashSet<Term_ const*> seen;
    while (!todo.empty()) {
        Term_ const* u = todo.back();
        todo.pop_back();
        if (!seen.insert(u).second) continue;
        for (Term_ const* c : *u) todo.push_back(c);
    }
    EXPECT_LT(seen.size(), 200u);
}

TEST_F(OperatorEncoders, GeneralPowerNeedsAnIntegerExponent) {
    Term_ const* x = var("x", Real);
    Term_ const* r = var("r", Real);
    Term_ const* n = var("n", Int);
    // A real exponent that is not a numeral has no encoding and must be reported as an error.
    EXPECT_THROW(axioms_of(tm.make_pow(x, r)), TermManager::error);
    // The failure leaves nothing behind: the next call works.
    V ax = axioms_of(tm.make_pow(x, n));
    EXPECT_EQ(ax.size(), 16u);  // 3 + 4 congruence + 3 + 1 + 5
}

// The bit-vector must equal x modulo 2^w, negative x included. The fresh constant Y carries the
// quotient.
TEST_F(OperatorEncoders, IntToBvIsExactModuloThePower) {
    Term_ const* x = var("x", Int);
    for (std::uint64_t w = 1; w <= 4; ++w) {
        Term_ const* t = tm.make_int_to_bv(w, x);
        V ax = axioms_of(t);
        Term_ const* Y = named(".int2bv_y_" + std::to_string(t->get_id()), Int);
        const long k = 1L << w;
        for (long xv = -9; xv <= 9; ++xv) {
            // The remainder is moved into 0..k - 1, because C++ gives it the sign of the dividend:
            // for x = -5 and k = 4 it is -1, then 3 after adding k, and the last % leaves that 3.
            const long tv = ((xv % k) + k) % k;
            // For a negative x the witness is the quotient of its magnitude, not the floor: x = -5
            // with k = 4 gives 1.
            const long yv = xv >= 0 ? xv / k : (-xv) / k;
            EXPECT_EQ(verdict(ax, {x, t, Y}, {num(xv), bvnum(tv, w), num(yv)}), 1) << xv;
            for (long other = 0; other < k; ++other) {
                if (other == tv) continue;
                // The largest true quotient is 4, for |x| = 9 and k = 2, so this range goes well
                // past it. No quotient may rescue a wrong bit-vector.
                for (long ys = 0; ys <= 12; ++ys) {
                    ASSERT_EQ(verdict(ax, {x, t, Y}, {num(xv), bvnum(other, w), num(ys)}), 0);
                }
            }
        }
    }
}

// Checks the unsigned and signed readings of the same bit-vector side by side, for every value of
// widths 1 to 4.
TEST_F(OperatorEncoders, BvToIntIsExact) {
    for (std::uint64_t w = 1; w <= 4; ++w) {
        // The width is part of the name, so each width gets a constant of its own.
        Term_ const* x = bv("x" + std::to_string(w), w);
        Term_ const* u = tm.make_int_from_ubv(x);
        Term_ const* s = tm.make_int_from_sbv(x);
        V ua = axioms_of(u);
        V sa = axioms_of(s);
        EXPECT_EQ(ua.size(), 2 * w + 3);
        const long k = 1L << w;
        for (long xv = 0; xv < k; ++xv) {
            // Two's complement: the upper half of the values stands for negatives, so with w = 3
            // the value 6 reads as -2.
            const long sv = xv >= k / 2 ? xv - k : xv;
            // The range contains both xv and xv - k for every xv, so neither conversion can get
            // away with accepting the other's reading.
            for (long v = -k - 1; v <= k + 1; ++v) {
                EXPECT_EQ(verdict(ua, {x, u}, {bvnum(xv, w), num(v)}), v == xv);
                EXPECT_EQ(verdict(sa, {x, s}, {bvnum(xv, w), num(v)}), v == sv);
            }
        }
    }
}

// Division with a nonzero divisor is the same under both settings; for a zero divisor the result
// is either fixed to 0 or left to an uninterpreted function.
TEST_F(OperatorEncoders, DivisionByZero) {
    Term_ const* x = var("x", Real);
    Term_ const* y = var("y", Real);
    for (bool uf : {false, true}) {
        cfg.na_div_by_zero_uf = uf;
        // Drops the encoder of the previous round, so that the changed setting is not mixed with
        // its state.
        encoder.reset();
        Term_ const* t = tm.make_divide(x, y);
        V ax = axioms_of(t);
        ASSERT_EQ(ax.size(), 2u);
        EXPECT_EQ(verdict(ax, {x, y, t}, {num(3), num(2), rat(3, 2)}), 1);
        EXPECT_EQ(verdict(ax, {x, y, t}, {num(3), num(2), num(1)}), 0);
        if (!uf) {
            EXPECT_EQ(verdict(ax, {x, y, t}, {num(3), num(0), num(0)}), 1);
            EXPECT_EQ(verdict(ax, {x, y, t}, {num(3), num(0), num(1)}), 0);
        } else {
            // The result of dividing by zero becomes a function of x alone: its value is open, but
            // equal dividends must get equal results. The symbol is rebuilt by name and type, so
            // it has to match the encoder's spelling.
            Symbol const* f = tm.make_symbol(".uf.SymbolTag::DIVIDE", tm.get_function_type({Real}, Real));
            Term_ const* fx = tm.make_uninterpreted_function(f, {x});
            EXPECT_EQ(ax[1], tm.make_or(tm.make_not(tm.make_equal(y, num(0))), tm.make_equal(t, fx)));
        }
    }
}

// When a factor is an ite over numerals, each branch gets its own axiom, in which the product has
// a numeral coefficient: 2*y under c, 3*y otherwise.
TEST_F(OperatorEncoders, ProductsWithIteFactors) {
    Term_ const* c = var("c", Bool);
    Term_ const* y = var("y", Int);
    Term_ const* z = var("z", Int);
    Term_ const* t = tm.make_times(tm.make_term_ite(c, num(2), num(3)), y);
    V ax = axioms_of(t);
    // The else branch comes first.
    V want{tm.make_or(tm.make_not(tm.make_not(c)), tm.make_equal(t, tm.make_times(num(3), y))),
           tm.make_or(tm.make_not(c), tm.make_equal(t, tm.make_times(num(2), y)))};
    // The ite factor has its own two axioms after the product's.
    ASSERT_GE(ax.size(), 2u);
    // Only the leading axioms are compared, as those of the ite itself follow them.
    EXPECT_EQ(V(ax.begin(), ax.begin() + 2), want);
    // A non-numeral leaf gives nothing for the product.
    Term_ const* t2 = tm.make_times(tm.make_term_ite(c, num(2), z), y);
    EXPECT_EQ(axioms_of(t2).size(), 2u);  // the ite's own
}

// The axioms tie the product's sign to the signs of its factors, and to zero when a factor is
// zero. They are not exact, so the test does not try values that are wrong in size but right in
// sign.
TEST_F(OperatorEncoders, ZeroLineFixesTheSign) {
    cfg.times_zero_line = true;
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    Term_ const* t = tm.make_times(x, y);
    V ax = axioms_of(t);
    ASSERT_EQ(ax.size(), 3u);
    for (long a = -2; a <= 2; ++a) {
        for (long b = -2; b <= 2; ++b) {
            EXPECT_EQ(verdict(ax, {x, y, t}, {num(a), num(b), num(a * b)}), 1);
            // Picks a value with the wrong sign: for 2 and -1 the product is -2 and the wrong
            // value 2. A zero product has no opposite, so 1 is used.
            const long wrong = a * b == 0 ? 1 : -a * b;
            EXPECT_EQ(verdict(ax, {x, y, t}, {num(a), num(b), num(wrong)}), 0);
        }
    }
}

// The shape is compared directly, including the order of the axioms. All three are guarded by -1
// <= x <= 1, so nothing is said about the arcsine outside that interval; inside it the result lies
// between -pi/2 and pi/2.
TEST_F(OperatorEncoders, ArcsineIsThePrincipalValue) {
    Term_ const* x = var("x", Real);
    Term_ const* t = tm.make_asin(x);
    V ax = axioms_of(t);
    Term_ const* g = tm.make_and(tm.make_leq(num(-1), x), tm.make_leq(x, num(1)));
    Term_ const* pi = tm.make_pi();
    V want{tm.make_or(tm.make_not(g), tm.make_equal(tm.make_sin(t), x)),
           tm.make_or(tm.make_not(g), tm.make_leq(tm.make_times(rat(-1, 2), pi), t)),
           tm.make_or(tm.make_not(g), tm.make_leq(t, tm.make_times(rat(1, 2), pi)))};
    EXPECT_EQ(ax, want);
}

// log(x) is tied to exp for positive x only, and log(x) itself stays in the formula.
TEST_F(OperatorEncoders, LogIsTheInverseOfExpForPositiveArguments) {
    Term_ const* x = var("x", Real);
    Term_ const* t = tm.make_log(x);
    V ax;
    // encode returns the formula and appends the axioms to ax; getting t back shows that the log
    // was not replaced.
    EXPECT_EQ(enc().encode(t, &ax), t);
    ASSERT_EQ(ax.size(), 1u);
    Term_ const* e = tm.make_exp(t);
    EXPECT_EQ(ax[0], tm.make_or(tm.make_leq(x, num(0)), tm.make_equal(e, x)));
    // With exp(log(x)) standing for a value of its own: any value for x <= 0, exactly x above.
    for (long xv : {-3L, 0L, 1L, 5L}) {
        for (long ev : {-3L, 0L, 1L, 5L}) {
            EXPECT_EQ(verdict(ax, {x, e}, {num(xv), num(ev)}), xv <= 0 || ev == xv)
                << xv << " " << ev;
        }
    }
    // Under a product the log is encoded once, at the product's leaf.
    Term_ const* y = var("y", Real);
    V nested = axioms_of(tm.make_leq(tm.make_times(num(2), tm.make_log(y)), y));
    // Looks for the axiom anywhere in the list, because the surrounding product and comparison may
    // contribute axioms of their own.
    EXPECT_NE(std::find(nested.begin(), nested.end(),
                        tm.make_or(tm.make_leq(y, num(0)),
                                   tm.make_equal(tm.make_exp(tm.make_log(y)), y))),
              nested.end());
}

// With this setting a zero divisor makes the quotient a function of the dividend. The axiom
// depends on b being zero, so a nonzero numeral divisor such as 3 needs none.
TEST_F(OperatorEncoders, BvDivisionByZeroIsAFunctionOfTheDividend) {
    cfg.bv_div_by_zero_uf = true;
    Term_ const* a = bv("a", 8);
    Term_ const* b = bv("b", 8);
    Term_ const* t = tm.make_bv_udiv(a, b);
    Symbol const* f = tm.make_symbol(".uf.SymbolTag::BV_UDIV.8",
                                     tm.get_function_type({tm.get_bv_type(8)}, tm.get_bv_type(8)));
    V ax = axioms_of(t);
    EXPECT_EQ(ax, V{tm.make_or(tm.make_not(tm.make_equal(b, bvnum(0, 8))),
                               tm.make_equal(t, tm.make_uninterpreted_function(f, {a})))});
    EXPECT_TRUE(axioms_of(tm.make_bv_udiv(a, bvnum(3, 8))).empty());
}

TEST_F(OperatorEncoders, FpToBvIsReplacedInAssertionsAndInEncode) {
    cfg.fp_to_bv_overflow_uf = true;
    Term_ const* x = var("x", tm.get_fp_type(8, 23));
    Term_ const* rne = tm.make_fprounding_even();
    Term_ const* t = tm.make_fp_to_ubv(8, rne, x);
    Type const* b8 = tm.get_bv_type(8);
    Symbol const* f = tm.make_symbol(
        ".uf.SymbolTag::FP_TO_UBV.8_23_8",
        tm.get_function_type({tm.get_fprounding_type(), tm.get_fp_type(8, 23)}, b8));
    Term_ const* u = tm.make_uninterpreted_function(f, {rne, x});
    Term_ const* atom = tm.make_equal(t, bvnum(1, 8));
    V ax;
    // encode puts the replacement u into the atom and returns the axiom separately, while calling
    // the encoder on the atom, as done below, gives the conjunction of the two.
    EXPECT_EQ(enc().encode(atom, &ax), tm.make_equal(u, bvnum(1, 8)));
    ASSERT_EQ(ax.size(), 1u);
    Term_ const* out = enc()(atom);
    EXPECT_EQ(out, tm.make_and(tm.make_equal(u, bvnum(1, 8)), ax[0]));
    // The range [0, 256) of the rounded value guards u = t.
    Term_ const* v = tm.make_fp_round_to_int(rne, x);
    Term_ const* L = tm.make_fp_rat_number(QNumber(0), 8, 23, rne);
    Term_ const* H = tm.make_fp_rat_number(QNumber(256), 8, 23, rne);
    Term_ const* guard = tm.make_and(
        tm.make_and(tm.make_and(tm.make_fp_le(L, v), tm.make_fp_lt(v, H)),
                    tm.make_not(tm.make_fp_isnan(v))),
        tm.make_not(tm.make_fp_isinf(v)));
    EXPECT_EQ(ax[0], tm.make_or(tm.make_not(guard), tm.make_equal(u, t)));
    EXPECT_GE(steps(), 2u);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Whether `sub` occurs in `t` (iteratively).
bool occurs(Term_ const* sub, Term_ const* t) {
    // The walk starts at t itself, so a term occurs in itself.
    std::vector<Term_ const*> todo{t};
    while (!todo.empty()) {
        Term_ const* u = todo.back();
        todo.pop_back();
        if (u == sub) return true;
        for (Term_ const* a : *u) todo.push_back(a);
    }
    return false;
}

// Replaced conversions under other encoded operators: each encoded term of the rewritten
// formula is the one its axioms define (an ite whose axioms name the original conversion would
// leave the formula's ite, over the replacement, free).
TEST_F(OperatorEncoders, EncodedTermsOverReplacedConversionsKeepTheirAxioms) {
    cfg.fp_to_bv_overflow_uf = true;
    Term_ const* x = var("x", tm.get_fp_type(8, 23));
    Term_ const* c = var("c", Bool);
    Term_ const* b = bv("b", 4);
    Term_ const* rne = tm.make_fprounding_even();
    Term_ const* sbv = tm.make_fp_to_sbv(4, rne, x);
    Term_ const* ubv = tm.make_fp_to_ubv(4, rne, x);
    // A conversion of a conversion: the outer one's argument holds the inner replacement.
    Term_ const* nested =
        tm.make_fp_to_ubv(4, rne, tm.make_fp_from_ubv(8, 24, rne, tm.make_bv_add(ubv, b)));
    // They place replaced conversions under an ite, under an integer conversion, inside another
    // conversion, and under nested ites that mix these.
    const std::vector<Term_ const*> formulas{
        eq(tm.make_term_ite(c, sbv, b), bvnum(5, 4)),
        eq(tm.make_int_from_ubv(tm.make_term_ite(c, b, ubv)), num(3)),
        eq(nested, bvnum(2, 4)),
        eq(tm.make_term_ite(c, nested, tm.make_term_ite(Not(c), sbv, b)), bvnum(1, 4)),
    };
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        SCOPED_TRACE(i);
        V ax;
        // From here on r must be free of the original conversions; they may remain only in the
        // axioms, which relate them to their replacements.
        Term_ const* r = enc().encode(formulas[i], &ax);
        std::vector<Term_ const*> todo{r};
        std::size_t checked = 0;
        while (!todo.empty()) {
            Term_ const* u = todo.back();
            todo.pop_back();
            for (Term_ const* a : *u) todo.push_back(a);
            const SymbolTag::tag tag = tm.get_tag(u->get_symbol());
            EXPECT_NE(tag, SymbolTag::FP_TO_SBV);
            EXPECT_NE(tag, SymbolTag::FP_TO_UBV);
            // Of the operators used here, these two keep their place in the formula and get their
            // meaning from axioms, so each one found in r has to be mentioned by some axiom.
            if (tag != SymbolTag::ITE && tag != SymbolTag::INT_FROM_UBV) continue;
            ++checked;
            bool defined = false;
            for (Term_ const* a : ax) defined = defined || occurs(u, a);
            EXPECT_TRUE(defined) << u->to_shallow_str();
        }
        // Formula 2 is just the nested conversion compared with a numeral. It contains no ite or
        // integer conversion, so zero checks are fine there; elsewhere zero would mean that the
        // loop tested nothing.
        if (i != 2) {
            EXPECT_GT(checked, 0u);
        }
        // Every conversion that an axiom relates to its replacement sits over replaced
        // arguments only.
        for (Term_ const* a : ax) {
            std::vector<Term_ const*> in{a};
            while (!in.empty()) {
                Term_ const* u = in.back();
                in.pop_back();
                for (Term_ const* k : *u) in.push_back(k);
                const SymbolTag::tag tag = tm.get_tag(u->get_symbol());
                if (tag != SymbolTag::FP_TO_SBV && tag != SymbolTag::FP_TO_UBV) continue;
                // For the nested case this means that the outer conversion's axiom is stated over
                // the inner replacement plus b, not over ubv plus b.
                for (Term_ const* k : *u) {
                    EXPECT_FALSE(occurs(ubv, k) || occurs(sbv, k)) << u->to_shallow_str();
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Formats whose largest finite value is no integer: 3.75 in (2, 3), 3.5 in (2, 2), 15.5 in
// (3, 4). Rounding it to an integer overflows the format; the guard must still see the
// integer 4, 4 and 16 (or their negatives).
TEST_F(OperatorEncoders, FpToBvGuardSeesIntegersBeyondTheFormat) {
    cfg.fp_to_bv_overflow_uf = true;
    // One conversion and one candidate result: the format (e, m), signed or unsigned, the target
    // width w, the rounding mode, and the bit pattern `value` that the axioms should accept (1) or
    // reject (0).
    struct Row {
        unsigned e, m;
        bool sbv;
        unsigned w;
        long num;  // x = num / 4
        bool rtz;
        unsigned value;
        int expected;
    };
    // 3.75 rounds to 4 by nearest and to 3 toward zero. In 3 signed bits -4 is the pattern 4 and
    // fits, but +4 does not, so there any value is accepted; the same goes for 4 in 2 unsigned
    // bits. The ties 3.5 and 15.5 go to the even 4 and 16, and -16 in 8 bits is 240.
    const Row rows[] = {
        {2, 3, false, 4, 15, false, 4, 1},  {2, 3, false, 4, 15, false, 15, 0},
        {2, 3, false, 4, 15, true, 3, 1},   {2, 3, false, 4, 15, true, 15, 0},
        {2, 3, true, 3, -15, false, 4, 1},  {2, 3, true, 3, -15, false, 0, 0},
        {2, 3, true, 3, 15, false, 1, 1},   {2, 3, false, 2, 15, false, 1, 1},
        {2, 2, false, 3, 14, false, 4, 1},  {2, 2, false, 3, 14, false, 3, 0},
        {3, 4, true, 8, 62, false, 16, 1},  {3, 4, true, 8, 62, false, 108, 0},
        {3, 4, true, 8, 62, true, 15, 1},   {3, 4, true, 8, -62, false, 240, 1},
    };
    for (const Row& r : rows) {
        // The format is part of the name because x has a different type in each format.
        Term_ const* x = var("x" + std::to_string(r.e) + "_" + std::to_string(r.m),
                             tm.get_fp_type(r.e, r.m));
        Term_ const* rm = r.rtz ? tm.make_fprounding_zero() : tm.make_fprounding_even();
        Term_ const* t = r.sbv ? tm.make_fp_to_sbv(r.w, rm, x) : tm.make_fp_to_ubv(r.w, rm, x);
        V ax;
        Term_ const* u = enc().encode(t, &ax);
        // The conversion must have been replaced, as otherwise the verdict below would assign a
        // value to the wrong term.
        ASSERT_NE(u, t);
        // The multiples of a quarter used here are exact in their formats, so the rounding mode
        // passed here does not change x; it matters only in the conversion.
        Term_ const* n = tm.make_fp_rat_number(QNumber(r.num, 4), r.e, r.m, rm);
        EXPECT_EQ(verdict(ax, {u, x}, {bvnum(r.value, r.w), n}), r.expected)
            << "(" << r.e << "," << r.m << ") " << (r.sbv ? "sbv " : "ubv ") << r.w << " "
            << r.num << "/4 -> " << r.value;
    }
}

}  // namespace
}  // namespace tarn
