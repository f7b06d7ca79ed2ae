// `EufSolverInterface`: the theory solver for equality and uninterpreted functions. It drives
// the congruence-closure engine `euf::Solver` (which it owns) for the theory manager: atoms and
// assigned literals go in (literals are queued by `assume` and asserted in one batch by
// `check`), conflicts, implied literals and their explanations come out as `TheoryLit` lists,
// equalities the engine derives leave at once as `TheoryEq` objects through the equality
// propagator. It also hands out dynamic Ackermann lemmas for congruences that keep showing up
// in conflicts, and builds the congruence-class model.
//
// The manager shares the engine (`get_solver`) with the cardinality checker and the array
// solver, so all of them work on one e-graph. Every theory atom of every theory is told to the
// engine; the solver takes (receives the assignments of) equalities of any sort and
// uninterpreted predicates.
//
// Lemma ids are the dynamic Ackermann ids, from 1; a predicate pair gives two lemmas whose ids
// follow each other and which are handed out by consecutive `get_lemma` calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "terms/symboltag.h"
#include "theories/euf/eufsolver.h"
#include "theory/eqclasssolver.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"
#include "util/memory.h"

namespace tarn {

namespace euf {
class EqDynAck;
class Interpolator;
}  // namespace euf

class EufSolverInterface final : public EqClassSolver {
  public:
    using TermPair = std::pair<Term_ const*, Term_ const*>;

    struct DynAckInfo {
        bool active = false;  // a lemma for this ordered pair is live
        std::size_t count = 0;
    };
    struct dyn_ack_hash_eq {
        std::size_t operator()(const TermPair& p) const {
            return (static_cast<std::uint64_t>(p.first->get_id()) << 32) + p.second->get_id();
        }
        bool operator()(const TermPair& a, const TermPair& b) const { return a == b; }
    };

    EufSolverInterface(Configuration::Theory::Euf* config, TermManager* mgr);
    ~EufSolverInterface() override;

    const char* get_name() const override { return "euf"; }
    bool is_euf_extension() const override { return true; }
    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override {
        TheorySolver::set_termination_test(t);
        solver->set_termination_test(t);
    }
    void set_eq_propagator(TheoryEqPropagator* p) override;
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
    // The proof of the last conflict, one reference for the caller (null without proofs).
    proof::Proof* get_conflict_proof() override;
    TheoryLit get_next_implied() override;
    bool get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out) override;
    // The proof of the explanation asked last (the literal is not looked at).
    proof::Proof* get_implied_proof(TheoryLit l) override;
    bool has_lemmas() override;
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override;
    // A new euf::EqDynAck over the pair of the live lemma `data`.
    proof::Proof* get_lemma_proof(void* data) override;
    void retract_lemma(void* data) override;
    // The engine's classes are the model; see build_model(keep).
    void build_model() override {}
    Term_ const* get_model_value(Term_ const* t) override;
    void build_abstract_model() override {}
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override { return is_alien(t, true); }
    Stats get_stats() const override;
    // The external node of an EUF proof (see euf::to_external_proof), or null.
    ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p) override;
    // Interpolants and splits of EUF conflicts, through an interpolator made on first use.
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& map) override;

    // Owned: uninterpreted predicate applications, and equalities with an uninterpreted
    // application of arity one or more on a side.
    bool owns_atom(Term_ const* atom) const;
    // Whether t belongs to another theory; `top` lets the operators EUF abstracts (division,
    // exp, sin, log) through at the top.
    bool is_alien(Term_ const* t, bool top) const;

    euf::Solver* get_solver() const { return solver; }
    // The copy of the equality another solver told this one under that literal, or null.
    TheoryEq* get_teq(TheoryLit l) const;
    // Appends (to an emptied out) literals implying lhs = rhs; false when the two are not in
    // one class. Equalities told by other solvers are replaced by their own explanations.
    // With `proof`, stores there a new theory proof of the implication (proofs on).
    bool explain_equality(Term_ const* lhs, Term_ const* rhs, std::vector<TheoryLit>& out,
                          dpll::proof::TheoryProof** proof);

    // The model: every member of a class maps to one member chosen for the class, preferring
    // members of `keep`, then constants, then if-then-else terms, then the root.
    void build_model(const hsh::HashSet<Term_ const*>& keep) override;
    // The members of the class whose engine root is `root`; null when `root` is no root.
    const std::vector<Term_ const*>* get_model_congruence_class(Term_ const* root) const override;
    // The engine's representative of t, or t itself when the engine does not know it.
    Term_ const* get_representative(Term_ const* t) override;
    void get_congruence_class(Term_ const* t, std::vector<Term_ const*>& out) override {
        for (auto it = congruence_class_begin(t), end = congruence_class_end(t); it != end; ++it) {
            out.push_back(*it);
        }
    }
    euf::Solver::congruence_class_iterator congruence_class_begin(Term_ const* t) {
        return solver->congruence_class_begin(t);
    }
    euf::Solver::congruence_class_iterator congruence_class_end(Term_ const* t) const {
        return solver->congruence_class_end(t);
    }

    // Dynamic Ackermann lemmas.
    std::size_t new_dyn_ack_id() { return next_dyn_ack_id++; }
    // Applications of interpreted operators with this tag qualify too.
    void add_dyn_ack_tag(SymbolTag::tag t) { dyn_ack_tags.insert(t); }

  private:
    void release_last_proof();
    // A reason of the engine (an atom, or the negation of an atom asserted false) as a literal.
    TheoryLit as_literal(Term_ const* reason) const;
    // The engine's reason atoms as literals, with other solvers' equalities explained away.
    void convert_reasons(bool first_negated, std::vector<TheoryLit>& out);
    void enqueue_dyn_ack_lemmas();
    bool has_bool_argument(Term_ const* app) const;
    std::size_t make_dyn_ack_lemma(const TermPair& p, std::vector<TheoryLit>& out);
    Logger& log(int level) { return TheorySolver::log(level, "EUF"); }
    // Whether a message of this level can be written at all: per-literal paths test it first,
    // sparing the section lookup of every message that would be dropped.
    bool log_on(int level) const;

    Configuration::Theory::Euf* config;
    euf::Solver* solver;
    euf::Interpolator* interpolator = nullptr;
    euf::EqPropagator* eq_adapter = nullptr;
    std::uint32_t decision_level = 0;
    std::uint32_t backtrack_points = 0;
    std::vector<Term_ const*> reason_atoms;
    std::vector<TheoryLit> scratch;
    euf::EqProof* last_proof = nullptr;
    // By atom id: 1 + the reason position of the atom's last implication, 0 when never implied.
    ReallocVector<std::size_t> implied_positions;
    ReallocVector<TheoryLit> pending_lits;
    std::size_t pending_head = 0;
    hsh::HashMap<TheoryLit, TheoryEq*> teq_copies;
    hsh::HashMap<Term_ const*, Term_ const*> model_values;
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> model_classes;

    std::size_t next_dyn_ack_id = 1;
    hsh::HashMap<TermPair, DynAckInfo, dyn_ack_hash_eq, dyn_ack_hash_eq> dyn_ack_info;
    hsh::HashMap<std::size_t, TermPair> dyn_ack_lemmas;
    std::deque<TermPair> dyn_ack_queue;
    std::size_t active_dyn_ack = 0;
    std::vector<TheoryLit> second_lemma;
    std::size_t second_lemma_id = 0;
    std::size_t dyn_ack_generated = 0;
    std::size_t dyn_ack_deleted = 0;
    hsh::HashSet<SymbolTag::tag> dyn_ack_tags;
};

}  // namespace tarn
