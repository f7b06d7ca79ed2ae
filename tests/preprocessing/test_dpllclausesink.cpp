/*
 * Drives DpllClauseSink by hand against a real DpllSolver and looks at both sides: the literals,
 * clauses and counters the sink reports, and the variables, clauses and phases the engine ends up
 * with. Each test calls build first, which makes a new engine and a sink on top of it, so variable
 * numbers start again from 0. A clause is made by begin_clause, add_literal calls and end_clause,
 * in that order.
 */
#include <memory>

#include "boolfixture.h"
#include "config/configuration.h"
#include "preprocessing/dpllclausesink.h"
#include "preprocessing/polaritychecker.h"
#include "sat/dpllsolver.h"

namespace tarn {
namespace {

using dpll::mk_lit;

struct Sink : BoolFixture {
    Configuration cfg;
    PolarityChecker pc{&tm};
    std::unique_ptr<DpllSolver> engine;
    // Declared after the engine so that it is destroyed first, as it is given a plain pointer to
    // it.
    std::unique_ptr<DpllClauseSink> sink;

    void build(bool with_polarity, bool keep) {
        engine = std::make_unique<DpllSolver>(&cfg.dpll, &tm);
        sink = std::make_unique<DpllClauseSink>(&tm, engine.get(), with_polarity ? &pc : nullptr,
                                                keep);
    }
    int var(Term_ const* t) { return engine->proxy_for_term(t); }
};

TEST_F(Sink, LiteralsLabelsAndCounters) {
    build(false, false);
    sink->begin_clause(true);
    // Negations are stripped into the sign, so both forms give the positive literal of a, the
    // first variable.
    EXPECT_EQ(mk_lit(0), sink->add_literal(Not(Not(a)), false));
    EXPECT_EQ(mk_lit(0), sink->add_literal(Not(a), true));
    EXPECT_EQ(mk_lit(1, true), sink->add_literal(Not(b), false));
    // A label is the variable of the formula itself; a literal of it later is that variable.
    Term_ const* cd = Or(c, d);
    const int l = sink->create_label(cd);
    EXPECT_EQ(l, var(cd));
    EXPECT_TRUE(engine->is_problem_var(l));
    sink->begin_clause(true);  // drops the unfinished clause
    EXPECT_EQ(mk_lit(l, true), sink->add_literal(cd, true));
    sink->add_literal(a, false);
    EXPECT_NE(nullptr, sink->end_clause());
    ASSERT_EQ(1u, engine->get_clauses().size());
    EXPECT_EQ(2u, engine->get_clauses()[0]->size());
    EXPECT_TRUE(engine->is_problem_var(var(b)));
    // The variables are a, b and the label; c and d get none. The dropped clause still counts: 3 +
    // 2 = 5 literals and two clauses begun.
    EXPECT_EQ(3u, sink->get_num_cnf_vars());
    EXPECT_EQ(5u, sink->get_num_cnf_lits());
    EXPECT_EQ(2u, sink->get_num_cnf_clauses());
}

TEST_F(Sink, KeptClausesForCores) {
    build(false, true);
    // The engine keeps nothing for a root unit and for the empty clause.
    sink->begin_clause(true);
    sink->add_literal(a, false);
    // With keep set, the caller gets a clause object even here, and the test has to release it.
    dpll::Clause* unit = sink->end_clause();
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(1u, unit->size());
    EXPECT_EQ(mk_lit(var(a)), (*unit)[0]);
    unit->release();
    sink->begin_clause(true);
    sink->add_literal(a, false);
    sink->add_literal(b, true);
    // The unit a already makes this clause true, yet it is still handed back.
    dpll::Clause* satisfied = sink->end_clause();
    ASSERT_NE(nullptr, satisfied);
    satisfied->release();
    sink->begin_clause(true);
    EXPECT_EQ(nullptr, sink->end_clause());
    EXPECT_EQ(3u, sink->get_num_cnf_clauses());
    EXPECT_FALSE(engine->solve());

    // The same unit without keep: there is no object to return.
    build(false, false);
    sink->begin_clause(true);
    sink->add_literal(a, false);
    EXPECT_EQ(nullptr, sink->end_clause());
}

// In the formula a occurs only negatively, b only positively and c not at all. Only mode 2 with a
// polarity checker changes a phase, and then c is treated like b.
TEST_F(Sink, FirstBranchingValueFromPolarity) {
    pc.add_formula(Or(Not(a), b));
    for (int mode : {0, 2}) {
        for (bool with_polarity : {false, true}) {
            cfg.dpll.branching_initial_phase = mode;
            // The mode is set before the engine is built with this configuration.
            build(with_polarity, false);
            sink->create_label(a);
            sink->create_label(b);
            sink->create_label(c);
            const bool written = mode == 2 && with_polarity;
            // Engine phases: 0 tries the positive literal first; by default the negative.
            EXPECT_EQ(1, engine->get_phase(var(a)));
            EXPECT_EQ(written ? 0 : 1, engine->get_phase(var(b)));
            EXPECT_EQ(written ? 0 : 1, engine->get_phase(var(c)));
        }
    }
}

}  // namespace
}  // namespace tarn
