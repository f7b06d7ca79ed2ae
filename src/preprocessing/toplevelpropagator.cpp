// One call: rewrite the formula with what is known, then iterate candidate search, ordering
// and rewriting. Ordering ranks the candidate variables by a depth-first walk of their
// dependencies (explicit stack); a dependency met while in progress closes a cycle and is
// erased, so the accepted map is acyclic and each value can be resolved in one pass.
#include "preprocessing/toplevelpropagator.h"

#include <algorithm>
#include <cassert>

#include "preprocessing/tpsubstitutions.h"
#include "terms/termmanager.h"
#include "util/logger.h"
#include "util/sort.h"
#include "util/terminationtest.h"

namespace tarn {

ToplevelPropagator::subst_check_fun::~subst_check_fun() = default;

// Default for finders that override only the keep-reporting form; it recognises nothing, so an
// atom that falls through to it yields no candidate.
bool ToplevelPropagator::subst_check_fun::operator()(ToplevelPropagator*, TermManager*,
                                                     Term_ const*, Term_ const**, Term_ const**) {
    return false;
}

// Forwards to the five-argument form, so a finder that never keeps its equation can ignore the
// flag. *keep is cleared first because the forwarded call has no way to set it.
bool ToplevelPropagator::subst_check_fun::operator()(ToplevelPropagator* p, TermManager* mgr,
                                                     Term_ const* atom, Term_ const** var,
                                                     Term_ const** value, bool* keep) {
    *keep = false;
    return (*this)(p, mgr, atom, var, value);
}

bool ToplevelPropagator::subst_check_fun::is_expensive() const { return false; }

void ToplevelPropagator::poll() {
    // The counter advances only while a test is set. The mask selects calls 1024, 2048 and so on,
    // and unsigned wrap-around does not disturb that spacing, since 1024 divides the wrap modulus.
    if (termination_test && (++poll_count & 0x3ff) == 0) (*termination_test)();
}

// Searches for var on the way down and, when the cache is in use, records on the way up the lowest
// and highest leaf id below each term. With leaves 5 and 9, f(a, b) gets the range 5 to 9: a
// search for id 12 then skips f at once, while one for id 7 enters f and is turned away at both
// leaves, whose ranges are 5 to 5 and 9 to 9.
int ToplevelPropagator::OccursCallback::visit(Term_ const* t, bool pre) {
    if (pre) {
        owner->poll();
        if (use_range_cache) {
            auto it = ranges->find(t);
            if (it != ranges->end()) {
                const std::uint64_t id = var->get_id();
                if (id < it->second.first || id > it->second.second) return 1;
            }
        }
        if (t == var) {
            found = true;
            return 0;
        }
        // Every proper subterm is older than its parent.
        if (!plain && t->get_id() < var->get_id()) return 1;
        return 2;
    }
    // A cached range depends only on the term, not on var, so later searches for other variables
    // can reuse it.
    if (use_range_cache && ranges->find(t) == ranges->end()) {
        if (t->get_arity() == 0) {
            (*ranges)[t] = {t->get_id(), t->get_id()};
        } else {
            std::uint64_t lo = UINT64_MAX;
            std::uint64_t hi = 0;
            for (Term_ const* c : *t) {
                auto it = ranges->find(c);
                // A child skipped by the id test on the way down has no range yet. The parent must
                // then stay uncached as well, because a range missing one child's leaves could
                // wrongly rule out a later variable.
                if (it == ranges->end()) return 1;
                lo = std::min(lo, it->second.first);
                hi = std::max(hi, it->second.second);
            }
            (*ranges)[t] = {lo, hi};
        }
    }
    return 1;
}

int ToplevelPropagator::SeenVarsCallback::visit(Term_ const* t, bool pre) {
    if (pre) {
        owner->poll();
        // A filter, when set, replaces the predicate altogether: dependency collection matches the
        // candidate variables, while find_consts matches as_constant.
        if (filter ? filter->find(t) != filter->end() : (owner->*pred)(t)) out->insert(t);
    }
    return 2;
}

int ToplevelPropagator::PartialFunCallback::visit(Term_ const* t, bool pre) {
    if (pre && mgr->get_tag(t->get_symbol()) == SymbolTag::DIVIDE) {
        found = true;
        return 0;
    }
    return 2;
}

// An array sort is judged by its index sort, and only one level is unwrapped. A sort the solvers
// do not decide is never small, whatever its domain size.
bool ToplevelPropagator::SmallChoiceCallback::small(Type const* sort) const {
    Type const* index;
    if (mgr->is_array_type(sort, &index)) sort = index;
    if ((!bit_vectors && mgr->is_bv_type(sort)) ||
        (!floats && (mgr->is_fp_type(sort) || sort == mgr->get_fprounding_type()))) {
        return false;
    }
    return mgr->is_small_domain_type(sort);
}

// An array over a floating-point index, also as the index or element of another array, which
// the engine refuses: eliminated, the definition is only evaluated, so it must not be kept.
bool ToplevelPropagator::SmallChoiceCallback::fp_indexed(Type const* sort) const {
    Type const* index = nullptr;
    Type const* element = nullptr;
    // Called for every term visited: most sorts are no arrays, and need no walk.
    if (!mgr->is_array_type(sort, &index, &element)) return false;
    if (mgr->is_fp_type(index)) return true;
    // Sorts nest as deep as the declarations: an explicit walk.
    std::vector<Type const*> walk{index, element};
    while (!walk.empty()) {
        Type const* t = walk.back();
        walk.pop_back();
        if (!mgr->is_array_type(t, &index, &element)) continue;
        if (mgr->is_fp_type(index)) return true;
        walk.push_back(index);
        walk.push_back(element);
    }
    return false;
}

// The walk goes on after a hit, because an array over a floating-point index found later must
// still veto the result. Only refusal ends it early.
int ToplevelPropagator::SmallChoiceCallback::visit(Term_ const* t, bool pre) {
    if (!pre || refused) return refused ? 0 : 2;
    Symbol const* s = t->get_symbol();
    if (fp_indexed(s->get_output_type())) {
        refused = true;
        return 0;
    }
    if (found || t->get_arity() == 0 ||
        !((functions && mgr->is_uninterpreted_function(s)) ||
          (arrays && (mgr->is_array_read(s) || mgr->is_array_write(s))))) {
        return 2;
    }
    // The argument sorts count as much as the result sort: a read with a small index sort
    // qualifies even when the element sort is large.
    found = small(s->get_output_type());
    for (std::size_t i = 0; i < t->get_arity() && !found; ++i) {
        found = small(t->get_child(i)->get_symbol()->get_output_type());
    }
    return 2;
}

// The visitors hold the addresses of the callback members, which is one reason the object cannot
// be copied. They also share the manager's marks, so a callback must not start another of these
// walks.
ToplevelPropagator::ToplevelPropagator(TermManager* mgr, RewriteStack* stack, bool model_generation,
                                       bool register_standard, bool division_is_partial)
    : mgr(mgr),
      rewrite_stack(stack),
      model_generation(model_generation),
      logger(new Logger()),
      occurs_cb{this, nullptr, &range_cache},
      seen_cb{this, &ToplevelPropagator::as_constant},
      partial_cb{mgr, division_is_partial},
      occurs_visitor(&occurs_cb, true, &mgr->get_visit_marks()),
      seen_visitor(&seen_cb, true, &mgr->get_visit_marks()),
      partial_visitor(&partial_cb, true, &mgr->get_visit_marks()),
      small_cb{mgr},
      small_visitor(&small_cb, true, &mgr->get_visit_marks()) {
    if (register_standard) tpsubst::register_standard_substitutions(this);
}

// A finder is deleted once per registration, so the same object must not be registered under two
// tags or twice under one.
ToplevelPropagator::~ToplevelPropagator() {
    if (owns_logger) delete logger;
    for (auto& e : finders) {
        for (subst_check_fun* f : e.second) delete f;
    }
}

void ToplevelPropagator::set_logger(Logger* l) {
    // The replaced logger is deleted only if it is the propagator's own; clearing the flag
    // afterwards leaves the caller's logger alone here and in the destructor.
    if (owns_logger) delete logger;
    logger = l;
    owns_logger = false;
}

void ToplevelPropagator::register_substitution(SymbolTag::tag tag, subst_check_fun* f) {
    finders[tag].push_back(f);
}

Logger& ToplevelPropagator::log(int level) {
    return (*logger)("TOPLEVELPROP") << loglevel(level) << "TOPLEVELPROP - ";
}

bool ToplevelPropagator::as_constant(Term_ const* t) const {
    Symbol const* s = t->get_symbol();
    return mgr->is_constant(s) && !mgr->is_enum_value(s);
}

Term_ const* ToplevelPropagator::get_subst_value(Term_ const* t) const {
    auto it = subst_map.find(t);
    assert(it != subst_map.end());
    return it->second;
}

Term_ const* ToplevelPropagator::get_substitution(Term_ const* t) {
    auto it = subst_map.find(t);
    if (it == subst_map.end()) return nullptr;
    // Recorded values may mention variables eliminated in later iterations or calls, so they are
    // resolved on demand. This clears memo, so it must not run in the middle of another
    // substitution pass.
    return perform_substitutions_fixpoint(it->second, subst_map);
}

// A null entry marks the start of a level; the terms above it are the ones first seen in that
// level.
void ToplevelPropagator::push_backtrack_point() { seen_undo.push_back(nullptr); }

void ToplevelPropagator::pop_backtrack_point() {
    // Removes terms down to and including the nearest marker. With no marker left, the whole log
    // is undone.
    while (!seen_undo.empty()) {
        Term_ const* t = seen_undo.back();
        seen_undo.pop_back();
        if (!t) break;
        seen.erase(t);
    }
}

bool ToplevelPropagator::occurs(Term_ const* var, Term_ const* t, bool plain) {
    if (candidate_search) return false;
    if (!plain && var->get_id() > t->get_id()) return false;
    occurs_cb.var = var;
    occurs_cb.plain = plain;
    occurs_cb.found = false;
    // Ranges hold leaf ids only, so they can rule out a variable of arity 0 but say nothing about
    // a compound one.
    occurs_cb.use_range_cache = !plain && var->get_arity() == 0;
    occurs_visitor.visit(t, true);
    return occurs_cb.found;
}

void ToplevelPropagator::find_consts(Term_ const* t, TermSet& out) {
    seen_cb.out = &out;
    seen_cb.filter = nullptr;
    seen_visitor.visit(t, true);
}

bool ToplevelPropagator::has_small_choices(Term_ const* t) {
    small_cb.found = false;
    small_cb.refused = false;
    small_visitor.visit(t, true);
    // A refusal outweighs a hit, whichever came first in the walk.
    return small_cb.found && !small_cb.refused;
}

bool ToplevelPropagator::has_partial_functions(Term_ const* t) {
    partial_cb.found = false;
    if (!partial_cb.division_is_partial) return false;
    partial_visitor.visit(t, true);
    return partial_cb.found;
}

// Rebuilds t bottom-up with an explicit stack. Results stay in memo across calls, so callers must
// clear it before switching to a map that would give different results for terms already there.
Term_ const* ToplevelPropagator::perform_substitutions(Term_ const* t, const TermMap& map) {
    if (map.empty()) return t;
    auto done = [&](Term_ const* n) -> bool {
        if (memo.find(n) != memo.end()) return true;
        auto it = map.find(n);
        if (it != map.end()) {
            // The value is taken as it stands. With x -> y and y -> 3, one pass over x gives y,
            // and only a second pass gives 3.
            memo[n] = it->second;
            return true;
        }
        if (n->get_arity() == 0) {
            memo[n] = n;
            return true;
        }
        return false;
    };
    if (done(t)) return memo[t];
    subst_stack.clear();
    subst_stack.push_back(t);
    while (!subst_stack.empty()) {
        Term_ const* n = subst_stack.back();
        // A shared subterm can be pushed by several parents before it is processed; the later
        // copies are dropped here.
        if (memo.find(n) != memo.end()) {
            subst_stack.pop_back();
            continue;
        }
        bool ready = true;
        for (Term_ const* c : *n) {
            if (!done(c)) {
                subst_stack.push_back(c);
                ready = false;
            }
        }
        // The term stays on the stack beneath its unfinished children and is examined again once
        // they have results.
        if (!ready) continue;
        subst_stack.pop_back();
        if (termination_test) (*termination_test)();
        subst_args.clear();
        bool changed = false;
        for (Term_ const* c : *n) {
            Term_ const* r = memo[c];
            changed |= r != c;
            subst_args.push_back(r);
        }
        // An unchanged term is returned as the same pointer, which the fixpoint tests in this
        // class rely on.
        memo[n] = changed ? mgr->make_term(n->get_symbol(), subst_args) : n;
    }
    return memo[t];
}

// Repeats passes until the term no longer changes. This ends only if the map is acyclic: x -> y
// with y -> x would alternate forever. The memo may carry over between passes because the map
// stays the same.
Term_ const* ToplevelPropagator::perform_substitutions_fixpoint(Term_ const* t,
                                                                const TermMap& map) {
    memo.clear();
    for (;;) {
        Term_ const* r = perform_substitutions(t, map);
        if (r == t) return t;
        t = r;
    }
}

bool ToplevelPropagator::is_substitution(Term_ const* atom, Term_ const** var, Term_ const** value,
                                         bool* keep) {
    auto it = finders.find(mgr->get_tag(atom->get_symbol()));
    if (it == finders.end()) return false;
    for (subst_check_fun* f : it->second) {
        // Expensive finders are asked only in the first iteration of a call; operator() switches
        // them off after it.
        if (!expensive_finders && f->is_expensive()) continue;
        if ((*f)(this, mgr, atom, var, value, keep)) return true;
    }
    return false;
}

void ToplevelPropagator::find_candidate_substitutions(Term_ const* f,
                                                      std::vector<TermPair>& candidates,
                                                      DepMap& deps) {
    memo.clear();
    // Starts from the protected terms, including variables whose equations were kept in earlier
    // iterations. Finders consult this set through is_forbidden.
    forbidden = protected_terms;
    // Restores the flag even when a termination request is thrown, so that occurs() does not go on
    // answering false.
    struct SearchFlag {
        bool& flag;
        bool saved;
        explicit SearchFlag(bool& f) : flag(f), saved(f) { flag = true; }
        ~SearchFlag() { flag = saved; }
    } search(candidate_search);
    scratch.clear();
    candidate_vars.clear();
    work_stack.clear();
    work_stack.push_back(f);
    while (!work_stack.empty()) {
        Term_ const* t = work_stack.back();
        work_stack.pop_back();
        if (!scratch.insert(t).second) continue;
        poll();
        if (t->get_symbol() == mgr->get_and_symbol()) {
            // Pushed in reverse so that conjuncts are offered from left to right, which decides
            // the definition that wins for a variable with several.
            for (std::size_t i = t->get_arity(); i-- > 0;) work_stack.push_back(t->get_child(i));
            continue;
        }
        Term_ const* x = nullptr;
        Term_ const* v = nullptr;
        bool keep = false;
        if (!is_substitution(t, &x, &v, &keep)) continue;
        // The first definition of a variable wins. Given x = 3 and then x = 5, only x := 3 is a
        // candidate; the second atom stays in the formula and is rewritten to 3 = 5.
        if (!candidate_vars.insert(x).second) continue;
        if (model_generation && !keep) keep = has_partial_functions(v) || has_small_choices(v);
        candidates.emplace_back(x, v, keep);
        log(2) << "candidate: " << x << " --> " << v << endlog;
    }
    // Runs after the search because dependencies are filtered by candidate_vars, which must be
    // complete by then.
    for (const TermPair& c : candidates) compute_subst_dependencies(c, deps);
}

// Records the candidate variables that occur in the value. The variable itself is included if it
// occurs there, so x := f(x) shows up as a cycle of length one.
void ToplevelPropagator::compute_subst_dependencies(const TermPair& c, DepMap& deps) {
    TermSet& d = deps[c.first];
    seen_cb.out = &d;
    seen_cb.filter = &candidate_vars;
    seen_visitor.visit(c.value(), true);
    seen_cb.filter = nullptr;
}

// Ranks dependencies before their dependents, then fills the map in rank order. For x := f(y), y
// := g(z), z := 3 the ranks are z 1, y 2, x 3, and the map becomes z -> 3, y -> g(3), x ->
// f(g(3)).
void ToplevelPropagator::prepare_substitution_map(std::vector<TermPair>& candidates, DepMap& deps,
                                                  TermMap& map) {
    rank.clear();
    scratch.clear();  // now: the erased variables
    work_stack.clear();
    int next = 1;
    for (std::size_t i = candidates.size(); i-- > 0;) {
        Term_ const* x = candidates[i].first;
        if (rank.find(x) != rank.end()) continue;
        work_stack.push_back(x);
        while (!work_stack.empty()) {
            Term_ const* s = work_stack.back();
            auto r = rank.find(s);
            if (r != rank.end() && r->second != 0) {
                work_stack.pop_back();
                continue;
            }
            // Rank 0 means in progress: the variable is on the current dependency path. Final
            // ranks start at 1, so the two cannot be confused.
            rank[s] = 0;
            bool pushed = false;
            auto ds = deps.find(s);
            if (ds != deps.end()) {
                for (Term_ const* d : ds->second) {
                    auto rd = rank.find(d);
                    if (rd == rank.end()) {
                        work_stack.push_back(d);
                        pushed = true;
                    } else if (rd->second == 0) {
                        // Erasing the variable that closes the cycle is enough to break it. For x
                        // := f(y), y := g(x), the walk starts at y, the last candidate, and meets
                        // y again from x: y is erased and x -> f(y) remains.
                        if (scratch.insert(d).second) {
                            log(2) << "erased: " << d << endlog;
                        }
                    }
                }
            }
            if (!pushed) {
                work_stack.pop_back();
                rank[s] = next++;
            }
        }
    }
    map.clear();
    sortimpl::sort(candidates.data(), candidates.size(), TopoSort_lt{&rank});
    // Finders may have filled memo through resolve() with the previous map. From here it can be
    // shared while the map grows, because a value is rewritten only after all the variables it
    // depends on are either in the map or erased.
    memo.clear();
    for (const TermPair& c : candidates) {
        Term_ const* x = c.first;
        if (scratch.find(x) != scratch.end()) continue;
        Term_ const* v = c.value();
        auto ds = deps.find(x);
        if (ds != deps.end() && !ds->second.empty()) v = perform_substitutions(v, map);
        map[x] = v;
        log(2) << "subst: " << x << " --> " << v << endlog;
        if (c.keep()) {
            kept_equations.emplace_back(x, v);
        } else if (subst_map.find(x) != subst_map.end()) {
            // A second value for a recorded variable: keep the first (an older step reads it)
            // and let the formula carry the equation between the two.
            log(2) << "BAD: " << x << endlog;
            log(2) << "PREVIOUS SUBST:" << endlog;
            for (const auto& e : subst_map) {
                log(2) << e.first << " --> " << e.second << endlog;
            }
            conflicting.emplace_back(x, v);
        } else if (rewrite_stack) {
            // The step reads its value from subst_map, which operator() fills only at the end of
            // the iteration, so dst() must not be called before then.
            rewrite_stack->push_rewrite(ToplevelpropRewriteStep(this, x));
        }
    }
}

Term_ const* ToplevelPropagator::operator()(Term_ const* f, int limit) {
    TermManager::SettingsScope settings(mgr);
    mgr->set_type_checking(false);

    current_constants.clear();
    f = perform_substitutions_fixpoint(f, subst_map);
    // Collected before any elimination, so constants this call removes still count as seen for
    // later formulas.
    find_consts(f, current_constants);
    expensive_finders = true;
    std::vector<Term_ const*> reassert;
    std::vector<TermPair> candidates;
    DepMap deps;
    // Boolean terms are equated with iff, all others with equality.
    auto equation = [this](Term_ const* a, Term_ const* b) {
        return a->get_symbol()->get_output_type() == mgr->get_bool_type() ? mgr->make_iff(a, b)
                                                                          : mgr->make_equal(a, b);
    };
    for (int n = 0; limit <= 0 || n < limit; ++n) {
        log(2) << "iter: " << n << endlog;
        candidates.clear();
        deps.clear();
        memo.clear();
        conflicting.clear();
        find_candidate_substitutions(f, candidates, deps);
        prepare_substitution_map(candidates, deps, iteration_map);
        memo.clear();
        Term_ const* g = perform_substitutions(f, iteration_map);
        for (std::size_t i = kept_equations.size(); i-- > 0;) {
            Term_ const* x = kept_equations[i].first;
            // With x still in the map, the next line would turn x into its own value and the
            // equation would become trivial. Erasing it also keeps x out of subst_map below.
            iteration_map.erase(x);
            Term_ const* o = perform_substitutions_fixpoint(x, iteration_map);
            g = mgr->make_and(g, equation(o, kept_equations[i].second));
            // Protection lets finders refuse this variable in later iterations; otherwise the
            // equation just conjoined could be picked up again each time.
            set_protected(o);
        }
        kept_equations.clear();
        expensive_finders = false;
        for (const auto& bad : conflicting) {
            // Removed so that the loop below does not overwrite the value recorded first.
            iteration_map.erase(bad.first);
            Term_ const* old = perform_substitutions_fixpoint(subst_map[bad.first], subst_map);
            g = mgr->make_and(g, equation(old, bad.second));
        }
        for (const auto& e : iteration_map) {
            // At this point seen holds only constants of earlier formulas, since those of the
            // current one are added at the end of the call.
            if (seen.find(e.first) != seen.end()) reassert.push_back(e.first);
            subst_map[e.first] = e.second;
        }
        // Compared after the kept and conflicting equations are conjoined, so an iteration that
        // only puts back what it took out counts as no change.
        const bool fixpoint = g == f;
        f = g;
        if (fixpoint) break;
    }
    // Done after the loop, because an equation added inside it would be offered to the finders as
    // a new candidate. If an earlier formula mentions x and this one fixes x to 3, the result
    // gains x = 3. Values are resolved again since later iterations may have eliminated variables
    // in them.
    for (Term_ const* w : reassert) {
        Term_ const* u = perform_substitutions_fixpoint(subst_map[w], subst_map);
        f = mgr->make_and(f, equation(w, u));
    }
    iteration_map.clear();
    for (Term_ const* t : current_constants) {
        // Only constants new to the set are logged, so a pop never removes one that an outer level
        // had already seen.
        if (seen.insert(t).second) seen_undo.push_back(t);
    }
    range_cache.clear();
    work_stack.clear();
    scratch.clear();
    candidate_vars.clear();
    rank.clear();
    current_constants.clear();
    return f;
}

}  // namespace tarn
