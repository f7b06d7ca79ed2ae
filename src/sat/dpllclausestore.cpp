// Clause blocks in the engine: ids, watching, addition from outside (at the root level or in the
// middle of a search), the queue of clauses that became unit while a search was running, and
// removal.
//
// Removal always goes through one batch (`removal_begin` / `removal_add` / `removal_finish`):
// the victims get a transient mark, every watch list they touch is filtered once keeping the
// order of the other entries, and only then are the blocks released. Removing many clauses (a
// reduction, a pop) therefore costs one pass over the touched lists, not a search per clause.
#include <climits>

#include "sat/dpllpreprocessor.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"
#include "util/sort.h"

namespace tarn {

using dpll::neg;
using dpll::var;

int DpllSolver::take_clause_id() {
    // Ids live in 31 bits of the block and key the proof and lemma tables: never let them wrap.
    if (next_clause_id >= (1 << 30) - 1) {
        throw Exception("clause limit reached: no clause ids left in this engine");
    }
    return next_clause_id++;
}

DpllSolver::Clause* DpllSolver::make_clause(const Lit* lits, std::size_t n, bool learnt,
                                            bool theory) {
    if (n > Clause::MAX_SIZE) {
        throw Exception("max clause size exceeded (size: ")
            << n << ", max: " << Clause::MAX_SIZE << ")";
    }
    // While a preprocessor exists every block carries its state and label words.
    return dpll::Clause_new(preprocessor != nullptr, take_clause_id(), lits,
                            static_cast<std::uint32_t>(n), learnt, theory);
}

void DpllSolver::WatchList::grow() {
    // Growth by half, starting at 2: short lists (most of them on large inputs) waste little.
    const std::uint64_t cap = capacity < 2 ? 2 : capacity + capacity / 2;
    if (cap > 0xFFFFFFFFu) throw std::bad_alloc();
    data = xrealloc(data, static_cast<std::size_t>(cap));
    capacity = static_cast<std::uint32_t>(cap);
}

void DpllSolver::attach_clause(Clause& c) {
    assert(c.size() > 1);
    const std::uint32_t t = (dpll::clause_arena::ref_of(&c) << 1) | (c.size() == 2 ? 1u : 0u);
    watches[neg(c[0])].push_back(Watch{c[1], t});
    watches[neg(c[1])].push_back(Watch{c[0], t});
    if (c.learnt()) {
        learnts_literals += c.size();
        if (c.theory()) ++theory_learnts;
    } else {
        clauses_literals += c.size();
    }
}

bool DpllSolver::locked(const Clause& c) const {
    // An empty clause (one added in the middle of a search) is nobody's reason.
    if (c.size() == 0) return false;
    const Clause* const cp = &c;
    const int v0 = var(c[0]);
    if (reason[v0] == cp && (proof_logging || lit_value(c[0]) == l_True)) return true;
    if (c.size() == 2) {
        const int v1 = var(c[1]);
        if (reason[v1] == cp && (proof_logging || lit_value(c[1]) == l_True)) return true;
    }
    return false;
}

bool DpllSolver::do_add_clause(std::vector<Lit>& lits) {
    Clause* out = nullptr;
    return do_add_clause(lits, out, true);
}

bool DpllSolver::do_add_clause(std::vector<Lit>& lits, Clause*& out, bool simplify) {
    out = nullptr;
    const bool s_on =
        !proof_logging && decision_level() == 0 && top().unsat_core_generation == 0 && simplify;
    if (unsat_depth != -1) return false;

    sortimpl::sort(lits.data(), lits.size(), [](Lit a, Lit b) { return a < b; });
    Lit p = dpll::lit_Undef;
    std::size_t j = 0;
    for (std::size_t i = 0; i < lits.size(); ++i) {
        const Lit l = lits[i];
        const lbool v = lit_value(l);
        if (v == l_True || l == neg(p)) return true;
        if ((v == l_False && s_on) || l == p) continue;
        lits[j++] = p = l;
    }
    lits.resize(j);

    const int depth = static_cast<int>(btpoints.size());
    Clause* confl = nullptr;
    if (lits.empty()) {
        unsat_depth = depth;
        if (proof_logging) {
            // The empty input clause is its own refutation.
            Clause* c = make_clause(lits, false, false);
            proof_clauses.push_back(c);
            store_hyp_proof(c);
            build_toplevel_conflict_proof(c);
        }
        return false;
    }

    if (lits.size() == 1) {
        const Lit l = lits[0];
        // With a minimising ghost filter the unit needs its clause as a reason, so that the
        // model minimisers see why the literal holds.
        const bool as_reason = proof_logging || (ghost_filter && ghost_filter->minimising());
        Clause* c = nullptr;
        if (as_reason || !remove_satisfied_orig) {
            c = make_clause(lits, false, false);
            clauses.push_back(c);
            out = c;
        }
        if (lit_value(l) == l_False) {
            unsat_depth = depth;
        } else {
            unchecked_enqueue(l, as_reason ? c : nullptr);
            if (as_reason && ghost_filter) ghost_filter->tell_clause(c);
            confl = propagate();
            if (confl) unsat_depth = depth;
        }
    } else if (s_on) {
        Clause* c = make_clause(lits, false, false);
        clauses.push_back(c);
        attach_clause(*c);
        out = c;
    } else {
        // Watch literals that are not false where the clause has them.
        for (std::size_t w = 0; w < 2; ++w) {
            if (lit_value(lits[w]) != l_False) continue;
            for (std::size_t k = w + 1; k < lits.size(); ++k) {
                if (lit_value(lits[k]) != l_False) {
                    std::swap(lits[w], lits[k]);
                    break;
                }
            }
        }
        const bool f0 = lit_value(lits[0]) == l_False;
        const bool f1 = lit_value(lits[1]) == l_False;
        Clause* c = make_clause(lits, false, false);
        clauses.push_back(c);
        attach_clause(*c);
        out = c;
        if (f0 && f1) {
            unsat_depth = depth;
            confl = c;
            confl->retain();
        } else if (f1) {
            unchecked_enqueue((*c)[0], c);
            confl = propagate();
            if (confl) unsat_depth = depth;
        }
    }

    if (out) store_hyp_proof(out);
    if (unsat_depth != -1) {
        if (confl) {
            build_toplevel_conflict_proof(confl);
        } else if (out) {
            build_toplevel_conflict_proof(out);
        }
    }
    if (confl) confl->release();
    return unsat_depth == -1;
}

DpllSolver::Clause* DpllSolver::add_clause_inplace(std::vector<Lit>& lits, bool theory,
                                                   bool tell_ghost) {
    if (log_enabled(3)) {
        log(3) << "adding clause (size " << lits.size() << "): " << dpll::outlits{lits} << endlog;
    }
    if (preprocessor) {
        ++clauses_added;
        // Outside a check an eliminated variable reappears (the next check re-eliminates it or
        // gives it back); during one it comes back at once.
        if (in_solve) {
            for (Lit l : lits) give_back_var(var(l));
        }
    }
    if (!btpoints.empty()) lits.push_back(neg(btpoints.back()));

    Clause* c = nullptr;
    if (static_cast<std::size_t>(decision_level()) > root_level()) {
        if (lits.size() == 1) {
            c = make_clause(lits, false, false);
            pending_units.push_back(c);
            clauses.push_back(c);
        } else if (lits.size() > 1) {
            sort_by_trail(lits);
            c = make_clause(lits, false, false);
            attach_clause(*c);
            clauses.push_back(c);
            const Clause& cc = *c;
            bool pending = !lit_value(cc[0]).is_undef();
            if (!pending && !lit_value(cc[1]).is_undef()) {
                pending = true;
                for (std::uint32_t k = 1; k < cc.size() && pending; ++k) {
                    pending = lit_value(cc[k]) == l_False;
                }
            }
            if (pending) pending_units.push_back(c);
        } else {
            // An empty clause during search: the pending-unit step reports the conflict.
            c = make_clause(lits, false, false);
            pending_units.push_back(c);
            clauses.push_back(c);
        }
        if (c) store_hyp_proof(c);
    } else {
        do_add_clause(lits, c, !theory);
    }
    if (!c) return nullptr;
    if (theory) c->set_theory(true);
    if (preprocessor) tell_preprocessor(c, btpoints.empty() ? -1 : var(btpoints.back()));
    if (tell_ghost && ghost_filter) ghost_filter->tell_clause(c);
    return c;
}

bool DpllSolver::add_pending_units() {
    cancel_until(0);
    Clause* confl = nullptr;
    for (Clause* c : pending_units) {
        if (c->size() == 0) {
            confl = c;
            break;
        }
        const Lit f = (*c)[0];
        const lbool fv = lit_value(f);
        if (c->size() == 1) {
            if (fv == l_False) {
                confl = c;
                break;
            }
            if (fv.is_undef()) unchecked_enqueue(f, proof_logging ? c : nullptr);
            continue;
        }
        if (fv == l_True) continue;
        bool unit = true;
        for (std::uint32_t k = 1; k < c->size() && unit; ++k) unit = lit_value((*c)[k]) == l_False;
        if (!unit) continue;
        if (fv == l_False) {
            confl = c;
            break;
        }
        unchecked_enqueue(f, c);
    }
    pending_units.clear();
    if (confl) {
        build_toplevel_conflict_proof(confl);
        unsat_depth = 0;
        return false;
    }
    return true;
}

// ---- removal ----

void DpllSolver::removal_begin() { assert(removal_victims.empty() && removal_dirty.empty()); }

void DpllSolver::mark_watch_dirty(Lit p) {
    if (!watch_dirty[p]) {
        watch_dirty[p] = 1;
        removal_dirty.push_back(p);
    }
}

// Queues c for removal; returns false when c stays (a theory lemma removed without retraction
// above level 0 keeps its lemma number and is watched again, at the ends of its lists).
bool DpllSolver::removal_add(Clause* c, bool retract) {
    bool stays = false;
    if (c->theory()) {
        auto it = lemma_ids.find(c->id());
        if (it != lemma_ids.end()) {
            if (retract) {
                if (theory_manager) theory_manager->retract_lemma(it->second);
                if (ghost_filter) ghost_filter->retract_lemma(c);
                lemma_ids.erase(c->id());
            } else if (decision_level() > 0) {
                stays = true;
            } else {
                lemma_ids.erase(c->id());
            }
        }
    }
    if (c->size() > 1) {
        c->set_detach_mark(true);
        mark_watch_dirty(neg((*c)[0]));
        mark_watch_dirty(neg((*c)[1]));
        if (c->learnt()) {
            learnts_literals -= c->size();
            if (c->theory()) --theory_learnts;
        } else {
            clauses_literals -= c->size();
        }
    }
    if (stays) {
        if (c->size() > 1) removal_reattach.push_back(c);
        return false;
    }
    if (preprocessor) preprocessor->retract_clause(c);
    removal_victims.push_back(c);
    return true;
}

void DpllSolver::removal_finish() {
    for (Lit p : removal_dirty) {
        WatchList& ws = watches[p];
        Watch* j = ws.data;
        for (Watch* i = ws.data; i != ws.data + ws.size; ++i) {
            if (!i->clause()->detach_marked()) *j++ = *i;
        }
        ws.size = static_cast<std::uint32_t>(j - ws.data);
        watch_dirty[p] = 0;
    }
    removal_dirty.clear();
    for (Clause* c : removal_reattach) {
        c->set_detach_mark(false);
        attach_clause(*c);
    }
    removal_reattach.clear();
    for (Clause* c : removal_victims) {
        c->set_detach_mark(false);
        if (proof_logging) delete_proof(c);
        c->release();
    }
    removal_victims.clear();
}

void DpllSolver::remove_satisfied(std::vector<Clause*>& list, int v) {
    const int b = v >= 0 ? trail_pos[v] : INT_MAX;
    removal_begin();
    std::size_t j = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Clause* c = list[i];
        bool candidate = false;
        if (!locked(*c)) {
            for (Lit l : *c) {
                if (lit_value(l) == l_True && trail_pos[var(l)] <= b) {
                    candidate = true;
                    break;
                }
            }
            if (candidate && v >= 0) {
                bool all_older = true;
                for (Lit l : *c) {
                    if (var(l) >= v) {
                        all_older = false;
                        break;
                    }
                }
                if (all_older) candidate = false;
            }
        }
        if (!candidate || !removal_add(c, false)) list[j++] = c;
    }
    list.resize(j);
    removal_finish();
}

}  // namespace tarn
