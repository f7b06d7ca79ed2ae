// Environment: one solving context. Every front end, the nested check of the non-linear solver
// and the optimization search solve through it: declare sorts and symbols, assert, push, pop,
// check (with assumptions), then ask for unsat assumptions and statistics.
//
// The context owns (or borrows) a term manager and owns its copy of the configuration, its
// logger and the whole engine (SAT engine, theory manager, preprocessing passes, CNF converter
// with its clause sink), which `init` assembles from the configuration and `do_reset` tears
// down. Asserting, pushing and popping only record on the assertion stack; the next check
// replays the unreplayed entries into the engine.
//
// Invariants: entries below `processed` are replayed, the others are not; the push entries
// below `processed` equal the engine's open backtrack points (the activation constants under
// shallow incrementality); `false_depth` is -1 or the depth at which the assertions became
// unsatisfiable, sticky until a pop takes the depth below it. An error that leaves a step that
// touches the engine marks the context for a rebuild (`interrupted`): the next check rebuilds
// the engine and replays the whole stack, so no recorded assertion is ever lost.
//
// Split by concern: environment.cpp (data, assembly, teardown, declarations),
// environmentstack.cpp (assertion stack and replay), environmentcheck.cpp (checks, assumptions,
// recovery), environmentstats.cpp (statistics).
//
// With an external SAT engine set (`set_external_solver`), every engine `init` builds hands its
// Boolean search to it through an `ExternalDpllEngineHook`; nothing in the system sets one.
// With interpolation on, every assertion carries the interpolation group current when it was
// made (`stack_groups`), and the classifier records each group's clauses and atoms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "model/modelstore.h"
#include "sat/dpllclause.h"
#include "sat/lbool.h"
#include "terms/termfwd.h"
#include "theory/theorysolver.h"
#include "theory/unsatcore.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/logger.h"
#include "util/terminal.h"

namespace tarn {

class AllSatModelFoundHook;
class ApiTracer;
class BooleanUnsatCoreExtractor;
class CNFGenerator;
class ConstraintEncoder;
class DpllClauseSink;
class DpllSolver;
class FreeCoder;
class NNFGenerator;
class PolarityChecker;
class RewriteStack;
class StdTermSimplifier;
class TermManager;
class TermNormalizer;
class TerminationTest;
class TheoryManager;
class ToplevelPropagator;

namespace dpll {
class ExternalDpllInterface;
}
namespace itp {
class AtomClassifier;
class AtomClassifierSink;
}  // namespace itp
namespace proof {
class Proof;
}

class Environment {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // The clause sink of the CNF converter when unsat cores or interpolation are on: forwards
    // to the engine's clause sink and hands every clause made to the core store (when there is
    // one). Not polymorphic: it is a template argument of the converter.
    class ClassifierSink {
      public:
        ClassifierSink(TermManager* manager, itp::AtomClassifier* classifier,
                       UnsatCoreStore* core_store, DpllClauseSink* sink);
        ~ClassifierSink();
        ClassifierSink(const ClassifierSink&) = delete;
        ClassifierSink& operator=(const ClassifierSink&) = delete;

        // While set, clauses are made for no asserted formula (the context's own definitions)
        // and the core store does not record them.
        void set_background(bool on) { background = on; }
        // While set, every clause also gets this literal (positive): under shallow
        // incrementality with interpolation, every clause of a level, definitions included, is
        // guarded by the level's activation constant and dies with the level.
        void set_guard(Term_ const* g) { guard = g; }

        int create_label(Term_ const* formula);
        void begin_clause(bool b);
        dpll::Lit add_literal(Term_ const* formula, bool negated);
        dpll::Clause* end_clause();

      private:
        DpllClauseSink* sink;
        itp::AtomClassifierSink* classifier_sink = nullptr;
        UnsatCoreStore* core_store;
        bool background = false;
        Term_ const* guard = nullptr;
        bool guarded = false;
    };

    // The failed assumptions of the last unsatisfiable check under assumptions, each mapped
    // back to the caller's literal (atom, negated exactly when the caller assumed the negation).
    // A plain pointer into the context's list: valid until the next check.
    using unsat_assumptions_iterator = const TheoryLit*;

