/*
 * Checks what the term manager returns for array reads, array writes and applications of an
 * uninterpreted function, when it simplifies as it builds. The tests compare Term_ pointers, so an
 * expected equality means that both constructions end in the same term object. The fixture
 * provides an integer array variable, two integer variables and a function symbol, and its helpers
 * pass straight on to the manager.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace tarn {
namespace {

using testing_rw::Simp;

struct Arrays : Simp {
    Type const* at = tm.get_array_type(i, i);
    Term_ const* a = var("a", at);
    Term_ const* x = var("x", i);
    Term_ const* y = var("y", i);
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({i, r}, i));

    Term_ const* rd(Term_ const* arr_t, Term_ const* idx) { return tm.make_array_read(arr_t, idx); }
    Term_ const* wr(Term_ const* arr_t, Term_ const* idx, Term_ const* v) {
        return tm.make_array_write(arr_t, idx, v);
    }
    Term_ const* cst(Term_ const* d) { return tm.make_array_const(at, d); }
};

TEST_F(Arrays, UninterpretedArgumentsInCanonicalLinearForm) {
    Term_ const* q = var("q", r);
    EXPECT_EQ(app(f, {tm.make_plus(x, num(1)), q}), app(f, {tm.make_plus(num(1), x), q}));
    EXPECT_EQ(app(f, {num(5), q}), app(f, {plain(tm.get_int_plus_symbol(), {num(3), num(2)}), q}));
    // The sum x + (-1)*x cancels, so the first argument of f has to become the numeral 0.
    Term_ const* xmx =
        plain(tm.get_int_plus_symbol(), {x, plain(tm.get_int_times_symbol(), {num(-1), x})});
    Term_ const* fx0 = app(f, {xmx, q});
    EXPECT_EQ(num(0), fx0->get_child(0));
    Term_ const* x2 = tm.make_times(num(2), x);
    EXPECT_EQ(x2, app(f, {x2, q})->get_child(0));  // coefficients are not scaled
    // Constant last, polynomial first, with the argument's own sum symbol.
    Term_ const* fq = app(f, {x, plain(tm.get_rat_plus_symbol(), {num(1, 2), q})});
    EXPECT_EQ(plain(tm.get_rat_plus_symbol(), {q, num(1, 2)}), fq->get_child(1));
}

TEST_F(Arrays, Reads) {
    Term_ const* c0 = cst(num(0));
    EXPECT_EQ(num(0), rd(c0, x));
    Term_ const* w = wr(c0, num(1), num(7));
    EXPECT_EQ(num(7), rd(w, num(1)));
    // The write at 1 cannot affect index 2, so the read falls through to the default 0.
    EXPECT_EQ(num(0), rd(w, num(2)));
    EXPECT_EQ(num(0), rd(wr(w, num(3), num(8)), num(2)));
    // A non-value array is not evaluated through its writes.
    Term_ const* wa = wr(a, num(1), num(7));
    // Indices 1 and 2 differ, yet the read must stay, with the whole write term as its array,
    // because a is a variable.
    Term_ const* r2 = rd(wa, num(2));
    EXPECT_EQ(tm.make_array_read_symbol(i, i), r2->get_symbol());
    EXPECT_EQ(wa, r2->get_child(0));
    // The index gets the canonical linear form.
    EXPECT_EQ(rd(a, tm.make_plus(x, num(1))), rd(a, plain(tm.get_int_plus_symbol(), {num(1), x})));
}

TEST_F(Arrays, Writes) {
    Term_ const* c0 = cst(num(0));
    EXPECT_EQ(wr(a, x, num(2)), wr(wr(a, x, num(1)), x, num(2)));
    EXPECT_EQ(wr(a, x, num(2)), wr(wr(wr(a, x, num(1)), x, num(3)), x, num(2)));
    Term_ const* same = wr(a, x, num(2));
    EXPECT_EQ(same, wr(same, x, num(2)));
    // Writing the default value changes no element, so the write vanishes even at the unknown
    // index x.
    EXPECT_EQ(c0, wr(c0, x, num(0)));
    EXPECT_EQ(a, wr(a, x, rd(a, x)));
    // Writes to different index terms stay as they are.
    Term_ const* two = wr(wr(a, x, num(1)), y, num(2));
    EXPECT_EQ(y, two->get_child(1));
    EXPECT_EQ(x, two->get_child(0)->get_child(1));
}

}  // namespace
}  // namespace tarn
