// Assignment, unit propagation and conflict analysis.
//
// Propagation walks the watch list of each newly true literal p, where every entry watches a
// clause containing ~p. A true blocker settles an entry without touching the clause; binary
// clauses are recognised by the tag bit and never dereferenced unless they conflict. Lists are
// compacted in place while they are walked, so propagation allocates nothing except when a
// clause moves to a list that has to grow.
//
// Analysis is first-UIP learning with recursive minimisation over reasons (levels summarised in
// a 32-bit abstraction). A theory-implied literal may still carry the shared `lazy_reason`
// marker; its explanation clause is built the moment analysis needs it.
#include <algorithm>
#include <climits>

#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "util/sort.h"

namespace tarn {

using dpll::mk_lit;
using dpll::neg;
using dpll::sign;
using dpll::var;

// Makes p true at the current level and queues it, since propagate reads the trail from qhead. A
// null `from` marks a decision or a literal without a recorded reason. No reference is taken on
// the clause, so it must be kept alive elsewhere for as long as it serves as a reason.
void DpllSolver::unchecked_enqueue(Lit p, Clause* from) {
    int v = var(p);
    assert(assigns[v].is_undef());
    assigns[v] = lbool(static_cast<std::uint8_t>(sign(p)));
    level[v] = decision_level();
    reason[v] = from;
    trail_pos[v] = static_cast<int>(trail.size());
    trail.push_back(p);
}

// The theory head and the trail length are saved before the level gets its first literal;
// cancel_until restores both from these stacks.
void DpllSolver::new_decision_level() {
    if (theory_manager) {
        theory_manager->new_decision_level();
        theory_head_stack.push_back(theory_head);
    }
    trail_lim.push_back(static_cast<int>(trail.size()));
}

// A moving average that rises when a variable is assigned against its saved phase. With a decay of
// 0.9, an agility of 0.5 becomes 0.45 on a repeat and 0.55 on a flip. It reads the new value, so
// it must run after the enqueue.
void DpllSolver::update_agility(int v) {
    std::uint8_t ph = phase[v];
    if (ph == 2) return;
    agility *= config->agility_decay;
    if (assigns[v].value() != ph) agility += 1 - config->agility_decay;
}

// Returns null once the queue is drained, or a conflicting clause with an extra reference that the
// caller must release. Clauses longer than two keep their watched literals at positions 0 and 1.
DpllSolver::Clause* DpllSolver::propagate() {
    enqueue_theory_implications();

    Clause* confl = nullptr;
    std::uint64_t props = 0, visited = 0, bin_visited = 0;
    const bool track_agility = restart_strategy == 2;
    const lbool* const vals = assigns.data();
    auto val = [vals](Lit q) { return vals[var(q)] ^ sign(q); };

    while (qhead < trail.size()) {
        const Lit p = trail[qhead++];
        ++props;
        const Lit f = neg(p);
        WatchList& ws = watches[p];
        Watch* i = ws.data;
        Watch* j = i;
        Watch* const end = i + ws.size;

        while (i != end) {
            const Lit blocker = i->blocker;
            const lbool bv = val(blocker);
            if (bv == l_True) {
                *j++ = *i++;
                continue;
            }
            if (i->binary()) {
                Clause* c = i->clause();
                *j++ = *i++;
                ++visited;
                ++bin_visited;
                if (bv == l_False) {
                    confl = c;
                    break;
                }
                // The literals of a binary clause are not reordered here, so the implied one may
                // sit second; order_binary_reason corrects that when analysis reads the clause.
                unchecked_enqueue(blocker, c);
                if (track_agility) update_agility(var(blocker));
                continue;
            }

            Clause& c = *i->clause();
            Lit* lits = c.begin();
            // With the false literal at position 1, position 0 holds the other watch, which is the
            // literal to imply if no replacement turns up.
            if (lits[0] == f) {
                lits[0] = lits[1];
                lits[1] = f;
            }
            const Lit first = lits[0];
            const lbool fv = val(first);
            // The blocker is known not to be true, so only a different first literal can satisfy
            // the clause here. It becomes the blocker, letting a later visit stop early.
            if (first != blocker && fv == l_True) {
                j->blocker = first;
                j->tagged = i->tagged;
                ++j;
                ++i;
                continue;
            }
            ++visited;

            const std::uint32_t sz = c.size();
            bool moved = false;
            for (std::uint32_t k = 2; k < sz; ++k) {
                // A literal that is not false takes over the watch. Since f is false, the new
                // entry goes to a list other than `ws`, so i, j and end stay valid during the
                // push.
                if (!(val(lits[k]) == l_False)) {
                    lits[1] = lits[k];
                    lits[k] = f;
                    watches[neg(lits[1])].push_back(Watch{first, i->tagged});
                    moved = true;
                    break;
                }
            }
            if (moved) {
                ++i;
                continue;
            }

            *j++ = *i++;
            if (fv == l_False) {
                confl = &c;
                break;
            }
            unchecked_enqueue(first, &c);
            if (track_agility) update_agility(var(first));
        }

        if (confl) {
            // This reference keeps the clause alive through backtracking and analysis;
            // backjump_and_learn releases it on each of its return paths.
            confl->retain();
            qhead = trail.size();
            Clause& c = *confl;
            // A binary conflict skipped the reordering above, so its newly false literal moves to
            // position 1 here, as in longer clauses.
            if (c[0] == f) {
                c[0] = c[1];
                c[1] = f;
            }
            while (i != end) *j++ = *i++;
        }
        ws.size = static_cast<std::uint32_t>(j - ws.data);
        if (confl) break;
    }

    simp_props -= static_cast<std::int64_t>(props);
    stats.propagations += props;
    solve_propagations += props;
    stats.watched_clauses_visited += visited;
    stats.binary_watched_clauses_visited += bin_visited;
    return confl;
}

// Undoes the levels above lvl. The theories are told even when no Boolean level is undone, and the
// variables in ghost_skipped return to the heap in that case too.
void DpllSolver::cancel_until(std::uint64_t lvl) {
    const int dl = decision_level();
    if (theory_manager) {
        if (static_cast<std::uint64_t>(dl) > lvl) {
            std::size_t n = dl - lvl;
            // With five saved heads, going from level 5 to level 3 gives n = 2: theory_head
            // returns to entry 3, saved when level 4 was opened, and three entries remain.
            if (n > theory_head_stack.size()) n = theory_head_stack.size();
            if (n) {
                theory_head = theory_head_stack[theory_head_stack.size() - n];
                theory_head_stack.resize(theory_head_stack.size() - n);
            }
        }
        theory_manager->cancel_until(static_cast<int>(lvl));
    }
    if (lvl < static_cast<std::uint64_t>(dl)) {
        const std::size_t lim = static_cast<std::size_t>(trail_lim[lvl]);
        const std::size_t deepest = static_cast<std::size_t>(trail_lim.back());
        const int cache = config->branching_cache_phase;
        const std::uint8_t init_phase = initial_phase();
        for (std::size_t c = trail.size(); c-- > lim;) {
            const int v = var(trail[c]);
            // Mode 2 saves the phase of every undone variable, mode 1 only of those after the
            // deepest level's first trail entry: with trail_lim.back() at 7, positions from 8 on.
            // The value must be read before it is cleared below.
            if (cache == 2 || (cache == 1 && c > deepest)) {
                phase[v] = phase[v] == 4 ? init_phase : assigns[v].value();
            }
            assigns[v] = l_Undef;
            trail_pos[v] = -1;
            reason[v] = nullptr;
            if (decision[v] && !order_heap.contains(v)) order_heap.insert(v);
        }
        qhead = lim;
        trail.resize(lim);
        trail_lim.resize(lvl);
    }
    if (!ghost_skipped.empty()) {
        for (int v : ghost_skipped) {
            if (decision[v] && !order_heap.contains(v)) order_heap.insert(v);
        }
        ghost_skipped.clear();
    }
}

void DpllSolver::var_bump_activity(int v) {
    if ((activity[v] += var_inc) > 1e100) {
        // Scaling all activities and the increment by one factor keeps the variables in order, so
        // the heap needs no rebuild and only v's entry has to move.
        for (double& a : activity) a *= 1e-100;
        var_inc *= 1e-100;
    }
    if (order_heap.contains(v)) order_heap.decrease(v);
}

void DpllSolver::cla_bump_activity(Clause& c) {
    double a = static_cast<double>(c.activity()) + cla_inc;
    c.set_activity(static_cast<float>(a));
    if (a > 1e20) {
        for (Clause* l : learnts) l->set_activity(l->activity() * 1e-20f);
        cla_inc *= 1e-20;
        // A learnt clause kept outside `learnts` (an all-SAT blocking clause) comes down too;
        // left at the limit, its next bump would rescale everything again.
        if (c.activity() > 1e20f) c.set_activity(c.activity() * 1e-20f);
    }
}

// Counts the distinct levels among the literals: levels 5, 5, 3 and 0 give 3. Each call stamps the
// levels it meets with a fresh number, so the array needs clearing only when the stamp would
// overflow. An unassigned literal counts as being on the current level.
unsigned DpllSolver::compute_lbd(const Lit* lits, std::size_t n) {
    if (lbd_stamp == INT_MAX) {
        std::fill(level_stamps.begin(), level_stamps.end(), 0);
        lbd_stamp = 0;
    }
    const int stamp = ++lbd_stamp;
    const int dl = decision_level();
    if (level_stamps.size <= static_cast<std::size_t>(dl)) level_stamps.resize(dl + 1);
    unsigned count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int v = var(lits[i]);
        int l = assigns[v].is_undef() ? dl : level[v];
        if (level_stamps.data[l] != stamp) {
            level_stamps.data[l] = stamp;
            ++count;
        }
    }
    return count;
}

