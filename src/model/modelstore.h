// ModelStore: the model of one satisfiable check of a solving context. It answers the value of
// any term and lists the model's terminal terms with their values.
//
// Built in three stages, each on demand: construction right after the check (pointers only),
// collection (`compute`: the SAT engine's atom values, the theory values of the atoms'
// terminals, the rewrite records of eliminated terms) on the first query, and the full model
// (`compute_full`: a private congruence-closure engine, the model solver, whose class
// representatives carry the values) on the first value query of a store with a theory manager.
// Every full model is checked against the formulas handed in (`add_formula`): each must
// evaluate to true, else "Invalid model".
//
// Reference counted: the creator holds one reference; `retain`/`release` add and drop others.
// A store that outlives the engine it reads from must be `detach`ed first: it then finishes its
// model and forgets every engine pointer, answering later queries from its own model solver.
// Within a store the model only grows (constraints and cached values are never removed).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termfwd.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/logger.h"

namespace tarn {

class DpllSolver;
class FreeCoder;
class PolarityChecker;
class RewriteStack;
class TermManager;
class TermNormalizer;
class TerminationTest;
class TheoryManager;
class ModelStore;
class ModelRootSelector;
class ValueMemo;

namespace euf {
class Solver;
}

// The one question the ad-hoc value rules ask of free-input elimination: whether the model may
// choose a term's value (a proxy it introduced, or a free operand of one). Tests answer it in
// place of a `FreeCoder`.
class UnconstrainedProxies {
  public:
    virtual ~UnconstrainedProxies();
    virtual bool is_proxy_for_unconstrained_term(Term_ const* t) const = 0;
};

namespace adhoccalculator {
class AdHocCalculator;
}

// The four theory settings that decide the value of partial operators in a model.
struct EvalSettings {
    int na_div_by_zero_mode = 1;
    int bv_div_by_zero_mode = 1;
    int fp_minmax_zero_mode = 4;
    int fp_to_bv_overflow_mode = 1;
};

class ModelStore {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // (atom, null, required truth value), (term, theory value, true) or (eliminated term,
    // defining term, ad hoc).
    struct ModelData {
        Term_ const* term;
        Term_ const* value;
        bool flag;
    };

    using TermPair = std::pair<Term_ const*, Term_ const*>;

    class ModelIterator {
      public:
        ModelIterator() = default;
        ModelIterator(ModelStore* store, Term_ const* const* pos) : store(store), pos(pos) {}
        // (term, its value); the value is computed at every dereference.
        const TermPair& operator*();
        const TermPair* operator->() { return &**this; }
        ModelIterator& operator++() {
            ++pos;
            return *this;
        }
        bool operator==(const ModelIterator& o) const { return pos == o.pos; }
        bool operator!=(const ModelIterator& o) const { return pos != o.pos; }

      private:
        ModelStore* store = nullptr;
        Term_ const* const* pos = nullptr;
        TermPair current{nullptr, nullptr};
    };

    // `theory_manager` null makes a Boolean-only model; the other pointers may be null too
    // (no rewrite records, no free-input elimination, no polarity filter, no normalizer).
    ModelStore(TermManager* mgr, RewriteStack* rewrite_stack, FreeCoder* free_coder,
               DpllSolver* dpll, TheoryManager* theory_manager, PolarityChecker* polarity_checker,
               TermNormalizer* normalizer);
    ~ModelStore();
    ModelStore(const ModelStore&) = delete;
    ModelStore& operator=(const ModelStore&) = delete;

    void retain() { ++refcount; }
    // Drops one reference; the store deletes itself when none is left.
    void release() {
        if (--refcount == 0) delete this;
    }
    std::int64_t get_refcount() const { return refcount; }

    // The test the long loops of collection, completion and evaluation poll (null: none); a
    // query it stops leaves the model valid, and a later query goes on from there.
    void set_termination_test(const TerminationTest* t) { termination_test = t; }
    // Replaces (and deletes) the own logger; the given one is not owned.
    void set_logger(Logger* l);
    Logger& log(int level);

