// Product lemmas: the builders' tables and, above all, validity: every clause any builder
// emits, in any model, holds at every point where products are true products.
#include <gtest/gtest.h>

#include "nafixture.h"
#include "theories/na/multaxioms.h"

using namespace tarn;
using namespace tarn::natest;
using Op = la::LinearTerm::op;

namespace {

// Each test plays the model by filling ev.values, calls a builder on ax that appends clauses to
// lemmas, and then either compares those clauses literally or evaluates them at points with
// eval_clause. The evaluator and the builder hold pointers to the members above them, so the
// declaration order of tm, ev and ax matters. Tests that collect proofs leave them in proofs,
// which the fixture releases at the end.
struct MulFixture : ::testing::Test {
    TermManager tm;
    TableEvaluator ev{&tm};
    na::MultAxioms ax{&tm, &ev};
    na::Lemmas lemmas;
    na::Proofs proofs;
    Term_ const* real(const char* n) {
        return tm.make_constant(tm.make_symbol(n, tm.get_real_type()));
    }
    // The destructor body runs before any member is destroyed, so the term manager is still alive
    // while the proofs are released.
    ~MulFixture() override {
        for (proof::Proof* p : proofs) proof::release(p);
    }
};

}  // namespace

TEST(AxiomsProvider, MayConflictTables) {
    using P = na::AxiomsProvider;
    // The short form wants true first and false second. One undefined value is tolerated if the
    // other matches, two are not, so the argument order matters: (undef, false) may conflict,
    // (false, undef) may not.
    EXPECT_TRUE(P::may_conflict(l_True, l_False));
    EXPECT_TRUE(P::may_conflict(l_Undef, l_False));
    EXPECT_TRUE(P::may_conflict(l_True, l_Undef));
    EXPECT_FALSE(P::may_conflict(l_True, l_True));
    EXPECT_FALSE(P::may_conflict(l_False, l_False));
    EXPECT_FALSE(P::may_conflict(l_False, l_Undef));
    EXPECT_FALSE(P::may_conflict(l_Undef, l_Undef));
    // The longer forms take the values first and then the value wanted for each. Here one of three
    // is undefined and the rest match; in the next line two are undefined, which is too many.
    EXPECT_TRUE(P::may_conflict(l_True, l_Undef, l_False, true, true, false));
    EXPECT_FALSE(P::may_conflict(l_True, l_Undef, l_Undef, true, true, false));
    EXPECT_TRUE(P::may_conflict(l_True, l_True, l_False, l_False, true, true, false, false));
    EXPECT_FALSE(P::may_conflict(l_True, l_True, l_False, l_True, true, true, false, false));
}

