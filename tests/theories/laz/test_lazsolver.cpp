// The integer layer over an LA theory solver: fresh variables, the branching generator,
// integer equations of constraints, statistics, tightening conflicts and integer models.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "lazfixture.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theories/laz/lazsolver.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace {

struct LazFixture : LazTestBase {
    Term_ const* r;

    void SetUp() override {
        LazTestBase::SetUp();
        r = tm.make_constant(tm.make_symbol("r", tm.get_real_type()));
    }
    int var(Term_ const* t) { return la->get_term_mapper().variable(t, true); }
    std::string with_names(std::string s) {
        for (auto p : {std::make_pair(x, "x"), std::make_pair(y, "y"), std::make_pair(z, "z")}) {
            const std::string id = "*x" + std::to_string(var(p.first)) + " ";
            for (std::size_t i; (i = s.find(id)) != std::string::npos;) {
                s.replace(i, id.size(), std::string("*") + p.second + " ");
            }
        }
        return s;
    }
};

TEST_F(LazFixture, FreshVariablesComeFromTheCounterNewestFirst) {
    la::LinearTermMapper& m = la->get_term_mapper();
    laz::TermMapperFreshVarProvider p(&m);
    m.next_var_id = 10;
    EXPECT_EQ(p.new_var(), 10);
    EXPECT_EQ(p.new_var(), 11);
    EXPECT_EQ(m.next_var_id, 12);
    p.free_var(7);
    EXPECT_EQ(p.new_var(), 7);
    p.free_var(7);
    p.retract_vars_upto(5);
    EXPECT_EQ(p.new_var(), 12);
    // A stacked id taken out of the free set is stale.
    p.free_var(8);
    p.mark_used(8);
    EXPECT_EQ(p.new_var(), 13);
    // Ids 3, 9, 4 stacked; releasing from 5 keeps 3 and 4 in their order.
    p.free_var(3);
    p.free_var(9);
    p.free_var(4);
    p.retract_vars_upto(5);
    EXPECT_EQ(p.new_var(), 4);
    EXPECT_EQ(p.new_var(), 3);
    EXPECT_EQ(p.new_var(), 14);
}

TEST_F(LazFixture, EquationsOfConstraintsAndStatistics) {
    ASSERT_TRUE(assert_atoms({tm.make_leq(plus(times(2, x), times(3, y)), n(7)),
                              tm.make_not(tm.make_leq(n(3), plus(x, y))),
                              tm.make_not(tm.make_leq(plus(x, times(-1, y)), n(0))),
                              tm.make_leq(plus(times(1, x), r), n(4))}));
    laz::Solver* s = la->get_laz_solver();
    ASSERT_NE(s, nullptr);
    std::vector<std::pair<std::string, std::string>> stats;
    s->get_stats(stats);
    ASSERT_EQ(stats.size(), 8u);
    EXPECT_EQ(stats[0].first, "num equational conflicts");
    EXPECT_EQ(stats[1].first, "num equality elimination + tightening conflicts");
    EXPECT_EQ(stats[7].first, "num extended branch and bound lemmas");
    EXPECT_EQ(stats[0].second, "0");
    auto eqn = [&](std::vector<std::pair<Term_ const*, int>> pairs, int k) {
        laz::Equation e;
        for (auto& p : pairs) e.add_var(QNumber(p.second), var(p.first));
        e.add_const(QNumber(k));
        return e;
    };
    // Positive and negated form of each atom (the mapper may store either sign); strict
    // forms lie one unit inside; the constraint over a real variable has none.
    const std::vector<laz::Equation> want = {eqn({{x, 2}, {y, 3}}, -7), eqn({{x, 2}, {y, 3}}, -8),
                                             eqn({{x, 1}, {y, 1}}, -3), eqn({{x, 1}, {y, 1}}, -2),
                                             eqn({{x, 1}, {y, -1}}, 0), eqn({{x, 1}, {y, -1}}, -1)};
    la::LinearTermMapper& m = la->get_term_mapper();
    std::size_t i = 0;
    int nulls = 0;
    for (int c = 1; c < m.next_constraint_id; ++c) {
        if (m.constraint_to_lit(c) == tlit_Undef) continue;
        laz::Equation* e = s->get_equation(c);
        if (e == nullptr) {
            ++nulls;
            continue;
        }
        ASSERT_LT(i, want.size());
        laz::Equation neg = want[i];
        neg.mult(QNumber(-1));
        EXPECT_TRUE(e->to_str() == want[i].to_str() || e->to_str() == neg.to_str())
            << e->to_str() << " vs " << want[i].to_str();
        ++i;
    }
    EXPECT_EQ(i, want.size());
    EXPECT_EQ(nulls, 2);
}

