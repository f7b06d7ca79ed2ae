// DpllSolver: the CDCL SAT engine. It owns the propositional variables, the clause blocks, the
// assignment trail and the branching order, and drives the theory search through a
// `dpll::TheoryManagerInterface` (null for pure SAT use).
//
// One class over several files, one concern each: dpllsolver.cpp (construction, variables),
// dpllpropagation.cpp (assignment, propagation, conflict analysis), dpllbranching.cpp
// (decision order), dpllsearch.cpp (solve loop, restarts, reduction), dpllclausestore.cpp
// (clause blocks in watch lists, addition, removal), dplltheory.cpp (proxies, theory checks,
// implications, lemmas), dpllbtpoints.cpp (backtrack points, variable removal),
// dpllprooflog.cpp (proof logging and top-level refutations), dpllallsat.cpp (models, their
// minimisation, all-SAT enumeration) and dplldump.cpp (statistics and debug dumps).
//
// Invariants: a clause with at least two literals is attached exactly when it sits in
// `clauses` or `learnts` and is not a pending unit alone; its watches are on the negations of
// positions 0 and 1. Decision levels 1..k belong to the k open backtrack points (the root
// level is k); search decisions start above. Every operation listed as virtual is called
// through `this`, so that a subclass handing the search elsewhere can replace it.
// With proof logging every clause the engine holds has a proof node (`proofs`, keyed by clause
// id), and an unsatisfiable run leaves a refutation (`get_unsat_proof`); without it, nothing of
// the proof machinery runs on the hot paths beyond one test of a flag.
// The engine owns its clauses, proofs, ghost filter and (unless replaced) its logger; it does
// not own the configuration, the term manager, the theory manager, the termination test or an
// all-SAT hook.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "sat/dpllclause.h"
#include "sat/dpllpreprocessor.h"
#include "sat/lbool.h"
#include "sat/theorymanagerinterface.h"
#include "terms/termfwd.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/heap.h"
#include "util/logger.h"
#include "util/memory.h"

namespace tarn {

class AllSatModelFoundHook;
class TermManager;
class TerminationTest;
class TheoryLit;

namespace opt {
class OptSearch;
}
namespace proof {
class Proof;
}
namespace dpll {
class GhostFilter;
}

class DpllSolver {
  public:
    typedef dpll::Lit Lit;
    typedef dpll::Clause Clause;
    typedef Configuration::Dpll Config;

    // Watch-list entry (8 bytes): a literal of the clause other than the watched one, and the
    // clause's arena reference shifted left by one, with bit 0 set for a clause of exactly two
    // literals.
    struct Watch {
        Lit blocker;
        std::uint32_t tagged;

        Clause* clause() const { return dpll::clause_arena::deref(tagged >> 1); }
        bool binary() const { return tagged & 1; }
    };

    // The watches of one literal: 16 bytes of header (32-bit size and capacity), since an
    // engine holds two per variable.
    struct WatchList {
        Watch* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;

        WatchList() = default;
        WatchList(const WatchList&) = delete;
        WatchList& operator=(const WatchList&) = delete;
        WatchList(WatchList&& o) noexcept : data(o.data), size(o.size), capacity(o.capacity) {
            o.data = nullptr;
            o.size = o.capacity = 0;
        }
        ~WatchList() { std::free(data); }

        void push_back(const Watch& w) {
            if (size == capacity) grow();
            data[size++] = w;
        }

      private:
        void grow();
    };

    // Branching order: higher activity first, the smaller index on ties.
    struct VarOrderLt {
        const std::vector<double>& activity;
        bool operator()(int x, int y) const {
            double ax = activity[x], ay = activity[y];
            return ax > ay || (ax == ay && x < y);
        }
    };

    // Unassigned literals first; then equal-valued literals by larger key, then by smaller
    // code. A true and a false literal are unordered.
    struct TheoryClauseLitLess {
        const DpllSolver& solver;
        const std::vector<int>& key;
        bool operator()(Lit a, Lit b) const;
    };

    // Learnt clauses in deletion order: two-literal clauses last, the others by activity
    // (theory lemmas weighted by a factor).
    struct ReduceDbClauseLess {
        float theory_factor;
        bool operator()(const Clause* x, const Clause* y) const;
    };