    // The raw statistics: the clause sink's counts, the SAT engine's counters and the theory
    // manager's report.
    struct stats {
        std::uint32_t cnf_vars = 0;
        std::uint32_t cnf_lits = 0;
        std::uint32_t cnf_clauses = 0;
        std::uint64_t sat[15] = {};
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
            theory;
    };
    typedef std::vector<std::pair<std::string, std::string>> StatsList;

    // A context over a borrowed term manager, which outlives it.
    Environment(const Configuration* config, TermManager* manager, bool trace);
    // A context that creates and owns its term manager.
    Environment(const Configuration* config, bool trace);
    virtual ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // ---- assertion stack (only records; the next check replays) ----

    // Records the formula for the next check.
    virtual void assert_formula(Term_ const* formula);
    void push_backtrack_point();
    // Removes the newest push and everything recorded after it. Throws "no backtrack points to
    // pop" when there is none.
    void pop_backtrack_point();
    // Pushes on the stack, replayed or not.
    std::size_t num_backtrack_points() const;
    // Clears `out`, then appends every asserted formula still on the stack, in order.
    void get_asserted_formulas(std::vector<Term_ const*>& out) const;
    // Drops every assertion and backtrack point and rebuilds the engine; declarations stay.
    void reset_assertions();
    // Records that an assertion was stopped by a limit (`why`: the termination message)
    // before it could be recorded: until a pop takes its level away, every check stops with
    // `TerminationTest::terminated` (why) without searching.
    void note_stopped_assertion(const std::string& why);
    int new_interpolation_group();
    void set_interpolation_group(int group);

    // ---- checks ----

    // 1 satisfiable, 0 unsatisfiable, -1 unknown (solver switched off, or an operator no
    // built solver decides). A firing termination test raises TerminationTest::terminated;
    // that or any other error from the engine leaves the context marked for a rebuild.
    virtual int check();
    // The same under assumptions; throws "assumptions can only be literals" (changing
    // nothing) for an assumption whose atom is not a Boolean atom.
    int check_with_assumptions(const std::vector<TheoryLit>& assumptions);
    // Reports each assignment of the important atoms (every atom when none is given) that
    // extends to a model: the number reported, -2 when the search ended satisfiable, -1 with
    // the solver switched off. Its blocking clauses go when it ends, so later checks answer as
    // before it; it leaves no model, core or failed assumptions.
    virtual int allsat(const AllSatModelFoundHook& hook, const std::vector<Term_ const*>& important,
                       lbool value);

    // A diversification's callback: receives each model; false stops the enumeration.
    class ModelFoundHook {
      public:
        virtual ~ModelFoundHook() = default;
        virtual bool operator()(ModelStore::ModelIterator begin,
                                ModelStore::ModelIterator end) const {
            (void)begin;
            (void)end;
            return true;
        }
    };
    // Checks, hands the model to the hook and asserts that the next model differs on one of
    // `terms` (Boolean or with number values), until unsatisfiable or the hook says stop.
    // Returns the number of models; the blocking clauses stay on the assertion stack.
    int diversify(const ModelFoundHook& hook, const std::vector<Term_ const*>& terms);

    // ---- memory ----

    // A collection's callback: appends the terms, symbols and sorts its owner still refers to.
    class gc_hook {
      public:
        virtual ~gc_hook() = default;
        virtual void operator()(std::vector<Term_ const*>& terms,
                                std::vector<Symbol const*>& symbols,
                                std::vector<Type const*>& types) const {
            (void)terms;
            (void)symbols;
            (void)types;
        }
    };
    // Rebuilds the engine; with an owned term manager and no tracer, first frees every term,
    // symbol and sort reached neither from `keep`, the assertions, the activation constants
    // nor what the hook adds. The next check replays every assertion.
    void gc(const hsh::HashSet<Term_ const*>& keep, const gc_hook& hook);
    void gc(const hsh::HashSet<Term_ const*>& keep);

    // ---- term services (never traced) ----