// Orders the two literals of a binary reason so that the implied literal (on `v`) is first.
static inline void order_binary_reason(dpll::Clause& c, int v) {
    if (c.size() == 2 && var(c[0]) != v) std::swap(c[0], c[1]);
}

// Resolves the conflict backwards along the trail until one literal of the current level is left,
// the first UIP. `seen` marks the variables of the running clause, and path_c counts the marked
// ones on the current level. On return the negated UIP is first, a literal of the highest other
// level is second, and the marks are cleared. The conflict must contain a current-level literal,
// which backjump_and_learn arranges by backtracking first.
void DpllSolver::analyze(Clause* confl, std::vector<Lit>& out_learnt, int& out_btlevel) {
    out_learnt.clear();
    out_learnt.push_back(dpll::lit_Error);
    out_btlevel = 0;
    // Level-0 literals are false for good and normally left out; a proof must resolve them away,
    // so they are then kept.
    const bool keep_l0 = proof_logging || config->store_tlemmas;
    const int dl = decision_level();

    int path_c = 0;
    Lit p = dpll::lit_Undef;
    std::size_t index = trail.size();
    Clause* c = confl;
    bool first = true;
    if (proof_logging) {
        // Left over only when an exception cut the previous analysis short.
        proof::release(pending_proof);
        pending_proof = new dpll::proof::BooleanResolutionChain(proof::share(get_proof_of(confl)));
    }

    for (;;) {
        assert(c != nullptr && c != lazy_reason);
        if (!first) order_binary_reason(*c, var(p));
        if (c->learnt()) cla_bump_activity(*c);
        // The conflict contributes all its literals; a reason skips position 0, the literal being
        // resolved on.
        for (std::uint32_t j = first ? 0 : 1; j < c->size(); ++j) {
            const Lit q = (*c)[j];
            const int v = var(q);
            if (seen[v] || !(level[v] > 0 || keep_l0)) continue;
            var_bump_activity(v);
            seen[v] = 1;
            if (level[v] >= dl) {
                ++path_c;
                if (config->glucose_var_activity && reason[v] && reason[v] != lazy_reason &&
                    reason[v]->learnt()) {
                    glucose_bump_lits.push_back(q);
                }
            } else {
                out_learnt.push_back(q);
                if (level[v] > out_btlevel) out_btlevel = level[v];
            }
        }
        first = false;

        // Next marked literal on the trail.
        do {
            assert(index > 0);
            --index;
        } while (!seen[var(trail[index])]);
        p = trail[index];
        if (path_c <= 1) {
            seen[var(p)] = 0;
            break;
        }
        Clause* r = reason[var(p)];
        if (r == lazy_reason) r = reason[var(p)] = get_theory_reason(p, true);
        seen[var(p)] = 0;
        if (proof_logging) resolve_with_reason(p, r);
        --path_c;
        c = r;
    }
    out_learnt[0] = neg(p);

    analyze_toclear.clear();
    if (config->learnt_minimization) {
        std::uint32_t abstract_levels = 0;
        for (std::size_t i = 1; i < out_learnt.size(); ++i) {
            abstract_levels |= abstract_level(var(out_learnt[i]));
        }
        bool l0_removable = true;
        if (config->store_tlemmas) {
            std::size_t end0 = trail_lim.empty() ? trail.size() : trail_lim[0];
            for (std::size_t i = 0; i < end0 && l0_removable; ++i) {
                if (reason[var(trail[i])] == lazy_reason) l0_removable = false;
            }
        }
        // Every literal of the unminimised clause is marked; all of them get cleared.
        if (!proof_logging)
            analyze_toclear = out_learnt;
        else
            analyze_original = out_learnt;

        std::size_t i, j;
        proof_resolve.clear();
        for (i = j = 1; i < out_learnt.size(); ++i) {
            const int v = var(out_learnt[i]);
            const Clause* r = reason[v];
            // Decisions and unexplained theory literals must be filtered out here, because
            // lit_redundant follows the reason of its argument without a check.
            if (r == nullptr || r == lazy_reason || (level[v] == 0 && !l0_removable) ||
                !lit_redundant(out_learnt[i], abstract_levels)) {
                out_learnt[j++] = out_learnt[i];
            } else if (proof_logging) {
                proof_resolve.push_back(out_learnt[i]);
            }
        }
        max_literals += out_learnt.size();
        out_learnt.resize(j);
        tot_literals += out_learnt.size();
        if (proof_logging) {
            // The dropped literals and every literal their walks went through are resolved
            // away with their reasons, latest first: a reason only brings in older literals.
            proof_resolve.insert(proof_resolve.end(), analyze_toclear.begin(),
                                 analyze_toclear.end());
            sortimpl::sort(proof_resolve.data(), proof_resolve.size(),
                           [this](Lit a, Lit b) { return trail_pos[var(a)] > trail_pos[var(b)]; });
            // Clause literals are false, so the pivot passed on is the negation, the form in which
            // the variable occurs in its own reason.
            for (Lit l : proof_resolve) resolve_with_reason(neg(l), reason[var(l)]);
            analyze_toclear.insert(analyze_toclear.end(), analyze_original.begin(),
                                   analyze_original.end());
        }
    } else {
        analyze_toclear = out_learnt;
        max_literals += out_learnt.size();
        tot_literals += out_learnt.size();
    }

    // Binary-resolution minimisation of short, low-LBD clauses.
    if (!proof_logging && config->glucose_learnt_minimization && out_learnt.size() <= 30 &&
        compute_lbd(out_learnt.data(), out_learnt.size()) <= 6) {
        // p is the true UIP, so watches[p] lists clauses containing ~p. A binary clause (~p, x)
        // with x true, resolved with the learnt clause (~p, ~x, r), gives (~p, r), so ~x can go.
        // Mark 3 means present and 4 removable; the change to 4 stops a repeated binary clause
        // from being counted twice.
        for (std::size_t i = 1; i < out_learnt.size(); ++i) {
            seen[var(out_learnt[i])] = 3;
            analyze_toclear.push_back(out_learnt[i]);
        }
        std::size_t nb = 0;
        const WatchList& ws = watches[p];
        for (std::size_t k = 0; k < ws.size; ++k) {
            if (!ws.data[k].binary()) continue;
            const Lit other = ws.data[k].blocker;
            if (seen[var(other)] == 3 && lit_value(other) == l_True) {
                seen[var(other)] = 4;
                ++nb;
            }
        }
        if (nb) {
            std::size_t last = out_learnt.size() - 1;
            // Removable literals are swapped to the end. From [a, b, c, d] with b and d removable,
            // b swaps with d, then d with c, giving [a, c, d, b], cut to [a, c]. Stepping i back
            // rechecks the literal swapped in.
            for (std::size_t i = 1; i < out_learnt.size() - nb; ++i) {
                if (seen[var(out_learnt[i])] == 4) {
                    std::swap(out_learnt[last], out_learnt[i]);
                    --last;
                    --i;
                }
            }
            out_learnt.resize(out_learnt.size() - nb);
        }
    }

    if (out_learnt.size() == 1) {
        out_btlevel = 0;
    } else {
        // The level is computed afresh because minimisation may have dropped the literal that set
        // it. Position 1 becomes a watch, and a literal of the highest level there is unassigned
        // no later than the rest of the tail.
        std::size_t max_i = 1;
        for (std::size_t i = 2; i < out_learnt.size(); ++i) {
            if (level[var(out_learnt[i])] > level[var(out_learnt[max_i])]) max_i = i;
        }
        std::swap(out_learnt[1], out_learnt[max_i]);
        out_btlevel = level[var(out_learnt[1])];
    }

    for (Lit l : analyze_toclear) seen[var(l)] = 0;

    if (proof_logging) {
        // A chain without steps stands for its start.
        auto* chain = static_cast<dpll::proof::BooleanResolutionChain*>(pending_proof);
        if (chain->get_steps().empty()) {
            // The start is shared before the chain is released, because the chain may hold the
            // last other reference to it.
            pending_proof = proof::share(chain->get_start());
            proof::release(chain);
        }
    }
}