    // Fifteen 64-bit fields in a fixed order; the last five are reported but never changed.
    struct Stats {
        std::uint64_t checks = 0;
        std::uint64_t restarts = 0;
        std::uint64_t decisions = 0;
        std::uint64_t random_decisions = 0;
        std::uint64_t propagations = 0;
        std::uint64_t theory_propagations = 0;
        std::uint64_t watched_clauses_visited = 0;
        std::uint64_t binary_watched_clauses_visited = 0;
        std::uint64_t conflicts = 0;
        std::uint64_t theory_conflicts = 0;
        std::uint64_t reserved[4] = {0, 0, 0, 0};
        double reserved_time = 0.0;

        // Appends the reported counters as (key, value) pairs, keys ":sat-checks" to
        // ":sat-theory-conflicts" in field order.
        void report(std::vector<std::pair<std::string, std::string>>& out) const;
    };

    // Thrown when an enumeration hook asks to stop; nothing in the engine catches it.
    class interrupted : public Exception {
      public:
        explicit interrupted(const std::string& msg) : Exception(msg, true) {}
    };

    // Throws `Exception` when proof generation is asked together with SAT-level preprocessing.
    DpllSolver(const Config* config, TermManager* manager);
    virtual ~DpllSolver();

    DpllSolver(const DpllSolver&) = delete;
    DpllSolver& operator=(const DpllSolver&) = delete;

    // ---- overridable operations (called through `this`) ----

    // Stores the proxy variable of `t` in *out, creating it (and telling the theory manager)
    // when missing; true when it was created.
    virtual bool make_proxy(const Term_* t, int* out);
    // Adds a clause (guarded by the newest backtrack point when one is open). The vector may
    // be reordered and extended. Returns the stored clause, or null when none was stored.
    virtual Clause* add_clause_inplace(std::vector<Lit>& lits, bool theory, bool tell_ghost);
    virtual bool solve(bool keep);
    virtual bool solve();
    // Enumerates the Boolean models over the `important` variables (every variable when empty)
    // that stand for terms, reporting each to `hook` (may be null) and blocking it, until the
    // clause set is unsatisfiable. `value` filters the reported literals: l_True only the true
    // ones, l_False only the false ones, l_Undef all. Returns the number of models, or -2 on an
    // engine without variables. A hook answering false aborts with `interrupted`. The blocking
    // clauses stay; afterwards the clause set is unsatisfiable at the current depth.
    virtual int allsat(const AllSatModelFoundHook* hook, const std::vector<int>& important,
                       lbool value);
    // Opens a backtrack point; returns its activation variable.
    virtual int push_backtrack_point();
    // Closes the newest point (one must be open); returns its variable.
    virtual int pop_backtrack_point();
    virtual int next_var() const;
    // Copies the assignment into the model; false without a preprocessor to extend it.
    virtual bool build_model();
    virtual void set_frozen(int var, bool frozen);
    virtual int new_var();
    // Makes room for `vars` variables and `clauses` problem clauses in all, so that a reader
    // that knows its input's size saves the growth copies; creates nothing.
    void reserve(std::size_t vars, std::size_t clauses);
    virtual int pop_var();
    virtual bool check_theory(bool approx);
    virtual bool enqueue_theory_implications();
    virtual lbool add_theory_lemmas();
    virtual Lit pick_branch_lit();
    virtual void cancel_until(std::uint64_t level);
    // True when satisfiable under the assumptions. With keep the final assignment stays and
    // no model is built; otherwise a model is built and the engine returns to the root level.
    virtual bool solve(const std::vector<Lit>& assumptions, bool keep);
    virtual bool solve(const std::vector<Lit>& assumptions);
    virtual void remove_clauses_containing(int var);
    // Not offered: each throws `Exception` ("unimplemented").
    virtual void optimization_set(std::vector<opt::OptSearch*>::iterator first,
                                  std::vector<opt::OptSearch*>::iterator last);
    virtual void optimization_unset();
    virtual std::uint64_t learnt_clauses() const;
    // The conflicts met so far, a running total over every solve (`get_stats().conflicts`).
    virtual std::uint64_t get_conflicts() const;

    // ---- configuration of the engine ----

