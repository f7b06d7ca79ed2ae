// `bv::lazy::LazyBVSolverInterface`: the bit-vector theory solver that keeps bit-level
// reasoning out of the main SAT engine. Every atom it takes is bit-blasted into an inner
// `DpllSolver` of its own and labelled by an inner variable (`AtomMap`); the main engine's
// decisions arrive as assumed literals, and a complete check solves the inner engine under
// their labels. An unsatisfiable solve gives a conflict of assumed literals (the inner final
// conflict mapped back through the map). The inner engine is never rebuilt: its clauses and
// learnt clauses survive across checks and decision levels; only backtrack points remove any.
//
// Split by concern: state, atoms, assumptions and backtracking (bvlazyinterface.cpp); the
// complete check, conflicts and proofs (bvlazycheck.cpp); model values (bvlazymodel.cpp).
//
// Retraction is last in, first out everywhere (`retold_atoms`, `trail`, `assumed_eqs`, the
// atom map, the bit-blaster's trail). The lazy FP solver builds one over its private manager
// with Boolean connectives handled and the log section "FP".
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "sat/dpllclause.h"
#include "sat/proof.h"
#include "theories/bv/lazy/atommap.h"
#include "theories/bv/lazy/clausesink.h"
#include "theories/bv/wordclausifierinterface.h"
#include "theories/fp/fpbvcombination.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

class DpllSolver;
class Logger;

namespace bv {
namespace lazy {

class Interpolator;

// The literals of a bit-vector conflict, as the inner engine refuted them (before interface
// equalities are replaced by their explanations).
class BvProof : public proof::Proof {
  public:
    BvProof() = default;
    explicit BvProof(const std::vector<TheoryLit>& l) : lits(l) {}
    std::vector<TheoryLit> lits;
};

// The interpolator's mode for `theory.bv.interpolation_mode` (0, 1, 2, 3, 4 -> 0, 3, 4, 1, 2;
// anything else 0).
int interpolator_mode(int interpolation_mode);

class LazyBVSolverInterface : public TheorySolver, public FpBvCombListener {
  public:
    // config must outlive the solver; it also gives the top-level proof_generation flag.
    LazyBVSolverInterface(Configuration::Theory::Bv* config, TermManager* manager);
    ~LazyBVSolverInterface() override;

    const char* get_name() const override { return "bv"; }
    void set_logger(Logger* l) override;
    // Renames the log section and line prefix ("FP" inside the lazy FP solver), then as above.
    void set_logger(Logger* l, const char* section);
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
    proof::Proof* get_conflict_proof() override;
    void build_model() override {}
    Term_ const* get_model_value(Term_ const* t) override { return do_get_model_value(t, true); }
    void build_abstract_model() override {}
    // A new inner model needs a new combination round.
    std::uint64_t model_epoch() const override { return model_count; }
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override;
    void notify_interface_term(Term_ const* t) override;
    Stats get_stats() const override;
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;
    // Both through the interpolation driver, built on first use; a proof that is not a
    // `BvProof` raises the driver's error.
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& map) override;
    bool optimization_set(opt::OptSearch* s) override;
    bool optimization_unset() override { return true; }

    void set_fp_bv_combination(FpBvCombination* c) override;
    void fp_bv_comb_notify_tell(Term_ const* t) override;
    void fp_bv_comb_notify_retract(Term_ const* t) override;
    void fp_bv_comb_get_bits(Term_ const* t, std::vector<BvLit>& out) override;

    // Whether tell_atom takes the atom.
    bool should_handle(Term_ const* atom) const;
    // Bit-blasts and labels an atom without any bookkeeping of the outer search.
    void do_tell_atom(Term_ const* atom);
    // Bit-blasts a formula and makes it hold in every inner solve from now on.
    void tell_unlabeled_atom(Term_ const* formula);
    void set_handle_boolean_connectives(bool on) { handle_boolean_connectives = on; }

    // t's value as a bit-vector numeral, or null; with evaluate, terms without bits are
    // evaluated from their subterms.
    Term_ const* do_get_model_value(Term_ const* t, bool evaluate);
    // t's value from the values of its subterms, or null.
    Term_ const* evaluate_with_current_model(Term_ const* t);

