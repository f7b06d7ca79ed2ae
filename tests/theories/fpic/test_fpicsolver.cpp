/*
 * Drives the floating-point theory solver from outside: a test typically builds terms, adds
 * literals, calls check() and then looks at the verdict, the conflict, the model, the proof or the
 * solver's own state. Rounding-mode terms take a path of their own, with queued lemmas, recorded
 * modes and a side solver, and the FpicRounding cases follow it through tell, retract, assume and
 * backtrack. Conflicts and their proofs are fetched only after check() has returned false, and a
 * fetched proof is released by the test. A search that cannot finish shows up as a
 * TerminationTest::terminated exception, not as a verdict.
 */
#include <gtest/gtest.h>

#include "fpic_solver_fixture.h"
#include "sat/proof.h"

namespace tarn {
namespace fpictest {

// Only the strict bound makes this unsatisfiable: x in [1, 2] gives x * x at most 2 * 2 = 4, which
// is exact, so 4 < y leaves no value.
TEST_F(FpicSolverTest, SquareOfBoxedValue) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    add(le(num(1.0), x));
    add(le(x, num(2.0)));
    add(eq(y, mul(x, x)));
    add(lt(num(4.0), y));
    EXPECT_FALSE(check());
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    EXPECT_FALSE(c.empty());
}

// The same box with the bound lowered to 3 has models, for example x = 1.75 with y = 3.0625.
TEST_F(FpicSolverTest, SquareSat) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    add(le(num(1.0), x));
    add(le(x, num(2.0)));
    add(eq(y, mul(x, x)));
    add(lt(num(3.0), y));
    ASSERT_TRUE(check());
    const double vx = value(x), vy = value(y);
    EXPECT_LE(1.0, vx);
    EXPECT_LE(vx, 2.0);
    // y has to be the correctly rounded product, so this is an equality and not a tolerance; the
    // host recomputes it in float.
    EXPECT_EQ(float(vy), float(vx) * float(vx));
    EXPECT_LT(3.0, vy);
}

}  // namespace fpictest
}  // namespace tarn

