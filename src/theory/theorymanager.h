// TheoryManager: the theory layer the SAT engine drives. One per solving context; it owns one
// solver per theory in a fixed slot order (EUF, LA, BV, FP, arrays, NA), decides which
// solvers see which atoms, forwards the engine's assignments, decision levels and backtrack
// points to them, runs their partial and complete checks, and turns their conflicts, implied
// literals, explanations and lemmas into engine literals. It combines the solvers through the
// equality propagator and (with the interface-term record) interface equalities, builds the
// combined model, and reports per-solver statistics.
//
// Split by concern: solverfactory.cpp (creation of the concrete solvers and the cardinality
// checker), theorymanager.cpp (solver set, atoms, assumptions, backtracking),
// theorymanagerchecks.cpp (checks, conflicts, implications, lemmas, proofs),
// theorymanagermodels.cpp (models, statistics, lemma dumps), theorycombination.cpp (interface
// terms and their undo trail, interface equalities).
//
// The engine speaks engine literals (2 x variable + sign) and variables; the solvers speak
// `TheoryLit`. The term of a variable is the one the engine recorded when it made it. The
// per-variable arrays (Boolean-variable bits, owner masks) mirror the engine's numbering:
// they grow in tell_atom and shrink in retract_atom, which the engine calls newest first.
// The built-in solvers are created whatever their options say; with EUF enabled the manager
// also runs a cardinality checker of finite sorts on EUF's e-graph. A slot whose theory has no
// solver yet holds null and counts as disabled. The manager owns its solvers, the checker, the
// propagator and the array model computer (and its logger until set_logger); not the engine,
// the term manager, the configuration, the polarity checker, the classifier or the termination
// test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "sat/dpllclause.h"
#include "sat/theorymanagerinterface.h"
#include "terms/termvisitor.h"
#include "theory/theorysolver.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class CardinalityHook;
class DpllSolver;
class EqClassSolver;
class FpBvDpllCombination;
class Logger;
class PolarityChecker;
class TermManager;
class NestedContextFactory;
class TerminationTest;
class TheoryEqPropagator;
class TManagerModelComputer;
namespace proof {
class TheoryCombinationChain;
}

class TheoryManager : public dpll::TheoryManagerInterface {
  public:
    typedef dpll::Lit Lit;

    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // Fixed solver slots; indexes are stable whatever is enabled.
    enum SolverIndex : std::size_t { EUF = 0, LA = 1, BV = 2, FP = 3, ARR = 4, NA = 5 };
    static constexpr std::size_t NUM_SOLVERS = 6;

    // A lemma handed to the engine: its producer (null for the cardinality checker) and the
    // handle the producer returned.
    struct TLemmaInfo {
        TheorySolver* solver = nullptr;
        void* data = nullptr;
    };

    struct TSBasicStats {
        std::uint64_t total_calls = 0;
        std::uint64_t complete_calls = 0;
        std::uint64_t conflicts = 0;
        std::uint64_t implications = 0;
        std::uint64_t explanations = 0;
    };

    // Groups of solvers under whose terms a term occurs: bit 0 the EUF group, bit 1 the
    // others; `count` is the number of bits set. A term with both bits is an interface term.
    struct TSolverIndexSet {
        std::uint16_t mask = 0;
        std::uint16_t count = 0;
    };

    // Where a term occurs as an argument of an application the EUF group owns: argument
    // `position` of `symbol`, or -1 for a side of an equality whose other side applies `symbol`.
    struct ArgPos {
        Symbol const* symbol;
        std::int32_t position;
    };
    struct ArgPos_hash_eq {
        std::size_t operator()(const ArgPos& p) const {
            const std::uint32_t h = static_cast<std::uint32_t>(
                p.symbol->get_id() +
                static_cast<std::uint64_t>(static_cast<std::int64_t>(p.position)));
            return static_cast<std::size_t>(static_cast<std::uint64_t>(h) << 40);
        }
        bool operator()(const ArgPos& a, const ArgPos& b) const {
            return a.symbol == b.symbol && a.position == b.position;
        }
    };
    typedef hsh::HashSet<ArgPos, ArgPos_hash_eq, ArgPos_hash_eq> ArgPosSet;