// Whether p is implied by the other literals of the learnt clause: a walk over reasons that
// meets only marked literals, removable level-0 literals, or literals with a real reason on a
// level present in the clause. Marks set by a failed walk are undone.
bool DpllSolver::lit_redundant(Lit p, std::uint32_t abstract_levels) {
    analyze_stack.clear();
    analyze_stack.push_back(p);
    const std::size_t top = analyze_toclear.size();
    while (!analyze_stack.empty()) {
        const Lit q = analyze_stack.back();
        analyze_stack.pop_back();
        Clause& c = *reason[var(q)];
        order_binary_reason(c, var(q));
        for (std::uint32_t i = 1; i < c.size(); ++i) {
            const Lit l = c[i];
            const int v = var(l);
            if (seen[v]) continue;
            // Without a proof a level-0 literal needs no justification; with one it is walked as
            // well, so that its resolution enters the chain.
            if (level[v] == 0 && !proof_logging) continue;
            const Clause* r = reason[v];
            // The level test only cuts hopeless walks short. Two levels may share a bit, but such
            // a walk still fails when it reaches a decision, which has no reason.
            if (r != nullptr && r != lazy_reason && (abstract_level(v) & abstract_levels)) {
                seen[v] = 1;
                analyze_stack.push_back(l);
                analyze_toclear.push_back(l);
            } else {
                for (std::size_t k = top; k < analyze_toclear.size(); ++k) {
                    seen[var(analyze_toclear[k])] = 0;
                }
                analyze_toclear.resize(top);
                return false;
            }
        }
    }
    return true;
}

