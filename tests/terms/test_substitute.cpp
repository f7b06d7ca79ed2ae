/*
 * Exercises substitution, quantification and free variable lookup on terms shared through one
 * TermManager. Substitution works with two pieces of state the caller can see: a map from terms to
 * images, which doubles as the memo of the walk, and visit marks, which must all be false again
 * afterwards, even after an error. Because equal terms are the same object, results are compared
 * by pointer with a term built by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct Substitute : ::testing::Test {
    TermManager tm;
    Type const* i = tm.get_int_type();
    Type const* r = tm.get_real_type();
    // The initializers run in declaration order: tm first, then the types, then the constants and
    // symbols that need them.
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);
    Term_ const* z = var("z", i);
    Term_ const* q = var("q", r);
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({i, i}, i));
    Symbol const* g = tm.make_symbol("g", tm.get_function_type({i}, i));
    Symbol const* p = tm.make_symbol("p", tm.get_function_type({i, i}, tm.get_bool_type()));

    Term_ const* var(const char* n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    }
    Term_ const* app(Symbol const* s, std::vector<Term_ const*> args) {
        return tm.make_uninterpreted_function(s, args);
    }
    static bool all_clear(const std::vector<bool>& m) {
        return std::find(m.begin(), m.end(), true) == m.end();
    }
};

TEST_F(Substitute, SimultaneousSwap) {
    Term_ const* t = app(f, {x, app(g, {y})});
    // Both pairs must apply to the original term. Replacing one after the other would give f(x,
    // g(x)): x to y makes f(y, g(y)), then y to x changes both places.
    EXPECT_EQ(app(f, {y, app(g, {x})}), tm.substitute(t, {x, y}, {y, x}));
    EXPECT_TRUE(all_clear(tm.get_visit_marks()));
}

TEST_F(Substitute, MapIsMemoAndReplacedTermsAreNotEntered) {
    Term_ const* gx = app(g, {x});
    Term_ const* t = app(f, {x, gx});
    TermManager::TermMap map;
    std::vector<bool> marks;
    // z does not occur in t, so this entry changes nothing but counts towards the 4 below, next to
    // x, gx and t.
    map[z] = y;
    EXPECT_EQ(t, tm.substitute(t, map, marks, true));
    // Identity entries for every visited sub-term.
    EXPECT_EQ(4u, map.size());
    EXPECT_EQ(gx, map[gx]);
    EXPECT_EQ(t, map[t]);
    EXPECT_TRUE(all_clear(marks));

    TermManager::TermMap root_map;
    root_map[t] = z;
    EXPECT_EQ(z, tm.substitute(t, root_map, marks, true));
    // The root itself has an image, so the walk stops there and adds no entries for x or gx.
    EXPECT_EQ(1u, root_map.size());

    TermManager::TermMap inner;
    inner[gx] = y;
    EXPECT_EQ(app(f, {x, y}), tm.substitute(t, inner, marks, true));
    EXPECT_TRUE(inner.find(x) != inner.end());  // x is visited under f, not under g
    EXPECT_EQ(3u, inner.size());
}

TEST_F(Substitute, BinderBlind) {
    Term_ const* v = tm.make_named_variable("v", i);
    Term_ const* w = tm.make_named_variable("w", i);
    Term_ const* t = tm.make_forall(v, app(p, {v, x}));
    // The binder position is replaced like any other child, so v becomes w both after the
    // quantifier and in the body.
    EXPECT_EQ(tm.make_forall(w, app(p, {w, x})), tm.substitute(t, {v}, {w}));
}

TEST_F(Substitute, ArgumentErrors) {
    TermManager::TermMap map;
    EXPECT_EQ("Incompatible arguments to substitute", error_of([&] {
                  // Two sources and three images: this form rejects unequal lengths before it
                  // writes to the map.
                  tm.substitute(x, {x, y}, {y, x, z}, map, tm.get_visit_marks());
              }));
    EXPECT_TRUE(map.empty());
    std::vector<Term_ const*> from = {x, y}, to = {y, x, z};
    Term_ const* t = app(f, {x, y});
    // The range form accepts the longer image range; the surplus z is left unused.
    EXPECT_EQ(app(f, {y, x}), tm.substitute(t, from.begin(), from.end(), to.begin(), to.end()));

    // An Int image for a Real term is fine; a Real image for an Int term is not.
    Term_ const* sum = tm.make_plus(q, q);
    Term_ const* isum = tm.substitute(sum, {q}, {x});
    // The rebuilt sum keeps the symbol of the original, although make_plus on two Int terms would
    // choose the Int symbol.
    EXPECT_EQ(tm.get_rat_plus_symbol(), isum->get_symbol());
    EXPECT_EQ(x, isum->get_child(0));
    EXPECT_EQ("substitution between terms of incompatible types",
              error_of([&] { tm.substitute(t, {x}, {q}); }));
    // The range form has entered the pairs before the faulty one.
    TermManager::TermMap partial;
    std::vector<Term_ const*> from2 = {y, x}, to2 = {z, q};
    EXPECT_EQ("substitution between terms of incompatible types", error_of([&] {
                  tm.substitute(t, from2.begin(), from2.end(), to2.begin(), to2.end(), partial,
                                tm.get_visit_marks());
              }));
    // y to z went in first, then x to q failed because q is Real and x is Int.
    EXPECT_EQ(1u, partial.size());
    // The core form checks every entry, also memo entries of earlier calls.
    TermManager::TermMap memo;
    memo[x] = q;
    EXPECT_EQ("substitution between terms of incompatible types",
              error_of([&] { tm.substitute(t, memo, tm.get_visit_marks(), true); }));
}

TEST_F(Substitute, TypeCheckingRestoredWhenRebuildingFails) {
    struct Throwing : TermSimplifier {
        Term_ const* operator()(Symbol const*, const std::vector<Term_ const*>&) override {
            throw TermManager::error("refused");
        }
    } simp;
    tm.set_simplifier(&simp);
    tm.set_term_simplification(true);
    TermManager::TermMap map;
    map[x] = y;
    EXPECT_EQ("refused",
              error_of([&] { tm.substitute(app(g, {x}), map, tm.get_visit_marks(), false); }));
    EXPECT_TRUE(tm.get_type_checking());
    EXPECT_TRUE(all_clear(tm.get_visit_marks()));
    EXPECT_EQ(y, map[x]);
}

TEST_F(Substitute, ExistentialQuantification) {
    Term_ const* body = app(p, {x, y});
    EXPECT_EQ(body, tm.existentially_quantify(body, {}));
    // The first listed constant gets the outermost quantifier: exists 'x, then exists 'y, then
    // p('x, 'y).
    Term_ const* e = tm.existentially_quantify(body, {x, y});
    ASSERT_TRUE(tm.is_exists(e->get_symbol()));
    Term_ const* vx = e->get_child(0);
    Term_ const* inner = e->get_child(1);
    ASSERT_TRUE(tm.is_exists(inner->get_symbol()));
    Term_ const* vy = inner->get_child(0);
    EXPECT_STREQ("'x", vx->get_symbol()->get_name());
    EXPECT_STREQ("'y", vy->get_symbol()->get_name());
    EXPECT_EQ(app(p, {vx, vy}), inner->get_child(1));
    // A constant whose name starts with a digit still gets a variable.
    Term_ const* odd = var("1x", i);
    Term_ const* e2 = tm.existentially_quantify(app(p, {odd, odd}), {odd});
    // Named variables may not start with a digit, so a v is put in front: 1x becomes 'v1x.
    EXPECT_STREQ("'v1x", e2->get_child(0)->get_symbol()->get_name());
}

TEST_F(Substitute, FreeVariables) {
    // x and y are constants, so no sub-term has a free variable and the map stays empty.
    EXPECT_TRUE(tm.get_free_variable_set_map(app(f, {x, y})).empty());
    Term_ const* vx = tm.make_named_variable("x", i);
    Term_ const* vy = tm.make_named_variable("y", i);
    Symbol const* sx = vx->get_symbol();
    Symbol const* sy = vy->get_symbol();
    auto single = tm.get_free_variable_set_map(vx);
    ASSERT_EQ(1u, single.size());
    EXPECT_EQ(1u, single[vx].size());
    EXPECT_TRUE(single[vx].find(sx) != single[vx].end());

    Term_ const* body = app(p, {vx, vy});
    // This local q hides the Real constant q of the fixture.
    Term_ const* q = tm.make_forall(vx, body);
    Term_ const* root = tm.make_and(q, app(p, {vy, x}));
    auto m = tm.get_free_variable_set_map(root);
    EXPECT_EQ(std::vector<Symbol const*>{sy}, tm.get_free_variable_map(root)[q]);
    EXPECT_EQ(2u, m[body].size());
    // The body has 'x and 'y free; the quantifier over 'x takes one away and leaves 'y.
    EXPECT_EQ(1u, m[q].size());
    EXPECT_TRUE(m[q].find(sy) != m[q].end());
    EXPECT_TRUE(m.find(vx) != m.end());
    EXPECT_TRUE(m.find(vy) != m.end());
    EXPECT_EQ(1u, m[root].size());  // 'x is bound where it occurs
    EXPECT_TRUE(m.find(x) == m.end());
    EXPECT_EQ(6u, m.size());  // 'x, 'y, the body, the quantifier, p('y, x), the conjunction
}

TEST_F(Substitute, MillionDeepTerm) {
    std::vector<Term_ const*> arg(1);
    Term_ const* t = x;
    for (int k = 0; k < 1000000; ++k) {
        arg[0] = t;
        t = tm.do_make_term(g, arg);
    }
    // The only x sits at the bottom, so all 1000000 applications have to be rebuilt. A walk with
    // one nested call per level would risk running out of call stack.
    Term_ const* s = tm.substitute(t, {x}, {y});
    ASSERT_NE(t, s);
    Term_ const* leaf = s;
    std::uint64_t depth = 0;
    while (leaf->get_arity() != 0) {
        leaf = leaf->get_child(0);
        ++depth;
    }
    EXPECT_EQ(1000000u, depth);
    EXPECT_EQ(y, leaf);
    // Quantifying also has to reach x at the bottom of t; z merely fills the second argument.
    Term_ const* e = tm.existentially_quantify(app(p, {t, z}), {x});
    EXPECT_TRUE(tm.is_exists(e->get_symbol()));
}

}  // namespace
}  // namespace tarn
