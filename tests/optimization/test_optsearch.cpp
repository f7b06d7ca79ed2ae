// The shared search driver stepped by hand over a real context: flags, step conditions and
// their cached literals, status changes, the satisfiable-step limit, reset, model sharing,
// engine rebuilds; the statistics; the reports and the log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optfixture.h"
#include "optimization/fpobjective.h"
#include "sat/dpllsolver.h"
#include "util/rusage.h"
#include "util/terminationtest.h"

namespace tarn {
namespace opttest {
namespace {

using opt::Objective;
using opt::OptSearch;

// Walks the generic search through its life by hand: search_start, then for a step
// search_step_start followed by a satisfiable or unsatisfiable result, with checks of status,
// conditions, literals and statistics in between. sat_step bundles the satisfiable case, and the
// unsatisfiable one is reported directly with search_step_unsat, without a solver call.
// assert_pigeonhole produces conflicts on demand for the tests that count them. The searches share
// one context, so a constraint meant for a single check is asserted between push_backtrack_point
// and pop_backtrack_point.
struct Driver : OptFixture {
    // Pigeonhole 4 into 3 over fresh Boolean constants: every check of it needs conflicts.
    void assert_pigeonhole(const std::string& prefix) {
        // The name joins prefix, pigeon i and hole j. Callers pass a new prefix for each round
        // because the names are declared again. Four clauses give each pigeon a hole and 3 * 6 =
        // 18 clauses keep two pigeons out of one hole, which cannot hold together.
        auto h = [&](int i, int j) { return prefix + std::to_string(i) + std::to_string(j); };
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) env->declare_function(h(i, j), tm->get_bool_type());
        }
        for (int i = 0; i < 4; ++i) {
            assert_text("(or " + h(i, 0) + " " + h(i, 1) + " " + h(i, 2) + ")");
        }
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 4; ++i) {
                for (int k = i + 1; k < 4; ++k) {
                    assert_text("(or (not " + h(i, j) + ") (not " + h(k, j) + "))");
                }
            }
        }
    }

    bool sat_step(TestLaSearch& s, OptSearch::search_step kind, const std::string& extra) {
        // The kind decides which statistics and conflict counters the step is charged to. The
        // result is false when the value does not improve on the optimum.
        s.search_step_start(kind);
        return sat_with(s, extra, nullptr);
    }
};

TEST_F(Driver, NewSearchAndFirstSteps) {
    make();
    auto s = search(Objective::MINIMIZE, "x");
    EXPECT_TRUE(s->search_should_start());
    EXPECT_FALSE(s->search_should_continue());
    EXPECT_FALSE(s->search_had_some_progress());
    EXPECT_FALSE(s->search_was_sat());
    s->search_start();
    EXPECT_FALSE(s->search_should_start());
    EXPECT_TRUE(s->search_should_continue());
    s->search_step_start(OptSearch::STEP_LINEAR);
    // With no value found there is nothing to improve on, so the step condition is simply true and
    // has no literal.
    EXPECT_EQ(s->search_get_linear_step_term(false), tm->make_true());
    EXPECT_EQ(s->search_get_linear_step_lit(false), dpll::lit_Undef);
    EXPECT_EQ(s->search_get_binary_step_term(false), tm->make_true());
    EXPECT_TRUE(sat_step(*s, OptSearch::STEP_LINEAR, "(= x 7)"));
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_PARTIAL);
    EXPECT_TRUE(s->search_had_some_progress());
    EXPECT_EQ(text(s->search_get_linear_step_term(false)), "(not (<= 7 .obj))");
    // Passing true asks for the condition of the previous value. After the first value, 7, there
    // is none; after 5 it is the condition that came from 7.
    EXPECT_EQ(s->search_get_linear_step_term(true), tm->make_true());
    EXPECT_TRUE(sat_step(*s, OptSearch::STEP_LINEAR, "(= x 5)"));
    EXPECT_EQ(text(s->search_get_linear_step_term(true)), "(not (<= 7 .obj))");
    // A candidate that is not better is rejected and changes nothing.
    EXPECT_FALSE(sat_step(*s, OptSearch::STEP_LINEAR, "(= x 6)"));
    EXPECT_EQ(s->value_to_str(OptSearch::CODE_OPTIMUM), "5");
    EXPECT_EQ(s->get_stats().get_sat_search_steps(), 2u);
}