    // Hands the theory manager to the ghost filter too.
    void set_theory_manager(dpll::TheoryManagerInterface* tm);
    // The settings the engine was built with (clause sinks read the first branching value).
    const Config* get_config() const { return config; }
    // The ghost filter, or null: it exists with `dpll.ghost_filtering` (filtering mode) or a
    // model minimisation setting (minimisation mode). The theory manager asks it `is_ghost`
    // and marks interface-equality atoms with `set_never_ghost`.
    dpll::GhostFilter* get_ghost_filter() const { return ghost_filter; }
    // Uses `logger` (not owned) with the given section and line prefix.
    void set_logger(Logger* logger, const std::string& section, const std::string& prefix);
    void set_termination_test(const TerminationTest* test) { termination_test = test; }

    // ---- solving ----

    // Budgets of 0 mean none. Returns 0 satisfiable, 1 unsatisfiable, 2 undecided (a budget
    // was reached).
    int solve_limited(const std::vector<Lit>& assumptions, std::uint64_t conflicts,
                      std::uint64_t propagations, std::uint64_t decisions, bool keep);

    // Value of `var` in the last model; l_Undef for a variable beyond it.
    lbool get_model_value(int var) const {
        return var >= 0 && static_cast<std::size_t>(var) < model.size() ? model[var] : l_Undef;
    }
    const std::vector<lbool>& get_model() const { return model; }
    // After an unsatisfiable call under assumptions: the negations of the responsible ones.
    const std::vector<Lit>& get_conflict() const { return conflict; }
    // Number of open backtrack points under which the clause set is unsatisfiable; -1 if
    // not known to be.
    int get_unsat_depth() const { return unsat_depth; }
    Stats get_stats() const { return stats; }
    // Distinct for every engine of the process, unlike its address, which a new engine may
    // reuse: holders of engine literals tell a rebuilt engine by it.
    std::uint64_t get_instance_id() const { return instance_id; }

    // Whether every problem clause has a literal true in the model; with `tolerant`, a literal
    // over an undefined non-decision variable passes too.
    bool model_is_good(bool tolerant) const;
    // Makes undefined, in index order, the model values above the backtrack-point levels that
    // no clause needs (through the ghost filter's clause lists), except those of the last
    // call's assumptions; returns how many.
    int minimize_model();

    // ---- proofs (with proof generation on) ----

    bool is_proof_logging() const { return proof_logging; }
    // The refutation of the last unsatisfiable run (a chain deriving the empty clause), or
    // null; compressed once with `dpll.proof_simplification`. The engine keeps its reference;
    // a caller that keeps the node retains it.
    proof::Proof* get_unsat_proof();
    // The proof recorded for a clause the engine holds, or null.
    proof::Proof* get_proof_of(const Clause* c) const;
    // Replays `p` step by step; true when every resolution is valid and it derives the empty
    // clause. The derived clause goes to *derived when given (empty when a step is invalid).
    bool check_unsat_proof(const proof::Proof* p, std::vector<Lit>* derived) const;
    // "TODO" when a refutation exists, else "ERROR, NO UNSAT PROOF!", then a newline.
    void print_proof(std::ostream& out) const;

    // ---- debug dumps ----

    // The trail by decision level ("----- i -----" headers); with `only_terms`, variables that
    // stand for no term are left out.
    void dump_trail(std::ostream& out, bool only_terms) const;
    void dump_trail(bool only_terms) const;
    // The trail as an SMT-LIB v2 script: declarations, then per literal whose variable has a
    // term a comment line and its assertion (a ghost's commented out with mark_ghosts and
    // ghost filtering), then "(check-sat)". A literal over a Boolean connective stands for a
    // fresh "_v_" constant; with only_atoms such literals and Boolean constants are left out.
    // `encode`, when given, rewrites each asserted literal first (see make_trail_dump_encoder
    // in preprocessing/constraintencoder.h).
    using TrailEncoder = std::function<const Term_*(const Term_*)>;
    void dump_trail_smtlib(std::ostream& out, bool only_atoms, bool mark_ghosts,
                           const TrailEncoder& encode = TrailEncoder());
    void dump_trail_smtlib(bool only_atoms, bool mark_ghosts);
    // Per-variable state between "BEGIN DPLL DUMP" and "END DPLL DUMP".
    void debug_dump(std::ostream& out) const;
    void debug_dump() const;
    // Writes the dump into the named file (replacing it); returns false, writing nothing, when
    // the file cannot be opened.
    bool debug_dump(const std::string& filename) const;
    // The Boolean model in the log (verbosity 4 and section "DPLL" enabled).
    void dump_bool_model();
    // Hook for checking a freshly built model; the engine checks nothing itself.
    void verify_model() {}

