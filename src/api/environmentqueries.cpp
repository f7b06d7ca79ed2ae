// Queries after a check: model values and entries, the held model, interpolants and the
// engine's stored theory lemmas.
#include <algorithm>

#include "api/environment.h"
#include "interpolation/classifier.h"
#include "interpolation/ielocalproofbuilder.h"
#include "interpolation/interpolator.h"
#include "interpolation/termaig.h"
#include "sat/dpllsolver.h"
#include "sat/proof.h"
#include "terms/termmanager.h"

namespace tarn {

void Environment::compute_model() {
    if (!model) {
        // A check that answered unknown (a limit, an undecided theory) had no model to keep.
        if (status == -1 && (config.model_generation || config.bool_model_generation)) {
            throw error("model not available");
        }
        // Also with models on, when the last check was unsatisfiable or its model is gone.
        throw error("model generation not enabled");
    }
    if (model_checks_held) model->hold_checks();
    if (model->get_state() != 0) return;
    // Only the formulas the check decided: one asserted since then was never seen by the
    // engine, and the model need not satisfy it.
    if (config.model_generation) {
        for (std::size_t i = 0; i < processed && i < assertion_stack.size(); ++i) {
            if (assertion_stack[i]) model->add_formula(assertion_stack[i]);
        }
        for (Term_ const* a : checked_assumptions) model->add_assumption(a);
    }
    model->compute();
}

void Environment::check_model_queries() {
    model_checks_held = false;
    if (model) model->check_held();
}

void Environment::drop_model_hold() {
    model_checks_held = false;
    if (model) model->drop_hold();
}

Term_ const* Environment::get_model_value(Term_ const* t) {
    trace([&](ApiTracer& tr) { tr.trace_get_model_value(t); });
    compute_model();
    return model->get_value(t);
}

Term_ const* Environment::get_model_function_value(Symbol const* f) {
    compute_model();
    return model->get_function_value(f);
}

ModelStore::ModelIterator Environment::model_begin() {
    trace([](ApiTracer& tr) { tr.trace_get_model(); });
    compute_model();
    return model->begin();
}

ModelStore::ModelIterator Environment::model_end() {
    compute_model();
    return model->end();
}

ModelStore* Environment::get_model(bool compute) {
    if (!model) return nullptr;
    if (compute) compute_model();
    model->retain();
    return model;
}

Term_ const* Environment::get_interpolant(const std::vector<int>& a_groups) {
    trace([&](ApiTracer& tr) { tr.trace_get_interpolant(a_groups); });
    if (!config.interpolation) throw error("Interpolation not enabled in this environment");
    if (status != 0) throw error("the environment status is not UNSAT");
    if (false_group != -1) {
        const bool in_a =
            std::find(a_groups.begin(), a_groups.end(), false_group) != a_groups.end();
        return in_a ? manager->make_false() : manager->make_true();
    }
    if (!last_proof) {
        proof::Proof* p = dpll->get_unsat_proof();
        if (!p) throw error("no unsat proof for computing the interpolant");
        // Resolutions on AB-mixed interface equalities are gathered into ie-local sub-proofs
        // once; the rewritten refutation serves every request until the next check.
        if (auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(p)) {
            itp::IeLocalProofBuilder builder(classifier);
            last_proof = builder.make_ie_local(chain);
        } else {
            last_proof = proof::share(p);
        }
    }
    classifier->set_A_groups(a_groups);
    const int mode = config.dpll.interpolation_mode;
    const itp::Interpolator::Algorithm algorithm = mode == 1   ? itp::Interpolator::SYMMETRIC
                                                   : mode == 2 ? itp::Interpolator::MCMILLAN_PRIME
                                                               : itp::Interpolator::MCMILLAN;
    itp::Interpolator interpolator(dpll, theory_manager, classifier);
    Term_ const* itp = interpolator.get_interpolant(last_proof, algorithm);
    TermAigSimplifier simplify(manager, nullptr);
    return simplify(itp);
}

Term_ const* Environment::theory_lemmas_iterator::operator*() const {
    const DpllSolver* engine = env->dpll;
    TermManager* mgr = env->manager;
    const dpll::Clause* c = engine->get_stored_tlemmas()[pos];
    Term_ const* f = mgr->make_false();
    for (dpll::Lit l : *c) {
        Term_ const* atom = engine->term_for_proxy(dpll::var(l));
        if (!atom) continue;
        f = mgr->make_or(f, dpll::sign(l) ? mgr->make_not(atom) : atom);
    }
    return f;
}

Environment::theory_lemmas_iterator Environment::theory_lemmas_begin() const {
    return theory_lemmas_iterator(this, 0);
}

Environment::theory_lemmas_iterator Environment::theory_lemmas_end() const {
    return theory_lemmas_iterator(this, dpll ? dpll->get_stored_tlemmas().size() : 0);
}

}  // namespace tarn
