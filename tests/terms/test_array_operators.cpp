/*
 * Builds array reads, writes and constant arrays through a TermManager and checks the symbol at
 * the head of each term: its back-quoted name, tag, output type and what the three recognisers
 * report. The fixture gives each test a fresh manager with its Int and Real types at hand. Types
 * and symbols are compared by pointer, so the tests also pin down that asking twice for the same
 * thing gives the same object. Error cases compare the full text caught by error_of.
 */
#include <gtest/gtest.h>

#include <string>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct ArrayOperators : ::testing::Test {
    TermManager tm;
    // Members are initialised in declaration order, so tm must stay above the types taken from it.
    Type const* i = tm.get_int_type();
    Type const* r = tm.get_real_type();

    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }
};

TEST_F(ArrayOperators, ReadWriteConst) {
    Type const* s = tm.get_simple_type("S", false);
    struct Case {
        Type const* index;
        Type const* element;
        const char* suffix;
    };
    // The suffix is the index type's text, then the element type's. Real is spelled "rat", so Int
    // to Real gives "int_rat".
    const Case cases[] = {{i, i, "int_int"}, {i, r, "int_rat"}, {s, i, "S_int"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        Type const* at = tm.get_array_type(c.index, c.element);
        // One manager serves all rows, so the suffix keeps the constants of different types from
        // sharing a name.
        Term_ const* a = var(std::string("a_") + c.suffix, at);
        Term_ const* k = var(std::string("k_") + c.suffix, c.index);
        Term_ const* v = var(std::string("v_") + c.suffix, c.element);
        Term_ const* rd = tm.make_array_read(a, k);
        Term_ const* wr = tm.make_array_write(a, k, v);
        Term_ const* cst = tm.make_array_const(at, v);
        EXPECT_EQ(c.element, type_of(rd));
        EXPECT_EQ(at, type_of(wr));
        EXPECT_EQ(at, type_of(cst));
        EXPECT_EQ("`read_" + std::string(c.suffix) + "`", rd->get_symbol()->get_name());
        EXPECT_EQ("`write_" + std::string(c.suffix) + "`", wr->get_symbol()->get_name());
        EXPECT_EQ("`const_" + std::string(c.suffix) + "`", cst->get_symbol()->get_name());
        // The symbol depends on the index and element types alone, so the maker returns the one
        // already used by the term.
        EXPECT_EQ(rd->get_symbol(), tm.make_array_read_symbol(c.index, c.element));
        EXPECT_EQ(SymbolTag::ARRAY_READ, tm.get_tag(rd->get_symbol()));
        EXPECT_EQ(SymbolTag::ARRAY_WRITE, tm.get_tag(wr->get_symbol()));
        EXPECT_EQ(SymbolTag::ARRAY_CONST, tm.get_tag(cst->get_symbol()));
        using Rec = bool (TermManager::*)(Symbol const*, Type const**, Type const**) const;
        // Same order as syms below, so equal positions are the matching pairs.
        const Rec recs[] = {&TermManager::is_array_read, &TermManager::is_array_write,
                            &TermManager::is_array_const};
        Symbol const* syms[] = {rd->get_symbol(), wr->get_symbol(), cst->get_symbol()};
        // Tries each recogniser on each symbol. With x = 0 and y = 1 the read symbol meets
        // is_array_write, which must answer false and leave both outputs null. Null output
        // pointers must not change the answer.
        for (int x = 0; x < 3; ++x) {
            for (int y = 0; y < 3; ++y) {
                Type const* ix = nullptr;
                Type const* el = nullptr;
                EXPECT_EQ(x == y, (tm.*recs[y])(syms[x], &ix, &el));
                EXPECT_EQ(x == y ? c.index : nullptr, ix);
                EXPECT_EQ(x == y ? c.element : nullptr, el);
                EXPECT_EQ(x == y, (tm.*recs[y])(syms[x], nullptr, nullptr));
            }
        }
        // A plain constant of array type is not itself a read.
        EXPECT_FALSE(tm.is_array_read(a->get_symbol()));
    }
}

TEST_F(ArrayOperators, Errors) {
    Term_ const* x = var("x", i);
    Term_ const* a = var("a", tm.get_array_type(i, i));
    Term_ const* q = var("q", r);
    // A call that does not throw yields "<no error>" and fails the comparison.
    EXPECT_EQ("type error. term x is not an array", error_of([&] { tm.make_array_read(x, x); }));
    EXPECT_EQ("type error. term x is not an array",
              error_of([&] { tm.make_array_write(x, x, x); }));
    EXPECT_EQ("type error. type Int is not an array", error_of([&] { tm.make_array_const(i, x); }));
    EXPECT_EQ("type error. term q has type Real, but Int was expected. (make_array_read)",
              error_of([&] { tm.make_array_read(a, q); }));
    // The index x is a correct Int, so the complaint is about the stored value q.
    EXPECT_EQ("type error. term q has type Real, but Int was expected. (make_array_write)",
              error_of([&] { tm.make_array_write(a, x, q); }));
    EXPECT_EQ("Arrays with Bool as argument are not supported",
              error_of([&] { tm.make_array_read_symbol(tm.get_bool_type(), i); }));
}

// Family names are unique even when the type texts of two keys coincide.
TEST_F(ArrayOperators, NamesOfCollidingTypeTexts) {
    Type const* s1 = tm.get_simple_type("S", false);
    Symbol const* first = tm.make_array_read_symbol(s1, i);
    // From here s1 serves only as an address to compare with s2. Its symbol is still expected to
    // keep its name.
    tm.free_type(s1);
    Type const* s2 = tm.get_simple_type("S", false);
    // The case needs two different types with the same text, hence a fatal assertion.
    ASSERT_NE(s1, s2);
    Symbol const* second = tm.make_array_read_symbol(s2, i);
    EXPECT_NE(first, second);
    EXPECT_STREQ("`read_S_int`", first->get_name());
    // The plain name is taken by the first symbol, so the second gets "_0" appended.
    EXPECT_STREQ("`read_S_int_0`", second->get_name());
    Type const* ix = nullptr;
    EXPECT_TRUE(tm.is_array_read(second, &ix));
    // The index type is recovered as the exact type object, which the name alone could not tell
    // apart.
    EXPECT_EQ(s2, ix);
}

}  // namespace
}  // namespace tarn
