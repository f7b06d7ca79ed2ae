/*
 * Translates between constraint ids, literals, variables and terms, falling back from the solver's
 * mapper to sources of its own. A negative id goes straight to the fake tables, while a positive
 * constraint without a literal is looked up among the interface equalities. Each fake id is
 * entered in both directions when it is made, so lookups by id and by literal or term agree.
 */
#include "interpolation/laitpmapper.h"

#include "interpolation/lainterpolator.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "theory/theorysolver.h"

namespace tarn {
namespace la {

Term_ const* LaItpMapper::interface_atom(int c) {
    auto it = interface_eqs.find(c);
    if (it == interface_eqs.end()) return nullptr;
    return make_interface_equality(manager, it->second->lhs, it->second->rhs);
}

LinearTerm LaItpMapper::linear_term(int c) {
    // LinearTermMapper::linear_term asserts a literal: test first.
    if (c > 0 && mapper->constraint_to_lit(c) != tlit_Undef) return mapper->linear_term(c);
    if (c > 0) {
        if (Term_ const* e = interface_atom(c)) return mapper->make_linear(e, false);
    }
    throw Interpolator::error("unknown constraint in the ItpMapper");
}

LinearTerm LaItpMapper::make_linear(TheoryLit l) {
    return mapper->make_linear(l.atom(), l.negated());
}

int LaItpMapper::to_constraint(TheoryLit l) {
    if (int c = mapper->lit_to_constraint(l)) return c;
    auto it = lit_fake_constraints.find(l);
    return it == lit_fake_constraints.end() ? 0 : it->second;
}

// The zero constraint, -1, yields tlit_Undef because fake ids start at -2; callers that accept it
// must test for it first.
TheoryLit LaItpMapper::to_lit(int c) {
    if (c < 0) {
        auto it = fake_constraint_lits.find(c);
        return it == fake_constraint_lits.end() ? tlit_Undef : it->second;
    }
    TheoryLit l = mapper->constraint_to_lit(c);
    if (l != tlit_Undef) return l;
    Term_ const* e = c > 0 ? interface_atom(c) : nullptr;
    return e ? TheoryLit(e, false) : tlit_Undef;
}

Term_ const* LaItpMapper::to_term(int v) {
    if (v >= 0) return mapper->term(v);
    auto it = fake_var_terms.find(v);
    return it == fake_var_terms.end() ? nullptr : it->second;
}

int LaItpMapper::to_variable(Term_ const* t, bool allow_fake) {
    if (int v = mapper->variable(t, true)) return v;
    if (!allow_fake) return 0;
    auto it = term_fake_vars.find(t);
    return it == term_fake_vars.end() ? 0 : it->second;
}

// Two calls with the same literal return different ids, say -2 and -3. Both map back to the
// literal, but the reverse table keeps -2.
int LaItpMapper::new_fake_constraint(TheoryLit l) {
    const int c = next_fake_constraint--;
    fake_constraint_lits[c] = l;
    if (lit_fake_constraints.find(l) == lit_fake_constraints.end()) lit_fake_constraints[l] = c;
    return c;
}

int LaItpMapper::get_fake_variable(Term_ const* t) {
    auto it = term_fake_vars.find(t);
    if (it != term_fake_vars.end()) return it->second;
    const int v = next_fake_variable--;
    term_fake_vars[t] = v;
    fake_var_terms[v] = t;
    return v;
}

}  // namespace la
}  // namespace tarn
