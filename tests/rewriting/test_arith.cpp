/*
 * Checks the arithmetic simplifications of the term manager and the polynomial normaliser beneath
 * them. Most tests build a term through the simplifying make functions and compare it by pointer
 * with the expected term, assembled from a symbol and its children with plain; this works because
 * equal terms are one shared object. The operand order in the expected terms depends on the order
 * in which the fixture creates its variables. The last two tests call the polynomial functions
 * directly and look at monomials, coefficients and constant, including on a term whose sharing
 * makes a walk over its full tree impossible.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace {

using termsimpl::TermVec;
using testing_rw::Simp;

struct Arith : Simp {
    Term_ const* x = var("x", i);  // created first: smaller id
    Term_ const* y = var("y", i);
    Term_ const* q = var("q", r);
    Term_ const* rq = var("rq", r);

    Symbol const* ip = tm.get_int_plus_symbol();
    Symbol const* rp = tm.get_rat_plus_symbol();
    Symbol const* it = tm.get_int_times_symbol();
    Symbol const* rt = tm.get_rat_times_symbol();
    Symbol const* ileq = tm.get_int_leq_symbol();
    Symbol const* rleq = tm.get_rat_leq_symbol();
    Symbol const* ieq = tm.get_int_eq_symbol();

    // Subtraction is expressed as a + (-1) * c through the simplifying functions, so the atoms
    // below receive the same form a caller would build.
    Term_ const* minus(Term_ const* a, Term_ const* c) {
        return tm.make_plus(a, tm.make_times(num(-1), c));
    }
};

TEST_F(Arith, SumsProductsDivisionFloor) {
    struct Case {
        Term_ const* got;
        Term_ const* want;
    };
    // Division by the numeral 2 becomes multiplication by 1/2, while division by zero stays a
    // term. Floor rounds down, so -3/2 gives -2, and it moves integer summands outside: (x + 1/2)
    // + y becomes y + x because floor(1/2) is 0.
    const Case cases[] = {
        {tm.make_plus(num(2), num(3)), num(5)},
        {tm.make_plus(x, num(0)), x},
        {tm.make_plus(num(0), q), q},
        {tm.make_plus(y, x), plain(ip, {x, y})},
        {tm.make_plus(q, x), plain(rp, {x, q})},
        {tm.make_times(num(0), q), num(0)},
        {tm.make_times(q, num(0)), num(0)},
        {tm.make_times(num(1), x), x},
        {tm.make_times(x, num(3)), plain(it, {num(3), x})},
        {tm.make_times(num(3), x), plain(it, {num(3), x})},
        {tm.make_times(y, x), plain(it, {x, y})},
        {tm.make_times(num(1, 2), num(4)), num(2)},
        {tm.make_divide(q, num(0)), plain(tm.get_rat_divide_symbol(), {q, num(0)})},
        {tm.make_divide(q, num(2)), plain(rt, {num(1, 2), q})},
        {tm.make_divide(q, num(1)), q},
        {tm.make_divide(num(6), num(4)), num(3, 2)},
        {tm.make_floor(x), x},
        {tm.make_floor(num(3, 2)), num(1)},
        {tm.make_floor(num(-3, 2)), num(-2)},
        {tm.make_floor(plain(rp, {x, q})), tm.make_plus(x, plain(tm.get_floor_symbol(), {q}))},
        {tm.make_floor(plain(rp, {plain(rp, {x, num(1, 2)}), y})), tm.make_plus(y, x)},
        {tm.make_floor(plain(rp, {q, rq})), plain(tm.get_floor_symbol(), {plain(rp, {q, rq})})},
    };
    for (std::size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        // The index in the message tells which table row failed, since the rows have no names.
        EXPECT_EQ(cases[k].want, cases[k].got) << "case " << k << ": " << cases[k].got->to_str();
    }
    // The zero that replaces 0 * q has the type of x, not that of q, so this fold may change the
    // type of a product.
    EXPECT_EQ(i, type_of(tm.make_times(num(0), q)));
}

TEST_F(Arith, Powers) {
    Symbol const* pw = tm.get_pow_symbol();
    // Small integer exponents are rewritten to products and quotients, whereas a fractional
    // exponent on a variable leaves the power as it is.
    EXPECT_EQ(tm.make_times(q, q), tm.make_pow(q, num(2)));
    EXPECT_EQ(num(1), tm.make_pow(q, num(0)));
    EXPECT_EQ(tm.make_divide(num(1), q), tm.make_pow(q, num(-1)));
    EXPECT_EQ(plain(pw, {q, num(1, 2)}), tm.make_pow(q, num(1, 2)));
    EXPECT_EQ(num(1, 8), tm.make_pow(num(1, 2), num(3)));
    EXPECT_EQ(num(-8), tm.make_pow(num(-2), num(3)));
    EXPECT_EQ(num(1, 9), tm.make_pow(num(3), num(-2)));
    // Zero to a negative power turns into the term 1/0, in line with division by zero being left
    // unevaluated.
    EXPECT_EQ(plain(tm.get_rat_divide_symbol(), {num(1), num(0)}), tm.make_pow(num(0), num(-1)));
    // Large exponents are not unfolded term by term, nor folded into huge numerals.
    EXPECT_EQ(plain(pw, {q, num(2147483647)}), tm.make_pow(q, num(2147483647)));
    // The smallest int is written as a difference because 2147483648 does not fit an int. Its
    // negation does not fit either, which makes it the edge case for code that negates the
    // exponent.
    EXPECT_EQ(plain(pw, {q, num(-2147483647 - 1)}), tm.make_pow(q, num(-2147483647 - 1)));
    // The folded value would have about 1.6 million bits, so the power must stay symbolic.
    EXPECT_EQ(plain(pw, {num(3), num(1000000)}), tm.make_pow(num(3), num(1000000)));
    QNumber big;
    // 2^100 is still folded although it exceeds 64 bits. The assertion is fatal because big has no
    // meaning if the result is not a numeral.
    ASSERT_TRUE(tm.is_number(tm.make_pow(num(2), num(100))->get_symbol(), &big));
    EXPECT_EQ(BVNumber::pow2(100), big);
}

TEST_F(Arith, AtomsInLinearNormalForm) {
    Term_ const* t = tm.make_true();
    Term_ const* f = tm.make_false();
    Term_ const* x2 = plain(it, {num(2), x});
    struct Case {
        Term_ const* got;
        Term_ const* want;
    };
    // Integer atoms are divided by the common factor and their bound is rounded: 2x <= 3 gives x
    // <= 1, and 3 <= 2x gives 2 <= x. The equation 2x = 3 is false because 2 does not divide 3.
    // Rational atoms keep the exact bound, and dividing by -2 swaps the sides.
    const Case cases[] = {
        {tm.make_leq(tm.make_plus(x, num(1)), tm.make_plus(x, num(3))), t},
        {tm.make_leq(x, x), t},
        {tm.make_equal(q, q), t},
        {tm.make_leq(num(3), num(2)), f},
        {tm.make_equal(num(3), num(3)), t},
        {tm.make_leq(tm.make_times(num(2), x), num(3)), plain(ileq, {x, num(1)})},
        {tm.make_leq(num(3), tm.make_times(num(2), x)), plain(ileq, {num(2), x})},
        {tm.make_equal(tm.make_times(num(2), x), num(3)), f},
        {tm.make_equal(x, num(3, 2)), f},
        {tm.make_equal(num(3, 2), x), f},
        {tm.make_leq(x, y), plain(ileq, {x, y})},
        {tm.make_leq(minus(x, y), num(0)), plain(ileq, {x, y})},
        {tm.make_leq(num(0), minus(y, x)), plain(ileq, {x, y})},
        {tm.make_leq(y, x), plain(ileq, {y, x})},
        {tm.make_equal(minus(x, y), num(0)), plain(ieq, {x, y})},
        {tm.make_equal(y, x), plain(ieq, {x, y})},
        {tm.make_equal(num(5), x), plain(ieq, {x, num(5)})},
        {tm.make_leq(tm.make_plus(tm.make_times(num(6), x), tm.make_times(num(4), y)), num(2)),
         plain(ileq, {plain(ip, {plain(it, {num(3), x}), plain(it, {num(2), y})}), num(1)})},
        {tm.make_leq(tm.make_times(num(2), q), num(3)), plain(rleq, {q, num(3, 2)})},
        {tm.make_leq(tm.make_times(num(-2), q), num(3)), plain(rleq, {num(-3, 2), q})},
        {tm.make_equal(tm.make_plus(x, y), tm.make_plus(y, x)), t},
        {tm.make_leq(tm.make_plus(x2, num(1)), tm.make_times(num(3), y)),
         plain(ileq, {plain(ip, {x2, plain(it, {num(-3), y})}), num(-1)})},
    };
    for (std::size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        EXPECT_EQ(cases[k].want, cases[k].got) << "case " << k << ": " << cases[k].got->to_str();
    }
}

TEST_F(Arith, Congruences) {
    auto congr = [&](long n, Term_ const* a, Term_ const* c) {
        return tm.make_int_modular_congruence(QNumber(n), a, c);
    };
    Symbol const* c3 = tm.make_int_modular_congruence_symbol(QNumber(3));
    // Everything is congruent modulo 1. Otherwise a constant difference decides the atom: 5 leaves
    // 2 modulo 3 and gives false, 6 leaves 0 and gives true.
    EXPECT_EQ(tm.make_true(), congr(1, x, y));
    EXPECT_EQ(tm.make_false(), congr(3, tm.make_plus(x, num(5)), x));
    EXPECT_EQ(tm.make_true(), congr(3, tm.make_plus(x, num(6)), x));
    EXPECT_EQ(tm.make_true(), congr(3, num(7), num(1)));
    EXPECT_EQ(tm.make_false(), congr(3, num(7), num(-1)));
    Term_ const* xmy = plain(ip, {x, plain(it, {num(-1), y})});
    // The variables move to one side and the constant is reduced: x - y = 7 modulo 3 becomes
    // remainder 1. In the second case y - 4 = x turns into x - y = -4, whose remainder is 2.
    EXPECT_EQ(plain(c3, {xmy, num(1)}), congr(3, x, tm.make_plus(y, num(7))));
    // Leading coefficient made positive, remainder taken in [0, n).
    EXPECT_EQ(plain(c3, {xmy, num(2)}), congr(3, tm.make_plus(y, num(-4)), x));
}

TEST_F(Arith, PolyNormAndPolyToTerm) {
    TermVec monos;
    termsimpl::CoeffMap coeffs;
    QNumber k;
    bool all_int = false;
    // (6x + 3) - (9y/2 - 1/2) scaled: 12x - 9y + 7 over coprime coefficients 4x - 3y + 7/3.
    Term_ const* lhs = plain(ip, {plain(it, {num(6), x}), num(3)});
    Term_ const* rhs = plain(rp, {plain(rt, {y, num(9, 2)}), num(-1, 2)});
    termsimpl::poly_norm(&tm, lhs, rhs, true, monos, coeffs, k, all_int);
    // Fatal, since the next lines index the vector.
    ASSERT_EQ(2u, monos.size());
    EXPECT_EQ(x, monos[0]);
    EXPECT_EQ(y, monos[1]);
    EXPECT_EQ(QNumber(4), coeffs.find(x)->second);
    EXPECT_EQ(QNumber(-3), coeffs.find(y)->second);
    // Only the coefficients of the monomials decide the scaling, here a factor of 2/3, so the
    // constant 7/2 becomes 7/3 and may remain a fraction.
    EXPECT_EQ(QNumber(7, 3), k);
    EXPECT_TRUE(all_int);
    TermVec scratch;
    // The constant is not passed in, so the rebuilt term has only the monomials and the caller
    // must place the constant itself.
    EXPECT_EQ(plain(ip, {plain(it, {num(4), x}), plain(it, {num(-3), y})}),
              termsimpl::poly_to_term(&tm, monos, coeffs, scratch));

    TermVec none;
    termsimpl::CoeffMap nc;
    QNumber k2;
    termsimpl::poly_norm(&tm, minus(q, q), nullptr, true, none, nc, k2, all_int);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(all_int);  // q was met
    // An empty sum yields null rather than the numeral 0, so callers have to handle that case.
    EXPECT_EQ(nullptr, termsimpl::poly_to_term(&tm, none, nc, scratch));
}

TEST_F(Arith, PolyNormSumsOverSharedTerms) {
    // t(k+1) = (t(k) + 3*t(k)) + (y + 1) over t(0) = x: each level shares t(k) twice, so the
    // tree has 2^k copies of x and the form is 4^k x + (4^k - 1)/3 (y + 1).
    const int depth = 200;
    // Two levels give 16x + 5(y + 1), as (16 - 1)/3 = 5. At depth 200 the test can finish only if
    // coefficients are accumulated per distinct node and not per path.
    Term_ const* t = x;
    for (int k = 0; k < depth; ++k) {
        Term_ const* scaled = plain(it, {num(3), t});
        t = plain(ip, {plain(ip, {t, scaled}), plain(ip, {y, num(1)})});
    }
    QNumber four_k(1);
    for (int k = 0; k < depth; ++k) four_k *= QNumber(4);
    const QNumber sum = (four_k - QNumber(1)) / QNumber(3);

    termsimpl::PolyScratch poly;
    poly.compute(&tm, t, y, false);
    ASSERT_EQ(2u, poly.monomials.size());
    EXPECT_EQ(four_k, poly.coeff(x));
    // Subtracting y lowers its coefficient by one. The common factor 4 of both coefficients stays
    // because scaling is off; at depth 2 the form would be 16x + 4y + 5.
    EXPECT_EQ(sum - QNumber(1), poly.coeff(y));
    EXPECT_EQ(sum, poly.constant);

    // Twice the same shared root cancels to nothing.
    poly.compute(&tm, t, t, true);
    // The same object is used for a second computation, so compute must discard the monomials and
    // the constant of the first.
    EXPECT_TRUE(poly.monomials.empty());
    EXPECT_TRUE(poly.constant.is_zero());
}

}  // namespace
}  // namespace tarn
