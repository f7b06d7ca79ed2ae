// itp::IeLocalProofBuilder: rewrites a SAT refutation so that every resolution on a mixed atom
// (an atom of no group, impure for two groups: an AB-mixed interface equality) lies in an
// ie-local sub-proof, a sub-proof made only of single-step resolutions on positive mixed pivots
// over leaves. The interpolator gives such a sub-proof one partial interpolant, splitting its
// theory lemmas (Interpolator::get_ie_local_interpolant).
//
// Purely propositional: resolutions are reordered, split and dropped, and new chains built; the
// leaves are shared with the input and never changed, and the input proof is never modified
// (the builder only takes references on the nodes it shares). Literal sets (what each node
// proves, as far as known) guide the rewriting. Every pass is an explicit-stack walk keyed by
// node address, so a shared sub-proof stays shared and is handled once.
//
// Ownership: `created` holds one reference on each node the builder made (for binarised chains,
// on the last node; every earlier node is held by the next one); `reset` gives them back, last
// to first. The result of make_ie_local carries one reference for the caller. A builder serves
// one make_ie_local call.
#pragma once

#include <string>
#include <vector>

#include "sat/dpllproof.h"
#include "sat/prooflitset.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {
namespace itp {

class AtomClassifier;

class IeLocalProofBuilder {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    explicit IeLocalProofBuilder(AtomClassifier* classifier) : classifier(classifier) {}
    ~IeLocalProofBuilder() { reset(); }
    IeLocalProofBuilder(const IeLocalProofBuilder&) = delete;
    IeLocalProofBuilder& operator=(const IeLocalProofBuilder&) = delete;

    // The ie-local form of a refutation, with one reference for the caller: the refutation
    // itself when no pivot is mixed; a chain without steps over the leaf when everything
    // collapses to one leaf.
    dpll::proof::BooleanResolutionChain* make_ie_local(dpll::proof::BooleanResolutionChain* r);
    // Empties the maps and gives back the references of `created`, last to first.
    void reset();
    // Prints the proof to standard output: "@n" on first sight, "#n" afterwards.
    void log_proof(proof::Proof* p, int indent);

    // ---- the steps, public for tests ----

    bool must_raise(dpll::Lit l);
    void find_subproofs_to_rewrite(dpll::proof::BooleanResolutionChain* r,
                                   std::vector<proof::Proof*>& out);
    bool has_lit(proof::Proof* p, dpll::Lit l);
    bool lit_is_removed(proof::Proof* p, dpll::Lit l) { return !has_lit(p, l); }
    void remove_pivot_from_lit_set(proof::Proof* p, dpll::Lit l);
    void update_lit_set(proof::Proof* p, const dpll::Clause& c);
    void update_lit_set(proof::Proof* from, proof::Proof* to);
    void build_lit_set(proof::Proof* p);
    // Whether n's set can be read off p's (without the complement of l) and q's (without l)
    // in one ascending walk.
    bool lit_set_contained(proof::Proof* n, proof::Proof* p, dpll::Lit l, proof::Proof* q);
    proof::Proof* make_binary(proof::Proof* p);
    dpll::proof::BooleanResolutionChain* new_res(proof::Proof* start);
    // The resolvent on l of p (holding the complement of l) and q (holding l), or p or q alone
    // when one of them lacks its literal; `replaced` lends its set when that still fits. A
    // negative mixed pivot is turned positive by exchanging the two sides.
    proof::Proof* stitch(proof::Proof* p, dpll::Lit l, proof::Proof* q, proof::Proof* replaced);
    proof::Proof* do_raise(proof::Proof* n);
    void do_make_ie_local(proof::Proof* p);
    proof::Proof* get_raised(proof::Proof* n) const;
    void set_raised(proof::Proof* n, proof::Proof* x);
    static proof::Proof* get_first(const dpll::proof::BooleanResolutionChain* c) {
        return c->get_start();
    }
    static proof::Proof* get_second(const dpll::proof::BooleanResolutionChain* c) {
        return c->get_steps().front().proof;
    }
    static dpll::Lit get_pivot(const dpll::proof::BooleanResolutionChain* c) {
        return c->get_steps().front().pivot;
    }

    const proof::ProofLitSet* lit_set(proof::Proof* p) const {
        auto it = lit_sets.find(p);
        return it == lit_sets.end() ? nullptr : &it->second;
    }
    std::size_t num_created() const { return created.size(); }

  private:
    struct RaiseFrame;
    // One analysis step of do_raise: either a final result or the frame's plan.
    bool plan_raise(RaiseFrame& f);
    proof::Proof* finish_raise(RaiseFrame& f);
    proof::ProofLitSet& set_of(proof::Proof* p) { return lit_sets[p]; }
    void copy_set(proof::Proof* from, proof::Proof* to);
    void reassemble(proof::Proof* r);
    void print_lit(dpll::Lit l, bool as_pivot);

    AtomClassifier* classifier;
    hsh::HashMap<proof::Proof*, proof::ProofLitSet> lit_sets;
    hsh::HashMap<proof::Proof*, proof::Proof*> rewritten;
    hsh::HashMap<proof::Proof*, proof::Proof*> raised;
    hsh::HashMap<proof::Proof*, proof::Proof*> binarised;
    std::vector<proof::Proof*> created;
};

}  // namespace itp
}  // namespace tarn