TEST_F(Driver, UnsatLinearStepBeforeAndAfterAValue) {
    make();
    auto a = search(Objective::MINIMIZE, "x");
    a->search_start();
    a->search_step_start(OptSearch::STEP_LINEAR);
    // The same call means two things. Before a value is known, an unsatisfiable linear step shows
    // the constraints have no solution; after the value 2 it shows that nothing smaller exists, so
    // lower moves up to 2.
    a->search_step_unsat();
    EXPECT_EQ(a->get_status(), OptSearch::STATUS_UNSAT);
    EXPECT_FALSE(a->search_should_continue());
    auto b = search(Objective::MINIMIZE, "y");
    b->search_start();
    sat_step(*b, OptSearch::STEP_LINEAR, "(= y 2)");
    b->search_step_start(OptSearch::STEP_LINEAR);
    b->search_step_unsat();
    EXPECT_EQ(b->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
    EXPECT_EQ(b->value_to_str(OptSearch::CODE_LOWER), "2");
}

TEST_F(Driver, SatisfiableStepLimit) {
    make();
    auto s = search(Objective::MAXIMIZE, "x");
    s->search_start();
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 1)");
    // The limit counts from this call: the step that found 1 is not included, so 2 leaves room for
    // one more step and 3 uses up the limit. A limit of 0 lifts it again.
    s->search_impose_limit_on_sat_steps(2);
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 2)");
    EXPECT_TRUE(s->search_should_continue());
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 3)");
    EXPECT_FALSE(s->search_should_continue());
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_PARTIAL);
    s->search_impose_limit_on_sat_steps(0);
    EXPECT_TRUE(s->search_should_continue());
}

TEST_F(Driver, StepLiteralCache) {
    make();
    auto s = search(Objective::MINIMIZE, "x");
    s->search_start();
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 9)");
    s->search_step_start(OptSearch::STEP_LINEAR);
    const dpll::Lit l = s->search_get_linear_step_lit(false);
    ASSERT_NE(l, dpll::lit_Undef);
    // The lowest bit of a literal is its sign, set here because the condition is a negation.
    EXPECT_EQ(l & 1, 1);  // (not (<= 9 .obj))
    // Slot 0 caches the current linear condition, slot 1 the previous linear one and slot 2 the
    // current binary one. Asking twice must return the same literal instead of creating another.
    EXPECT_TRUE(s->step_lit_cache[0].valid);
    EXPECT_EQ(s->search_get_linear_step_lit(false), l);
    // The satisfiable step keeps the literal as the previous one.
    env->push_backtrack_point();
    assert_text("(= x 4)");
    ASSERT_EQ(env->check(), 1);
    // Set to a non-zero count to show that a satisfiable step clears it.
    s->unsat_pivot_steps = 3;
    s->candidate_optimum_store(term("4"));
    s->search_step_sat(true);
    env->pop_backtrack_point();
    EXPECT_EQ(s->unsat_pivot_steps, 0u);
    EXPECT_FALSE(s->step_lit_cache[0].valid);
    // Slot 0 is marked stale because the optimum has changed, but its literal is kept: the
    // condition from 9 is now the previous one, and the next two calls return it for true and a
    // new literal for false.
    EXPECT_EQ(s->step_lit_cache[0].lit, l);
    EXPECT_EQ(s->search_get_linear_step_lit(true), l);
    EXPECT_NE(s->search_get_linear_step_lit(false), l);
    // Binary literals live for one step; linear ones stay.
    s->pivot = num(2);
    s->search_step_start(OptSearch::STEP_BINARY);
    const dpll::Lit b = s->search_get_binary_step_lit(false);
    EXPECT_NE(b, dpll::lit_Undef);
    EXPECT_TRUE(s->step_lit_cache[2].valid);
    // Starting a step empties the binary slot, since the next pivot may differ and the old literal
    // would then state the wrong condition.
    s->search_step_start(OptSearch::STEP_LINEAR);
    EXPECT_FALSE(s->step_lit_cache[2].valid);
    EXPECT_EQ(s->step_lit_cache[2].lit, dpll::lit_Undef);
    EXPECT_TRUE(s->step_lit_cache[1].valid);
}

