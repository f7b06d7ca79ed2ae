// Integer formulas back to bit-vectors: the translation table with numeral widths, widening,
// fractions under floors, congruences, and the shapes that translate to null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpolation/bvliaencoder.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using bv::lazy::BvLiaEncoder;

// Two managers keep the languages apart: x, y and z live in bv, and X, Y and Z are the integer
// variables that enc ties to them. make_bv() maps an integer constant back through that tie, which
// is why "u" in the table gives null. y is twice as wide as the others, so formulas that mix them
// need widening.
struct LiaBackTest : ::testing::Test {
    TermManager bv;
    TermManager lia;
    BvLiaEncoder enc{&bv, &lia, false};
    Term_ const *x, *y, *z, *X, *Y, *Z;

    LiaBackTest() {
        x = bvar("x", 8);
        y = bvar("y", 16);
        z = bvar("z", 8);
        // The last two arguments are the top and bottom bit, so each variable stands for the full
        // width of its term.
        X = enc.lia_variable(x, 7, 0);
        Y = enc.lia_variable(y, 15, 0);
        Z = enc.lia_variable(z, 7, 0);
    }
    Term_ const* bvar(const char* name, std::uint64_t w) {
        return bv.make_constant(bv.make_symbol(name, bv.get_bv_type(w)));
    }
    Term_ const* n8(int v) { return bv.make_bv_number(v, 8); }
    Term_ const* n16(int v) { return bv.make_bv_number(v, 16); }
    Term_ const* i(long v) { return lia.make_number(QNumber(v)); }
    Term_ const* q(long n, long d) { return lia.make_number(QNumber(n, d)); }
};

// Results are compared by pointer, so the translation has to build the very term in the expected
// column, down to the factor 1 in the fraction row.
TEST_F(LiaBackTest, TranslationTable) {
    struct Case {
        const char* what;
        Term_ const* lia_formula;
        bool is_unsigned;
        Term_ const* expected;
    };
    // Some rows worked out: 300 doesn't fit in 8 bits and becomes 300 - 256 = 44, but stays 300
    // beside the 16-bit y. The fraction 1/3 under a floor turns into a product by 1 and a division
    // by 3. A congruence modulo 300 is a plain equality, since two 8-bit values differ by at most
    // 255.
    const std::vector<Case> cases = {
        {"widened sum, numeral at the wider width", lia.make_leq(lia.make_plus(X, Y), i(300)), true,
         bv.make_bv_ule(bv.make_bv_add(bv.make_bv_zero_extend(8, x), y), n16(300))},
        {"signed reading", lia.make_leq(lia.make_plus(X, Y), i(300)), false,
         bv.make_bv_sle(bv.make_bv_add(bv.make_bv_sign_extend(8, x), y), n16(300))},
        {"negative numeral", lia.make_equal(X, i(-3)), true,
         bv.make_equal(x, bv.make_bv_sub(n8(0), n8(3)))},
        {"numeral reduced modulo 2^8", lia.make_equal(X, i(300)), true, bv.make_equal(x, n8(44))},
        {"fraction under a floor", lia.make_leq(lia.make_floor(lia.make_times(q(1, 3), X)), Z),
         true, bv.make_bv_ule(bv.make_bv_udiv(bv.make_bv_mul(n8(1), x), n8(3)), z)},
        {"numeral shared by two widths", lia.make_and(lia.make_leq(X, i(5)), lia.make_leq(Y, i(5))),
         true,
         bv.make_and(bv.make_bv_ule(bv.make_bv_zero_extend(8, x), n16(5)),
                     bv.make_bv_ule(y, n16(5)))},
        {"congruence modulo 4", lia.make_int_modular_congruence(QNumber(4), X, Z), true,
         bv.make_equal(bv.make_bv_urem(x, n8(4)), z)},
        {"congruence modulo 300", lia.make_int_modular_congruence(QNumber(300), X, Z), true,
         bv.make_equal(x, z)},
        {"true", lia.make_true(), true, bv.make_true()},
        {"connectives", lia.make_or(lia.make_not(lia.make_leq(X, Z)), lia.make_false()), true,
         bv.make_or(bv.make_not(bv.make_bv_ule(x, z)), bv.make_false())},
        {"floor without a fraction is its argument", lia.make_leq(lia.make_floor(X), Z), true,
         bv.make_bv_ule(x, z)},
        // Out of shape: null rather than a wrong term.
        {"numeral at the root", i(5), true, nullptr},
        {"numerals without a bit-vector sibling", lia.make_leq(i(3), i(5)), true, nullptr},
        {"fraction outside every floor", lia.make_leq(lia.make_times(q(1, 3), X), Z), true,
         nullptr},
        {"a fraction is translated afresh after its floor",
         lia.make_and(lia.make_leq(lia.make_times(q(1, 3), X), Z),
                      lia.make_leq(lia.make_floor(lia.make_times(q(1, 3), X)), Z)),
         true, nullptr},
        {"constant that stands for nothing",
         lia.make_leq(X, lia.make_constant(lia.make_symbol("u", lia.get_int_type()))), true,
         nullptr},
        {"operator without a translation", lia.make_leq(lia.make_divide(X, i(2)), Z), true,
         nullptr},
    };
    // One encoder serves the whole table, and its first two rows share a formula, so a translation
    // kept from the unsigned call must not answer the signed one.
    for (const Case& c : cases) {
        Term_ const* got = enc.make_bv(c.lia_formula, c.is_unsigned);
        EXPECT_EQ(got, c.expected) << c.what << ": " << (got ? got->to_str() : "null");
    }
}

TEST_F(LiaBackTest, Extend) {
    // The number is the target width, not the count of added bits: 12 adds 4 to an 8-bit term, and
    // 8 returns the term itself.
    EXPECT_EQ(enc.extend(x, 8, true), x);
    EXPECT_EQ(enc.extend(x, 12, true), bv.make_bv_zero_extend(4, x));
    EXPECT_EQ(enc.extend(x, 12, false), bv.make_bv_sign_extend(4, x));
}

}  // namespace
}  // namespace tarn
