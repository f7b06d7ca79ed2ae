// Fixture of the optimization tests: a configuration to adjust before `make`, a context with
// model generation over its own term manager, declarations and terms read as SMT-LIB text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "api/environment.h"
#include "optimization/bvoptsearch.h"
#include "optimization/fpoptsearch.h"
#include "optimization/laoptsearch.h"
#include "optowner.h"
#include "terms/termmanager.h"

namespace tarn {
namespace opttest {

// Exposes the state every search kind keeps to the tests.
template <class S>
struct Exposed : S {
    using S::binary_conflicts;
    using S::binary_gain;
    using S::candidate;
    using S::error;
    using S::history;
    using S::linear_conflicts;
    using S::linear_gain;
    using S::lower;
    using S::optimum;
    using S::pivot;
    using S::ratio;
    using S::S;
    using S::unsat_pivot_gain;
    using S::upper;
};

// And what only the LA search keeps.
struct TestLaSearch : Exposed<opt::LaOptSearch> {
    using Exposed<opt::LaOptSearch>::Exposed;
    using opt::LaOptSearch::last_conflicts;
    using opt::LaOptSearch::stats;
    using opt::LaOptSearch::step;
    using opt::LaOptSearch::step_lit_cache;
    using opt::LaOptSearch::uflira_optimum;
    using opt::LaOptSearch::unsat_pivot_steps;
};

using TestBvSearch = Exposed<opt::BvOptSearch>;
using TestFpSearch = Exposed<opt::FpOptSearch>;

struct OptFixture : ::testing::Test {
    Configuration cfg;
    std::unique_ptr<Environment> env;
    TermManager* tm = nullptr;
    std::ostringstream log;

    OptFixture() { cfg.model_generation = true; }

    // The context, with Int constants x y z and Real constants p q r declared; log lines go
    // to `log`.
    Environment& make() {
        env = std::make_unique<Environment>(&cfg, false);
        tm = env->get_term_manager();
        for (const char* n : {"x", "y", "z"}) env->declare_function(n, tm->get_int_type());
        for (const char* n : {"p", "q", "r"}) env->declare_function(n, tm->get_real_type());
        env->get_logger().set_stream(log);
        return *env;
    }
    Term_ const* term(const std::string& text) { return env->from_smt2(text); }
    void assert_text(const std::string& text) { env->assert_formula(term(text)); }
    la::DNumber num(long r, long k = 0) { return la::DNumber(QNumber(r), QNumber(k)); }
    la::DNumber frac(long n, long d, long k = 0) { return la::DNumber(QNumber(n, d), QNumber(k)); }
    // A search of the test type over f with a label asserted equal to it.
    std::unique_ptr<TestLaSearch> search(opt::Objective::Goal goal, const std::string& f) {
        Term_ const* ft = term(f);
        Term_ const* label =
            tm->make_constant(tm->make_unique_symbol(".obj", ft->get_symbol()->get_output_type()));
        env->assert_formula(tm->make_equal(label, ft));
        return std::make_unique<TestLaSearch>(env.get(),
                                              new opt::LaObjective(goal, ft, label, nullptr));
    }
    std::string text(Term_ const* t) { return t ? env->to_smt2_string(t) : "null"; }
    // Checks with `extra` asserted inside a backtrack point and reports a satisfiable step
    // before the pop: the candidate is `value` (candidate only) when given, else the label's
    // model value. Returns search_step_sat's answer.
    bool sat_with(TestLaSearch& s, const std::string& extra, const la::DNumber* value) {
        env->push_backtrack_point();
        assert_text(extra);
        EXPECT_EQ(env->check(), 1);
        if (value) {
            s.candidate_optimum_store(*value, opt::LaOptSearch::SOURCE_CANDIDATE_ONLY);
        } else {
            ModelStore* m = env->get_model(true);
            s.candidate_optimum_store(m->get_value(s.get_objective()->label_term));
            m->release();
        }
        const bool r = s.search_step_sat(true);
        env->pop_backtrack_point();
        return r;
    }
};

template <class E>
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace opttest
}  // namespace tarn
