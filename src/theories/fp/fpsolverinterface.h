// `FPSolverInterface`: the floating-point theory solver the theory manager owns. It reasons
// about nothing itself: it builds the engine chosen by `theory.fp.mode` (0 lazy bit-vector
// encoding, 1 eager bit-vector encoding, 2 interval search) and forwards the theory-solver
// calls to it. The equality propagator, the polarity checker, model-value hints and stored
// optima stay with the facade. The FP/BV sharing calls reach the engine's listener side in
// modes 0 and 1; in mode 2 they do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "theories/fp/fpbvcombination.h"
#include "theory/theorysolver.h"

namespace tarn {

class DpllSolver;

class FPSolverInterface : public TheorySolver, public FpBvCombListener {
  public:
    // Whether this build has the engine of `theory.fp.mode` = mode.
    static bool has_engine(int mode);

    // None of the three is owned. An engine's constructor error propagates after cleanup.
    FPSolverInterface(Configuration::Theory::Fp* config, TermManager* mgr, DpllSolver* dpll);
    ~FPSolverInterface() override;

    // The engine (never null).
    TheorySolver* get_inner() const { return solver.get(); }

    const char* get_name() const override { return "fp"; }
    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override;
    std::uint16_t tell_atom(Term_ const* atom) override { return solver->tell_atom(atom); }
    void retract_atom(Term_ const* atom) override { solver->retract_atom(atom); }
    void new_decision_level() override { solver->new_decision_level(); }
    void cancel_until(int level) override { solver->cancel_until(level); }
    void push_backtrack_point() override { solver->push_backtrack_point(); }
    void pop_backtrack_point() override { solver->pop_backtrack_point(); }
    bool assume(TheoryLit l) override { return solver->assume(l); }
    bool assume(TheoryEq* eq) override { return solver->assume(eq); }
    bool check(bool approx) override { return solver->check(approx); }
    void get_conflict(std::vector<TheoryLit>& out) override { solver->get_conflict(out); }
    proof::Proof* get_conflict_proof() override { return solver->get_conflict_proof(); }
    TheoryLit get_next_implied() override { return solver->get_next_implied(); }
    bool get_explanation(TheoryLit l, bool now, std::vector<TheoryLit>& out) override {
        return solver->get_explanation(l, now, out);
    }
    proof::Proof* get_implied_proof(TheoryLit l) override { return solver->get_implied_proof(l); }
    bool has_lemmas() override { return solver->has_lemmas(); }
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override { return solver->get_lemma(out); }
    proof::Proof* get_lemma_proof(void* data) override { return solver->get_lemma_proof(data); }
    void retract_lemma(void* data) override { solver->retract_lemma(data); }
    void build_model() override { solver->build_model(); }
    Term_ const* get_model_value(Term_ const* t) override { return solver->get_model_value(t); }
    void build_abstract_model() override { solver->build_abstract_model(); }
    std::uint64_t model_epoch() const override { return solver->model_epoch(); }
    lbool equal_in_model(Term_ const* a, Term_ const* b) override {
        return solver->equal_in_model(a, b);
    }
    bool is_alien(Term_ const* t) override { return solver->is_alien(t); }
    void notify_interface_term(Term_ const* t) override { solver->notify_interface_term(t); }
    void retract_interface_term(Term_ const* t) override { solver->retract_interface_term(t); }
    bool is_interesting_interface_equality(Term_ const* a, Term_ const* b) override {
        return solver->is_interesting_interface_equality(a, b);
    }
    Stats get_stats() const override { return solver->get_stats(); }
    void set_classifier(itp::AtomClassifier* c) override { solver->set_classifier(c); }
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override {
        return solver->get_theory_interpolant(c, p);
    }
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& map) override {
        return solver->split_mixed_proof(c, p, map);
    }
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override {
        return solver->get_external_proof(m, p);
    }
    bool optimization_set(opt::OptSearch* s) override { return solver->optimization_set(s); }
    bool optimization_unset() override { return solver->optimization_unset(); }

    void set_fp_bv_combination(FpBvCombination* c) override {
        if (listener) listener->set_fp_bv_combination(c);
    }
    void fp_bv_comb_notify_tell(Term_ const* t) override {
        if (listener) listener->fp_bv_comb_notify_tell(t);
    }
    void fp_bv_comb_notify_retract(Term_ const* t) override {
        if (listener) listener->fp_bv_comb_notify_retract(t);
    }
    void fp_bv_comb_get_bits(Term_ const* t, std::vector<bv::BvLit>& out) override {
        if (listener) listener->fp_bv_comb_get_bits(t, out);
    }

  private:
    std::unique_ptr<TheorySolver> solver;
    // The engine's listener side; null in mode 2, so that sharing never reaches that engine.
    FpBvCombListener* listener = nullptr;
};

}  // namespace tarn
