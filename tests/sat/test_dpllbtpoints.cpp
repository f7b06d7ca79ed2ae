// Backtrack points of the SAT engine: push, pop and what a pop removes.
#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;

// Compares variables rather than literals, so a clause counts whichever sign v has in it; an empty
// list, or one holding only empty clauses, gives false.
bool mentions(const std::vector<dpll::Clause*>& list, int v) {
    for (const dpll::Clause* c : list) {
        for (Lit l : *c) {
            if (dpll::var(l) == v) return true;
        }
    }
    return false;
}

TEST(DpllBtpoints, PopRemovesTheFrameVariablesAndClauses) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    std::vector<int> points;
    s.get_backtrack_points(points);
    EXPECT_TRUE(points.empty());
    // The return value counts the clauses actually removed, so an empty set gives 0.
    EXPECT_EQ(0, s.remove_clauses(hsh::HashSet<dpll::Clause*>()));

    new_vars(s, 3);
    Cnf base = {{mk_lit(0), mk_lit(1)}, {neg(mk_lit(1)), mk_lit(2)}};
    add_all(s, base);

    const int p = s.push_backtrack_point();
    // A backtrack point is itself a variable, numbered after those in use: with x0 to x2 present
    // it gets 3, and x below gets 4. It is also decided true at once, which is why the decision
    // level becomes 1.
    EXPECT_EQ(3, p);
    EXPECT_EQ(1, s.decision_level());
    const int x = s.new_var();
    std::vector<Lit> unit = {mk_lit(x)};
    // Inside a frame the engine appends the negated point to an added clause, so the unit (x) is
    // stored as (x ~p). That binds x only while p is true, and it explains why a clause object
    // comes back for a unit here.
    dpll::Clause* guarded = s.add_clause_inplace(unit, false, false);
    ASSERT_NE(nullptr, guarded);
    EXPECT_EQ((std::vector<Lit>{mk_lit(x), neg(mk_lit(p))}),
              std::vector<Lit>(guarded->begin(), guarded->end()));
    Cnf frame = {{neg(mk_lit(0)), mk_lit(x)}, {neg(mk_lit(2)), neg(mk_lit(x)), mk_lit(0)}};
    add_all(s, frame);
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(l_True, s.get_model_value(x));

    // The pop returns the point it removed and gives its variable numbers back: next_var falls
    // from 5 to 3, so p and x no longer exist. The three frame clauses go with them, leaving the
    // two base clauses.
    EXPECT_EQ(p, s.pop_backtrack_point());
    EXPECT_EQ(3, s.next_var());
    EXPECT_EQ(0, s.decision_level());
    EXPECT_EQ(2u, s.get_clauses().size());
    EXPECT_FALSE(mentions(s.get_clauses(), p) || mentions(s.get_learnts(), p));
    // The last solve had x true in its model; after the pop the old value must not be readable
    // under the freed number.
    EXPECT_EQ(l_Undef, s.get_model_value(x));
    for (Lit l : s.get_trail()) EXPECT_LT(dpll::var(l), 3);

    // The unit of the popped frame no longer binds.
    ASSERT_TRUE(s.solve(std::vector<Lit>{neg(mk_lit(0)), mk_lit(1)}));
}