// Takes over the caller's reference on confl. False means unsatisfiable, with unsat_depth set and
// any wanted refutation built; true means the solver has backjumped and enqueued a new literal for
// propagate to carry on from.
bool DpllSolver::backjump_and_learn(Clause* confl, bool theory) {
    Clause& cc = *confl;
    if (cc.size() == 0) {
        // A conflict without literals holds at the current backtrack depth.
        ++stats.conflicts;
        ++solve_conflicts;
        unsat_depth = static_cast<int>(btpoints.size());
        build_toplevel_conflict_proof(confl);
        confl->release();
        return false;
    }

    // The first two literals are taken to carry the clause's highest level. If they are on levels
    // 3 and 2 while the solver is at 5, it drops to 3 first, so that analyze finds a literal on
    // the current level.
    int b = level[var(cc[0])];
    if (cc.size() > 1) b = std::max(b, level[var(cc[1])]);
    if (b < decision_level()) {
        cancel_until(b);
        sortimpl::sort(cc.begin(), static_cast<std::size_t>(cc.size()),
                       TheoryClauseLitLess{*this, trail_pos});
    }

    ++stats.conflicts;
    ++solve_conflicts;

    if (decision_level() == 0) {
        build_toplevel_conflict_proof(confl);
        confl->release();
        unsat_depth = 0;
        return false;
    }

    if (cc.size() == 1) {
        if (log_enabled(3)) log(3) << "unit conflict, backtracking to level zero" << endlog;
        // Level 0 was handled above, so l was false on a higher level and is unassigned after this
        // call, as unchecked_enqueue requires.
        cancel_until(0);
        Lit l = cc[0];
        if (proof_logging && confl->refs() == 1) {
            // Only our reference is left: the proof-only list keeps the reason alive.
            confl->retain();
            proof_clauses.push_back(confl);
        }
        unchecked_enqueue(l, proof_logging ? confl : nullptr);
        if (restart_strategy == 2) update_agility(var(l));
    } else {
        int btlevel;
        analyze(confl, learnt_clause, btlevel);
        // The LBD and the bumps below read the present assignment and reasons, so they must come
        // before cancel_until clears them.
        unsigned lbd = compute_lbd(learnt_clause.data(), learnt_clause.size());
        last_lbd = lbd;
        if (config->glucose_var_activity) {
            for (Lit q : glucose_bump_lits) {
                const Clause* r = reason[var(q)];
                if (r && r != lazy_reason && r->lbd() < lbd) var_bump_activity(var(q));
            }
            glucose_bump_lits.clear();
        }
        cancel_until(btlevel);
        if (log_enabled(3)) {
            log(3) << "backtracking to level " << btlevel << endlog;
            log(3) << "learnt clause: " << dpll::outlits{learnt_clause} << endlog;
        }

        if (restart_strategy == 3) {
            LbdQueue& q = lbd_queue;
            // A ring buffer with a running sum. With a bound of 3 holding 4, 2 and 6, a new value
            // of 3 evicts the 4, and the sum goes from 12 to 11.
            if (q.count == q.bound) {
                q.sum -= q.elems.data[q.first];
                q.first = (q.first + 1) % q.bound;
                --q.count;
            }
            q.elems.data[q.last] = lbd;
            q.last = (q.last + 1) % q.bound;
            q.sum += lbd;
            ++q.count;
            restart_limit += lbd;
        }

        Clause* lc = nullptr;
        if (learnt_clause.size() == 1) {
            // A unit clause has no second literal to watch and is not attached, but with logging
            // it must exist as the literal's reason and as the key of its proof.
            if (proof_logging) {
                lc = make_clause(learnt_clause, true, false);
                proof_clauses.push_back(lc);
            } else if (allsat_mode && config->allsat_minimize_model) {
                lc = make_clause(learnt_clause, true, false);
                learnts.push_back(lc);
            }
        } else {
            lc = make_clause(learnt_clause, true, false);
            learnts.push_back(lc);
            attach_clause(*lc);
            cla_bump_activity(*lc);
        }
        if (lc) lc->set_lbd(lbd);
        if (proof_logging) {
            // Hands over the reference; the pointer is cleared so that the next analysis does not
            // release a node the proof map owns.
            store_proof(lc, pending_proof);
            pending_proof = nullptr;
        }
        unchecked_enqueue(learnt_clause[0], lc);
        if (restart_strategy == 2) update_agility(var(learnt_clause[0]));
        // Growing the increments makes older bumps count for less without touching the stored
        // activities.
        var_inc *= config->var_activity_growth;
        cla_inc *= config->clause_activity_growth;
    }
    (void)theory;
    confl->release();
    return true;
}

