/*
 * Runs subsumption, strengthening and bounded variable elimination over a snapshot of the clauses,
 * and keeps the records needed to undo an elimination or complete a model. `run` works on copies
 * and only reports changes; the engine applies them and hands the saved clauses to
 * `record_elimination`. Steps stay in elimination order, which `extend_model` walks backwards and
 * `perform_reelimination` forwards. Occurrence counts cover active clauses only, so each change of
 * state adjusts them. Clauses satisfied above level 0 can wait in the level lists, filled and
 * rechecked by `update_set_aside_clauses`.
 */
#include "sat/dpllpreprocessor.h"

#include <algorithm>
#include <cstdint>

#include "util/logger.h"

#include "sat/dpllsolver.h"

namespace tarn {
namespace dpll {

// Counts each literal of a problem clause once, so a clause must not be told again while it is
// still counted. A literal whose variable is eliminated also puts the clause on that variable's
// reappeared list, which is what later triggers re-elimination.
void DpllPreprocessor::tell_clause(Clause* c) {
    if (c->learnt() || !c->ext()) return;
    c->set_pre_state(active);
    for (Lit l : *c) {
        ++n_occ[l];
        if (elim_step[var(l)] >= 0) note_reappeared(c, var(l));
    }
}

// Widens the range of steps that the next `perform_reelimination` visits and files the clause
// under v. The list holds its own reference, so a clause released elsewhere in the meantime stays
// readable until `release_reappeared`.
void DpllPreprocessor::note_reappeared(Clause* c, int v) {
    const int i = elim_step[v];
    if (first_reappeared == -1 || i < first_reappeared) first_reappeared = i;
    if (last_reappeared == -1 || i > last_reappeared) last_reappeared = i;
    std::vector<Clause*>& o = reappeared_occ[v];
    // Checking the last entry is enough, because `tell_clause` reports all literals of one clause
    // in a row.
    if (!o.empty() && o.back() == c) return;  // x twice, or x and ~x
    if (o.empty()) reappeared_vars.push_back(v);
    c->retain();
    o.push_back(c);
}

void DpllPreprocessor::release_reappeared() {
    for (int v : reappeared_vars) {
        for (Clause* c : reappeared_occ[v]) c->release();
        reappeared_occ[v].clear();
    }
    reappeared_vars.clear();
    first_reappeared = last_reappeared = -1;
}

// Only an active clause was counted, so the state test keeps a saved or ignored clause from being
// subtracted a second time. The caller still owns the reference.
void DpllPreprocessor::retract_clause(Clause* c) {
    if (c->learnt() || !c->ext()) return;
    if (state_of(*c) == active) {
        for (Lit l : *c) --n_occ[l];
    }
    c->set_pre_state(dropped);
}

// Exactly one open literal and no true one. A clause with all literals false returns false here,
// unlike in `is_pending`.
bool DpllPreprocessor::is_unit(const Clause& c) const {
    int open = 0;
    for (Lit l : c) {
        const lbool v = engine.value_lit(l);
        if (v == l_True) return false;
        if (v.is_undef() && ++open > 1) return false;
    }
    return open == 1;
}

// Debug check that the first two literals of each watched clause really have it in their lists.
// The list for a literal p is stored under its negation, because it is visited when p becomes
// false. A clause without extra data has no state and is taken as active.
bool DpllPreprocessor::watches_correct() {
    auto watched = [this](Lit p, const Clause* c) {
        const DpllSolver::WatchList& ws = engine.watches[neg(p)];
        for (std::uint32_t i = 0; i < ws.size; ++i) {
            if (ws.data[i].clause() == c) return true;
        }
        return false;
    };
    for (const Clause* c : engine.clauses) {
        const State st = c->ext() ? state_of(*c) : active;
        if ((st != active && st != locked) || c->size() < 2) continue;
        const char* err = !watched((*c)[0], c) ? "A-Error: " : !watched((*c)[1], c) ? "B-Error: "
                                                                                      : nullptr;
        if (err) {
            engine.log(0) << err << *c << " watches are corrupt .." << endlog;
            return false;
        }
    }
    return true;
}

// Debug check for use after propagation: a clause with one open literal left and nothing true
// means an implication was missed. Locked clauses are looked up in the level lists, since they
// have left the problem list but are still watched.
bool DpllPreprocessor::no_outstanding_units() {
    for (const Clause* c : engine.clauses) {
        if ((!c->ext() || state_of(*c) == active) && is_unit(*c)) {
            engine.log(0) << "A-Error: " << *c << " is pending .." << endlog;
            return false;
        }
    }
    for (const auto& list : level_lists) {
        for (const Clause* c : list) {
            if (state_of(*c) == locked && is_unit(*c)) {
                engine.log(0) << "B-Error: " << *c << " is pending .." << endlog;
                return false;
            }
        }
    }
    return true;
}

DpllPreprocessor::~DpllPreprocessor() {
    release_reappeared();
    for (Step& s : steps) {
        release_saved(s);
        for (Clause* c : s.reelim_resolvents) c->release();
    }
    for (auto& list : level_lists) {
        for (Clause* c : list) c->release();
    }
}

void DpllPreprocessor::drop(Clause* c) {
    retract_clause(c);
    c->release();
}

// The saved clauses are inactive, so `drop` leaves the occurrence counts alone and only marks and
// releases them.
void DpllPreprocessor::release_saved(Step& s) {
    for (Clause* c : s.saved) drop(c);
    s.saved.clear();
}

// The level list takes over the reference the problem list held, so the caller must have removed
// the clause from there and from the watch lists.
void DpllPreprocessor::make_active_clause_ignored(Clause* c, int level) {
    if (state_of(*c) == active) {
        for (Lit l : *c) --n_occ[l];
    }
    c->set_pre_state(ignored);
    level_lists[level].push_back(c);
}

void DpllPreprocessor::add_ignored_clause(Clause* c, int level) {
    c->set_pre_state(ignored);
    level_lists[level].push_back(c);
}

// Takes over the references in `saved` and appends a live step. Clauses that were still active
// leave the occurrence counts here; clauses built only to be saved arrive inactive and were never
// counted.
void DpllPreprocessor::record_elimination(int v, std::vector<Clause*>& saved,
                                          std::size_t resolvents) {
    for (Clause* c : saved) {
        if (state_of(*c) == active) {
            for (Lit l : *c) --n_occ[l];
        }
        c->set_pre_state(inactive);
    }
    // The index is taken before the push, so it is the position of the new step. Other variables
    // hold such indices too, which is why dead steps are removed only from the end of `steps`.
    elim_step[v] = static_cast<int>(steps.size());
    steps.push_back(Step{v, true, std::move(saved), resolvents, {}});
    // A moved-from vector has no guaranteed content; the clear leaves the caller with an empty
    // one.
    saved.clear();
}

void DpllPreprocessor::take_last_level_list(std::vector<Clause*>& out) {
    out = std::move(level_lists.back());
    level_lists.pop_back();
}

// Brings back the eliminated variables a conflicting clause names, together with their saved
// clauses, then decides the backtrack points again. Returns true only when one of the restored
// clauses is false at level 0. If the clause names no eliminated variable, nothing is touched and
// the trail stays as it was.
bool DpllPreprocessor::refine_formula_on_conflict(const Clause* c) {
    std::vector<int> vars;
    for (Lit l : *c) {
        if (is_eliminated(var(l))) vars.push_back(var(l));
    }
    if (vars.empty()) return false;
    engine.cancel_until(0);
    std::vector<Clause*> back;
    // Giving back one variable may already have brought back a later one in `vars`; `give_back`
    // then finds no step for it and does nothing.
    for (int v : vars) engine.give_back_at_root(v, back);
    const bool falsified = engine.restore_at_root(back);
    if (engine.unsat_depth == -1) engine.decide_btpoints(engine.btpoints.size());
    return falsified;
}

// `n_occ` and `mark` are indexed by literal and grow by two entries, the other tables are indexed
// by variable and grow by one. `pop_var` must undo exactly the same pushes.
void DpllPreprocessor::new_var() {
    n_occ.push_back(0);
    n_occ.push_back(0);
    frozen.push_back(0);
    given_back.push_back(0);
    elim_step.push_back(-1);
    reappeared_occ.emplace_back();
    mark.push_back(0);
    mark.push_back(0);
}

void DpllPreprocessor::pop_var() {
    // An eliminated variable leaves the record too: its saved clauses went with its point.
    const int v = static_cast<int>(frozen.size()) - 1;
    if (elim_step[v] >= 0) {
        Step& s = steps[elim_step[v]];
        // The step stays in place as a dead entry, because removing it from the middle would shift
        // the indices that `elim_step` holds for other variables.
        s.live = false;
        release_saved(s);
        for (Clause* c : s.reelim_resolvents) c->release();
        s.reelim_resolvents.clear();
    }
    // The entry in `reappeared_vars` must go with the list, or `release_reappeared` would later
    // index a variable that no longer exists.
    if (!reappeared_occ[v].empty()) {
        for (Clause* c : reappeared_occ[v]) c->release();
        reappeared_vars.erase(std::find(reappeared_vars.begin(), reappeared_vars.end(), v));
    }
    reappeared_occ.pop_back();
    mark.pop_back();
    mark.pop_back();
    n_occ.pop_back();
    n_occ.pop_back();
    frozen.pop_back();
    given_back.pop_back();
    elim_step.pop_back();
}

namespace {

// Size of the resolvent of a and b on v, or -1 for a tautology; `mark` (by literal) is clear
// before and after.
template <class A, class B>
long marked_resolvent_size(std::vector<std::uint8_t>& mark, const A& a, const B& b, int v) {
    // Marks the literals of a, then counts those that b adds. For a = {x, y, z} and b = {~x, y, w}
    // the count starts at 2, y is already marked and w adds one, giving 3. With ~y in b instead of
    // y the result is -1.
    for (Lit l : a) {
        if (var(l) != v) mark[l] = 1;
    }
    long size = static_cast<long>(a.size()) - 1;
    for (Lit l : b) {
        if (var(l) == v) continue;
        if (mark[neg(l)]) {
            size = -1;
            break;
        }
        if (!mark[l]) ++size;
    }
    // Runs after the early exit as well, since the marks are shared by all callers and must be
    // clear for the next one.
    for (Lit l : a) mark[l] = 0;
    return size;
}

// Where a dead clause goes: a subsumed one leaves for good, an ignored one waits in the root
// level's list until its point is popped, a saved one joins the step that eliminated its variable.
enum Fate : std::uint8_t { fate_kept, fate_subsumed, fate_ignored, fate_saved };

// Working copy of one clause. `modified` means the literals no longer match the engine's clause,
// so `run` reports that one as removed and, if the copy is still live, the shorter version as
// added. `step` is meaningful only with `fate_saved`.
struct Cl {
    std::vector<Lit> lits;
    long orig;  // input index, -1 for a new clause
    int label;  // the innermost point whose negation the clause holds, -1: none
    bool live = true;
    bool modified = false;
    bool queued = false;
    Fate fate = fate_kept;
    int step = -1;
};

// One simplification run on plain literal vectors. Clauses are addressed by index and never erased
// from `cls`, only marked dead, so indices in the queues and occurrence lists stay valid while
// resolvents are appended.
class Run {
  public:
    Run(const Configuration::Dpll::Preprocessor* cfg, const std::vector<std::uint8_t>& elim,
        const std::vector<std::uint8_t>& pinned, const std::function<void()>& poll,
        std::size_t nvars)
        : config(cfg),
          eliminable(elim),
          pinned(pinned),
          poll(poll),
          occ(2 * nvars),
          mark(2 * nvars, 0),
          var_queued(nvars, 0) {}