TEST(DpllBtpoints, NestedPointsPopOnlyTheNewestFrame) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 2);
    const int p1 = s.push_backtrack_point();
    std::vector<Lit> c1 = {mk_lit(0)};
    s.add_clause_inplace(c1, false, false);
    const int p2 = s.push_backtrack_point();
    const int y = s.new_var();
    std::vector<Lit> c2 = {neg(mk_lit(0)), mk_lit(y)};
    s.add_clause_inplace(c2, false, false);
    std::vector<Lit> c3 = {neg(mk_lit(y)), mk_lit(1)};
    s.add_clause_inplace(c3, false, false);
    // The numbering is p1 = 2, p2 = 3, y = 4. With both points true, x0 holds through the outer
    // frame, then c2 gives y and c3 gives x1, so x1 is true only because of a chain that crosses
    // both frames.
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(l_True, s.get_model_value(1));

    s.pop_backtrack_point();
    std::vector<int> points;
    s.get_backtrack_points(points);
    EXPECT_EQ(std::vector<int>{p1}, points);
    // The next free variable is the popped point's own number, 3, since y was created after it.
    EXPECT_EQ(p2, s.next_var());
    EXPECT_EQ(1, s.decision_level());
    // The older point keeps its decision at level 1, and the one clause left is c1 guarded by it,
    // (x0 ~p1).
    EXPECT_EQ(l_True, s.value(p1));
    EXPECT_EQ(1u, s.get_clauses().size());
    ASSERT_TRUE(s.solve(std::vector<Lit>{neg(mk_lit(1))}));   // x1 is free again
    EXPECT_FALSE(s.solve(std::vector<Lit>{neg(mk_lit(0))}));  // the older frame's unit still holds
    s.pop_backtrack_point();
    EXPECT_TRUE(s.solve(std::vector<Lit>{neg(mk_lit(0))}));
}

TEST(DpllBtpoints, UnsatisfiableFrameIsForgottenByItsPop) {
    // The first pass contradicts itself with two opposite units; the second needs conflicts to be
    // analysed. Both must leave the same state after the pop.
    for (bool needs_search : {false, true}) {
        Configuration conf;
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 2);
        std::vector<Lit> fact = {mk_lit(0)};
        s.add_clause_inplace(fact, false, false);
        s.push_backtrack_point();
        if (needs_search) {
            // Unsatisfiable only after search: the point ends up false at level 0.
            const int base = s.next_var();
            new_vars(s, 12);
            Cnf php = pigeonhole(4, 3);
            for (auto& c : php) {
                // Literals are twice the variable plus a sign bit, so adding 2 * base moves a
                // literal by base variables and keeps its sign. Here base is 3 (two variables and
                // the point), so literal 0 becomes 6, which is variable 3.
                for (Lit& l : c) l += 2 * base;
            }
            add_all(s, php);
        } else {
            Cnf frame = {{mk_lit(1)}, {neg(mk_lit(1))}};
            add_all(s, frame);
        }
        EXPECT_FALSE(s.solve());
        // The depth tells which frame the contradiction belongs to: 1 for the single open frame,
        // against 0 for the root and -1 for none. Repeating solve must not change the answer.
        EXPECT_EQ(1, s.get_unsat_depth());
        EXPECT_FALSE(s.solve());
        s.pop_backtrack_point();
        EXPECT_EQ(-1, s.get_unsat_depth());
        EXPECT_EQ(2, s.next_var());
        for (Lit l : s.get_trail()) EXPECT_LT(dpll::var(l), 2);
        ASSERT_TRUE(s.solve());
        // The root fact x0 was added before the push and must survive the pop.
        EXPECT_EQ(l_True, s.get_model_value(0));
    }
}

