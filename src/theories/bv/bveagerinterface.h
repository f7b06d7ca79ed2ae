// `bv::eager::EagerBVSolverInterface`: the default bit-vector solver. Every bit-vector atom it
// takes (an equality of words, bvult, bvslt, bvule, bvsle) is bit-blasted into the main SAT
// engine with the atom's own variable as the circuit's output, so the engine decides the
// atoms alone: the solver never checks an assignment or explains an atom. What remains:
// equalities from theory combination (each becomes a frozen, never-decided proxy variable tied
// to the equality of the two words and implied with the equality's reasons), unit lemmas for
// circuits that fold to a constant, model values read from the bits, and the FP/BV sharing
// hook. Created and owned by `BVSolverInterface`.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "config/configuration.h"
#include "theories/bv/eagerclausesink.h"
#include "theories/bv/wordclausifierinterface.h"
#include "theories/fp/fpbvcombination.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;
class QNumber;

namespace bv {
namespace eager {

class EagerBVSolverInterface : public TheorySolver, public FpBvCombListener {
  public:
    // A waiting unit clause: a told atom (or its negation), or an interface-equality atom.
    struct UnitLemmaInfo {
        TheoryLit lit;
        bool interface_eq = false;
    };

    // None of the three is owned. The bit-blaster follows `theory.bv.bit_blast_mode`.
    EagerBVSolverInterface(Configuration::Theory::Bv* config, TermManager* mgr, DpllSolver* dpll);
    ~EagerBVSolverInterface() override;

    const char* get_name() const override { return "bv"; }
    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override;
    // Takes bit-vector equalities and the four comparisons; throws with proof generation on.
    std::uint16_t tell_atom(Term_ const* atom) override;
    void retract_atom(Term_ const* atom) override;
    void new_decision_level() override { ++level; }
    void cancel_until(int level) override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;
    bool assume(TheoryLit l) override { return TheorySolver::assume(l); }
    bool assume(TheoryEq* eq) override;
    bool check(bool approx) override;
    void get_conflict(std::vector<TheoryLit>& out) override;
    TheoryLit get_next_implied() override;
    bool get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out) override;
    bool has_lemmas() override { return !unit_lemmas.empty(); }
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override;
    proof::Proof* get_lemma_proof(void* data) override;
    void retract_lemma(void* data) override;
    void build_model() override;
    Term_ const* get_model_value(Term_ const* t) override;
    int get_model_value_hint(Term_ const* t) override;
    void build_abstract_model() override;
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override;
    void notify_interface_term(Term_ const* t) override;
    bool optimization_set(opt::OptSearch* s) override;
    bool optimization_unset() override { return true; }

    void set_fp_bv_combination(FpBvCombination* c) override;
    void fp_bv_comb_notify_tell(Term_ const* t) override;
    void fp_bv_comb_notify_retract(Term_ const*) override {}
    void fp_bv_comb_get_bits(Term_ const* t, std::vector<BvLit>& out) override;

    // Whether the solver takes atom a.
    bool should_handle(Term_ const* a) const;
    // The value term of t, evaluated (a) from the model (b) or the current assignment.
    Term_ const* do_get_model_value(Term_ const* t, bool evaluate, bool from_model);

    WordClausifierInterface* get_bitblaster() const { return bitblaster.get(); }
    EagerClauseSink* get_clause_sink() { return &sink; }

  private:
    friend class EagerBVSolverInterfaceTest;

    // Biases the engine's search towards `value` on the bits of `objective`, most significant
    // first: saved phases with `optimization_phase`, preferred branching with
    // `optimization_branching`. Bits beyond the value read 0.
    void apply_objective(Term_ const* objective, const QNumber& value);
    // Explains the conflict equality into conflict_reasons; false (and the conflict dropped)
    // when it no longer explains itself.
    bool explain_conflict();
    void set_conflict(TheoryEq* copy, TheoryLit lit);
    void drop_conflict();
    // The engine variable of the proxy term p, or -1.
    int var_of(Term_ const* p) const;
    Logger& log_line(int level);

    Configuration::Theory::Bv* config;
    DpllSolver* dpll;
    std::unique_ptr<WordClausifierInterface> bitblaster;
    EagerClauseSink sink;
    hsh::HashMap<TheoryLit, TheoryEq*> pending;
    std::deque<TheoryLit> implied;
    TheoryEq* conflict_eq = nullptr;
    hsh::HashMap<Term_ const*, Term_ const*> eq_proxies;
    hsh::HashMap<TheoryLit, std::vector<TheoryLit>> explanations;
    TheoryLit conflict_lit;
    std::vector<TheoryLit> conflict_reasons;
    std::deque<UnitLemmaInfo> unit_lemmas;
    hsh::HashMap<int, UnitLemmaInfo> given_lemmas;
    int next_handle = 1;
    std::vector<unsigned> free_handles;
    bool interface_terms_seen = false;
    Term_ const* first_interface_atom = nullptr;
    Term_ const* atom_being_told = nullptr;
    int level = 0;
    FpBvCombination* fp_bv_comb = nullptr;
    std::vector<Term_ const*> alien_stack;
};

}  // namespace eager
}  // namespace bv
}  // namespace tarn