    std::vector<Cl> cls;
    std::vector<int> step_vars;
    std::vector<std::size_t> step_resolvents;
    bool unsat = false;
    std::uint64_t subsumed = 0, strengthened = 0;
    std::uint64_t elim_calls = 0, half_tests = 0, full_tests = 0;

    // Registers an input clause or a resolvent and queues it as a subsumer. An empty one, such as
    // the resolvent of the units x and ~x, is a contradiction and stops the run. The label is the
    // largest pinned variable that occurs negated.
    void add(std::vector<Lit> lits, long orig) {
        const int ci = static_cast<int>(cls.size());
        if (lits.empty()) unsat = true;
        int label = -1;
        for (Lit l : lits) {
            occ[l].push_back(ci);
            if (sign(l) && pinned[var(l)] && var(l) > label) label = var(l);
        }
        cls.push_back(Cl{std::move(lits), orig, label});
        enqueue_subsumer(ci);
    }

    void simplify() {
        // Subsumption to a fixpoint, then elimination of the queued variables; strengthened
        // clauses and resolvents feed the subsumption queue again.
        std::vector<int> order;
        for (std::size_t v = 0; v < var_queued.size(); ++v) {
            if (eliminable[v] && (!occ[2 * v].empty() || !occ[2 * v + 1].empty())) {
                order.push_back(static_cast<int>(v));
            }
        }
        // Cheapest first, measured by the number of clause pairs: one positive and eight negative
        // occurrences (8) come before three and three (9). A variable with only one sign has
        // product 0 and goes first. Ties fall to the lower number, which keeps the order
        // deterministic.
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            const std::uint64_t ca = std::uint64_t(occ[2 * a].size()) * occ[2 * a + 1].size();
            const std::uint64_t cb = std::uint64_t(occ[2 * b].size()) * occ[2 * b + 1].size();
            return ca < cb || (ca == cb && a < b);
        });
        for (int v : order) enqueue_var(v);
        while (!unsat && (!sub_queue.empty() || !var_queue.empty())) {
            while (!unsat && !sub_queue.empty()) {
                const int ci = sub_queue.back();
                sub_queue.pop_back();
                cls[ci].queued = false;
                if (cls[ci].live) subsume_from(ci);
                if (++work % 100 == 0 && poll) poll();
            }
            std::size_t head = 0;
            // Stops as soon as an elimination has queued new resolvents, so these are used for
            // subsumption before the next variable is judged. Indexing rather than iterating
            // matters, because `try_eliminate` can append to `var_queue` during the loop.
            while (!unsat && head < var_queue.size() && sub_queue.empty()) {
                const int v = var_queue[head++];
                var_queued[v] = 0;
                // Refused attempts do not advance the work counter; only eliminations and
                // subsumers do.
                if (try_eliminate(v) && ++work % 100 == 0 && poll) poll();
            }
            var_queue.erase(var_queue.begin(), var_queue.begin() + head);
        }
    }