    // ---- variables ----

    lbool value(int v) const { return assigns[v]; }
    lbool value_lit(Lit p) const { return assigns[dpll::var(p)] ^ dpll::sign(p); }
    int get_level(int v) const { return level[v]; }
    Clause* get_reason(int v) const { return reason[v]; }
    int get_trail_pos(int v) const { return trail_pos[v]; }
    int decision_level() const { return static_cast<int>(trail_lim.size()); }
    const std::vector<Lit>& get_trail() const { return trail; }

    void set_problem_var(int var, bool on);
    bool is_problem_var(int var) const { return problem_vars[var]; }
    // Sets the decision flag of `var` and of its dependants (an explicit walk).
    void set_decision_var(int var, bool on);
    bool is_decision_var(int var) const { return decision[var]; }
    // Whether the SAT-level preprocessor has eliminated `var` (its value comes from the model).
    bool is_eliminated(int var) const;
    // Whether a SAT-level preprocessor runs (values must then be read from the model).
    bool has_preprocessor() const { return preprocessor != nullptr; }
    // `var` takes the decision flag of `dep` and follows it from then on.
    void set_decision_var_dep(int var, int dep);
    void add_preferred_for_branching(int var) { preferred.push_back(var); }
    void clear_preferred_for_branching() { preferred.clear(); }
    // Forced branching sign (l_Undef: none).
    lbool get_polarity(int var) const { return polarity[var]; }
    void set_polarity(int var, lbool p) { polarity[var] = p; }
    // Saved phase: 0 positive, 1 negative, 2 none, 4 invalidated by a random decision.
    std::uint8_t get_phase(int var) const { return phase[var]; }
    void set_phase(int var, std::uint8_t p) { phase[var] = p; }
    double get_activity(int var) const { return order_reset_pending ? 0.0 : activity[var]; }
    void reset_var_order();
    void apply_var_order_reset();

    // ---- proxies ----

    int proxy_for_term(const Term_* t) const;
    // The term `var` stands for, or null.
    const Term_* term_for_proxy(int var) const {
        return var >= 0 && static_cast<std::size_t>(var) < proxy_terms.size() ? proxy_terms[var]
                                                                              : nullptr;
    }
    void unproxy(int var);
    TermManager* get_term_manager() const { return manager; }

    // ---- clauses and backtrack points ----

    const std::vector<Clause*>& get_clauses() const { return clauses; }
    const std::vector<Clause*>& get_learnts() const { return learnts; }
    // Theory clauses kept with `store_tlemmas`, in creation order.
    const std::vector<Clause*>& get_stored_tlemmas() const { return stored_tlemmas; }
    void get_backtrack_points(std::vector<int>& out) const;
    std::size_t num_backtrack_points() const { return btpoints.size(); }
    // Removes those problem clauses; returns how many went.
    int remove_clauses(const hsh::HashSet<Clause*>& set);
    // Removes the learnt clauses, except those that are the reason of a current assignment;
    // returns how many went.
    int remove_learnt_clauses();

  protected:
    friend class dpll::DpllPreprocessor;

    struct LbdQueue {
        ReallocVector<std::uint32_t> elems;
        std::uint32_t count = 0, bound = 100, first = 0, last = 0;
        std::uint64_t sum = 0;
    };

    // ---- propagation and analysis ----
    void unchecked_enqueue(Lit p, Clause* from);
    void new_decision_level();
    Clause* propagate();
    void analyze(Clause* confl, std::vector<Lit>& out_learnt, int& out_btlevel);
    bool lit_redundant(Lit p, std::uint32_t abstract_levels);
    bool backjump_and_learn(Clause* confl, bool theory);
    void analyze_final(Lit p, std::vector<Lit>& out_conflict);
    unsigned compute_lbd(const Lit* lits, std::size_t n);
    void update_agility(int v);
    void var_bump_activity(int v);
    void cla_bump_activity(Clause& c);
    std::uint32_t abstract_level(int v) const { return 1u << (level[v] & 31); }

    // ---- branching ----
    double random_double();
    std::uint32_t random_bits();

