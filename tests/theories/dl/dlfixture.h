// Shared set-up of the difference-logic tests: a term manager, LA variables over named
// constants, and atoms x_b - x_a <= w mapped to constraint ids with their literals, so that
// lemmas and conflicts have terms to name. A fresh simplex decides sets of literals.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "terms/termmanager.h"
#include "terms/theorylit.h"
#include "theories/dl/dlsolver.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"

namespace tarn {
namespace dltest {

struct Env {
    Configuration cfg;
    TermManager tm;
    la::LinearTermMapper mapper{&tm};

    Configuration::Theory::La* la_config() { return &cfg.theory.la; }

    Term_ const* constant(const std::string& name, bool is_int) {
        return tm.make_constant(
            tm.make_symbol(name, is_int ? tm.get_int_type() : tm.get_real_type()));
    }
    Term_ const* num(const QNumber& q) { return tm.make_number(q); }
    // The LA variable of t (made when new).
    int var(Term_ const* t) { return mapper.variable(t, false); }
    // x - y as a term.
    Term_ const* diff(Term_ const* x, Term_ const* y) {
        return tm.make_plus(x, tm.make_times(tm.make_number(-1), y));
    }
};

// Decides a set of literals over the term manager with a fresh mapper and simplex: true when
// satisfiable over the reals (integer constraints get their bounds rounded, as the LA solver
// tells them). A literal whose atom is trivially false makes the set unsatisfiable.
inline bool fresh_feasible(TermManager* tm, const std::vector<TheoryLit>& lits) {
    la::LinearTermMapper mapper(tm);
    la::ConstraintMapper cm(&mapper);
    la::Solver simplex(false, 0);
    std::vector<int> ids;
    for (TheoryLit l : lits) {
        la::LinearTerm lt;
        const int c = mapper.map_term(l.atom(), l.negated(), &lt, true);
        if (lt.is_false()) return false;
        if (lt.is_true() || simplex.has_constraint(c)) continue;
        cm.tell_constraint(&simplex, c, lt, nullptr);
        ids.push_back(c);
    }
    simplex.initialize();
    for (int c : ids) {
        if (!simplex.push_constraint(c)) return false;
    }
    return simplex.check(false);
}

}  // namespace dltest
}  // namespace tarn
