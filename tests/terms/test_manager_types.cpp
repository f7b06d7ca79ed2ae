/*
 * Checks how the term manager builds, recognises, prints and withdraws types. Types are compared
 * by pointer, because asking twice for one shape must return one object, and recognisers such as
 * is_bv_type hand the parts of a type back through out parameters. Requests that may be refused
 * run through error_of, whose text is compared with the expected message or with "<no error>". The
 * fixture gives each test its own manager, but within a test the order counts: later checks rely
 * on what earlier steps declared, freed or switched off.
 */
#include <gtest/gtest.h>

#include <functional>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// The manager is declared first because members are initialised in declaration order and the three
// types are read from it.
struct ManagerTypes : ::testing::Test {
    TermManager tm;
    Type const* b = tm.get_bool_type();
    Type const* i = tm.get_int_type();
    Type const* r = tm.get_real_type();
};

TEST_F(ManagerTypes, BitVectorTypes) {
    Type const* bv8 = tm.get_bv_type(8);
    EXPECT_EQ(bv8, tm.get_bv_type(8));
    EXPECT_EQ("8", bv8->get_component(1)->get_name());
    EXPECT_EQ(8u, tm.get_width_from_type(bv8->get_component(1)));
    std::uint64_t w = 0;
    EXPECT_TRUE(tm.is_bv_type(bv8, &w));
    EXPECT_EQ(8u, w);
    // Width zero is a legal type, so w == 0 is no sign of failure; callers have to test the
    // returned bool.
    EXPECT_TRUE(tm.is_bv_type(tm.get_bv_type(0), &w));
    EXPECT_EQ(0u, w);
    EXPECT_FALSE(tm.is_bv_type(i));
    // A user sort that merely looks like BitVec applied to something is not a bit-vector.
    Type const* lookalike = tm.get_compound_type({tm.get_simple_type("BitVec", false), i});
    // 77 marks w so that the check after the query can show that a failed query leaves the out
    // parameter untouched.
    w = 77;
    EXPECT_FALSE(tm.is_bv_type(lookalike, &w));
    EXPECT_EQ(77u, w);
    // Absurd widths are refused instead of wrapping later sums.
    EXPECT_EQ("<no error>", error_of([&] { tm.get_bv_type(TermManager::max_width); }));
    // The limit itself was accepted just above, so it is inclusive. ~0ull is 2^64 - 1 and must
    // appear unwrapped in the message.
    EXPECT_EQ("bit-vector width too large: 18446744073709551615 (max is 2147483647)",
              error_of([&] { tm.get_bv_type(~0ull); }));
}

