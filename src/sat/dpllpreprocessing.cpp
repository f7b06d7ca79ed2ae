// The engine's side of SAT-level preprocessing: when it runs, how its answer is applied to the
// clause lists, and how eliminated variables and set-aside clauses come back.
//
// Clause states: a problem clause is active; the saved clauses of an eliminated variable wait
// inactive in its step; a clause subsumed by a clause of an inner point (but for that point's
// literal) waits ignored in the root level's list until that level is popped; a clause leaving
// for good is dropped. Whatever comes back passes `restore_at_root`, which gives back the
// eliminated variables it mentions first.
//
// Preprocessing runs at decision level 0 with every backtrack point undecided. A point's
// variable is frozen and its literal is never strengthened away, so every clause derived from
// a guarded clause keeps the guard and leaves with the point; the saved clauses of eliminated
// variables that mention the point are forgotten at its pop. What remains after a pop is then
// exactly what preprocessing the unguarded clauses alone would have left. A contradiction
// found at level 0 is recorded at the depth it rests on: the points whose negations the level-0
// implications behind it used (`level0_depth`), never simply the number of open points.
#include <algorithm>
#include <climits>
#include <functional>
#include <iomanip>
#include <sstream>

#include "sat/dpllpreprocessor.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"
#include "util/rusage.h"
#include "util/sort.h"
#include "util/terminationtest.h"

