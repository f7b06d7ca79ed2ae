// The linear-arithmetic search with its state set by hand: pivots, forced and adaptive step
// choice, epsilon and model checks, infinite and strict values, the threshold and the
// satisfiable-step limit; the label conditions and the value reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "optfixture.h"

namespace tarn {
namespace opttest {
namespace {

using opt::LaOptSearch;
using opt::Objective;
using opt::OptSearch;

// Puts a linear-arithmetic search into a chosen state by writing its bounds, optimum, history,
// gains and step counters directly, then checks what it decides or prints next. Tests that need a
// model call search_start and search_step_start first; sat_with then supplies a model described by
// a constraint and, if given, a candidate value that may differ from it. num(a, b) is a plus b
// infinitesimals, so num(3, 1) stands for just above 3. Settings in cfg are changed before make(),
// and the searches created after it are labelled .obj, .obj_0 and .obj_1 in turn.
struct LaSearch : OptFixture {};

// Covers the side that has no proven bound yet. When minimising, a positive optimum tries 0 first,
// a negative one is multiplied by ten (-3 gives -30), and 0 has to go to -1 because ten times zero
// would not move.
TEST_F(LaSearch, PivotsGrowTenfoldFromTheFirstValue) {
    make();
    const struct {
        long first;
        long pivot;
    } cases[] = {{7, 0}, {-3, -30}, {0, -1}, {-40, -400}};
    for (const auto& c : cases) {
        auto s = search(Objective::MINIMIZE, "x");
        s->upper = s->optimum = num(c.first);
        EXPECT_TRUE(s->compute_pivot());
        EXPECT_EQ(s->pivot, num(c.pivot));
    }
    // Maximising mirrors it: 5 -> 50, 0 -> 1, -2 -> 0.
    for (const auto& c :
         {std::make_pair(5L, 50L), std::make_pair(0L, 1L), std::make_pair(-2L, 0L)}) {
        auto s = search(Objective::MAXIMIZE, "x");
        s->lower = s->optimum = num(c.first);
        EXPECT_TRUE(s->compute_pivot());
        EXPECT_EQ(s->pivot, num(c.second));
    }
}

TEST_F(LaSearch, PivotsInsideABoundedInterval) {
    cfg.optimization.dpll.pivot_ratio = QNumber(1, 4);
    make();
    const struct {
        Objective::Goal goal;
        const char* f;
        long lo, hi;
        bool ok;
        long pivot;
    } cases[] = {
        // Ratio 1/4 on [0, 8] (Real): a quarter of the width from the proven bound.
        {Objective::MAXIMIZE, "p", 0, 8, true, 6},
        {Objective::MINIMIZE, "p", 0, 8, true, 2},
    };
    // The ratio is measured from the proven bound towards the best value: minimising gives 0 + 8/4
    // = 2, maximising gives 8 - 8/4 = 6.
    for (const auto& c : cases) {
        auto s = search(c.goal, c.f);
        s->lower = num(c.lo);
        s->upper = num(c.hi);
        EXPECT_EQ(s->compute_pivot(), c.ok);
        EXPECT_EQ(s->pivot, num(c.pivot));
    }
    // On an Int objective the split must be an integer. With ratio 1/2 the middle of [2, 5] is
    // 3.5, rounded up to 4 when minimising and down to 3 when maximising, so the pivot leans
    // towards the value already found.
    cfg.optimization.dpll.pivot_ratio = QNumber(1, 2);
    make();
    const struct {
        Objective::Goal goal;
        long lo, hi;
        bool ok;
    } ints[] = {{Objective::MINIMIZE, 2, 5, true},
                {Objective::MAXIMIZE, 2, 5, true},
                // The rounded midpoint of [2, 3] lands on a bound: no binary step.
                {Objective::MINIMIZE, 2, 3, false},
                {Objective::MAXIMIZE, 2, 3, false}};
    const long expected[] = {4, 3};
    for (std::size_t i = 0; i < 4; ++i) {
        auto s = search(ints[i].goal, "x");
        s->lower = num(ints[i].lo);
        s->upper = num(ints[i].hi);
        // The optimum has to agree with the goal: the upper end when minimising, the lower end
        // when maximising. On [2, 3] the middle 2.5 is rounded to 3 or 2, which is that same
        // optimum, so a binary step would ask no more than a linear one.
        s->optimum = ints[i].goal == Objective::MINIMIZE ? s->upper : s->lower;
        EXPECT_EQ(s->compute_pivot(), ints[i].ok) << i;
        if (ints[i].ok) {
            EXPECT_EQ(s->pivot, num(expected[i]));
        } else {
            EXPECT_TRUE(s->pivot.is_inf());
            // Strategy 1 then takes a linear step.
            s->stats.linear_step_sat();
            EXPECT_EQ(s->search_propose_next_step(), OptSearch::STEP_LINEAR);
        }
    }
    // A strict optimum has no pivot.
    auto s = search(Objective::MINIMIZE, "p");
    s->lower = num(0);
    // A finite interval is not enough when the optimum carries an infinitesimal: compute_pivot
    // refuses and leaves plus infinity as the mark for no pivot.
    s->upper = s->optimum = num(3, 1);
    EXPECT_FALSE(s->compute_pivot());
    EXPECT_TRUE(LaOptSearch::is_plus_inf(s->pivot));
}

TEST_F(LaSearch, StepChoiceByStrategy) {
    // Strategy 0 stays linear unless a solver value forces a binary step, 1 and 2 go binary once
    // linear steps have been satisfiable, and 7, outside that range, proposes binary steps from
    // the start and ignores the limit on unsat pivots.
    for (int strategy : {0, 1, 2, 7}) {
        cfg.optimization.dpll.search_strategy = strategy;
        make();
        auto s = search(Objective::MINIMIZE, "p");
        s->lower = num(0);
        s->upper = s->optimum = num(8);
        // A history entry pairs a value with a flag telling whether its model really attained it;
        // true means 8 needs no confirmation.
        s->history.emplace_back(num(8), true);
        // No satisfiable linear step yet.
        const OptSearch::search_step first = s->search_propose_next_step();
        EXPECT_EQ(first, strategy == 7 ? OptSearch::STEP_BINARY : OptSearch::STEP_LINEAR)
            << strategy;
        s->stats.linear_step_sat();
        s->stats.linear_step_sat();
        const OptSearch::search_step second = s->search_propose_next_step();
        EXPECT_EQ(second, strategy == 0 ? OptSearch::STEP_LINEAR : OptSearch::STEP_BINARY)
            << strategy;
        // After an unsat binary step the limit forces a linear one.
        s->unsat_pivot_steps = 1;
        EXPECT_EQ(s->search_propose_next_step(),
                  strategy == 7 ? OptSearch::STEP_BINARY : OptSearch::STEP_LINEAR);
        // A value recorded from the solver forces a binary step with that pivot.
        s->unsat_pivot_steps = 0;
        // This source also fills uflira_optimum, which outranks the strategy: even strategy 0
        // answers with a binary step, and the pivot is the recorded 5 instead of one computed from
        // [0, 8].
        s->candidate_optimum_store(num(5), LaOptSearch::SOURCE_UFLIRA);
        EXPECT_EQ(s->uflira_optimum, num(5));
        EXPECT_EQ(s->search_propose_next_step(), OptSearch::STEP_BINARY);
        EXPECT_EQ(s->pivot, num(5));
        // Strict: 0 + delta on the proven bound 0 gives the pivot 0 + eps.
        s->uflira_optimum = num(0, 1);
        // The infinitesimal is replaced by a concrete epsilon, giving 0 + 1/1000000. A pivot of
        // plain 0 would equal the proven lower bound, and asking for less than that could not
        // succeed.
        EXPECT_TRUE(s->nira_requires_binary_step());
        EXPECT_EQ(s->pivot, frac(1, 1000000));
    }
}

TEST_F(LaSearch, AdaptiveHeuristic) {
    make();
    auto s = search(Objective::MINIMIZE, "p");
    // Without a satisfiable linear step the answer is linear. Once linear steps have succeeded and
    // no binary one has, it turns to false, which gives the binary kind a chance to be measured.
    EXPECT_TRUE(s->adaptive_heuristic_requires_linear_step());
    s->stats.linear_step_sat();
    s->stats.linear_step_sat();
    EXPECT_FALSE(s->adaptive_heuristic_requires_linear_step());
    s->stats.binary_step_sat();
    // What is compared is gain per conflict: 6/3 = 2 for linear and 4/2 = 2 for binary. Raising
    // the binary gain to 41/10 gives 2.05 and tips the choice.
    s->linear_gain = num(6);
    s->linear_conflicts = 3;
    s->binary_gain = num(4);
    s->binary_conflicts = 2;
    EXPECT_TRUE(s->adaptive_heuristic_requires_linear_step());  // 2 = 2: a tie is linear
    s->binary_gain = frac(41, 10);
    EXPECT_FALSE(s->adaptive_heuristic_requires_linear_step());
    // An Int objective adds half the unsat pivot gain per binary conflict.
    auto t = search(Objective::MINIMIZE, "x");
    t->stats.linear_step_sat();
    t->stats.linear_step_sat();
    t->stats.binary_step_sat();
    // The rates start at 6/3 = 2 against 3/2 = 1.5, so linear wins. An unsat pivot gain of 3 adds
    // half of it, 1.5, to the binary gain: 4.5/2 = 2.25, and binary wins.
    t->linear_gain = num(6);
    t->linear_conflicts = 3;
    t->binary_gain = num(3);
    t->binary_conflicts = 2;
    EXPECT_TRUE(t->adaptive_heuristic_requires_linear_step());
    t->unsat_pivot_gain = num(3);
    EXPECT_FALSE(t->adaptive_heuristic_requires_linear_step());
}

TEST_F(LaSearch, ScaledEpsilon) {
    make();
    auto s = search(Objective::MINIMIZE, "p");
    // Epsilon shrinks with the distance between the two values when that is below 1: a distance of
    // 1/2 gives half of 1/1000000. A distance of 4 or an infinite one leaves the base epsilon as
    // it is.
    EXPECT_EQ(s->get_scaled_model_eps(num(0), frac(1, 2)), frac(5, 10000000));
    EXPECT_EQ(s->get_scaled_model_eps(num(0), num(4)), frac(1, 1000000));
    EXPECT_EQ(s->get_scaled_model_eps(la::DNumber::minus_inf, num(0)), frac(1, 1000000));
    // Both settings are exponents of ten: 0 makes epsilon 1, and 2 makes the number that stands
    // for infinity 100. They take effect in the search created after the next make().
    cfg.theory.la.eps_exponent = 0;
    cfg.theory.la.inf_exponent = 2;
    make();
    auto t = search(Objective::MINIMIZE, "p");
    EXPECT_EQ(t->get_scaled_model_eps(num(0), num(4)), num(1));
    EXPECT_EQ(text(t->value_to_term(OptSearch::CODE_UPPER, nullptr, nullptr)), "100");
}

TEST_F(LaSearch, InfiniteCandidateIsGoodOnlyBeyondTheBigValue) {
    make();
    auto s = search(Objective::MINIMIZE, "x");
    s->search_start();
    s->search_step_start(OptSearch::STEP_LINEAR);
    // An infinite candidate must be backed by the model. Here x equals -10^9, the number that
    // stands for minus infinity, and that is enough: the value becomes the upper bound and the
    // search is optimal, since nothing is smaller.
    EXPECT_TRUE(sat_with(*s, "(= x (- 1000000000))", &la::DNumber::minus_inf));
    EXPECT_TRUE(LaOptSearch::is_minus_inf(s->upper));
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
    EXPECT_EQ(s->value_to_str(OptSearch::CODE_OPTIMUM), "(- oo)");

    auto t = search(Objective::MINIMIZE, "y");
    t->search_start();
    t->search_step_start(OptSearch::STEP_LINEAR);
    // The model reaches just -5, so the step is accepted but the infinite value does not become a
    // bound, and the status stays partial. The next linear condition asks for at most -10^9, which
    // would confirm it.
    EXPECT_TRUE(sat_with(*t, "(= y (- 5))", &la::DNumber::minus_inf));
    EXPECT_TRUE(LaOptSearch::is_plus_inf(t->upper));
    EXPECT_TRUE(LaOptSearch::is_minus_inf(t->lower));
    EXPECT_EQ(t->get_status(), OptSearch::STATUS_SAT_PARTIAL);
    EXPECT_EQ(text(t->search_get_linear_step_term(false)), "(<= .obj_0 (- 1000000000))");
    // A later model below -10^9 confirms the value (the re-check branch).
    t->search_step_start(OptSearch::STEP_LINEAR);
    EXPECT_TRUE(sat_with(*t, "(= y (- 2000000000))", nullptr));
    EXPECT_EQ(t->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
    EXPECT_EQ(t->history.size(), 2u);
}

TEST_F(LaSearch, ThresholdEndsApproximate) {
    cfg.optimization.dpll.abs_threshold = QNumber(1);
    make();
    auto s = search(Objective::MINIMIZE, "x");
    s->search_start();
    s->search_step_start(OptSearch::STEP_LINEAR);
    sat_with(*s, "(= x 5)", nullptr);
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_PARTIAL);
    // The pivot is written by hand because no search_propose_next_step call computes one. Refuting
    // values below 4 raises lower to 4, so the error is 5 - 4 = 1; being equal to the threshold
    // already ends the search.
    s->pivot = num(4);
    s->search_step_start(OptSearch::STEP_BINARY);
    s->search_step_unsat_pivot();
    EXPECT_EQ(s->error, num(1));
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_APPROX);
    EXPECT_EQ(s->unsat_pivot_gain, la::DNumber());  // the lower bound was infinite
    // The default threshold 0 never ends a search by the threshold.
    cfg.optimization.dpll.abs_threshold = QNumber(0);
    make();
    auto t = search(Objective::MINIMIZE, "x");
    t->search_start();
    t->search_step_start(OptSearch::STEP_LINEAR);
    sat_with(*t, "(= x 5)", nullptr);
    t->pivot = num(4);
    t->search_step_start(OptSearch::STEP_BINARY);
    t->search_step_unsat_pivot();
    EXPECT_EQ(t->get_status(), OptSearch::STATUS_SAT_PARTIAL);
    // The second refuted pivot raises lower from 4 to 5, where it meets upper, so the value is
    // exact. This move starts from a finite bound, hence the recorded gain 5 - 4 = 1.
    t->pivot = num(5);
    t->search_step_start(OptSearch::STEP_BINARY);
    t->search_step_unsat_pivot();
    EXPECT_EQ(t->get_status(), OptSearch::STATUS_SAT_OPTIMAL);
    EXPECT_EQ(t->unsat_pivot_gain, num(1));
}

// Past the limit the search goes on exactly while the last value's model does not realise it.
TEST_F(LaSearch, LimitWaitsForAGoodModel) {
    make();
    auto s = search(Objective::MINIMIZE, "p");
    s->search_start();
    s->search_impose_limit_on_sat_steps(1);
    s->search_step_start(OptSearch::STEP_LINEAR);
    const la::DNumber strict = num(3, 1);
    // The candidate claims values just above 3 while the model has p = 10, so the history flag is
    // false. That keeps the search going although its single allowed satisfiable step is used up.
    sat_with(*s, "(= p 10)", &strict);
    EXPECT_FALSE(s->history.back().second);
    EXPECT_TRUE(s->search_should_continue());
    EXPECT_EQ(text(s->search_get_linear_step_term(false)), "(<= .obj (/ 3000001 1000000))");
    s->search_step_start(OptSearch::STEP_LINEAR);
    // 3.0000001 lies between 3 and the requested 3.000001, so this model realises the strict
    // value. It becomes the upper bound, and the limit can now stop the search.
    sat_with(*s, "(= p (/ 30000001 10000000))", nullptr);
    EXPECT_TRUE(s->history.back().second);
    EXPECT_EQ(s->upper, strict);
    EXPECT_FALSE(s->search_should_continue());
    // Stopping at the limit proves nothing about smaller values, so the status is not optimal.
    EXPECT_EQ(s->get_status(), OptSearch::STATUS_SAT_PARTIAL);
}

// Without models nothing confirms a strict value, and the limit still ends the search.
TEST_F(LaSearch, NoModelNoValue) {
    cfg.model_generation = false;
    make();
    auto s = search(Objective::MINIMIZE, "p");
    s->search_start();
    s->search_impose_limit_on_sat_steps(1);
    s->search_step_start(OptSearch::STEP_LINEAR);
    ASSERT_EQ(env->check(), 1);
    const la::DNumber strict = num(3, 1);
    s->candidate_optimum_store(strict, LaOptSearch::SOURCE_CANDIDATE_ONLY);
    EXPECT_TRUE(s->search_step_sat(true));
    EXPECT_EQ(s->get_model(), nullptr);
    // A strict value needs a model to confirm it and is refused; 3 itself has no infinitesimal
    // part and passes without one. The refused value did not become a bound, so upper is still
    // infinite.
    EXPECT_FALSE(s->check_model_is_good_for(strict));
    EXPECT_TRUE(s->check_model_is_good_for(num(3)));
    EXPECT_TRUE(LaOptSearch::is_plus_inf(s->upper));
    EXPECT_FALSE(s->search_should_continue());
    std::vector<OptSearch*> all = {s.get()};
    // With no model there are no values to share, so the step count remains the one from
    // search_step_sat.
    s->distribute_modelstore_values(all.begin(), all.end(), true, false);
    EXPECT_EQ(s->get_stats().get_sat_search_steps(), 1u);
}

TEST_F(LaSearch, CandidatesBySource) {
    make();
    auto s = search(Objective::MAXIMIZE, "x");
    // A term that is not a plain number is rejected by an exception before the candidate becomes
    // valid; a null term leaves it unset without one.
    EXPECT_EQ(error_of<Exception>([&] { s->candidate_optimum_store(term("(+ x 1)")); }),
              "objective value is not a numeral: (+ x 1)");
    EXPECT_FALSE(s->candidate_optimum_valid());
    s->candidate_optimum_store(nullptr);
    EXPECT_FALSE(s->candidate_optimum_valid());
    // A value given as a term is a plain candidate: uflira_optimum, which would force a binary
    // step, keeps its start value, minus infinity when maximising.
    s->candidate_optimum_store(term("(- 4)"));
    EXPECT_EQ(s->candidate, num(-4));
    EXPECT_TRUE(LaOptSearch::is_minus_inf(s->uflira_optimum));
    // This source fills both fields, yet an infinite value from it leaves the finite 2 in the
    // candidate. SOURCE_CANDIDATE_ONLY does not touch uflira_optimum.
    s->candidate_optimum_store(num(2), LaOptSearch::SOURCE_LA_SOLVER);
    EXPECT_EQ(s->uflira_optimum, num(2));
    s->candidate_optimum_store(la::DNumber::plus_inf, LaOptSearch::SOURCE_LA_SOLVER);
    EXPECT_EQ(s->candidate, num(2));
    s->candidate_optimum_store(num(9), LaOptSearch::SOURCE_CANDIDATE_ONLY);
    EXPECT_EQ(s->uflira_optimum, num(2));
    s->candidate_optimum_discard();
    EXPECT_FALSE(s->candidate_optimum_valid());
    EXPECT_TRUE(LaOptSearch::is_minus_inf(s->candidate));
    s->candidate_optimum_store(num(9), static_cast<LaOptSearch::ValueSource>(7));
    EXPECT_TRUE(s->candidate_optimum_valid());
    EXPECT_TRUE(LaOptSearch::is_minus_inf(s->candidate));
}

// ---- conditions ----

TEST_F(LaSearch, ComparisonsWithTheLabel) {
    make();
    auto mn = search(Objective::MINIMIZE, "x");
    auto mx = search(Objective::MAXIMIZE, "y");
    Term_ const* t = term("z");
    const struct {
        Term_ const* (LaOptSearch::*op)(Term_ const*) const;
        const char* min;
        const char* max;
    } cases[] = {
        {&LaOptSearch::make_better_than, "(not (<= z .obj))", "(not (<= .obj_0 z))"},
        {&LaOptSearch::make_not_worse_than, "(<= .obj z)", "(<= z .obj_0)"},
        {&LaOptSearch::make_worse_than, "(not (<= .obj z))", "(not (<= z .obj_0))"},
        {&LaOptSearch::make_not_better_than, "(<= z .obj)", "(<= .obj_0 z)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(((*mn).*c.op)(t)), c.min);
        EXPECT_EQ(text(((*mx).*c.op)(t)), c.max);
    }
    // The terms are compared by address, so make_equal has to return the very term that the
    // manager gives for these arguments.
    EXPECT_EQ(mn->make_equal(t), tm->make_equal(t, mn->get_objective()->label_term));
    // The sign of the infinitesimal decides between strict and non-strict. Less than just above 3
    // means at most 3, and more than just below 3 means at least 3; the other four combinations
    // stay strict.
    const struct {
        la::DNumber v;
        const char* min;
        const char* max;
    } values[] = {
        {num(3, 1), "(<= .obj 3)", "(not (<= .obj_0 3))"},
        {num(3), "(not (<= 3 .obj))", "(not (<= .obj_0 3))"},
        {num(3, -1), "(not (<= 3 .obj))", "(<= 3 .obj_0)"},
    };
    for (const auto& c : values) {
        EXPECT_EQ(text(mn->make_better_than(c.v)), c.min);
        EXPECT_EQ(text(mx->make_better_than(c.v)), c.max);
    }
    // The previous pivot, rounded to the integers the objective can take.
    mn->pivot = mx->pivot = frac(7, 2);
    // For integers, less than 7/2 is the same as less than 4, and more than 7/2 the same as more
    // than 3. Passing false uses the pivot unrounded.
    EXPECT_EQ(text(mn->make_better_than_pivot(true)), "(not (<= 4 .obj))");
    EXPECT_EQ(text(mx->make_better_than_pivot(true)), "(not (<= .obj_0 3))");
    EXPECT_EQ(mn->make_better_than_pivot(false),
              tm->make_not(tm->make_leq(term("(/ 7 2)"), mn->get_objective()->label_term)));
    mn->pivot = num(4);
    EXPECT_EQ(mn->make_better_than_pivot(true), tm->make_true());
    // A value its model did not realise is relaxed by the epsilon.
    auto rx = search(Objective::MAXIMIZE, "p");
    rx->history.emplace_back(num(5, -1), false);
    rx->lower = num(2);
    EXPECT_EQ(text(rx->make_better_than_optvalue(false)), "(<= (/ 4999999 1000000) .obj_1)");
    rx->history.emplace_back(la::DNumber::plus_inf, false);
    EXPECT_EQ(text(rx->make_better_than_optvalue(false)), "(<= (to_real 1000000000) .obj_1)");
    // Passing true selects the entry before the last, here 5 minus an infinitesimal, relaxed to 5
    // - 1/1000000 = 4999999/1000000. The infinite entry on top of it is relaxed to 10^9 instead.
    EXPECT_EQ(text(rx->make_better_than_optvalue(true)), "(<= (/ 4999999 1000000) .obj_1)");
    rx->history.emplace_back(num(7), true);
    EXPECT_EQ(text(rx->make_better_than_optvalue(false)), "(not (<= .obj_1 (to_real 7)))");
}

// ---- value reports ----

TEST_F(LaSearch, ValueTexts) {
    make();
    auto s = search(Objective::MINIMIZE, "p");
    const struct {
        la::DNumber v;
        const char* text;
    } cases[] = {
        {num(5, 3), "(+ 5 epsilon)"},  {num(5, -1), "(+ 5 (- epsilon))"},
        {la::DNumber::plus_inf, "oo"}, {la::DNumber::minus_inf, "(- oo)"},
        {frac(-7, 2), "(- (/ 7 2))"},  {num(0), "0"},
    };
    // The text keeps the sign of the infinitesimal part and drops its size: 5 with coefficient 3
    // prints as plus epsilon.
    for (const auto& c : cases) EXPECT_EQ(s->number_to_str(c.v), c.text);
    const auto bad = static_cast<OptSearch::api_code>(7);
    for (const std::function<void()>& f : std::vector<std::function<void()>>{
             [&] { s->value_to_str(bad); }, [&] { s->value_to_term(bad, nullptr, nullptr); },
             [&] { s->value_is_unbounded(bad); }, [&] { s->value_is_minus_inf(bad); },
             [&] { s->value_get_epsilon(bad); }}) {
        EXPECT_EQ(error_of<Exception>(f), "Unrecognized code value.");
    }
    // Infinite error: plus infinity, never minus infinity.
    EXPECT_TRUE(s->value_is_plus_inf(OptSearch::CODE_ERROR));
    EXPECT_FALSE(s->value_is_minus_inf(OptSearch::CODE_ERROR));
    EXPECT_TRUE(s->value_is_minus_inf(OptSearch::CODE_LOWER));
    EXPECT_EQ(s->value_get_epsilon(OptSearch::CODE_UPPER), 0);
    EXPECT_FALSE(s->value_is_strict(OptSearch::CODE_UPPER));
    EXPECT_EQ(s->get_opt_value(), la::DNumber::plus_inf);
}

TEST_F(LaSearch, ValueTerms) {
    make();
    auto s = search(Objective::MINIMIZE, "p");
    Term_ const* inf = term("q");
    Term_ const* eps = term("r");
    // Without a term for infinity, the infinite bounds turn into 10^9 and its negation; with one,
    // minus infinity becomes that term times -1.
    EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_UPPER, nullptr, nullptr)), "1000000000");
    EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_LOWER, nullptr, nullptr)), "(- 1000000000)");
    Term_ const* minus_one = tm->make_number(QNumber(-1));
    EXPECT_EQ(s->value_to_term(OptSearch::CODE_LOWER, inf, nullptr),
              tm->make_times(inf, minus_one));
    EXPECT_EQ(s->value_to_term(OptSearch::CODE_UPPER, inf, nullptr), inf);
    // With no epsilon term the result is a number, 2 + 1/1000000 = 2000001/1000000. With one it is
    // a symbolic sum, and a negative infinitesimal multiplies the term by -1.
    s->upper = num(2, 1);
    EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_UPPER, nullptr, nullptr)),
              "(/ 2000001 1000000)");
    Term_ const* two = tm->make_number(QNumber(2));
    EXPECT_EQ(s->value_to_term(OptSearch::CODE_UPPER, nullptr, eps), tm->make_plus(two, eps));
    s->upper = num(2, -1);
    EXPECT_EQ(s->value_to_term(OptSearch::CODE_UPPER, nullptr, eps),
              tm->make_plus(two, tm->make_times(eps, minus_one)));
    // The value reports never check the sign of inf and eps outside the model branch.
    EXPECT_NE(s->value_to_term(OptSearch::CODE_UPPER, nullptr, term("(- 1)")), nullptr);

    // The model branch: the model's own value of the label, clamped toward the optimum.
    s = search(Objective::MINIMIZE, "p");
    s->search_start();
    s->search_step_start(OptSearch::STEP_LINEAR);
    const la::DNumber strict = num(4, 1);
    sat_with(*s, "(= p 5)", &strict);
    // The strict value is just above 4 and the model has p = 5. Epsilon 1/2 gives 4.5, which is
    // better than the model and is returned. Epsilon 2 would give 6, worse than what the model
    // reaches, so 5 is returned.
    EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, term("(/ 1 2)"))), "(/ 9 2)");
    EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, term("2"))), "5");
    EXPECT_EQ(text(s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, nullptr)), "5");
    // The variable r has no numeric value to compare with the model's 5, so the sum stays
    // symbolic.
    EXPECT_EQ(s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, eps),
              tm->make_plus(tm->make_number(QNumber(4)), eps));
    // A negative epsilon would carry the result past 4, which the strict value excludes.
    EXPECT_EQ(error_of<Exception>(
                  [&] { s->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, term("(- (/ 1 2))")); }),
              "eps cannot be a negative value");

    auto u = search(Objective::MAXIMIZE, "q");
    u->search_start();
    u->search_step_start(OptSearch::STEP_LINEAR);
    sat_with(*u, "(= q 7)", &la::DNumber::plus_inf);
    // When maximising, the larger side wins: 100 beats the model's 7, while 5 would report less
    // than the model already reaches and gives way to 7. A symbolic term for infinity is returned
    // as it is.
    EXPECT_EQ(text(u->value_to_term(OptSearch::CODE_OPTIMUM, term("100"), nullptr)), "100");
    EXPECT_EQ(text(u->value_to_term(OptSearch::CODE_OPTIMUM, term("5"), nullptr)), "7");
    EXPECT_EQ(text(u->value_to_term(OptSearch::CODE_OPTIMUM, nullptr, nullptr)), "7");
    EXPECT_EQ(u->value_to_term(OptSearch::CODE_OPTIMUM, inf, nullptr), inf);
    EXPECT_EQ(error_of<Exception>(
                  [&] { u->value_to_term(OptSearch::CODE_OPTIMUM, term("(- 5)"), nullptr); }),
              "inf cannot be a negative value");
}

}  // namespace
}  // namespace opttest
}  // namespace tarn
