// The external proof tree of an unsatisfiable check: a DAG of `ExternalProof` nodes, each a
// named rule with its premises in order, whose leaves are terms of the problem (atoms and
// negated atoms). Clients that want a proof build one with a `ProofManager` from the solving
// context's term manager, SAT engine, theory manager and refutation; nothing in the system
// creates one by itself.
//
// `ProofManager` converts the Boolean layer ("clause-hyp", "res-chain", "theory-lemma") and asks
// the theory manager for the proof inside each theory lemma, which in turn asks the owning
// theory solver (`TheorySolver::get_external_proof`) or builds a "nelson-oppen" node for a
// theory-combination chain. Theory conversions build their nodes with `new_ExternalProof` and
// `get_term_proof` and record them with `store_in_cache`.
//
// Sharing: one leaf per term for the whole manager, one node per internal proof node. Node ids
// come from one counter (from 1) in creation order. The manager owns every node and holds one
// reference on its root and on every internal node it has a node for; nodes die with the
// manager. Nodes never change after creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "terms/termfwd.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;
class TermManager;

namespace dpll {
class TheoryManagerInterface;
}

namespace proof {
class Proof;
}

// One block: id and tag, and for a rule node the name pointer and the children after them. The
// tag of a leaf is the term's address with bit 0 set; that of a rule node is twice its arity.
class ExternalProof {
  public:
    std::uint64_t get_id() const { return id; }
    bool is_term() const { return tag & 1; }
    // The term of a leaf; null for a rule node.
    Term_ const* get_term() const {
        return is_term() ? reinterpret_cast<Term_ const*>(tag & ~std::uint64_t(1)) : nullptr;
    }
    // The rule name of a rule node (a static string); null for a leaf.
    const char* get_name() const { return is_term() ? nullptr : *name_slot(); }
    std::size_t get_arity() const { return is_term() ? 0 : static_cast<std::size_t>(tag / 2); }
    // Child i, or null when i is not below the arity.
    ExternalProof* get_child(std::size_t i) const {
        return i < get_arity() ? children()[i] : nullptr;
    }

  private:
    friend class ProofManager;

    ExternalProof(std::uint64_t id, std::uint64_t tag) : id(id), tag(tag) {}
    ExternalProof(const ExternalProof&) = delete;
    ExternalProof& operator=(const ExternalProof&) = delete;

    // A rule node's block continues with the name pointer, then the children.
    const char* body() const { return reinterpret_cast<const char*>(this + 1); }
    char* body() { return reinterpret_cast<char*>(this + 1); }
    const char* const* name_slot() const { return reinterpret_cast<const char* const*>(body()); }
    const char** name_slot() { return reinterpret_cast<const char**>(body()); }
    ExternalProof* const* children() const {
        return reinterpret_cast<ExternalProof* const*>(body() + sizeof(const char*));
    }
    ExternalProof** children() {
        return reinterpret_cast<ExternalProof**>(body() + sizeof(const char*));
    }

    std::uint64_t id;
    std::uint64_t tag;
};

class ProofManager {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // Takes one reference on `root`. `theories` may be null (a pure SAT problem): theory
    // lemmas then keep only their literal leaves.
    ProofManager(TermManager* terms, DpllSolver* engine, dpll::TheoryManagerInterface* theories,
                 proof::Proof* root);
    ProofManager(const ProofManager&) = delete;
    ProofManager& operator=(const ProofManager&) = delete;
    // Releases the root and every cached internal node; frees every node.
    ~ProofManager();

    // The node of the root, converted on the first call. Throws `error` when it reaches a null
    // node or a node of no Boolean-layer kind.
    ExternalProof* get();

    // A new rule node named `name` (not copied: a static string) with a copy of the `count`
    // children.
    ExternalProof* new_ExternalProof(const char* name, unsigned count, ExternalProof** children);
    // The leaf of t, made on the first request.
    ExternalProof* get_term_proof(Term_ const* t);
    // The node recorded for an internal proof node, or null.
    ExternalProof* find_in_cache(proof::Proof* p) const;
    // Records the node of an internal proof node, retaining the internal node the first time
    // it becomes a key.
    void store_in_cache(proof::Proof* p, ExternalProof* e);

    TermManager* get_term_manager() const { return terms; }
    DpllSolver* get_engine() const { return engine; }
    dpll::TheoryManagerInterface* get_theory_manager() const { return theories; }
    // Every node made so far, in creation order.
    const std::vector<ExternalProof*>& get_nodes() const { return nodes; }

  private:
    ExternalProof* new_node(std::uint64_t tag, std::size_t extra_bytes);
    // The leaf of the engine literal l (the negated term for a negative literal), or null when
    // its variable stands for no term.
    ExternalProof* literal_leaf(int lit);
    // Appends the literal leaves of a clause (null: none) to `premises`.
    template <class C>
    void add_clause_leaves(const C* clause);

    TermManager* terms;
    DpllSolver* engine;
    dpll::TheoryManagerInterface* theories;
    proof::Proof* root;
    std::uint64_t next_id = 1;
    hsh::HashMap<proof::Proof*, ExternalProof*> proof_cache;
    hsh::HashMap<Term_ const*, ExternalProof*> term_cache;
    std::vector<ExternalProof*> nodes;
    std::vector<proof::Proof*> stack;
    std::vector<ExternalProof*> premises;
};

}  // namespace tarn
