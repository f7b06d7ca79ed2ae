/*
 * Checks the constructors that apply operators to terms: which symbol they choose, how they name
 * it and which arguments they refuse. Arithmetic operators pick an integer or a rational symbol
 * from the argument types, while equality, if-then-else, quantifiers and modular congruence belong
 * to families whose symbols are made per type or per modulus. Family symbols have names in
 * backquotes, and the recognisers return the key a symbol was made for. Terms are built exactly as
 * asked, without simplification.
 */
#include <gtest/gtest.h>

#include <functional>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// Member order matters: var uses tm, and the four terms need the types above them, so the manager
// comes first, then the types, then the terms.
struct Operators : ::testing::Test {
    TermManager tm;
    Type const* b = tm.get_bool_type();
    Type const* i = tm.get_int_type();
    Type const* r = tm.get_real_type();
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);
    Term_ const* q = var("q", r);
    Term_ const* p = var("p", b);

    Term_ const* var(const char* name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    // Takes the output type of the top symbol, so for an application such as x + y it gives the
    // type of the result rather than the type of the operator.
    Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }
};

TEST_F(Operators, IntOrRealSymbolChoice) {
    using Make = Term_ const* (TermManager::*)(Term_ const*, Term_ const*);
    // Pairs one constructor, held as a member function pointer, with the symbols expected for Int
    // and Real arguments and the tag that the Int symbol carries.
    struct Case {
        Make make;
        Symbol const* int_sym;
        Symbol const* rat_sym;
        SymbolTag::tag tag;
    };
    const Case cases[] = {
        {&TermManager::make_plus, tm.get_int_plus_symbol(), tm.get_rat_plus_symbol(),
         SymbolTag::PLUS},
        {&TermManager::make_times, tm.get_int_times_symbol(), tm.get_rat_times_symbol(),
         SymbolTag::TIMES},
        {&TermManager::make_leq, tm.get_int_leq_symbol(), tm.get_rat_leq_symbol(), SymbolTag::LEQ},
        {&TermManager::make_equal, tm.get_int_eq_symbol(), tm.get_rat_eq_symbol(), SymbolTag::EQ},
    };
    // Two Int arguments give the integer symbol; one Real argument in either position is enough
    // for the rational one.
    for (const Case& c : cases) {
        Term_ const* ii = (tm.*c.make)(x, y);
        EXPECT_EQ(c.int_sym, ii->get_symbol());
        EXPECT_EQ(c.tag, tm.get_tag(ii->get_symbol()));
        EXPECT_EQ(x, ii->get_child(0));
        EXPECT_EQ(y, ii->get_child(1));
        EXPECT_EQ(c.rat_sym, (tm.*c.make)(x, q)->get_symbol());
        EXPECT_EQ(c.rat_sym, (tm.*c.make)(q, x)->get_symbol());
        EXPECT_EQ(c.rat_sym, (tm.*c.make)(q, q)->get_symbol());
    }
    EXPECT_EQ(i, type_of(tm.make_plus(x, y)));
    EXPECT_EQ(r, type_of(tm.make_plus(x, q)));
    EXPECT_EQ(b, type_of(tm.make_leq(x, q)));
    // Division yields Real even for two Int arguments, unlike plus, which stays Int.
    EXPECT_EQ(r, type_of(tm.make_divide(x, y)));
    EXPECT_EQ(i, type_of(tm.make_floor(x)));
    EXPECT_EQ(r, type_of(tm.make_pi()));
    EXPECT_EQ(SymbolTag::PI, tm.get_tag(tm.make_pi()->get_symbol()));
    // A non-arithmetic argument selects the rational symbol and fails the type check, which
    // names the sort of the other arguments: Int beside Int ones, else Real.
    EXPECT_EQ("type error. term p has type Bool, but Int was expected. (make_plus)",
              error_of([&] { tm.make_plus(p, x); }));
    // The other argument q is Real, so the message expects Real here, whereas beside x above it
    // expected Int.
    EXPECT_EQ("type error. term p has type Bool, but Real was expected. (make_plus)",
              error_of([&] { tm.make_plus(q, p); }));
}

