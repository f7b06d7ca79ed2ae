// `ArrSolverInterface`: the theory solver of arrays ("arr"). It owns one engine for its whole
// life, chosen at construction by theory.arr.mode (0 and 2 the weak-equivalence engine over
// the EUF solver's e-graph, with frugal read-over-write in mode 2; mode 1, and every mode when
// EUF is disabled, the lemmas-on-demand engine, which brings its own congruence closure). The
// engine states everything as lemmas; the front
// decides ownership of atoms, alien terms, abstract-model bookkeeping and external proofs.
// Created by the theory manager in slot ARR whatever theory.arr.enabled says.
#pragma once

#include <cstdint>
#include <vector>

#include "config/configuration.h"
#include "theory/theorysolver.h"

namespace tarn {

class EufSolverInterface;

namespace arr {
class ArraySolverLOD;
class Interpolator;
class ModelComputer;
class Solver;
}  // namespace arr

class ArrSolverInterface : public TheorySolver {
  public:
    ArrSolverInterface(Configuration::Theory::Arr* config, TermManager* manager, TheorySolver* euf);
    ~ArrSolverInterface() override;

    const char* get_name() const override { return "arr"; }
    bool is_euf_extension() const override { return true; }
    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override;
    void set_polarity_checker(const PolarityChecker* p) override;
    std::uint16_t tell_atom(Term_ const* atom) override;
    void retract_atom(Term_ const* atom) override;
    void new_decision_level() override;
    void cancel_until(int level) override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;
    bool assume(TheoryLit l) override;
    bool assume(TheoryEq*) override { return true; }
    bool check(bool approx) override;
    void get_conflict(std::vector<TheoryLit>& out) override;
    // The conflicts of the lemmas-on-demand engine's private EUF solver (EUF disabled) are
    // equality paths over array equalities: their proof is the clause that forbids them.
    proof::Proof* get_conflict_proof() override;
    bool has_lemmas() override;
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override;
    proof::Proof* get_lemma_proof(void* data) override;
    void retract_lemma(void* data) override;
    void build_model() override;
    Term_ const* get_model_value(Term_ const* t) override;
    bool decided_in_model(Term_ const* atom) override;
    void build_abstract_model() override;
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override;
    Stats get_stats() const override;
    void set_classifier(itp::AtomClassifier* c) override;
    // Interpolants of array lemmas, through an interpolator made on first use and kept.
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;

    // Called once by the theory manager right after construction. Modes 0 and 2 keep it only
    // with model generation on.
    void set_model_computer(arr::ModelComputer* mc);
    // Whether the atom is an equality between arrays.
    bool should_own(Term_ const* atom) const;

    // The engine of modes 0 and 2 (null otherwise), and the lemmas-on-demand engine (null
    // otherwise).
    arr::Solver* get_engine() const { return solver; }
    arr::ArraySolverLOD* get_lod_engine() const { return lod_solver; }

  private:
    Configuration::Theory::Arr* config;
    int mode;
    arr::Solver* solver = nullptr;
    arr::ArraySolverLOD* lod_solver = nullptr;
    arr::Interpolator* interpolator = nullptr;
    bool abstract_model_built = false;
    // The last conflict, kept for its proof while proofs are on.
    std::vector<TheoryLit> conflict;
};

}  // namespace tarn