    void add_formula(Term_ const* f) { formulas.push_back(f); }
    // An atom the check assumed: its value is always part of the model.
    void add_assumption(Term_ const* atom) {
        if (assumed.insert(atom).second) assumptions.push_back(atom);
    }
    // Collection; state 1.
    void compute();
    // Builds and checks the full model when only collected.
    void check_compute_full();
    // Whether every formula evaluates to true, and every arithmetic atom in it to the truth of
    // its relation over the values of its sides. A formula that does not is logged at level 2
    // (after `dump_congruence_classes` on the log's stream when that level is shown).
    bool debug_check();
    // Whether every formula holds, and every assumed atom has the truth the check gave it, over
    // the values the model prints (read from the values and function tables, not from the
    // classes). Checked once, when the full model is built.
    bool printed_values_hold();
    // The value of t over the printed values: what a query answers for an application or an
    // operator, so that it agrees with the listing.
    Term_ const* printed_value(Term_ const* t);
    // Debugging aid of a failed formula check: writes nothing (to the stream, or to standard
    // output).
    void dump_congruence_classes(std::ostream& out) const;
    void dump_congruence_classes() const;
    // The term's value: a value term, or the term itself in a Boolean-only store. Throws
    // `error` "Invalid model" when the model contradicts itself or the formulas.
    Term_ const* get_value(Term_ const* t);
    // The queries of one command: the model is checked once, when it is built.
    void hold_checks() {}
    void check_held() {}
    void drop_hold() {}
    // The value of every application of the uninterpreted function f that the model fixes in
    // no other way: the value the listing gives for arguments it does not name, and for a
    // function it does not list, the value any application takes.
    Term_ const* get_function_value(Symbol const* f);

    ModelIterator begin();
    ModelIterator end();

    // The detached stores of one owner that are still alive, so that the owner can invalidate
    // them before it frees terms. A store leaves the list when it dies; the list may outlive
    // its owner (the stores share it).
    class HeldStores {
      public:
        HeldStores() = default;
        HeldStores(const HeldStores&) = delete;
        HeldStores& operator=(const HeldStores&) = delete;
        void invalidate_all();
        std::size_t size() const { return stores.size(); }

      private:
        friend class ModelStore;
        hsh::HashSet<ModelStore*> stores;
    };

    // Finishes collection and the full model (an error is kept and raised by every later
    // query), copies the settings it reads and forgets the engine: the caller may then destroy
    // or rebuild the engine while others still hold the store. The store joins `held`, if
    // given, until it dies.
    void detach(const std::shared_ptr<HeldStores>& held = nullptr);
    // The terms the store refers to may be gone: every later query raises "Invalid model".
    // Drops the model solver now, while its terms still exist.
    void invalidate();
    bool is_detached() const { return detached; }

    int get_state() const { return state; }
    // The completion structures (model solver, root selector, value rules) without collecting
    // anything; the store then counts as built (state 2).
    void test_init_aux_structures();
    bool is_boolean_only() const { return !has_theory; }

    // Takes ownership; throws Exception "AdHoc calculations for " + tag + " already registered".
    void register_ad_hoc_rule(std::uint32_t tag, adhoccalculator::AdHocCalculator* calc);
    // The rule registered for a tag (null before the full model or for none).
    adhoccalculator::AdHocCalculator* get_ad_hoc_rule(std::uint32_t tag) const {
        auto it = calculators.find(tag);
        return it == calculators.end() ? nullptr : it->second;
    }

    // ---- the operations of the full model and of evaluation (also used by the value rules) --