TEST_F(LazFixture, RationalCoefficientsAreScaled) {
    // (1/2)x + (1/3)y = 1/4 over integers: 6x + 4y - 3 = 0, refuted by the gcd.
    EXPECT_FALSE(
        assert_atoms({tm.make_equal(plus(times(1, x), tm.make_times(n(2, 3), y)), n(1, 2))}));
    std::vector<TheoryLit> conflict;
    la->get_conflict(conflict);
    EXPECT_EQ(conflict.size(), 1u);
}

TEST_F(LazFixture, TighteningFindsConflictsTheSimplexMisses) {
    // x = 2z with 3 <= x <= 3: rationally z = 3/2; substituting gives 2z <= 3 and 2z >= 3,
    // tightened to z <= 1 and z >= 2.
    Term_ const* e = tm.make_equal(x, times(2, z));
    Term_ const* lo = tm.make_leq(n(3), x);
    Term_ const* hi = tm.make_leq(x, n(3));
    EXPECT_FALSE(assert_atoms({e, lo, hi}));
    std::vector<TheoryLit> conflict;
    la->get_conflict(conflict);
    std::vector<Term_ const*> atoms;
    for (TheoryLit l : conflict) {
        EXPECT_FALSE(l.negated());
        atoms.push_back(l.atom());
    }
    std::sort(atoms.begin(), atoms.end());
    std::vector<Term_ const*> want = {e, lo, hi};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(atoms, want);
    std::vector<std::pair<std::string, std::string>> stats;
    la->get_laz_solver()->get_stats(stats);
    EXPECT_EQ(stats[1].second, "1");
}

TEST_F(LazFixture, ModelsThroughSubstitutions) {
    // 3x + 5y = 1 without bounds: the eliminated variables take their definitions' values.
    ASSERT_TRUE(assert_atoms({tm.make_equal(plus(times(3, x), times(5, y)), n(1))}));
    std::vector<TheoryLit> lemma;
    while (la->has_lemmas()) la->get_lemma(lemma);
    ASSERT_TRUE(la->check(false));
    EXPECT_FALSE(la->has_lemmas());
    EXPECT_NE(la->get_laz_solver()->get_integral_status(), 0);
    la->build_model();
    QNumber vx, vy;
    ASSERT_TRUE(tm.is_number(la->get_model_value(x)->get_symbol(), &vx));
    ASSERT_TRUE(tm.is_number(la->get_model_value(y)->get_symbol(), &vy));
    EXPECT_TRUE(vx.is_integer() && vy.is_integer());
    vx *= QNumber(3);
    vy *= QNumber(5);
    vx += vy;
    EXPECT_EQ(vx, QNumber(1));
}

TEST_F(LazFixture, BuiltModelOutlivesAStatusReset) {
    // The model is read after the engine backtracked; a constraint pushed there resets the
    // integrality status, and the values must still be those of the model built.
    ASSERT_TRUE(assert_atoms({tm.make_equal(plus(times(3, x), times(5, y)), n(1))}));
    std::vector<TheoryLit> lemma;
    while (la->has_lemmas()) la->get_lemma(lemma);
    ASSERT_TRUE(la->check(false));
    ASSERT_NE(la->get_laz_solver()->get_integral_status(), 0);
    la->build_model();
    Term_ const* vx = la->get_model_value(x);
    Term_ const* vy = la->get_model_value(y);
    la->cancel_until(0);
    Term_ const* bound = tm.make_leq(x, n(1000));
    la->tell_atom(bound);
    ASSERT_TRUE(la->assume(TheoryLit(bound, false)));
    EXPECT_EQ(la->get_laz_solver()->get_integral_status(), 0);
    EXPECT_EQ(la->get_model_value(x), vx);
    EXPECT_EQ(la->get_model_value(y), vy);
}