    // One entry of the theory-combination undo trail. MARKER frames separate what was
    // recorded for each told atom (marker = its variable) and each backtrack point (-1).
    struct TCombUndoFrame {
        enum Kind : std::uint8_t {
            MARKER = 0,          // value: the marker
            INTERFACE_TERM = 1,  // term joined interface_terms
            OWNER_BIT = 2,       // value: the group bit set in term_owners[term]
            ARG_POSITION = 3,    // (symbol, value) joined arg_positions[term]
            CONST_EQ = 4,        // term (an equality) joined const_eqs
            SOLVER_BIT = 5,      // value: the solver index the model computer notified of term
            DETECTED = 6         // term joined detected
        };
        Kind kind;
        std::int32_t value;
        Term_ const* term;
        Symbol const* symbol;
    };

    // The detection pass of update_interface_terms: the callback of the walk over a told atom.
    // A visit's effects depend only on the term, the groups and model generation (is_alien is a
    // property of the term), and each lands on the undo trail. A term walked whole is recorded
    // in `detected` with a frame after those of its walk, so while it stays there the effects
    // of walking it again are all in place: later walks skip it and what lies below it, unless
    // a table such a walk inserts into is due to grow.
    class InterfaceTermDetector {
      public:
        explicit InterfaceTermDetector(TheoryManager* m) : mgr(m) {}
        // Clears the lists of the last update and takes the groups from the enabled solvers.
        void init();
        // 1: skip the children of t; 2: descend. Classifies t on the way down, records it as
        // detected on the way up.
        int visit(Term_ const* t, bool pre);
        // Propagates group bits along the constant equalities.
        void update_const_eqs();

      private:
        friend class TheoryManager;
        void classify(Term_ const* t);
        void add_interface_term(Term_ const* c);
        bool record_const_eq(Term_ const* e);
        void set_owner_bit(Term_ const* c, unsigned g);
        void add_arg_position(Term_ const* c, Symbol const* s, std::int32_t pos);
        // Whether an insert into a table of the record would grow it (then no visit is
        // skipped).
        bool tables_grow();
        // Whether some solver of `group` finds t not alien.
        bool owned_by(const std::vector<TheorySolver*>& group, Term_ const* t) const;
        // An uninterpreted constant or a term-level if-then-else.
        bool const_or_ite(Term_ const* t) const;

        TheoryManager* mgr;
        std::vector<Term_ const*> new_interface_terms;
        hsh::HashSet<Term_ const*> new_const_eqs;
        std::size_t trail_mark = 0;
        std::vector<TheorySolver*> euf_group;
        std::vector<TheorySolver*> other_group;
        // With the array solver off, EUF decides reads as applications: their indices meet
        // the other theories through interface equalities as any argument does.
        bool reads_to_euf = false;
        // The enabled solvers and model generation under which `detected` was recorded; an
        // update under others (a solver hidden while models are computed) neither reads nor
        // extends it.
        unsigned detected_setting = 0;
        bool use_detected = false;
        // Terms whose position set may be due to grow.
        std::vector<Term_ const*> growing_positions;
    };

    // The unordered pairs of interface-equality candidates that pass
    // do_create_interface_equality, in the candidates' order.
    class InterfaceEqIterator {
      public:
        InterfaceEqIterator(TheoryManager* m, bool at_end);
        const std::pair<Term_ const*, Term_ const*>& operator*() const { return current; }
        InterfaceEqIterator& operator++();
        bool operator==(const InterfaceEqIterator& o) const {
            return outer == o.outer && inner == o.inner;
        }
        bool operator!=(const InterfaceEqIterator& o) const { return !(*this == o); }