    TermManager* get_term_manager() const { return mgr; }
    // Answers the free test instead of the free coder.
    void set_proxies(UnconstrainedProxies* p) { proxies = p; }
    bool is_proxy_for_unconstrained_term(Term_ const* t) const;
    bool is_good_model_value(Term_ const* t) const;
    bool should_tell_to_model_solver(Term_ const* t) const;
    // Asserts the literal in the model solver; "Invalid model" when that makes it inconsistent.
    void add_model_constraint(Term_ const* lit, bool polarity);
    // add_model_constraint (e, true) for an interface equality e; when nothing in the model
    // solver reads e as an atom, it only merges the classes of its sides.
    void add_model_equality(Term_ const* e);
    // The value of t when the model determines one, else its most evaluated form.
    Term_ const* get_normalized(Term_ const* t, bool apply_normalizer);
    // A value for t, giving values to the terminals of t that have none. With a counter, the
    // values chosen are fresh (unused in the model solver) and the counter advances.
    Term_ const* assign_free_constants(Term_ const* t, int* counter);
    // The value of v = x / 0 with x a value (null for any other v), fixed on first use.
    Term_ const* value_of_division_by_zero(Term_ const* v);
    // Gives each non-Boolean interpreted subterm of the evaluated n whose arguments are values but
    // which has none itself (an unspecified result) its type's default, so that n's value is built
    // from its parts; whether any was given.
    bool value_stuck_terms(Term_ const* n);
    // Values every class told since the last construction (modelconstruction.cpp); with
    // `fresh`, each free class takes a value no class holds, else its sort's default first.
    void value_classes(bool fresh);
    // The value of the operator, read, write, constant array or if-then-else m over the values
    // of its arguments; null when one has none or the result is no value.
    Term_ const* evaluate_member(Term_ const* m);
    // The value every application of f takes that the listing does not name (null: none yet);
    // `note_function_default` fixes it for a function that has none.
    Term_ const* function_default(Symbol const* f);
    void note_function_default(Symbol const* f, Term_ const* v);
    // Whether the sort is a declared one (its values are abstract constants).
    bool declared_sort(Type const* type) const;
    // The first abstract constant of the sort from `counter` on that no class holds.
    Term_ const* unused_abstract(Type const* type, int& counter);
    // A value of the sort that no class holds (numbers from `counter` on, abstract constants,
    // arrays of these or a default changed at one), else null.
    Term_ const* unused_value(Type const* type, int& counter);
    // Appends every term of the model solver, class by class.
    void all_model_nodes(std::vector<Term_ const*>* out);
    Term_ const* get_abstract_model_value(Term_ const* t);
    // A value term in its one form (array values canonical), with the same abstract values.
    Term_ const* one_form(Term_ const* v);
    Term_ const* make_number(const QNumber& q, Type const* type);
    // Sets a value directly (the value rules write their choices here too).
    void set_value(Term_ const* t, Term_ const* v) { put_value(t, v); }
    bool has_model_node(Term_ const* t) const;

  private:
    friend class ModelConstruction;
    friend class ModelRootSelector;
    friend struct Model_lt;
    friend class ModelTermSimplifier;

    void check_usable();
    bool all_values(const std::vector<Term_ const*>& terms) const;
    // Whether congruence over u's arguments' classes gives u's value (norm_args holds them).
    bool classes_hold_arguments(Term_ const* u) const;
    // Polls the termination test, if any (it may throw TerminationTest::terminated).
    void poll() const;
    // Deletes the model solver and its root selector.
    void release_model_solver();
    void find_terminals();
    // Keeps, with their engine values, the atoms of `unread` that the kept atoms read (the
    // conditions of their if-then-else terms), and appends them to `kept`.
    void keep_read_atoms(hsh::HashMap<Term_ const*, bool>& unread, std::vector<Term_ const*>& kept);
    void init_aux_structures();
    void register_ad_hoc_rules();
    void compute_full();
    // Drops a half-built full model; the next query collects and builds again.
    void reset_full();
    bool arith_atoms_agree(Term_ const* f, hsh::HashSet<Term_ const*>& seen);
    void tell(Term_ const* t);
    // The index of the model solver's terms by argument, kept up to date by `tell`.
    void index_parents();
    const std::vector<Term_ const*>& parents_of(Term_ const* t) const;
    Term_ const* representative(Term_ const* t);
    Term_ const* do_get_value(Term_ const* t);
    // The value of t in a built full model, cached in `values`.
    Term_ const* value_in_model(Term_ const* t);
    void init_iter_terminals();
    // nt is the application t over the values of its arguments: when t's class has a constant
    // value, that is nt's value too (a query would merge nt into t's class and find it there),
    // and it is cached without telling nt. False when that cannot be seen at once.
    bool take_congruent_value(Term_ const* t, Term_ const* nt);
    void sort_by_model_order(std::vector<Term_ const*>& terms);
    Term_ const* default_value(Type const* type);
    void put_value(Term_ const* t, Term_ const* v);
    // Grows with every change that can alter an evaluation's result.
    std::uint64_t model_changes() const;

    std::int64_t refcount = 1;
    TermManager* mgr;
    FreeCoder* free_coder;
    UnconstrainedProxies* proxies = nullptr;
    RewriteStack* rewrite_stack;
    DpllSolver* dpll;
    TheoryManager* theory_manager;
    PolarityChecker* polarity_checker;
    TermNormalizer* normalizer;
    const TerminationTest* termination_test = nullptr;
    Logger* logger;
    bool own_logger = true;
    euf::Solver* model_solver = nullptr;
    ModelRootSelector* root_selector = nullptr;
    int state = 0;
    StdTermSimplifier simplifier;

