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
#include "optimization/bvoptsearch.h"
#include "optimization/fpoptsearch.h"
#include "optimization/laobjective.h"
#include "optimization/laoptsearch.h"
#include "terms/termmanager.h"
#include "theory/optimizationhooks.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace opttest {

// A fresh label ".obj" of f's sort, asserted equal to f.
inline Term_ const* make_label(Environment& env, Term_ const* f) {
    TermManager* tm = env.get_term_manager();
    Type const* sort = f->get_symbol()->get_output_type();
    Term_ const* label = tm->make_constant(tm->make_unique_symbol(".obj", sort));
    env.assert_formula(tm->make_equal(label, f));
    return label;
}

// The LA search of `goal` over f: declares a fresh label ".obj" of f's sort and asserts
// (= label f). The context needs model generation on.
inline std::unique_ptr<opt::LaOptSearch> make_la_search(Environment& env, opt::Objective::Goal goal,
                                                        Term_ const* f) {
    Term_ const* label = make_label(env, f);
    return std::make_unique<opt::LaOptSearch>(&env, new opt::LaObjective(goal, f, label, nullptr));
}

// The bit-vector objective over f (a fresh label), read as signed or unsigned; its range is
// that of the width and its phase hint the pattern of the range's best value.
inline opt::BvObjective* make_bv_objective(Environment& env, opt::Objective::Goal goal,
                                           Term_ const* f, bool is_signed) {
    std::uint64_t w = 0;
    env.get_term_manager()->is_bv_type(f->get_symbol()->get_output_type(), &w);
    Term_ const* label = make_label(env, f);
    const QNumber half = BVNumber::pow2(w - 1);
    const QNumber lo = is_signed ? -half : QNumber(0);
    const QNumber hi = is_signed ? half - QNumber(1) : BVNumber::pow2(w) - QNumber(1);
    const bool min = goal == opt::Objective::MINIMIZE;
    const QNumber hint = is_signed ? (min ? half : hi) : (min ? QNumber(0) : hi);
    return new opt::BvObjective(goal, f, label, nullptr, is_signed, w, lo, hi, hint);
}

inline std::unique_ptr<opt::BvOptSearch> make_bv_search(Environment& env, opt::Objective::Goal goal,
                                                        Term_ const* f, bool is_signed) {
    return std::make_unique<opt::BvOptSearch>(&env, make_bv_objective(env, goal, f, is_signed));
}

// The floating-point objective over f (a fresh label); its phase hint is the pattern of -oo
// (minimum) or +oo (maximum).
inline opt::FpObjective* make_fp_objective(Environment& env, opt::Objective::Goal goal,
                                           Term_ const* f) {
    std::uint64_t e = 0, m = 0;
    env.get_term_manager()->is_fp_type(f->get_symbol()->get_output_type(), &e, &m);
    const IEEEFloat::format format(e, m);
    Term_ const* label = make_label(env, f);
    IEEEFloat best(format, IEEEFloat::ROUND_NEAREST_EVEN);
    best.self_inf(goal == opt::Objective::MINIMIZE);
    return new opt::FpObjective(goal, f, label, nullptr, format, best.get_bits());
}

inline std::unique_ptr<opt::FpOptSearch> make_fp_search(Environment& env, opt::Objective::Goal goal,
                                                        Term_ const* f) {
    return std::make_unique<opt::FpOptSearch>(&env, make_fp_objective(env, goal, f));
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

// The theory solver that steers the bits of a bit-vector or floating-point objective.
inline TheorySolver* hook_solver(Environment& env, const opt::OptSearch& s) {
    TheoryManager* m = env.get_theory_manager();
    if (!m) return nullptr;
    switch (opt::kind_of(&s)) {
        case opt::SearchKind::BV:
            return m->get_tsolver("bv");
        case opt::SearchKind::FP:
            return m->get_tsolver("fp");
        default:
            return nullptr;
    }
}

// Runs the search to its end (or to an unknown answer). `sat_steps` limits the satisfiable
// steps (0: none). With `hook`, the search is handed to its theory solver once a check was
// satisfiable (the label then has bits) and taken back at the end.
inline OwnerResult run_search(Environment& env, opt::OptSearch& s, std::uint64_t sat_steps = 0,
                              bool hook = false) {
    OwnerResult r;
    if (s.search_should_start()) s.search_start();
    if (sat_steps != 0) s.search_impose_limit_on_sat_steps(sat_steps);
    TheorySolver* hooked = nullptr;
    while (s.search_should_continue()) {
        r.last_answer = run_step(env, s, &r.checks);
        if (r.last_answer < 0) break;
        if (hook && !hooked && r.last_answer == 1 && (hooked = hook_solver(env, s))) {
            hooked->optimization_set(&s);
        }
    }
    if (hooked) hooked->optimization_unset();
    return r;
}

}  // namespace opttest
}  // namespace tarn