    // Replaces every sub-term found in `map`, memoizing the results in it (marks: scratch
    // visit bits). Throws the manager's error for a pair of different sorts.
    Term_ const* apply_substitution(Term_ const* t, hsh::HashMap<Term_ const*, Term_ const*>& map,
                                    std::vector<bool>& marks);
    // The same on a private copy of `map`.
    Term_ const* apply_substitution(Term_ const* t,
                                    const hsh::HashMap<Term_ const*, Term_ const*>& map);
    // The normalizer's form of t; with `toplevel`, a Boolean application then goes through a
    // one-off top-level propagation that never substitutes the `protect` terms away.
    Term_ const* simplify(Term_ const* t, const std::vector<Term_ const*>& protect, bool toplevel);

    // ---- SMT-LIB v2 text ----

    // The assertion stack, one formula a line, each push as "----- position -----".
    void dump_assertion_stack(std::ostream& out);
    void dump_assertion_stack();
    // The conjunction of the asserted formulas as a script, to standard output when `file` is
    // null; "can't open file `NAME' for writing" when the file cannot be opened.
    void dump_assertion_stack_smtlib(const char* file);
    // Writing one prints the term on one line, shared sub-terms bound first.
    struct outsmt2term {
        outsmt2term(Environment* env, Term_ const* t) : env(env), term(t) {}
        Environment* env;
        Term_ const* term;
    };
    std::string to_smt2_string(Term_ const* t);
    // Writing one prints a whole script asserting the formula.
    struct outsmt2script {
        outsmt2script(Environment* env, Term_ const* f, const std::string& logic, bool use_defines)
            : env(env), formula(f), logic(logic), use_defines(use_defines) {}
        Environment* env;
        Term_ const* formula;
        std::string logic;
        bool use_defines;
    };
    // The settings in configuration-file form, one "name = value" line each.
    void dump_config(std::ostream& out) const;
    void dump_config() const;
    // A script defining every term with its (attribute, value) pairs; "terms and annotations
    // must have the same size" before anything is written.
    void to_smt2_script(std::ostream& out, const std::vector<Term_ const*>& terms,
                        const std::vector<std::pair<std::string, std::string>>& annotations);
    // Terms read from SMT-LIB v2 text in the current declarations: one term, the conjunction
    // of several, true for none. "unbalanced parentheses in term text" (nothing read) when the
    // text's parentheses close below or end above its start; reader errors pass through.
    Term_ const* from_smt2(std::istream& in);
    Term_ const* from_smt2(const char* text);
    Term_ const* from_smt2(const std::string& text);
    // The assertions of a script: one, their conjunction, or true.
    Term_ const* from_smt2_script(std::istream& in);
    // Every annotated term of a script once per (attribute without its colon, value) pair, in
    // increasing term id.
    void from_smt2_script(std::istream& in, std::vector<Term_ const*>& terms,
                          std::vector<std::pair<std::string, std::string>>& annotations);
    // Debugging: the terms' shallow texts on one line of standard output.
    void print_list(const std::vector<Term_ const*>& terms);
    // The failed assumptions of the last check; "unsat assumptions not available" once the
    // level of the check was popped or the assertions reset.
    unsat_assumptions_iterator unsat_assumptions_begin();
    unsat_assumptions_iterator unsat_assumptions_end();
    // The asserted formulas of the core of the last unsatisfiable check (computed on first
    // use); "unsat core generation not enabled" without unsat core generation, "unsat core not
    // available" once the level of the check was popped or the assertions reset.
    UnsatCoreStore::const_iterator unsat_core_begin();
    UnsatCoreStore::const_iterator unsat_core_end();
    // ---- models, interpolants and lemmas ----

    // The stored theory lemmas of the engine, each rebuilt as a disjunction of its literals
    // (literals without an atom left out) at every dereference.
    class theory_lemmas_iterator {
      public:
        theory_lemmas_iterator(const Environment* env, std::size_t pos) : env(env), pos(pos) {}
        Term_ const* operator*() const;
        Term_ const* const* operator->() const {
            value = **this;
            return &value;
        }
        theory_lemmas_iterator& operator++() {
            ++pos;
            return *this;
        }
        theory_lemmas_iterator operator++(int) {
            theory_lemmas_iterator old = *this;
            ++pos;
            return old;
        }
        bool operator==(const theory_lemmas_iterator& o) const { return pos == o.pos; }
        bool operator!=(const theory_lemmas_iterator& o) const { return pos != o.pos; }

      private:
        const Environment* env;
        std::size_t pos;
        mutable Term_ const* value = nullptr;
    };

