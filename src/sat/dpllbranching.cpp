// Decision order: the activity heap (most active variable first, smallest index on ties), saved
// phases, forced polarities, occasional random decisions, the preferred-variable list, and the
// decision flags with their dependants.
//
// The pseudo-random generator, the heap tie-breaks and the order of the steps below are fixed,
// because the sequence of decisions (and so every run) must be reproducible from the seed.
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"

namespace tarn {

using dpll::mk_lit;
using dpll::var;

std::uint32_t DpllSolver::random_bits() {
    random_seed = (random_seed * 25214903917ULL + 11) & 0xFFFDFFFFFFFFFFFFULL;
    return static_cast<std::uint32_t>(random_seed >> 16);
}

double DpllSolver::random_double() {
    return static_cast<double>(random_bits() % 2147483647u) / 2147483647.0;
}

DpllSolver::Lit DpllSolver::pick_branch_lit() {
    for (int v : preferred) {
        if (assigns[v].is_undef()) {
            bool neg_sign = polarity[v].is_undef() ? (phase[v] & 3) != 0 : polarity[v] == l_False;
            return mk_lit(v, neg_sign);
        }
    }

    int next = -1;
    bool random_sign = false;
    if (random_double() < config->branching_random_frequency && !order_heap.empty()) {
        const std::uint32_t r = random_bits();
        const int v = order_heap[r % static_cast<std::uint32_t>(order_heap.size())];
        if (assigns[v].is_undef() && decision[v]) {
            next = v;
            ++stats.random_decisions;
            random_sign = config->branching_random_ignore_polarity;
            if (config->branching_random_invalidate_phase_cache) phase[v] = 4;
        }
    }

    const int nvars = next_var();
    const bool skip_ghosts = config->ghost_filtering && ghost_filter;
    for (;;) {
        while (next == -1 || !assigns[next].is_undef() || !decision[next]) {
            if (order_heap.empty()) return dpll::lit_Undef;
            next = order_heap.remove_min();
            if (next >= nvars) next = -1;
        }
        if (!skip_ghosts || !ghost_filter->is_ghost(next)) break;
        // Back to the heap at the next backtrack or ghost-flagged lemma.
        ghost_skipped.push_back(next);
        next = -1;
    }

    bool neg_sign;
    if (!polarity[next].is_undef()) {
        neg_sign = polarity[next] == l_False;
    } else if (random_sign) {
        neg_sign = (random_bits() & 1) != 0;
    } else {
        neg_sign = (phase[next] & 3) != 0;
    }
    const Lit l = mk_lit(next, neg_sign);
    if (log_enabled(3)) {
        Logger& m = log(3) << "branching on: " << dpll::outlit{l};
        if (log_enabled(4) && term_for_proxy(next)) {
            m << " (";
            log_term(m, next);
            m << ")";
        }
        m << endlog;
    }
    return l;
}

void DpllSolver::set_decision_var(int var, bool on) {
    // An eliminated variable keeps the flag for when it comes back.
    auto set = [this, on](int v) {
        if (is_eliminated(v)) {
            elim_decision[v] = on;
            return;
        }
        decision[v] = on;
        if (on && !order_heap.contains(v)) order_heap.insert(v);
    };
    set(var);
    if (deps.empty()) return;
    auto root = deps.find(var);
    if (root == deps.end()) return;

    // Dependants are followed with an explicit stack; the visited set makes cycles harmless.
    std::vector<int> stack;
    hsh::HashSet<int> visited;
    visited.insert(var);
    for (int d : root->second) {
        if (visited.insert(d).second) stack.push_back(d);
    }
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        set(v);
        auto it = deps.find(v);
        if (it == deps.end()) continue;
        for (int d : it->second) {
            if (visited.insert(d).second) stack.push_back(d);
        }
    }
}

void DpllSolver::set_decision_var_dep(int var, int dep) {
    set_decision_var(var, decision[dep] != 0);
    if (deps[dep].insert(var).second) deps_undo.emplace_back(dep, var);
}

void DpllSolver::set_problem_var(int var, bool on) {
    problem_vars[var] = on;
    if (on && !decision[var]) set_decision_var(var, true);
}

// Popped variables have left the heap already (pop_var); without the reset nothing else
// changes.
void DpllSolver::reset_var_order() {
    if (config->pop_btpoint_reset_var_order) order_reset_pending = true;
}

void DpllSolver::apply_var_order_reset() {
    if (!order_reset_pending) return;
    order_reset_pending = false;
    order_heap.clear();
    for (int v = 0; v < next_var(); ++v) {
        activity[v] = 0.0;
        order_heap.insert(v);
    }
}

}  // namespace tarn