  private:
    const Configuration::Dpll::Preprocessor* config;
    std::vector<std::uint8_t> eliminable;  // cleared once a variable is gone
    const std::vector<std::uint8_t>& pinned;
    const std::function<void()>& poll;
    std::vector<std::vector<int>> occ;  // by literal; dead clauses cleaned when read
    std::vector<std::uint8_t> mark;     // by literal
    std::vector<std::uint8_t> var_queued;
    std::vector<int> var_queue, sub_queue;
    std::uint64_t work = 0;

    void enqueue_subsumer(int ci) {
        if (!cls[ci].queued) {
            cls[ci].queued = true;
            sub_queue.push_back(ci);
        }
    }
    void enqueue_var(int v) {
        if (eliminable[v] && !var_queued[v]) {
            var_queued[v] = 1;
            var_queue.push_back(v);
        }
    }

    // Compacts the list in place and returns a reference to it. Callers that go on to change
    // clauses take a copy.
    std::vector<int>& live_occ(Lit l) {
        std::vector<int>& o = occ[l];
        std::size_t j = 0;
        for (int ci : o) {
            if (cls[ci].live) o[j++] = ci;
        }
        o.resize(j);
        return o;
    }

    // Each variable of the dead clause now has fewer occurrences, so an elimination refused
    // earlier may fit its limit and is tried again.
    void kill(int ci, Fate fate = fate_subsumed) {
        cls[ci].live = false;
        cls[ci].fate = fate;
        for (Lit l : cls[ci].lits) enqueue_var(var(l));
    }

    // Uses clause ci against the others: drops what it subsumes, sets aside what it subsumes but
    // for its guard, and removes a literal where resolving with ci allows it. All three tests come
    // from one count of equal and opposite literals. No clause is added during the scan, so
    // references into `cls` hold.
    void subsume_from(int ci) {
        const std::size_t n = cls[ci].lits.size();
        const std::size_t max_candidate =
            config->subsumption_size_limit > 0
                ? static_cast<std::size_t>(config->subsumption_size_limit)
                : SIZE_MAX;
        if (n > max_candidate) return;
        // A subsumer guarded by a point sets aside, as long as that point exists, the clauses
        // of outer levels it subsumes but for its guard; the scan avoids the guard's lists.
        const int v = cls[ci].label;
        const Lit guard = v >= 0 ? mk_lit(v, true) : lit_Undef;
        Lit best = lit_Undef;
        for (Lit l : cls[ci].lits) {
            // Clauses set aside under the guard do not contain it, so scanning the guard's own
            // lists would miss them. A unit has nothing else to scan.
            if (l == guard && n > 1) continue;
            if (best == lit_Undef ||
                occ[l].size() + occ[neg(l)].size() < occ[best].size() + occ[neg(best)].size()) {
                best = l;
            }
        }
        for (Lit l : cls[ci].lits) mark[l] = 1;
        // The first pass finds clauses sharing the literal `best`; the second finds those holding
        // its negation, which can only be shortened by that literal. Choosing the pair with the
        // fewest occurrences keeps both scans short.
        for (int pass = 0; pass < 2 && cls[ci].live; ++pass) {
            const Lit scan = pass == 0 ? best : neg(best);
            // A copy: strengthening edits the occurrence lists.
            const std::vector<int> o = live_occ(scan);
            for (std::size_t k = 0; k < o.size(); ++k) {
                const int di = o[k];
                Cl& d = cls[di];
                if (di == ci || !d.live) continue;
                // A clause shorter than the subsumer can be neither subsumed nor strengthened by
                // it, so the length alone settles the test.
                if (d.lits.size() < n || d.lits.size() > max_candidate) {
                    ++half_tests;
                    continue;
                }
                ++full_tests;
                std::size_t same = 0, flipped = 0;
                Lit fl = lit_Undef;
                for (Lit q : d.lits) {
                    if (mark[q]) {
                        ++same;
                    } else if (mark[neg(q)]) {
                        ++flipped;
                        fl = q;
                    }
                }
                if (same == n) {
                    ++subsumed;
                    kill(di);
                } else if (v >= 0 && d.label < v && same + 1 == n && n > 1) {
                    // The one literal that d lacks must be the guard, because d's label is smaller
                    // than v and so d does not hold ~v. For example, {~v, a} sets aside {a, c}:
                    // while the point v is decided true, a must hold, and after its pop {a, c} is
                    // needed again.
                    kill(di, fate_ignored);
                } else if (same + 1 == n && flipped == 1 && !pinned[var(fl)]) {
                    // With ci = {a, b} and d = {a, ~b, c}, a matches and ~b is the opposite of b,
                    // so d becomes {a, c}. If ci has further literals that d lacks, `same` falls
                    // short and nothing happens. Literals of pinned variables are never removed.
                    ++strengthened;
                    strengthen(di, fl);
                    if (d.lits.empty()) break;
                    // The shortened clause may now subsume the subsumer itself.
                }
            }
        }
        for (Lit l : cls[ci].lits) mark[l] = 0;
    }