    // Whether the store has a theory manager (kept after detaching).
    bool has_theory;
    bool detached = false;
    bool invalid = false;
    std::shared_ptr<HeldStores> held_by;
    // The error the detached store's model build met, re-raised by later queries.
    std::string detach_error;
    bool detach_failed = false;
    bool detach_failed_model = false;
    // The theory settings the evaluation layer reads (copied, so a detached store keeps them).
    bool has_config = false;
    EvalSettings theory_config;

    std::vector<Term_ const*> formulas;
    hsh::HashSet<Term_ const*> assumed;
    std::vector<Term_ const*> assumptions;
    // The assumed atoms with the truths the check gave them.
    std::vector<std::pair<Term_ const*, bool>> assumed_truths;
    std::vector<Term_ const*> formula_terminals;
    std::vector<Term_ const*> atom_terminals;
    std::vector<std::int32_t> atom_vars;
    std::vector<Term_ const*> iter_terms;
    bool iter_built = false;
    // The printed values of the state: the listed applications' values, and every term
    // evaluated over them so far.
    hsh::HashMap<Term_ const*, Term_ const*> printed_table;
    hsh::HashMap<Term_ const*, Term_ const*> printed_memo;
    bool printed_ready = false;
    bool iter_building = false;
    // The value of every application of a function that the model fixes in no other way:
    // the value of its first entry in the iteration list (the one a listing shows for all
    // other arguments), or the value chosen first for a function the list does not show.
    hsh::HashMap<Symbol const*, Term_ const*> function_defaults;
    hsh::HashMap<Term_ const*, Term_ const*> values;
    hsh::HashMap<Type const*, Term_ const*> abstract_values;
    hsh::HashMap<std::uint32_t, adhoccalculator::AdHocCalculator*> calculators;
    std::vector<ModelData> theory_data;
    std::vector<ModelData> rewrite_data;

    // Evaluation scratch: the cache and the in-progress set are stamped, so starting over costs
    // nothing however large they are. The cache is started over only when the model changed
    // since the last evaluation (`model_changes`); the in-progress set at every evaluation.
    std::vector<Term_ const*> norm_stack;
    std::vector<Term_ const*> norm_args;
    std::vector<Term_ const*> ite_walk;
    hsh::HashSet<Term_ const*> ite_seen;
    hsh::HashMap<Term_ const*, std::pair<std::uint64_t, Term_ const*>> norm_cache;
    // Array values `one_form` gave: in their one form already, so neither it nor an evaluation
    // walks them again (a long chain of writes would be rebuilt at every prefix).
    hsh::HashSet<Term_ const*> one_forms;
    hsh::HashMap<Term_ const*, std::uint64_t> in_progress;
    std::uint64_t norm_stamp = 0;
    std::uint64_t progress_stamp = 0;
    std::uint64_t value_writes = 0;
    std::uint64_t cache_changes = ~std::uint64_t(0);
    TermSimplifier* cache_simplifier = nullptr;
    bool cache_flag = false;
    // Visit marks of the terminal walks, all clear between walks.
    std::vector<bool> walk_marks;
    // The construction's work list: the nodes told since the full model began, and how far
    // the construction has valued them.
    std::vector<Term_ const*> told;
    std::size_t told_done = 0;
    // The next fresh value's number, shared by every sort (numerals, abstract constants).
    int fresh_counter = 0;
    // The model solver's terms by argument (`index_parents`, then `tell`).
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> parents;
    hsh::HashSet<Term_ const*> parents_seen;
    std::vector<Term_ const*> parents_walk;
    bool parents_indexed = false;
    std::unique_ptr<ValueMemo> value_memo;
};

// Releases a store reference on scope exit (null allowed).
class ModelRef {
  public:
    ModelRef() = default;
    explicit ModelRef(ModelStore* m) : m(m) {}
    ~ModelRef() {
        if (m) m->release();
    }
    ModelRef(ModelRef&& o) noexcept : m(o.m) { o.m = nullptr; }
    ModelRef& operator=(ModelRef&& o) noexcept {
        std::swap(m, o.m);
        return *this;
    }
    ModelRef(const ModelRef&) = delete;
    ModelRef& operator=(const ModelRef&) = delete;
    ModelStore* get() const { return m; }
    ModelStore* operator->() const { return m; }
    explicit operator bool() const { return m != nullptr; }

  private:
    ModelStore* m = nullptr;
};

}  // namespace tarn