// A check stopped by the termination test makes the context build a new engine: literals of
// the old one are dropped and conflicts count from the new engine's total.
TEST_F(Driver, NewEngineAfterAnInterruptedCheck) {
    make();
    auto s = search(Objective::MINIMIZE, "x");
    s->search_start();
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 9)");
    s->search_step_start(OptSearch::STEP_LINEAR);
    ASSERT_NE(s->search_get_linear_step_lit(false), dpll::lit_Undef);
    const std::uint64_t old = env->get_dpll()->get_instance_id();
    struct Stop : TerminationTest {
        void operator()() const override { throw terminated("stop"); }
    } stop;
    // The context keeps a pointer to this local object, so it must be cleared before the object
    // goes out of scope, and also before the next check, which would otherwise be stopped again.
    env->set_termination_test(&stop);
    EXPECT_THROW(env->check(), TerminationTest::terminated);
    env->set_termination_test(nullptr);
    ASSERT_EQ(env->check(), 1);
    ASSERT_NE(env->get_dpll()->get_instance_id(), old);
    // The engine change is noticed when a literal is requested. The requested slot is filled again
    // for the new engine, while the other one stays invalid until it is needed.
    s->search_get_linear_step_lit(false);
    EXPECT_FALSE(s->step_lit_cache[1].valid);
    EXPECT_TRUE(s->step_lit_cache[0].valid);
    // The conflict count of the new engine is below the count kept: no wrap-around.
    s->last_conflicts = 1000;
    // The kept count of 1000 is above the new engine's total. Subtracting it in unsigned
    // arithmetic would give a huge number, which the bound of 1000 would catch.
    sat_step(*s, OptSearch::STEP_BINARY, "(= x 5)");
    EXPECT_LT(s->binary_conflicts, 1000u);
}

TEST_F(Driver, ResetKeepsObjectiveAndHook) {
    make();
    auto s = search(Objective::MINIMIZE, "x");
    struct Count : opt::OptModelFoundHook {
        // The call operator is const, so the counter has to be mutable.
        mutable int calls = 0;
        bool operator()(OptSearch*) const override {
            ++calls;
            return false;
        }
    } hook;
    s->set_partial_model_handler(&hook);
    const Objective* o = s->get_objective();
    s->search_start();
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 1)");
    EXPECT_EQ(hook.calls, 1);
    ASSERT_NE(s->get_model(), nullptr);
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->search_step_unsat();
    std::vector<OptSearch*> all = {s.get()};
    // Reset returns the search to its state before search_start, without model, statistics or
    // value, so it can be started again. The second run raises the hook count to 2, which shows
    // the handler survived.
    OptSearch::reset(all.begin(), all.end());
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_UNKNOWN);
    EXPECT_EQ(s->get_stats().get_search_steps(), 0u);
    EXPECT_EQ(s->get_model(), nullptr);
    EXPECT_EQ(s->get_objective(), o);
    EXPECT_TRUE(s->search_should_start());
    EXPECT_TRUE(s->value_is_plus_inf(OptSearch::CODE_OPTIMUM));
    s->search_start();
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 1)");
    EXPECT_EQ(hook.calls, 2);
}

TEST_F(Driver, DistributeModelValues) {
    for (bool skip_self : {false, true}) {
        make();
        auto a = search(Objective::MINIMIZE, "x");
        auto b = search(Objective::MAXIMIZE, "y");
        auto c = search(Objective::MINIMIZE, "z");
        std::vector<OptSearch*> all = {a.get(), b.get(), c.get()};
        for (OptSearch* s : all) s->search_start();
        // c has the value 0 already: only a model with z < 0 improves it.
        sat_step(*c, OptSearch::STEP_LINEAR, "(= z 0)");
        c->search_step_start(OptSearch::STEP_LINEAR);
        c->search_get_linear_step_lit(false);
        assert_text("(= x 4)");
        assert_text("(= y 6)");
        assert_text("(= z 2)");
        ASSERT_EQ(env->check(), 1);
        // One model serves three searches. b takes y = 6, c refuses z = 2 because it already has
        // 0, and a takes x = 4 unless skip_self leaves the caller out.
        a->distribute_modelstore_values(all.begin(), all.end(), true, skip_self);
        EXPECT_EQ(a->search_was_sat(), !skip_self);
        EXPECT_EQ(b->value_to_str(OptSearch::CODE_OPTIMUM), "6");
        EXPECT_EQ(c->value_to_str(OptSearch::CODE_OPTIMUM), "0");
        EXPECT_EQ(c->get_stats().get_sat_search_steps(), 1u);
    }
}

