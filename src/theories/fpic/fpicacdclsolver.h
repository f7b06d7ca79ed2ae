// `fp::FpAcdclSolver`: the floating-point theory solver of `theory.fp.mode` 2. It decides a
// conjunction of floating-point literals by interval search instead of bit-blasting: it only
// collects what the SAT engine tells and assumes, and every complete check builds a fresh
// interval domain, trail, propagation, heuristics, abduction, proof recorder and abstract CDCL
// engine from the assumed literals, searches, and reports sat with a model (checked against
// the literals first) or unsat with a conflict and, with proofs on, its interval proof.
// Equalities between rounding-mode terms go to a side congruence solver and fix the modes the
// interval operations use; the only lemmas say that a symbolic mode is one of the four.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/configuration.h"
#include "numbers/ieeefloat.h"
#include "theories/fp/fpbvcombination.h"
#include "theories/fpic/acdcl.h"
#include "theories/fpic/fpdecdepmanager.h"
#include "theories/fpic/fpicabduction.h"
#include "theories/fpic/fpicdeduction.h"
#include "theories/fpic/fpicdepmanager.h"
#include "theories/fpic/fpicheuristics.h"
#include "theories/fpic/fpicinterpolator.h"
#include "theories/fpic/fpicp.h"
#include "theories/fpic/fpicproof.h"
#include "theories/fpic/fpicsteps.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

namespace euf {
class Solver;
}

namespace fp {

// The components of the one engine instance.
struct FpAcdclTraits {
    using Domain = FpIntervalDomain;
    using Element = FpBoundElement;
    using Constraint = FpConstraint;
    using Trail = FpBoundsTrail;
    using DeductionManager = FpIntervalDeductionManager;
    using DepManager = FpIntervalConstraintDepManager;
    using DecisionHeuristic = FpIntervalDecisionHeuristic;
    using AbductionManager = FpIntervalAbductionManager;
    using ChoiceHeuristic = FpIntervalChoiceHeuristic;
    using ProofManager = FpIntervalProofManager;
    static void step(IEEEFloat& v, bool up) { packed_step(v, up); }
};

using FpAcdcl = acdcl::Acdcl<FpAcdclTraits>;

class FpAcdclSolver : public TheorySolver, public FpBvCombListener {
  public:
    FpAcdclSolver(Configuration::Theory::Fp* options, TermManager* mgr);
    ~FpAcdclSolver() override;

    const char* get_name() const override { return "fp"; }
    void set_termination_test(const TerminationTest* t) override { termination_test = t; }
    std::uint16_t tell_atom(Term_ const* atom) override;
    void retract_atom(Term_ const* atom) override;
    void new_decision_level() override;
    void cancel_until(int level) override;
    void push_backtrack_point() override {}
    void pop_backtrack_point() override {}
    bool assume(TheoryLit l) override;
    bool assume(TheoryEq*) override { return true; }
    bool check(bool approx) override;
    void get_conflict(std::vector<TheoryLit>& out) override;
    proof::Proof* get_conflict_proof() override;
    bool has_lemmas() override { return !lemma_queue.empty(); }
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override;
    proof::Proof* get_lemma_proof(void* data) override;
    void retract_lemma(void*) override {}
    void build_model() override {}
    void build_abstract_model() override {}
    Term_ const* get_model_value(Term_ const* t) override;
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override;
    void notify_interface_term(Term_ const* t) override;
    void retract_interface_term(Term_ const* t) override;
    Stats get_stats() const override;
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier*,
                                                              proof::Proof*,
                                                              itp::EqItpMap&) override {
        unimplemented();
    }
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;
    // Made on the first request from `theory.fp.interpolation_mode`; never null, or throws
    // FpIntervalInterpolator::error.
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
    bool optimization_set(opt::OptSearch*) override { return true; }
    bool optimization_unset() override { return true; }

    void set_fp_bv_combination(FpBvCombination*) override {}
    void fp_bv_comb_notify_tell(Term_ const*) override { unimplemented(); }
    void fp_bv_comb_notify_retract(Term_ const*) override { unimplemented(); }
    void fp_bv_comb_get_bits(Term_ const*, std::vector<bv::BvLit>&) override { unimplemented(); }

    [[noreturn]] static void unimplemented();
    // The rank that orders the assumed literals before the search.
    static int constraint_rank(TermManager* mgr, TheoryLit l);

    // Rounding modes (fpicrounding.cpp).
    void collect_symbolic_roundings(Term_ const* atom);
    // The symbolic rounding-mode terms below t (each once), into out.
    void symbolic_roundings_of(Term_ const* t, std::vector<Term_ const*>& out) const;
    bool is_rounding_eq(TheoryLit l, Term_ const*& term, int& mode) const;
    void init_rounding_solver_if_needed(bool needed);
    void add_rounding_eq(TheoryLit l);
    bool check_rounding_eqs();

    // Read by tests and the interpolator.
    Configuration::Theory::Fp* options;
    std::vector<TheoryLit> assumptions;
    int num_levels = 0;
    lbool status = l_Undef;
    std::vector<TheoryLit> conflict;
    hsh::HashMap<Term_ const*, IEEEFloat> model;
    FpIntervalProof* conflict_proof = nullptr;
    acdcl::SearchStats search_stats;
    FpIcp::stats propagation_stats;
    FpIntervalAbductionManager::stats generalization_stats;
    FpDecDepManager term_order;
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> rounding_lists;
    // Symbolic rounding-mode terms, with the number of told atoms that hold each.
    hsh::HashMap<Term_ const*, std::uint32_t> known_roundings;
    std::vector<Term_ const*> lemma_queue;
    std::vector<Term_ const*> rounding_scratch;
    hsh::HashMap<Term_ const*, TheoryLit> rounding_fixings;
    std::vector<TheoryLit> conflict_roundings;
    std::unique_ptr<euf::Solver> side_solver;
    std::unique_ptr<FpIntervalInterpolator> interpolator;

  private:
    bool proofs_on() const;
    bool full_check();
    // Confirms a model by evaluation: 1 confirmed, 0 wait for pending rounding lemmas.
    // Throws TerminationTest::terminated("incomplete") when the model cannot be confirmed.
    int validate_model();
    void forget_rounding_terms(const std::vector<Term_ const*>& terms);
};

}  // namespace fp
}  // namespace tarn
