// Sort templates: placeholders and iterative instantiation over a real term manager.
#include <gtest/gtest.h>

#include <vector>

#include "parser/smtlib2abstractparser.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using PT = SmtLib2AbstractParser::ParametricType;

TEST(SmtLib2Sorts, PlaceholdersAreTheirOwnSorts) {
    TermManager mgr;
    Type const* p1 = PT::placeholder(&mgr, 1);
    EXPECT_EQ(p1, PT::placeholder(&mgr, 1));
    EXPECT_NE(p1, PT::placeholder(&mgr, 2));
    // Never the width sort of a bit-vector, nor a name a user could write.
    EXPECT_NE(p1, mgr.get_bv_type(1)->get_component(1));
    EXPECT_NE(p1, mgr.get_simple_type("1", false));
    EXPECT_TRUE(SmtLib2AbstractParser::is_reserved_name(p1->get_name()));
}

TEST(SmtLib2Sorts, Instantiate) {
    TermManager mgr;
    Type const* p1 = PT::placeholder(&mgr, 1);
    Type const* p2 = PT::placeholder(&mgr, 2);
    Type const* list = mgr.get_simple_type("List", false);
    const PT list_t(&mgr, mgr.get_compound_type({list, p1}), 1);

    PT::Map to_int, to_real, unrelated;
    to_int[p1] = mgr.get_int_type();
    to_real[p1] = mgr.get_real_type();
    unrelated[p2] = mgr.get_int_type();
    Type const* list_int = list_t.instantiate(to_int);
    EXPECT_EQ(list_int, mgr.get_compound_type({list, mgr.get_int_type()}));
    EXPECT_EQ(list_int, list_t.instantiate(to_int));
    EXPECT_NE(list_int, list_t.instantiate(to_real));
    EXPECT_EQ(list_t.instantiate(unrelated), list_t.body);

    // Function sorts keep their arrow; shared parts are rebuilt once.
    Type const* arr = mgr.get_array_type(p1, p2);
    const PT fun_t(&mgr, mgr.get_function_type({p1, arr}, p2), 2);
    PT::Map m;
    m[p1] = mgr.get_int_type();
    m[p2] = mgr.get_real_type();
    EXPECT_EQ(fun_t.instantiate(m),
              mgr.get_function_type(
                  {mgr.get_int_type(), mgr.get_array_type(mgr.get_int_type(), mgr.get_real_type())},
                  mgr.get_real_type()));

    // A body nested far deeper than any call stack would allow.
    Type const* deep = p1;
    for (int i = 0; i < 200000; ++i) deep = mgr.get_array_type(mgr.get_int_type(), deep);
    Type const* expect = mgr.get_real_type();
    for (int i = 0; i < 200000; ++i) expect = mgr.get_array_type(mgr.get_int_type(), expect);
    PT::Map b;
    b[p1] = mgr.get_real_type();
    EXPECT_EQ(PT(&mgr, deep, 1).instantiate(b), expect);
}

}  // namespace
}  // namespace tarn