namespace tarn {
namespace fpictest {
namespace {

// Rounding literals and model validation.
class FpicRounding : public FpicSolverTest {
  protected:
    // Member initializers run after the base fixture is constructed, so its term helpers can be
    // used here. Each test gets its own fixture object and thus its own rm, x and y.
    Term_ const* rm = rm_var("rm");
    Term_ const* x = var("x");
    Term_ const* y = var("y");
};

// The queue grows per told atom that holds a rounding term: the first sum over rm gives 1 entry, a
// different sum over the same rm brings it to 3, and x < y, which has no rounding, leaves it
// there.
TEST_F(FpicRounding, LemmaQueueCountsAndFlags) {
    Term_ const* a1 = lt(add_(x, y, rm), num(1.0));
    Term_ const* a2 = lt(num(0.0), add_(y, x, rm));
    S().tell_atom(a1);
    EXPECT_EQ(S().lemma_queue.size(), 1u);
    S().tell_atom(a2);
    EXPECT_EQ(S().lemma_queue.size(), 3u);  // a known term is queued twice
    S().tell_atom(lt(x, y));
    EXPECT_EQ(S().lemma_queue.size(), 3u);
    std::vector<TheoryLit> out;
    // The lemma is the case split over the four modes, one positive equality for each. The order
    // counts too: the even mode comes first and minus infinity last. info.data is what the proof
    // of this lemma is looked up by.
    const TheorySolver::LemmaInfo info = S().get_lemma(out);
    EXPECT_EQ(info.flags, 41);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], TheoryLit(mgr.make_equal(rm, mgr.make_fprounding_even()), false));
    EXPECT_EQ(out[3], TheoryLit(mgr.make_equal(rm, mgr.make_fprounding_minus_inf()), false));
    proof::Proof* p = S().get_lemma_proof(info.data);
    ASSERT_NE(dynamic_cast<fp::FpRoundingLemma*>(p), nullptr);
    proof::release(p);
}

TEST_F(FpicRounding, FixingsAndConflicts) {
    Term_ const* rtz = mgr.make_equal(rm, mgr.make_fprounding_zero());
    Term_ const* rne_eq = mgr.make_equal(rm, mgr.make_fprounding_even());
    Term_ const* t;
    int mode;
    // The term and the mode number come back through the last two arguments. Rounding toward zero
    // is mode 1.
    ASSERT_TRUE(S().is_rounding_eq(TheoryLit(rtz, false), t, mode));
    EXPECT_EQ(t, rm);
    EXPECT_EQ(mode, 1);
    // No side solver without rounding terms.
    add(lt(x, y));
    EXPECT_TRUE(check());
    EXPECT_EQ(S().side_solver, nullptr);
    // Both modes at once: a two-literal conflict without the constants' disequality.
    add(lt(add_(x, y, rm), num(1.0)));
    add(rtz);
    add(rne_eq);
    EXPECT_FALSE(check());
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    // x < y and the bound on the sum are assumed as well but have no part in the clash, so exactly
    // the two equalities may appear.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NE(std::find(c.begin(), c.end(), TheoryLit(rtz, false)), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), TheoryLit(rne_eq, false)), c.end());
    EXPECT_EQ(S().status, l_Undef);  // a rounding conflict is found again next time
    EXPECT_FALSE(check());
}

// Excluding one mode still leaves three for rm, so the negated equality must not be recorded as a
// fixing.
TEST_F(FpicRounding, NegatedEqualityFixesNothing) {
    Term_ const* rtz = mgr.make_equal(rm, mgr.make_fprounding_zero());
    add(lt(add_(x, y, rm), num(1.0)));
    add(rtz, true);
    // The loop ends because get_lemma takes entries off the queue; when check() runs, no split on
    // rm is pending.
    while (S().has_lemmas()) {
        std::vector<TheoryLit> out;
        S().get_lemma(out);
    }
    // Nothing fixes rm: the model cannot be confirmed.
    EXPECT_THROW(check(), TerminationTest::terminated);
    EXPECT_TRUE(S().rounding_fixings.empty());
}

// A rounding term stays known as long as one told atom still holds it. The second half then checks
// backtracking: rm is fixed to one mode inside a decision level and to another after it is undone.
TEST_F(FpicRounding, EqualityAfterARetraction) {
    Term_ const* a1 = lt(add_(x, y, rm), num(1.0));
    Term_ const* a2 = lt(num(0.0), add_(x, y, rm));
    S().tell_atom(a1);
    S().tell_atom(a2);
    S().retract_atom(a1);  // a2 still holds rm
    EXPECT_NE(S().known_roundings.find(rm), S().known_roundings.end());
    Term_ const* rtz = mgr.make_equal(rm, mgr.make_fprounding_zero());
    Term_ const* rne_eq = mgr.make_equal(rm, mgr.make_fprounding_even());
    S().new_decision_level();
    add(rtz);
    add(a2);
    ASSERT_TRUE(check());
    EXPECT_EQ(S().get_model_value(rm), mgr.make_fprounding_zero());
    S().cancel_until(0);
    // The equality of the last check went with its checkpoint.
    add(rne_eq);
    // If the earlier rm = toward-zero were still in force, it would clash with the even mode here
    // and the check would fail.
    add(a2);
    EXPECT_TRUE(check());
}

// Retracting both equalities empties known_roundings, yet assuming them must still work. The two
// together clash; after the backtrack one alone is satisfiable, which shows that the other left
// nothing behind.
TEST_F(FpicRounding, EqualitiesWithNoToldHolder) {
    Term_ const* rtz = mgr.make_equal(rm, mgr.make_fprounding_zero());
    Term_ const* rne_eq = mgr.make_equal(rm, mgr.make_fprounding_even());
    S().tell_atom(rtz);
    S().tell_atom(rne_eq);
    S().retract_atom(rtz);
    S().retract_atom(rne_eq);
    EXPECT_TRUE(S().known_roundings.empty());
    // Still assumed: they reach a side solver made for them, inside this check's checkpoint.
    S().new_decision_level();
    S().assume(TheoryLit(rtz, false));
    S().assume(TheoryLit(rne_eq, false));
    EXPECT_FALSE(check());
    S().cancel_until(0);
    S().assume(TheoryLit(rtz, false));
    EXPECT_TRUE(check());
}

// The fixing a refutation used is in the conflict even when the atom that needs it was
// retracted before it was assumed (it has no list of modes then).
TEST_F(FpicRounding, FixingOfARetractedAtomIsInTheConflict) {
    Term_ const* a = le(add_(x, y, rm), num(1.0));  // 1 + tiny rounds up only toward +inf
    S().tell_atom(a);
    S().retract_atom(a);
    Term_ const* rtp = mgr.make_equal(rm, mgr.make_fprounding_plus_inf());
    add(eq(x, num(1.0)));
    add(eq(y, num(1e-10)));
    // Toward +inf, 1 + 1e-10 becomes the next binary32 value, 1 + 2^-23, so the atom is false; to
    // nearest, the sum is 1 and the atom holds. A conflict without this equality would therefore
    // exclude assignments that have a model.
    add(rtp);
    S().assume(TheoryLit(a, false));
    EXPECT_FALSE(check());
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    EXPECT_NE(std::find(c.begin(), c.end(), TheoryLit(rtp, false)), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), TheoryLit(a, false)), c.end());
}