    // ---- search ----
    int do_solve(const std::vector<Lit>& assumptions, bool keep);
    int search();
    // Handles a conflict the theory reported: -1 none, 0 learnt from it, 1 unsatisfiable.
    int theory_conflict_step(const char* what);
    bool simplify();
    int reduce_db();
    bool budget_reached() const;
    void advance_luby();

    // ---- clause store ----
    bool next_clause_ids_left();
    int take_clause_id();
    Clause* make_clause(const Lit* lits, std::size_t n, bool learnt, bool theory);
    Clause* make_clause(const std::vector<Lit>& lits, bool learnt, bool theory) {
        return make_clause(lits.data(), lits.size(), learnt, theory);
    }
    void attach_clause(Clause& c);
    bool do_add_clause(std::vector<Lit>& lits, Clause*& out, bool simplify);
    bool do_add_clause(std::vector<Lit>& lits);
    bool add_pending_units();
    bool locked(const Clause& c) const;
    void remove_satisfied(std::vector<Clause*>& list, int var);
    // Removal of many clauses: `removal_begin`, then `removal_add` per clause (false when it
    // stays), then `removal_finish`, which filters every touched watch list in one pass and
    // only then releases the clauses.
    void removal_begin();
    bool removal_add(Clause* c, bool retract);
    void removal_finish();
    void mark_watch_dirty(Lit p);

    // ---- all-SAT ----
    // A full assignment in all-SAT mode: reports and blocks it; false when the enumeration is
    // complete.
    bool allsat_backjump_and_learn();

    // ---- theory ----
    bool pending_theory_lemmas();
    unsigned next_theory_lemma(std::vector<Lit>& lits, bool* ghost, bool* permanent);
    Clause* get_theory_reason(Lit lit, bool force);
    Clause* get_theory_conflict();
    // The newest backtrack-point literal whose variable is below the largest variable of
    // lits, or lit_Undef.
    Lit theory_guard(const std::vector<Lit>& lits) const;
    void sort_by_trail(std::vector<Lit>& lits);
    void add_learnt_theory_clause(Clause* c);

    // ---- backtrack points ----
    int search_btpoints();
    void decide_btpoints(std::size_t upto);
    void repair_trail_for_pop(int p);
    bool is_btpoint_var(int v) const { return btpoint_vars.find(v) != btpoint_vars.end(); }

    // ---- SAT-level preprocessing (dpllpreprocessing.cpp) ----
    // Gives back eliminated variables that are assumed or frozen, then, when due, simplifies
    // the problem clauses at level 0 (the points decided again afterwards). Frozen, assumed,
    // theory-clause and point variables are never eliminated.
    void run_preprocessing(const std::vector<Lit>& assumps);
    // Whether the clauses changed since the last run (mode 2: or new level-0 facts hold).
    bool preprocessing_due() const;
    // Makes v live again when eliminated (with every variable that brings back), re-adding
    // its saved clauses at level 0.
    void give_back_var(int v);
    void give_back_all();
    // At level 0: gives back v's elimination, appending its saved blocks to `out`.
    void give_back_at_root(int v, std::vector<Clause*>& out);
    // At level 0: puts set-aside blocks (references adopted) back into the problem, after the
    // eliminated variables they mention; a block satisfied at level 0 is dropped, a unit one
    // propagates, a false one records the contradiction at the depth it rests on. True when a
    // block had all its literals false. With `give_back_mentioned` false the eliminated
    // variables a block names are not given back but reappear (the re-elimination pass).
    bool restore_at_root(std::vector<Clause*>& list, bool give_back_mentioned = true);
    // Drops the problem clauses satisfied at level 0 (not reasons, learnt or theory clauses).
    void sweep_satisfied_clauses();
    // Takes c out of the watch lists in the current removal batch without releasing it.
    void detach_keep(Clause* c);
    // After a pop of point variable p: the clauses ignored at the popped level come back.
    void restore_ignored_after_pop(int p);
    // Applies a run's result: drops and sets aside clauses, records the eliminations.
    void apply_preprocessing(dpll::DpllPreprocessor::Result& res, const std::vector<Clause*>& origin);
    // Adds derived clauses at level 0 (propagated, no point assigned there): false literals go,
    // satisfied clauses are skipped, units are propagated at once.
    void add_root_clauses(std::vector<std::vector<Lit>>& list);
    // The number of open points a contradiction between these false literals rests on, by the
    // level-0 implications behind them.
    int level0_depth(const Lit* lits, std::size_t n);
    // 1 + the index of the point of variable v, 0 when v is no point.
    int btpoint_depth(int v) const;
    // With a preprocessor: labels a new problem clause with the point variable `label` (-1:
    // none), computes its signature without that variable and tells the preprocessor.
    void tell_preprocessor(Clause* c, int label);

