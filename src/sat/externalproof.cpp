/*
 * Converts an internal refutation into external nodes without recursion: a stack holds the proof
 * nodes still to convert, and a chain is built only once its premises are in the cache. A subproof
 * reached by several paths is therefore converted once. Every node is made through `new_node`,
 * which numbers it and enters it in the list the destructor frees from. `stack` and `premises` are
 * members reused throughout the conversion, so `get` must not be called again from within a
 * theory's conversion.
 */
#include "sat/externalproof.h"

#include <cassert>
#include <cstring>
#include <new>

#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/theorymanagerinterface.h"
#include "terms/termmanager.h"

namespace tarn {

using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;
using dpll::proof::TheoryLemma;

ProofManager::ProofManager(TermManager* terms, DpllSolver* engine,
                           dpll::TheoryManagerInterface* theories,
                           proof::Proof* root)
    : terms(terms), engine(engine), theories(theories), root(proof::share(root)) {}

ProofManager::~ProofManager() {
    // The root's own reference and the one taken when it became a cache key are separate, so both
    // are given back.
    proof::release(root);
    for (auto& entry : proof_cache) proof::release(entry.first);
    for (ExternalProof* e : nodes) {
        e->~ExternalProof();
        ::operator delete(e);
    }
}

ExternalProof* ProofManager::new_node(std::uint64_t tag, std::size_t extra_bytes) {
    // Make room in the list first, so that a failed push cannot lose a node.
    if (nodes.size() == nodes.capacity()) nodes.reserve(nodes.empty() ? 64 : 2 * nodes.size());
    void* block = ::operator new(sizeof(ExternalProof) + extra_bytes);
    auto* e = new (block) ExternalProof(next_id++, tag);
    nodes.push_back(e);
    return e;
}

ExternalProof* ProofManager::new_ExternalProof(const char* name, unsigned count,
                                               ExternalProof** children) {
    // Doubling the count keeps bit 0 clear, which marks a rule node: three children give tag 6,
    // and the arity reads back as 6 / 2.
    ExternalProof* e = new_node(std::uint64_t(count) * 2,
                                sizeof(const char*) + std::size_t(count) * sizeof(ExternalProof*));
    *e->name_slot() = name;
    // With no premises the source pointer may be null, which `memcpy` does not allow even for zero
    // bytes.
    if (count) std::memcpy(e->children(), children, std::size_t(count) * sizeof(ExternalProof*));
    return e;
}

ExternalProof* ProofManager::get_term_proof(Term_ const* t) {
    assert(t && (reinterpret_cast<std::uintptr_t>(t) & 1) == 0);
    ExternalProof*& slot = term_cache[t];
    if (!slot) slot = new_node(reinterpret_cast<std::uintptr_t>(t) | 1, 0);
    return slot;
}

ExternalProof* ProofManager::find_in_cache(proof::Proof* p) const {
    auto it = proof_cache.find(p);
    return it == proof_cache.end() ? nullptr : it->second;
}

// The reference keeps p's address from being reused by another proof while it is a key. e must not
// be null, because a null slot counts as a new key.
void ProofManager::store_in_cache(proof::Proof* p, ExternalProof* e) {
    ExternalProof*& slot = proof_cache[p];
    // A new key gets its reference; a replaced entry keeps the one it has.
    if (!slot) p->retain();
    slot = e;
}

ExternalProof* ProofManager::literal_leaf(int lit) {
    Term_ const* t = engine->term_for_proxy(dpll::var(lit));
    if (!t) return nullptr;
    return get_term_proof(dpll::sign(lit) ? terms->make_not(t) : t);
}

template <class C>
void ProofManager::add_clause_leaves(const C* clause) {
    if (!clause) return;
    for (dpll::Lit l : *clause) {
        if (ExternalProof* leaf = literal_leaf(l)) premises.push_back(leaf);
    }
}

ExternalProof* ProofManager::get() {
    if (!root) throw error("the refutation is null");
    if (ExternalProof* done = find_in_cache(root)) return done;

    auto count = [this] { return static_cast<unsigned>(premises.size()); };
    // Assigning also clears entries left by an earlier call that threw; nodes cached by that call
    // are reused.
    stack.assign(1, root);
    while (!stack.empty()) {
        proof::Proof* p = stack.back();
        // A premise shared by several chains can be pushed more than once before its conversion;
        // the later copies end here.
        if (find_in_cache(p)) {
            stack.pop_back();
            continue;
        }
        ExternalProof* node;
        premises.clear();
        if (const auto* hyp = dynamic_cast<const ClauseHyp*>(p)) {
            add_clause_leaves(hyp->get_clause());
            node = new_ExternalProof("clause-hyp", count(), premises.data());
        } else if (const auto* chain = dynamic_cast<const BooleanResolutionChain*>(p)) {
            // Premises first: everything pushed here is converted before p is on top again.
            const std::size_t height = stack.size();
            auto need = [&](proof::Proof* q) {
                if (!q) throw error("a resolution chain holds a null proof");
                if (!find_in_cache(q)) stack.push_back(q);
            };
            need(chain->get_start());
            for (const auto& s : chain->get_steps()) need(s.proof);
            // p stays below whatever was pushed and is examined again later. With start A and
            // steps B and C, and only B cached, A and C go on top; C is converted first, then A,
            // and the next visit to p pushes nothing.
            if (stack.size() != height) continue;

            premises.push_back(find_in_cache(chain->get_start()));
            // The start comes first, then a pivot leaf and a proof for each step: two steps whose
            // pivots have terms give five children.
            for (const auto& s : chain->get_steps()) {
                Term_ const* pivot = engine->term_for_proxy(dpll::var(s.pivot));
                if (!pivot) continue;
                premises.push_back(get_term_proof(pivot));
                premises.push_back(find_in_cache(s.proof));
            }
            node = new_ExternalProof("res-chain", count(), premises.data());
        } else if (const auto* lemma = dynamic_cast<const TheoryLemma*>(p)) {
            add_clause_leaves(lemma->get_clause());
            if (theories && lemma->get_theory_proof()) {
                // The theory's conversion makes nodes of its own but never touches `premises`.
                if (ExternalProof* inner =
                        theories->get_external_proof(this, lemma->get_theory_proof())) {
                    premises.push_back(inner);
                }
            }
            node = new_ExternalProof("theory-lemma", count(), premises.data());
        } else {
            throw error("a refutation node of unknown kind");
        }
        stack.pop_back();
        store_in_cache(p, node);
    }
    return find_in_cache(root);
}

}  // namespace tarn