      private:
        void settle();
        TheoryManager* mgr;
        std::size_t outer, inner;
        std::pair<Term_ const*, Term_ const*> current;
    };

    typedef std::vector<std::pair<std::string, TheorySolver::Stats>> StatsReport;

    // Creates the solvers that are built in, in slot order, the equality propagator when
    // `theory.eq_propagation` is set, and the cardinality checker when EUF is enabled.
    // `nested` (may be null, not owned) makes the nested contexts of solvers that solve side
    // problems.
    TheoryManager(Configuration::Theory* config, TermManager* manager, DpllSolver* engine,
                  NestedContextFactory* nested = nullptr);
    TheoryManager(const TheoryManager&) = delete;
    TheoryManager& operator=(const TheoryManager&) = delete;
    // Deletes the cardinality checker, every solver (in slot order), the propagator, the array
    // model computer and the own logger.
    ~TheoryManager() override;

    virtual bool optimization_set(opt::OptSearch* s);
    virtual void optimization_unset();
    virtual void optimization_is_sat(std::vector<opt::OptSearch*>::iterator first,
                                     std::vector<opt::OptSearch*>::iterator last);

    // ---- the solver set ----

    // Puts a solver (taking ownership) into a slot: a theory whose solver is not built in, or
    // a test theory in place of the built-in one (which is deleted). It is enabled by its
    // slot's `enabled` option and set up as at construction (logger, test, polarity checker,
    // classifier, propagator, cardinality checker). A stand-in for EUF that is no
    // EqClassSolver leaves the manager without a cardinality checker. Call before the
    // first atom is told.
    void install_tsolver(std::size_t index, TheorySolver* solver);
    // The first enabled solver named `name`, else null.
    TheorySolver* get_tsolver(const char* name) const;
    TheorySolver* get_tsolver(std::size_t index) const { return solvers[index]; }
    bool is_enabled(std::size_t index) const { return enabled[index]; }
    TheoryEqPropagator* get_eq_propagator() const { return eq_propagator; }
    // The built-in EUF solver while slot 0 holds it (enabled or not), else null.
    EqClassSolver* get_euf() const { return euf; }
    // Null unless EUF is enabled.
    CardinalityHook* get_cardinality_checker() const { return cardinality; }
    // The FP/BV bit-sharing hook between the BV and FP slots, or null.
    FpBvDpllCombination* get_fp_bv_combination() const { return fp_bv_combination; }

    // Each setter stores the pointer and hands it to every solver, enabled or not. set_logger
    // deletes the own logger first.
    void set_logger(Logger* l);
    void set_termination_test(const TerminationTest* t);
    void set_polarity_checker(PolarityChecker* p);
    void set_classifier(itp::AtomClassifier* c);

    // Under shallow incrementality a check's lemmas stay in the engine when the level it ran
    // in is popped, while the polarity records made in the level go: while on, every literal a
    // lemma or an interface equality records is listed too (once), so that the pop can record
    // it again. Turning it off clears the list.
    void keep_lemma_literals(bool on);
    std::size_t kept_lemma_literals() const { return lemma_literals.size(); }
    // Records again the listed literals from `from` on.
    void record_lemma_literals(std::size_t from);

    // ---- the engine's side (dpll::TheoryManagerInterface) ----