    // The value of a term in the model of the last satisfiable check (computed on the first
    // query). Without a model it throws "model not available" when models are on and the
    // last check answered unknown, else "model generation not enabled" (models off, the last
    // check unsatisfiable, or the model dropped since); "Invalid model" from the store.
    // With only `bool_model_generation` atoms get truth values and other terms answer
    // themselves.
    Term_ const* get_model_value(Term_ const* t);
    // The value of every application of an uninterpreted function that the model fixes in no
    // other way (what a listing gives for arguments it does not name). Same errors.
    Term_ const* get_model_function_value(Symbol const* f);
    // (term, value) pairs of the model: uninterpreted constants and applications of
    // uninterpreted functions to values, ordered by declaration. Same errors.
    ModelStore::ModelIterator model_begin();
    ModelStore::ModelIterator model_end();
    // Hands the model the formulas the last check decided, then collects it.
    void compute_model();
    // A new reference to the current model (computed first when asked), or null; the caller
    // releases it. A held model stays readable after the context moves on.
    ModelStore* get_model(bool compute);
    // The model queries of one command: from `hold_model_checks` on, a query that gives
    // classes new values leaves the check of the model's array values to
    // `check_model_queries`, which throws "Invalid model" before the command answers;
    // `drop_model_hold` ends a command stopped on its way (its unchecked values are dropped).
    void hold_model_checks() { model_checks_held = true; }
    void check_model_queries();
    void drop_model_hold();
    // After an unsatisfiable check, a Craig interpolant of the formulas of `a_groups` (A) and
    // of all other groups (B). Throws "Interpolation not enabled in this environment", "the
    // environment status is not UNSAT", "no unsat proof for computing the interpolant";
    // errors of the interpolators pass through.
    Term_ const* get_interpolant(const std::vector<int>& a_groups);
    theory_lemmas_iterator theory_lemmas_begin() const;
    theory_lemmas_iterator theory_lemmas_end() const;

    // The atom (a Boolean constant) is decided first, with `value`.
    void add_preferred_for_branching(Term_ const* atom, lbool value);
    void clear_preferred_for_branching();
    int get_status() const { return status; }

    // ---- engine set-up ----

    // Installs (or removes, with null) the polled stop test; not owned.
    void set_termination_test(const TerminationTest* test);
    // Rebuilds the engine so that it hands the Boolean search to `solver` (not owned; null goes
    // back to the built-in engine). Throws "can't set external solver, assertion stack is not
    // empty" while anything is asserted or pushed; the hook's own refusal (proof generation)
    // passes through and leaves the engine as it was.
    void set_external_solver(dpll::ExternalDpllInterface* solver);
    void set_external_core_extractor(BooleanUnsatCoreExtractor* extractor);

    // ---- sorts and symbols ----

    Symbol const* declare_function(const std::string& name, Type const* type);
    // The symbol of that name, or null.
    Symbol const* get_symbol(const std::string& name) const;
    Type const* get_compound_type(const std::vector<Type const*>& components);
    // Throw "Undeclared type: " + name when absent; get_enum_type also "Not an enum type: ".
    Type const* get_simple_type(const std::string& name);
    Type const* get_enum_type(const std::string& name);
    // Throw "Already-declared type: " + name when a sort of that name exists.
    void declare_simple_type(const std::string& name);
    void declare_enum_type(const std::string& name, const std::vector<std::string>& values);

    // ---- statistics ----

    stats get_raw_stats() const;
    static StatsList get_stats(const stats& s);
    StatsList get_stats() const { return get_stats(get_raw_stats()); }
    static void print_stats(const StatsList& list, std::ostream& out, const std::string& prefix);
    void print_stats(std::ostream& out, const std::string& prefix) const {
        print_stats(get_stats(), out, prefix);
    }

    // ---- parts other components read ----

    TermManager* get_term_manager() const { return manager; }
    const Configuration& get_config() const { return config; }
    Logger& get_logger() { return logger; }
    // The current SAT engine; a new one after every rebuild.
    DpllSolver* get_dpll() const { return dpll; }
    TheoryManager* get_theory_manager() const { return theory_manager; }

    friend std::ostream& operator<<(std::ostream& out, const outsmt2term& p);
    friend std::ostream& operator<<(std::ostream& out, const outsmt2script& p);