    // ---- proof logging and top-level refutations ----
    // Traces a clause false at the root (or under the backtrack points and assumptions) back
    // through the trail: the refutation with proof logging, the stored theory clauses of lazily
    // explained literals with `store_tlemmas`; nothing otherwise.
    void build_toplevel_conflict_proof(Clause* c);
    void build_toplevel_conflict_proof(Lit l);
    // Records p (adopting the caller's reference) as the proof of c, replacing an older one.
    void store_proof(Clause* c, proof::Proof* p);
    // The clause proves itself (proof logging only).
    void store_hyp_proof(Clause* c);
    // The proof of a theory clause: the theory's lemma proof, or an all-SAT clause for id 0.
    void store_lemma_proof(Clause* c, unsigned id);
    // The unit clause of l as the reason of l, proved by assumption.
    void create_assumption_proof(Lit l);
    // Forgets the proof of c (a missing entry is tolerated).
    void delete_proof(Clause* c);
    void release_unsat_proof();
    void set_proof_logging(bool on) { proof_logging = on; }
    // Adds the resolution with the reason of the true literal p to the chain being built.
    void resolve_with_reason(Lit p, Clause* reason_clause);

    // ---- logging ----
    // Cheap pre-test (one comparison) before a message is assembled.
    bool log_enabled(int lvl) const { return logger->verbosity >= lvl; }
    // Starts a message in the engine's section, at that level, after the line prefix.
    Logger& log(int lvl) { return (*logger)(log_section.c_str()) << loglevel(lvl) << log_prefix; }
    void log_term(Logger& l, int v) const;

    lbool lit_value(Lit p) const { return assigns[dpll::var(p)] ^ dpll::sign(p); }
    std::uint8_t initial_phase() const { return config->branching_initial_phase == 1 ? 0 : 1; }
    std::size_t root_level() const { return btpoints.size(); }
    const Configuration& top() const { return *config->parent; }

    const Config* config;

    std::vector<lbool> model;
    std::vector<Lit> conflict;

    std::uint64_t reduce_interval = 20000;
    std::uint64_t reduce_increment = 500;
    std::uint64_t reduce_multiplier = 1;
    double reduce_fraction = 0.5;
    std::uint64_t max_learnts = 0;
    double learnt_growth = 1.1;

    int restart_strategy;
    double restart_limit = 0.0;
    int luby_index = 0;
    int luby_unit = 0;
    double agility = 0.0;
    LbdQueue lbd_queue;

    Stats stats;
    static std::uint64_t new_instance_id();
    const std::uint64_t instance_id = new_instance_id();
    std::uint64_t clauses_literals = 0, learnts_literals = 0;
    std::uint64_t max_literals = 0, tot_literals = 0;
    std::uint64_t theory_learnts = 0;
    std::uint64_t solve_conflicts = 0, solve_propagations = 0, solve_decisions = 0;

    int unsat_depth = -1;

    std::vector<Clause*> clauses;
    std::vector<Clause*> learnts;
    double cla_inc = 1.0;
    std::vector<double> activity;
    double var_inc = 1.0;
    std::vector<WatchList> watches;  // indexed by literal
    std::vector<lbool> assigns;
    std::vector<std::uint8_t> phase;
    std::vector<lbool> polarity;
    std::vector<std::uint8_t> decision;

    hsh::HashMap<int, hsh::HashSet<int>> deps;
    std::vector<std::pair<int, int>> deps_undo;
    std::vector<int> preferred;

    std::vector<Lit> trail;
    std::vector<int> trail_pos;
    std::vector<int> trail_lim;
    std::vector<Clause*> reason;
    std::vector<int> level;
    std::size_t qhead = 0;
    std::int64_t simp_assigns = -1;
    std::int64_t simp_props = 0;

