// DpllClauseSink: the clause sink that feeds the SAT engine directly. The CNF conversion
// (cnfgenerator.h) opens a clause, adds literals as (formula, negated) pairs, closes it, and
// asks for a label before it defines a sub-formula. A label is no object of its own: it is the
// engine variable of that very term (DpllSolver::make_proxy), so a labelled sub-formula and an
// atom are treated alike and the same formula always yields the same variable.
//
// The solving context creates it after the engine and the polarity checker and uses it also
// for single clauses of its own; the DIMACS front end and bit-vector interpolation build
// their own. It owns only its literal buffer; a stand-alone clause object it makes for
// `keep_clauses` belongs to the receiver of end_clause.
#pragma once

#include <cstdint>
#include <vector>

#include "sat/dpllclause.h"
#include "terms/term.h"

namespace tarn {

class DpllSolver;
class PolarityChecker;
class TermManager;

class DpllClauseSink {
  public:
    // `keep_clauses`: end_clause returns a clause object even for a clause the engine keeps
    // none of (unsat cores by lemma lifting).
    DpllClauseSink(TermManager* manager, DpllSolver* engine, PolarityChecker* polarity,
                   bool keep_clauses);
    DpllClauseSink(const DpllClauseSink&) = delete;
    DpllClauseSink& operator=(const DpllClauseSink&) = delete;
    virtual ~DpllClauseSink();

    // Starts a clause, discarding an unfinished one.
    virtual void begin_clause(bool);
    // Hands the clause to the engine as a problem clause. Returns the engine's clause object;
    // else, with keep_clauses and a non-empty clause, a new stand-alone object owned by the
    // caller; else null.
    virtual dpll::Clause* end_clause();
    // Whether the clause the last end_clause returned is such a stand-alone object: its
    // receiver then owns its creation reference and must release it once it is recorded.
    bool last_clause_standalone() const { return last_standalone; }
    // The variable of `formula` (taken as it is), marked as a problem variable.
    virtual int create_label(Term_ const* formula);
    // Strips the `not`s around `formula` (each flips `negated`), appends the literal of what
    // remains to the clause and returns it.
    virtual dpll::Lit add_literal(Term_ const* formula, bool negated);

    std::uint32_t get_num_cnf_vars() const { return num_cnf_vars; }
    std::uint32_t get_num_cnf_lits() const { return num_cnf_lits; }
    std::uint32_t get_num_cnf_clauses() const { return num_cnf_clauses; }

  private:
    // The formula's variable; a new one takes its first branching value from the polarity
    // checker when the engine asks for that (dpll.branching_initial_phase 2).
    int variable(Term_ const* formula);

    TermManager* term_manager;
    DpllSolver* dpll_solver;
    PolarityChecker* polarity_checker;
    std::vector<dpll::Lit> clause_lits;
    bool keep_clauses;
    bool last_standalone = false;
    std::uint32_t num_cnf_vars = 0;
    std::uint32_t num_cnf_lits = 0;
    std::uint32_t num_cnf_clauses = 0;
};

}  // namespace tarn