TEST(DpllBtpoints, RemovalByListKeepsTheReasonsOfAssignments) {
    // Decisions d1, d2 (forced true) make p and ~p clash: the learnt clause (~d1 ~d2) implies
    // ~d2 at level 0 once d1 is a fact, as the problem clause (~d1 y) implies y.
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 5);
    const Lit d1 = mk_lit(0), d2 = mk_lit(1), p = mk_lit(2), x = mk_lit(3), y = mk_lit(4);
    Cnf cnf = {{neg(d1), neg(d2), p}, {neg(d1), neg(d2), neg(p)}, {x, d1}, {neg(d1), y}};
    add_all(s, cnf);
    // Forcing both polarities to true makes the search try d1 and d2 together, without which the
    // clash on p, and so the learnt clause, might not arise.
    s.set_polarity(0, l_True);
    s.set_polarity(1, l_True);
    ASSERT_TRUE(s.solve());
    ASSERT_EQ(1u, s.get_learnts().size());
    add_all(s, {{d1}});
    const dpll::Clause* learnt_reason = s.get_reason(dpll::var(d2));
    const dpll::Clause* problem_reason = s.get_reason(dpll::var(y));
    ASSERT_EQ(s.get_learnts()[0], learnt_reason);
    ASSERT_NE(nullptr, problem_reason);

    // The only learnt clause is the reason of ~d2, so nothing is removed.
    EXPECT_EQ(0, s.remove_learnt_clauses());
    hsh::HashSet<dpll::Clause*> problem;
    for (dpll::Clause* c : s.get_clauses()) problem.insert(c);
    // All four problem clauses are asked for, but (~d1 y) is the reason of y and stays, so the
    // count is 3. Dropping it would leave the assignment pointing at a freed clause.
    EXPECT_EQ(3, s.remove_clauses(problem));
    EXPECT_EQ((std::vector<dpll::Clause*>{const_cast<dpll::Clause*>(problem_reason)}),
              s.get_clauses());
    ASSERT_EQ(1u, s.get_learnts().size());
    EXPECT_EQ(learnt_reason, s.get_learnts()[0]);
    EXPECT_EQ(2u, learnt_reason->size());
    EXPECT_TRUE(s.solve());
    EXPECT_EQ(l_False, s.get_model_value(1));
}

TEST(DpllBtpoints, RemovalByListTakesAnEmptyProblemClause) {
    // An empty clause added in the middle of a search stays a problem clause; the removal asks
    // whether it is a reason without reading a literal it does not have.
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 2);
    for (int i = 0; i < 300; ++i) add_all(s, {{mk_lit(0), mk_lit(1)}});
    // With the second argument true, the solver is left above level 0 after its answer, as the
    // next assertion confirms; the empty clause has to arrive in that state.
    ASSERT_TRUE(s.solve(std::vector<Lit>(), true));
    ASSERT_GT(s.decision_level(), 0);
    std::vector<Lit> empty;
    dpll::Clause* c = s.add_clause_inplace(empty, false, false);
    ASSERT_NE(nullptr, c);
    EXPECT_FALSE(s.solve());
    hsh::HashSet<dpll::Clause*> set;
    set.insert(c);
    EXPECT_EQ(1, s.remove_clauses(set));
}

TEST(DpllBtpoints, RandomPushPopAgreesWithBruteForce) {
    // Frames of random clauses over a fixed set of variables; after every operation the engine
    // must agree with brute force over the clauses of the open frames.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        Configuration conf;
        // Even and odd rounds cover both settings of the variable order after a pop.
        conf.dpll.pop_btpoint_reset_var_order = round % 2 == 0;
        DpllSolver s(&conf.dpll, nullptr);
        const int vars = 10;
        new_vars(s, vars);
        // The first entry stands for the root, which has no backtrack point. It is therefore never
        // popped: a pop drawn with no open frame falls through to adding clauses instead.
        std::vector<Cnf> frames(1);
        for (int step = 0; step < 12; ++step) {
            const unsigned op = rng() % 4;
            if (op == 0) {
                s.push_backtrack_point();
                frames.emplace_back();
            } else if (op == 1 && frames.size() > 1) {
                s.pop_backtrack_point();
                frames.pop_back();
            } else {
                // The middle arguments range over 3 to 8 and 1 to 3. The clauses go both to the
                // engine and to the newest frame, so that popping either one drops the same set.
                Cnf more = random_ksat(vars, 3 + rng() % 6, 1 + rng() % 3, rng());
                add_all(s, more);
                frames.back().insert(frames.back().end(), more.begin(), more.end());
            }
            Cnf all;
            for (const Cnf& f : frames) all.insert(all.end(), f.begin(), f.end());
            const bool sat = s.solve();
            ASSERT_EQ(brute_force(all, vars), sat) << "round " << round << " step " << step;
            if (sat) {
                // Agreement on the verdict alone would miss a wrong model, so the model is also
                // checked against the clauses of all open frames.
                ASSERT_TRUE(model_satisfies(s, all));
            }
        }
    }
}

}  // namespace
}  // namespace tarn