    AtomKind atom_kind(int var) const override;
    void tell_atom(Term_ const* atom, int var) override;
    void atom_reused(Term_ const* atom, int var) override;
    void retract_atom(Term_ const* atom, int var) override;
    void new_decision_level() override;
    void cancel_until(int level) override;
    void do_assume(Lit lit, bool filter) override;
    bool check_approx() override;
    bool check_complete() override;
    bool conflict() override { return conflict_solver != -1; }
    void get_conflict(std::vector<Lit>& out) override;
    Lit get_next_implied() override;
    bool get_explanation(Lit lit, bool required, std::vector<Lit>& out) override;
    bool has_lemmas() override;
    unsigned get_lemma(std::vector<Lit>& out, bool* first, bool* second) override;
    void retract_lemma(unsigned id) override;
    dpll::proof::TheoryProof* get_conflict_proof() override;
    dpll::proof::TheoryProof* get_implied_proof(Lit lit) override;
    dpll::proof::TheoryProof* get_lemma_proof(unsigned id) override;
    int boolean_model_found() override;
    std::uint64_t model_epoch() const override;
    void build_model() override;
    void push_backtrack_point() override;
    void pop_backtrack_point() override;

    // The external node of a theory proof: the node cached for its inner proof, a
    // "nelson-oppen" node for a combination chain (null when a part converts to null), else
    // the naming solver's conversion (null when it names none).
    ExternalProof* get_external_proof(ProofManager* pm, dpll::proof::TheoryProof* p) override;

    // ---- interpolation ----

    // The partial interpolant of a theory lemma's proof under c: the naming solver's answer,
    // the cardinality checker's for a proof naming none. Throws "no AtomClassifier available"
    // without a classifier; the solvers' errors pass through.
    Term_ const* get_theory_interpolant(itp::TheoryAtomClassifier* c, dpll::proof::TheoryProof* p);
    // The A and B parts of a proof over AB-mixed interface equalities, each wrapped in a new
    // TheoryProof naming the same solver (one reference each, the caller's); the second may be
    // null. Same errors.
    std::pair<dpll::proof::TheoryProof*, dpll::proof::TheoryProof*> split_mixed_proof(
        itp::TheoryAtomClassifier* c, dpll::proof::TheoryProof* p, itp::EqItpMap& m);
    // The interpolant of a theory-combination chain: the start's, joined with each step's by
    // the side of its equality (or of the halves of its split). Throws "AB-mixed TheoryEq has
    // not been split" for an equality of neither side.
    Term_ const* get_theory_combination_interpolant(itp::TheoryAtomClassifier* c,
                                                    proof::TheoryCombinationChain* chain);
    // The A chain and, when the start splits, the B chain of a combination chain whose steps'
    // proofs are split over the recorded equalities; new splits are copied into m.
    std::pair<proof::TheoryCombinationChain*, proof::TheoryCombinationChain*>
    split_theory_combination_mixed_proof(itp::TheoryAtomClassifier* c,
                                         proof::TheoryCombinationChain* chain, itp::EqItpMap& m);

    // ---- models, statistics, dumps ----

    // The value of t in the combined model.
    Term_ const* get_model_value(Term_ const* t);
    // The member standing for t's class in the EUF model (t itself while EUF is off): terms
    // with one member are equal in the engine's model, also by its lemmas' own terms. A
    // member over terms a check passed over (`decided_in_model`) is skipped for another.
    Term_ const* get_class_member(Term_ const* t);
    // Whether every enabled solver's last complete check decided the atom (or term)
    // consistently.
    bool decided_in_model(Term_ const* atom);
    // The settings the manager was built with.
    const Configuration::Theory* get_config() const { return config; }
    // The value the non-EUF solvers give t (for interface terms and terms with owner groups),
    // or null.
    Term_ const* do_get_model_value(Term_ const* t);
    // The value the solvers outside the EUF group give t: those that know it, or with
    // told_all (an interface term, which every solver was told) all of them.
    Term_ const* value_of_knowing_solver(Term_ const* t, bool told_all);
    // The unnamed section with the interface-equality counters, then one section per enabled
    // solver: its five counters and its own statistics.
    StatsReport get_stats() const;
    // With `debug.dump_theory_lemmas`: writes tlemma_N.smt2 holding a formula the theories
    // refute: (not lit) (when given) and the literals, or their negations for a lemma.
    void dump_tlemma(TheoryLit lit, const std::vector<TheoryLit>& lits, bool is_lemma);
    // Starts a manager message: section "TMANAGER" at `level`, prefixed "TMANAGER - ".
    Logger& log(int level);

