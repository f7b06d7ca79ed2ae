/*
 * Manages the references that EUF proof nodes hold on their premises and turns a proof graph into
 * external proof nodes. to_external_proof walks the graph with its own stack and builds a node
 * only once its premises are in the proof manager's cache, so a shared premise is built once. A
 * node kind without a rule ends the walk with no result.
 */
#include "theories/euf/eufproof.h"

#include <cassert>
#include <utility>

#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

Term_ const* EqProof::get_left() const { return nullptr; }
Term_ const* EqProof::get_right() const { return nullptr; }

EqTrans::~EqTrans() {
    for (EqProof* p : steps) tarn::proof::release(p);
}

EqCongr::~EqCongr() {
    for (EqProof* p : args) tarn::proof::release(p);
}

EqNeq::~EqNeq() { tarn::proof::release(proof); }

// With second set, atom and second are themselves the two sides; otherwise atom is an equality and
// its children are the sides.
Term_ const* EqNeq::get_left() const { return second ? atom : atom->get_child(0); }
Term_ const* EqNeq::get_right() const { return second ? second : atom->get_child(1); }

EqNumericNeq::~EqNumericNeq() { tarn::proof::release(proof); }

EqNumericRel::~EqNumericRel() {
    tarn::proof::release(first);
    tarn::proof::release(second);
}

EqConflict::EqConflict(Solver* engine, const std::vector<Term_ const*>& lits)
    : engine(engine), literals(lits) {
    assert(!literals.empty());
    std::swap(literals.front(), literals.back());
}

// Adds the negation of t as the last literal, without the swap of front and back done by the other
// constructor.
EqConflict::EqConflict(Solver* engine, Term_ const* t, const std::vector<Term_ const*>& lits)
    : engine(engine), literals(lits) {
    literals.push_back(engine->get_term_manager()->make_not(t));
}

EqProof* EqConflict::compute() { return engine->get_real_proof(this); }

ExternalProof* to_external_proof(ProofManager* pm, proof::Proof* root) {
    std::vector<proof::Proof*> stack{root};
    std::vector<ExternalProof*> premises;
    TermManager* tm = pm->get_term_manager();
    while (!stack.empty()) {
        proof::Proof* n = stack.back();
        if (!n) break;
        if (pm->find_in_cache(n)) {
            stack.pop_back();
            continue;
        }
        // First push every internal premise without a node; build only when there is none.
        const std::size_t height = stack.size();
        // A null premise is pushed on purpose: a later round meets it and gives up the
        // translation.
        auto need = [&](proof::Proof* q) {
            if (!q || !pm->find_in_cache(q)) stack.push_back(q);
        };
        const auto* trans = dynamic_cast<const EqTrans*>(n);
        const auto* congr = trans ? nullptr : dynamic_cast<const EqCongr*>(n);
        const auto* neq = trans || congr ? nullptr : dynamic_cast<const EqNeq*>(n);
        const auto* numneq = trans || congr || neq ? nullptr : dynamic_cast<const EqNumericNeq*>(n);
        if (trans) {
            for (EqProof* s : trans->get_steps()) need(s);
        } else if (congr) {
            for (EqProof* a : congr->get_args()) {
                if (a) need(a);
            }
        } else if (neq) {
            need(neq->get_proof());
        } else if (numneq) {
            need(numneq->get_proof());
        }
        // Premises were pushed, so n waits until they are built. For a trans over h1 and h2, h2 is
        // built first and then h1, but the premises still follow the step order.
        if (stack.size() != height) continue;

        premises.clear();
        const char* rule;
        if (const auto* hyp = dynamic_cast<const EqHyp*>(n)) {
            rule = "euf-hyp";
            premises.push_back(pm->get_term_proof(hyp->get_atom()));
        } else if (trans) {
            rule = "euf-trans";
            for (EqProof* s : trans->get_steps()) premises.push_back(pm->find_in_cache(s));
        } else if (congr) {
            rule = "euf-congr";
            for (EqProof* a : congr->get_args()) {
                // A null argument proof means identical arguments. The proof of true fills its
                // place, so f(a, c) = f(b, c) still gets two premises, one per argument.
                premises.push_back(a ? pm->find_in_cache(a) : pm->get_term_proof(tm->make_true()));
            }
        } else if (neq) {
            rule = "euf-neq";
            premises.push_back(pm->get_term_proof(neq->get_atom()));
            premises.push_back(pm->find_in_cache(neq->get_proof()));
        } else if (numneq) {
            rule = "euf-numneq";
            premises.push_back(pm->get_term_proof(numneq->get_left()));
            premises.push_back(pm->get_term_proof(numneq->get_right()));
            premises.push_back(pm->find_in_cache(numneq->get_proof()));
        } else {
            break;  // numeric relations, unexpanded conflicts, Ackermann lemmas, foreign nodes
        }
        ExternalProof* node =
            pm->new_ExternalProof(rule, static_cast<unsigned>(premises.size()), premises.data());
        pm->store_in_cache(n, node);
        stack.pop_back();
    }
    // After a break the root, at the bottom of the stack, has no node yet, so the lookup finds
    // none.
    return root ? pm->find_in_cache(root) : nullptr;
}

}  // namespace euf
}  // namespace tarn
