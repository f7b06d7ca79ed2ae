/*
 * Checks that the term bank keeps one object per distinct combination of symbol and children,
 * numbers them upwards, and can build, print and free very deep terms. Terms are made through the
 * TermManager and the bank is inspected afterwards; the manager's own true and false come first,
 * so the next new term has id 3. The last tests cover ordering and hashing, which use ids rather
 * than addresses.
 */
#include <gtest/gtest.h>

#include "terms/termmanager.h"

namespace tarn {
namespace {

struct TermBankTest : ::testing::Test {
    TermManager tm;
    Type const* u = tm.get_simple_type("U", false);
    Symbol const* x = tm.make_symbol("x", u);
    Symbol const* y = tm.make_symbol("y", u);

    Symbol const* fun(const std::string& name, std::size_t arity) {
        return tm.make_symbol(name, tm.get_function_type(std::vector<Type const*>(arity, u), u));
    }
};

TEST_F(TermBankTest, HashConsingIdentityAndIds) {
    TermBank* bank = tm.get_term_bank();
    EXPECT_EQ(2u, bank->size());
    Term_ const* tx = tm.make_constant(x);
    EXPECT_EQ(3u, tx->get_id());
    Term_ const* ty = tm.make_constant(y);
    Symbol const* f = fun("f", 2);
    Term_ const* fxy = tm.make_uninterpreted_function(f, {tx, ty});
    std::size_t size = bank->size();
    // Size and next id are noted because finding an existing term must change neither.
    std::uint64_t next = bank->get_next_id();
    EXPECT_EQ(fxy, tm.make_uninterpreted_function(f, {tx, ty}));
    EXPECT_EQ(size, bank->size());
    EXPECT_EQ(next, bank->get_next_id());
    Term_ const* fyx = tm.make_uninterpreted_function(f, {ty, tx});
    EXPECT_NE(fxy, fyx);
    // Children exist before their parent, so a parent's id is larger than those of its children.
    EXPECT_GT(fxy->get_id(), tx->get_id());
    EXPECT_GT(fxy->get_id(), ty->get_id());
    EXPECT_EQ(tx, fxy->get_child(0));
    EXPECT_EQ(ty, fxy->get_child(1));
    EXPECT_EQ(2u, fxy->get_arity());
    EXPECT_EQ(fxy, tm.debug_get_term(fxy->get_id()));
    EXPECT_EQ(nullptr, tm.debug_get_term(100000));
}

TEST_F(TermBankTest, WideNodesAndTexts) {
    Term_ const* tx = tm.make_constant(x);
    Term_ const* ty = tm.make_constant(y);
    Symbol const* f5 = fun("h", 5);
    std::vector<Term_ const*> a = {tx, ty, tx, ty, tx};
    Term_ const* h = tm.make_uninterpreted_function(f5, a);
    EXPECT_EQ(56u, Term_::size_for_arity(5));
    EXPECT_EQ(h, tm.make_uninterpreted_function(f5, a));
    // Changing the fifth child alone must give another term, so the comparison has to reach the
    // last child.
    a[4] = ty;
    EXPECT_NE(h, tm.make_uninterpreted_function(f5, a));

    Symbol const* f = fun("f", 2);
    Symbol const* g = fun("g", 1);
    Term_ const* t =
        tm.make_uninterpreted_function(f, {tx, tm.make_uninterpreted_function(g, {ty})});
    EXPECT_EQ("(f x (g y))", t->to_str());
    EXPECT_EQ("(f _ _)", t->to_shallow_str());
    EXPECT_EQ("x", tx->to_str());
    EXPECT_EQ("x", tx->to_shallow_str());
    EXPECT_EQ("(h _ _ _ _ _)", h->to_shallow_str());
    EXPECT_EQ("(`and` `true` `false`)", tm.make_and(tm.make_true(), tm.make_false())->to_str());
}

TEST_F(TermBankTest, MillionDeepTermBuildsPrintsAndDrops) {
    auto* mgr = new TermManager();
    Type const* s = mgr->get_simple_type("S", false);
    Symbol const* f = mgr->make_symbol("f", mgr->get_function_type({s}, s));
    Term_ const* t = mgr->make_constant(mgr->make_symbol("c", s));
    const int depth = 1000000;
    for (int i = 0; i < depth; ++i) {
        t = mgr->make_uninterpreted_function(f, {t});
    }
    // true and false hold ids 1 and 2, c holds 3, and each application adds one.
    EXPECT_EQ(static_cast<std::uint64_t>(depth) + 3, t->get_id());
    std::string text = t->to_str();
    // Each level contributes an opening bracket, f, a blank and a closing bracket, and c adds one
    // more character: 4 * 1000000 + 1 = 4000001.
    EXPECT_EQ(4u * depth + 1, text.size());
    EXPECT_EQ("(f (f (f", text.substr(0, 8));
    // Freeing is part of the test: it must cope with a chain this deep too.
    delete mgr;
}

TEST(TermOrder, ByIdNullFirst) {
    TermManager tm;
    EXPECT_TRUE(term_lt(tm.make_true(), tm.make_false()));
    EXPECT_FALSE(term_lt(tm.make_false(), tm.make_true()));
    EXPECT_TRUE(term_lt(nullptr, tm.make_true()));
    EXPECT_FALSE(term_lt(tm.make_true(), nullptr));
    // The hash is the id itself, with no mixing.
    EXPECT_EQ(tm.make_true()->get_id(), hsh::hash<Term_ const*>()(tm.make_true()));
}

// Symbols and types hash by id too: tables of them iterate in the same order in every run.
TEST(TermOrder, SymbolsAndTypesHashById) {
    TermManager tm;
    for (Term_ const* t : {tm.make_true(), tm.make_false()}) {
        Symbol const* s = t->get_symbol();
        EXPECT_EQ(s->get_id(), hsh::hash<Symbol const*>()(s));
        EXPECT_EQ(s->get_type()->get_id(), hsh::hash<Type const*>()(s->get_type()));
    }
    EXPECT_NE(hsh::hash<Symbol const*>()(tm.make_true()->get_symbol()),
              hsh::hash<Symbol const*>()(tm.make_false()->get_symbol()));
}

}  // namespace
}  // namespace tarn
