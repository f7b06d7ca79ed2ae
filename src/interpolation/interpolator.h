// itp::Interpolator: a Craig interpolant from the SAT engine's resolution refutation of A and
// B, the two sides of the interpolation groups (itp::AtomClassifier, A side already chosen).
// Every proof node gets a partial interpolant: clause hypotheses by projecting their clause on
// a colour, theory lemmas from the theory manager under an itp::TheoryAtomClassifier,
// resolution chains by combining along their pivots. The colours, and so the interpolant, come
// from one of three labelled systems: McMillan's, the symmetric one and the inverse McMillan.
//
// Built for one request and discarded. The walk is iterative; nodes are interpolated once,
// keyed by address, and the cache is emptied when a request completes. Partial interpolants
// are hash-consed terms built with make_or / make_and / make_not, left operand first.
// Backtrack-point atoms belong to no group and count as A-local.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sat/dpllproof.h"
#include "terms/term.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;
class TermManager;
class TheoryManager;

namespace itp {

class AtomClassifier;
class EqItpMap;

class Interpolator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // Fixed underlying type: every int is a value, so an out-of-range algorithm colours
    // nothing and the request fails with "Unclassified pivot variable".
    enum Algorithm : int { MCMILLAN = 0, SYMMETRIC = 1, MCMILLAN_PRIME = 2 };
    // Partial order: NONE below everything, AB above everything, A and B incomparable.
    enum Color { COLOR_NONE = 0, COLOR_A = 1, COLOR_B = 2, COLOR_AB = 3 };

    Interpolator(DpllSolver* solver, TheoryManager* theory_manager, AtomClassifier* classifier);

    // The interpolant of a refutation (a chain deriving the empty clause).
    Term_ const* get_interpolant(proof::Proof* root, Algorithm algorithm);

    Color color(int var) const;
    Color color_mcmillan(int var) const;
    Color color_symmetric(int var) const;
    Color color_mcmillan_prime(int var) const;
    bool leq(Color a, Color b) const { return a == b || b == COLOR_AB || a == COLOR_NONE; }
    Color join(Color a, Color b) const { return leq(a, b) ? b : leq(b, a) ? a : COLOR_AB; }
    Color meet(Color a, Color b) const { return leq(a, b) ? a : leq(b, a) ? b : COLOR_NONE; }

    // The disjunction of the clause's literals whose colour is below c (false for none);
    // backtrack-point literals are left out.
    Term_ const* get_projection(const dpll::proof::ClauseHyp* hyp, Color c);

    Term_ const* find_in_cache(const proof::Proof* p) const;
    void store_in_cache(const proof::Proof* p, Term_ const* t);

    // A chain over pivots in no group (mixed interface equalities): its theory lemmas are
    // split over the AB-mixed equalities and the parts' interpolants joined along the chains.
    // `split_proofs` is empty again on every exit.
    Term_ const* get_ie_local_interpolant(dpll::proof::BooleanResolutionChain* chain);

    // ---- debugging aids (no caller in normal runs) ----
    struct Lit_hash {
        std::size_t operator()(dpll::Lit l) const { return static_cast<std::size_t>(l); }
    };
    using LitSet = hsh::HashSet<dpll::Lit, Lit_hash>;
    // false or l1 or ... or lk, the literals as terms in clause order.
    Term_ const* get_term(const dpll::Clause& c);
    LitSet get_lit_set(const dpll::Clause& c);
    // The conjunctions of the A clauses and of the B clauses the chain's sub-proof uses.
    std::pair<Term_ const*, Term_ const*> get_AB(dpll::proof::BooleanResolutionChain* chain);
    // The clause the chain derives from the sets of its start and antecedents.
    LitSet get_resolution(dpll::proof::BooleanResolutionChain* chain,
                          const hsh::HashMap<const proof::Proof*, LitSet>& sets);
    // Writes "res_a.NNNN.smt" (A and not (I or C_A)) and "res_b.NNNN.smt" (B and I and not
    // C_B) to the working directory; both are unsat when I is a partial interpolant of the
    // chain's clause C.
    void debug_dump_res_check(Term_ const* A, Term_ const* B,
                              dpll::proof::BooleanResolutionChain* chain,
                              const hsh::HashMap<const proof::Proof*, LitSet>& sets,
                              Term_ const* itp);
    void dump_lit_set(const LitSet& s);
    void debug_dump_contra_check(dpll::proof::TheoryLemma*, Term_ const*) {}

  private:
    bool is_btpoint(int var) const;
    Term_ const* hyp_interpolant(const dpll::proof::ClauseHyp* hyp);
    Term_ const* lemma_interpolant(const dpll::proof::TheoryLemma* lemma);
    Term_ const* combine(const dpll::proof::BooleanResolutionChain* chain);
    using ItpPair = std::pair<Term_ const*, Term_ const*>;
    Term_ const* combine_ie_local(const dpll::proof::BooleanResolutionChain* chain,
                                  hsh::HashMap<const proof::Proof*, ItpPair>& parts,
                                  const EqItpMap& map);
    bool goes_ie_local(const dpll::proof::BooleanResolutionChain* chain) const;
    Term_ const* lit_term(dpll::Lit l) const;

    DpllSolver* solver;
    TheoryManager* theory_manager;
    AtomClassifier* classifier;
    TermManager* manager;
    Algorithm algorithm = MCMILLAN;
    hsh::HashMap<const proof::Proof*, Term_ const*> cache;
    std::vector<proof::Proof*> split_proofs;
};

}  // namespace itp
}  // namespace tarn