// ---- statistics ----

TEST_F(Driver, StatisticsAfterResetAndAtTheEnd) {
    make();
    opt::OptSearchStats st;
    st.reset(env.get());
    // The counters are unsigned, so a sum of 0 stands for zero in each of them.
    EXPECT_EQ(st.get_search_steps() + st.get_sat_search_steps() + st.get_conflicts() +
                  st.get_delta_conflicts() + st.get_decisions(),
              0u);
    EXPECT_FALSE(st.has_sat_linear_step());
    EXPECT_FALSE(st.has_sat_binary_step());
    // Before a start is recorded the start time counts as zero, so the result is the CPU time of
    // the whole process; the tolerance covers the time between the two readings.
    EXPECT_NEAR(st.get_time_since_start(), get_cpu_time_sec(), 0.5);
    EXPECT_EQ(st.get_mb_memory(), 0.0);

    // A search without a satisfiable step spends all its time certifying.
    auto s = search(Objective::MINIMIZE, "x");
    s->search_start();
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->search_step_unsat();
    const opt::OptSearchStats& u = s->get_stats();
    EXPECT_EQ(u.get_time_sat(), 0.0);
    EXPECT_EQ(u.get_time_optimization(), 0.0);
    EXPECT_EQ(u.get_time_certification(), u.get_time_global());
    EXPECT_GT(u.get_mb_memory(), 0.0);

    // One satisfiable step: no improvement time.
    auto t = search(Objective::MINIMIZE, "y");
    t->search_start();
    sat_step(*t, OptSearch::STEP_BINARY, "(= y 1)");
    EXPECT_EQ(t->get_stats().get_time_optimization(), 0.0);
    EXPECT_EQ(t->get_stats().get_sat_bin_search_steps(), 1u);
    EXPECT_TRUE(t->get_stats().has_sat_binary_step());
}

TEST_F(Driver, StatisticsDeltasAgainstTheStart) {
    make();
    auto s = search(Objective::MINIMIZE, "x");
    ASSERT_EQ(env->check(), 1);
    s->search_start();
    // Conflicts made before the search are the baseline that the deltas leave out.
    const std::uint64_t c0 = env->get_dpll()->get_conflicts();
    // Before a latest snapshot the deltas are 0, not nothing minus the start.
    EXPECT_EQ(s->get_stats().get_delta_conflicts(), 0u);
    EXPECT_EQ(s->get_stats().get_conflicts(), 0u);
    for (int round = 0; round < 2; ++round) {
        env->push_backtrack_point();
        assert_pigeonhole("h" + std::to_string(round) + "_");
        // The contradiction makes the engine count conflicts, and the pop removes it so that the
        // following step can be satisfiable.
        ASSERT_EQ(env->check(), 0);
        env->pop_backtrack_point();
        // The values fall from 5 to 4, so both rounds improve the minimum and are accepted. The
        // accepted step also takes the snapshot that the statistics below are read from.
        sat_step(*s, OptSearch::STEP_LINEAR, "(= x " + std::to_string(5 - round) + ")");
        const opt::OptSearchStats& st = s->get_stats();
        const std::uint64_t now = env->get_dpll()->get_conflicts();
        EXPECT_EQ(st.get_conflicts(), now);
        EXPECT_EQ(st.get_delta_conflicts(), now - c0);
        EXPECT_GT(st.get_delta_conflicts(), 0u);
        EXPECT_GT(st.get_delta_decisions(), 0u);
    }
}

// ---- the engine's conflict count ----

TEST_F(Driver, EngineConflictsRunAcrossChecks) {
    make();
    std::uint64_t last = 0;
    for (int round = 0; round < 3; ++round) {
        env->push_backtrack_point();
        assert_pigeonhole("c" + std::to_string(round) + "_");
        ASSERT_EQ(env->check(), 0);
        const std::uint64_t now = env->get_dpll()->get_conflicts();
        EXPECT_EQ(now, env->get_dpll()->get_stats().conflicts);
        // Popping the pigeonhole clauses does not take the counter back; callers may subtract an
        // earlier reading from a later one as long as the engine is the same.
        EXPECT_GE(now, last);
        last = now;
        env->pop_backtrack_point();
    }
    EXPECT_GT(last, 0u);
}

// ---- reports and log lines ----

