// The engine's side of SAT-level preprocessing: when it runs, how its answer is applied to the
// clause lists, and how eliminated variables come back.
#include <functional>

#include "sat/dpllpreprocessor.h"
#include "sat/dpllsolver.h"
#include "util/rusage.h"
#include "util/terminationtest.h"

namespace tarn {

using dpll::Lit;
using dpll::var;

bool DpllSolver::is_eliminated(int v) const {
    return preprocessor && v >= 0 && v < next_var() && preprocessor->is_eliminated(v);
}

void DpllSolver::give_back_var(int v) {
    if (!is_eliminated(v) || unsat_depth != -1) return;
    std::vector<std::vector<Lit>> saved;
    std::vector<int> vars;
    preprocessor->give_back(v, saved, vars);
    for (int x : vars) {
        decision[x] = elim_decision[x];
        if (!order_heap.contains(x)) order_heap.insert(x);
    }
    // The saved clauses hold without any backtrack point: they are added below all of them,
    // and the points are decided again afterwards.
    cancel_until(0);
    Clause* out = nullptr;
    for (auto& lits : saved) {
        if (!do_add_clause(lits, out, true)) break;
    }
    if (unsat_depth != -1) {
        unsat_depth = 0;
    } else {
        decide_btpoints(btpoints.size());
    }
    if (log_enabled(3)) log(3) << "gave back " << vars.size() << " eliminated variables" << endlog;
}

void DpllSolver::give_back_all() {
    if (!preprocessor || !preprocessor->has_eliminated()) return;
    for (int v = 0; v < next_var(); ++v) give_back_var(v);
}

void DpllSolver::run_preprocessing(const std::vector<Lit>& assumps) {
    for (Lit a : assumps) give_back_var(var(a));
    if (preprocessor->has_eliminated()) {
        for (int v = 0; v < next_var(); ++v) {
            if (preprocessor->is_frozen(v)) give_back_var(v);
        }
    }
    if (unsat_depth != -1 || allsat_mode || theory_manager || ghost_filter || !btpoints.empty() ||
        !pending_units.empty() || clauses_added == clauses_added_at_preprocessing) {
        return;
    }
    cancel_until(0);
    if (propagate()) {
        unsat_depth = 0;
        return;
    }
    const double start = get_cpu_time_sec();

    // The snapshot: open clauses without their root-level false literals.
    std::vector<std::vector<Lit>> in;
    std::vector<Clause*> origin;
    in.reserve(clauses.size());
    origin.reserve(clauses.size());
    std::vector<Lit> lits;
    for (Clause* c : clauses) {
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
    std::vector<std::uint8_t> eliminable(next_var(), 0);
    for (int v = 0; v < next_var(); ++v) eliminable[v] = assigns[v].is_undef();
    for (Lit a : assumps) eliminable[var(a)] = 0;

    dpll::DpllPreprocessor::Result res;
    const TerminationTest* tt = termination_test;
    const std::function<void()> poll = [tt] {
        if (tt) (*tt)();
    };
    preprocessor->run(in, eliminable, poll, res);
    clauses_added_at_preprocessing = clauses_added;

    if (res.unsat) {
        unsat_depth = 0;
    } else {
        hsh::HashSet<Clause*> gone;
        for (std::size_t i : res.removed) gone.insert(origin[i]);
        remove_clauses(gone);
        if (!res.eliminated.empty()) {
            // Learnt clauses may mention eliminated variables; none is a reason at the root.
            remove_learnt_clauses();
            for (int v : res.eliminated) {
                elim_decision[v] = decision[v];
                decision[v] = 0;
            }
        }
        Clause* out = nullptr;
        for (auto& r : res.added) {
            if (!do_add_clause(r, out, true)) break;
        }
        if (unsat_depth != -1) unsat_depth = 0;
    }
    if (log_enabled(2)) {
        log(2) << "SAT preprocessing: " << res.eliminated.size() << " variables eliminated, "
               << res.subsumed << " clauses subsumed, " << res.strengthened << " strengthened, "
               << clauses.size() << " clauses left (" << (get_cpu_time_sec() - start) << " s)"
               << endlog;
    }
}

}  // namespace tarn
