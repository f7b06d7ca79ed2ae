// The external-engine hook: clauses, solving and models go to the engine in DIMACS form; the
// engine's assignments come back through the callbacks and are mirrored on the hook's trail
// (no reasons, no propagation) for the theory side.
#include "sat/externaldpllenginehook.h"

#include "sat/allsathook.h"
#include "sat/ghostfilter.h"
#include "terms/term.h"
#include "util/sort.h"

namespace tarn {

using dpll::neg;
using dpll::sign;
using dpll::var;

// ---- callback events ----

namespace dpll {

void DpllCallbackEvents::inform_hook_of_new_level() { hook->callback_new_level(); }
void DpllCallbackEvents::inform_hook_of_backtrack(int level) {
    hook->call_back_safe_cancel_until(level);
}
void DpllCallbackEvents::inform_hook_of_assignment(int literal) {
    hook->callback_assignment(literal);
}
// The return code tells the engine how to go on: 0 means a theory conflict whose clause is in
// `out`, 1 means the search has to continue because something changed, and 2 means the hook has
// nothing to add.
int DpllCallbackEvents::no_conflict_ater_bcp(std::vector<int>& out) {
    return hook->callback_no_conflict_after_bcp(out);
}
int DpllCallbackEvents::model_found(std::vector<int>& out) {
    return hook->callback_model_found(out);
}
int DpllCallbackEvents::ask_hook_for_theory_reason(int literal, std::vector<int>& out) {
    return hook->callback_theory_reason(literal, out);
}

}  // namespace dpll

namespace {

// Unassigned literals first, then false, then true; within a class the later assignment first,
// then the smaller literal.
struct ClauseLitLess {
    const std::vector<lbool>& assigns;
    const std::vector<int>& trail_pos;
    // XORing the variable's value with the literal's sign gives the literal's own value. An
    // unassigned one may come out as more than one code from 2 up, so the comparison folds those
    // into 2 before ordering.
    int code(dpll::Lit l) const { return static_cast<int>((assigns[var(l)] ^ sign(l)).value()); }
    bool operator()(dpll::Lit a, dpll::Lit b) const {
        const int ca = code(a) >= 2 ? 2 : code(a), cb = code(b) >= 2 ? 2 : code(b);
        if (ca != cb) return ca > cb;
        const int pa = trail_pos[var(a)], pb = trail_pos[var(b)];
        return pa > pb || (pa == pb && a < b);
    }
};

}  // namespace

ExternalDpllEngineHook::ExternalDpllEngineHook(const Config* cfg, TermManager* mgr)
    : DpllSolver(cfg, mgr) {
    // This check runs before the events object is allocated: a throwing constructor never reaches
    // the destructor, so nothing is left to free.
    if (cfg->parent->proof_generation) {
        throw Exception("proof generation is not compatible with external SAT solvers");
    }
    callback_events = new dpll::DpllCallbackEvents(this);
}

ExternalDpllEngineHook::~ExternalDpllEngineHook() {
    // The engine outlives the hook: it must not call the events object back once it is gone.
    if (dpll_engine_interface) dpll_engine_interface->set_callback_events(nullptr);
    delete callback_events;
}

// Attach the engine before making variables: `new_var` announces a variable just to the engine set
// at that moment, and nothing here replays earlier ones. A null engine detaches the hook's side.
void ExternalDpllEngineHook::set_dpll_engine_interface(dpll::ExternalDpllInterface* engine) {
    dpll_engine_interface = engine;
    if (engine) engine->set_callback_events(callback_events);
}

// The engine numbers variables from 1, since 0 ends a DIMACS clause, so hook variable 0 is engine
// variable 1. Each variable starts out frozen, and `frozen` must grow and shrink in step with the
// variable count because it is indexed by variable.
int ExternalDpllEngineHook::new_var() {
    const int v = DpllSolver::new_var();
    if (dpll_engine_interface) {
        dpll_engine_interface->new_var(1, 1);
        dpll_engine_interface->set_frozen(v + 1, true);
    }
    frozen.push_back(true);
    // `callback_model_found` reads this flag: a variable made during the check has no value in the
    // assignment the engine offered.
    if (incallback) new_var_in_callback = true;
    return v;
}

int ExternalDpllEngineHook::pop_var() {
    frozen.pop_back();
    return DpllSolver::pop_var();
}

void ExternalDpllEngineHook::set_frozen(int v, bool f) {
    // Out-of-range variables are ignored, and an unchanged flag costs no engine call.
    if (v < 0 || static_cast<std::size_t>(v) >= frozen.size() || frozen[v] == f) return;
    frozen[v] = f;
    if (dpll_engine_interface) dpll_engine_interface->set_frozen(v + 1, f);
}

// Returns true when a new variable was made and false when the term already had one. Unlike the
// base version it does no freezing of theory atoms, because `new_var` has frozen the variable
// already.
bool ExternalDpllEngineHook::make_proxy(const Term_* t, int* out) {
    auto it = proxy_vars.find(t);
    if (it != proxy_vars.end()) {
        *out = it->second;
        if (theory_manager) theory_manager->atom_reused(t, it->second);
        return false;
    }
    const int v = new_var();
    if (proxy_terms.size() <= static_cast<std::size_t>(v)) {
        // Doubling keeps repeated growth cheap, and the second operand covers a small table: size
        // 8 with v = 8 gives max(16, 9) = 16, while size 0 with v = 0 gives 1.
        proxy_terms.resize(std::max(proxy_terms.size() * 2, static_cast<std::size_t>(v) + 1),
                           nullptr);
    }
    // Both directions of the mapping are filled before `tell_atom`, so a lookup made during that
    // call finds the atom.
    proxy_terms[v] = t;
    proxy_vars.insert(std::make_pair(t, v));
    if (theory_manager) theory_manager->tell_atom(t, v);
    *out = v;
    return true;
}

// Hands the clause to the engine and returns null, since no `Clause` object is built on this side.
// The caller's vector is changed: it gains the guard and is sorted.
DpllSolver::Clause* ExternalDpllEngineHook::add_clause_inplace(std::vector<Lit>& lits, bool,
                                                              bool tell_ghost) {
    if (log_enabled(4)) log(4) << "adding clause: " << dpll::outlits{lits} << endlog;
    // The negated literal of the newest point makes the clause hold only while that point is
    // assumed, and lets `pop_backtrack_point` remove it by variable.
    if (!btpoints.empty()) lits.push_back(neg(btpoints.back()));
    const ClauseLitLess less{assigns, trail_pos};
    sortimpl::sort(lits.data(), lits.size(), less);
    std::vector<int> dimacs;
    dimacs.reserve(lits.size() + 1);
    for (Lit l : lits) dimacs.push_back(to_dimacs(l));
    dimacs.push_back(0);
    // A clause arriving during a check can upset the engine's current state: it may be false
    // already, be a single literal, or imply a literal at an earlier level. Sorting put the latest
    // false literal at index 1, so at decision level 5 a unit clause with `lits[1]` from level 3
    // asks for a reset, but one with `lits[1]` from level 5 does not. An empty clause counts as
    // all false.
    if (incallback) {
        bool all_false = true;
        for (Lit l : lits) all_false = all_false && lit_value(l) == l_False;
        bool unit = !lits.empty() && lit_value(lits[0]).is_undef();
        for (std::size_t k = 1; k < lits.size() && unit; ++k) unit = lit_value(lits[k]) == l_False;
        if (all_false || lits.size() == 1 ||
            (unit && lits.size() > 1 && level[var(lits[1])] != decision_level())) {
            dpll_engine_interface->fiver_reset();
        }
    }
    dpll_engine_interface->add_clause(dimacs, tell_ghost, incallback);
    return nullptr;
}

void ExternalDpllEngineHook::remove_clauses_containing(int v) {
    if (log_enabled(4)) {
        log(4) << "removing clauses containing: " << v << " ==> " << v + 1 << endlog;
    }
    dpll_engine_interface->remove_clauses_containing(v + 1);
}

bool ExternalDpllEngineHook::solve() { return solve(std::vector<Lit>()); }

bool ExternalDpllEngineHook::solve(const std::vector<Lit>& assumps) {
    // The points' literals come first: the clauses they guard hold only under them.
    std::vector<int> dimacs;
    for (Lit b : btpoints) dimacs.push_back(to_dimacs(b));
    std::vector<bool> was;
    for (Lit a : assumps) {
        dimacs.push_back(to_dimacs(a));
        // The old flag is saved before the assumption is frozen, at the same index as in
        // `assumps`, so the loop after the solve can put it back.
        was.push_back(frozen[var(a)]);
        set_frozen(var(a), true);
    }
    dimacs.push_back(0);
    ++stats.checks;
    model.clear();
    conflict.clear();
    // The engine calls back into the hook during this call, so the trail and the theory state
    // change underneath it.
    const bool sat = dpll_engine_interface->solve(dimacs, &engine_output);
    for (std::size_t i = 0; i < assumps.size(); ++i) set_frozen(var(assumps[i]), was[i]);
    if (sat) {
        build_model();
    } else {
        // The failed assumptions are stored negated, as a clause over them. The points' literals
        // are left out.
        for (Lit a : assumps) conflict.push_back(neg(a));
    }
    return sat;
}

bool ExternalDpllEngineHook::build_model() {
    model.assign(static_cast<std::size_t>(next_var()), l_Undef);
    for (int v = 0; v < next_var(); ++v) {
        // The engine counts from 1 and `model` from 0. An answer other than 1 or -1 leaves the
        // variable undefined.
        const int m = dpll_engine_interface->model_value(v + 1);
        model[v] = m == 1 ? l_True : m == -1 ? l_False : l_Undef;
    }
    return true;
}

int ExternalDpllEngineHook::push_backtrack_point() {
    solved_since_btpoint = false;
    // The point's variable is made before anything else in the frame, so later variables have
    // higher numbers. The guard search and the pop loop both rely on that order.
    const int v = new_var();
    btpoints.push_back(dpll::mk_lit(v));
    btpoint_vars.insert(v);
    btpoint_clause_ids.push_back(next_clause_id);
    // This pair marks where the frame starts in the undo list; the pop stops at it.
    deps_undo.emplace_back(-1, -1);
    if (ghost_filter) ghost_filter->push_backtrack_point();
    if (theory_manager) theory_manager->push_backtrack_point();
    return v;
}

// Needs an open point. The clauses go first, while the point's variable is still known, then the
// atoms, then the bookkeeping. The returned variable is the lowest of the frame.
int ExternalDpllEngineHook::pop_backtrack_point() {
    assert(!btpoints.empty());
    dpll_engine_interface->fiver_reset();
    const int v = var(btpoints.back());
    remove_clauses_containing(v);
    // Atoms are retracted newest first: with point variable 7 and ten variables, 9, 8 and 7 are
    // visited. `unproxy` has to come after the retraction because it erases the term that the
    // retraction needs.
    for (int w = next_var() - 1; w >= v; --w) {
        if (theory_manager && term_for_proxy(w)) theory_manager->retract_atom(term_for_proxy(w), w);
        unproxy(w);
    }
    btpoints.pop_back();
    btpoint_vars.erase(v);
    btpoint_clause_ids.pop_back();
    // Takes back the dependencies recorded since the point was pushed, down to and including the
    // marker. A key that is already gone is skipped, and a set that becomes empty is dropped.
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
    // The theory manager and the ghost filter are popped in the reverse of the order in which they
    // were pushed.
    if (theory_manager) theory_manager->pop_backtrack_point();
    if (ghost_filter) ghost_filter->pop_backtrack_point();
    solved_since_btpoint = false;
    return v;
}

// Nothing is put on the hook's own trail here: the engine receives the literal and reports the
// assignment back through `callback_assignment`. Below the levels of the open points it does
// nothing.
bool ExternalDpllEngineHook::enqueue_theory_implications() {
    if (!theory_manager || static_cast<std::size_t>(decision_level()) < btpoints.size()) {
        return false;
    }
    bool any = false;
    for (Lit l = theory_manager->get_next_implied(); l != dpll::lit_Undef;
         l = theory_manager->get_next_implied()) {
        // The explanation is not forced, so the theory may decline. If it answers, the clause
        // joins the learnt ones; otherwise `callback_theory_reason` can demand it later.
        get_theory_reason(l, false);
        ++stats.theory_propagations;
        if (log_enabled(4)) {
            log(4) << "Passing down assigment l:" << dpll::outlit{l} << " ==> " << to_dimacs(l)
                   << " .." << endlog;
        }
        dpll_engine_interface->assign_implied(to_dimacs(l));
        any = true;
    }
    return any;
}

lbool ExternalDpllEngineHook::add_theory_lemmas() {
    if (!theory_manager && !allsat_hook) return l_Undef;
    bool added = false;
    std::vector<Lit> lits;
    while (pending_theory_lemmas()) {
        bool ghost = true, permanent = true;
        lits.clear();
        next_theory_lemma(lits, &ghost, &permanent);
        if (!btpoints.empty()) {
            int m = -1;
            for (Lit l : lits) m = std::max(m, var(l));
            // Finds the newest point older than the lemma's highest variable. With point variables
            // 3 and 8, a lemma reaching variable 5 takes the guard of 3, and one reaching 9 takes
            // that of 8. If no point is older, this loop adds none.
            for (std::size_t i = btpoints.size(); i-- > 0;) {
                if (var(btpoints[i]) < m) {
                    lits.push_back(neg(btpoints[i]));
                    break;
                }
            }
        }
        add_clause_inplace(lits, true, true);
        added = true;
    }
    const std::uint64_t n = clauses.size();
    // Integer division keeps the floor even around the switch: 3001 clauses give 1000 * 50 =
    // 50000, and 6000 give 100000. The limit is only ever raised.
    const std::uint64_t floor = n <= 3000 ? 50000 : (n / 3) * 50;
    if (max_learnts < floor) max_learnts = floor;
    return added ? l_True : l_Undef;
}

void ExternalDpllEngineHook::cancel_until(std::uint64_t lvl) {
    if (log_enabled(4)) log(4) << "canceling until " << lvl << " .." << endlog;
    const int dl = decision_level();
    if (theory_manager) {
        if (static_cast<std::uint64_t>(dl) > lvl) {
            // The stack holds earlier values of `theory_head`, and the one belonging to the first
            // cancelled level is restored. Going from level 5 to 3 with five entries takes index 3
            // and keeps three. A shorter stack caps the count.
            std::size_t n = dl - lvl;
            if (n > theory_head_stack.size()) n = theory_head_stack.size();
            if (n) {
                theory_head = theory_head_stack[theory_head_stack.size() - n];
                theory_head_stack.resize(theory_head_stack.size() - n);
            }
        }
        // The theory manager is told even when the hook's trail has no level to drop.
        theory_manager->cancel_until(static_cast<int>(lvl));
    }
    if (lvl < static_cast<std::uint64_t>(dl)) {
        // `trail_lim[lvl]` is where level lvl + 1 starts on the trail, so literals up to level
        // `lvl` stay. It must be read before `trail_lim` is cut.
        const std::size_t lim = static_cast<std::size_t>(trail_lim[lvl]);
        for (std::size_t c = trail.size(); c-- > lim;) {
            const int v = var(trail[c]);
            assigns[v] = l_Undef;
            trail_pos[v] = -1;
            if (decision[v] && !order_heap.contains(v)) order_heap.insert(v);
        }
        trail.resize(lim);
        trail_lim.resize(lvl);
        qhead = trail.size();
        // `check_theory` starts at `theory_head`; left beyond the trail's end, it would skip
        // literals assigned there later.
        if (theory_head > trail.size()) theory_head = trail.size();
    }
}

// ---- callbacks ----

void ExternalDpllEngineHook::assign_mirrored(Lit l) {
    const int v = var(l);
    assigns[v] = lbool::from_bool(!sign(l));
    level[v] = decision_level();
    // The position is taken before the push, so it is the literal's own index on the trail.
    trail_pos[v] = static_cast<int>(trail.size());
    trail.push_back(l);
}

void ExternalDpllEngineHook::call_back_safe_cancel_until(int lvl) {
    if (log_enabled(3)) {
        log(3) << "Recieved a safe_cancel_unit request to: " << lvl
               << " level_to_go_back_to_:" << level_to_go_back_to << " d:" << decision_level()
               << " .." << endlog;
    }
    if (!incallback) {
        cancel_until(static_cast<std::uint64_t>(lvl));
        return;
    }
    // -1 means no backtrack is waiting. The lowest requested level wins, and a lower request drops
    // the queued assignments, which belong to levels now given up: 4 followed by 2 leaves level 2
    // and an empty queue.
    if (level_to_go_back_to == -1 || lvl < level_to_go_back_to) {
        pending_assignments.clear();
        level_to_go_back_to = lvl;
    }
}

void ExternalDpllEngineHook::unset_incallback() {
    incallback = false;
    if (level_to_go_back_to != -1) {
        // The cancel must precede the replay: `assign_mirrored` takes the level from
        // `decision_level()`, and literals added earlier would be cut off with the old levels.
        cancel_until(static_cast<std::uint64_t>(level_to_go_back_to));
        for (Lit l : pending_assignments) {
            if (log_enabled(4)) log(4) << "Assigning " << dpll::outlit{l} << " .." << endlog;
            assign_mirrored(l);
        }
        pending_assignments.clear();
    }
    level_to_go_back_to = -1;
    new_var_in_callback = false;
}

void ExternalDpllEngineHook::callback_assignment(int literal) {
    const Lit l = from_dimacs(literal);
    if (log_enabled(4)) {
        log(4) << "hook being told about assignment " << literal << " ==> " << dpll::outlit{l}
               << endlog;
    }
    // While a backtrack waits, the trail still shows the old levels, so the literal is queued in
    // the order reported.
    if (level_to_go_back_to != -1) {
        pending_assignments.push_back(l);
        return;
    }
    if (log_enabled(4)) log(4) << "Assigning " << dpll::outlit{l} << " .." << endlog;
    assign_mirrored(l);
}

int ExternalDpllEngineHook::conflict_to(std::vector<int>& out) {
    // The clause is built before `unset_incallback`, because its sorting and its LBD read the
    // assignment that a deferred backtrack would undo.
    Clause* c = get_theory_conflict();
    for (Lit l : *c) out.push_back(to_dimacs(l));
    out.push_back(0);
    unset_incallback();
    // The literals have been copied out, so the caller's reference can go. A clause of several
    // literals lives on in the learnt list, which holds its own reference.
    c->release();
    if (log_enabled(3)) {
        Logger& m = log(3) << "T-Conflict: ";
        for (int d : out) m << d << " ";
        m << " .." << endlog;
    }
    return 0;
}

int ExternalDpllEngineHook::callback_no_conflict_after_bcp(std::vector<int>& out) {
    if (log_enabled(4)) log(4) << "BCP sucessfull .." << endlog;
    set_incallback();
    check_theory(true);
    // The engine backtracked during the check, so the result belongs to an assignment that is
    // being left. The deferred backtrack is applied and the engine carries on.
    if (level_to_go_back_to != -1) {
        unset_incallback();
        if (log_enabled(4)) log(4) << "Early case splits .." << endlog;
        return 1;
    }
    if (theory_manager && theory_manager->conflict()) return conflict_to(out);
    const bool lemmas = add_theory_lemmas() == l_True;
    // Implications are fetched only when no lemma was added, since `||` stops at the first true
    // operand.
    if (lemmas || enqueue_theory_implications()) {
        if (log_enabled(4)) log(4) << "Late case splits .." << endlog;
        unset_incallback();
        return 1;
    }
    unset_incallback();
    if (log_enabled(4)) log(4) << "OK .." << endlog;
    return 2;
}

// Accepts the engine's model only if the complete check yields no conflict, lemma, implication,
// new variable or backtrack. Any of these returns 0 or 1 instead of 2.
int ExternalDpllEngineHook::callback_model_found(std::vector<int>& out) {
    if (log_enabled(3)) log(3) << "Worker finds model .." << endlog;
    set_incallback();
    check_theory(false);
    if (level_to_go_back_to != -1) {
        unset_incallback();
        return 1;
    }
    if (theory_manager) {
        if (theory_manager->conflict()) return conflict_to(out);
        if (theory_manager->boolean_model_found() >= 0 || new_var_in_callback) {
            unset_incallback();
            return 1;
        }
        // The complete check is repeated once the first one has left the assignment standing, and
        // its conflict is tested before lemmas are collected.
        check_theory(false);
        if (theory_manager->conflict()) return conflict_to(out);
    }
    const bool lemmas = add_theory_lemmas() == l_True;
    if (lemmas || enqueue_theory_implications()) {
        unset_incallback();
        return 1;
    }
    dump_bool_model();
    // The theories' values of this assignment, before the engine leaves it.
    if (top().model_generation && theory_manager) theory_manager->build_model();
    // Leaving callback mode comes after the dump and the theory model, because it may cancel part
    // of the trail.
    unset_incallback();
    return 2;
}

int ExternalDpllEngineHook::callback_theory_reason(int literal, std::vector<int>& out) {
    const Lit l = from_dimacs(literal);
    if (log_enabled(3)) {
        log(3) << "Asking for the reaons for " << dpll::outlit{l} << " <== " << literal << " .."
               << endlog;
    }
    // A forced request either returns a clause or throws, so the result can be used without a null
    // test. The implied literal comes first and the negated reasons follow. The clause stays in
    // the learnt list, so it is not released here.
    Clause* c = get_theory_reason(l, true);
    for (Lit q : *c) out.push_back(to_dimacs(q));
    out.push_back(0);
    if (log_enabled(3)) {
        Logger& m = log(3) << "hook explained " << literal << " ==> ";
        for (int d : out) m << d << " ";
        m << " .." << endlog;
    }
    return 1;
}

}  // namespace tarn