    std::vector<Lit> assumptions;
    Heap<VarOrderLt> order_heap;
    std::uint64_t random_seed;

    bool remove_satisfied_orig;
    std::vector<Lit> glucose_bump_lits;
    int next_clause_id = 0;
    bool proof_logging = false;
    hsh::HashMap<int, proof::Proof*> proofs;  // clause id -> proof; one reference each
    std::vector<Clause*> proof_clauses;       // clauses held only for proofs
    // The chain conflict analysis builds for the clause being learnt (or its start alone).
    proof::Proof* pending_proof = nullptr;
    proof::Proof* unsat_proof = nullptr;
    bool unsat_proof_simplified = false;  // `unsat_proof` is already the compressed form

    dpll::TheoryManagerInterface* theory_manager = nullptr;
    std::vector<std::size_t> theory_head_stack;
    std::size_t theory_head = 0;

    TermManager* manager;
    Logger* logger = nullptr;
    bool own_logger = false;
    std::string log_section = "DPLL";
    std::string log_prefix;
    const TerminationTest* termination_test = nullptr;
    // Propagations plus decisions at which the search polls the termination test next, besides
    // its poll every 100 conflicts: a long stretch without conflicts must not run past a limit.
    std::uint64_t next_work_poll = 0;

    std::vector<const Term_*> proxy_terms;
    hsh::HashMap<const Term_*, int> proxy_vars;
    std::vector<bool> problem_vars;

    std::vector<Lit> btpoints;
    hsh::HashSet<int> btpoint_vars;
    std::vector<int> btpoint_clause_ids;
    std::vector<std::size_t> stored_tlemmas_marks;
    bool solved_since_btpoint = false;
    // A pop's reset of the branching order (every activity 0, every variable in index order)
    // waits for the next search, so that many pops cost no more than one.
    bool order_reset_pending = false;

    hsh::HashMap<int, unsigned> lemma_ids;
    std::vector<Clause*> stored_tlemmas;
    Clause* lazy_reason;
    std::vector<Clause*> pending_units;

    bool allsat_mode = false;
    const AllSatModelFoundHook* allsat_hook = nullptr;
    std::vector<int> allsat_important;
    lbool allsat_value = l_Undef;
    int allsat_models = 0;
    std::vector<TheoryLit> allsat_tlits;
    std::vector<Lit> allsat_block;

    dpll::GhostFilter* ghost_filter = nullptr;
    std::vector<int> ghost_skipped;

    bool preprocessed = false;
    dpll::DpllPreprocessor* preprocessor = nullptr;
    std::vector<std::uint8_t> elim_decision;  // decision flag of an eliminated variable
    std::uint64_t clauses_added = 0, clauses_added_at_preprocessing = ~std::uint64_t(0);
    std::size_t level0_facts_at_preprocessing = 0;
    int vars_at_preprocessing = 0;
    // Inside `do_solve`: a clause naming an eliminated variable gives it back at once; outside,
    // the variable reappears and the next check's re-elimination pass handles it.
    bool in_solve = false;
    // A preprocessing run asks the root level to sweep the clauses satisfied above level 0.
    bool sweep_due = false;
    bool limited = false;
    std::uint64_t conflict_budget = 0, decision_budget = 0, propagation_budget = 0;

    std::vector<std::uint8_t> seen;
    std::vector<Lit> analyze_stack;
    std::vector<Lit> analyze_toclear;
    std::vector<Lit> analyze_original;
    std::vector<Lit> proof_resolve;  // literals whose reasons close a minimised clause's proof
    std::vector<Lit> assumption_lits;
    std::vector<Lit> learnt_clause;
    int lbd_stamp = 1;
    std::uint64_t last_lbd = 0;
    ReallocVector<int> level_stamps;

    // Scratch of the theory operations and of batched clause removal.
    std::vector<Lit> theory_lits;
    // A theory lemma being added: making its atoms can propagate and ask for theory reasons,
    // which fill theory_lits.
    std::vector<Lit> lemma_lits;
    std::vector<Clause*> theory_conflicts;
    std::vector<Clause*> removal_victims;
    std::vector<Clause*> removal_reattach;
    std::vector<Lit> removal_dirty;
    std::vector<std::uint8_t> watch_dirty;  // indexed by literal
};

}  // namespace tarn