    void strengthen(int di, Lit fl) {
        Cl& d = cls[di];
        d.lits.erase(std::find(d.lits.begin(), d.lits.end(), fl));
        // This list must be edited at once: `live_occ` filters out dead clauses only, and d is
        // still live. The label needs no update, as the caller never removes a pinned variable's
        // literal.
        std::vector<int>& o = occ[fl];
        o.erase(std::find(o.begin(), o.end(), di));
        d.modified = true;
        enqueue_var(var(fl));
        if (d.lits.empty()) {
            unsat = true;
            return;
        }
        enqueue_subsumer(di);
    }

    long resolvent_size(const std::vector<Lit>& a, const std::vector<Lit>& b, int v) {
        return marked_resolvent_size(mark, a, b, v);
    }

    // Replaces all clauses on v by their resolvents if there are not too many. The first double
    // loop only counts, so a refusal leaves everything unchanged; the second builds the
    // resolvents. A variable with a single sign has no pairs, and its clauses are simply saved.
    bool try_eliminate(int v) {
        // Killing v's own clauses queues v once more while it is still marked eliminable; that
        // second visit ends here.
        if (!eliminable[v]) return false;
        ++elim_calls;
        const std::vector<int> pos = live_occ(mk_lit(v)), negs = live_occ(mk_lit(v, true));
        // Limits the quadratic pairing, but only when both sides are long; a long side against a
        // short one is still tried.
        if (pos.size() > 20 && negs.size() > 20) return false;
        // The clauses replaced plus the allowed growth. With 2 positive and 3 negative occurrences
        // and no growth the limit is 5: six pairs with one tautology pass, six real resolvents are
        // refused at the sixth.
        const std::size_t limit =
            pos.size() + negs.size() +
            static_cast<std::size_t>(std::max(0, config->elimination_grow_limit));
        std::size_t count = 0;
        for (int p : pos) {
            for (int q : negs) {
                const long s = resolvent_size(cls[p].lits, cls[q].lits, v);
                if (s < 0) continue;
                if (config->clause_size_limit > 0 && s > config->clause_size_limit) return false;
                if (++count > limit) return false;
            }
        }
        // The position `step_vars` will give v below. It links each saved clause to its entry in
        // the result's `eliminated` list.
        const int step = static_cast<int>(step_vars.size());
        std::vector<Lit> r;
        for (int p : pos) {
            for (int q : negs) {
                if (resolvent_size(cls[p].lits, cls[q].lits, v) < 0) continue;
                r.clear();
                for (Lit l : cls[p].lits) {
                    if (var(l) != v) {
                        r.push_back(l);
                        mark[l] = 1;
                    }
                }
                for (Lit l : cls[q].lits) {
                    if (var(l) != v && !mark[l]) r.push_back(l);
                }
                for (Lit l : cls[p].lits) mark[l] = 0;
                // The vector is copied into the call, so r can be reused. `add` may reallocate
                // `cls`, which is why the loops go through indices and hold no reference.
                add(r, -1);
            }
        }
        for (int ci : pos) kill(ci, fate_saved);
        for (int ci : negs) kill(ci, fate_saved);
        for (int ci : pos) cls[ci].step = step;
        for (int ci : negs) cls[ci].step = step;
        eliminable[v] = 0;
        step_vars.push_back(v);
        step_resolvents.push_back(count);
        return true;
    }
};

}  // namespace

// Runs the simplification on copies and translates the outcome into indices of `in`. Frozen and
// already eliminated variables are struck from the candidates here, whatever the caller passed. No
// engine clause is touched.
void DpllPreprocessor::run(const std::vector<std::vector<Lit>>& in,
                           const std::vector<std::uint8_t>& eliminable,
                           const std::vector<std::uint8_t>& pinned,
                           const std::function<void()>& poll, Result& out) {
    std::vector<std::uint8_t> elim(eliminable);
    elim.resize(frozen.size(), 0);
    for (std::size_t v = 0; v < frozen.size(); ++v) {
        if (frozen[v] || elim_step[v] >= 0) elim[v] = 0;
    }
    std::vector<std::uint8_t> pin(pinned);
    pin.resize(frozen.size(), 0);
    Run r(config, elim, pin, poll, frozen.size());
    r.cls.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) r.add(in[i], static_cast<long>(i));
    r.simplify();

    out = Result();
    out.unsat = r.unsat;
    out.subsumed = r.subsumed;
    out.strengthened = r.strengthened;
    out.elim_calls = r.elim_calls;
    out.half_tests = r.half_tests;
    out.full_tests = r.full_tests;
    if (r.unsat) return;  // the engine records the contradiction; nothing changes
    for (const Cl& c : r.cls) {
        // An input clause that died or was shortened is removed; a shortened or new clause still
        // live at the end is added. A resolvent that was subsumed again therefore shows up in
        // neither list.
        if (c.orig >= 0 && (!c.live || c.modified)) out.removed.push_back(c.orig);
        if (c.live && (c.orig < 0 || c.modified)) out.added.push_back(c.lits);
        if (c.fate == fate_ignored || c.fate == fate_saved) {
            // An unchanged input clause can move as the engine's own object. A shortened one or a
            // resolvent has no matching object, so its literals are passed and the engine builds a
            // clause from them.
            const bool moves = c.orig >= 0 && !c.modified;
            out.set_aside.push_back(SetAside{moves ? c.orig : -1,
                                             moves ? std::vector<Lit>() : c.lits,
                                             c.fate == fate_saved ? c.step : -1});
        }
    }
    out.eliminated = r.step_vars;
    out.resolvents = r.step_resolvents;
}

// Used when a variable such as a backtrack point disappears: no step may keep a clause naming it.
// Saved clauses are owned by the step and dropped, while the re-elimination resolvents are only an
// extra reference and are just released.
void DpllPreprocessor::delete_saved_clauses_containing(int v) {
    for (Step& s : steps) {
        if (!s.live) continue;
        std::size_t j = 0;
        for (Clause* c : s.saved) {
            bool has = false;
            for (Lit l : *c) has = has || var(l) == v;
            if (has) {
                drop(c);
            } else {
                s.saved[j++] = c;
            }
        }
        s.saved.resize(j);
        j = 0;
        for (Clause* c : s.reelim_resolvents) {
            bool has = false;
            for (Lit l : *c) has = has || var(l) == v;
            if (has) {
                c->release();
            } else {
                s.reelim_resolvents[j++] = c;
            }
        }
        s.reelim_resolvents.resize(j);
    }
}

