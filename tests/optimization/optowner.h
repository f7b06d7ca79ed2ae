// The owner of an optimization search over one solving context, as tests and the tarn_opt
// driver run it: a fresh label equal to the objective's term, then the calling order of the
// search (start; propose, start and check each step under its condition; report the answer).
//
// A step condition `false` is unsat without a check and `true` a plain check; a literal is an
// assumption (the engine keeps what it learnt); any other formula is asserted inside a
// backtrack point, and the answer is reported before the point is popped. An unknown answer
// ends the loop with the status as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/environment.h"
#include "optimization/laobjective.h"
#include "optimization/laoptsearch.h"
#include "terms/termmanager.h"

namespace tarn {
namespace opttest {

// The LA search of `goal` over f: declares a fresh label ".obj" of f's sort and asserts
// (= label f). The context needs model generation on.
inline std::unique_ptr<opt::LaOptSearch> make_la_search(Environment& env, opt::Objective::Goal goal,
                                                        Term_ const* f) {
    TermManager* tm = env.get_term_manager();
    Type const* sort = f->get_symbol()->get_output_type();
    Term_ const* label = tm->make_constant(tm->make_unique_symbol(".obj", sort));
    env.assert_formula(tm->make_equal(label, f));
    return std::make_unique<opt::LaOptSearch>(&env, new opt::LaObjective(goal, f, label, nullptr));
}

struct OwnerResult {
    int last_answer = 1;  // the answer of the last check (-1 unknown stopped the loop)
    std::uint64_t checks = 0;
};

// One step: its condition checked and the answer reported. Returns the answer (1, 0, -1).
inline int run_step(Environment& env, opt::OptSearch& s, std::uint64_t* checks) {
    TermManager* tm = env.get_term_manager();
    const opt::OptSearch::search_step step = s.search_propose_next_step();
    s.search_step_start(step);
    Term_ const* cond = step == opt::OptSearch::STEP_BINARY ? s.search_get_binary_step_term(false)
                                                            : s.search_get_linear_step_term(false);
    auto report = [&](int answer) {
        if (answer == 1) {
            ModelStore* m = env.get_model(true);
            Term_ const* value = m ? m->get_value(s.get_objective()->label_term) : nullptr;
            if (m) m->release();
            s.candidate_optimum_store(value);
            s.search_step_sat(true);
        } else if (answer == 0) {
            if (step == opt::OptSearch::STEP_BINARY) {
                s.search_step_unsat_pivot();
            } else {
                s.search_step_unsat();
            }
        }
        return answer;
    };
    if (cond == tm->make_false()) return report(0);
    ++*checks;
    if (cond == tm->make_true()) return report(env.check());
    const bool negated = cond->get_symbol() == tm->get_not_symbol();
    Term_ const* atom = negated ? cond->get_child(0) : cond;
    try {
        return report(env.check_with_assumptions({TheoryLit(atom, negated)}));
    } catch (const Environment::error& e) {
        // "assumptions can only be literals", thrown before anything changed.
        if (std::string(e.what()) != "assumptions can only be literals") throw;
    }
    env.push_backtrack_point();
    env.assert_formula(cond);
    const int answer = report(env.check());
    env.pop_backtrack_point();
    return answer;
}

// Runs the search to its end (or to an unknown answer). `sat_steps` limits the satisfiable
// steps (0: none).
inline OwnerResult run_search(Environment& env, opt::OptSearch& s, std::uint64_t sat_steps = 0) {
    OwnerResult r;
    if (s.search_should_start()) s.search_start();
    if (sat_steps != 0) s.search_impose_limit_on_sat_steps(sat_steps);
    while (s.search_should_continue()) {
        r.last_answer = run_step(env, s, &r.checks);
        if (r.last_answer < 0) break;
    }
    return r;
}

}  // namespace opttest
}  // namespace tarn
