/*
 * Copies terms, symbols and types from one TermManager into another and checks that the
 * destination ends up with the items it would have built itself. Terms are hash-consed per
 * manager, so pointer equality between a copy and a term built in the destination shows full
 * structural agreement. The tests mostly build in a, copy into b, and in several cases copy back
 * to recover the original pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct Copy : ::testing::Test {
    TermManager a;
    TermManager b;

    static Term_ const* var(TermManager& m, const std::string& n, Type const* t) {
        return m.make_constant(m.make_symbol(n, t));
    }
    // A formula touching every kind of symbol the copy has a rule for.
    Term_ const* sample(TermManager& m) {
        Type const* i = m.get_int_type();
        Type const* u = m.get_simple_type("U", false);
        Type const* e = m.get_enum_type("Color", {"red", "green"});
        Term_ const* x = var(m, "x", i);
        Term_ const* q = var(m, "q", m.get_real_type());
        Term_ const* bv = var(m, "bv", m.get_bv_type(8));
        Term_ const* fp = var(m, "fp", m.get_fp_type(5, 10));
        Term_ const* arr = var(m, "arr", m.get_array_type(u, m.get_bv_type(8)));
        Term_ const* ua = var(m, "ua", u);
        Term_ const* col = var(m, "col", e);
        Symbol const* f = m.make_symbol("f", m.get_function_type({i, u}, i));
        Term_ const* v = m.make_named_variable("v", i);
        Term_ const* rm = m.make_fprounding_plus_inf();
        // Widths must agree inside each part: bits 3 to 0 give 4 bits, and with the 8-bit numeral
        // the concatenation has 12, matching the 8-bit rotation sign-extended by 4. The 5/10
        // format has 1 + 5 + 10 = 16 IEEE bits on both sides of its bit-vector round trip.
        std::vector<Term_ const*> parts = {
            m.make_leq(m.make_plus(x, m.make_number(QNumber(-3, 4))), q),
            m.make_equal(col, m.make_constant(m.get_signature()->get_symbol("green"))),
            m.make_forall(v, m.make_leq(m.make_uninterpreted_function(f, {v, ua}), x)),
            m.make_int_modular_congruence(QNumber(7), x, m.make_floor(q)),
            m.make_equal(m.make_bv_concat(m.make_bv_extract(3, 0, bv), m.make_bv_number(5, 8)),
                         m.make_bv_sign_extend(4, m.make_bv_rotate_right(9, bv))),
            m.make_bv_ult(m.make_array_read(m.make_array_write(arr, ua, bv), ua),
                          m.make_int_to_bv(8, m.make_int_from_sbv(bv))),
            m.make_fp_lt(m.make_fp_cast(5, 10, rm, m.make_fp_cast(8, 24, rm, fp)),
                         m.make_fp_from_ieeebv(5, 10, m.make_fp_as_ieeebv(fp))),
            m.make_fp_isnan(m.make_fp_from_ubv(5, 10, rm, m.make_fp_to_ubv(3, rm, fp))),
            m.make_equal(m.make_term_ite(m.make_leq(m.make_sin(q), q), x, m.make_number(2)), x),
            m.make_equal(m.make_array_const(m.get_array_type(u, m.get_bv_type(8)), bv), arr),
            m.make_fp_equal(fp, m.make_fp_rat_number(QNumber(1, 3), 5, 10, rm)),
        };
        Term_ const* t = parts[0];
        // Folds to the left from parts[0], so one root reaches every part and a single copy_term
        // call covers them all.
        for (std::size_t k = 1; k < parts.size(); ++k) {
            t = m.make_and(t, parts[k]);
        }
        return t;
    }
};

TEST_F(Copy, RoundTripGivesTheSameTerm) {
    Term_ const* t = sample(a);
    // The copy is the term the destination builds itself (compound sorts' ids differ).
    Term_ const* own = sample(b);
    // own already exists, so a copy that made duplicates instead of finding b's terms would give a
    // different pointer.
    Term_ const* c = b.copy_term(&a, t);
    EXPECT_EQ(own, c);
    EXPECT_EQ(c, b.copy_term(&a, t));
    EXPECT_EQ(t, a.copy_term(&b, c));
    // Nothing of the sample exists here yet, so the copy has to declare the symbols and sorts
    // itself.
    TermManager fresh;
    Term_ const* f = fresh.copy_term(&a, t);
    EXPECT_EQ(t, a.copy_term(&fresh, f));
    EXPECT_EQ(c, b.copy_term(&fresh, f));
    std::uint64_t w1 = 0, w2 = 0;
    // The name carries the operand widths: 4 from extracting bits 3 to 0, and 8 from the numeral.
    Symbol const* cat = b.get_signature()->get_symbol("`bvconcat_4_8`");
    ASSERT_NE(nullptr, cat);
    EXPECT_TRUE(b.is_bv_concat(cat, &w1, &w2));
    EXPECT_EQ(4u, w1);
    EXPECT_EQ(8u, w2);
}

TEST_F(Copy, Substitution) {
    Type const* i = a.get_int_type();
    Symbol const* g = a.make_symbol("g", a.get_function_type({i}, i));
    Symbol const* h = a.make_symbol("h", a.get_function_type({i, i}, i));
    Term_ const* gz = a.make_uninterpreted_function(g, {var(a, "z", i)});
    // t is h(g(z), g(g(z))). With g(z) mapped to y, both occurrences are replaced and the result
    // is h(y, g(y)).
    Term_ const* t = a.make_uninterpreted_function(h, {gz, a.make_uninterpreted_function(g, {gz})});
    Term_ const* y = var(b, "y", b.get_int_type());
    TermManager::TermMap map;
    map[gz] = y;
    Term_ const* c = b.copy_term_with_subst(&a, t, map);
    EXPECT_EQ("(h y (g y))", c->to_str());
    EXPECT_EQ(nullptr, b.get_signature()->get_symbol("z"));  // the interior of gz is not entered
    // Intermediate results of the copy must not leak into the caller's map.
    EXPECT_EQ(1u, map.size());
    EXPECT_EQ(y, b.copy_term_with_subst(&a, gz, map));
}

TEST_F(Copy, NamesDecideForPlainSymbols) {
    Term_ const* x = var(a, "x", a.get_int_type());
    // b already declares x as Real, so the Int x of a resolves to that symbol by name alone.
    Term_ const* xr = var(b, "x", b.get_real_type());
    EXPECT_EQ(xr, b.copy_term(&a, x));
    Symbol const* f =
        a.make_symbol("f", a.get_function_type({a.get_int_type()}, a.get_bool_type()));
    Term_ const* fx = a.make_uninterpreted_function(f, {x});
    // f comes over with its Int parameter, but its argument is now b's Real x, so building the
    // application is refused.
    EXPECT_EQ("type error. term x has type Real, but Int was expected. (f)",
              error_of([&] { b.copy_term(&a, fx); }));

    // Numerals keep their names; an enumeration value brings its whole enumeration.
    Term_ const* n = a.make_bv_number(5, 8);
    EXPECT_STREQ("5_8", b.copy_term(&a, n)->get_symbol()->get_name());
    EXPECT_STREQ("-3/4", b.copy_term(&a, a.make_number(QNumber(-3, 4)))->get_symbol()->get_name());
    a.get_enum_type("E", {"p", "q", "r"});
    Term_ const* q = b.copy_term(&a, a.make_constant(a.get_signature()->get_symbol("q")));
    hsh::HashSet<Symbol const*> values;
    ASSERT_TRUE(b.is_enum_type(q->get_symbol()->get_type(), &values));
    // Only q was copied, yet p and r must arrive with it.
    EXPECT_EQ(3u, values.size());
    EXPECT_TRUE(b.is_enum_value(q->get_symbol()));
}

TEST_F(Copy, Variables) {
    Type const* i = a.get_int_type();
    Term_ const* named = a.make_named_variable("n", i);
    Term_ const* fresh = a.make_fresh_variable(i);
    // The last check depends on this name: the copy takes '1 in b, so b's next fresh variable must
    // be '2.
    ASSERT_STREQ("'1", fresh->get_symbol()->get_name());
    Term_ const* t = a.make_forall(fresh, a.make_leq(fresh, named));
    Term_ const* c = b.copy_term(&a, t);
    EXPECT_EQ(t->to_str(), c->to_str());
    EXPECT_EQ(t, a.copy_term(&b, c));
    // The destination's own fresh variables do not collide with the copied one.
    EXPECT_STREQ("'2", b.make_fresh_variable(i)->get_symbol()->get_name());
}

TEST_F(Copy, BatchOperations) {
    // The leading null entry shows that results are appended: an empty batch must leave it as the
    // only element.
    std::vector<Term_ const*> terms_out = {nullptr};
    std::vector<Symbol const*> syms_out;
    std::vector<Type const*> types_out;
    b.copy_terms(&a, {}, terms_out, false);
    b.copy_symbols(&a, {}, syms_out);
    b.copy_types(&a, {}, types_out);
    EXPECT_EQ(1u, terms_out.size());
    EXPECT_TRUE(syms_out.empty());
    EXPECT_TRUE(types_out.empty());

    Term_ const* x = var(a, "x", a.get_int_type());
    Term_ const* s = a.make_plus(x, x);
    // s occurs twice, so entries 1 and 3 must be one term, and entry 2 must be the child that s
    // uses.
    b.copy_terms(&a, {s, x, s}, terms_out, true);
    ASSERT_EQ(4u, terms_out.size());
    EXPECT_EQ(terms_out[1], terms_out[3]);
    EXPECT_EQ(terms_out[1]->get_child(0), terms_out[2]);
    // An empty mark table would let the loop below pass without checking anything.
    EXPECT_FALSE(b.get_visit_marks().empty());
    for (bool bit : b.get_visit_marks()) EXPECT_FALSE(bit);

    b.copy_symbols(&a, {a.get_int_plus_symbol(), x->get_symbol()}, syms_out);
    EXPECT_EQ((std::vector<Symbol const*>{b.get_int_plus_symbol(), terms_out[2]->get_symbol()}),
              syms_out);
    Type const* arr = a.get_array_type(a.get_bv_type(3), a.get_simple_type("S", false));
    b.copy_types(&a, {arr, a.get_fp_type(3, 3)}, types_out);
    // Passing true only looks S up, so b finds it here because copy_types has declared it.
    EXPECT_EQ(
        (std::vector<Type const*>{b.get_array_type(b.get_bv_type(3), b.get_simple_type("S", true)),
                                  b.get_fp_type(3, 3)}),
        types_out);
}

TEST_F(Copy, MillionDeepTerm) {
    Type const* i = a.get_int_type();
    Symbol const* f = a.make_symbol("f", a.get_function_type({i}, i));
    std::vector<Term_ const*> arg(1);
    Term_ const* t = var(a, "x", i);
    // A copy that recursed once per level could exhaust the call stack at this depth.
    for (int k = 0; k < 1000000; ++k) {
        arg[0] = t;
        t = a.do_make_term(f, arg);
    }
    Term_ const* c = b.copy_term(&a, t);
    // One million applications, x, and the true and false terms that a manager starts with.
    EXPECT_EQ(1000003u, b.get_term_bank()->size());
    EXPECT_EQ(t, a.copy_term(&b, c));
}

}  // namespace
}  // namespace tarn