// Undoes the elimination of v and, in turn, of each eliminated variable its saved clauses name.
// Ownership of the saved clauses passes to `out`, and `vars` receives every variable that came
// back, so the engine can make them decidable again.
void DpllPreprocessor::give_back(int v, std::vector<Clause*>& out, std::vector<int>& vars) {
    std::vector<int> work{v};
    while (!work.empty()) {
        const int x = work.back();
        work.pop_back();
        // The same variable can be pushed several times, once for each clause naming it; only the
        // first visit finds a step.
        if (elim_step[x] < 0) continue;
        Step& s = steps[elim_step[x]];
        s.live = false;
        elim_step[x] = -1;
        given_back[x] = 1;
        vars.push_back(x);
        for (Clause* c : s.saved) {
            for (Lit l : *c) {
                if (elim_step[var(l)] >= 0) work.push_back(var(l));
            }
            out.push_back(c);
        }
        s.saved.clear();
    }
    while (!steps.empty() && !steps.back().live) steps.pop_back();
}

void DpllPreprocessor::extend_model(std::vector<lbool>& model) const {
    // Newest step first: x takes the value that satisfies its saved clauses, given the values of
    // the variables they name (live, or eliminated later and already set). The shorter of its
    // two lists is checked: a clause of it with no other literal true sets x's literal there.
    for (std::size_t i = steps.size(); i-- > 0;) {
        const Step& s = steps[i];
        if (!s.live) continue;
        const int x = s.var;
        if (static_cast<std::size_t>(x) >= model.size()) model.resize(x + 1, l_Undef);
        model[x] = l_Undef;
        // Tells which sign of x a saved clause holds. A clause with both signs gives 3, counts for
        // neither side and is true whatever x becomes.
        auto sides = [x](const Clause& c) {
            int m = 0;  // bit 0: x, bit 1: ~x
            for (Lit l : c) {
                if (var(l) == x) m |= sign(l) ? 2 : 1;
            }
            return m;
        };
        std::size_t npos = 0, nneg = 0;
        for (const Clause* c : s.saved) {
            // Values the search left open count as false, in every clause alike.
            for (Lit l : *c) {
                const int u = var(l);
                if (u == x) continue;
                if (static_cast<std::size_t>(u) >= model.size()) model.resize(u + 1, l_Undef);
                if (model[u].is_undef()) model[u] = l_False;
            }
            const int m = sides(*c);
            npos += m == 1;
            nneg += m == 2;
        }
        // `own` is x's literal in the shorter list. With three clauses on x and one on ~x, only
        // the latter is checked: if its other literals are false, x becomes false, and the
        // resolvents guarantee that the three others hold without x. Otherwise x becomes true. An
        // empty side makes x satisfy the other one.
        const Lit own = mk_lit(x, nneg < npos);
        const int side = nneg < npos ? 2 : 1;
        bool set = false;
        for (const Clause* c : s.saved) {
            if (sides(*c) != side) continue;
            bool sat = false;
            for (Lit l : *c) {
                if (var(l) != x && (model[var(l)] ^ sign(l)) == l_True) sat = true;
            }
            if (engine.log_enabled(3)) {
                engine.log(3) << "Checking: " << *c << " satisfied:" << (sat ? 1 : 0) << " .."
                              << endlog;
            }
            if (!sat) {
                model[x] = lbool::from_bool(!sign(own));
                set = true;
                break;
            }
        }
        if (!set) model[x] = lbool::from_bool(sign(own));
    }
}

long DpllPreprocessor::resolvent_size(const Clause& a, const Clause& b, int x) {
    return marked_resolvent_size(mark, a, b, x);
}

// Builds the resolvent but does not detect tautologies, so callers ask `resolvent_size` first.
// Marking also removes literals repeated within a.
void DpllPreprocessor::resolve(const Clause& a, const Clause& b, int x, std::vector<Lit>& out) {
    out.clear();
    for (Lit l : a) {
        if (var(l) != x && !mark[l]) {
            mark[l] = 1;
            out.push_back(l);
        }
    }
    for (Lit l : b) {
        if (var(l) != x && !mark[l]) out.push_back(l);
    }
    for (Lit l : a) mark[l] = 0;
}

// One forward pass over the steps whose variables reappeared in new clauses. Each variable is
// either eliminated again, its new clauses joining the saved ones, or given back. Returns false on
// a contradiction. It ends at level 0, and the caller has to decide the backtrack points again.
bool DpllPreprocessor::perform_reelimination() {
    if (first_reappeared == -1) return true;
    DpllSolver& e = engine;
    reelim = ReeliminationStats();
    bool conflict = false;
    if (!e.pending_units.empty() && !e.add_pending_units()) conflict = true;
    e.cancel_until(0);
    std::size_t i = static_cast<std::size_t>(first_reappeared);
    if (e.log_enabled(2)) e.log(2) << "starting an elimination at step " << i << endlog;
    moved.clear();
    // `last_reappeared` is read anew each round because it can grow: restored clauses and new
    // resolvents go through `tell_clause` and may name variables eliminated later. For instance, a
    // range of steps 2 to 4 extends to 7 if refusing step 3 restores a clause naming step 7's
    // variable.
    for (; !conflict && i < steps.size() && static_cast<int>(i) <= last_reappeared; ++i) {
        if (!steps[i].live) continue;
        const int x = steps[i].var;
        // Elimination is not even tried for a variable already assigned at level 0, for a frozen
        // one, or when re-elimination is switched off.
        const bool forced = !e.assigns[x].is_undef() || !config->try_reelimination || frozen[x];
        reeliminate(i, forced);
        conflict = e.unsat_depth != -1;
    }
    if (e.log_enabled(2)) {
        e.log(2) << "stopped @ elimination step " << i << " / " << steps.size() << endlog;
        e.log(2) << "rewrite trail size: " << steps.size() << endlog;
        e.log(2) << "reliminate calls made: " << reelim.calls << endlog;
        e.log(2) << "did not reappear: " << reelim.did_not_reappear << endlog;
        e.log(2) << "reeliminated: " << reelim.reeliminated << endlog;
        e.log(2) << "not_reeliminated: " << reelim.not_reeliminated << endlog;
        e.log(2) << "UNSAT: " << (conflict ? 1 : 0) << endlog;
    }
    release_reappeared();
    // The clauses moved to saved lists leave the problem list; their references moved with them.
    if (!moved.empty()) {
        // A clause moved to a saved list is inactive but still stands in the problem list until
        // now. Filtering without a release is right, since the step took over that reference.
        std::size_t j = 0;
        for (Clause* c : e.clauses) {
            if (state_of(*c) != inactive) e.clauses[j++] = c;
        }
        e.clauses.resize(j);
        moved.clear();
    }
    while (!steps.empty() && !steps.back().live) steps.pop_back();
    return !conflict;
}

