/*
 * Checks the order in which the term printer sorts types, and its collection of the symbols and
 * sorts that occur in a term. Both tests build their input through the fixture's term manager. The
 * first calls the comparator directly on pairs of sorts; the second runs the collection on one
 * formula and inspects the filled sets, then repeats it to compare the results. Expectations rest
 * on creation order, so the sequence of the make and get calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/termprinter.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct TermPrinterCore : ::testing::Test {
    // Must stay the first member: the initialisers of i and b already call it. Each test gets a
    // new fixture, hence its own manager and ids.
    TermManager tm;
    Type const* i = tm.get_int_type();
    Type const* b = tm.get_bool_type();
    TermPrinter::sym_ty_lt lt;
};

TEST_F(TermPrinterCore, SortOrderIsByShapeAndCreation) {
    Type const* u = tm.get_simple_type("Zed", false);
    Type const* v = tm.get_simple_type("Abc", false);
    Type const* auu = tm.get_array_type(u, u);
    Type const* auv = tm.get_array_type(u, v);
    Type const* avu = tm.get_array_type(v, u);
    // Three components (u, v and the Bool result) against the two of an array sort, which is what
    // the table's third row relies on.
    Type const* fn = tm.get_function_type({u, v}, b);
    struct Case {
        Type const* a;
        Type const* b;
        bool lt;
    };
    const Case cases[] = {
        {u, v, true},     {v, u, false},      // creation order, not names
        {v, auu, true},   {auu, v, false},    // simple before compound
        {auu, fn, true},  {fn, auu, false},   // fewer components first
        {auv, avu, true}, {avu, auv, false},  // first differing component decides
        {auu, auv, true}, {auu, auu, false}, {u, u, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lt, lt(c.a, c.b)) << c.a->to_str() << " < " << c.b->to_str();
    }
    // Deeply nested sorts compare without recursion.
    Type const* x = i;
    Type const* y = tm.get_real_type();
    // Both sorts have Int as index at every level and differ only in the innermost element, so the
    // comparator must descend all 100000 levels to decide.
    for (int k = 0; k < 100000; ++k) {
        x = tm.get_array_type(i, x);
        y = tm.get_array_type(i, y);
    }
    EXPECT_TRUE(lt(y, x));  // Real is made before Int
    EXPECT_FALSE(lt(x, y));
}

TEST_F(TermPrinterCore, CollectsHeadsAndSortsOnceInIdOrder) {
    // S2 is made before S1, so sorting by name would break the id check on simple sorts below.
    Type const* s2 = tm.get_simple_type("S2", false);
    Type const* s1 = tm.get_simple_type("S1", false);
    Symbol const* g = tm.make_symbol("g", tm.get_function_type({s1}, s2));
    Symbol const* c = tm.make_symbol("c", s1);
    Symbol const* a = tm.make_symbol("a", tm.get_array_type(i, i));
    Term_ const* gc = tm.make_uninterpreted_function(g, {tm.make_constant(c)});
    // g and c occur only in the equation of gc with itself, so the checks on them need that
    // equation to stay unfolded.
    Term_ const* root =
        tm.make_and(tm.make_equal(gc, gc),
                    tm.make_equal(tm.make_array_read(tm.make_constant(a), tm.make_number(1)),
                                  tm.make_number(2)));
    TermPrinter::SymbolSet syms;
    TermPrinter::TypeSet types;
    TermPrinter::collect_symbols_and_types(&tm, root, syms, types);
    std::vector<Symbol const*> got(syms.begin(), syms.end());
    // Strictly increasing neighbours also rule out a symbol listed twice.
    for (std::size_t k = 1; k < got.size(); ++k) {
        EXPECT_LT(got[k - 1]->get_id(), got[k]->get_id());
    }
    EXPECT_EQ(1u, syms.count(g));
    EXPECT_EQ(1u, syms.count(c));
    EXPECT_EQ(1u, syms.count(a));
    EXPECT_EQ(1u, syms.count(root->get_symbol()));
    // Output sorts with the parts of arrays; simple sorts come first by id.
    EXPECT_EQ(1u, types.count(a->get_type()));
    EXPECT_EQ(1u, types.count(s1));
    EXPECT_EQ(1u, types.count(s2));
    EXPECT_EQ(1u, types.count(i));
    auto it = types.begin();
    std::vector<Type const*> simple;
    // Stops at the first compound sort; the next loop goes on from there, so a simple sort placed
    // later fails.
    for (; it != types.end() && (*it)->is_simple(); ++it) simple.push_back(*it);
    for (; it != types.end(); ++it) EXPECT_FALSE((*it)->is_simple());
    for (std::size_t k = 1; k < simple.size(); ++k) {
        EXPECT_LT(simple[k - 1]->get_id(), simple[k]->get_id());
    }
    // The marks are free again: a second collection sees the same.
    TermPrinter::SymbolSet syms2;
    // Fresh sets are needed, as refilling the old ones would hide anything the second run misses.
    TermPrinter::TypeSet types2;
    TermPrinter::collect_symbols_and_types(&tm, root, syms2, types2);
    EXPECT_EQ(syms, syms2);
    EXPECT_EQ(types, types2);
}

}  // namespace
}  // namespace tarn
