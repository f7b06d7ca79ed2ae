// proof::ProofSimplifier: compresses a resolution refutation of the SAT engine by recycling
// pivots with intersection. The proof is unfolded into binary resolutions, resolutions whose
// pivot is resolved away again on every path to the root are cut, and the rest is rebuilt as
// one-step chains. Used by `DpllSolver::get_unsat_proof`.
//
// The binary nodes belong to the simplifier and hold no references: the input proof, which the
// caller keeps alive throughout, holds the leaves. The result shares leaves with the input and
// holds its own references; the input is never changed. No state survives `simplify`.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "sat/dpllclause.h"
#include "sat/proof.h"
#include "sat/prooflitset.h"
#include "util/hashmap.h"

namespace tarn {
namespace proof {

class ProofSimplifier {
  public:
    typedef dpll::Lit Lit;

    // One binary resolution: `left` holds the negative pivot, `right` the positive one; a cut
    // edge is null. `parents` counts the binary nodes that hold this one as a premise.
    class BinRes : public Proof {
      public:
        BinRes(Proof* l, Lit p, Proof* r) : pivot(p), left(l), right(r) {}
        Lit pivot;
        Proof* left;
        Proof* right;
        std::int32_t parents = 0;
    };

    enum SimplStatus { TEST_LEFT = 0, TEST_RIGHT = 1, PUSH_SAFE = 2, DETACH = 3 };

    ProofSimplifier() = default;
    ~ProofSimplifier() { reset(); }
    ProofSimplifier(const ProofSimplifier&) = delete;
    ProofSimplifier& operator=(const ProofSimplifier&) = delete;

    // A proof of the root's clause or of a part of it, with one reference for the caller (the
    // root itself when nothing could be cut). Throws `Exception` ("unknown proof node") for a
    // leaf of a kind it does not know.
    Proof* simplify(Proof* root);

    // Prints `p` to standard output: "(res" nodes with DIMACS pivots, "(leaf" nodes with their
    // clauses, two blanks of indentation per level.
    void debug_dump(const Proof* p);
    static void debug_dump(std::ostream& out, const Proof* p);

  private:
    Proof* make_bin(Proof* root);
    bool do_simplify(BinRes* root);
    void do_step(Proof* n, SimplStatus st);
    void update_recycled(Proof* premise, const ProofLitSet& safe, Lit l, bool seen);
    Proof* rebuild_proof(BinRes* root);
    void init_lit_set(Proof* leaf);
    void update_lit_set(BinRes* n, int which);
    BinRes* new_binres(Proof* left, Lit pivot, Proof* right);
    void cut(std::size_t top, Proof*& edge);
    void push(Proof* n, SimplStatus st) {
        stack.push_back(n);
        statuses.push_back(st);
    }
    void reset();

    hsh::HashMap<Proof*, std::uint32_t> counts;
    std::vector<Proof*> stack;
    std::vector<Proof*> temporaries;
    hsh::HashMap<Proof*, ProofLitSet> lit_sets;
    hsh::HashMap<Proof*, Proof*> bin_nodes;
    hsh::HashMap<Proof*, Proof*> rebuilt;
    std::vector<SimplStatus> statuses;
    std::vector<BinRes*> bins;  // every binary node made, freed by `reset`
    bool changed = false;
};

}  // namespace proof
}  // namespace tarn