// Collects p and the negations of the decisions that the assignment of its variable rests on,
// leaving out backtrack-point variables. Reasons are followed from the newest literal down to the
// start of level 1.
void DpllSolver::analyze_final(Lit p, std::vector<Lit>& out_conflict) {
    out_conflict.clear();
    if (!is_btpoint_var(var(p))) out_conflict.push_back(p);
    if (decision_level() == 0) return;

    seen[var(p)] = 1;
    std::size_t built = trail.size();  // lazy reasons are built for positions below this
    const std::size_t stop = static_cast<std::size_t>(trail_lim[0]);
    for (std::size_t i = trail.size(); i-- > stop;) {
        const int x = var(trail[i]);
        if (!seen[x]) continue;
        Clause* r = reason[x];
        if (r == lazy_reason) {
            // Explanations are built in descending trail order without gaps. With ten entries and
            // a marked lazy literal at 6, those at 9, 8 and 7 are built first if lazy, then 6; the
            // next round starts at 5.
            for (std::size_t k = built; k-- > i + 1;) {
                const int y = var(trail[k]);
                if (reason[y] == lazy_reason) reason[y] = get_theory_reason(trail[k], true);
            }
            built = i;
            r = reason[x] = get_theory_reason(trail[i], true);
        }
        if (r == nullptr) {
            if (!is_btpoint_var(x)) out_conflict.push_back(neg(trail[i]));
        } else {
            order_binary_reason(*r, x);
            for (std::uint32_t j = 1; j < r->size(); ++j) {
                // The walk stops above level 0, so a mark set there would never be cleared.
                if (level[var((*r)[j])] > 0) seen[var((*r)[j])] = 1;
            }
        }
        seen[x] = 0;
    }
    // If the variable of p was not met on the walk, for example because it is fixed on level 0,
    // its mark is still set.
    seen[var(p)] = 0;
}

}  // namespace tarn
