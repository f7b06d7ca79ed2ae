// `ToplevelPropagator`: eliminates uninterpreted constants whose value a top-level fact of an
// asserted formula fixes. The conjuncts of a formula (reached from the root through `and` only)
// are offered to the registered substitution finders; their candidates x := v are ordered so
// that every value is expressed without variables eliminated in the same iteration, cyclic ones
// are dropped, and the formula is rewritten; iterations repeat until nothing changes or the
// limit is reached. The atom that gave a substitution stays and simplifies away once rewritten.
//
// Substitutions are remembered: every later formula is first rewritten with all of them. Each
// recorded one is pushed on the rewrite stack (when there is one) as a
// `ToplevelpropRewriteStep`, whose undo removes it again when the stack pops. The seen set (the
// constants of earlier formulas) follows push/pop itself; when a later formula eliminates a
// constant that an earlier one mentions, the equation between the constant and its value is
// conjoined to the result so the earlier formulas stay consistent.
//
// The three visitors share the term manager's visit marks: no other walk over those marks may
// run during a call. Every walk is iterative. A termination request thrown while rewriting
// leaves the propagator unusable except for destruction.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "terms/rewritestack.h"
#include "terms/symboltag.h"
#include "terms/term.h"
#include "terms/termvisitor.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TermManager;
class TerminationTest;

class ToplevelPropagator {
  public:
    using TermMap = hsh::HashMap<Term_ const*, Term_ const*>;
    using TermSet = hsh::HashSet<Term_ const*>;

