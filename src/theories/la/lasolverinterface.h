// `LaSolverInterface`: the theory solver for linear arithmetic ("la"). Arithmetic atoms become
// numbered constraints (term mapper), told to the simplex as bounds on variables or slacks
// (constraint mapper); assigned literals are pushed with the search and popped on
// backtracking; the simplex's conflicts and implied bounds come back as literals. Equalities
// are split by lemmas (x = y or not x <= y or not y <= x) instead of pushing their negation.
//
// Created by the theory manager in its LA slot; owns the simplex and both mappers. Atoms are
// told once and retracted newest first; the simplex holds exactly the constraints counted in
// `level_counts` plus `pushed_count`, in push order.
//
// With proof generation, conflicts, explanations and lemmas carry LA proof nodes; the LA
// interpolator (behind `la::InterpolationHooks`) interpolates, splits and converts them.
//
// Integer variables: once integer atoms exist (and `theory.la.laz_enabled` is set) the integer
// layer `laz::Solver` runs after every consistent check without pending lemmas: integrality
// test, Diophantine check of the equalities, equality elimination with tightening and, in
// complete checks, one branch-and-bound lemma; it answers every model query from then on.
// Branching need not end on unbounded problems; the limits stop it. With the layer off, a
// non-integral complete check stops with `TerminationTest::terminated("incomplete")`, as does a
// lemma the engine already holds, rather than give a wrong "sat"; so does a complete check
// whose product variables disagree with their factors while the non-linear solver is off.
// An optimization search handed over is kept and gets the integer layer's value of its label
// as a candidate. The EUF-fragment mode (`theory.la.detect_euf_fragment`) leaves pure
// equalities to EUF, so it stays off without EUF.
//
// Difference logic: a test may attach a `dl::Solver` before the first atom. It then receives
// every difference constraint, mirrors every simplex push and pop, checks before the simplex
// and serves its conflicts and lemmas first. Without it the solver runs exactly as before.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/laitphooks.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"
#include "theories/laz/lazsolver.h"
#include "theory/theorysolver.h"
#include "util/hashmap.h"

namespace tarn {

namespace proof {
class TheoryCombinationChain;
}
namespace dl {
class Solver;
}

class LaSolverInterface : public TheorySolver {
  public:
    LaSolverInterface(Configuration::Theory::La* config, TermManager* manager);
    ~LaSolverInterface() override;

    const char* get_name() const override { return "la"; }
    void set_logger(Logger* l) override;
    void set_termination_test(const TerminationTest* t) override;
    std::uint16_t tell_atom(Term_ const* atom) override;
    void retract_atom(Term_ const* atom) override;
    void new_decision_level() override;
    void cancel_until(int level) override;
    void push_backtrack_point() override;
    bool assume(TheoryLit l) override;
    bool assume(TheoryEq* eq) override;
    bool check(bool approx) override;
    void get_conflict(std::vector<TheoryLit>& out) override;
    proof::Proof* get_conflict_proof() override;
    proof::Proof* get_implied_proof(TheoryLit l) override;
    proof::Proof* get_lemma_proof(void* data) override;
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
    std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                              proof::Proof* p,
                                                              itp::EqItpMap& map) override;
    ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;
    TheoryLit get_next_implied() override;
    bool get_explanation(TheoryLit l, bool required, std::vector<TheoryLit>& out) override;
    bool has_lemmas() override;
    LemmaInfo get_lemma(std::vector<TheoryLit>& out) override;
    void retract_lemma(void* data) override;
    void build_model() override;
    Term_ const* get_model_value(Term_ const* t) override;
    void build_abstract_model() override;
    std::uint64_t model_epoch() const override;
    lbool equal_in_model(Term_ const* a, Term_ const* b) override;
    bool is_alien(Term_ const* t) override;
    void notify_interface_term(Term_ const* t) override;
    void retract_interface_term(Term_ const* t) override;
    bool is_interesting_interface_equality(Term_ const* a, Term_ const* b) override;
    Stats get_stats() const override;
    bool optimization_set(opt::OptSearch* s) override;
    bool optimization_unset() override;
    bool optimization_store_optimum() override;
    bool has_nonlinear_constraints() const { return !term_mapper.nonlinear_vars.empty(); }