    using TheorySolver::log;
    // A log line of the given level in the solver's section.
    Logger& log(int level) { return TheorySolver::log(level, name); }

    // Read access for tests, the lazy FP solver and interpolation.
    const AtomMap& get_atom_map() const { return atom_map; }
    DpllSolver* get_dpll_solver() const { return dpll_solver.get(); }
    WordClausifierInterface* get_clausifier() const { return clausifier.get(); }
    const std::vector<TheoryLit>& get_last_conflict() const { return conflict; }
    bool has_eq_explanation(TheoryLit l) const {
        return eq_explanations.find(l) != eq_explanations.end();
    }
    bool has_interface_terms_flag() const { return has_interface_terms; }
    std::size_t trail_size() const { return trail.size(); }
    std::size_t num_assumed_eqs() const { return assumed_eqs.size(); }
    std::size_t num_levels() const { return level_marks.size(); }
    // Inner solves run so far.
    std::uint64_t num_solves() const { return solves; }

  private:
    bool logs(int level) const;
    bool proofs_on() const;
    // The interpolation driver, made on first use with the mode of the options.
    Interpolator* get_interpolator();
    // The literal of an assumed trail entry; an equality's from its terms.
    TheoryLit eq_literal(const TheoryEq* e) const;
    // Keeps a copy of an equality that is false on its own for get_conflict.
    void set_pending(TheoryEq* e);
    // The label of a literal (the atom's label, negated for a negative literal).
    BvLit label_of(TheoryLit l) const;
    // Appends to `assumptions` the engine literal of x's label; false (and `conflict` = [x])
    // when the label is the constant false.
    bool add_assumption(TheoryLit x);
    // `conflict` from the inner engine's final conflict.
    void conflict_from_final();
    // Records the inner model of the solve under `assumptions` that just succeeded.
    void keep_model();
    // Whether the recorded model answers the check whose search literals are in `assumptions`
    // (with `delay`, the delayed equalities are compared after them): same assumptions, same
    // clauses and variables.
    bool model_holds(bool delay) const;
    // Sets preferred polarity, phase and branching of an objective's bits.
    void prefer_bits(const std::vector<BvLit>& bits, const QNumber& value);

    Configuration::Theory::Bv* bv_config;
    std::unique_ptr<WordClausifierInterface> clausifier;
    std::unique_ptr<LazyClauseSink> sink;
    AtomMap atom_map;
    std::vector<Term_ const*> retold_atoms;
    std::vector<TheoryLit> trail;
    std::vector<std::uint64_t> level_marks;
    Configuration dpll_config;
    std::unique_ptr<DpllSolver> dpll_solver;
    std::vector<dpll::Lit> assumptions;
    std::vector<TheoryLit> conflict;
    TheoryEq* pending_conflict_eq = nullptr;
    proof::Proof* conflict_proof = nullptr;
    hsh::HashMap<TheoryLit, TheoryEq*> eq_explanations;
    std::vector<TheoryEq*> assumed_eqs;
    bool has_interface_terms = false;
    Term_ const* interface_anchor_atom = nullptr;
    Term_ const* last_told_atom = nullptr;
    // Built by bit-vector interpolation on first use; destroyed after the inner engine.
    Interpolator* interpolator = nullptr;
    bool handle_boolean_connectives = false;
    const char* name = "BV";

    // Scratch of conflict explanations and model evaluation, kept across calls.
    std::vector<TheoryLit> scratch;
    std::vector<std::uint8_t> marks;  // per term id: 1 entered, 2 finished
    std::vector<Term_ const*> eval_stack;
    std::vector<std::uint64_t> marked;
    hsh::HashMap<Term_ const*, Term_ const*> eval_cache;
    std::vector<Term_ const*> eval_args;
    std::uint64_t solves = 0;
    // The last satisfiable solve: its assumptions and the size of the inner problem then;
    // invalid after a backtrack point or a change of preferences.
    bool model_valid = false;
    std::vector<dpll::Lit> model_assumptions;
    std::uint64_t model_clauses = 0;
    int model_vars = 0;
    std::uint64_t model_count = 0;
};

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