    // A finder: recognises one shape of top-level atom that fixes a constant. The propagator
    // always calls the keep-reporting operator; a finder overrides it only when it needs the
    // keep flag (the equation then stays in the formula and nothing is recorded).
    class subst_check_fun {
      public:
        virtual ~subst_check_fun();
        virtual bool operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                Term_ const** var, Term_ const** value);
        virtual bool operator()(ToplevelPropagator* p, TermManager* mgr, Term_ const* atom,
                                Term_ const** var, Term_ const** value, bool* keep);
        virtual bool is_expensive() const;
        virtual std::string get_signature() const = 0;
    };

    // A candidate: the variable and the value, the keep flag in the value's lowest bit.
    struct TermPair {
        Term_ const* first;
        std::uintptr_t second;
        TermPair(Term_ const* var, Term_ const* value, bool keep)
            : first(var), second(reinterpret_cast<std::uintptr_t>(value) | std::uintptr_t(keep)) {}
        Term_ const* value() const {
            return reinterpret_cast<Term_ const*>(second & ~std::uintptr_t(1));
        }
        bool keep() const { return second & 1; }
    };

    // Orders candidates by the rank of their variable (a missing rank reads as 0).
    struct TopoSort_lt {
        const hsh::HashMap<Term_ const*, int>* rank;
        int get(Term_ const* t) const {
            auto it = rank->find(t);
            return it == rank->end() ? 0 : it->second;
        }
        bool operator()(const TermPair& a, const TermPair& b) const {
            return get(a.first) < get(b.first);
        }
    };

    struct OccursCallback {
        ToplevelPropagator* owner;
        Term_ const* var = nullptr;
        hsh::HashMap<Term_ const*, std::pair<std::uint64_t, std::uint64_t>>* ranges;
        bool plain = false;
        bool found = false;
        bool use_range_cache = false;
        int visit(Term_ const* t, bool pre);
    };

    struct SeenVarsCallback {
        ToplevelPropagator* owner;
        bool (ToplevelPropagator::*pred)(Term_ const*) const;
        TermSet* out = nullptr;
        TermSet* filter = nullptr;
        int visit(Term_ const* t, bool pre);
    };

    struct PartialFunCallback {
        TermManager* mgr;
        bool division_is_partial;
        bool found = false;
        int visit(Term_ const* t, bool pre);
    };
    // Finds an application of a function or an array operator over a small sort (see
    // TermManager::is_small_domain_type), or over arrays indexed by one.
    struct SmallChoiceCallback {
        TermManager* mgr;
        // Whether solvers decide applications of functions, array operators, bit-vectors, and
        // floating point with its rounding modes: without one, the engine refuses what a kept
        // equation brings it, so those do not count.
        bool functions = true;
        bool arrays = true;
        bool bit_vectors = true;
        bool floats = true;
        bool found = false;
        bool refused = false;  // an array over a floating-point index
        int visit(Term_ const* t, bool pre);
        bool small(Type const* sort) const;
        bool fp_indexed(Type const* sort) const;
    };

    // `stack` may be null: nothing is recorded and substitutions are never undone. With
    // model_generation, a value holding a partial function (a division, when
    // division_is_partial) keeps its equation; so does one holding a function or array
    // application over a small sort, whose values the engine then decides, unless it holds
    // an array over a floating-point index, which the engine refuses.
    ToplevelPropagator(TermManager* mgr, RewriteStack* stack, bool model_generation,
                       bool register_standard, bool division_is_partial);
    virtual ~ToplevelPropagator();
    ToplevelPropagator(const ToplevelPropagator&) = delete;
    ToplevelPropagator& operator=(const ToplevelPropagator&) = delete;

    // Uses `l` (not owned) instead of the propagator's own logger.
    void set_logger(Logger* l);
    // Whether solvers decide function applications, array operators, bit-vectors and floating
    // point (all by default): a definition is kept for its choices over small sorts only where
    // the engine decides them.
    void set_decided_operators(bool functions, bool arrays, bool bit_vectors, bool floats) {
        small_cb.functions = functions;
        small_cb.arrays = arrays;
        small_cb.bit_vectors = bit_vectors;
        small_cb.floats = floats;
    }
    void set_termination_test(TerminationTest const* t) { termination_test = t; }
    // Polls the termination test every 1024 calls: the walks over a formula call it per term.
    void poll();
    // Takes ownership of f; finders of a tag are asked in registration order.
    void register_substitution(SymbolTag::tag tag, subst_check_fun* f);

    // Propagates one formula; limit <= 0 iterates until nothing changes.
    Term_ const* operator()(Term_ const* formula, int limit);

    void set_protected(Term_ const* t) { protected_terms.insert(t); }
    bool is_protected(Term_ const* t) const {
        return protected_terms.find(t) != protected_terms.end();
    }
    // The recorded value of t rewritten with every substitution to a fixpoint, or null.
    Term_ const* get_substitution(Term_ const* t);
    // The value recorded for t, which must have one.
    Term_ const* get_subst_value(Term_ const* t) const;
    bool is_substituted(Term_ const* t) const { return subst_map.find(t) != subst_map.end(); }
    void undo_subst(Term_ const* t) { subst_map.erase(t); }

    // Cover only the seen set; substitutions leave through the rewrite stack.
    void push_backtrack_point();
    void pop_backtrack_point();

    // Whether var occurs in t. Always false while candidates are collected (cycles are cut by
    // the ordering instead). Without plain, uses the id order and the cached id ranges.
    bool occurs(Term_ const* var, Term_ const* t, bool plain);
    // One memoised pass of map over t (values are not entered); polls the termination test.
    Term_ const* perform_substitutions(Term_ const* t, const TermMap& map);
    Term_ const* perform_substitutions_fixpoint(Term_ const* t, const TermMap& map);
    // A constant a finder introduced; it joins the constants of the current call.
    void notify_introduced_var(Term_ const* t) { current_constants.insert(t); }
    bool has_partial_functions(Term_ const* t);
    bool has_small_choices(Term_ const* t);
    void find_consts(Term_ const* t, TermSet& out);
    // An uninterpreted constant that is not an enumeration value.
    bool as_constant(Term_ const* t) const;
    bool is_substitution(Term_ const* atom, Term_ const** var, Term_ const** value, bool* keep);

    // What finders read: protection during the search, and t resolved with the substitutions
    // of the current iteration.
    bool is_forbidden(Term_ const* t) const { return forbidden.find(t) != forbidden.end(); }
    Term_ const* resolve(Term_ const* t) { return perform_substitutions(t, iteration_map); }

    // Starts a message of section "TOPLEVELPROP" at `level`, prefixed when it prints.
    Logger& log(int level);

  private:
    using DepMap = hsh::HashMap<Term_ const*, TermSet>;

    void find_candidate_substitutions(Term_ const* f, std::vector<TermPair>& candidates,
                                      DepMap& deps);
    void compute_subst_dependencies(const TermPair& c, DepMap& deps);
    void prepare_substitution_map(std::vector<TermPair>& candidates, DepMap& deps, TermMap& map);

    TermManager* mgr;
    RewriteStack* rewrite_stack;
    bool model_generation;
    Logger* logger;
    bool owns_logger = true;
    TerminationTest const* termination_test = nullptr;
    unsigned poll_count = 0;
    TermMap iteration_map;
    TermMap subst_map;
    TermMap memo;
    TermSet forbidden;
    std::vector<std::pair<Term_ const*, Term_ const*>> kept_equations;
    TermSet protected_terms;
    TermSet seen;
    std::vector<Term_ const*> seen_undo;
    TermSet current_constants;
    hsh::HashMap<SymbolTag::tag, std::vector<subst_check_fun*>> finders;
    bool expensive_finders = true;
    OccursCallback occurs_cb;
    SeenVarsCallback seen_cb;
    PartialFunCallback partial_cb;
    TermVisitor<OccursCallback> occurs_visitor;
    TermVisitor<SeenVarsCallback> seen_visitor;
    TermVisitor<PartialFunCallback> partial_visitor;
    SmallChoiceCallback small_cb;
    TermVisitor<SmallChoiceCallback> small_visitor;
    hsh::HashMap<Term_ const*, std::pair<std::uint64_t, std::uint64_t>> range_cache;
    bool candidate_search = false;
    TermSet scratch;
    TermSet candidate_vars;
    std::vector<Term_ const*> work_stack;
    hsh::HashMap<Term_ const*, int> rank;
    // Variables of this iteration that already had a recorded substitution.
    std::vector<std::pair<Term_ const*, Term_ const*>> conflicting;
    std::vector<Term_ const*> subst_stack;  // of perform_substitutions (finders run mid-walk)
    std::vector<Term_ const*> subst_args;
};

// The record of one substitution: src the variable, dst its recorded value (not resolved
// further: the model store replays newer steps first). Undo removes the substitution.
class ToplevelpropRewriteStep : public RewriteStep {
  public:
    ToplevelpropRewriteStep(ToplevelPropagator* owner, Term_ const* var) : owner(owner), var(var) {}
    void undo() override { owner->undo_subst(var); }
    Term_ const* src() const override { return var; }
    Term_ const* dst() const override { return owner->get_subst_value(var); }
    RewriteStep* new_copy() const override { return new ToplevelpropRewriteStep(owner, var); }
    void destroy() override { delete this; }
    bool is_adhoc() const override { return false; }

  private:
    ToplevelPropagator* owner;
    Term_ const* var;
};

}  // namespace tarn