// The rank depends on the polarity as well as on the atom: x < y has 10 and its negation 11, while
// isNaN has 4 and its negation 3. The literals are listed from rank 11 down to 1, followed by a
// disequality and isNormal, which both get 1000.
TEST_F(FpicSolverTest, AssumptionOrder) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    const std::vector<TheoryLit> lits = {TheoryLit(lt(x, y), true),
                                         TheoryLit(lt(x, y), false),
                                         TheoryLit(mgr.make_fp_iszero(x), true),
                                         TheoryLit(mgr.make_fp_iszero(x), false),
                                         TheoryLit(mgr.make_fp_isnan(x), false),
                                         TheoryLit(mgr.make_fp_isnan(x), true),
                                         TheoryLit(mgr.make_fp_equal(x, y), false),
                                         TheoryLit(eq(x, y), false),
                                         TheoryLit(eq(x, y), true),
                                         TheoryLit(mgr.make_fp_isnormal(x), false)};
    std::vector<int> ranks;
    for (TheoryLit l : lits) ranks.push_back(fp::FpAcdclSolver::constraint_rank(&mgr, l));
    EXPECT_EQ(ranks, (std::vector<int>{11, 10, 6, 5, 4, 3, 2, 1, 1000, 1000}));
}

TEST_F(FpicSolverTest, StatusConflictAndProofs) {
    cfg.proof_generation = true;
    Term_ const* x = var("x");
    EXPECT_TRUE(check());  // nothing assumed
    add(le(x, num(1.0)));
    add(le(num(2.0), x));
    EXPECT_TRUE(S().check(true));  // partial checks never conflict
    EXPECT_FALSE(check());
    // Entry 5 is "interval propagation calls", as the label list below shows. An unchanged count
    // proves that the second check did no new propagation.
    const std::string before = S().get_stats()[5].second;
    EXPECT_FALSE(check());  // answered from the status
    EXPECT_EQ(S().get_stats()[5].second, before);
    proof::Proof* p = S().get_conflict_proof();
    EXPECT_NE(p, nullptr);
    // The proof is handed over once: the second request gives null, and the caller has to release
    // the first.
    EXPECT_EQ(S().get_conflict_proof(), nullptr);
    proof::release(p);
    const std::vector<std::string> labels = {"acdcl decisions",
                                             "acdcl conflicts",
                                             "acdcl propagations",
                                             "acdcl learnts",
                                             "acdcl restarts",
                                             "interval propagation calls",
                                             "interval propagation attempts",
                                             "interval propagations",
                                             "conflict generalization calls",
                                             "conflict search generalization attempts",
                                             "conflict search generalizations",
                                             "conflict syntactic generalizations",
                                             "conflict generalization time"};
    std::vector<std::string> got;
    for (const auto& kv : S().get_stats()) got.push_back(kv.first);
    EXPECT_EQ(got, labels);
    EXPECT_EQ(S().equal_in_model(mgr.make_true(), mgr.make_false()), l_Undef);
    // A floating-point term is refused as an interface term, while the Boolean one below is
    // accepted.
    EXPECT_THROW(S().notify_interface_term(x), TheorySolver::error);
    S().notify_interface_term(var("b", mgr.get_bool_type()));
}

// No binary32 value squares to exactly 2 after rounding, so the first literal is contradictory by
// itself and the bound on y is unrelated. With generalization switched off the solver must still
// deliver a proof that the proof manager accepts.
TEST_F(FpicSolverTest, ProofsWithoutGeneralization) {
    cfg.proof_generation = true;
    cfg.theory.fp.acdcl_conflict_generalization = 0;
    Term_ const* x = var("x");
    add(mgr.make_fp_equal(mul(x, x), num(2.0)));
    add(le(num(0.0), var("y")));
    EXPECT_FALSE(check());
    proof::Proof* p = S().get_conflict_proof();
    ASSERT_NE(p, nullptr);
    // dom is declared before pm because pm keeps working with its address during the check.
    fp::FpIntervalDomain dom(&mgr);
    fp::FpIntervalProofManager pm(&mgr, &dom);
    testing::internal::CaptureStdout();
    // An ASSERT here would leave the test with the output capture still on and the proof not
    // released.
    EXPECT_TRUE(pm.debug_check_unsat_proof(static_cast<fp::FpIntervalProof*>(p), nullptr));
    testing::internal::GetCapturedStdout();
    proof::release(p);
}

