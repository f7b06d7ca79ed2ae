// The lazy bit-vector solver's decision step: the complete check solves the inner engine under
// the labels of the assumed literals, incrementally (only the assumption vector is rebuilt, in
// one pass over the trail). With delayed equalities the first solve sees only the main
// search's literals and the interface equalities join in a second solve when the first
// succeeds, so conflicts that need no equality come back without equality explanations. An
// unsatisfiable solve's final conflict maps back through the atom map to assumed literals; an
// equality among them is replaced in the lemma by the deducing solver's explanation, while the
// proof keeps it with that solver's proof in a combination chain.
#include <algorithm>
#include <cassert>

#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/externalproof.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/bvinterpolator.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "theory/theoryeqpropagator.h"
#include "util/logger.h"

namespace tarn {
namespace bv {
namespace lazy {

BvLit LazyBVSolverInterface::label_of(TheoryLit l) const {
    const BvLit b = atom_map.get_label(l.atom());
    // Atoms are told before they are assumed, and equality atoms by `assume`.
    assert(b != l_undef);
    if (b == l_undef) throw error("bv: assumed literal without a label");
    return l.negated() ? -b : b;
}

bool LazyBVSolverInterface::add_assumption(TheoryLit x) {
    const BvLit b = label_of(x);
    if (b == l_false) {
        conflict.assign(1, x);
        return false;
    }
    if (b != l_true) assumptions.push_back(to_dpll_lit(b));
    return true;
}

bool LazyBVSolverInterface::check(bool approx) {
    if (logs(2)) log(2) << "Checking theory, approximation:" << (approx ? 1 : 0) << endlog;
    if (pending_conflict_eq) {
        // Its conflict waits for get_conflict, unless the equality no longer holds (the engine
        // backtracked since): then it is dropped and the check goes on without it.
        scratch.clear();
        if (pending_conflict_eq->explain(scratch, nullptr)) return false;
        pending_conflict_eq->destroy();
        pending_conflict_eq = nullptr;
    }
    if (approx || atom_map.empty()) return true;
    const bool delay = bv_config->delay_propagated_eqs;
    conflict.clear();
    assumptions.clear();
    bool sat = true;
    std::size_t k = 0;
    for (const TheoryLit x : trail) {
        TheoryLit lit = x;
        if (x == tlit_Undef) {
            if (delay) continue;
            lit = eq_literal(assumed_eqs[k++]);
        }
        if (!add_assumption(lit)) {
            sat = false;
            break;
        }
    }
    // The model of the last solve stays while nothing it answered changed: a second solve
    // may find another one (random decisions, phases), while the combination and the
    // cardinality repair read the first.
    if (sat && model_holds(delay)) return true;
    model_valid = false;
    if (sat) {
        ++solves;
        sat = dpll_solver->solve(assumptions);
        if (delay && sat) {
            k = 0;
            for (const TheoryLit x : trail) {
                if (x != tlit_Undef) continue;
                TheoryEq* e = assumed_eqs[k++];
                const TheoryLit q = eq_literal(e);
                eq_explanations[q] = e;
                if (!add_assumption(q)) {
                    sat = false;
                    break;
                }
            }
            if (conflict.empty()) {
                ++solves;
                sat = dpll_solver->solve(assumptions);
            }
        }
        if (sat) {
            keep_model();
            return true;
        }
    }
    if (logs(2)) log(2) << "Found conflict" << endlog;
    if (conflict.empty()) conflict_from_final();
    return false;
}

void LazyBVSolverInterface::keep_model() {
    model_valid = true;
    ++model_count;
    model_assumptions = assumptions;
    model_clauses = sink->num_clauses();
    model_vars = dpll_solver->next_var();
}

bool LazyBVSolverInterface::model_holds(bool delay) const {
    if (!model_valid || model_clauses != sink->num_clauses() ||
        model_vars != dpll_solver->next_var()) {
        return false;
    }
    const std::size_t n = assumptions.size();
    const std::size_t m = model_assumptions.size();
    if (n > m || !std::equal(assumptions.begin(), assumptions.end(), model_assumptions.begin())) {
        return false;
    }
    if (!delay) return n == m;
    // The delayed equalities follow the search's literals in the same order.
    std::size_t i = n;
    std::size_t k = 0;
    for (const TheoryLit x : trail) {
        if (x != tlit_Undef) continue;
        const BvLit b = label_of(eq_literal(assumed_eqs[k++]));
        if (b == l_true) continue;
        if (b == l_false || i == m || model_assumptions[i] != to_dpll_lit(b)) return false;
        ++i;
    }
    return i == m;
}

void LazyBVSolverInterface::conflict_from_final() {
    for (const dpll::Lit y : dpll_solver->get_conflict()) {
        Term_ const* t = atom_map.get_atom(dpll::var(y));
        // Every assumption is a label.
        assert(t);
        if (!t) throw error("bv: inner conflict variable labels no atom");
        TheoryLit l(t, dpll::sign(y));
        if (atom_map.get_label(t) < 0) l = ~l;
        conflict.push_back(~l);
    }
}

void LazyBVSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
    proof::release(conflict_proof);
    conflict_proof = nullptr;
    const bool proofs = proofs_on();
    if (pending_conflict_eq) {
        dpll::proof::TheoryProof* p = nullptr;
        pending_conflict_eq->explain(out, proofs ? &p : nullptr);
        pending_conflict_eq->destroy();
        pending_conflict_eq = nullptr;
        conflict_proof = p;
        return;
    }
    out.clear();
    if (proofs) conflict_proof = new BvProof(conflict);
    proof::TheoryCombinationChain* chain = nullptr;
    for (const TheoryLit x : conflict) {
        auto it = eq_explanations.find(x);
        if (it == eq_explanations.end()) {
            out.push_back(x);
            continue;
        }
        TheoryEq* e = it->second;
        scratch.clear();
        dpll::proof::TheoryProof* p = nullptr;
        if (!e->explain(scratch, proofs ? &p : nullptr)) {
            proof::release(p);
            out.push_back(x);
            continue;
        }
        out.insert(out.end(), scratch.begin(), scratch.end());
        if (!proofs) continue;
        if (!chain) {
            chain = new proof::TheoryCombinationChain(
                new dpll::proof::TheoryProof(this, conflict_proof));
            conflict_proof = chain;
        }
        chain->add_to_chain(e->new_copy(), p);
    }
    if (bv_config->delay_propagated_eqs) eq_explanations.clear();
}

proof::Proof* LazyBVSolverInterface::get_conflict_proof() {
    proof::Proof* p = conflict_proof;
    conflict_proof = nullptr;
    return p;
}

ExternalProof* LazyBVSolverInterface::get_external_proof(ProofManager* pm, proof::Proof* p) {
    auto* bp = dynamic_cast<BvProof*>(p);
    if (!bp) return nullptr;
    if (ExternalProof* e = pm->find_in_cache(p)) return e;
    std::vector<ExternalProof*> leaves;
    leaves.reserve(bp->lits.size());
    for (const TheoryLit l : bp->lits) {
        Term_ const* t = l.negated() ? manager->make_not(l.atom()) : l.atom();
        leaves.push_back(pm->get_term_proof(t));
    }
    ExternalProof* e =
        pm->new_ExternalProof("bv-conflict", static_cast<unsigned>(leaves.size()), leaves.data());
    pm->store_in_cache(p, e);
    return e;
}

Interpolator* LazyBVSolverInterface::get_interpolator() {
    if (!interpolator) {
        interpolator =
            new Interpolator(manager, &atom_map, interpolator_mode(bv_config->interpolation_mode),
                             bv_config->proof_simplification);
        interpolator->set_termination_test(termination_test);
    }
    return interpolator;
}

Term_ const* LazyBVSolverInterface::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                           proof::Proof* p) {
    auto* bp = dynamic_cast<BvProof*>(p);
    if (!bp) throw Interpolator::error("not a bit-vector conflict proof");
    return get_interpolator()->get_interpolant(c, bp);
}

std::pair<proof::Proof*, proof::Proof*> LazyBVSolverInterface::split_mixed_proof(
    itp::TheoryAtomClassifier* c, proof::Proof* p, itp::EqItpMap& map) {
    auto* bp = dynamic_cast<BvProof*>(p);
    if (!bp) throw Interpolator::error("not a bit-vector conflict proof");
    return get_interpolator()->split_mixed_proof(c, bp, map);
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
