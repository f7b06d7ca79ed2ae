// Boolean models, their minimisation and all-SAT enumeration.
//
// Both minimisers lean on the ghost filter's clause lists (the engine creates the filter in
// minimisation mode whenever a minimisation setting is on): a value above the backtrack-point
// levels may become undefined when every clause containing its true literal is satisfied by
// another literal of the model; an assumed value never becomes undefined. All-SAT turns each
// full assignment into a blocking clause over the chosen atoms and hands it to conflict
// analysis, so the search goes on until the clause set, blocking clauses included, is
// unsatisfiable.
#include "sat/allsathook.h"
#include "sat/dpllpreprocessor.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"

namespace tarn {

using dpll::mk_lit;
using dpll::neg;
using dpll::sign;
using dpll::var;

bool DpllSolver::build_model() {
    model.assign(assigns.begin(), assigns.end());
    if (!preprocessor || !preprocessor->has_eliminated()) return false;
    preprocessor->extend_model(model);
    return true;
}

bool DpllSolver::model_is_good(bool tolerant) const {
    for (const Clause* c : clauses) {
        bool ok = false;
        for (Lit q : *c) {
            const lbool v = get_model_value(var(q));
            if ((v ^ sign(q)) == l_True || (tolerant && v.is_undef() && !decision[var(q)])) {
                ok = true;
                break;
            }
        }
        if (!ok) return false;
    }
    return true;
}

namespace {

// Whether every clause in the list has a literal true in the model (an absent list counts as
// satisfied).
bool all_satisfied(const std::vector<dpll::Clause*>* list, const std::vector<lbool>& model) {
    if (!list) return true;
    for (const dpll::Clause* c : *list) {
        bool ok = false;
        for (dpll::Lit q : *c) {
            if ((model[var(q)] ^ sign(q)) == l_True) {
                ok = true;
                break;
            }
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int DpllSolver::minimize_model() {
    if (!ghost_filter || !ghost_filter->minimising()) return 0;
    int dropped = 0;
    const int root = static_cast<int>(root_level());
    // The assumptions' values are part of every model of the call, whether or not a clause
    // needs them.
    std::vector<bool> assumed(model.size(), false);
    for (Lit a : assumptions) {
        if (static_cast<std::size_t>(var(a)) < assumed.size()) assumed[var(a)] = true;
    }
    for (std::size_t v = 0; v < model.size(); ++v) {
        const lbool val = model[v];
        if (val.is_undef() || level[v] <= root || assumed[v]) continue;
        model[v] = l_Undef;
        if (all_satisfied(ghost_filter->get_clauses_of(mk_lit(static_cast<int>(v), val == l_False)),
                          model)) {
            ++dropped;
        } else {
            model[v] = val;
        }
    }
    return dropped;
}

int DpllSolver::allsat(const AllSatModelFoundHook* hook, const std::vector<int>& important,
                       lbool value) {
    // The mode ends with the call, also when the hook or a termination test throws.
    struct Reset {
        DpllSolver& s;
        ~Reset() {
            s.allsat_models = 0;
            s.allsat_mode = false;
            s.allsat_hook = nullptr;
            s.allsat_important.clear();
        }
    } reset{*this};
    allsat_important = important;
    allsat_value = value;
    allsat_hook = hook;
    allsat_mode = true;
    allsat_models = 0;
    // Every reported or blocked variable must stay in the problem: they are frozen (all of
    // them without a list).
    if (preprocessor) {
        if (important.empty()) {
            for (int v = 0; v < next_var(); ++v) set_frozen(v, true);
        } else {
            for (int v : important) {
                if (v >= 0 && v < next_var()) set_frozen(v, true);
            }
        }
    }
    if (next_var() == 0) return -2;
    const bool sat = solve();
    return sat ? -2 : allsat_models;
}

bool DpllSolver::allsat_backjump_and_learn() {
    ++allsat_models;

    std::vector<Lit>& block = allsat_block;
    block.clear();
    auto consider = [&](int v) {
        if (v < 0 || v >= next_var() || !term_for_proxy(v)) return;
        const lbool e = assigns[v];
        if (!allsat_value.is_undef() && e != allsat_value) return;
        if (!e.is_undef()) block.push_back(mk_lit(v, e == l_True));
    };
    if (allsat_important.empty()) {
        for (int v = 0; v < next_var(); ++v) consider(v);
    } else {
        for (int v : allsat_important) consider(v);
    }

    if (config->allsat_minimize_model && ghost_filter && ghost_filter->minimising()) {
        model.assign(assigns.begin(), assigns.end());
        const std::size_t orig = block.size();
        const int root = static_cast<int>(root_level());
        std::size_t j = 0;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const Lit b = block[i];
            const int v = var(b);
            if (level[v] > root) {
                model[v] = l_Undef;
                if (all_satisfied(ghost_filter->get_clauses_of(neg(b)), model)) continue;
                model[v] = assigns[v];
            }
            block[j++] = b;
        }
        block.resize(j);
        if (log_enabled(4)) {
            log(4) << "allsat minimization, orig: " << orig << ", now: " << block.size() << endlog;
        }
    }

    if (allsat_hook) {
        allsat_tlits.clear();
        for (Lit b : block) allsat_tlits.emplace_back(term_for_proxy(var(b)), !sign(b));
        if (!(*allsat_hook)(allsat_tlits)) {
            throw interrupted("AllSat hook returned false, aborting");
        }
    }

    if (!btpoints.empty()) block.push_back(neg(btpoints.back()));
    if (block.empty()) return false;

    sort_by_trail(block);
    Clause* c = make_clause(block, true, false);
    if (!config->allsat_allow_duplicates) {
        c->retain();
        clauses.push_back(c);
        store_hyp_proof(c);
        if (c->size() > 1) attach_clause(*c);
        // Told in filtering mode too: branching skips an atom whose told clauses all hold, and
        // one left unassigned would leave this clause false and its model reported again.
        if (ghost_filter) ghost_filter->tell_clause(c);
    }
    return backjump_and_learn(c, true);
}

}  // namespace tarn
