#include "sat/dpllpreprocessor.h"

#include <algorithm>
#include <cstdint>

#include "sat/dpllsolver.h"

namespace tarn {
namespace dpll {

void DpllPreprocessor::tell_clause(Clause* c) {
    if (c->learnt() || !c->ext()) return;
    c->set_pre_state(active);
    for (Lit l : *c) ++n_occ[l];
}

void DpllPreprocessor::retract_clause(Clause* c) {
    if (c->learnt() || !c->ext()) return;
    if (state_of(*c) == active) {
        for (Lit l : *c) --n_occ[l];
    }
    c->set_pre_state(dropped);
}

bool DpllPreprocessor::is_unit(const Clause& c) const {
    int open = 0;
    for (Lit l : c) {
        const lbool v = engine.value_lit(l);
        if (v == l_True) return false;
        if (v.is_undef() && ++open > 1) return false;
    }
    return open == 1;
}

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
    for (Step& s : steps) release_saved(s);
    for (auto& list : level_lists) {
        for (Clause* c : list) c->release();
    }
}

void DpllPreprocessor::drop(Clause* c) {
    retract_clause(c);
    c->release();
}

void DpllPreprocessor::release_saved(Step& s) {
    for (Clause* c : s.saved) drop(c);
    s.saved.clear();
}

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

void DpllPreprocessor::record_elimination(int v, std::vector<Clause*>& saved) {
    for (Clause* c : saved) {
        if (state_of(*c) == active) {
            for (Lit l : *c) --n_occ[l];
        }
        c->set_pre_state(inactive);
    }
    elim_step[v] = static_cast<int>(steps.size());
    steps.push_back(Step{v, true, std::move(saved)});
    saved.clear();
}

void DpllPreprocessor::take_last_level_list(std::vector<Clause*>& out) {
    out = std::move(level_lists.back());
    level_lists.pop_back();
}

bool DpllPreprocessor::refine_formula_on_conflict(const Clause* c) {
    std::vector<int> vars;
    for (Lit l : *c) {
        if (is_eliminated(var(l))) vars.push_back(var(l));
    }
    if (vars.empty()) return false;
    engine.cancel_until(0);
    std::vector<Clause*> back;
    for (int v : vars) engine.give_back_at_root(v, back);
    const bool falsified = engine.restore_at_root(back);
    if (engine.unsat_depth == -1) engine.decide_btpoints(engine.btpoints.size());
    return falsified;
}

void DpllPreprocessor::new_var() {
    n_occ.push_back(0);
    n_occ.push_back(0);
    frozen.push_back(0);
    given_back.push_back(0);
    elim_step.push_back(-1);
}

void DpllPreprocessor::pop_var() {
    // An eliminated variable leaves the record too: its saved clauses went with its point.
    const int v = static_cast<int>(frozen.size()) - 1;
    if (elim_step[v] >= 0) {
        steps[elim_step[v]].live = false;
        release_saved(steps[elim_step[v]]);
    }
    n_occ.pop_back();
    n_occ.pop_back();
    frozen.pop_back();
    given_back.pop_back();
    elim_step.pop_back();
}

namespace {

enum Fate : std::uint8_t { fate_kept, fate_subsumed, fate_ignored, fate_saved };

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
    bool unsat = false;
    std::uint64_t subsumed = 0, strengthened = 0;
    std::uint64_t elim_calls = 0, half_tests = 0, full_tests = 0;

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
            while (!unsat && head < var_queue.size() && sub_queue.empty()) {
                const int v = var_queue[head++];
                var_queued[v] = 0;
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

    std::vector<int>& live_occ(Lit l) {
        std::vector<int>& o = occ[l];
        std::size_t j = 0;
        for (int ci : o) {
            if (cls[ci].live) o[j++] = ci;
        }
        o.resize(j);
        return o;
    }

    void kill(int ci, Fate fate = fate_subsumed) {
        cls[ci].live = false;
        cls[ci].fate = fate;
        for (Lit l : cls[ci].lits) enqueue_var(var(l));
    }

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
            if (l == guard && n > 1) continue;
            if (best == lit_Undef ||
                occ[l].size() + occ[neg(l)].size() < occ[best].size() + occ[neg(best)].size()) {
                best = l;
            }
        }
        for (Lit l : cls[ci].lits) mark[l] = 1;
        for (int pass = 0; pass < 2 && cls[ci].live; ++pass) {
            const Lit scan = pass == 0 ? best : neg(best);
            // A copy: strengthening edits the occurrence lists.
            const std::vector<int> o = live_occ(scan);
            for (std::size_t k = 0; k < o.size(); ++k) {
                const int di = o[k];
                Cl& d = cls[di];
                if (di == ci || !d.live) continue;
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
                    kill(di, fate_ignored);
                } else if (same + 1 == n && flipped == 1 && !pinned[var(fl)]) {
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

    // Size of the resolvent of a and b on v, or -1 for a tautology.
    long resolvent_size(const std::vector<Lit>& a, const std::vector<Lit>& b, int v) {
        for (Lit l : a) mark[l] = 1;
        long size = static_cast<long>(a.size()) - 1;
        for (Lit l : b) {
            if (var(l) == v) continue;
            if (mark[neg(l)]) {
                size = -1;
                break;
            }
            if (!mark[l]) ++size;
        }
        for (Lit l : a) mark[l] = 0;
        return size;
    }

    bool try_eliminate(int v) {
        if (!eliminable[v]) return false;
        ++elim_calls;
        const std::vector<int> pos = live_occ(mk_lit(v)), negs = live_occ(mk_lit(v, true));
        if (pos.size() > 10 && negs.size() > 10) return false;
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
                add(r, -1);
            }
        }
        for (int ci : pos) kill(ci, fate_saved);
        for (int ci : negs) kill(ci, fate_saved);
        for (int ci : pos) cls[ci].step = step;
        for (int ci : negs) cls[ci].step = step;
        eliminable[v] = 0;
        step_vars.push_back(v);
        return true;
    }
};

}  // namespace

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
        if (c.orig >= 0 && (!c.live || c.modified)) out.removed.push_back(c.orig);
        if (c.live && (c.orig < 0 || c.modified)) out.added.push_back(c.lits);
        if (c.fate == fate_ignored || c.fate == fate_saved) {
            const bool moves = c.orig >= 0 && !c.modified;
            out.set_aside.push_back(SetAside{moves ? c.orig : -1,
                                             moves ? std::vector<Lit>() : c.lits,
                                             c.fate == fate_saved ? c.step : -1});
        }
    }
    out.eliminated = r.step_vars;
}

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
    }
}

void DpllPreprocessor::give_back(int v, std::vector<Clause*>& out, std::vector<int>& vars) {
    std::vector<int> work{v};
    while (!work.empty()) {
        const int x = work.back();
        work.pop_back();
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
    for (std::size_t i = steps.size(); i-- > 0;) {
        const Step& s = steps[i];
        if (!s.live) continue;
        const int x = s.var;
        if (static_cast<std::size_t>(x) >= model.size()) model.resize(x + 1, l_Undef);
        model[x] = l_Undef;
        for (const Clause* c : s.saved) {
            bool sat = false;
            Lit own = lit_Undef;
            for (Lit l : *c) {
                const int u = var(l);
                if (u == x) {
                    own = l;
                    continue;
                }
                if (static_cast<std::size_t>(u) >= model.size()) model.resize(u + 1, l_Undef);
                if (model[u].is_undef()) model[u] = l_False;
                if ((model[u] ^ sign(l)) == l_True) sat = true;
            }
            if (!sat && own != lit_Undef) model[x] = lbool::from_bool(!sign(own));
        }
        if (model[x].is_undef()) model[x] = l_False;
    }
}

}  // namespace dpll
}  // namespace tarn