  protected:
    virtual void init();
    virtual void do_reset();
    virtual void reset_model();
    virtual void reset_after_interrupted();

    // Replay of the assertion stack into the engine.
    void do_assert_stack();
    void do_assert_formula(Term_ const* formula, bool encode);
    // The chain from the normalizer to the CNF conversion; a definition is none of the
    // client's formulas (no progress lines, kept out of interpolation groups).
    void convert_formula(Term_ const* formula, bool encode, bool definition);
    void do_push_backtrack_point();
    void do_pop_backtrack_point();
    int do_push_shallow_backtrack_point();
    void do_pop_shallow_backtrack_point();

    // The SAT variable of an atom that reaches the engine outside the assertions (assumed or
    // enumerated): the atom's own for a Boolean constant (-1 when the engine does not know
    // it), otherwise that of its name, defined for good to be equivalent to the atom.
    int outside_atom_var(Term_ const* atom);
    // The fresh Boolean constant that names an atom in the engine, and whether t is one.
    Term_ const* atom_name(Term_ const* atom);
    bool is_atom_name(Term_ const* t) const;
    static constexpr char atom_name_prefix[] = ".atom";
    // Gives the engine back the top-level substitutions of the atom's sub-terms and protects
    // its constants from later ones.
    void restore_substituted(Term_ const* atom);
    Term_ const* restoring_formula(Term_ const* t, Term_ const* s);
    void convert_own_formula(Term_ const* f);
    void restore_free_inputs(Term_ const* atom);
    // Without `encode`, f has been through the constraint encoder already.
    void convert_definition(Term_ const* f, bool encode = true);
    void mark_seen(Term_ const* c);

  private:
    // Takes the assertion stack, its groups and the push count out of the context for a
    // rebuild and puts them back when it goes, whether the rebuild succeeded or threw.
    struct StackKeeper {
        Environment& env;
        std::vector<Term_ const*> stack;
        std::vector<std::int32_t> groups;
        std::size_t pushes;
        explicit StackKeeper(Environment& e)
            : env(e),
              stack(std::move(e.assertion_stack)),
              groups(std::move(e.stack_groups)),
              pushes(e.push_count) {}
        ~StackKeeper() {
            env.assertion_stack = std::move(stack);
            env.stack_groups = std::move(groups);
            env.push_count = pushes;
        }
    };

    void construct(const Configuration* cfg, bool trace);
    // Opens the trace stream and makes the tracer of `debug.api_call_trace`; a file that cannot
    // be opened leaves the context without a tracer (with a warning).
    void open_trace();
    // Destroys the engine components (the order of do_reset, without the lists).
    void destroy_engine();
    // Every trace call goes through here: a failing tracer is switched off, never the call.
    template <class F>
    void trace(F&& f);
    // The steps of a check that touch the engine, with the recovery of a failure.
    int run_check(const std::vector<TheoryLit>* assumptions);
    int search(std::vector<dpll::Lit>& assumptions, bool plain);
    // The model of a satisfiable check (null when models are off).
    ModelStore* create_model();
    // Takes the last check's assumption polarities back.
    void close_assumption_frame();
    bool is_boolean_atom(Term_ const* atom) const;
    // The SAT variable of an all-SAT important term (leading negations stripped), made when
    // missing.
    int allsat_important_var(Term_ const* t);
    bool sort_exists(const std::string& name) const;
    // Whether progress lines (no section) of `level` print: tested before a line is started,
    // so that a check at verbosity 0 costs no section lookup.
    bool progress_on(int level) const { return logger.verbosity >= level; }
    int engine_depth() const;
    Term_ const* conjoin_formulas(Term_ const* a, Term_ const* b);
    Term_ const* fold_constants_deep(Term_ const* f);
    // Whether the term manager simplifies the terms it builds (constants fold away).
    bool simplifying() const;

    // Operators that no built solver decides, noted per backtrack depth (see `missing`).
    void note_missing_operators(Term_ const* formula, int depth);
    const char* missing_operator(Term_ const* t) const;
    void forget_missing_operators(int depth);

