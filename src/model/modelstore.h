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
    // Debugging aid of a failed formula check: writes nothing (to the stream, or to standard
    // output).
    void dump_congruence_classes(std::ostream& out) const;
    void dump_congruence_classes() const;
    // The term's value: a value term, or the term itself in a Boolean-only store. Throws
    // `error` "Invalid model" when the model contradicts itself or the formulas.
    Term_ const* get_value(Term_ const* t);
    // While held, a value query that gives classes new values leaves the check of the array
    // values to `check_held`: the queries of one command check the model once, before it is
    // answered. `check_held` ends the hold and throws "Invalid model" as `get_value` does.
    void hold_checks() { checks_held = true; }
    void check_held();
    void drop_hold();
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
    // Whether asserting t1 = t2 would make the model solver inconsistent (nothing changes).
    bool unmergeable_terms(Term_ const* t1, Term_ const* t2);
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
    // Gives each atom under the Boolean connectives at the top of the evaluated n that has no
    // value one (as `assign_free_constants`); false when n is no connective or has none.
    bool value_connective_atoms(Term_ const* n, int* counter);
    // Whether the evaluated t still holds a term if-then-else (its condition undecided).
    bool holds_term_ite(Term_ const* t);
    // Values the classes of t's free terms (and the free terms outside the model solver).
    void value_free_terms(Term_ const* t, int* counter);
    // Constrains t to a chosen value of its type; answers the advanced counter.
    int set_abstract_model_value(Term_ const* t, int counter, bool fresh);
    // Values the read t from its array and index (valued first); whether t got a value.
    bool value_read_from_parts(Term_ const* t, int& counter, bool fresh);
    // Whether every operand of t is valued or a constant that no engine's atom holds.
    bool over_free_constants(Term_ const* t);
    // Values the arrays under the applications over arrays in t's class from their members,
    // then evaluates the arguments of the other applications of those functions, so that one
    // over equal arrays joins t's class; whether t then has a value.
    bool value_from_equal_application(Term_ const* t, int& counter, bool fresh);
    // Values the atoms among the arguments of application t and puts each into the class of
    // its value, where congruence sees it; whether t then has a value.
    bool value_boolean_arguments(Term_ const* t, int& counter, bool fresh);
    // The element that a read of writes at index values gives when one of them writes the
    // read's index (the array under them need have no value yet); null otherwise.
    Term_ const* read_through_writes(Term_ const* r) const;
    // The same through the classes of the model solver: a class with a write at another index
    // reads on below that write, one at the read's index gives its element (valued here), a
    // constant array its element. Null when the classes do not fix the element.
    Term_ const* read_through_classes(Term_ const* r, int& counter, bool fresh);
    // Whether the index class i, not valued yet, is sure to take a value other than the value j.
    bool apart_from_value(Term_ const* i, Term_ const* j, bool fresh) const;
    // The value of an array class from a member made of writes over a constant array (the
    // value an array solver gave), valuing the index and element classes it reads; null
    // when no member qualifies.
    Term_ const* array_value_of_members(Term_ const* t, int& counter, bool fresh);
    // The value of an array class that has none from its members: the value of a write over
    // a member, else a constant array of `d`, under writes at the reads of its members and at
    // the writes of members into the class itself, valuing their index and element classes.
    Term_ const* array_value_of_reads(Term_ const* t, Term_ const* d, int& counter, bool fresh);
    // Values the operands of an interpreted operator term first; whether t has a value then.
    bool value_operands_first(Term_ const* t, int& counter, bool fresh);
    // An array value that differs from v at one index and that the class of t can take: at an
    // index no term of the model has, else (a finite index sort) at one no read of t's class
    // takes; an array element differs in a nested element. Null when there is none (an index
    // or innermost element sort of no numbers or listed values).
    Term_ const* distinct_array_value(Term_ const* t, Term_ const* v);
    // The element after value d of its sort (Bool: the other one; numbers: d + 1, wrapping in
    // a finite sort), else null.
    Term_ const* next_element(Type const* element, Term_ const* d);
    // v written at an index value no class holds with an element other than its default (v
    // itself where the sorts have no such values): a value no other class has.
    Term_ const* apart_array_value(Term_ const* v, int& counter);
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
    void init_aux_structures();
    void register_ad_hoc_rules();
    void compute_full();
    // Drops a half-built full model; the next query collects and builds again.
    void reset_full();
    // Notes an engine's value: the indices of its writes in `solver_indices` or
    // `open_solver_indices`, its bit-vector indices and elements that are no values in
    // `unvalued_classes`.
    void note_solver_value(Term_ const* value);
    // Every two of `unvalued_classes` of one sort are kept apart where the sort has room.
    void keep_unvalued_classes_apart();
    // Values the index classes of the reads and writes among `reps`' classes, each by itself
    // unless it is a read.
    void value_read_indices(const std::vector<Term_ const*>& reps, int& counter);
    bool arith_atoms_agree(Term_ const* f, hsh::HashSet<Term_ const*>& seen);
    // Whether every read, write, constant array and array equality of the model solver has
    // the value its class gives it: the element, array or truth its parts' values make.
    // A member that does not is logged at level 2.
    bool array_values_agree();
    // The value of the read, write, constant array or array equality m built from the values
    // of its parts; null for another term or when a part has no value.
    Term_ const* value_from_parts(Term_ const* m);
    void tell(Term_ const* t);
    void index_uses(Term_ const* t);
    void index_all_uses();
    // Whether a member of a's class is a write or constant array, or is read or written.
    bool class_has_array_uses(Term_ const* a);
    // The representatives of the array classes that index a read or write and have no read,
    // write or constant array of their own.
    void find_free_array_indices();
    // The k-th read or write of the array a in the index (null past the last).
    Term_ const* use_of_array(Term_ const* a, std::size_t k) const;
    void note_use(Term_ const* u);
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
    // Gives an application of an uninterpreted function without a value its function's
    // default; false when t is no such application.
    bool assign_function_default(Term_ const* t);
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
    // The full model values the indices of reads before every other class.
    bool indices_first = false;
    // Which order the build of the full model follows (0: by classes, 1: indices first, 2:
    // indices first, and reads at array indices without a value only in their own turn, 3: as
    // 2, and array constants and indices without reads or writes valued on their own).
    int build_order = 0;
    // The next class valued takes a value of its own, not one read through its reads.
    bool own_value = false;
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
    std::vector<Term_ const*> formula_terminals;
    std::vector<Term_ const*> atom_terminals;
    // The bit-vector terms of the engines' model that no solver valued (keep_unvalued_classes_apart).
    std::vector<Term_ const*> unvalued_classes;
    std::vector<std::int32_t> atom_vars;
    std::vector<Term_ const*> iter_terms;
    bool iter_built = false;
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
    hsh::HashMap<Term_ const*, std::uint64_t> in_progress;
    std::uint64_t norm_stamp = 0;
    std::uint64_t progress_stamp = 0;
    std::uint64_t value_writes = 0;
    std::uint64_t cache_changes = ~std::uint64_t(0);
    // `model_changes` when the array values were last checked against their parts.
    std::uint64_t checked_changes = ~std::uint64_t(0);
    bool checks_held = false;
    // Whether the array solver decides the arrays (else EUF alone, or nothing).
    bool arrays_enabled = true;
    // The values cached by queries while held: dropped when the check fails or is dropped.
    std::vector<Term_ const*> held_values;
    TermSimplifier* cache_simplifier = nullptr;
    bool cache_flag = false;
    // Visit marks of the terminal walks, all clear between walks.
    std::vector<bool> walk_marks;
    // The model solver's reads and writes by array argument, indexed at the first array class
    // valued from them in a full model, then at every node told after (`index_uses`); with
    // the applications of uninterpreted functions over arrays by function.
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> uses_of_array;
    hsh::HashMap<Symbol const*, std::vector<Term_ const*>> apps_over_arrays;
    hsh::HashSet<Term_ const*> free_array_indices;
    hsh::HashSet<Term_ const*> uses_seen;
    std::vector<Term_ const*> uses_walk;
    bool uses_indexed = false;
    // `array_values_agree` walks every class once per model solver, then only the nodes told
    // since (from their roots) and the array terms whose value or parts had none yet.
    bool agree_walked = false;
    hsh::HashSet<Term_ const*> agree_seen;
    std::vector<Term_ const*> agree_told;
    std::vector<Term_ const*> agree_pending;
    std::vector<Term_ const*> agree_todo;
    hsh::HashMap<Term_ const*, bool> agree_internal;
    // The reads and arrays being valued by `set_abstract_model_value`: a read values its
    // array first unless that array is already on the way (a cycle through its own value).
    hsh::HashSet<Term_ const*> valuing;
    // The terms of the kept atoms and of the engines' values (atom_terminals), for lookup.
    hsh::HashSet<Term_ const*> engine_terms;
    // The index values written in the solvers' array values, and their indices without a
    // value (witnesses of an index sort no solver values).
    hsh::HashSet<Term_ const*> solver_indices;
    hsh::HashSet<Term_ const*> open_solver_indices;
    // Operator terms whose operands are being valued (value_operands_first).
    hsh::HashSet<Term_ const*> valuing_operands;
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