TEST_F(LazFixture, GeneratorFollowsTheSeed) {
    Configuration other;
    LaSolverInterface la2(&other.theory.la, &tm);
    ASSERT_TRUE(assert_atoms({tm.make_leq(x, n(3))}));
    la2.tell_atom(tm.make_leq(x, n(3)));
    la2.push_backtrack_point();
    la2.new_decision_level();
    ASSERT_TRUE(la2.assume(TheoryLit(tm.make_leq(x, n(3)), false)));
    ASSERT_TRUE(la2.check(false));
    laz::Solver* a = la->get_laz_solver();
    laz::Solver* b = la2.get_laz_solver();
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a->draw(), b->draw());
    // The first draw from the default seed 91648253.
    Configuration third;
    LaSolverInterface la3(&third.theory.la, &tm);
    la3.tell_atom(tm.make_leq(y, n(3)));
    la3.push_backtrack_point();
    ASSERT_TRUE(la3.check(false));
    const std::uint64_t want = (91648253ULL * 25214903917ULL + 11) & ((1ULL << 48) - 1);
    EXPECT_EQ(la3.get_laz_solver()->draw(), want);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// x is eliminated by x + y = 5; y occurs only in 2y <= 3 besides, yet it is tied to x by the
// definition, so it must not be dropped as bounded from one side: with y <= 1 over the
// integers, x >= 4 breaks x + r <= 19/5 (r >= 0), which the rational simplex does not see.
TEST_F(LazFixture, DefinedVariablesAreNeverOneSided) {
    Term_ const* eq = tm.make_equal(plus(x, y), n(5));
    Term_ const* a = tm.make_leq(times(2, y), n(3));
    Term_ const* b = tm.make_leq(plus(x, r), n(19, 5));
    Term_ const* c = tm.make_leq(n(0), r);
    EXPECT_FALSE(assert_atoms({eq, a, b, c}));
    std::vector<TheoryLit> conflict;
    la->get_conflict(conflict);
    EXPECT_EQ(conflict.size(), 4u);
}

struct FiringTest : TerminationTest {
    void operator()() const override { throw terminated("timeout"); }
};

// A limit firing inside the internal search gives back every constraint id the run took.
TEST_F(LazFixture, InterruptedInternalSearchGivesIdsBack) {
    cfg.theory.la.laz_internal_branch_and_bound = false;
    ASSERT_TRUE(assert_atoms({tm.make_leq(n(1), plus(times(3, x), times(-3, y))),
                              tm.make_leq(plus(times(3, x), times(-3, y)), n(2)),
                              tm.make_leq(n(0), x), tm.make_leq(x, n(10))}));
    laz::Solver* s = la->get_laz_solver();
    ASSERT_NE(s, nullptr);
    const int before = la->get_term_mapper().next_constraint_id;
    FiringTest fire;
    s->set_termination_test(&fire);
    hsh::HashSet<TheoryLit> ignore;
    EXPECT_THROW(s->internal_bb(ignore, 0), TerminationTest::terminated);
    EXPECT_EQ(la->get_term_mapper().next_constraint_id, before);
    s->set_termination_test(nullptr);
    // Without the limit the run proves 1 <= 3(x - y) <= 2 has no integer point.
    EXPECT_EQ(s->internal_bb(ignore, 0), -1);
    EXPECT_EQ(la->get_term_mapper().next_constraint_id, before);
}