// Handles one step of the pass and returns whether x stays eliminated. When forced, x is given
// back even if no new clause names it; otherwise an untouched step is left as it is.
bool DpllPreprocessor::reeliminate(std::size_t i, bool forced) {
    DpllSolver& e = engine;
    const int x = steps[i].var;
    new_pos.clear();
    new_neg.clear();
    // Clauses holding both signs of x are put at the front of `new_pos`, at indices 0 to
    // `tautologies` - 1, so the pairing loops can skip them by position.
    std::size_t tautologies = 0;
    for (Clause* c : reappeared_occ[x]) {
        // An earlier step of this pass may already have moved the clause to its own saved list.
        if (state_of(*c) != active) continue;
        bool p = false, n = false;
        for (Lit l : *c) {
            if (var(l) == x) (sign(l) ? n : p) = true;
        }
        if (p && n) {
            // Holds whatever x is: it waits with the saved clauses, resolving with nothing.
            new_pos.insert(new_pos.begin() + tautologies++, c);
        } else {
            (p ? new_pos : new_neg).push_back(c);
        }
    }
    const std::size_t n = new_pos.size() + new_neg.size();
    if (n == 0 && !forced) {
        ++reelim.did_not_reappear;
        return true;
    }
    ++reelim.calls;
    Step& s = steps[i];
    saved_pos.clear();
    saved_neg.clear();
    for (Clause* c : s.saved) {
        for (Lit l : *c) {
            if (var(l) == x) {
                (sign(l) ? saved_neg : saved_pos).push_back(c);
                break;
            }
        }
    }
    // Pairings: new with new, saved with new of the other sign; tautologies take no part.
    const std::vector<Clause*>* pairs[3][2] = {
        {&new_pos, &new_neg}, {&saved_neg, &new_pos}, {&saved_pos, &new_neg}};
    bool accept = !forced;
    if (accept) {
        // Pairs of two saved clauses were resolved earlier and are counted through `s.resolvents`,
        // so only pairs with a new clause are tested. With 2 saved clauses of each sign, 3 earlier
        // resolvents, one new clause and no growth, the limit is 5: two more resolvents are
        // accepted, but with 4 earlier ones they would be refused.
        std::size_t k = s.resolvents;
        const std::size_t limit = saved_pos.size() + saved_neg.size() + n +
                                  static_cast<std::size_t>(std::max(0, config->elimination_grow_limit));
        for (auto& pr : pairs) {
            for (std::size_t a = 0; a < pr[0]->size() && accept; ++a) {
                if (pr[0] == &new_pos && a < tautologies) continue;
                for (std::size_t b = 0; b < pr[1]->size() && accept; ++b) {
                    if (pr[1] == &new_pos && b < tautologies) continue;
                    const long sz = resolvent_size(*(*pr[0])[a], *(*pr[1])[b], x);
                    if (sz < 0) continue;
                    if ((config->clause_size_limit > 0 && sz > config->clause_size_limit) ||
                        ++k > limit) {
                        accept = false;
                    }
                }
            }
        }
    }
    if (accept) {
        built.clear();
        for (auto& pr : pairs) {
            // The start index is nonzero only for `new_pos`, where it jumps over the tautologies.
            for (std::size_t a = tautologies * (pr[0] == &new_pos); a < pr[0]->size(); ++a) {
                for (std::size_t b = tautologies * (pr[1] == &new_pos); b < pr[1]->size(); ++b) {
                    const Clause& ca = *(*pr[0])[a];
                    const Clause& cb = *(*pr[1])[b];
                    if (resolvent_size(ca, cb, x) < 0) continue;
                    built.emplace_back();
                    resolve(ca, cb, x, built.back());
                }
            }
        }
        s.resolvents += built.size();
        // The new clauses join the saved ones (detached; the problem list's reference moves
        // with them) before the resolvents propagate.
        e.removal_begin();
        for (std::vector<Clause*>* list : {&new_pos, &new_neg}) {
            for (Clause* c : *list) {
                e.detach_keep(c);
                for (Lit l : *c) --n_occ[l];
                c->set_pre_state(inactive);
                s.saved.push_back(c);
                moved.push_back(c);
            }
        }
        e.removal_finish();
        for (std::vector<Clause*>* list : {&new_pos, &new_neg}) {
            // The marks are needed until the watch lists have been filtered, and must be gone
            // afterwards because these clauses live on.
            for (Clause* c : *list) c->set_detach_mark(false);
        }
        // `add_root_clauses` appends to the problem list but may skip a resolvent or stop early,
        // so the entries past the old size show what was really added. The step keeps a second
        // reference to them for `resolvants_satisfied`.
        const std::size_t before = e.clauses.size();
        e.add_root_clauses(built);
        for (std::size_t k = before; k < e.clauses.size(); ++k) {
            Clause* r = e.clauses[k];
            r->retain();
            steps[i].reelim_resolvents.push_back(r);
        }
        ++reelim.reeliminated;
        return true;
    }
    // Given back: the saved clauses return at level 0; the eliminated variables they name
    // reappear and are visited later in the pass.
    ++reelim.not_reeliminated;
    refused_vars.push_back(x);
    // x is made live before its clauses return, so that telling them does not report x as
    // reappeared again.
    elim_step[x] = -1;
    s.live = false;
    given_back[x] = 1;
    for (Clause* c : s.reelim_resolvents) c->release();
    s.reelim_resolvents.clear();
    e.decision[x] = e.elim_decision[x];
    if (e.decision[x] && !e.order_heap.contains(x)) e.order_heap.insert(x);
    std::vector<Clause*> back;
    back.swap(s.saved);
    // With the second argument false, other eliminated variables in these clauses are not given
    // back at once. Telling the clauses notes them as reappeared, and the running pass decides
    // about them.
    e.restore_at_root(back, false);
    return false;
}

bool DpllPreprocessor::should_drop_learnt_clause(const Clause& c) const {
    for (Lit l : c) {
        if (elim_step[var(l)] >= 0 || engine.value_lit(l) == l_True) return true;
    }
    return false;
}

int DpllPreprocessor::clean_learnt_clauses() {
    DpllSolver& e = engine;
    e.removal_begin();
    int removed = 0;
    std::size_t j = 0;
    for (Clause* c : e.learnts) {
        bool named = false;
        for (Lit l : *c) named = named || elim_step[var(l)] >= 0;
        // A reason stays whatever it contains. A clause with an lbd of 1 or 2 stays even if
        // satisfied, unless it names an eliminated variable; other clauses go when they are
        // satisfied or name one.
        const bool keep = e.locked(*c) || (!named && c->lbd() >= 1 && c->lbd() <= 2) ||
                          !should_drop_learnt_clause(*c);
        if (!keep && e.removal_add(c, true)) {
            ++removed;
        } else {
            e.learnts[j++] = c;
        }
    }
    e.learnts.resize(j);
    e.removal_finish();
    if (e.log_enabled(4)) {
        e.log(4) << "We could remove " << removed
                 << " learnt clauses that now have become obsolete .." << endlog;
    }
    return removed;
}

