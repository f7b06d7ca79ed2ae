// Routing of interpolation requests for theory lemmas: a lemma's proof goes to the solver that
// made it, or to the cardinality checker when it names none. Proofs of theory combination
// (chains of interface equalities) are not interpolated yet and are refused with an error, so
// no request ever answers with a wrong interpolant.
#include "sat/dpllproof.h"
#include "theory/theoryeqpropagator.h"
#include "theory/theorymanager.h"

namespace tarn {

Term_ const* TheoryManager::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                   dpll::proof::TheoryProof* p) {
    if (!classifier) throw error("no AtomClassifier available");
    if (dynamic_cast<proof::TheoryCombinationChain*>(p->get_proof())) {
        throw error("theory-combination interpolation not available yet");
    }
    if (TheorySolver* s = p->get_solver()) return s->get_theory_interpolant(c, p->get_proof());
    return cardinality_interpolant(c, p->get_proof());
}

std::pair<dpll::proof::TheoryProof*, dpll::proof::TheoryProof*> TheoryManager::split_mixed_proof(
    itp::TheoryAtomClassifier* c, dpll::proof::TheoryProof* p, itp::EqItpMap& m) {
    if (!classifier) throw error("no AtomClassifier available");
    if (dynamic_cast<proof::TheoryCombinationChain*>(p->get_proof())) {
        throw error("theory-combination interpolation not available yet");
    }
    TheorySolver* s = p->get_solver();
    if (!s) throw error("cardinality: proof splitting not supported");
    std::pair<proof::Proof*, proof::Proof*> parts = s->split_mixed_proof(c, p->get_proof(), m);
    if (!parts.first) {
        proof::release(parts.second);
        throw error("split_mixed_proof: no first proof");
    }
    dpll::proof::TheoryProof* a = new dpll::proof::TheoryProof(s, parts.first);
    dpll::proof::TheoryProof* b =
        parts.second ? new dpll::proof::TheoryProof(s, parts.second) : nullptr;
    return {a, b};
}

}  // namespace tarn