// Callers can rely on getting the structure they asked for, even where it is redundant: p and true
// stays a conjunction, and a double negation keeps both nots.
TEST_F(Operators, ConstructorsNeverSimplify) {
    Term_ const* t = tm.make_and(p, tm.make_true());
    EXPECT_EQ(tm.get_and_symbol(), t->get_symbol());
    EXPECT_EQ(p, t->get_child(0));
    EXPECT_EQ(tm.make_true(), t->get_child(1));
    Term_ const* n = tm.make_not(tm.make_not(p));
    EXPECT_EQ(tm.get_not_symbol(), n->get_child(0)->get_symbol());
    struct Case {
        std::function<Term_ const*()> make;
        Symbol const* sym;
    };
    // The arguments p, p would invite a shortcut to p or to true, but the operator has to stay.
    // make_exp(x) also shows that an Int argument passes where Real is expected.
    const Case cases[] = {
        {[&] { return tm.make_or(p, p); }, tm.get_or_symbol()},
        {[&] { return tm.make_iff(p, p); }, tm.get_iff_symbol()},
        {[&] { return tm.make_exp(x); }, tm.get_exp_symbol()},
        {[&] { return tm.make_sin(q); }, tm.get_sin_symbol()},
        {[&] { return tm.make_log(q); }, tm.get_log_symbol()},
        {[&] { return tm.make_asin(q); }, tm.get_asin_symbol()},
        {[&] { return tm.make_pow(q, x); }, tm.get_pow_symbol()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sym, c.make()->get_symbol());
    }
    EXPECT_EQ("type error. term q has type Real, but Bool was expected. (make_not)",
              error_of([&] { tm.make_not(q); }));
    EXPECT_EQ("type error. term p has type Bool, but Real was expected. (make_sin)",
              error_of([&] { tm.make_sin(p); }));
}

TEST_F(Operators, EqualityAndIteFamilies) {
    Type const* u = tm.get_simple_type("U", false);
    Term_ const* a = var("a", u);
    Term_ const* c = var("c", u);
    Term_ const* e1 = tm.make_equal(a, c);
    EXPECT_STREQ("`=_U`", e1->get_symbol()->get_name());
    // There is one symbol per argument type, so swapping the arguments changes the term but not
    // its symbol.
    EXPECT_EQ(e1->get_symbol(), tm.make_equal(c, a)->get_symbol());
    Type const* arg = nullptr;
    EXPECT_TRUE(tm.is_equality(e1->get_symbol(), &arg));
    EXPECT_EQ(u, arg);
    EXPECT_EQ(SymbolTag::EQ, tm.get_tag(e1->get_symbol()));
    EXPECT_TRUE(tm.is_equality(tm.get_int_eq_symbol()));
    // For Int the family returns the built-in equality rather than making a second symbol.
    EXPECT_EQ(tm.get_int_eq_symbol(), tm.make_equality_symbol(i));
    EXPECT_FALSE(tm.is_equality(tm.get_and_symbol(), &arg));

    EXPECT_EQ("Equality arguments can't be Boolean", error_of([&] { tm.make_equal(p, p); }));
    // Boolean equality is refused even with type checking off, so this refusal is separate from
    // the type check. Iff is the operator for Bool.
    tm.set_type_checking(false);
    EXPECT_EQ("Equality arguments can't be Boolean", error_of([&] { tm.make_equal(p, x); }));
    tm.set_type_checking(true);
    // The second argument does not choose the symbol; the type check refuses it.
    EXPECT_EQ("type error. term x has type Int, but U was expected. (make_equal)",
              error_of([&] { tm.make_equal(a, x); }));

    Term_ const* ite = tm.make_term_ite(p, x, y);
    EXPECT_STREQ("`ite_int`", ite->get_symbol()->get_name());
    // One Int and one Real branch select the Real symbol, so the result type is Real as well.
    Term_ const* itr = tm.make_term_ite(p, x, q);
    EXPECT_STREQ("`ite_rat`", itr->get_symbol()->get_name());
    EXPECT_EQ(r, type_of(itr));
    EXPECT_TRUE(tm.is_term_ite(itr->get_symbol(), &arg));
    EXPECT_EQ(r, arg);
    EXPECT_STREQ("`ite_U`", tm.make_term_ite(p, a, c)->get_symbol()->get_name());
    // As with equality, Boolean branches have their own refusal, which comes before any type check
    // message.
    EXPECT_EQ("Term-ITE arguments can't be Boolean", error_of([&] { tm.make_term_ite(p, p, p); }));
    EXPECT_EQ("type error. term x has type Int, but Bool was expected. (make_term_ite)",
              error_of([&] { tm.make_term_ite(x, y, y); }));
    // Compound key types are named by their id.
    Type const* bv = tm.get_bv_type(8);
    // For a compound type the expected name is built from to_str, since the id isn't fixed by the
    // test.
    Symbol const* eqbv = tm.make_equality_symbol(bv);
    EXPECT_EQ("`=_" + bv->to_str() + "`", std::string(eqbv->get_name()));
}