    Configuration config;
    file_ostream log_stream;
    Logger logger;
    TermManager* manager = nullptr;
    bool owns_manager = false;
    StdTermSimplifier* simplifier = nullptr;
    DpllSolver* dpll = nullptr;
    dpll::ExternalDpllInterface* ext_solver = nullptr;
    TheoryManager* theory_manager = nullptr;
    std::int32_t false_depth = -1;
    std::int32_t false_group = -1;
    const TerminationTest* term_test = nullptr;
    RewriteStack* rewrite_stack = nullptr;
    ToplevelPropagator* toplevel = nullptr;
    TermNormalizer* normalizer = nullptr;
    FreeCoder* free_coder = nullptr;
    ConstraintEncoder* encoder = nullptr;
    PolarityChecker* polarity = nullptr;
    DpllClauseSink* clause_sink = nullptr;
    CNFGenerator* cnf = nullptr;
    NNFGenerator* nnf = nullptr;
    ModelStore* model = nullptr;
    bool model_checks_held = false;
    // Models that clients still hold after the engine they came from went away; a gc (or the
    // end of an owned term manager) makes them unusable before it frees their terms.
    std::shared_ptr<ModelStore::HeldStores> held_models =
        std::make_shared<ModelStore::HeldStores>();
    UnsatCoreStore* core_store = nullptr;
    std::vector<Term_ const*> assertion_stack;
    std::uint64_t processed = 0;
    std::vector<std::int32_t> stack_groups;
    std::vector<Term_ const*> activation_labels;
    // By shallow level: how many lemma literals the theory manager listed at its push.
    std::vector<std::size_t> lemma_literal_marks;
    std::uint64_t next_label_index = 1;
    itp::AtomClassifier* classifier = nullptr;
    ClassifierSink* classifier_sink = nullptr;
    // The groups and the current group a rebuild that keeps the assertions gives the new
    // classifier; reset_assertions starts from none.
    int kept_itp_groups = 0;
    int kept_itp_current = -1;
    std::int32_t status = -1;
    proof::Proof* last_proof = nullptr;
    bool interrupted = false;
    // Held during checks and freed first when one runs out of memory, so that answering it
    // (the exception's message, the rebuild) finds memory to work with.
    std::unique_ptr<char[]> memory_reserve;
    // The polarity checker holds a level with the last check's assumptions on top.
    bool assumption_frame = false;
    ApiTracer* tracer = nullptr;
    std::ostream* trace_stream = nullptr;

    bool tracing_disabled = false;
    // The caller's assumptions of the last unsatisfiable search that the engine used, in the
    // engine's order; empty when the assertions alone were refuted.
    std::vector<TheoryLit> failed;
    // What the last check answered is no longer asked about (its level is gone).
    void forget_answer();
    // The SAT literal of each of the caller's assumptions of the current check.
    std::vector<std::pair<dpll::Lit, TheoryLit>> assumed;
    // The caller's assumed atoms of the last check, for its model.
    std::vector<Term_ const*> checked_assumptions;
    // Push entries on `assertion_stack`.
    std::size_t push_count = 0;
    // (push depth, termination message) of each assertion a limit stopped, oldest first.
    std::vector<std::pair<std::size_t, std::string>> stopped_assertions;
    // Throws the newest stopped assertion's termination (no answer, no model), when there is
    // one.
    void stop_at_stopped_assertion();
    void drop_engine_after_memout();
    // The push depth of the last check; its core and failed assumptions are gone once a pop
    // goes below it or the assertions are reset.
    std::size_t answer_depth = 0;
    bool answer_gone = false;
    // (depth, operator name) for each operator of a converted formula that nothing decides;
    // depths never decrease along the list.
    std::vector<std::pair<int, const char*>> missing;
    // Scratch of the operator walk: marks by term id, cleared through `walk_touched`.
    std::vector<bool> walk_marks;
    std::vector<Term_ const*> walk_stack, walk_touched;
};

}  // namespace tarn

#include "api/apitracer.h"

namespace tarn {

template <class F>
void Environment::trace(F&& f) {
    if (!tracer || tracing_disabled) return;
    try {
        f(*tracer);
    } catch (const Exception& e) {
        tracing_disabled = true;
        logger("ENV") << loglevel(1) << "WARNING: API call tracing failed: " << e.get_msg()
                      << ", tracing disabled" << endlog;
    }
}

}  // namespace tarn
