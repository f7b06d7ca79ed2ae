/*
 * Checks the simplifications made while building connectives, if-then-else terms and equalities,
 * and the predicate termsimpl::is_value that tells which terms count as values. The results are
 * compared by pointer, so a simplified term must be the very object expected. The later tests
 * combine the two halves: equality of two array values is decided from their writes and defaults.
 * They expect true or false where the contents settle the matter and an undecided term where two
 * indices, or the size of the index sort, leave it open.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace {

using testing_rw::Simp;

struct Boolean : Simp {
    Term_ const* p = var("p", b);
    Term_ const* q = var("q", b);
    Term_ const* t = tm.make_true();
    Term_ const* f = tm.make_false();
    Term_ const* np = tm.make_not(p);
};

TEST_F(Boolean, ConnectivesFoldAndOrder) {
    struct Case {
        Term_ const* got;
        Term_ const* want;
    };
    // The reference term for both argument orders: and(q, p) and and(p, q) must both come out as
    // this one.
    Term_ const* pq = plain(tm.get_and_symbol(), {p, q});
    // The terms in the got column are built while the table is initialised, and the loop below
    // just compares pointers. iff with false is a negation, so iff(not p, false) becomes not(not
    // p), which folds on to p.
    const Case cases[] = {
        {tm.make_not(tm.make_not(p)), p},
        {tm.make_not(t), f},
        {tm.make_not(f), t},
        {tm.make_and(p, p), p},
        {tm.make_and(t, p), p},
        {tm.make_and(p, t), p},
        {tm.make_and(f, p), f},
        {tm.make_and(p, f), f},
        {tm.make_and(p, np), f},
        {tm.make_and(np, p), f},
        {tm.make_and(q, p), pq},
        {tm.make_and(p, q), pq},
        {tm.make_or(p, p), p},
        {tm.make_or(t, p), t},
        {tm.make_or(p, t), t},
        {tm.make_or(f, p), p},
        {tm.make_or(p, f), p},
        {tm.make_or(p, np), t},
        {tm.make_or(q, p), plain(tm.get_or_symbol(), {p, q})},
        {tm.make_iff(p, p), t},
        {tm.make_iff(t, p), p},
        {tm.make_iff(p, t), p},
        {tm.make_iff(f, p), np},
        {tm.make_iff(p, f), np},
        {tm.make_iff(np, f), p},
        {tm.make_iff(p, np), f},
        {tm.make_iff(q, p), plain(tm.get_iff_symbol(), {p, q})},
    };
    for (std::size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        EXPECT_EQ(cases[k].want, cases[k].got) << "case " << k;
    }
    // not(p) and not(q) have the same head: not complementary.
    Term_ const* nq = tm.make_not(q);
    // Both operands are negations, but neither negates the other, so the conjunction has to
    // remain.
    EXPECT_EQ(tm.get_and_symbol(), tm.make_and(np, nq)->get_symbol());
}

TEST_F(Boolean, TermIte) {
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);
    EXPECT_EQ(x, tm.make_term_ite(t, x, y));
    EXPECT_EQ(y, tm.make_term_ite(f, x, y));
    // With equal branches the result is known although the condition p is not.
    EXPECT_EQ(x, tm.make_term_ite(p, x, x));
    // Neither the condition is normalised nor the branches swapped.
    Term_ const* ite = tm.make_term_ite(np, y, x);
    EXPECT_EQ(np, ite->get_child(0));
    EXPECT_EQ(y, ite->get_child(1));
}

TEST_F(Boolean, GenericEqualities) {
    Type const* bv8 = tm.get_bv_type(8);
    Term_ const* bvb = var("bvb", bv8);
    Term_ const* five = tm.make_bv_number(5, 8);
    EXPECT_EQ(tm.make_false(), tm.make_equal(five, tm.make_bv_number(6, 8)));
    EXPECT_EQ(tm.make_true(), tm.make_equal(bvb, bvb));
    Term_ const* e1 = tm.make_equal(five, bvb);
    EXPECT_EQ(e1, tm.make_equal(bvb, five));
    // bvb was made before five and comes first, even though e1 was built with five on the left.
    EXPECT_EQ(bvb, e1->get_child(0));
    EXPECT_EQ(five, e1->get_child(1));

    Type const* color = tm.get_enum_type("Color", {"red", "green"});
    // The lookup by name relies on the get_enum_type call above having introduced the constants
    // red and green.
    Term_ const* red = tm.make_constant(tm.get_signature()->get_symbol("red"));
    Term_ const* green = tm.make_constant(tm.get_signature()->get_symbol("green"));
    Term_ const* c = var("c", color);
    EXPECT_EQ(tm.make_false(), tm.make_equal(red, green));
    Term_ const* e2 = tm.make_equal(c, red);
    EXPECT_EQ(e2, tm.make_equal(red, c));
    EXPECT_EQ(red, e2->get_child(0));  // ordered by id: the value was made first

    Type const* u = tm.get_simple_type("U", false);
    Term_ const* u1 = var("u1", u);
    Term_ const* u2 = var("u2", u);
    Term_ const* e3 = tm.make_equal(u2, u1);
    EXPECT_EQ(u1, e3->get_child(0));
    EXPECT_EQ(tm.make_equality_symbol(u), e3->get_symbol());
}

TEST_F(Boolean, IsValue) {
    Term_ const* x = var("x", r);
    Type const* u = tm.get_simple_type("U", false);
    // The two flags are the expected answers of is_value for its last argument: plain for false,
    // abstract for true.
    struct Case {
        Term_ const* term;
        bool plain;
        bool abstract;
    };
    // Division by zero of a numeral, 1/0, counts as a value, while 1/2 written as a division does
    // not, since it still stands for another numeral. The variable named @u0 is a value just when
    // abstract values are admitted, and w of the same sort is not one in either case.
    const Case cases[] = {
        {tm.make_true(), true, true},
        {p, false, false},
        {num(3, 2), true, true},
        {x, false, false},
        {plain(tm.get_rat_divide_symbol(), {num(1), num(0)}), true, true},
        {plain(tm.get_rat_divide_symbol(), {x, num(0)}), false, false},
        {plain(tm.get_rat_divide_symbol(), {num(1), x}), false, false},
        {plain(tm.get_rat_divide_symbol(), {num(1), num(2)}), false, false},
        {tm.make_bv_number(3, 4), true, true},
        {tm.make_fprounding_zero(), true, true},
        {var("@u0", u), false, true},
        {var("w", u), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.plain, termsimpl::is_value(&tm, c.term, false)) << c.term->to_str();
        EXPECT_EQ(c.abstract, termsimpl::is_value(&tm, c.term, true)) << c.term->to_str();
    }
}

TEST_F(Boolean, ArrayValues) {
    Type const* bv1 = tm.get_bv_type(1);
    Type const* a1 = tm.get_array_type(bv1, i);  // two indices
    Type const* ai = tm.get_array_type(i, i);    // infinitely many
    Term_ const* z = tm.make_bv_number(0, 1);
    Term_ const* o = tm.make_bv_number(1, 1);
    Term_ const* c0 = tm.make_array_const(a1, num(0));
    Term_ const* c1 = tm.make_array_const(a1, num(1));
    Term_ const* w0 = tm.make_array_write(c0, z, num(1));
    Term_ const* w01 = tm.make_array_write(w0, o, num(1));
    EXPECT_TRUE(termsimpl::is_value(&tm, w01, false));
    // The written element n is a variable, so the array is no value although its default and its
    // index are.
    EXPECT_FALSE(termsimpl::is_value(&tm, tm.make_array_write(c0, z, var("n", i)), false));
    // Both indices of the one-bit sort are overwritten with 1, so the default 0 of w01 can no
    // longer be read and the array equals the constant array of 1.
    EXPECT_EQ(tm.make_true(), tm.make_equal(w01, c1));
    EXPECT_EQ(tm.make_false(), tm.make_equal(w0, c1));  // index 1 differs
    EXPECT_EQ(tm.make_false(), tm.make_equal(c0, c1));
    EXPECT_EQ(tm.make_true(), tm.make_equal(c1, tm.make_array_const(a1, num(1))));

    Term_ const* d0 = tm.make_array_const(ai, num(0));
    Term_ const* d1 = tm.make_array_const(ai, num(1));
    Term_ const* v = tm.make_array_write(tm.make_array_write(d0, num(1), num(1)), num(2), num(1));
    // Finitely many writes cannot cover the integers: at index 5, for example, v still reads 0 and
    // d1 reads 1.
    EXPECT_EQ(tm.make_false(), tm.make_equal(v, d1));
    EXPECT_EQ(tm.make_true(), tm.make_equal(tm.make_array_write(d1, num(3), num(0)),
                                            tm.make_array_write(d1, num(3), num(0))));
    // Index 3 tells them apart: the left array reads 1 there and the right one its default 0.
    EXPECT_EQ(tm.make_false(), tm.make_equal(tm.make_array_write(d0, num(3), num(1)),
                                             tm.make_array_write(d0, num(4), num(1))));
}

// With different defaults the arrays are equal exactly when every index is written to the
// same values: a floating-point index sort has one NaN however many NaN bit patterns it has.
TEST_F(Boolean, ArrayValuesOverEveryIndexOfAFiniteSort) {
    struct Sort {
        Type const* index;
        std::size_t values;
    };
    // The second number is the count of distinct elements. fp(2, 2) has 1 + 2 + 2 = 5 bits; the
    // exponent is all ones and the significand nonzero in 2 * 3 = 6 patterns, which collapse into
    // one NaN, so 32 - 6 + 1 = 27.
    const Sort sorts[] = {
        {tm.get_bv_type(2), 4},
        {tm.get_fp_type(2, 2), 27},  // 32 patterns, 6 of them NaN
        {tm.get_fprounding_type(), 4},
        {tm.get_enum_type("Hue", {"red", "green", "blue"}), 3},
    };
    for (const Sort& s : sorts) {
        std::vector<Term_ const*> domain;
        ASSERT_TRUE(tm.get_finite_domain(s.index, &domain, 0));
        ASSERT_EQ(s.values, domain.size());
        Type const* at = tm.get_array_type(s.index, i);
        Term_ const* ones = tm.make_array_const(at, num(1));
        Term_ const* all = tm.make_array_const(at, num(0));
        // Writes all elements but the last, leaving one index that still reads the default 0.
        // Written as k + 1 < size, the bound does not wrap around for an empty domain.
        for (std::size_t k = 0; k + 1 < domain.size(); ++k) {
            all = tm.make_array_write(all, domain[k], num(1));
        }
        EXPECT_EQ(tm.make_false(), tm.make_equal(all, ones)) << s.index->to_str();
        // This write closes the last gap, so the differing defaults no longer matter and the
        // answer flips to true.
        all = tm.make_array_write(all, domain.back(), num(1));
        EXPECT_EQ(tm.make_true(), tm.make_equal(all, ones)) << s.index->to_str();
    }
}

TEST_F(Boolean, ArrayValuesThatMayBeEqualAreNotDecided) {
    Type const* ar = tm.get_array_type(r, i);
    Term_ const* c0 = tm.make_array_const(ar, num(0));
    // 1/0 and 2/0 may be the same index: the arrays may be equal.
    Term_ const* a =
        tm.make_array_write(c0, plain(tm.get_rat_divide_symbol(), {num(1), num(0)}), num(5));
    Term_ const* b2 =
        tm.make_array_write(c0, plain(tm.get_rat_divide_symbol(), {num(2), num(0)}), num(5));
    // Makes sure that a is a value, so that the undecided equality below comes from the indices
    // and not from an operand that is no value.
    ASSERT_TRUE(termsimpl::is_value(&tm, a, false));
    Term_ const* e = tm.make_equal(a, b2);
    EXPECT_NE(tm.make_false(), e);
    EXPECT_NE(tm.make_true(), e);

    // A user sort may have no more elements than the abstract values written.
    Type const* u = tm.get_simple_type("U2", false);
    Type const* au = tm.get_array_type(u, i);
    // If U2 has @u1 as its sole element, both arrays read 1 everywhere and are equal; with a
    // second element they differ there, 0 against 1.
    Term_ const* one = tm.make_array_write(tm.make_array_const(au, num(0)), var("@u1", u), num(1));
    e = tm.make_equal(one, tm.make_array_const(au, num(1)));
    EXPECT_NE(tm.make_false(), e);
    EXPECT_NE(tm.make_true(), e);
}

}  // namespace
}  // namespace tarn
