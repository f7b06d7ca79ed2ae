// `BVSolverInterface`: the bit-vector theory solver the theory manager owns. It reasons about
// nothing itself: it builds the bit-vector engine chosen by `theory.bv.eager` and forwards every
// theory-solver call and every FP/BV sharing call to it. The equality propagator and the
// polarity checker stay with the facade; the inner solver never sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "theories/fp/fpbvcombination.h"
#include "theory/theorysolver.h"

namespace tarn {

// A forward declaration is enough, as the facade only hands the pointer on, and only to the eager
// engine.
class DpllSolver;

// A TheorySolver virtual that is not overridden here runs the base version on the facade and does
// not reach the engine, so a new virtual needs a forwarding line of its own.
class BVSolverInterface : public TheorySolver, public FpBvCombListener {
  public:
    // None of the three is owned. A throwing inner constructor leaves nothing behind.
    BVSolverInterface(Configuration::Theory::Bv* config, TermManager* mgr, DpllSolver* dpll);
    ~BVSolverInterface() override;

    // The inner solver (never null).
    TheorySolver* get_inner() const { return inner.get(); }

    // The name is the engine's own, so callers see "bv" with the eager engine and nothing of the
    // facade.
    const char* get_name() const override { return inner->get_name(); }
    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override { inner->set_termination_test(t); }
    std::uint16_t tell_atom(Term_ const* atom) override { return inner->tell_atom(atom); }
    void retract_atom(Term_ const* atom) override { inner->retract_atom(atom); }
    // The facade keeps no level count. The eager engine adds one to its own on each call, so every
    // new level must be forwarded exactly once for the numbers given to cancel_until to match.
    void new_decision_level() override { inner->new_decision_level(); }
    void cancel_until(int level) override { inner->cancel_until(level); }
    void push_backtrack_point() override { inner->push_backtrack_point(); }
    void pop_backtrack_point() override { inner->pop_backtrack_point(); }
    // With the eager engine this ends in TheorySolver::assume on the inner object, so the base
    // class state it touches is the engine's, not the facade's.
    bool assume(TheoryLit l) override { return inner->assume(l); }
    bool assume(TheoryEq* eq) override { return inner->assume(eq); }
    bool check(bool approx) override { return inner->check(approx); }
    void get_conflict(std::vector<TheoryLit>& out) override { inner->get_conflict(out); }
    // The eager engine does not override this call, nor the implied-proof, interpolation and
    // external-proof calls below; with it they end in the TheorySolver defaults of the inner
    // object.
    proof::Proof* get_conflict_proof() override { return inner->get_conflict_proof(); }
    TheoryLit get_next_implied() override { return inner->get_next_implied(); }
    bool get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out) override {
        return inner->get_explanation(l, required, out);
    }
    proof::Proof* get_implied_proof(TheoryLit l) override { return inner->get_implied_proof(l); }
    bool has_lemmas() override { return inner->has_lemmas(); }
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override { return inner->get_lemma(out); }
    // The facade passes data on without reading it, because only the engine that gave out the
    // lemma can interpret it.
    proof::Proof* get_lemma_proof(void* data) override { return inner->get_lemma_proof(data); }
    void retract_lemma(void* data) override { inner->retract_lemma(data); }
    void build_model() override { inner->build_model(); }
    Term_ const* get_model_value(Term_ const* t) override { return inner->get_model_value(t); }
    int get_model_value_hint(Term_ const* t) override { return inner->get_model_value_hint(t); }
    void build_abstract_model() override { inner->build_abstract_model(); }
    // Models are built in the inner solver, so the epoch must come from there too; the facade's
    // own base never sees the build_model calls.
    std::uint64_t model_epoch() const override { return inner->model_epoch(); }
    lbool equal_in_model(Term_ const* a, Term_ const* b) override {
        return inner->equal_in_model(a, b);
    }
    bool is_alien(Term_ const* t) override { return inner->is_alien(t); }
    void notify_interface_term(Term_ const* t) override { inner->notify_interface_term(t); }
    void retract_interface_term(Term_ const* t) override { inner->retract_interface_term(t); }
    bool is_interesting_interface_equality(Term_ const* a, Term_ const* b) override {
        return inner->is_interesting_interface_equality(a, b);
    }
    Stats get_stats() const override { return inner->get_stats(); }
    void set_classifier(itp::AtomClassifier* c) override { inner->set_classifier(c); }
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override {
        return inner->get_theory_interpolant(c, p);
    }
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& map) override {
        return inner->split_mixed_proof(c, p, map);
    }
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override {
        return inner->get_external_proof(m, p);
    }
    bool optimization_set(opt::OptSearch* s) override { return inner->optimization_set(s); }
    bool optimization_unset() override { return inner->optimization_unset(); }
    // Answers false without asking the engine, so an override in an engine would not be reached
    // through the facade.
    bool optimization_store_optimum() override { return false; }

    // The sharing calls go through listener because inner is typed as a plain TheorySolver. Both
    // pointers lead to one object, so the sharing hook and the solver calls work on the same
    // state.
    void set_fp_bv_combination(FpBvCombination* c) override { listener->set_fp_bv_combination(c); }
    void fp_bv_comb_notify_tell(Term_ const* t) override { listener->fp_bv_comb_notify_tell(t); }
    void fp_bv_comb_notify_retract(Term_ const* t) override {
        listener->fp_bv_comb_notify_retract(t);
    }
    // The bits use the BvLit coding with the least significant bit at index 0, and their variables
    // belong to the engine that the bit-blaster's sink writes to.
    void fp_bv_comb_get_bits(Term_ const* t, std::vector<bv::BvLit>& out) override {
        listener->fp_bv_comb_get_bits(t, out);
    }

  private:
    // Sole owner of the engine. It is set in the constructor body and not replaced afterwards;
    // replacing it would leave listener pointing at a destroyed object.
    std::unique_ptr<TheorySolver> inner;
    FpBvCombListener* listener = nullptr;  // the inner solver's listener side
};

}  // namespace tarn
