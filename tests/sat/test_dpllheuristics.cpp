// The search heuristics of the SAT engine: branching order, activity bumps and their rescaling,
// phase caching, and which learnt clauses a reduction keeps. A fault here never changes an
// answer, so the brute-force differentials cannot see it; it only makes the search slow.
#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;

// Reaches the engine's steps so that each heuristic can be driven by hand.
class Probe : public DpllSolver {
  public:
    using DpllSolver::attach_clause;
    using DpllSolver::cancel_until;
    using DpllSolver::cla_inc;
    using DpllSolver::DpllSolver;
    using DpllSolver::learnts;
    using DpllSolver::make_clause;
    using DpllSolver::new_decision_level;
    using DpllSolver::propagate;
    using DpllSolver::reduce_db;
    using DpllSolver::unchecked_enqueue;
    using DpllSolver::var_bump_activity;
    using DpllSolver::var_inc;

    // Decides p on a new level and propagates it; no conflict is expected.
    void decide(Lit p) {
        new_decision_level();
        unchecked_enqueue(p, nullptr);
        ASSERT_EQ(nullptr, propagate());
    }

    // Branching literals until none is left (each pick leaves the heap).
    std::vector<Lit> branch_order() {
        std::vector<Lit> out;
        for (Lit l = pick_branch_lit(); l != dpll::lit_Undef; l = pick_branch_lit()) {
            out.push_back(l);
        }
        return out;
    }
};

TEST(DpllHeuristics, FreshVariablesBranchByIndexWithTheInitialPhase) {
    for (int initial : {0, 1, 2}) {
        Configuration conf;
        conf.dpll.branching_random_frequency = 0;
        conf.dpll.branching_initial_phase = initial;
        Probe s(&conf.dpll, nullptr);
        new_vars(s, 4);
        const bool negative = initial != 1;
        const std::vector<Lit> expected = {mk_lit(0, negative), mk_lit(1, negative),
                                           mk_lit(2, negative), mk_lit(3, negative)};
        EXPECT_EQ(expected, s.branch_order()) << "initial phase " << initial;
    }
}

TEST(DpllHeuristics, BumpedVariablesLeadAndRescalingKeepsTheirOrder) {
    Configuration conf;
    conf.dpll.branching_random_frequency = 0;
    Probe s(&conf.dpll, nullptr);
    new_vars(s, 5);
    s.var_bump_activity(2);
    s.var_inc *= conf.dpll.var_activity_growth;
    s.var_bump_activity(1);
    s.var_bump_activity(1);
    // One bump past 1e100 scales every activity and the increment down by 1e-100.
    s.var_inc = 2e100;
    s.var_bump_activity(4);
    EXPECT_NEAR(2.0, s.var_inc, 1e-9);
    EXPECT_NEAR(2.0, s.get_activity(4), 1e-9);
    EXPECT_GT(s.get_activity(1), s.get_activity(2));
    EXPECT_GT(s.get_activity(2), 0.0);
    const std::vector<Lit> expected = {mk_lit(4, true), mk_lit(1, true), mk_lit(2, true),
                                       mk_lit(0, true), mk_lit(3, true)};
    EXPECT_EQ(expected, s.branch_order());
}

// Level 1 decides x0 and implies x1; level 2 decides x2 and implies x3 (all true). Undoing both
// levels saves phases by the caching mode; a phase invalidated by a random decision (4) turns
// into the initial phase instead of the value.
TEST(DpllHeuristics, UndoingLevelsCachesPhasesByMode) {
    struct Case {
        int cache;
        int initial;
        bool invalidate_x2;
        std::uint8_t phases[4];
    };
    const Case cases[] = {
        {2, 0, false, {0, 0, 0, 0}},  // every undone literal
        {1, 0, false, {1, 1, 1, 0}},  // the implied literals of the deepest level only
        {0, 0, false, {1, 1, 1, 1}},  // none
        {2, 1, true, {0, 0, 0, 0}},   // x2 decided false, but its phase 4 becomes 0
        {2, 0, true, {0, 0, 1, 0}},   // x2 decided false, phase 4 becomes the initial 1
    };
    for (const Case& c : cases) {
        Configuration conf;
        conf.dpll.branching_cache_phase = c.cache;
        conf.dpll.branching_initial_phase = c.initial;
        Probe s(&conf.dpll, nullptr);
        new_vars(s, 4);
        const Lit x2 = mk_lit(2, c.invalidate_x2);
        add_all(s, {{mk_lit(0, true), mk_lit(1)}, {neg(x2), mk_lit(3)}});
        for (int v = 0; v < 4; ++v) s.set_phase(v, 1);
        if (c.invalidate_x2) s.set_phase(2, 4);
        s.decide(mk_lit(0));
        s.decide(x2);
        ASSERT_EQ(l_True, s.value(3));
        s.cancel_until(0);
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(c.phases[v], s.get_phase(v))
                << "cache " << c.cache << " initial " << c.initial << " var " << v;
        }
    }
}

// Eight learnt clauses ranked by activity: the less active half goes except a glue clause (LBD
// at most 2) and the reason of a true literal; of the other half, those below cla_inc / n go.
TEST(DpllHeuristics, ReductionKeepsGlueAndLockedClauses) {
    Configuration conf;
    Probe s(&conf.dpll, nullptr);
    new_vars(s, 10);
    const float activity[8] = {0, 0, 0, 0, 0.05f, 0.1f, 0.2f, 3};
    std::vector<DpllSolver::Clause*> made;
    for (int i = 0; i < 8; ++i) {
        DpllSolver::Clause* c =
            s.make_clause({mk_lit(i), mk_lit(i + 1, true), mk_lit(i + 2)}, true, false);
        c->set_activity(activity[i]);
        c->set_lbd(i == 0 ? 2 : 3);
        s.learnts.push_back(c);
        s.attach_clause(*c);
        made.push_back(c);
    }
    // Clause 1 becomes the reason of its first literal.
    s.new_decision_level();
    s.unchecked_enqueue(mk_lit(1), made[1]);
    ASSERT_DOUBLE_EQ(1.0, s.cla_inc);

    EXPECT_EQ(4, s.reduce_db());
    std::vector<DpllSolver::Clause*> kept = s.learnts;
    std::sort(
        kept.begin(), kept.end(),
        [](const DpllSolver::Clause* a, const DpllSolver::Clause* b) { return a->id() < b->id(); });
    const std::vector<DpllSolver::Clause*> expected = {made[0], made[1], made[6], made[7]};
    EXPECT_EQ(expected, kept);
    s.cancel_until(0);
}

}  // namespace
}  // namespace tarn