// The integer layer writes its lines to the logger's section "LAZ" at level 4: the internal
// problem, the branches and the final conflict of the internal search, and the tightenings
// read back from the cache.
TEST_F(LazFixture, LogLinesOfTheInternalSearchAndTheTighteningCache) {
    std::ostringstream text;
    Logger logger;
    logger.set_stream(text);
    logger.set_verbosity(4);
    logger.enable_section("LAZ");
    la->set_logger(&logger);
    // 3x + 2y >= 5, 3x + 5y <= 7, x - 5y <= 1: rational points, no integer one.
    EXPECT_FALSE(assert_atoms({tm.make_leq(n(5), plus(times(3, x), times(2, y))),
                               tm.make_leq(plus(times(3, x), times(5, y)), n(7)),
                               tm.make_leq(plus(x, times(-5, y)), n(1))}));
    for (const char* line :
         {"LAZ - initializing internal Branch&Bound\n", "LAZ - adding simplified constraint: ",
          "LAZ - internal BB: going left, constraint: ", "LAZ - internal BB: going right, constraint: ",
          "LAZ - internal BB: final conflict!\n", "LAZ -  BB: constr: "}) {
        EXPECT_NE(text.str().find(line), std::string::npos) << line << " in\n" << text.str();
    }
    // The branch constraint's linear term follows its id.
    const std::size_t left = text.str().find("going left, constraint: ");
    ASSERT_NE(left, std::string::npos);
    const std::string rest = text.str().substr(left, text.str().find('\n', left) - left);
    EXPECT_NE(rest.find(", 1*x"), std::string::npos) << rest;

    // x = 2y, 1 <= x + 3z <= 4 without the internal search: a second substitution over the
    // same stack reads the tightened bounds back from the cache.
    cfg.theory.la.laz_internal_branch_and_bound = false;
    SetUp();
    la->set_logger(&logger);
    text.str("");
    assert_atoms({tm.make_equal(x, times(2, y)), tm.make_leq(n(1), plus(x, times(3, z))),
                  tm.make_leq(plus(x, times(3, z)), n(4))});
    EXPECT_NE(text.str().find("LAZ - substitution: "), std::string::npos) << text.str();
    laz::Solver* s = la->get_laz_solver();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->get_integral_status(), 0);
    text.str("");
    s->check_substitute_equalities(hsh::HashSet<TheoryLit>(), false);
    EXPECT_NE(text.str().find("LAZ - substitution found in cache: -1*x"), std::string::npos)
        << text.str();
    EXPECT_EQ(text.str().find("LAZ - substitution: "), std::string::npos) << text.str();

    // x = 2y, 1 <= x + 3z <= 4 and x + r <= 5 (r real) for the internal search: the equality
    // is left to the Diophantine system, the mixed constraint keeps x in the internal problem,
    // which then gets x's defining equation.
    cfg.theory.la.laz_internal_branch_and_bound = true;
    cfg.theory.la.laz_unit_cube_test = false;
    SetUp();
    la->set_logger(&logger);
    text.str("");
    assert_atoms({tm.make_equal(x, times(2, y)), tm.make_leq(n(1), plus(x, times(3, z))),
                  tm.make_leq(plus(x, times(3, z)), n(4)), tm.make_leq(plus(x, r), n(5)),
                  tm.make_leq(n(0), r)});
    for (const char* line : {"LAZ - original constraint ", " redundant because EQ\n",
                             "LAZ - skipping redundant original constraint: ",
                             "LAZ -   adding diophantine equation: "}) {
        EXPECT_NE(text.str().find(line), std::string::npos) << line << " in\n" << text.str();
    }
    la->set_logger(nullptr);
}

TEST(LazLimits, BranchLimitFollowsTheVariableCount) {
    EXPECT_EQ(laz::Solver::internal_bb_limit(1, 50), 100u);
    EXPECT_EQ(laz::Solver::internal_bb_limit(1, 5000), 1000u);
    EXPECT_EQ(laz::Solver::internal_bb_limit(1, 300), 300u);
    EXPECT_EQ(laz::Solver::internal_bb_limit(0, 300), 0u);
    EXPECT_EQ(laz::Solver::internal_bb_limit(7, 300), 7u);
}

}  // namespace
}  // namespace tarn
