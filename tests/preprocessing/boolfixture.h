// Shared fixture of the preprocessing tests: a term manager with Boolean constants a..f, a
// real constant x and short builders for the connectives.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "terms/termmanager.h"

namespace tarn {

struct BoolFixture : ::testing::Test {
    TermManager tm;
    Term_ const* a = atom("a");
    Term_ const* b = atom("b");
    Term_ const* c = atom("c");
    Term_ const* d = atom("d");
    Term_ const* e = atom("e");
    Term_ const* f = atom("f");
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_real_type()));

    Term_ const* atom(const std::string& name) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bool_type()));
    }
    Term_ const* Not(Term_ const* t) { return tm.make_not(t); }
    Term_ const* And(Term_ const* l, Term_ const* r) { return tm.make_and(l, r); }
    Term_ const* Or(Term_ const* l, Term_ const* r) { return tm.make_or(l, r); }
    Term_ const* Iff(Term_ const* l, Term_ const* r) { return tm.make_iff(l, r); }
    // (forall v. (<= v x)) over a fresh real variable.
    Term_ const* Forall() {
        Term_ const* v = tm.make_fresh_variable(tm.get_real_type());
        return tm.make_forall(v, tm.make_leq(v, x));
    }
};

}  // namespace tarn