// sqrt(x) = 3 needs x near 9, which x < 1 excludes, but the solver does not derive this. It has to
// give up with an exception instead of reporting either verdict.
TEST_F(FpicSolverTest, OperatorWithoutProjectionIsIncomplete) {
    Term_ const* x = var("x");
    add(mgr.make_fp_equal(mgr.make_fp_sqrt(rne(), x), num(3.0)));
    add(lt(x, num(1.0)));
    EXPECT_THROW(check(), TerminationTest::terminated);
    EXPECT_EQ(S().status, l_Undef);
}

TEST_F(FpicSolverTest, TerminationTestStopsTheSearch) {
    struct Fire : TerminationTest {
        mutable int left = 3;
        void operator()() const override {
            // left goes 2, 1, 0, -1, so the fourth call is the first to throw.
            if (--left < 0) throw TerminationTest::terminated("timeout");
        }
    } fire;
    S().set_termination_test(&fire);
    Term_ const* x = var("x");
    add(mgr.make_fp_equal(mul(x, x), num(2.0)));
    EXPECT_THROW(check(), TerminationTest::terminated);
    EXPECT_EQ(S().status, l_Undef);
    // The solver was given a pointer to a local object whose counter stays below zero, so it has
    // to be taken out before the search is run again. The interrupted search must not have spoiled
    // the solver: the second check reaches the real verdict.
    S().set_termination_test(nullptr);
    EXPECT_FALSE(check());
}

// The interpolator's use: a fresh solver, proofs on, no engine, logger or test, literals
// assumed without decision levels.
TEST_F(FpicSolverTest, FreshSolverWithoutLevels) {
    cfg.proof_generation = true;
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    // The contradiction is the one of SquareOfBoxedValue: x * x cannot exceed 4.
    for (Term_ const* a : {le(num(1.0), x), le(x, num(2.0)), eq(y, mul(x, x)), lt(num(4.0), y)})
        add(a);
    EXPECT_FALSE(check());
    proof::Proof* p = S().get_conflict_proof();
    EXPECT_NE(dynamic_cast<fp::FpIntervalProof*>(p), nullptr);
    proof::release(p);
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn

namespace tarn {
namespace fpictest {
namespace {

// An assumed equality of two distinct mode constants is the whole conflict: it must not be
// dropped with the side solver's built-in disequalities of the constants.
TEST_F(FpicSolverTest, EqualityOfTwoModeConstants) {
    Term_ const* eq_consts = nullptr;
    {
        // Simplification is off only inside this block, so that the equality of two different
        // constants is not folded to false; the scope object restores the setting.
        TermManager::SettingsScope keep(&mgr);
        mgr.set_term_simplification(false);
        eq_consts = mgr.make_equal(mgr.make_fprounding_even(), mgr.make_fprounding_zero());
    }
    ASSERT_EQ(mgr.get_tag(eq_consts->get_symbol()), SymbolTag::EQ);
    Term_ const* x = var("x");
    add(lt(x, num(1.0)));
    add(eq_consts);
    EXPECT_FALSE(check());
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    // The bound on x is satisfiable and must stay out of the conflict.
    EXPECT_EQ(c, std::vector<TheoryLit>{TheoryLit(eq_consts, false)});
    // Negated it holds anyway.
    S().cancel_until(0);
    // The literals were assumed without a decision level, so the list is emptied directly before
    // the second half.
    S().assumptions.clear();
    add(lt(x, num(1.0)));
    add(eq_consts, true);
    EXPECT_TRUE(check());
}

// A comparison of a term with itself decides NaN at once instead of creeping one value per
// step through the range or splitting the term down to one value (binary32 would take
// billions of steps).
TEST_F(FpicSolverTest, SelfComparisons) {
    enum Kind { LE, LT, FPEQ, EQ };
    for (Kind k : {LE, LT, FPEQ, EQ}) {
        for (bool negated : {false, true}) {
            for (bool nan : {false, true}) {
                // Each of the 4 * 2 * 2 = 16 combinations starts from a new solver, so no
                // assumption carries over.
                solver.reset();
                Term_ const* x = var("x");
                Term_ const* cmp;
                {
                    TermManager::SettingsScope keep(&mgr);
                    mgr.set_term_simplification(false);
                    cmp = k == LE     ? le(x, x)
                          : k == LT   ? lt(x, x)
                          : k == FPEQ ? mgr.make_fp_equal(x, x)
                                      : eq(x, x);
                }
                // "=" is identity and holds even for NaN, fp.leq and fp.eq hold unless x is NaN,
                // and fp.lt does not hold for either.
                const bool holds = k == EQ || (k != LT && !nan);
                add(cmp, negated);
                add(mgr.make_fp_isnan(x), !nan);
                // Satisfiable exactly when the truth of the comparison matches its polarity. For
                // LE, negated, with x NaN: holds is false, negated is true, so a model is
                // expected.
                EXPECT_EQ(check(), holds != negated) << k << negated << nan;
            }
        }
    }
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
