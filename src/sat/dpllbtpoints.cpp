// Backtrack points: each open point is an activation variable whose positive literal is decided
// at its own level (point i at level i + 1, below every search decision), and every clause
// added while it is open carries the negation of that literal. Popping the point removes the
// clauses that mention its variable, the variables created after it, and the variable itself.
//
// A pop first takes off the trail everything that mentions a variable about to disappear (a
// point forced false at level 0 drags the level-0 facts implied after it): those facts are
// unassigned and the ones whose reasons survive the pop are replayed, before any clause is
// released or any per-variable array shrinks.
#include <algorithm>

#include "sat/dpllpreprocessor.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"

namespace tarn {

using dpll::mk_lit;
using dpll::neg;
using dpll::var;

void DpllSolver::get_backtrack_points(std::vector<int>& out) const {
    out.clear();
    for (Lit b : btpoints) out.push_back(var(b));
}

// Decides the point literals of the levels from the current one up to `upto` points, stopping
// at a point literal that is already false (the search reports it).
void DpllSolver::decide_btpoints(std::size_t upto) {
    while (static_cast<std::size_t>(decision_level()) < upto) {
        const Lit b = btpoints[decision_level()];
        const lbool v = lit_value(b);
        if (v == l_False) return;
        new_decision_level();
        if (v.is_undef()) unchecked_enqueue(b, nullptr);
    }
}

int DpllSolver::push_backtrack_point() {
    if (solved_since_btpoint) {
        cancel_until(btpoints.empty() ? 0 : btpoints.size() - 1);
    }
    solved_since_btpoint = false;

    const int v = new_var();
    set_frozen(v, true);
    btpoints.push_back(mk_lit(v));
    btpoint_vars.insert(v);
    btpoint_clause_ids.push_back(next_clause_id);
    deps_undo.emplace_back(-1, -1);
    // The older points are decided again before the theory opens its frame, the new one after.
    if (unsat_depth < 0) decide_btpoints(btpoints.size() - 1);
    if (config->store_tlemmas) stored_tlemmas_marks.push_back(stored_tlemmas.size());
    if (ghost_filter) ghost_filter->push_backtrack_point();
    if (preprocessor) preprocessor->push_backtrack_point();
    if (theory_manager) theory_manager->push_backtrack_point();
    if (unsat_depth < 0) decide_btpoints(btpoints.size());
    return v;
}

int DpllSolver::search_btpoints() {
    while (static_cast<std::size_t>(decision_level()) < btpoints.size()) {
        const Lit b = btpoints[decision_level()];
        const lbool v = lit_value(b);
        if (v == l_True) {
            new_decision_level();
        } else if (v.is_undef()) {
            new_decision_level();
            unchecked_enqueue(b, nullptr);
            return 0;
        } else {
            analyze_final(neg(b), conflict);
            build_toplevel_conflict_proof(b);
            unsat_depth = decision_level() + 1;
            return 1;
        }
    }
    return 2;
}

// Takes off the trail every assignment from the first one on a variable >= p (the popped point
// or a variable of its frame), then replays, oldest first, the facts whose variable survives and
// whose reason survives and still implies them.
void DpllSolver::repair_trail_for_pop(int p) {
    // Found through the popped variables' trail positions: the cost is that of the pop.
    std::size_t first = trail.size();
    for (int x = p; x < next_var(); ++x) {
        const int t = trail_pos[x];
        if (t >= 0 && static_cast<std::size_t>(t) < first) first = static_cast<std::size_t>(t);
    }
    if (first == trail.size()) return;
    const int lv = level[var(trail[first])];
    if (lv > 0) {
        cancel_until(lv - 1);
        return;
    }
    cancel_until(0);

    std::vector<std::pair<Lit, Clause*>> taken;
    taken.reserve(trail.size() - first);
    for (std::size_t i = first; i < trail.size(); ++i) {
        const int x = var(trail[i]);
        taken.emplace_back(trail[i], reason[x]);
        assigns[x] = l_Undef;
        trail_pos[x] = -1;
        reason[x] = nullptr;
        if (decision[x] && x < p && !order_heap.contains(x)) order_heap.insert(x);
    }
    trail.resize(first);
    qhead = trail.size();
    if (theory_head > trail.size()) theory_head = trail.size();
    simp_assigns = -1;

    for (const auto& tr : taken) {
        const Lit l = tr.first;
        Clause* r = tr.second;
        if (var(l) >= p) continue;
        if (r == nullptr || r == lazy_reason) {
            // Facts without a clause (units, level-0 learnt units) never rest on a point:
            // every clause guarded by a point is satisfied at level 0 once that point is false.
            unchecked_enqueue(l, r);
            continue;
        }
        Clause& c = *r;
        bool ok = true;
        for (Lit q : c) {
            if (var(q) >= p) {
                ok = false;
                break;
            }
        }
        if (!ok) continue;
        if (c.size() == 2 && c[0] != l) std::swap(c[0], c[1]);
        if (c[0] != l) continue;
        for (std::uint32_t k = 1; k < c.size() && ok; ++k) ok = lit_value(c[k]) == l_False;
        if (ok && lit_value(l).is_undef()) unchecked_enqueue(l, r);
    }
}

int DpllSolver::pop_backtrack_point() {
    assert(!btpoints.empty());
    const Lit b = btpoints.back();
    const int p = var(b);

    cancel_until(btpoints.size() - 1);
    repair_trail_for_pop(p);

    if (preprocessor) {
        preprocessor->delete_saved_clauses_containing(p);
        preprocessor->drop_level_clauses_of(p);
    }
    remove_clauses_containing(p);
    while (next_var() > p + 1) {
        const int w = pop_var();
        if (theory_manager && term_for_proxy(w)) theory_manager->retract_atom(term_for_proxy(w), w);
        unproxy(w);
    }
    pop_var();
    unproxy(p);
    if (vars_at_preprocessing > p) vars_at_preprocessing = p;

    reset_var_order();
    preferred.erase(
        std::remove_if(preferred.begin(), preferred.end(), [p](int x) { return x >= p; }),
        preferred.end());
    if (model.size() > static_cast<std::size_t>(p)) model.resize(p);

    if (config->store_tlemmas) {
        const std::size_t m = stored_tlemmas_marks.back();
        stored_tlemmas_marks.pop_back();
        std::size_t j = m;
        const Lit nb = neg(b);
        for (std::size_t i = m; i < stored_tlemmas.size(); ++i) {
            Clause* c = stored_tlemmas[i];
            if (std::find(c->begin(), c->end(), nb) != c->end()) {
                c->release();
            } else {
                stored_tlemmas[j++] = c;
            }
        }
        stored_tlemmas.resize(j);
    }

    btpoint_vars.erase(p);
    btpoint_clause_ids.pop_back();
    btpoints.pop_back();
    if (unsat_depth >= 0 && btpoints.size() < static_cast<std::size_t>(unsat_depth)) {
        unsat_depth = -1;
    }

    while (!deps_undo.empty()) {
        const std::pair<int, int> d = deps_undo.back();
        deps_undo.pop_back();
        if (d.first == -1) break;
        auto it = deps.find(d.first);
        if (it != deps.end()) {
            it->second.erase(d.second);
            if (it->second.empty()) deps.erase(d.first);
        }
    }

    if (theory_manager) theory_manager->pop_backtrack_point();
    if (unsat_depth < 0) decide_btpoints(btpoints.size());
    if (ghost_filter) ghost_filter->pop_backtrack_point();
    if (preprocessor) restore_ignored_after_pop(p);
    solved_since_btpoint = false;
    return p;
}

// The clauses set aside while the popped level was the root: those of the popped point go; the
// others come back (or are dropped when satisfied at level 0), since whatever subsumed them
// under that level may have gone with it.
void DpllSolver::restore_ignored_after_pop(int p) {
    std::vector<Clause*> back;
    preprocessor->take_last_level_list(back);
    std::size_t j = 0;
    for (Clause* c : back) {
        if (c->label_var() >= p) {
            c->set_pre_state(dpll::DpllPreprocessor::dropped);
            c->release();
        } else if (dpll::DpllPreprocessor::state_of(*c) == dpll::DpllPreprocessor::locked) {
            // Still watched: it rejoins the problem as it is.
            preprocessor->make_locked_clause_active(c);
        } else {
            back[j++] = c;
        }
    }
    back.resize(j);
    if (back.empty()) return;
    cancel_until(0);
    restore_at_root(back);
    if (unsat_depth < 0) decide_btpoints(btpoints.size());
}

int DpllSolver::pop_var() {
    const int v = next_var() - 1;
    assert(v >= 0 && assigns[v].is_undef());
    if (preprocessor) preprocessor->pop_var();
    if (order_heap.contains(v)) order_heap.remove(v);
    elim_decision.pop_back();
    trail_pos.pop_back();
    decision.pop_back();
    polarity.pop_back();
    seen.pop_back();
    activity.pop_back();
    level.pop_back();
    phase.pop_back();
    assigns.pop_back();
    reason.pop_back();
    problem_vars.pop_back();
    watches.pop_back();
    watches.pop_back();
    watch_dirty.pop_back();
    watch_dirty.pop_back();
    return v;
}

// Whether c, made at or after clause id m, mentions variable v (an older clause cannot).
static bool newer_and_mentions(const dpll::Clause& c, int v, int m) {
    if (c.id() < m) return false;
    for (dpll::Lit q : c) {
        if (var(q) == v) return true;
    }
    return false;
}

void DpllSolver::remove_clauses_containing(int v) {
    if (log_enabled(4)) log(4) << "removing clauses containing: " << v << endlog;
    const int m = !btpoints.empty() && var(btpoints.back()) == v ? btpoint_clause_ids.back() : -1;
    const std::size_t before = clauses.size() + learnts.size() + proof_clauses.size();

    // Pending units: only the list entry goes; the clause list holding the clause removes it.
    {
        std::size_t start = 0;
        if (m > 0) {
            for (std::size_t i = pending_units.size(); i-- > 0;) {
                if (pending_units[i]->id() < m) {
                    start = i;
                    break;
                }
            }
        }
        std::size_t j = start;
        for (std::size_t i = start; i < pending_units.size(); ++i) {
            Clause* c = pending_units[i];
            if (!newer_and_mentions(*c, v, m)) pending_units[j++] = c;
        }
        pending_units.resize(j);
    }

    removal_begin();
    auto scan = [this, v, m](std::vector<Clause*>& list) {
        std::size_t j = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            Clause* c = list[i];
            if (!newer_and_mentions(*c, v, m)) {
                list[j++] = c;
                continue;
            }
            Clause& cc = *c;
            for (std::uint32_t k = 0; k < cc.size() && k < 2; ++k) {
                const int x = var(cc[k]);
                if (reason[x] == c) reason[x] = nullptr;
            }
            if (!removal_add(c, true)) list[j++] = c;
        }
        list.resize(j);
    };
    scan(clauses);
    scan(learnts);
    scan(proof_clauses);
    removal_finish();
    if (log_enabled(4)) {
        log(4) << "removed " << before - clauses.size() - learnts.size() - proof_clauses.size()
               << ", clauses; clauses_ = " << clauses.size() << ", learnts_ = " << learnts.size()
               << endlog;
    }
}

int DpllSolver::remove_clauses(const hsh::HashSet<Clause*>& set) {
    if (set.empty()) return 0;
    removal_begin();
    int removed = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        Clause* c = clauses[i];
        if (set.find(c) == set.end() || locked(*c) || !removal_add(c, true)) {
            clauses[j++] = c;
        } else {
            ++removed;
        }
    }
    clauses.resize(j);
    removal_finish();
    return removed;
}

int DpllSolver::remove_learnt_clauses() {
    removal_begin();
    int removed = 0;
    std::size_t j = 0;
    for (Clause* c : learnts) {
        // A reason stays: the assignment it implies would be left with a freed reason.
        if (!locked(*c) && removal_add(c, true)) {
            ++removed;
        } else {
            learnts[j++] = c;
        }
    }
    learnts.resize(j);
    removal_finish();
    return removed;
}

}  // namespace tarn