// Family names are made from type texts, which are not unique over a manager's life: a sort
// withdrawn and declared again, or a sort named like another key's text.
TEST_F(Operators, FamilyNamesStayUniquePerKey) {
    Type const* u1 = tm.get_simple_type("U", false);
    Symbol const* eq1 = tm.make_equal(var("a", u1), var("b", u1))->get_symbol();
    // The first U is withdrawn, but its equality symbol keeps the name `=_U`, so the symbol for
    // the new U needs another name.
    tm.free_type(u1);
    Type const* u2 = tm.get_simple_type("U", false);
    Term_ const* c = var("c", u2);
    Term_ const* e2 = tm.make_equal(c, c);
    EXPECT_NE(eq1, e2->get_symbol());
    // The suffix _0 is appended because the plain name is taken.
    EXPECT_STREQ("`=_U_0`", e2->get_symbol()->get_name());
    EXPECT_TRUE(tm.is_equality(e2->get_symbol()));
    // The family is looked up by type and not by name, so a second call finds the suffixed symbol
    // again instead of making one more.
    EXPECT_EQ(e2, tm.make_equal(c, c));

    // A user sort called rat would give the same text as the built-in equality on Real, so it must
    // get a separate symbol and a suffix.
    Type const* rat = tm.get_simple_type("rat", false);
    Symbol const* eqrat = tm.make_equality_symbol(rat);
    EXPECT_NE(tm.get_rat_eq_symbol(), eqrat);
    EXPECT_STREQ("`=_rat_0`", eqrat->get_name());
    // Int holds the plain name, so the sort that is itself named int gets the suffix.
    EXPECT_STREQ("`ite_int`", tm.make_term_ite_symbol(i)->get_name());
    EXPECT_STREQ("`ite_int_0`",
                 tm.make_term_ite_symbol(tm.get_simple_type("int", false))->get_name());
}

TEST_F(Operators, Quantifiers) {
    // Quantifiers bind a variable made by make_named_variable; a declared constant such as x is
    // refused further down.
    Term_ const* v = tm.make_named_variable("v", i);
    Term_ const* body = tm.make_leq(v, x);
    Term_ const* fa = tm.make_forall(v, body);
    EXPECT_STREQ("`forall_int`", fa->get_symbol()->get_name());
    // The bound variable is child 0 and the body is child 1, and the type of the variable selects
    // the symbol.
    EXPECT_EQ(v, fa->get_child(0));
    EXPECT_EQ(body, fa->get_child(1));
    Type const* vt = nullptr;
    EXPECT_TRUE(tm.is_quantifier(fa->get_symbol(), &vt));
    EXPECT_EQ(i, vt);
    EXPECT_TRUE(tm.is_forall(fa->get_symbol()));
    EXPECT_FALSE(tm.is_exists(fa->get_symbol()));
    EXPECT_EQ(SymbolTag::FORALL, tm.get_tag(fa->get_symbol()));
    // The general constructor takes the kind as a tag and must lead to the same family as the
    // specific ones.
    Term_ const* ex = tm.make_quantifier(SymbolTag::EXISTS, v, body);
    EXPECT_STREQ("`exists_int`", ex->get_symbol()->get_name());
    EXPECT_TRUE(tm.is_exists(ex->get_symbol(), &vt));
    EXPECT_EQ(SymbolTag::EXISTS, tm.get_tag(ex->get_symbol()));
    EXPECT_EQ("type error. term x is not a variable", error_of([&] { tm.make_forall(x, body); }));
    // The variable is fine here, but the body x is an Int term and a body has to be Bool.
    EXPECT_EQ("type error. term x has type Int, but Bool was expected. (make_exists)",
              error_of([&] { tm.make_exists(v, x); }));
}

TEST_F(Operators, ModularCongruence) {
    Symbol const* s7 = tm.make_int_modular_congruence_symbol(QNumber(7));
    EXPECT_STREQ("`int_mod_congr_7`", s7->get_name());
    // The same value in the arbitrary-precision form finds the same symbol.
    EXPECT_EQ(s7, tm.make_int_modular_congruence_symbol(QNumber::from_str("14/2")));
    QNumber m;
    // The modulus can be read back from the symbol, so it needn't be parsed out of the name.
    EXPECT_TRUE(tm.is_int_modular_congruence(s7, &m));
    EXPECT_EQ(QNumber(7), m);
    EXPECT_FALSE(tm.is_int_modular_congruence(tm.get_and_symbol(), &m));
    EXPECT_EQ(SymbolTag::INT_MOD_CONGR, tm.get_tag(s7));
    EXPECT_EQ("<no error>", error_of([&] { tm.make_int_modular_congruence_symbol(QNumber(1)); }));
    // Zero, negative and fractional moduli are refused, while 1 just above is the smallest valid
    // one. The message names the symbol function although the term constructor is called, because
    // the modulus is checked while the symbol is being made.
    for (const QNumber& bad : {QNumber(0), QNumber(-3), QNumber(1, 2)}) {
        EXPECT_EQ("invalid modulus in make_int_modular_congruence_symbol: " + bad.to_str(),
                  error_of([&] { tm.make_int_modular_congruence(bad, x, y); }));
    }
    Term_ const* t = tm.make_int_modular_congruence(QNumber(7), x, y);
    EXPECT_EQ(s7, t->get_symbol());
    // Congruence is defined on Int alone, so a Real argument is an error here and doesn't switch
    // to a rational symbol as it does for plus.
    EXPECT_EQ(
        "type error. term q has type Real, but Int was expected. (make_int_modular_congruence)",
        error_of([&] { tm.make_int_modular_congruence(QNumber(7), x, q); }));
}

}  // namespace
}  // namespace tarn
