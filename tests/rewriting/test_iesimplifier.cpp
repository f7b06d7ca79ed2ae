/*
 * Checks equalities built by make_interface_equality: their argument order, their symbol, and the
 * cases that collapse to true or false. Results are compared by pointer, which works because equal
 * terms are shared by the manager. A second test confirms that the call leaves the manager's
 * simplifier and its on/off flag as they were, also after an error.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "rewriting/iesimplifier.h"

namespace tarn {
namespace {

using testing_rw::error_of;
using testing_rw::Simp;

using InterfaceEq = Simp;

TEST_F(InterfaceEq, CanonicalUnrewrittenEqualities) {
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);
    // The arguments come in reversed; the older x must still end up as child 0, so both call
    // orders give one term.
    Term_ const* e = make_interface_equality(&tm, y, x);
    EXPECT_EQ(e, make_interface_equality(&tm, x, y));
    EXPECT_EQ(x, e->get_child(0));
    EXPECT_EQ(tm.get_int_eq_symbol(), e->get_symbol());

    EXPECT_EQ(tm.make_true(), make_interface_equality(&tm, x, x));
    EXPECT_EQ(tm.make_true(), make_interface_equality(&tm, num(3), num(3)));
    EXPECT_EQ(tm.make_false(), make_interface_equality(&tm, num(3), num(4)));
    EXPECT_EQ(tm.make_false(),
              make_interface_equality(&tm, tm.make_bv_number(1, 4), tm.make_bv_number(2, 4)));

    Term_ const* n5 = num(5);
    Term_ const* z = var("z", i);  // newer than the numeral
    for (auto* got : {make_interface_equality(&tm, z, n5), make_interface_equality(&tm, n5, z)}) {
        EXPECT_EQ(z, got->get_child(0));
        EXPECT_EQ(n5, got->get_child(1));
    }

    // No linear normal form: x + 1 and y stay, ordered by id.
    Term_ const* x1 = tm.make_plus(x, num(1));
    Term_ const* e2 = make_interface_equality(&tm, x1, y);
    EXPECT_EQ(y, e2->get_child(0));
    EXPECT_EQ(x1, e2->get_child(1));
    // A numeral against an interpreted term is ordered by id too.
    Term_ const* e3 = make_interface_equality(&tm, num(9), x1);
    EXPECT_EQ(x1, e3->get_child(0));

    Term_ const* q = var("q", r);
    // One Real side is enough to select the rational equality symbol, even though x is an Int.
    EXPECT_EQ(tm.get_rat_eq_symbol(), make_interface_equality(&tm, q, x)->get_symbol());

    Type const* color = tm.get_enum_type("Color", {"red", "green"});
    Term_ const* red = tm.make_constant(tm.get_signature()->get_symbol("red"));
    Term_ const* c = var("c", color);
    // Unlike a numeral facing a variable, the enum constant isn't moved to the second place.
    Term_ const* e4 = make_interface_equality(&tm, c, red);
    EXPECT_EQ(red, e4->get_child(0));
}

TEST_F(InterfaceEq, RestoresTheInstalledSimplifier) {
    Term_ const* p = var("p", b);
    make_interface_equality(&tm, var("x", i), var("y", i));
    EXPECT_EQ(&simp, tm.get_simplifier());
    // The pointer check alone wouldn't show that the simplifier still works; folding p and true to
    // p does.
    EXPECT_EQ(p, tm.make_and(p, tm.make_true()));

    // With the flag off beforehand, the throwing path has to leave it off and the simplifier
    // installed.
    tm.set_term_simplification(false);
    EXPECT_EQ("Equality arguments can't be Boolean",
              error_of([&] { make_interface_equality(&tm, p, p); }));
    EXPECT_EQ(&simp, tm.get_simplifier());
    EXPECT_FALSE(tm.get_term_simplification());
}

}  // namespace
}  // namespace tarn