// A variable beyond the end of the model, or without a value in it, counts as not satisfying the
// clause.
bool DpllPreprocessor::true_in_model(const Clause& c) const {
    for (Lit l : c) {
        const int u = var(l);
        if (static_cast<std::size_t>(u) < engine.model.size() &&
            (engine.model[u] ^ sign(l)) == l_True) {
            return true;
        }
    }
    return false;
}

// Debug check to run once `extend_model` has set the eliminated variables. A live variable has no
// saved clauses and passes.
bool DpllPreprocessor::saved_clause_satisfied(int v) const {
    if (elim_step[v] < 0) return true;
    for (const Clause* c : steps[elim_step[v]].saved) {
        if (!true_in_model(*c)) {
            engine.log(0) << "Error: " << *c << " is not satisfied !!" << endlog;
            return false;
        }
    }
    return true;
}

// Checks only the resolvents added when v was eliminated again, not those of its first
// elimination. The state logged with a failure tells whether the clause was still part of the
// problem.
bool DpllPreprocessor::resolvants_satisfied(int v) const {
    if (elim_step[v] < 0) return true;
    for (const Clause* c : steps[elim_step[v]].reelim_resolvents) {
        if (!true_in_model(*c)) {
            const State st = state_of(*c);
            engine.log(0) << "Error: Resolvant " << *c << " was not satisfied by original model .."
                          << endlog;
            engine.log(0) << "Showing status:"
                          << (st == inactive ? "I" : st == ignored ? "T" : "A") << endlog;
            return false;
        }
    }
    return true;
}

// Classifies a clause by the current trail: 0 if no literal is true, 3 if it is a reason, 4 if it
// holds from its label's level or below, 2 if only from a higher level. `level` becomes the lowest
// level of a true literal, or one more than the current level if there is none. A repeated or
// complementary literal gives 4 at once, with `level` covering only the literals read so far.
int DpllPreprocessor::check_satsified(const Clause& c, int& level, Lit& unit) {
    const DpllSolver& e = engine;
    level = e.decision_level() + 1;
    unit = lit_Undef;
    const int lab = c.label_var();
    // The level from which the clause exists: that of its point, or 0 without a label. A point not
    // yet assigned counts with its position among the points. For a label at level 2, a literal
    // true at level 1 gives 4 and one true at level 3 gives 2.
    const int b = lab < 0 ? 0 : !e.assigns[lab].is_undef() ? e.level[lab] : e.btpoint_depth(lab);
    std::uint32_t t = 0, f = 0, open = 0;
    Lit last_open = lit_Undef;
    int verdict = -1;
    for (Lit l : c) {
        if (mark[l] || mark[neg(l)]) {
            verdict = 4;  // x twice, or x and ~x
            break;
        }
        mark[l] = 1;
        // An eliminated variable's value is the model's business, never the trail's.
        const lbool v = elim_step[var(l)] >= 0 ? l_Undef : e.value_lit(l);
        if (v == l_True) {
            ++t;
            level = std::min(level, e.level[var(l)]);
        } else if (v == l_False) {
            ++f;
        } else {
            ++open;
            last_open = l;
        }
    }
    for (Lit l : c) mark[l] = 0;
    if (verdict == 4) return 4;
    if (open == 1 && f + 1 == c.size()) unit = last_open;
    if (t == 0) return 0;
    if (e.locked(c)) return 3;
    return level > b ? 2 : 4;
}

// The clause is a reason, so its watches stay and only the list it belongs to changes. The caller
// removes it from the problem list, whose reference passes to the level list.
void DpllPreprocessor::make_active_clause_locked(Clause* c, int level) {
    level_lists[level].push_back(c);
    c->set_pre_state(locked);
    for (Lit l : *c) --n_occ[l];
}

void DpllPreprocessor::make_locked_clause_active(Clause* c) {
    c->set_pre_state(active);
    engine.clauses.push_back(c);
    tell_clause(c);
}

// At most one open literal and none true, so a clause that is entirely false counts too.
bool DpllPreprocessor::is_pending(const Clause& c) const {
    std::uint32_t open = 0;
    for (Lit l : c) {
        const lbool v = engine.value_lit(l);
        if (v == l_True || (v.is_undef() && ++open > 1)) return false;
    }
    return open <= 1;
}

// Puts a clause that was set aside by the sweep back under the current trail, without
// backtracking. It must name no eliminated variable. Anything that cannot simply be watched is
// queued for `add_pending_shortend_clauses`.
void DpllPreprocessor::add_clause_to_problem(Clause* c) {
    DpllSolver& e = engine;
    // Open literals first, then the false ones, latest assigned first: the first two are the
    // right watches, and a clause with one open literal propagates it.
    std::sort(c->begin(), c->end(), [&e](Lit a, Lit b) {
        const bool ua = e.value_lit(a).is_undef(), ub = e.value_lit(b).is_undef();
        if (ua != ub) return ua;
        if (!ua && e.trail_pos[var(a)] != e.trail_pos[var(b)]) {
            return e.trail_pos[var(a)] > e.trail_pos[var(b)];
        }
        return a < b;
    });
    c->set_pre_state(active);
    // The sort put the latest assigned false literal into the watch positions. If the second
    // literal was falsified above level 0, going back to level 0 opens both watches, and
    // propagation finds the clause by itself. Otherwise it is unit or false at level 0 already and
    // must be handled explicitly.
    if (c->size() == 0 || is_pending(*c)) {
        // A false clause waits too: the pending step reports it (or it conflicts again once
        // the levels above 0 are propagated anew).
        const bool above0 = c->size() > 1 && !e.value_lit((*c)[1]).is_undef() && e.level[var((*c)[1])] > 0;
        (above0 ? pending_shortened : pending_unit_clauses).push_back(c);
    }
    if (c->size() > 1) e.attach_clause(*c);
    e.clauses.push_back(c);
    tell_clause(c);
}