    // ---- theory combination ----

    // Interface equalities for a total assignment: a level to backtrack to, or -1; *added tells
    // whether new equality atoms were handed to the engine.
    int generate_interface_equalities(bool* added);
    // Model-based pairing for large candidate sets: appends to eqs the equalities of
    // candidates some non-EUF solver values alike; true when one of them is new to the engine.
    bool get_interface_eqs_model(std::vector<Term_ const*>& eqs, int mode);
    // The pairwise filter: whether a and b (through their EUF classes) occur as the same
    // argument of the same symbol; always true with `theory.pairwise_interface_eq` off.
    bool check_same_args(Term_ const* a, Term_ const* b);
    // (a, b), or (null, null) when their types are unrelated or both are numerals.
    std::pair<Term_ const*, Term_ const*> do_create_interface_equality(Term_ const* a,
                                                                       Term_ const* b);
    InterfaceEqIterator interface_eq_begin() { return InterfaceEqIterator(this, false); }
    InterfaceEqIterator interface_eq_end() { return InterfaceEqIterator(this, true); }
    // Puts a new interface-equality variable into the interpolation groups of both sides.
    bool tell_interface_equality_to_classifier(int var, Term_ const* eq);

    // Detection of interface terms in a newly told atom.
    void update_interface_terms(Term_ const* atom);
    // Undoes the combination record back to (and including) the marker `level`: an atom's
    // variable, or -1 for a backtrack point. Without such a marker the whole trail goes.
    void undo_theory_combination_info(int level);

    // The array model computer, created with the manager; handed to the array solver.
    TManagerModelComputer* get_model_computer() const { return model_computer; }
    bool is_interface_term(Term_ const* t) const {
        return interface_terms.find(t) != interface_terms.end();
    }
    const hsh::HashSet<Term_ const*>& get_interface_terms() const { return interface_terms; }
    // The group record of t (mask 0 when absent).
    TSolverIndexSet get_term_owners(Term_ const* t) const {
        auto it = term_owners.find(t);
        return it == term_owners.end() ? TSolverIndexSet() : it->second;
    }
    // The argument positions recorded for t, or null.
    const ArgPosSet* get_arg_positions(Term_ const* t) const {
        auto it = arg_positions.find(t);
        return it == arg_positions.end() ? nullptr : &it->second;
    }
    bool is_const_eq(Term_ const* e) const { return const_eqs.find(e) != const_eqs.end(); }
    bool is_ie_var(int var) const { return ie_vars.find(var) != ie_vars.end(); }
    std::size_t tcomb_trail_size() const { return tcomb_undo.size(); }

    const TSBasicStats& get_solver_stats(std::size_t index) const { return stats[index]; }
    std::size_t num_tracked_vars() const { return bool_vars.size(); }
    std::uint8_t owner_mask(int var) const { return owners[var]; }

  private:
    friend class TManagerModelComputer;