    bool should_handle(Term_ const* t) const;
    void ensure_mapped(Term_ const* t);
    bool check_int(const la::LinearTerm& lt) const;
    bool do_push(int c);
    Term_ const* do_eval_model(Term_ const* t);
    // The model value of LA variable v (false when it has none); an integer variable's is an
    // integer.
    bool model_var_value(int v, QNumber* out);
    // Builds the model and checks that every product variable's value is its product
    // evaluated over the values of its factors; logs the first that is not.
    bool check_nonlinear_model();
    // In a complete check without the non-linear solver: stops with "incomplete" when a
    // product variable's value is not its product.
    void check_products();
    void print_extra_stats(std::ostream& os) const;
    // Attaches a difference-logic solver over this solver's configuration, term mapper and
    // manager (no effect when one is attached). Throws `Exception` once an atom was told, and
    // with proofs or interpolation on, since it produces no proofs.
    void enable_difference_logic();
    dl::Solver* get_dl_solver() { return dl.get(); }

    la::Solver* get_simplex() { return simplex.get(); }
    laz::Solver* get_laz_solver() { return laz_solver.get(); }
    la::LinearTermMapper& get_term_mapper() { return term_mapper; }
    la::ConstraintMapper& get_constraint_mapper() { return constraint_mapper; }

  private:
    enum SplitFlags : std::uintptr_t { SPLIT = 1, NOT_QUEUED = 2 };

    bool is_arith(Term_ const* t) const;
    bool is_uconst_or_ite(Term_ const* t) const;
    int polarity(Term_ const* t) const;
    void tell(int c, const la::LinearTerm& lt, bool no_implication);
    void pop_delayed(int n);
    void check_split_eqs();
    // Leaves the EUF-fragment mode: replays `euf_trail` into the simplex (levels included)
    // and queues the split equalities that waited for it.
    void push_euf_fragment();
    // Whether atom t keeps the EUF-fragment mode: an equality whose sides are numerals or
    // terms with their own LA variable.
    bool in_euf_fragment(Term_ const* t);
    void queue_split(Term_ const* e);
    void activate_theory_eq(int c);
    void retract_internal_constraints_upto(int c);
    // The literals of constraint c; an interface equality explains itself. With proofs on,
    // such an equality joins a combination chain started (in *chain) over `base`, whose
    // reference the chain's start adopts.
    void append_literals(int c, std::vector<TheoryLit>& out, proof::Proof* base,
                         proof::TheoryCombinationChain** chain);
    // The integer part of a consistent check (integer layer); false on an integer conflict.
    bool check_integers(bool approx, bool ok);
    void create_laz_solver_if_needed();
    // Takes the integer layer's pending lemma into `bb_clause` (false when none).
    bool fetch_bb_clause();
    // Pops the simplex's newest constraint and tells the integer layer and difference logic.
    int pop_simplex();
    // Pushes a constraint onto the simplex and into difference logic; the simplex's answer.
    bool push_to_simplex(int c);
    // The conflict of the difference-logic solver's last check, as literals.
    void get_dl_conflict(std::vector<int>& ids, std::vector<TheoryLit>& out);
    // Takes every constraint with an id above c off the simplex stack and the queues.
    void unstack_constraints_above(int c);
    TheoryEq* teq_of(Term_ const* eq_atom) const;
    // The interpolator, made on the first interpolation, split or external-proof request.
    la::InterpolationHooks* interpolation_hooks();
    void delete_teq(TheoryEq* e);