TEST_F(ManagerTypes, SortTextsAreWrittenAsScriptsWriteThem) {
    Type const* u = tm.get_simple_type("U", false);
    Type const* s = tm.get_simple_type("S", false);
    Type const* bv8 = tm.get_bv_type(8);
    // The second argument leaves out the hidden bit while the written sort counts it, so (8, 23)
    // prints as 8 24.
    Type const* f32 = tm.get_fp_type(8, 23);
    // The first component is the sort being applied and the rest are its arguments, hence "(S (_
    // BitVec 8) U)".
    Type const* applied = tm.get_compound_type({s, bv8, u});
    const std::pair<Type const*, const char*> cases[] = {
        {i, "Int"},
        {b, "Bool"},
        {u, "U"},
        {tm.get_fprounding_type(), "RoundingMode"},
        {bv8, "(_ BitVec 8)"},
        {f32, "(_ FloatingPoint 8 24)"},
        {applied, "(S (_ BitVec 8) U)"},
        {tm.get_array_type(i, tm.get_array_type(applied, f32)),
         "(Array Int (Array (S (_ BitVec 8) U) (_ FloatingPoint 8 24)))"},
        {tm.get_function_type({i, u}, r), "(-> Int U Real)"},
        // Lookalikes of the built-in shapes are applied declared sorts.
        {tm.get_compound_type({tm.get_simple_type("BitVec", false), i}), "(BitVec Int)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, tm.sort_text(c.first));
    // Deep nesting is written without recursion.
    Type const* deep = i;
    // Each round makes the previous type the element type of a new array, so the nesting ends up
    // 100000 levels deep.
    for (int k = 0; k < 100000; ++k) deep = tm.get_array_type(i, deep);
    // A level adds the 11 characters of "(Array Int " and one closing parenthesis, 12 in all. The
    // innermost Int adds 3, which gives 1200003.
    EXPECT_EQ(100000u * 12 + 3, tm.sort_text(deep).size());  // "(Array Int " ... ")"
}

TEST_F(ManagerTypes, FloatingPointTypes) {
    Type const* f32 = tm.get_fp_type(8, 23);
    EXPECT_EQ(f32, tm.get_fp_type(8, 23));
    EXPECT_EQ(tm.get_fp_base_type(), f32->get_component(0));
    // Both widths are folded into the name of a single component, with the mantissa width as
    // passed in, without the hidden bit.
    EXPECT_EQ("8:23", f32->get_component(1)->get_name());
    std::uint64_t e = 0, m = 0;
    EXPECT_TRUE(tm.is_fp_type(f32, &e, &m));
    EXPECT_EQ(8u, e);
    EXPECT_EQ(23u, m);
    // A null out pointer is accepted for a part the caller doesn't need.
    EXPECT_TRUE(tm.is_fp_type(tm.get_fp_type(11, 52), &e, nullptr));
    EXPECT_EQ(11u, e);
    EXPECT_FALSE(tm.is_fp_type(tm.get_bv_type(32)));
    // The name FP alone must not make a sort a floating-point type; the base has to be the
    // manager's own object from get_fp_base_type.
    Type const* lookalike = tm.get_compound_type({tm.get_simple_type("FP", false), i});
    EXPECT_FALSE(tm.is_fp_type(lookalike, &e, &m));
    EXPECT_FALSE(tm.is_fp_type(lookalike));

    // Refusals name the widths as the sort writes them: the significand counts the hidden bit.
    EXPECT_EQ("too small exponent and/or mantissa width for FP numbers: 1, 6 (min is 2, 3)",
              error_of([&] { tm.get_fp_type(1, 5); }));
    // Mantissa 1 plus the hidden bit is 2, below the minimum of 3, although the exponent 5 is
    // fine.
    EXPECT_EQ("too small exponent and/or mantissa width for FP numbers: 5, 2 (min is 2, 3)",
              error_of([&] { tm.get_fp_type(5, 1); }));
    // The smallest accepted format: exponent 2 and mantissa 2, which counts as 3 with the hidden
    // bit.
    EXPECT_EQ("<no error>", error_of([&] { tm.get_fp_type(2, 2); }));
    // 2147483600 + 47 + 1 is 2147483648, one more than the maximum total width.
    EXPECT_EQ(
        "too large exponent and/or mantissa width for FP numbers: 2147483600, 48 (max "
        "total width is 2147483647)",
        error_of([&] { tm.get_fp_type(2147483600, 47); }));
    // One mantissa bit less gives 2147483600 + 46 + 1 = 2147483647, exactly the maximum, which is
    // allowed.
    EXPECT_EQ("<no error>", error_of([&] { tm.get_fp_type(2147483600, 46); }));
    // With both widths at 2^64 - 1, adding the hidden bit or summing the two would wrap in 64
    // bits, so the refusal must not depend on such a sum.
    EXPECT_NE("<no error>", error_of([&] { tm.get_fp_type(~0ull, ~0ull); }));
    // Switching type checking off also lifts the minimum widths: the (1, 5) refused above now
    // passes.
    tm.set_type_checking(false);
    EXPECT_EQ("<no error>", error_of([&] { tm.get_fp_type(1, 5); }));
    // The format type, like a width type, survives the withdrawal of a same-named sort.
    Type const* ft = tm.get_simple_type("8:23", false);
    tm.free_type(ft);
    EXPECT_EQ(f32, tm.get_fp_type(8, 23));
    EXPECT_TRUE(tm.is_fp_type(f32));
}

TEST_F(ManagerTypes, FunctionArrayAndCompoundTypes) {
    Type const* f = tm.get_function_type({i}, b);
    Type const* p = tm.get_simple_type("P", false);  // a sort declared with parameters
    // Filled with three entries beforehand, so the comparison below shows that the query replaces
    // the old contents instead of appending to them.
    std::vector<Type const*> fargs = {r, r, r};
    Type const* res = nullptr;
    EXPECT_TRUE(tm.is_function_type(f, &fargs, &res));
    EXPECT_EQ(std::vector<Type const*>{i}, fargs);
    EXPECT_EQ(b, res);
    // With no arguments the result doesn't count as a function type, so the recogniser says no.
    EXPECT_FALSE(tm.is_function_type(tm.get_function_type({}, i)));
    EXPECT_FALSE(tm.is_function_type(tm.get_bv_type(4)));

    // The call is stored rather than made, so that the loop can run it inside error_of and compare
    // the message.
    struct Case {
        std::function<void()> f;
        const char* msg;
    };
    const Case cases[] = {
        {[&] { tm.get_function_type({f}, i); }, "Higher-order functions not supported"},
        {[&] { tm.get_function_type({i}, f); }, "Higher-order functions not supported"},
        {[&] { tm.get_function_type({b}, i); }, "Functions with Bool arguments not supported"},
        {[&] { tm.get_array_type(i, b); }, "Arrays with Bool as argument are not supported"},
        {[&] { tm.get_array_type(f, i); }, "Arrays with functions as arguments are not supported"},
        {[&] {
             tm.get_compound_type({i, f});
         },
         "Higher-order compound types not supported"},
        {[&] {
             tm.get_compound_type({p, b});
         },
         "Declared sorts with Bool as argument are not supported"},
        {[&] { tm.get_supertype(i, b); }, "unrelated types: Int and Bool"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.msg, error_of(c.f));
    }
    // Lifts the three refusals of Bool arguments, for arrays, functions and declared sorts, which
    // the next lines repeat with success.
    tm.set_forbid_bool_args(false);
    EXPECT_EQ("<no error>", error_of([&] { tm.get_array_type(i, b); }));
    EXPECT_EQ("<no error>", error_of([&] { tm.get_function_type({b}, i); }));
    EXPECT_EQ("<no error>", error_of([&] { tm.get_compound_type({p, b}); }));
    Type const* a = tm.get_array_type(i, r);
    EXPECT_EQ(a->get_component(0), tm.get_array_base_type());
    // Int is a subtype of Real, so the supertype of the two is Real in either order.
    EXPECT_EQ(r, tm.get_supertype(i, r));
    EXPECT_EQ(r, tm.get_supertype(r, i));
    EXPECT_EQ(i, tm.get_supertype(i, i));
}

TEST_F(ManagerTypes, DeclaredSortsAndFreeType) {
    // With true as the second argument the call looks up declared names and returns null
    // otherwise. Int exists as a type but hasn't been declared by name yet; the next line, with
    // false, returns the built-in object.
    EXPECT_EQ(nullptr, tm.get_simple_type("Int", true));
    EXPECT_EQ(i, tm.get_simple_type("Int", false));
    EXPECT_EQ(nullptr, tm.get_simple_type("S", true));
    Type const* s = tm.get_simple_type("S", false);
    EXPECT_EQ(s, tm.get_simple_type("S", true));
    tm.free_type(s);
    EXPECT_EQ(nullptr, tm.get_simple_type("S", true));
    Type const* s2 = tm.get_simple_type("S", false);
    // Declaring S again yields a new object, so pointers kept from before free_type don't match
    // the new sort. The old object stays readable, as the name check below shows.
    EXPECT_NE(s, s2);
    EXPECT_EQ("S", s->get_name());
}

// Withdrawing a declaration that names a built-in sort must not withdraw the sort itself.
TEST_F(ManagerTypes, BuiltInTypesSurviveFreeType) {
    Type const* bv8 = tm.get_bv_type(8);
    Type const* w8 = bv8->get_component(1);
    // For these names free_type drops the declaration, so the lookup returns null, yet declaring
    // the name again must return the same pointer t. The name 8 belongs to the width component of
    // bv8.
    for (const char* name : {"Int", "Real", "Bool", "8"}) {
        Type const* t = tm.get_simple_type(name, false);
        tm.free_type(t);
        EXPECT_EQ(nullptr, tm.get_simple_type(name, true)) << name;
        EXPECT_EQ(t, tm.get_simple_type(name, false)) << name;
    }
    // The relation between Int and Real must also survive; the mixed sum below depends on it to
    // pick the rational plus.
    EXPECT_TRUE(tm.is_subtype(i, r));
    EXPECT_EQ(bv8, tm.get_bv_type(8));
    EXPECT_EQ(8u, tm.get_width_from_type(w8));
    Term_ const* x = tm.make_constant(tm.make_symbol("x", i));
    Term_ const* y = tm.make_constant(tm.make_symbol("y", r));
    EXPECT_EQ(tm.get_rat_plus_symbol(), tm.make_plus(x, y)->get_symbol());
    // A sort declared first and later used as a width is protected from then on.
    Type const* d = tm.get_simple_type("16", false);
    EXPECT_EQ(d, tm.get_bv_type(16)->get_component(1));
    tm.free_type(d);
    EXPECT_EQ(d, tm.get_bv_type(16)->get_component(1));
}

TEST_F(ManagerTypes, EnumeratedSorts) {
    Type const* e = tm.get_enum_type("E", {"a", "b", "c"});
    // Reused for two enumerations: it holds three values after the first query and must hold none
    // after the one for the empty sort.
    hsh::HashSet<Symbol const*> vals;
    EXPECT_TRUE(tm.is_enum_type(e, &vals));
    EXPECT_EQ(3u, vals.size());
    Symbol const* a = tm.get_signature()->get_symbol("a");
    EXPECT_TRUE(tm.is_enum_value(a));
    EXPECT_TRUE(tm.is_interpreted(a));
    EXPECT_FALSE(tm.is_constant(a));
    // Values are compared as a set, so another order returns the existing sort instead of an
    // error.
    EXPECT_EQ(e, tm.get_enum_type("E", {"c", "a", "b"}));
    EXPECT_EQ(e, tm.get_simple_type("E", true));
    EXPECT_FALSE(tm.is_enum_type(i));

    Type const* empty = tm.get_enum_type("Empty", {});
    EXPECT_EQ(empty, tm.get_enum_type("Empty", {}));
    EXPECT_TRUE(tm.is_enum_type(empty, &vals));
    EXPECT_EQ(0u, vals.size());

    // Sets up two of the cases below: k has sort E without being a value of it, and D is a plain
    // declared sort.
    tm.make_symbol("k", e);
    tm.get_simple_type("D", false);
    struct Case {
        std::string name;
        std::vector<std::string> values;
        const char* msg;
    };
    // The list a, a, b has as many entries as the domain of E but two distinct ones, so comparing
    // sizes alone would accept it. In the F cases p comes first and is acceptable on its own, so
    // the later failure has to undo it.
    const Case cases[] = {
        {"E", {"a", "b", "c", "d"}, "enum type `E' already declared, but with different domain"},
        {"E", {"a", "b"}, "enum type `E' already declared, but with different domain"},
        {"E", {"a", "a", "b"}, "enum type `E' already declared, but with different domain"},
        // k is a constant of sort E, not one of its values.
        {"E", {"a", "b", "k"}, "enum type `E' already declared, but with different domain"},
        {"D", {"x"}, "type `D' already declared"},
        {"Int", {"x"}, "type `Int' already declared"},
        {"F", {"p", "a"}, "symbol `a' already declared"},
        {"F", {"p", "q", "p"}, "symbol `p' already declared"},
        {"F", {"p", "5"}, "Symbols can't be named like numerals: 5"},
        {"F", {"p", "'v"}, "Symbols can't start with the \"'\" character"},
        {"F", {"p", ""}, "Empty name for symbol"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.msg, error_of([&] { tm.get_enum_type(c.name, c.values); })) << c.name;
    }
    // Failed declarations left nothing behind.
    EXPECT_EQ(nullptr, tm.get_simple_type("F", true));
    EXPECT_EQ(nullptr, tm.get_signature()->get_symbol("p"));
    EXPECT_FALSE(tm.is_enum_type(i));
    // The refused redeclarations must not have altered the domain of E either.
    EXPECT_EQ(e, tm.get_enum_type("E", {"a", "b", "c"}));
    // Values are not user symbols, whatever the type.
    EXPECT_EQ("A symbol with name `a' already exists, with type: E",
              error_of([&] { tm.make_symbol("a", e); }));
}

// A scope that declares an enumeration and is popped must allow the same declaration again.
TEST_F(ManagerTypes, EnumerationDeclaredAgainAfterFree) {
    Type const* e = tm.get_enum_type("E", {"a", "b"});
    Term_ const* a = tm.make_constant(tm.get_signature()->get_symbol("a"));
    // Freeing the sort withdraws its values too; otherwise declaring E again would fail with
    // "symbol `a' already declared".
    tm.free_type(e);
    EXPECT_EQ(nullptr, tm.get_simple_type("E", true));
    EXPECT_EQ(nullptr, tm.get_signature()->get_symbol("a"));
    // The term made before the withdrawal still reaches its symbol, so terms can outlive the
    // declaration.
    EXPECT_STREQ("a", a->get_symbol()->get_name());
    Type const* e2 = tm.get_enum_type("E", {"a", "b"});
    EXPECT_NE(e, e2);
    // The new value a is a different symbol from the one in the old term, though both have the
    // same name.
    EXPECT_NE(a->get_symbol(), tm.get_signature()->get_symbol("a"));
}

}  // namespace
}  // namespace tarn
