/*
 * Turns clauses, given as formula and sign pairs, into engine literals gathered in one shared
 * buffer. Beginning a clause empties that buffer, adding literals fills it, and ending the clause
 * passes it to the engine. Literals and labels get their variables through the same lookup, so
 * they agree on numbering.
 */
#include "preprocessing/dpllclausesink.h"

#include "preprocessing/polaritychecker.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"

namespace tarn {

DpllClauseSink::DpllClauseSink(TermManager* manager, DpllSolver* engine, PolarityChecker* polarity,
                               bool keep_clauses)
    : term_manager(manager),
      dpll_solver(engine),
      polarity_checker(polarity),
      keep_clauses(keep_clauses) {}

DpllClauseSink::~DpllClauseSink() {}

void DpllClauseSink::begin_clause(bool) {
    clause_lits.clear();
    // Counts clauses begun, whether or not the engine later returns an object for them.
    ++num_cnf_clauses;
}

dpll::Clause* DpllClauseSink::end_clause() {
    last_standalone = false;
    dpll::Clause* c = dpll_solver->add_clause_inplace(clause_lits, false, true);
    if (c) return c;
    if (keep_clauses && !clause_lits.empty()) {
        last_standalone = true;
        return dpll::Clause_new(true, 0, clause_lits, false, false);
    }
    return nullptr;
}

int DpllClauseSink::variable(Term_ const* formula) {
    int v;
    // True only for a newly made variable, so later occurrences neither recount it nor reset its
    // phase.
    if (dpll_solver->make_proxy(formula, &v)) {
        ++num_cnf_vars;
        if (polarity_checker && dpll_solver->get_config()->branching_initial_phase == 2) {
            // Engine phases: 0 tries the positive literal first, 1 the negative.
            dpll_solver->set_phase(v, (*polarity_checker)(formula) == POLARITY_NEGATIVE ? 1 : 0);
        }
    }
    return v;
}

int DpllClauseSink::create_label(Term_ const* formula) {
    const int v = variable(formula);
    dpll_solver->set_problem_var(v, true);
    return v;
}

dpll::Lit DpllClauseSink::add_literal(Term_ const* formula, bool negated) {
    Symbol const* not_s = term_manager->get_not_symbol();
    // With negated false, not(not(not a)) flips three times and yields the negative literal of a;
    // no negation gets its own variable here.
    while (formula->get_symbol() == not_s) {
        formula = formula->get_child(0);
        negated = !negated;
    }
    const int v = variable(formula);
    ++num_cnf_lits;
    dpll_solver->set_problem_var(v, true);
    const dpll::Lit l = dpll::mk_lit(v, negated);
    clause_lits.push_back(l);
    return l;
}

}  // namespace tarn