namespace tarn {

using dpll::Lit;
using dpll::neg;
using dpll::var;

void DpllSolver::tell_preprocessor(Clause* c, int label) {
    if (c->learnt()) return;
    c->set_label_var(label);
    c->compute_signature(label);
    preprocessor->tell_clause(c);
}

bool DpllSolver::is_eliminated(int v) const {
    return preprocessor && v >= 0 && v < next_var() && preprocessor->is_eliminated(v);
}

int DpllSolver::btpoint_depth(int v) const {
    for (std::size_t i = 0; i < btpoints.size(); ++i) {
        if (var(btpoints[i]) == v) return static_cast<int>(i) + 1;
    }
    return 0;
}

int DpllSolver::level0_depth(const Lit* lits, std::size_t n) {
    // Walks the level-0 implications back from the given (false) literals; a fact without a
    // clause is a unit, which never rests on a point, except a point's own negation.
    int depth = 0;
    std::vector<int> marked;
    auto mark = [&](int x) {
        if (!seen[x] && !assigns[x].is_undef() && level[x] == 0) {
            seen[x] = 1;
            marked.push_back(x);
        }
    };
    for (std::size_t i = 0; i < n; ++i) mark(var(lits[i]));
    const std::size_t end = decision_level() == 0 ? trail.size() : trail_lim[0];
    for (std::size_t i = end; i-- > 0;) {
        const int x = var(trail[i]);
        if (!seen[x]) continue;
        if (is_btpoint_var(x)) depth = std::max(depth, btpoint_depth(x));
        Clause* r = reason[x];
        if (r == lazy_reason) {
            // A theory implication: its antecedents are not recorded, so every point false
            // before it counts.
            for (std::size_t k = 0; k < i; ++k) {
                if (is_btpoint_var(var(trail[k]))) {
                    depth = std::max(depth, btpoint_depth(var(trail[k])));
                }
            }
        } else if (r) {
            for (Lit q : *r) mark(var(q));
        }
    }
    for (int x : marked) seen[x] = 0;
    return depth;
}

void DpllSolver::add_root_clauses(std::vector<std::vector<Lit>>& list) {
    assert(decision_level() == 0);
    const bool as_reason = ghost_filter && ghost_filter->minimising();
    for (std::vector<Lit>& lits : list) {
        if (unsat_depth != -1) return;
        sortimpl::sort(lits.data(), lits.size(), [](Lit a, Lit b) { return a < b; });
        bool drop = false;
        std::size_t j = 0;
        for (std::size_t i = 0; i < lits.size() && !drop; ++i) {
            const Lit l = lits[i];
            const lbool v = lit_value(l);
            if (v == l_True || (j > 0 && l == neg(lits[j - 1]))) drop = true;
            if (v == l_False || (j > 0 && l == lits[j - 1])) continue;
            lits[j++] = l;
        }
        if (drop) continue;
        if (j == 0) {
            unsat_depth = level0_depth(lits.data(), lits.size());
            return;
        }
        lits.resize(j);
        Clause* c = make_clause(lits, false, false);
        clauses.push_back(c);
        // A derived clause keeps the point literals of its sources: the innermost one labels it.
        int label = -1;
        for (Lit l : lits) {
            if (dpll::sign(l) && var(l) > label && is_btpoint_var(var(l))) label = var(l);
        }
        tell_preprocessor(c, label);
        if (j > 1) {
            attach_clause(*c);
            continue;
        }
        unchecked_enqueue(lits[0], as_reason ? c : nullptr);
        if (as_reason) ghost_filter->tell_clause(c);
        Clause* confl = propagate();
        if (confl) {
            unsat_depth = level0_depth(confl->begin(), confl->size());
            confl->release();
            return;
        }
    }
}

void DpllSolver::give_back_at_root(int v, std::vector<Clause*>& out) {
    std::vector<int> vars;
    preprocessor->give_back(v, out, vars);
    for (int x : vars) {
        decision[x] = elim_decision[x];
        if (decision[x] && !order_heap.contains(x)) order_heap.insert(x);
    }
    if (log_enabled(3)) log(3) << "gave back " << vars.size() << " eliminated variables" << endlog;
}

bool DpllSolver::restore_at_root(std::vector<Clause*>& list, bool give_back_mentioned) {
    assert(decision_level() == 0);
    // Eliminated variables come back first, with their saved clauses, so that no active clause
    // mentions one.
    for (std::size_t i = 0; i < list.size() && give_back_mentioned; ++i) {
        const Clause& c = *list[i];
        for (Lit l : c) {
            if (is_eliminated(var(l))) give_back_at_root(var(l), list);
        }
    }
    // A contradiction met here holds at the smallest depth that any of them rests on: one
    // already recorded for an inner point must not hide a restored clause false for good.
    auto found = [this](const Lit* lits, std::size_t n) {
        const int d = level0_depth(lits, n);
        if (unsat_depth == -1 || d < unsat_depth) unsat_depth = d;
    };
    if (Clause* confl = propagate()) {
        found(confl->begin(), confl->size());
        confl->release();
    }
    const bool as_reason = ghost_filter && ghost_filter->minimising();
    bool falsified = false;
    for (Clause* cp : list) {
        Clause& c = *cp;
        // Verdict at level 0: satisfied for good, or back with its open literals first.
        std::uint32_t open = 0;
        bool sat = false;
        for (std::uint32_t k = 0; k < c.size() && !sat; ++k) {
            const lbool v = lit_value(c[k]);
            if (v == l_True) {
                sat = true;
            } else if (v.is_undef()) {
                std::swap(c[open++], c[k]);
            }
        }
        if (sat) {
            preprocessor->retract_clause(cp);
            cp->release();
            continue;
        }
        clauses.push_back(cp);
        tell_preprocessor(cp, c.label_var());
        if (c.size() > 1) attach_clause(c);
        if (open == 0) {
            falsified = true;
            found(c.begin(), c.size());
        } else if (open == 1) {
            unchecked_enqueue(c[0], c.size() > 1 || as_reason ? cp : nullptr);
            if (as_reason && c.size() == 1) ghost_filter->tell_clause(cp);
            if (Clause* confl = propagate()) {
                found(confl->begin(), confl->size());
                confl->release();
            }
        }
    }
    list.clear();
    return falsified;
}

void DpllSolver::give_back_var(int v) {
    if (!is_eliminated(v) || unsat_depth != -1) return;
    // The saved clauses hold without any backtrack point (those guarded by one carry its
    // literal): they come back below all of them, and the points are decided again afterwards.
    cancel_until(0);
    std::vector<Clause*> saved;
    give_back_at_root(v, saved);
    restore_at_root(saved);
    if (unsat_depth == -1) decide_btpoints(btpoints.size());
}

void DpllSolver::detach_keep(Clause* c) {
    // Watch lists are filtered by `removal_finish`; the caller clears the mark afterwards.
    if (c->size() > 1) {
        c->set_detach_mark(true);
        mark_watch_dirty(neg((*c)[0]));
        mark_watch_dirty(neg((*c)[1]));
        clauses_literals -= c->size();
    }
}

void DpllSolver::sweep_satisfied_clauses() {
    // Only level-0 facts count: they stay on the trail for good, so a clause they satisfy is
    // dropped even when a learnt clause derived from it implied them. A fact at a point's level
    // may be derived again after the learnt clauses behind it are gone, so nothing is set
    // aside on its account. Reasons, learnt and theory clauses stay.
    removal_begin();
    std::size_t j = 0;
    for (Clause* c : clauses) {
        bool sat = false;
        for (Lit l : *c) {
            if (lit_value(l) == l_True && level[var(l)] == 0) {
                sat = true;
                break;
            }
        }
        if (!sat || c->learnt() || c->theory() || locked(*c) || !removal_add(c, true)) {
            clauses[j++] = c;
        }
    }
    clauses.resize(j);
    removal_finish();
}

void DpllSolver::apply_preprocessing(dpll::DpllPreprocessor::Result& res,
                                     const std::vector<Clause*>& origin) {
    // The blocks set aside keep their reference; the others leave the problem for good. None
    // is a reason: the snapshot holds no clause satisfied at level 0.
    hsh::HashSet<Clause*> gone, moving;
    for (std::size_t i : res.removed) gone.insert(origin[i]);
    for (const auto& a : res.set_aside) {
        if (a.orig >= 0) moving.insert(origin[a.orig]);
    }
    std::vector<Clause*> moved;
    if (!gone.empty()) {
        removal_begin();
        std::size_t j = 0;
        for (Clause* c : clauses) {
            if (gone.find(c) == gone.end()) {
                clauses[j++] = c;
            } else if (moving.find(c) != moving.end()) {
                assert(!locked(*c) && c->size() > 1);
                detach_keep(c);
                moved.push_back(c);
            } else if (!removal_add(c, true)) {
                clauses[j++] = c;
            }
        }
        clauses.resize(j);
        removal_finish();
        for (Clause* c : moved) c->set_detach_mark(false);
    }

    std::vector<std::vector<Clause*>> saved(res.eliminated.size());
    const int root = static_cast<int>(btpoints.size());
    for (const auto& a : res.set_aside) {
        Clause* c = nullptr;
        if (a.orig >= 0) {
            c = origin[a.orig];
        } else {
            c = make_clause(a.lits, false, false);
            int label = -1;
            for (Lit l : a.lits) {
                if (dpll::sign(l) && var(l) > label && is_btpoint_var(var(l))) label = var(l);
            }
            c->set_label_var(label);
            c->compute_signature(label);
            c->set_pre_state(dpll::DpllPreprocessor::inactive);
        }
        if (a.step >= 0) {
            saved[a.step].push_back(c);
        } else if (a.orig >= 0) {
            preprocessor->make_active_clause_ignored(c, root);
        } else {
            preprocessor->add_ignored_clause(c, root);
        }
    }
    for (std::size_t i = 0; i < res.eliminated.size(); ++i) {
        const int v = res.eliminated[i];
        preprocessor->record_elimination(v, saved[i], res.resolvents[i]);
        elim_decision[v] = decision[v];
        decision[v] = 0;
    }
    // Learnt clauses naming eliminated variables go (none is a reason at level 0), and so do
    // those satisfied at level 0; short ones stay.
    preprocessor->clean_learnt_clauses();
}

void DpllSolver::give_back_all() {
    if (!preprocessor || !preprocessor->has_eliminated()) return;
    for (int v = 0; v < next_var(); ++v) give_back_var(v);
}

bool DpllSolver::preprocessing_due() const {
    if (!preprocessor || unsat_depth != -1 || config->preprocessor.mode < 1 ||
        config->preprocessor.mode > 2 || !pending_units.empty()) {
        return false;
    }
    if (clauses_added != clauses_added_at_preprocessing) return true;
    // Inprocessing: again whenever new facts hold at level 0.
    const std::size_t facts = decision_level() == 0 ? trail.size() : trail_lim[0];
    return config->preprocessor.mode == 2 && facts != level0_facts_at_preprocessing;
}

void DpllSolver::run_preprocessing(const std::vector<Lit>& assumps) {
    for (Lit a : assumps) give_back_var(var(a));
    if (preprocessor->has_eliminated()) {
        for (int v = 0; v < next_var(); ++v) {
            if (preprocessor->is_frozen(v)) give_back_var(v);
        }
    }
    if (preprocessor->has_reappeared() && unsat_depth == -1) {
        // Clauses added since the last check name eliminated variables.
        preprocessor->perform_reelimination();
        if (unsat_depth != -1) return;
        decide_btpoints(btpoints.size());
    }
    if (!preprocessing_due() || pending_theory_lemmas()) return;
    cancel_until(0);
    if (Clause* confl = propagate()) {
        unsat_depth = level0_depth(confl->begin(), confl->size());
        confl->release();
        return;
    }
    // A point false at level 0 already makes the problem unsatisfiable under it, and the facts
    // implied after it rest on it: nothing is simplified then.
    for (Lit b : btpoints) {
        if (!assigns[var(b)].is_undef()) {
            decide_btpoints(btpoints.size());
            return;
        }
    }
    sweep_satisfied_clauses();
    const double start = get_cpu_time_sec();

    // The snapshot: problem clauses not satisfied at level 0, without their false literals.
    // Theory clauses stay out, and so do their variables, since the theory may retract them.
    std::vector<std::vector<Lit>> in;
    std::vector<Clause*> origin;
    in.reserve(clauses.size());
    origin.reserve(clauses.size());
    std::vector<std::uint8_t> eliminable(next_var(), 0), pinned(next_var(), 0);
    for (int v = 0; v < next_var(); ++v) {
        eliminable[v] = assigns[v].is_undef() && decision[v] && deps.find(v) == deps.end() &&
                        (!theory_manager ||
                         theory_manager->atom_kind(v) != dpll::TheoryManagerInterface::AtomKind::Theory);
    }
    const Config::Preprocessor& pc = config->preprocessor;
    // Elimination runs in every elimination_phase-th check only (subsumption in every one), on
    // the variables made since the last run with elimination_recent_vars_only, and not on a
    // variable given back once when re-elimination is off.
    const bool eliminate =
        pc.elimination_phase <= 1 || stats.checks % static_cast<unsigned>(pc.elimination_phase) == 0;
    for (int v = 0; v < next_var(); ++v) {
        if (!eliminate || (pc.elimination_recent_vars_only && v < vars_at_preprocessing) ||
            (!pc.try_reelimination && preprocessor->was_given_back(v))) {
            eliminable[v] = 0;
        }
    }
    for (Lit b : btpoints) {
        pinned[var(b)] = 1;
        eliminable[var(b)] = 0;
    }
    for (Lit a : assumps) eliminable[var(a)] = 0;
    // What the re-elimination pass just gave back is refused this time.
    for (int v : preprocessor->given_back_by_pass()) {
        if (v < next_var()) eliminable[v] = 0;
    }
    preprocessor->given_back_by_pass().clear();
    // A locked clause stays watched outside the problem list: its variables stay too.
    for (std::size_t lv = 1; lv <= btpoints.size(); ++lv) {
        for (const Clause* c : preprocessor->level_list(lv)) {
            if (dpll::DpllPreprocessor::state_of(*c) != dpll::DpllPreprocessor::locked) continue;
            for (Lit l : *c) eliminable[var(l)] = 0;
        }
    }
    if (allsat_mode) {
        if (allsat_important.empty()) std::fill(eliminable.begin(), eliminable.end(), 0);
        for (int v : allsat_important) {
            if (v >= 0 && v < next_var()) eliminable[v] = 0;
        }
    }
    std::vector<Lit> lits;
    for (Clause* c : clauses) {
        if (c->theory()) {
            for (Lit l : *c) eliminable[var(l)] = 0;
            continue;
        }
        lits.clear();
        bool sat = false;
        for (Lit l : *c) {
            const lbool v = lit_value(l);
            if (v == l_True) {
                sat = true;
                break;
            }
            if (v.is_undef()) lits.push_back(l);
        }
        if (sat || lits.size() < 2) continue;
        in.push_back(lits);
        origin.push_back(c);
    }

    if (log_enabled(2)) {
        int candidates = 0;
        for (std::uint8_t e : eliminable) candidates += e;
        log(2) << "starting preprocessing with " << candidates << " candidates" << endlog;
    }
    dpll::DpllPreprocessor::Result res;
    const TerminationTest* tt = termination_test;
    const std::function<void()> poll = [tt] {
        if (tt) (*tt)();
    };
    preprocessor->run(in, eliminable, pinned, poll, res);
    clauses_added_at_preprocessing = clauses_added;
    vars_at_preprocessing = next_var();

    if (res.unsat) {
        // The empty clause comes from unguarded clauses and level-0 facts only.
        unsat_depth = 0;
    } else {
        apply_preprocessing(res, origin);
        add_root_clauses(res.added);
    }
    level0_facts_at_preprocessing = trail.size();
    if (unsat_depth == -1) decide_btpoints(btpoints.size());
    sweep_due = true;

    // Printed at the checks that eliminate (every elimination_phase-th), when something changed.
    const double elapsed = get_cpu_time_sec() - start;
    if (log_enabled(2) && eliminate &&
        (!res.eliminated.empty() || res.subsumed || res.strengthened || !res.removed.empty())) {
        std::ostringstream t;
        t << std::fixed << std::setprecision(3) << elapsed;
        log(2) << "number of calls to the elimination method: " << res.elim_calls << endlog;
        log(2) << "number of eliminated vars: " << res.eliminated.size() << endlog;
        log(2) << "subsumption calls: " << res.half_tests + res.full_tests << " ("
               << res.half_tests << " half, " << res.full_tests << " full)" << endlog;
        log(2) << "number of subsumptions: " << res.subsumed << endlog;
        log(2) << "strengthened clauses: " << res.strengthened << endlog;
        log(2) << "clauses added: " << res.added.size() << endlog;
        log(2) << "clauses removed: " << res.removed.size() << endlog;
        log(2) << "elapsed time: " << t.str() << " s" << endlog;
        int live = 0;
        for (int v = 0; v < next_var(); ++v) live += decision[v] && assigns[v].is_undef();
        log(2) << "result: " << live << " vars, " << clauses.size() << " clauses" << endlog;
        if (unsat_depth != -1) log(2) << "simplification resulted in UNSAT classification" << endlog;
    }
}

}  // namespace tarn