TEST_F(MulFixture, OpsNegationSecantAndConstantLiterals) {
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    EXPECT_EQ(ax.make_op(Op::NE, x, y), tlit_Undef);
    EXPECT_EQ(ax.make_op(static_cast<Op>(6), x, y), tlit_Undef);
    // Every relation is expressed through <=: x >= y swaps the sides, and the strict x < y is the
    // negation of y <= x.
    EXPECT_EQ(ax.make_op(Op::GE, x, y), TheoryLit(tm.make_leq(y, x), false));
    EXPECT_EQ(ax.make_op(Op::LT, x, y), TheoryLit(tm.make_leq(y, x), true));
    EXPECT_EQ(ax.make_op(Op::GT, x, y), TheoryLit(tm.make_leq(x, y), true));
    // -(x + 3y) evaluates to the negation at any point, built without recursion.
    Term_ const* s = tm.make_plus(x, tm.make_times(tm.make_number(3), y));
    // At this point s is 2 + 3 * (-5/3) = -3, so the negation must give 3.
    std::map<Term_ const*, QNumber> pt{{x, QNumber(2)}, {y, QNumber(-5, 3)}};
    EXPECT_EQ(eval(&tm, ax.make_neg(s), pt), -eval(&tm, s, pt));
    Term_ const* deep = x;
    for (int i = 0; i < 100000; ++i) deep = tm.make_plus(deep, y);
    pt[x] = QNumber(1);
    pt[y] = QNumber(0);
    // Only a small subterm is evaluated, because eval itself recurses once per nesting level and
    // the whole sum is 100000 levels deep.
    EXPECT_EQ(eval(&tm, ax.make_neg(deep)->get_child(0)->get_child(0)->get_child(1), pt), 0);
    // The secant through (0, 1) and (1, 3) is 2x + 1.
    Term_ const* sec = na::make_secant(&tm, x, 0, 1, 1, 3);
    pt[x] = QNumber(7);
    EXPECT_EQ(eval(&tm, sec, pt), 15);
    // Constant-true literals void a clause, constant-false ones vanish.
    na::Clause c;
    EXPECT_TRUE(na::add_unless_true(&tm, c, TheoryLit(tm.make_false(), false), false));
    EXPECT_TRUE(c.empty());
    // The last argument flips the literal: constant false becomes true, and the result false tells
    // the caller to drop the clause.
    EXPECT_FALSE(na::add_unless_true(&tm, c, TheoryLit(tm.make_false(), false), true));
    na::AxiomsProvider bp(&tm, &ev);
    bp.begin_lemma(lemmas);
    bp.lemma_add_lit(TheoryLit(tm.make_leq(x, y), false));
    bp.lemma_add_lit(TheoryLit(tm.make_true(), true));
    std::uint64_t count = 0;
    bp.end_lemma<na::ExpLemma>(count, &proofs);
    EXPECT_EQ(lemmas.size(), 1u);
    EXPECT_EQ(lemmas[0].size(), 1u);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(proofs.size(), 1u);
    EXPECT_STREQ(static_cast<na::NaProof*>(proofs[0])->get_external_name(), "na-exp");
    // The first literal, not false, is already true, so the ordinary literal added after it must
    // not revive the clause: neither the lemma list nor the count grows.
    bp.begin_lemma(lemmas);
    bp.lemma_add_lit(TheoryLit(tm.make_false(), true));
    bp.lemma_add_lit(TheoryLit(tm.make_leq(x, y), false));
    bp.end_lemma<na::ExpLemma>(count, &proofs);
    EXPECT_EQ(lemmas.size(), 1u);
    EXPECT_EQ(count, 1u);
}

TEST_F(MulFixture, ZeroLemmasOfASquare) {
    Term_ const* x = real("x");
    Term_ const* t = tm.make_times(x, x);
    // The table claims x = 2 but x*x = 0. Both expected clauses are false in this model: the first
    // says x*x = 0 implies x = 0, the second that x > 0 implies x*x > 0.
    ev.values = {{x, QNumber(2)}, {t, QNumber(0)}};
    EXPECT_EQ(ax.make_zero_lemma(t, lemmas, &proofs), 2u);
    ASSERT_EQ(lemmas.size(), 2u);
    Term_ const* zero = tm.make_number(0);
    EXPECT_EQ(lemmas[0], (na::Clause{TheoryLit(tm.make_equal(t, zero), true),
                                     TheoryLit(tm.make_equal(x, zero), false)}));
    EXPECT_EQ(lemmas[1], (na::Clause{TheoryLit(tm.make_leq(x, zero), false),
                                     TheoryLit(tm.make_leq(t, zero), true)}));
    EXPECT_EQ(proofs.size(), 2u);
}

TEST_F(MulFixture, ConverseBoundLemmaKeepsSolutionsAtZero) {
    // From 2x <= 3 and the factor c, relating c*2x and c*3 must keep c = 0 possible.
    Term_ const* c = real("c");
    Term_ const* x = real("x");
    Term_ const* cx = tm.make_times(tm.make_number(2), x);
    Term_ const* three = tm.make_number(3);
    const TheoryLit lit(tm.make_leq(cx, three), false);
    Term_ const* t1 = tm.make_times(c, cx);
    Term_ const* t2 = tm.make_times(c, three);
    // In this model 2x <= 3 is false (4 <= 3), while the products satisfy the relation: t1 is 0
    // and t2, computed from its factors, is 3. The lemma therefore has to lead from the products
    // back to the bound.
    ev.values = {{c, QNumber(1)}, {x, QNumber(2)}, {t1, QNumber(0)}};
    EXPECT_EQ(ax.make_bound_lemma(c, cx, three, lit, Op::LE, t1, t2, lemmas, nullptr), 1u);
    // The critical point is c = 0, x = 4: both products are 0, so t1 <= t2 holds although 8 <= 3
    // does not. A clause that ignored the sign of c would be false there.
    for (long cv : {0, 1, -1}) {
        for (long xv : {-4, 4}) {
            EXPECT_TRUE(eval_clause(&tm, lemmas.back(), {{c, QNumber(cv)}, {x, QNumber(xv)}}))
                << clause_str(lemmas.back()) << " c=" << cv << " x=" << xv;
        }
    }
    // No lemma is expected for a numeral factor, nor below for a factor whose model value is 0 or
    // for the relation NE.
    EXPECT_EQ(
        ax.make_bound_lemma(tm.make_number(2), cx, three, lit, Op::LE, t1, t2, lemmas, nullptr),
        0u);
    ev.values[c] = QNumber(0);
    EXPECT_EQ(ax.make_bound_lemma(c, cx, three, lit, Op::LE, t1, t2, lemmas, nullptr), 0u);
    EXPECT_EQ(ax.make_bound_lemma(c, cx, three, lit, Op::NE, t1, t2, lemmas, nullptr), 0u);
}

