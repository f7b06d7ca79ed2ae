// `fp::FpBvLazySolver`: the floating-point engine that keeps bit-level reasoning out of the main
// SAT engine. Told atoms and assumed interface equalities are queued, encoded in batches (at a
// push and at a full check) by an `FpBvEncoder` into a private manager and told to an inner
// `bv::lazy::LazyBVSolverInterface` with Boolean connectives handled. Assumed literals are only
// recorded: a full check replays the whole trail at a fresh inner level, solves, and returns the
// inner engine to its level 0, so its clauses and learnt clauses survive between checks.
// Partial checks never reach the inner engine. Owned by `FPSolverInterface` (mode 0).
//
// Every told outer term has an entry of its own (its encoding and side-constraint conjunction);
// the inner solver shares a label between equal encodings and retracts last in, first out, so
// entries are undone in the reverse order of telling. Conflicts are mapped back through the
// literals assumed at the last full check: no private-manager term ever leaves the solver.
// Bit sharing with the BV solver is refused.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "sat/proof.h"
#include "theories/fp/fpbvcombination.h"
#include "theories/fp/fpbvlazyinterpolator.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class StdTermSimplifier;

namespace bv {
namespace lazy {
class LazyBVSolverInterface;
}
}  // namespace bv

namespace fp {

class FpBvEncoder;

// The literals of a lazy FP conflict as outer atoms and interface-equality terms, with their
// signs, in the order of the inner conflict.
class FpBvProof : public proof::Proof {
  public:
    std::vector<TheoryLit> lits;
};

class FpBvLazySolver : public TheorySolver, public FpBvCombListener {
  public:
    // config is not owned; its embedded Bv record configures the inner solver.
    FpBvLazySolver(Configuration::Theory::Fp* config, TermManager* mgr);
    ~FpBvLazySolver() override;

    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override;
    std::uint16_t tell_atom(Term_ const* atom) override;
    void retract_atom(Term_ const* atom) override;
    void new_decision_level() override;
    void cancel_until(int level) override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;
    bool assume(TheoryLit l) override;
    bool assume(TheoryEq* eq) override;
    bool check(bool approx) override;
    void get_conflict(std::vector<TheoryLit>& out) override;
    // Hands the last conflict's proof over once.
    proof::Proof* get_conflict_proof() override;
    void build_model() override;
    Term_ const* get_model_value(Term_ const* t) override;
    void build_abstract_model() override;
    // The inner solver's: a check that solved anew needs another combination round, since the
    // values of interface terms are read from the inner model.
    std::uint64_t model_epoch() const override;
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override;
    void notify_interface_term(Term_ const* t) override;
    void retract_interface_term(Term_ const*) override {}
    // ("fpbv calls", n) first, then the inner solver's statistics prefixed "fpbv ".
    Stats get_stats() const override;
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& map) override;
    ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p) override;
    // Made on the first request from `theory.fp.interpolation_mode` (fpbvlazyinterpolator.cpp).
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
    bool optimization_set(opt::OptSearch*) override { return true; }
    bool optimization_unset() override { return true; }

    // Bit sharing is refused: each throws.
    void set_fp_bv_combination(FpBvCombination* c) override;
    void fp_bv_comb_notify_tell(Term_ const* t) override;
    void fp_bv_comb_notify_retract(Term_ const* t) override;
    void fp_bv_comb_get_bits(Term_ const* t, std::vector<bv::BvLit>& out) override;

    bool should_handle(Term_ const* a) const;
    bool has_alien_terms() const { return alien_terms; }
    // Whether a has been encoded and told to the inner solver.
    bool has_atom(Term_ const* a) const { return entries.find(a) != entries.end(); }
    bool has_constraint(Term_ const* a) const;
    bv::lazy::LazyBVSolverInterface* get_bv_solver() const { return bv_solver.get(); }

  private:
    struct Entry {
        Term_ const* encoding = nullptr;
        Term_ const* side = nullptr;  // conjunction told unlabelled, or null
    };
    // One inner tell, in order: an outer term with an entry, or (outer null) the side
    // constraints of an interface term.
    struct Told {
        Term_ const* outer;
        Term_ const* side;
    };

    // Encodes and tells every queued term without an entry.
    void tell_pending();
    void do_tell_atom(Term_ const* t);
    // Tells the conjunction of side_constraints unlabelled; returns it, or null when empty.
    Term_ const* tell_side();
    // Undoes inner tells from the newest down to (and including) the one of `outer`.
    void untell_upto(Term_ const* outer);
    void untell_last();
    bool proofs_on() const;
    Term_ const* inner_value(Term_ const* t);
    Logger& log_line();

    Configuration::Theory::Fp* config;
    std::unique_ptr<TermManager> bv_mgr;
    std::unique_ptr<StdTermSimplifier> simplifier;
    std::unique_ptr<FpBvEncoder> encoder;
    std::unique_ptr<bv::lazy::LazyBVSolverInterface> bv_solver;
    std::unique_ptr<FpLazyBvInterpolator> interpolator;
    std::deque<Term_ const*> pending;
    std::vector<TheoryLit> trail;
    hsh::HashMap<Term_ const*, unsigned> constraints;  // atoms on trail, with multiplicity
    hsh::HashMap<Term_ const*, Entry> entries;
    std::vector<Told> told;
    // Per open backtrack point: the lengths of `told` and of the encoder's trail at its push.
    std::vector<std::pair<std::size_t, std::size_t>> scope_marks;
    std::vector<std::size_t> trail_lim;
    std::vector<std::size_t> eq_trail_lim;
    std::vector<TheoryLit> conflict_buf;
    // Inner literal assumed at the last full check -> the outer literal it stands for.
    hsh::HashMap<TheoryLit, TheoryLit> inner_to_outer;
    // An outer literal whose encoding is the constant false at the last full check, else
    // tlit_Undef: the conflict is that literal alone.
    TheoryLit constant_conflict;
    TheoryEq* conflict_eq = nullptr;
    hsh::HashMap<TheoryLit, TheoryEq*> eq_map;
    std::vector<TheoryEq*> eq_trail;
    bool alien_terms = false;
    Term_ const* alien_terms_atom = nullptr;
    Term_ const* last_told_atom = nullptr;
    proof::Proof* conflict_proof = nullptr;
    std::vector<Term_ const*> side_constraints;
    std::vector<TheoryLit> scratch;
    std::size_t num_checks = 0;
};

}  // namespace fp
}  // namespace tarn