TEST_F(Driver, ReportsByStatus) {
    make();
    auto s = search(Objective::MINIMIZE, "x");
    EXPECT_EQ(s->to_str(), " (x unknown), range: [ (- oo), oo ]\n");
    EXPECT_EQ(s->interval_to_str(), "[ (- oo), oo ]");
    s->search_start();
    sat_step(*s, OptSearch::STEP_LINEAR, "(= x 3)");
    EXPECT_EQ(s->to_str(), " (x 3), partial search, range: [ (- oo), 3 ]\n");
    // A known lower bound replaces minus infinity in the range. Once the search is optimal the
    // range is left out, as the value alone tells everything.
    s->lower = num(1);
    EXPECT_EQ(s->to_str(), " (x 3), partial search, range: [ 1, 3 ]\n");
    s->search_step_start(OptSearch::STEP_LINEAR);
    s->search_step_unsat();
    EXPECT_EQ(s->to_str(), " (x 3)\n");
    EXPECT_EQ(s->label(), ".obj");
    EXPECT_EQ(s->obj_fun(), "x");
    auto m = search(Objective::MAXIMIZE, "y");
    m->search_start();
    sat_step(*m, OptSearch::STEP_LINEAR, "(= y 1)");
    // When maximising, the value found is the lower end of the range and the upper end stays open.
    EXPECT_EQ(m->to_str(), " (y 1), partial search, range: [ 1, oo ]\n");
}

// Minimise x over the single value 3 with the binary strategy: every line in order.
TEST_F(Driver, LogLinesOfAVerboseSearch) {
    cfg.optimization.dpll.verbose = true;
    make();
    assert_text("(<= 3 x)");
    assert_text("(<= x 3)");
    auto s = make_la_search(*env, Objective::MINIMIZE, term("x"));
    run_search(*env, *s);
    // The first linear step finds 3. With no lower bound the pivot is 0, and since nothing is
    // below 0 that bound is proven. The unsat pivot makes the next step linear; it asks for less
    // than 3, fails, and closes the interval at [3, 3].
    EXPECT_EQ(log.str(),
              "# obj(.obj) := x\n"
              "# obj(.obj) - search start: [ (- oo), oo ]\n"
              "# obj(.obj) - linear step: 1\n"
              "# obj(.obj) -  new: 3\n"
              "# obj(.obj) -  update upper: [ (- oo), 3 ]\n"
              "# obj(.obj) - binary step: 1\n"
              "# obj(.obj) - pivot: (not (<= 0 .obj))\n"
              "# obj(.obj) -  update lower: [ 0, 3 ]\n"
              "# obj(.obj) - linear step: 2\n"
              "# obj(.obj) - search end: sat_optimal\n"
              "# obj(.obj) -  update lower: [ 3, 3 ]\n");
    // The search is silent unless verbose.
    cfg.optimization.dpll.verbose = false;
    make();
    auto q = make_la_search(*env, Objective::MAXIMIZE, term("y"));
    // Gives the maximisation a finite optimum to stop at.
    assert_text("(<= y 3)");
    run_search(*env, *q);
    EXPECT_EQ(log.str().find("obj(", 400), std::string::npos);
}

// ---- objectives ----

TEST(Objectives, FloatingPointBoundsAreTheInfinitiesOfTheFormat) {
    for (const IEEEFloat::format f : {IEEEFloat::format(5, 10), IEEEFloat::format(8, 23),
                                      IEEEFloat::format(11, 52), IEEEFloat::format(3, 2)}) {
        // The terms can be null here because the two bounds depend on the format alone: lower is
        // its negative infinity and upper its positive one, for small formats as well as for the
        // usual ones.
        const Objective* o =
            new opt::FpObjective(Objective::MAXIMIZE, nullptr, nullptr, nullptr, f, QNumber(5));
        const opt::FpObjective* fp = static_cast<const opt::FpObjective*>(o);
        EXPECT_TRUE(fp->lower.is_inf() && fp->lower.get_sign());
        EXPECT_TRUE(fp->upper.is_inf() && !fp->upper.get_sign());
        EXPECT_TRUE(fp->lower.get_format() == f);
        EXPECT_EQ(fp->phase_hint, QNumber(5));
        // The pointer has the base type, so a correct delete depends on the base class having a
        // virtual destructor.
        delete o;  // through the base
    }
}

}  // namespace
}  // namespace opttest
}  // namespace tarn