    bool euf_enabled() const { return enabled[EUF]; }
    // With EUF disabled: records the applications of uninterpreted functions atom (the
    // atom of var) brings; true when it holds an equality over a sort no other theory
    // interprets. forget_euf_terms drops the records of var and the variables above it.
    bool note_euf_terms(Term_ const* atom, int var);
    void forget_euf_terms(int var);
    // Whether EUF is disabled while a told atom needs it: an equality over an uninterpreted
    // sort, or two applications of one function (congruence).
    bool euf_needed() const;
    // With interface equalities off: whether the lazy policy would add one now (a pair of
    // interface terms that EUF and another solver's model see differently).
    bool combination_needed();
    // A slot of `off_slots` that the atom needs (an operator of its theory, an equality only
    // it decides, a floating-point term, or without EUF any term of its sorts); -1 if none.
    int switched_off_slot(Term_ const* atom);
    void push_frame(TCombUndoFrame::Kind k, std::int32_t value, Term_ const* t,
                    Symbol const* s = nullptr) {
        tcomb_undo.push_back({k, value, t, s});
    }
    // Rebuilds ie_candidates for a generation.
    void collect_ie_candidates();
    // A class member's argument position, for the pairwise filter.
    struct ClassPos {
        std::uint64_t symbol_id;
        std::int32_t position;
        Term_ const* member;
        Symbol const* symbol;
    };
    const std::vector<ClassPos>& class_positions(Term_ const* t);
    // Whether some enabled solver other than EUF sees a and b differently from EUF.
    bool disagree(Term_ const* a, Term_ const* b);
    // Interpolation groups: whether a and b may be equated in mode 0.
    bool ie_compatible(Term_ const* a, Term_ const* b);
    // The interpolation groups each candidate term fits, computed once per generation.
    hsh::HashMap<Term_ const*, std::vector<int>> ie_groups;
    // The cardinality checker's interpolant of one of its lemma proofs.
    Term_ const* cardinality_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p);
    // Whether the assignment of an existing interface equality escaped the theory solvers.
    bool assignment_escaped(int var, Term_ const* eq);
    // Marks a fresh or re-used interface-equality variable as the ghost filter needs.
    void keep_from_ghosts(int var);
    // The engine literal of a theory literal; its atom must have a variable.
    Lit to_engine(TheoryLit l) const;
    TheoryLit to_theory(Lit l) const;
    void to_engine(const std::vector<TheoryLit>& in, std::vector<Lit>& out) const;
    // Whether the ghost or pure-literal filter keeps `lit` from the solvers.
    bool filtered(Lit lit) const;
    // Grows the per-variable arrays to cover `var` (at least doubling).
    void grow_vars(int var);
    // Solver creation (solverfactory.cpp, the one place that names the concrete theories):
    // every slot that has a solver, in slot order, and the array model computer right after
    // the array slot.
    void create_solvers();
    // The typed views and hand-overs a solver put into a slot needs.
    void adopt_solver(std::size_t index);
    // The FP/BV sharing hook (solverfactory.cpp): built when both slots hold solvers and the
    // options ask for it, re-pointed or dropped when a slot's solver is replaced, given the
    // manager's logger.
    void make_fp_bv_combination();
    void delete_fp_bv_combination();
    void set_fp_bv_combination_logger();
    void set_up_solver(std::size_t index);
    void resubscribe();
    // (Re)creates the cardinality checker on EUF's e-graph, with every other enabled solver.
    void make_cardinality_checker();
    void run_checks(std::size_t first, bool approx, bool complete);
    void write_dump(const char* name, Term_ const* f);
    // Polls the termination test at every `period`-th step of a loop.
    void poll_every(std::size_t step, std::size_t period) const;
    // Records a lemma's (or an interface equality's) literal in the polarity checker.
    void add_lemma_literal(Term_ const* atom, bool negated);

    Configuration::Theory* config;
    TermManager* manager;
    DpllSolver* engine;
    Logger* logger;
    bool owns_logger = true;
    const TerminationTest* termination_test = nullptr;
    PolarityChecker* polarity_checker = nullptr;
    // `keep_lemma_literals`: the listed literals, and by atom the polarities listed (bit 0
    // negated, bit 1 positive).
    bool keeping_literals = false;
    std::vector<std::pair<Term_ const*, bool>> lemma_literals;
    hsh::HashMap<Term_ const*, std::uint8_t> listed_literals;
    TheoryEqPropagator* eq_propagator = nullptr;
    EqClassSolver* euf = nullptr;
    CardinalityHook* cardinality = nullptr;
    NestedContextFactory* nested_factory = nullptr;

    std::vector<std::uint8_t> bool_vars;  // by variable: 1 purely Boolean, 0 theory atom
    std::vector<TheorySolver*> solvers;   // NUM_SOLVERS slots, null when not built in
    std::vector<bool> enabled;
    std::vector<std::uint8_t> owners;  // by variable: bit i set when solver i took the atom
    // Only while EUF is disabled: the told theory atoms (ascending) holding an equality over
    // an uninterpreted sort; the applications of uninterpreted functions in told atoms, with
    // the variable that brought each, and their number by symbol; the number of symbols with
    // at least two.
    std::vector<int> euf_eq_vars;
    hsh::HashSet<Term_ const*> euf_apps;
    std::vector<std::pair<int, Term_ const*>> euf_app_trail;
    hsh::HashMap<Symbol const*, std::uint32_t> euf_app_count;
    std::size_t euf_shared_symbols = 0;
    // The slots (LA, BV, FP, arrays) whose option is off, as bits, and the told theory atoms
    // (ascending) that need one of them (see switched_off_slot), with the slot.
    std::uint8_t off_slots = 0;
    std::vector<std::pair<int, std::uint8_t>> off_vars;
    // Set by boolean_model_found to the slot of a disabled solver that a told atom needs (EUF
    // first), or to NUM_SOLVERS when interface equalities are off and the models disagree on
    // an interface pair; any assignment, decision, backtrack or new atom clears it (-1) before
    // the complete check would refuse the assignment.
    int missing_solver = -1;

    int conflict_solver = -1;
    std::vector<TheoryLit> lit_buffer;
    // A lemma's literals: making their atoms can add clauses that propagate, and the engine
    // then asks for explanations, which fill lit_buffer.
    std::vector<TheoryLit> lemma_buffer;
    std::size_t next_implying = 0;
    hsh::HashMap<TheoryLit, std::size_t> implied_by;
    unsigned next_lemma_id = 1;
    std::vector<unsigned> free_lemma_ids;
    TheorySolver* lemma_solver = nullptr;
    hsh::HashMap<unsigned, TLemmaInfo> lemmas;
    int dump_counter = 1;

    InterfaceTermDetector detector{this};
    TermVisitor<InterfaceTermDetector> visitor;
    hsh::HashSet<Term_ const*> interface_terms;
    hsh::HashSet<Term_ const*> ie_candidates;
    std::vector<Term_ const*> ie_candidate_list;  // ie_candidates in iteration order
    bool generating = false;                      // inside generate_interface_equalities
    hsh::HashMap<Term_ const*, std::vector<ClassPos>> class_pos_cache;  // by class root
    std::vector<ClassPos> class_pos_scratch;
    std::vector<Term_ const*> class_members;  // scratch of class_positions
    hsh::HashMap<Term_ const*, TSolverIndexSet> term_owners;
    // The solvers the model computer notified of a term (bit = solver index); kept apart from
    // term_owners, whose bits are groups.
    hsh::HashMap<Term_ const*, std::uint16_t> notified_solvers;
    hsh::HashMap<Term_ const*, ArgPosSet> arg_positions;
    hsh::HashSet<Term_ const*> const_eqs;
    hsh::HashMap<Term_ const*, hsh::HashSet<Term_ const*>> const_eqs_of_term;
    // Terms whose detection effects are all in place (see InterfaceTermDetector).
    hsh::HashSet<Term_ const*> detected;
    hsh::HashSet<std::int32_t> ie_vars;
    bool creating_ie_atoms = false;
    bool atoms_retracted = true;
    std::uint64_t ie_batch_limit;
    std::vector<TCombUndoFrame> tcomb_undo;

    std::vector<TSBasicStats> stats;
    std::uint64_t n_necessary_ie = 0;
    std::uint64_t n_extra_ie = 0;
    itp::AtomClassifier* classifier = nullptr;
    TManagerModelComputer* model_computer = nullptr;
    FpBvDpllCombination* fp_bv_combination = nullptr;  // owned
};

}  // namespace tarn
