// The array model computer: one combined model per total assignment, values and hints by the
// theory that owns a read's type, notification of index and element terms, default arrays.
#include <stdexcept>

#include "combinationfixture.h"
#include "theories/euf/eufsolverinterface.h"
#include "theory/tmanagermodelcomputer.h"

namespace tarn {
namespace {

// Tests call build_arr() themselves instead of relying on SetUp, so arr and mc stay null until
// then, while int_arr and a are already made from the fixture's term manager.
struct ModelComputer : CombinationFixture {
    ScriptedSolver* arr = nullptr;
    TManagerModelComputer* mc = nullptr;
    Type const* int_arr = tm.get_array_type(int_t, int_t);
    Term_ const* a = tm.make_constant(tm.make_symbol("a", int_arr));

    void build_arr() {
        tm.set_forbid_bool_args(false);  // arrays of Booleans
        build_la();
        arr = install(TheoryManager::ARR, "arr");
        arr->euf_extension = true;
        mc = mgr->get_model_computer();
        ASSERT_NE(nullptr, mc);
    }
};

TEST_F(ModelComputer, OneModelPerAssignmentWithTheArraySolverHidden) {
    build_arr();
    // No total assignment has been reported yet, so there is nothing to build from. After
    // boolean_model_found the first compute() builds and returns true, and a repeat on the same
    // assignment returns false.
    EXPECT_FALSE(mc->compute());
    EXPECT_EQ(-1, mgr->boolean_model_found());
    // Counts are taken after boolean_model_found, so the checks below measure compute() alone:
    // over its two calls la goes up by one and arr by none.
    const int before = la->models, arr_before = arr->models;
    EXPECT_TRUE(mc->compute());
    EXPECT_FALSE(mc->compute());
    EXPECT_EQ(before + 1, la->models);
    EXPECT_EQ(arr_before, arr->models);
    EXPECT_TRUE(mgr->is_enabled(TheoryManager::ARR));

    // An exception on the way leaves the array solver enabled.
    la->values = [](Term_ const*) -> Term_ const* { throw std::runtime_error("no value"); };
    // The read has integer type, so la is asked for its value and throws from inside the lookup.
    EXPECT_THROW((*mc)(tm.make_array_read(a, i[0])), std::runtime_error);
    EXPECT_TRUE(mgr->is_enabled(TheoryManager::ARR));
}

TEST_F(ModelComputer, ReadsAreValuedAndHintedByTheOwnerOfTheirType) {
    build_arr();
    Term_ const* seven = tm.make_number(7);
    Term_ const* read = tm.make_array_read(a, i[0]);
    int hints = 0;
    la->values = [&](Term_ const* t) { return t == read ? seven : nullptr; };
    la->hint = [&](Term_ const*) { return ++hints; };
    EXPECT_EQ(seven, (*mc)(read));
    EXPECT_EQ(1, mc->get_hint(read));
    // An index is not a read: the answer is -1 without asking la, which is why hints still stands
    // at 1 below.
    EXPECT_EQ(-1, mc->get_hint(i[0]));
    EXPECT_EQ(1, hints);

    // Boolean elements belong to no other solver: EUF's class value.
    Term_ const* b =
        tm.make_constant(tm.make_symbol("b", tm.get_array_type(int_t, tm.get_bool_type())));
    Term_ const* bread = tm.make_array_read(b, i[0]);
    var(bread);
    mgr->build_model();
    // Without this guard, two null values would compare equal and the next check would pass for
    // nothing.
    ASSERT_NE(nullptr, mgr->get_euf()->get_model_value(bread));
    EXPECT_EQ(mgr->get_euf()->get_model_value(bread), (*mc)(bread));
}

TEST_F(ModelComputer, NotifyMakesAnInterfaceTermOnceAndFollowsBacktracking) {
    build_arr();
    Term_ const* read = tm.make_array_read(a, i[0]);
    engine->push_backtrack_point();
    mc->notify(read);
    mc->notify(read);
    // Two notifications at one level reach la once, and the single pop below withdraws the term
    // once.
    EXPECT_EQ(std::vector<Term_ const*>{read}, la->notified);
    EXPECT_TRUE(arr->notified.empty());
    EXPECT_TRUE(mgr->is_interface_term(read));
    engine->pop_backtrack_point();
    EXPECT_FALSE(mgr->is_interface_term(read));
    EXPECT_EQ(std::vector<Term_ const*>{read}, la->unnotified);

    // A term detection recorded stays an interface term when a later notification goes.
    share(i[1]);
    share(i[2]);
    var(eq(i[1], i[2]));
    ASSERT_TRUE(mgr->is_interface_term(i[1]));
    engine->push_backtrack_point();
    // The term was already an interface term before the push, so this notification must not tie it
    // to the new level; otherwise the pop would remove it.
    mc->notify(i[1]);
    engine->pop_backtrack_point();
    EXPECT_TRUE(mgr->is_interface_term(i[1]));
}

TEST_F(ModelComputer, BaseArrayValues) {
    build_arr();
    Type const* bv8 = tm.get_bv_type(8);
    Type const* inner = tm.get_array_type(int_t, bv8);
    Type const* nested = tm.get_array_type(int_t, inner);
    // Defaults are built from the inside out: an 8-bit zero, a constant array of it, then a
    // constant array of that array. Comparing pointers works because the term manager returns the
    // same object for equal terms.
    EXPECT_EQ(tm.make_array_const(nested, tm.make_array_const(inner, tm.make_bv_number(0, 8))),
              mc->get_base_array_value(nested));
    EXPECT_EQ(tm.make_array_const(int_arr, tm.make_number(0)), mc->get_base_array_value(int_arr));

    Type const* bools = tm.get_array_type(int_t, tm.get_bool_type());
    Term_ const* d = mc->get_base_array_value(bools);
    ASSERT_EQ(1u, d->get_arity());
    // A Boolean element gets a named constant built from its type, not a numeral as for integers
    // and bit-vectors.
    EXPECT_EQ("@_arr_zero_" + tm.get_bool_type()->to_str(),
              d->get_child(0)->get_symbol()->get_name());

    try {
        // FAIL() is reached only if this call returns normally instead of throwing.
        mc->get_base_array_value(int_t);
        FAIL();
    } catch (const TermManager::error& e) {
        EXPECT_EQ("type error. type " + int_t->to_str() + " is not an array",
                  std::string(e.what()));
    }
}

}  // namespace
}  // namespace tarn
