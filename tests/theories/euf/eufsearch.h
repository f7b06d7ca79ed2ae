// The whole road of a ground EUF problem, for the end-to-end tests and the benchmark: formulas
// go through the polarity checker and the Tseitin conversion into the SAT engine, whose theory
// manager runs its built-in EUF solver and cardinality checker. Also the diamond family of
// problems.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../../theory/cnffront.h"
#include "config/configuration.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/euf/eufsolverinterface.h"
#include "theory/theorymanager.h"

namespace tarn {
namespace euftest {

struct EufPipeline : CnfFront {
    TermManager& tm;
    Configuration cfg;
    std::unique_ptr<DpllSolver> engine;
    std::unique_ptr<TheoryManager> mgr;
    EufSolverInterface* euf = nullptr;  // the manager's

    // Int constants stand for a plain sort here: the arithmetic solver stays out.
    explicit EufPipeline(TermManager& tm) : tm(tm) { cfg.theory.la.enabled = false; }

    // Builds everything from the configuration as it stands.
    void build() {
        engine = std::make_unique<DpllSolver>(&cfg.dpll, &tm);
        mgr = std::make_unique<TheoryManager>(&cfg.theory, &tm, engine.get());
        engine->set_theory_manager(mgr.get());
        euf = dynamic_cast<EufSolverInterface*>(mgr->get_euf());
        attach(&tm, engine.get(), mgr.get());
    }
    // Satisfiable with these literals (atom, value) assumed. The assumptions are recorded with
    // the polarity checker: otherwise the pure-literal filter keeps an assumption against its
    // atom's only polarity in the formulas from the theories, and the answer can be a wrong
    // "sat".
    bool solve_assuming(const std::vector<std::pair<Term_ const*, bool>>& lits) {
        std::vector<dpll::Lit> assumptions;
        for (const auto& l : lits) {
            pc->add_literal(l.first, !l.second);
            int v;
            engine->make_proxy(l.first, &v);
            assumptions.push_back(dpll::mk_lit(v, !l.second));
        }
        return engine->solve(assumptions);
    }
    // The value of an atom the engine knows, in the assignment kept by solve(true).
    bool value(Term_ const* atom) const {
        return engine->value(engine->proxy_for_term(atom)) == l_True;
    }
};

// Constants x_0..x_n, y_i, z_i of sort U and the chain of diamonds
//   AND_i ((x_i = y_i and y_i = x_{i+1}) or (x_i = z_i and z_i = x_{i+1}))
// with x_0 != x_n (unsatisfiable). `broken` >= 0 leaves that diamond out (satisfiable).
struct Diamonds {
    std::vector<Term_ const*> x, y, z;
    std::vector<Term_ const*> atoms;  // every equality atom of the problem
    Term_ const* formula = nullptr;

    Diamonds(TermManager& tm, Type const* U, int n, int broken = -1) {
        auto konst = [&](const std::string& name) {
            return tm.make_constant(tm.make_symbol(name, U));
        };
        for (int i = 0; i <= n; ++i) x.push_back(konst("x_" + std::to_string(i)));
        for (int i = 0; i < n; ++i) {
            y.push_back(konst("y_" + std::to_string(i)));
            z.push_back(konst("z_" + std::to_string(i)));
        }
        auto eq = [&](Term_ const* a, Term_ const* b) {
            Term_ const* e = tm.make_equal(a, b);
            atoms.push_back(e);
            return e;
        };
        formula = tm.make_not(eq(x[0], x[n]));
        for (int i = 0; i < n; ++i) {
            if (i == broken) continue;
            Term_ const* up = tm.make_and(eq(x[i], y[i]), eq(y[i], x[i + 1]));
            Term_ const* down = tm.make_and(eq(x[i], z[i]), eq(z[i], x[i + 1]));
            formula = tm.make_and(formula, tm.make_or(up, down));
        }
    }
};

}  // namespace euftest
}  // namespace tarn
