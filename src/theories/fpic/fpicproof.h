// Proofs of the interval search. A bound literal `FpBoundLit` is either t >= c (t a
// floating-point term, c a constant; negatable) in the value order, or a plain theory literal
// (null term). Proof nodes, all counted through proof::Proof: `FpIntervalHyp` (an assumed
// literal), `FpIntervalLemma` (a clause valid in floating-point arithmetic), `FpIntervalRes` (a
// resolution chain), and the rounding-mode nodes of the solver. The manager records one
// derivation per conflict as the engine analyses it, shares identical lemmas, and ends with
// the refutation. Every node is released iteratively (proof::release).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "sat/proof.h"
#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/fpic/fpicdomain.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace euf {
class EqProof;
class Solver;
}  // namespace euf

namespace fp {

struct FpBoundLit {
    Term_ const* bounded_term;
    TheoryLit value_lit;

    bool operator==(const FpBoundLit& o) const {
        return bounded_term == o.bounded_term && value_lit == o.value_lit;
    }
    bool operator!=(const FpBoundLit& o) const { return !(*this == o); }
    FpBoundLit operator~() const { return {bounded_term, ~value_lit}; }
    bool negated() const { return value_lit.negated(); }

    // The floating-point literal the bound stands for (a plain literal is returned as it is).
    TheoryLit to_lit(TermManager* mgr) const;
    // "~[12 >= 57]" with ids; "tlit_Undef"; a plain literal as "~" and its atom's id.
    std::string to_str() const;
    // "[t >= c]" / "[t < c]" with printed terms.
    std::string to_term_str() const;
};

extern const FpBoundLit boundlit_Undef;

class FpIntervalProof : public proof::Proof {
  public:
    ~FpIntervalProof() override;
    virtual void debug_dump_rec(std::ostream& out, int indent, bool as_terms) const;
    void debug_dump(bool as_terms) const;
};

class FpIntervalHyp : public FpIntervalProof {
  public:
    explicit FpIntervalHyp(TheoryLit l) : tlit(l) {}
    ~FpIntervalHyp() override;
    void debug_dump_rec(std::ostream& out, int indent, bool as_terms) const override;
    TheoryLit tlit;
};

class FpIntervalLemma : public FpIntervalProof {
  public:
    explicit FpIntervalLemma(std::vector<FpBoundLit> l) : literals(std::move(l)) {}
    ~FpIntervalLemma() override;
    void debug_dump_rec(std::ostream& out, int indent, bool as_terms) const override;
    std::vector<FpBoundLit> literals;
};

class FpIntervalRes : public FpIntervalProof {
  public:
    using Step = std::pair<FpBoundLit, FpIntervalProof*>;
    FpIntervalRes(FpIntervalProof* first, std::vector<Step> steps)
        : first_premise(first), steps(std::move(steps)) {}
    // Releases the premises.
    ~FpIntervalRes() override;
    void debug_dump_rec(std::ostream& out, int indent, bool as_terms) const override;
    FpIntervalProof* first_premise;
    std::vector<Step> steps;
};

// The interval refutation of `sub` holds under the rounding modes the equalities fix.
class FpIntervalSymbolicRounding : public FpIntervalProof {
  public:
    FpIntervalSymbolicRounding(FpIntervalProof* sub, std::vector<Term_ const*> atoms)
        : sub(sub), atoms(std::move(atoms)) {}
    ~FpIntervalSymbolicRounding() override;
    FpIntervalProof* sub;
    std::vector<Term_ const*> atoms;
};

// A symbolic rounding-mode term equals one of the four modes.
class FpRoundingLemma : public FpIntervalProof {
  public:
    explicit FpRoundingLemma(Term_ const* t) : term(t) {}
    ~FpRoundingLemma() override;
    Term_ const* term;
};

// The assumed rounding-mode equalities are inconsistent, by the side solver's proof.
class FpRoundingEqProof : public FpIntervalProof {
  public:
    FpRoundingEqProof(euf::Solver* s, euf::EqProof* p) : solver(s), proof(p) {}
    ~FpRoundingEqProof() override;
    euf::Solver* solver;
    euf::EqProof* proof;
};

class FpIntervalProofManager {
  public:
    struct Lemma_lt {
        bool operator()(const FpBoundLit& x, const FpBoundLit& y) const;
    };
    struct Lemma_hash_eq {
        std::size_t operator()(FpIntervalLemma const* l) const;
        bool operator()(FpIntervalLemma const* a, FpIntervalLemma const* b) const;
    };
    using Elem = FpBoundElement const*;
    using Step = FpIntervalRes::Step;

    FpIntervalProofManager(TermManager* mgr, FpIntervalDomain* d);
    FpIntervalProofManager(const FpIntervalProofManager&) = delete;
    FpIntervalProofManager& operator=(const FpIntervalProofManager&) = delete;
    ~FpIntervalProofManager();

    FpBoundLit make_pivot_lit(Elem const& e, bool negate);
    // Shared lemmas; the caller receives one reference.
    FpIntervalLemma* new_tlemma(Elem const& implied, const std::vector<Elem>& antecedents,
                                const FpConstraint* c);
    FpIntervalLemma* new_tlemma(Elem const& p, Elem const& q);
    // Takes over the caller's references to both premises.
    FpIntervalRes* new_res(FpIntervalProof* first, FpBoundLit pivot, FpIntervalProof* premise);

    void set_proof(const FpConstraint& c);
    FpIntervalProof* get_proof(const FpConstraint* c);
    void begin_proof();
    void add_marking_proof(std::uint64_t key, Elem const& p, Elem const& q);
    void add_res_proof(std::uint64_t key, Elem const& p, Elem const& q, const FpConstraint& reason,
                       const std::vector<Elem>& antecedents);
    void end_proof();
    void notify_redundant(Elem const& p, Elem const& q);
    void set_unsat_proof();
    FpIntervalProof* get_unsat_proof() const { return refutation; }

    // Debugging entry points (fpicproofdebug.cpp); standard output.
    static void debug_dump_proof(FpIntervalProof const* p, std::ostream& out, int indent);
    static void debug_dump_proof(FpIntervalProof const* p);
    static void debug_sort_for_check(std::vector<FpBoundLit>& l);
    bool debug_check_unsat_proof(FpIntervalProof const* p, std::vector<FpBoundLit>* expected);
    void debug_dump_lemmas(FpIntervalProof const* p);

    TermManager* mgr;
    FpIntervalDomain* interval_domain;
    std::vector<Step> pending_steps;
    hsh::HashMap<std::uint64_t, std::vector<Step>> marking_steps;
    hsh::HashSet<FpIntervalProof*> used_marking_lemmas;
    hsh::HashMap<const FpConstraint*, FpIntervalProof*> constraint_proofs;
    FpIntervalProof* current_proof = nullptr;
    FpIntervalProof* refutation = nullptr;
    hsh::HashSet<FpIntervalLemma*, Lemma_hash_eq, Lemma_hash_eq> lemma_store;

  private:
    FpIntervalLemma* share_lemma(std::vector<FpBoundLit>& l);
    [[noreturn]] static void protocol_error();
    std::vector<FpBoundLit> scratch;
};

}  // namespace fp
}  // namespace tarn