    Configuration::Theory::La* config;
    std::unique_ptr<la::Solver> simplex;
    la::LinearTermMapper term_mapper;
    la::ConstraintMapper constraint_mapper;
    std::vector<int> level_counts;
    int pushed_count = 0;
    hsh::HashMap<Term_ const*, std::uintptr_t> split_map;
    bool has_int = false;
    bool last_check_ok = true;
    struct Expl {
        std::vector<int> ids;
        proof::Proof* proof = nullptr;
    };
    hsh::HashMap<int, Expl> expl_map;
    proof::Proof* last_proof = nullptr;
    bool proofs = false;
    int last_implied = 0;
    std::deque<int> delayed;
    std::vector<std::pair<Term_ const*, int>> told_atoms;
    hsh::HashSet<Term_ const*> eqs_to_split_set;
    std::vector<Term_ const*> eqs_to_split;
    std::vector<Term_ const*> deferred_eqs;
    unsigned long num_split = 0;
    std::vector<TheoryLit> unit_lemmas;
    // Hashes an interface equality by the addresses of its terms (hash-consed, so equal terms
    // are one object): each EUF merge looks its equality up here, and reading the terms' ids
    // would cost two more cache misses. The table is never iterated, so no order depends on it.
    struct TeqAddressHash {
        std::size_t operator()(const TheoryEq* e) const {
            return hsh::rotl32(reinterpret_cast<std::uintptr_t>(e->lhs)) +
                   reinterpret_cast<std::uintptr_t>(e->rhs);
        }
    };
    // Interface equality (owned copy, shared with internal_constraints) -> 2c + active bit.
    hsh::HashMap<TheoryEq*, int, TeqAddressHash, TheoryEq_eq> teq_map;
    hsh::HashMap<int, TheoryEq*> internal_constraints;
    hsh::HashSet<int> teq_atom_constraints;
    TheoryEq* pending_conflict_eq = nullptr;
    bool has_alien = false;
    int alien_constraint = -1;
    // The EUF-fragment mode: while every atom is an equality between variables and numerals,
    // constraints and level markers (-1) collect on `euf_trail` and the simplex stays idle.
    bool euf_fragment = false;
    int euf_break_constraint = -1;
    std::deque<int> euf_trail;
    unsigned long euf_levels = 0;
    unsigned long delayed_levels = 0;
    std::vector<la::Equation> model_diseqs;
    hsh::HashSet<TheoryLit> split_lits;
    hsh::HashSet<Term_ const*> interface_terms;
    std::vector<TheoryLit> scratch_lits;
    // Tells the integer layer the variables of interface terms.
    class InterfaceTermChecker : public laz::InterfaceTermChecker {
      public:
        InterfaceTermChecker(la::LinearTermMapper* m, hsh::HashSet<Term_ const*>* terms)
            : mapper(m), terms(terms) {}
        bool operator()(int var) const override {
            Term_ const* t = mapper->term(var);
            return t != nullptr && !terms->empty() && terms->find(t) != terms->end();
        }

      private:
        la::LinearTermMapper* mapper;
        hsh::HashSet<Term_ const*>* terms;
    };
    // Branch and bound: the queued lemma (empty when none), one key atom per lemma the engine
    // holds, the key of the queued one.
    std::vector<TheoryLit> bb_clause;
    hsh::HashSet<Term_ const*> bb_given;
    Term_ const* bb_key = nullptr;
    unsigned long num_bb_lemmas = 0;
    std::unique_ptr<laz::Solver> laz_solver;
    InterfaceTermChecker interface_term_checker{&term_mapper, &interface_terms};
    std::uint32_t laz_runs = 0;
    std::uint32_t laz_failures = 0;
    std::uint32_t simplex_failures = 0;
    // Null unless a test attached one (`enable_difference_logic`).
    std::unique_ptr<dl::Solver> dl;
    hsh::HashSet<int> dl_conflict_ids;
    std::unique_ptr<la::InterpolationHooks> itp_hooks;
    // The optimization search handed over (a linear-arithmetic one) and its label's variable.
    opt::OptSearch* opt_search = nullptr;
    int opt_var = -1;
};

}  // namespace tarn
