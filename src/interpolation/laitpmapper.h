// The LA interpolator's view of ids: constraint ids to literals and linear constraints, LA
// variables to terms, and fake ids for what the solver never numbered (fresh middle terms of
// split equalities, floor terms of LA(Z) interpolants, the halves of split equalities).
//
// Id space shared with the LA solver: positive ids are the solver's (0 none), -1 is the
// epsilon variable and the zero constraint, fakes count down from -2 and are never reused.
// `LaItpMapper` asks the solver's term mapper first, then the received interface
// equalities (read live), then its own fake tables, which only grow.
#pragma once

#include "terms/term.h"
#include "terms/theorylit.h"
#include "theories/la/termmapper.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;
class TheoryEq;

namespace la {

class ItpLinearTermMapper {
  public:
    virtual ~ItpLinearTermMapper() = default;
    // The linear constraint of a solver or interface-equality constraint id.
    virtual LinearTerm linear_term(int c) = 0;
    // The linear constraint of a literal, relation inverted when it is negated.
    virtual LinearTerm make_linear(TheoryLit l) = 0;
    // 0 when the literal has no (fake) constraint.
    virtual int to_constraint(TheoryLit l) = 0;
    // tlit_Undef when the id has no literal.
    virtual TheoryLit to_lit(int c) = 0;
    // Null when the variable has no term.
    virtual Term_ const* to_term(int v) = 0;
    // 0 when the term has no variable (fakes only with allow_fake).
    virtual int to_variable(Term_ const* t, bool allow_fake) = 0;
    // A new fake constraint for the literal; to_constraint keeps the first one made.
    virtual int new_fake_constraint(TheoryLit l) = 0;
    // The fake variable of t, made on first request.
    virtual int get_fake_variable(Term_ const* t) = 0;
    virtual int get_epsilon_var() const { return -1; }
    virtual int get_zero_constraint() const { return -1; }
};

class LaItpMapper : public ItpLinearTermMapper {
  public:
    LaItpMapper(TermManager* manager, LinearTermMapper* mapper,
                hsh::HashMap<int, TheoryEq*>& interface_eqs)
        : manager(manager), mapper(mapper), interface_eqs(interface_eqs) {}

    LinearTerm linear_term(int c) override;
    LinearTerm make_linear(TheoryLit l) override;
    int to_constraint(TheoryLit l) override;
    TheoryLit to_lit(int c) override;
    Term_ const* to_term(int v) override;
    int to_variable(Term_ const* t, bool allow_fake) override;
    int new_fake_constraint(TheoryLit l) override;
    int get_fake_variable(Term_ const* t) override;

  private:
    // The interface equality atom of constraint c, or null.
    Term_ const* interface_atom(int c);

    TermManager* manager;
    LinearTermMapper* mapper;
    hsh::HashMap<int, TheoryEq*>& interface_eqs;
    int next_fake_constraint = -2;
    int next_fake_variable = -2;
    hsh::HashMap<int, Term_ const*> fake_var_terms;
    hsh::HashMap<Term_ const*, int> term_fake_vars;
    hsh::HashMap<int, TheoryLit> fake_constraint_lits;
    hsh::HashMap<TheoryLit, int> lit_fake_constraints;
};

}  // namespace la
}  // namespace tarn