TEST_F(MulFixture, TangentLemmaShapes) {
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    ev.values = {{x, QNumber(1)}, {y, QNumber(1)}};
    // The return value is the number of clauses: six for distinct factors, three for a square with
    // equal tangent points, five for a square whose points differ.
    EXPECT_EQ(ax.make_tangent_lemma(tm.make_times(x, y), 2, 3, false, lemmas, nullptr), 6u);
    lemmas.clear();
    EXPECT_EQ(ax.make_tangent_lemma(tm.make_times(x, x), 2, 2, false, lemmas, nullptr), 3u);
    lemmas.clear();
    EXPECT_EQ(ax.make_tangent_lemma(tm.make_times(x, x), 3, 2, false, lemmas, nullptr), 5u);
}

// Every lemma of every builder, over random models (products with arbitrary linear values),
// holds at random points where products are exact.
TEST_F(MulFixture, RandomLemmasAreValid) {
    std::mt19937_64 rng(5);
    Term_ const* v[] = {real("x"), real("y"), real("z")};
    std::vector<Term_ const*> prods;
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) prods.push_back(tm.make_times(v[i], v[j]));
    }
    Term_ const* nested = tm.make_times(prods[1], v[2]);  // (x*y)*z
    prods.push_back(nested);
    std::size_t checked = 0;
    for (int round = 0; round < 60; ++round) {
        lemmas.clear();
        ev.values.clear();
        for (Term_ const* x : v) ev.values[x] = pick(rng);
        for (Term_ const* p : prods) {
            // About a third of the products get no entry, so the evaluator multiplies their
            // factors' values. The others get arbitrary values that may contradict their factors,
            // which is what provokes lemmas.
            if (rng() % 3) ev.values[p] = pick(rng);
        }
        for (Term_ const* p : prods) ax.make_initial_axioms(true, p, lemmas, nullptr);
        for (Term_ const* p : prods) {
            for (Term_ const* q : prods) {
                // Pairs are visited in both orders, so each product also appears as the second
                // argument.
                if (p != q) ax.make_monotonicity_lemma(p, q, lemmas, nullptr);
            }
        }
        for (Term_ const* p : prods) {
            ax.make_tangent_lemma(p, pick(rng), pick(rng), rng() % 2, lemmas, nullptr);
        }
        // Bound lemmas from a bound x op k carried to c*x op c*k.
        for (int k = 0; k < 6; ++k) {
            Term_ const* c = v[rng() % 3];
            Term_ const* f = v[rng() % 3];
            Term_ const* kk = tm.make_number(pick(rng));
            const Op op = static_cast<Op>(rng() % 6);
            const TheoryLit lit = ax.make_op(op, f, kk);
            // The random operator can be NE, for which make_op gives no literal to start from.
            if (lit == tlit_Undef) continue;
            ax.make_bound_lemma(c, f, kk, lit, op, tm.make_times(c, f), tm.make_times(c, kk),
                                lemmas, nullptr);
        }
        for (int pt = 0; pt < 40; ++pt) {
            std::map<Term_ const*, QNumber> point;
            // Only the variables get values, drawn independently of the model, so eval has to
            // multiply out each product. A lemma may be false in the model it was built from, but
            // never here.
            for (Term_ const* x : v) point[x] = pick(rng);
            for (const na::Clause& c : lemmas) {
                ASSERT_TRUE(eval_clause(&tm, c, point)) << clause_str(c);
                ++checked;
            }
        }
    }
    // This keeps the test from passing vacuously if the builders emit next to nothing. It counts
    // pairs of clause and point, so one clause adds 40 per round.
    EXPECT_GT(checked, 1000u);
}
