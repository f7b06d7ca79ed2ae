// The engine side of the theory search: proxy variables for atoms, handing assigned literals
// to the theory manager, partial and final checks, theory lemmas, implied literals and
// conflicts.
//
// Implied literals are explained lazily: when the theory declines to explain at once the
// literal is enqueued with the shared `lazy_reason` marker, and the explanation clause is
// built only if conflict analysis (or final analysis) walks through it. Theory clauses that
// mention a variable created inside a backtrack-point frame carry that point's guard, so a pop
// removes them with the frame. Without a theory manager every operation here does nothing.
#include <algorithm>

#include "sat/allsathook.h"
#include "sat/dpllpreprocessor.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"
#include "terms/term.h"
#include "util/sort.h"
#include "util/terminationtest.h"

namespace tarn {

using dpll::neg;
using dpll::var;
typedef dpll::TheoryManagerInterface::AtomKind AtomKind;

bool DpllSolver::TheoryClauseLitLess::operator()(Lit a, Lit b) const {
    const lbool va = solver.lit_value(a), vb = solver.lit_value(b);
    if (va != vb) return va.is_undef();
    const int ka = key[var(a)], kb = key[var(b)];
    return ka > kb || (ka == kb && a < b);
}

void DpllSolver::sort_by_trail(std::vector<Lit>& lits) {
    sortimpl::sort(lits.data(), lits.size(), TheoryClauseLitLess{*this, trail_pos});
}

bool DpllSolver::make_proxy(const Term_* t, int* out) {
    auto it = proxy_vars.find(t);
    if (it != proxy_vars.end()) {
        *out = it->second;
        if (theory_manager) theory_manager->atom_reused(t, it->second);
        return false;
    }
    const int v = new_var();
    if (proxy_terms.size() <= static_cast<std::size_t>(v)) {
        proxy_terms.resize(std::max(proxy_terms.size() * 2, static_cast<std::size_t>(v) + 1),
                           nullptr);
    }
    proxy_terms[v] = t;
    proxy_vars.insert(std::make_pair(t, v));
    if (log_enabled(4))
        log(4) << "proxied term: " << t->to_shallow_str() << ", with var: " << v << endlog;
    if (theory_manager) {
        theory_manager->tell_atom(t, v);
        // The theories may name a theory atom in lemmas at any time: it is never eliminated.
        if (preprocessor && theory_manager->atom_kind(v) == AtomKind::Theory) set_frozen(v, true);
    }
    *out = v;
    return true;
}

int DpllSolver::proxy_for_term(const Term_* t) const {
    auto it = proxy_vars.find(t);
    return it == proxy_vars.end() ? -1 : it->second;
}

void DpllSolver::unproxy(int v) {
    if (v < 0 || static_cast<std::size_t>(v) >= proxy_terms.size()) return;
    if (proxy_terms[v]) proxy_vars.erase(proxy_terms[v]);
    proxy_terms[v] = nullptr;
}

bool DpllSolver::check_theory(bool approx) {
    if (!theory_manager) return false;
    for (std::size_t i = theory_head; i < trail.size(); ++i) {
        const Lit l = trail[i];
        if (theory_manager->atom_kind(var(l)) == AtomKind::Theory) {
            theory_manager->do_assume(l, true);
        }
    }
    theory_head = trail.size();
    return approx ? theory_manager->check_approx() : theory_manager->check_complete();
}

bool DpllSolver::pending_theory_lemmas() {
    return (theory_manager && theory_manager->has_lemmas()) ||
           (allsat_hook && allsat_hook->has_new_clauses());
}

unsigned DpllSolver::next_theory_lemma(std::vector<Lit>& lits, bool* ghost, bool* permanent) {
    if (theory_manager && theory_manager->has_lemmas()) {
        return theory_manager->get_lemma(lits, ghost, permanent);
    }
    // A clause of the all-SAT hook, over atoms that get proxies when they have none yet.
    allsat_tlits.clear();
    allsat_hook->get_new_clause(allsat_tlits);
    lits.clear();
    for (TheoryLit t : allsat_tlits) {
        int v;
        make_proxy(t.atom(), &v);
        lits.push_back(dpll::mk_lit(v, t.negated()));
    }
    *ghost = true;
    *permanent = false;
    return 0;
}

DpllSolver::Lit DpllSolver::theory_guard(const std::vector<Lit>& lits) const {
    if (btpoints.empty() || lits.empty()) return dpll::lit_Undef;
    int m = -1;
    for (Lit l : lits) m = std::max(m, var(l));
    for (std::size_t i = btpoints.size(); i-- > 0;) {
        if (var(btpoints[i]) < m) return btpoints[i];
    }
    return dpll::lit_Undef;
}

void DpllSolver::add_learnt_theory_clause(Clause* c) {
    learnts.push_back(c);
    attach_clause(*c);
    cla_bump_activity(*c);
}

lbool DpllSolver::add_theory_lemmas() {
    if ((!theory_manager && !allsat_hook) ||
        static_cast<std::size_t>(decision_level()) < btpoints.size()) {
        return l_Undef;
    }
    int backjump = -1;
    bool processed = false;
    theory_conflicts.clear();
    std::vector<Lit>& lits = lemma_lits;

    unsigned polls = 0;
    while (pending_theory_lemmas()) {
        // A theory may hand over a lemma per atom pair at once (splits of disequalities).
        if (termination_test && (++polls & 0xff) == 0) (*termination_test)();
        lits.clear();
        bool ghost = true, permanent = true;
        const unsigned id = next_theory_lemma(lits, &ghost, &permanent);
        processed = true;
        if (preprocessor && preprocessor->has_eliminated()) {
            // A lemma over an eliminated variable: it comes back first (at the root).
            bool back = false;
            for (Lit l : lits) {
                if (is_eliminated(var(l))) {
                    give_back_var(var(l));
                    back = true;
                }
            }
            if (unsat_depth != -1) {
                if (id != 0) theory_manager->retract_lemma(id);
                return l_False;
            }
            if (back) {
                // The search went back to the root: earlier verdicts of this call are stale.
                backjump = -1;
                theory_conflicts.clear();
            }
        }

        // A ghost-flagged lemma shown to the filter leaves with the newest frame.
        const Lit guard = ghost && ghost_filter
                              ? (btpoints.empty() ? dpll::lit_Undef : btpoints.back())
                              : theory_guard(lits);
        if (guard != dpll::lit_Undef) lits.push_back(neg(guard));

        if (lits.empty()) {
            // An empty lemma is never attached: the clause set is unsatisfiable under the
            // open points, and the lemma's proof is the refutation. The lemma is given back,
            // since no clause keeps its number.
            unsat_depth = static_cast<int>(btpoints.size());
            if (proof_logging) {
                Clause* c = make_clause(lits, true, true);
                store_lemma_proof(c, id);
                build_toplevel_conflict_proof(c);
                delete_proof(c);
                c->release();
            }
            if (id != 0) theory_manager->retract_lemma(id);
            return l_False;
        }

        sort_by_trail(lits);
        Clause* c = make_clause(lits, !permanent, true);
        if (id != 0) lemma_ids[c->id()] = id;
        if (log_enabled(3)) log(3) << "adding theory lemma: " << *c << endlog;
        if (proof_logging) store_lemma_proof(c, id);

        for (std::size_t k = lits.size(); k-- > 0;) {
            const Lit e = (*c)[k];
            const lbool ev = lit_value(e);
            if (ev == l_True ||
                (ev == l_False && ghost_filter && ghost_filter->is_ghost(neg(e), true))) {
                const int lv = level[var(e)];
                if (backjump < 0 || backjump >= lv) backjump = std::max(lv - 1, 0);
                break;
            }
        }

        if (permanent) {
            clauses.push_back(c);
            if (preprocessor) tell_preprocessor(c, guard == dpll::lit_Undef ? -1 : var(guard));
        } else {
            learnts.push_back(c);
        }
        if (ghost && ghost_filter) {
            ghost_filter->tell_clause(c);
            for (int v : ghost_skipped) {
                if (decision[v] && !order_heap.contains(v)) order_heap.insert(v);
            }
            ghost_skipped.clear();
        }
        if (config->store_tlemmas) {
            c->retain();
            stored_tlemmas.push_back(c);
        }

        if (c->size() == 1) {
            if (log_enabled(3)) log(3) << "unit lemma, backtracking to level zero" << endlog;
            pending_units.push_back(c);
            continue;
        }
        attach_clause(*c);
        const Clause& cc = *c;
        const lbool f = lit_value(cc[0]);
        if (f == l_False) {
            bool all_false = true;
            for (std::uint32_t k = 1; k < cc.size() && all_false; ++k) {
                all_false = lit_value(cc[k]) == l_False;
            }
            if (!all_false) continue;
            if (log_enabled(3)) log(3) << "conflict lemma!" << endlog;
            theory_conflicts.push_back(c);
            if (level[var(cc[0])] == 0) {
                cancel_until(0);
                build_toplevel_conflict_proof(theory_conflicts.back());
                unsat_depth = 0;
                return l_False;
            }
        } else if (f.is_undef() && !lit_value(cc[1]).is_undef()) {
            bool unit = true;
            for (std::uint32_t k = 1; k < cc.size() && unit; ++k) {
                unit = lit_value(cc[k]) == l_False;
            }
            if (unit) {
                if (log_enabled(3)) log(3) << "unit lemma, adding to pending" << endlog;
                pending_units.push_back(c);
            }
        }
    }

    if (!theory_conflicts.empty()) {
        Clause* best = theory_conflicts[0];
        for (Clause* c : theory_conflicts) {
            if (trail_pos[var((*c)[0])] < trail_pos[var((*best)[0])]) best = c;
        }
        Clause& c = *best;
        const int lv = level[var(c[0])];
        const int lv1 = level[var(c[1])];
        if (lv1 == lv) {
            if (lv - 1 < 0 || static_cast<std::size_t>(lv - 1) < btpoints.size()) {
                analyze_final(c[0], conflict);
                build_toplevel_conflict_proof(best);
                unsat_depth = lv;
                return l_False;
            }
            if (log_enabled(3)) log(3) << "backtracking to level " << lv - 1 << endlog;
            cancel_until(lv - 1);
        } else {
            if (log_enabled(3)) log(3) << "backtracking to level " << lv1 << endlog;
            cancel_until(lv1);
            unchecked_enqueue(c[0], best);
        }
    }

    if (backjump >= 0 && backjump < decision_level()) cancel_until(backjump);

    const std::uint64_t n = clauses.size();
    const std::uint64_t floor = n < 3000 ? 50000 : (n / 3) * 50;
    if (max_learnts < floor) max_learnts = floor;
    return processed ? l_True : l_Undef;
}

bool DpllSolver::enqueue_theory_implications() {
    if (!theory_manager || static_cast<std::size_t>(decision_level()) < btpoints.size()) {
        return false;
    }
    Lit l = theory_manager->get_next_implied();
    if (l == dpll::lit_Undef) return false;
    do {
        Clause* r = get_theory_reason(l, false);
        unchecked_enqueue(l, r ? r : lazy_reason);
        ++stats.theory_propagations;
        l = theory_manager->get_next_implied();
    } while (l != dpll::lit_Undef);
    return true;
}

DpllSolver::Clause* DpllSolver::get_theory_reason(Lit lit, bool force) {
    std::vector<Lit>& lits = theory_lits;
    lits.clear();
    if (!theory_manager->get_explanation(lit, force, lits)) {
        if (force) throw Exception("the theory refused a required explanation");
        return nullptr;
    }
    lits.push_back(lit);
    // The guard goes in as the (true) point literal: it ends up negated in the clause.
    const Lit guard = theory_guard(lits);
    if (guard != dpll::lit_Undef) lits.push_back(guard);
    sort_by_trail(lits);
    assert(lits[0] == lit);

    std::size_t j = 1;
    for (std::size_t i = 1; i < lits.size(); ++i) {
        const Lit q = neg(lits[i]);
        if (q != lits[j - 1]) lits[j++] = q;
    }
    lits.resize(j);

    Clause* c = make_clause(lits, true, true);
    c->set_lbd(compute_lbd(lits.data(), lits.size()));
    if (c->size() > 1) {
        add_learnt_theory_clause(c);
    } else {
        learnts.push_back(c);
        cla_bump_activity(*c);
    }
    if (proof_logging) {
        c->retain();
        store_proof(c, new dpll::proof::TheoryLemma(c, theory_manager->get_implied_proof(lit)));
    }
    if (config->store_tlemmas) {
        c->retain();
        stored_tlemmas.push_back(c);
    }
    return c;
}

DpllSolver::Clause* DpllSolver::get_theory_conflict() {
    std::vector<Lit>& lits = theory_lits;
    lits.clear();
    theory_manager->get_conflict(lits);
    const Lit guard = theory_guard(lits);
    if (guard != dpll::lit_Undef) lits.push_back(guard);
    sort_by_trail(lits);

    std::size_t j = 0;
    for (std::size_t i = 0; i < lits.size(); ++i) {
        const Lit q = neg(lits[i]);
        if (j == 0 || q != lits[j - 1]) lits[j++] = q;
    }
    lits.resize(j);

    Clause* c = make_clause(lits, true, true);
    c->set_lbd(compute_lbd(lits.data(), lits.size()));
    if (c->size() > 1) {
        c->retain();
        add_learnt_theory_clause(c);
    } else if (proof_logging) {
        // The proof-only list owns one reference; the caller gets the creation one.
        c->retain();
        proof_clauses.push_back(c);
    }
    if (config->store_tlemmas) {
        c->retain();
        stored_tlemmas.push_back(c);
    }
    if (proof_logging) {
        c->retain();
        store_proof(c, new dpll::proof::TheoryLemma(c, theory_manager->get_conflict_proof()));
    }
    ++stats.theory_conflicts;
    return c;
}

}  // namespace tarn
