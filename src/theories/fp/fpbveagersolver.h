// `fp::FpBvEagerSolver`: the default floating-point engine. Every FP atom is encoded by an
// `FpBvEncoder` into bit-vector terms of a private manager, bit-blasted into the main SAT
// engine through an `EagerClauseSink` (proxies off, so no private term reaches the engine) and
// tied to the atom's own variable by two clauses: the engine decides FP atoms by propagation
// and learning alone. What remains for the solver: interface equalities (a frozen,
// never-decided proxy per equality term, tied to the bit-level equality and implied with the
// equality's reasons), model values read back from the bits, and the FP/BV sharing hook.
// Owned by `FPSolverInterface`.
//
// Re-entrant: while `ensure_encoded` tells new bit-vector terms to the hook, the hook calls
// back into this solver (`fp_bv_comb_notify_tell`, which encodes more); scratch vectors are
// therefore locals of each call.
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
class StdTermSimplifier;

namespace fp {

class FpBvEncoder;

class FpBvEagerSolver : public TheorySolver, public FpBvCombListener {
  public:
    // None of the three is owned. The bit-blaster follows `theory.fp.bit_blast_mode`.
    FpBvEagerSolver(Configuration::Theory::Fp* config, TermManager* mgr, DpllSolver* dpll);
    ~FpBvEagerSolver() override;

    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override;
    // Takes the FP atoms (`fp::should_handle`); throws with proof generation on.
    std::uint16_t tell_atom(Term_ const* atom) override;
    void retract_atom(Term_ const* atom) override;
    void new_decision_level() override {
        forget_model_values();
        ++decision_level;
    }
    void cancel_until(int level) override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;
    bool assume(TheoryLit l) override { return TheorySolver::assume(l); }
    bool assume(TheoryEq* eq) override;
    bool check(bool approx) override;
    void get_conflict(std::vector<TheoryLit>& out) override;
    TheoryLit get_next_implied() override;
    bool get_explanation(TheoryLit l, bool now, std::vector<TheoryLit>& out) override;
    void build_model() override;
    Term_ const* get_model_value(Term_ const* t) override;
    void build_abstract_model() override {}
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override;
    void notify_interface_term(Term_ const* t) override;
    bool optimization_set(opt::OptSearch* s) override;
    bool optimization_unset() override { return true; }

    // Stores c (null for none); bit-vector leaves under conversions to FP are accepted only
    // while a hook is set.
    void set_fp_bv_combination(FpBvCombination* c) override;
    void fp_bv_comb_notify_tell(Term_ const* t) override;
    void fp_bv_comb_notify_retract(Term_ const* t) override;
    void fp_bv_comb_get_bits(Term_ const* t, std::vector<bv::BvLit>& out) override;

    bool should_handle(Term_ const* a) const;
    // The value term (in the private manager) of t's encoding, or null when t was never
    // encoded. from_model reads the engine's model, else its current assignment.
    Term_ const* do_get_model_value(Term_ const* t, bool evaluate, bool from_model);

    TermManager* get_bv_manager() const { return bv_mgr.get(); }
    FpBvEncoder* get_encoder() const { return encoder.get(); }
    bv::WordClausifierInterface* get_bitblaster() const { return bit_blaster.get(); }

  private:
    // Encodes t, tells the hook the new bit-vector terms and asserts the uncached side
    // constraints; returns the encoding. On a throw (an error, a stop by the limits) the
    // encodings of this call are forgotten: none is left without its side constraints.
    Term_ const* ensure_encoded(Term_ const* t);
    // The encoder's encoding of t; on an error everything encoded since t is forgotten.
    Term_ const* encode(Term_ const* t, std::vector<Term_ const*>& side);
    void do_tell_atom(Term_ const* a, bv::BvLit l);
    // Ties l to the encoding of the equality q; false when the two sides can never be equal.
    bool do_tell_teq(Term_ const* q, bv::BvLit l);
    void do_tell_fpbv_term(Term_ const* u, Term_ const* e);
    void tell_new_bv_terms();
    void assert_side(const std::vector<Term_ const*>& side);
    void add_unit(bv::BvLit l);
    void set_conflict(TheoryEq* copy, TheoryLit lit);
    void drop_conflict();
    // The engine variable of the proxy term p, or -1.
    int var_of(Term_ const* p) const;
    Logger& log_line();
    void forget_model_values() {
        if (!model_values.empty()) model_values.clear();
    }

    Configuration::Theory::Fp* config;
    DpllSolver* dpll_solver;
    bv::eager::EagerClauseSink sink;
    // Declared so that they go in reverse: bit-blaster, encoder, simplifier, manager.
    std::unique_ptr<TermManager> bv_mgr;
    std::unique_ptr<StdTermSimplifier> simplifier;
    std::unique_ptr<FpBvEncoder> encoder;
    std::unique_ptr<bv::WordClausifierInterface> bit_blaster;
    hsh::HashMap<TheoryLit, TheoryEq*> pending_eqs;
    std::deque<TheoryLit> implied_queue;
    TheoryEq* conflict_eq = nullptr;
    hsh::HashMap<Term_ const*, Term_ const*> teq_proxies;
    hsh::HashMap<TheoryLit, std::vector<TheoryLit>> explanations;
    TheoryLit conflict_lit;
    int decision_level = 0;
    hsh::HashMap<Term_ const*, Term_ const*> origins;
    // The encoder's trail length at each open backtrack point.
    std::vector<std::size_t> scope_marks;
    // Terms announced by the hook while already encoded, with the number of announcements
    // still to be paired with a retraction.
    hsh::HashMap<Term_ const*, unsigned> pre_encoded_shared;
    bool alien_terms = false;
    // Values of encoded terms under the engine's model, shared by the queries between two
    // changes of it (a repair of the EUF classes asks for every class of a deep chain): emptied
    // by build_model and by every call that may change the assignment or the encoding.
    hsh::HashMap<Term_ const*, Term_ const*> model_values;
    Term_ const* alien_terms_atom = nullptr;
    Term_ const* last_told_atom = nullptr;
    FpBvCombination* combination = nullptr;
};

}  // namespace fp
}  // namespace tarn