// Settles the queued clauses at level 0 and decides the points again. Returns false on a
// contradiction, recorded at the smallest depth known. Clauses in `pending_shortened` need no work
// of their own: backtracking and deciding the points anew propagates them.
bool DpllPreprocessor::add_pending_shortend_clauses() {
    DpllSolver& e = engine;
    if (pending_unit_clauses.empty() && pending_shortened.empty()) return true;
    e.cancel_until(0);
    bool ok = true;
    // Literals are enqueued one after another before a single propagation, so a clause can be
    // satisfied or falsified by an earlier entry. That is why its literals are counted afresh
    // here.
    for (Clause* c : pending_unit_clauses) {
        if (state_of(*c) != active) continue;
        bool sat = false;
        std::uint32_t open = 0;
        Lit u = lit_Undef;
        for (Lit l : *c) {
            const lbool v = e.value_lit(l);
            sat = sat || v == l_True;
            if (v.is_undef()) {
                ++open;
                u = l;
            }
        }
        if (sat || open > 1) continue;
        if (open == 0) {
            const int d = e.level0_depth(c->begin(), c->size());
            if (e.unsat_depth == -1 || d < e.unsat_depth) e.unsat_depth = d;
            ok = false;
            break;
        }
        e.unchecked_enqueue(u, c);
    }
    if (ok) {
        if (Clause* confl = e.propagate()) {
            const int d = e.level0_depth(confl->begin(), confl->size());
            if (e.unsat_depth == -1 || d < e.unsat_depth) e.unsat_depth = d;
            confl->release();
            ok = false;
        }
    }
    pending_unit_clauses.clear();
    pending_shortened.clear();
    if (ok && e.unsat_depth == -1) e.decide_btpoints(e.btpoints.size());
    return ok;
}

// First returns parked clauses whose satisfying literal is gone or has moved to a higher level,
// then, if `sweep` is set, parks clauses satisfied now. Returns false if the trail was rebuilt on
// the way, in which case the sweep is skipped.
bool DpllPreprocessor::update_set_aside_clauses(bool sweep) {
    DpllSolver& e = engine;
    const std::size_t root = e.btpoints.size();
    // Works only when the points alone are decided, so that decision levels and point depths
    // coincide. A search decision above them could otherwise satisfy a clause that is needed after
    // backtracking.
    if (root == 0 || static_cast<std::size_t>(e.decision_level()) != root || e.unsat_depth != -1) {
        return true;
    }
    // Set-aside clauses that no longer hold at or below their level come back.
    to_restore.clear();
    for (std::size_t j = 1; j < level_lists.size() && j <= root; ++j) {
        std::vector<Clause*>& list = level_lists[j];
        std::size_t w = 0;
        for (std::size_t k = 0; k < list.size(); ++k) {
            Clause* c = list[k];
            int lv = 0;
            Lit unit = lit_Undef;
            const int v = check_satsified(*c, lv, unit);
            if (!(c->pre_state() & by_sweep)) {
                list[w++] = c;  // set aside by subsumption: it waits for the pop
                continue;
            }
            if (state_of(*c) == locked) {
                // Still watched: it propagates wherever it is kept.
                if (v == 0) {
                    make_locked_clause_active(c);
                } else {
                    list[w++] = c;
                }
                continue;
            }
            // A clause in list j may wait as long as something at level j or below satisfies it.
            // If its true literal was at level 2 and now holds only from level 3, list 2 no longer
            // covers it and it comes back.
            if (v != 0 && static_cast<std::size_t>(lv) <= j) {
                list[w++] = c;
                continue;
            }
            bool named = false;
            for (Lit l : *c) named = named || elim_step[var(l)] >= 0;
            if (named) {
                to_restore.push_back(c);
            } else {
                add_clause_to_problem(c);
            }
        }
        list.resize(w);
    }
    bool same_trail = true;
    if (!to_restore.empty()) {
        // Eliminated variables they name come back with them, at level 0.
        e.cancel_until(0);
        // Setting the plain state also clears the `by_sweep` bit before the clauses go through the
        // engine's restore.
        for (Clause* c : to_restore) c->set_pre_state(ignored);
        e.restore_at_root(to_restore);
        if (e.unsat_depth == -1) e.decide_btpoints(root);
        same_trail = false;
    }
    if (!pending_unit_clauses.empty() || !pending_shortened.empty()) {
        add_pending_shortend_clauses();
        same_trail = false;
    }
    if (!same_trail || !sweep) return same_trail;

    // The sweep: clauses satisfied above level 0 go to the list of the level they hold from.
    bool any = false;
    e.removal_begin();
    for (Clause* c : e.clauses) {
        if (c->learnt() || c->theory() || c->size() < 2 || state_of(*c) != active) continue;
        int lv = 0;
        Lit unit = lit_Undef;
        const int v = check_satsified(*c, lv, unit);
        // Clauses satisfied at level 0 are left to the engine's own sweep, which drops them for
        // good.
        if (v == 0 || lv == 0 || static_cast<std::size_t>(lv) > root) continue;
        const int lab = c->label_var();
        const int b = lab < 0 ? 0 : e.level[lab];
        // The clause must go when its point does and return when its true literal goes, so it
        // waits at the higher of the two levels. A label at level 3 with a literal true at level 1
        // gives list 3; a label at level 1 with a literal true at level 2 gives list 2.
        const int at = std::max(lv, b);
        any = true;
        if (v == 3) {
            make_active_clause_locked(c, at);
        } else {
            e.detach_keep(c);
            for (Lit l : *c) --n_occ[l];
            c->set_pre_state(ignored);
            level_lists[at].push_back(c);
        }
        // The bit is added after the state is set, since setting the state overwrites it. It
        // separates these clauses from those set aside by subsumption, which are not rechecked.
        c->set_pre_state(c->pre_state() | by_sweep);
    }
    e.removal_finish();
    if (any) {
        std::size_t j = 0;
        for (Clause* c : e.clauses) {
            if (state_of(*c) == active) {
                e.clauses[j++] = c;
            } else {
                c->set_detach_mark(false);
            }
        }
        e.clauses.resize(j);
    }
    return true;
}

// Empties the innermost level list of the clauses guarded by p or by a point with a higher
// variable number. Clauses with a smaller label, or none, do not rest on p and stay in the list
// for the caller.
void DpllPreprocessor::drop_level_clauses_of(int p) {
    DpllSolver& e = engine;
    std::vector<Clause*>& list = level_lists.back();
    to_restore.clear();
    std::size_t w = 0;
    e.removal_begin();
    for (Clause* c : list) {
        if (c->label_var() < p) {
            list[w++] = c;
            continue;
        }
        // Only a locked clause still has watches to remove; an ignored one was detached when it
        // was set aside.
        if (state_of(*c) == locked && c->size() > 1) e.detach_keep(c);
        c->set_pre_state(dropped);
        to_restore.push_back(c);
    }
    list.resize(w);
    e.removal_finish();
    // The release has to wait until `removal_finish` has filtered the watch lists, which could
    // otherwise point to freed clauses. `to_restore` serves only as a buffer here.
    for (Clause* c : to_restore) {
        c->set_detach_mark(false);
        c->release();
    }
    to_restore.clear();
}

}  // namespace dpll
}  // namespace tarn
