/*
 * Pins the texts of symbol tags and the behaviour of the type universe. Each universe test builds
 * its own TypeUniverse, so ids, subtype links and removals stay within that test. make_type
 * interns, which lets the tests compare types by pointer, and set_subtype adds links that
 * is_subtype follows through compound types. Refused calls run inside error_of, which yields the
 * text to compare.
 */
#include <gtest/gtest.h>

#include "terms/error_text.h"
#include "terms/symboltag.h"
#include "terms/typeuniverse.h"

namespace tarn {
namespace {

TEST(SymbolTag, Texts) {
    EXPECT_EQ("SymbolTag::UNKNOWN", SymbolTag::to_str(SymbolTag::UNKNOWN));
    EXPECT_EQ("SymbolTag::FP_ROUND_TO_INT", SymbolTag::to_str(SymbolTag::FP_ROUND_TO_INT));
    EXPECT_EQ("SymbolTag::INT_FROM_UBV", SymbolTag::to_str(SymbolTag::tag(71)));
    EXPECT_EQ("SymbolTag::FORALL", SymbolTag::to_str(SymbolTag::tag(80)));
    EXPECT_EQ("SymbolTag::EXISTS", SymbolTag::to_str(SymbolTag::tag(81)));
    EXPECT_EQ("", SymbolTag::to_str(SymbolTag::tag(82)));
    EXPECT_EQ("", SymbolTag::to_str(SymbolTag::tag(0xffffffffu)));
    // Every text is the prefix plus an upper-case name; lengths span 13 to 26.
    std::size_t shortest = 100, longest = 0;
    // The prefix takes 11 characters, so the bounds checked after the loop mean names of 2 to 15
    // characters; FP_ROUND_TO_INT has 15.
    for (std::uint32_t i = 0; i <= SymbolTag::LAST; ++i) {
        std::string s = SymbolTag::to_str(SymbolTag::tag(i));
        ASSERT_EQ(0u, s.find("SymbolTag::"));
        ASSERT_EQ(std::string::npos, s.find(' '));
        shortest = std::min(shortest, s.size());
        longest = std::max(longest, s.size());
    }
    EXPECT_EQ(13u, shortest);
    EXPECT_EQ(26u, longest);
}

TEST(TypeUniverse, InterningAndIds) {
    TypeUniverse u;
    Type const* i = u.make_type("Int");
    // The application type holds id 1, so the first type a caller makes gets 2.
    EXPECT_EQ(2u, i->get_id());
    EXPECT_EQ(i, u.make_type(std::string("Int")));
    Type const* bv = u.make_type("BitVec");
    Type const* w = u.make_type("8");
    Type const* t1 = u.make_type({bv, w});
    EXPECT_EQ(t1, u.make_type({bv, w}));
    EXPECT_NE(t1, u.make_type({w, bv}));
    EXPECT_EQ("T(" + std::to_string(t1->get_id()) + ")", t1->to_str());

    Type const* arrow = u.make_type("->");
    EXPECT_NE(u.get_application_type(), arrow);
    EXPECT_EQ(1u, u.get_application_type()->get_id());
    EXPECT_GE(arrow->get_id(), 2u);

    // An empty component list is accepted and gives a simple type, yet it prints by id in the T(n)
    // form, as a compound type does.
    Type const* empty = u.make_type(std::vector<Type const*>{});
    EXPECT_EQ(empty, u.make_type(""));
    EXPECT_TRUE(empty->is_simple());
    EXPECT_EQ("T(" + std::to_string(empty->get_id()) + ")", empty->to_str());
}

TEST(TypeUniverse, ComponentAccessErrors) {
    TypeUniverse u;
    Type const* a = u.make_type("A");
    Type const* c = u.make_type({a, a});
    EXPECT_EQ("Not a simple type!", error_of([&] { c->get_name(); }));
    EXPECT_EQ("A is a simple type", error_of([&] { a->get_component(0); }));
    EXPECT_EQ(c->to_str() + " has not enough components", error_of([&] { c->get_component(2); }));
    EXPECT_EQ(a, c->get_component(1));
}

TEST(TypeUniverse, SubtypeForest) {
    TypeUniverse u;
    Type const* real = u.make_type("Real");
    Type const* in = u.make_type("Int");
    Type const* arr = u.make_type("Array");
    // The supertype comes first here, whereas is_subtype takes the subtype first.
    u.set_subtype(real, in);
    EXPECT_TRUE(u.is_subtype(in, real));
    EXPECT_FALSE(u.is_subtype(real, in));
    EXPECT_TRUE(u.is_subtype(u.get_application_type(), u.get_application_type()));
    // Covariant in every component, function arguments included.
    Type const* ap = u.get_application_type();
    EXPECT_TRUE(u.is_subtype(u.make_type({arr, in, in}), u.make_type({arr, real, real})));
    // One component in the wrong direction is enough to fail: Int fits Real in last place, but
    // Real does not fit Int before it.
    EXPECT_FALSE(u.is_subtype(u.make_type({arr, real, in}), u.make_type({arr, in, real})));
    EXPECT_TRUE(u.is_subtype(u.make_type({ap, in, in}), u.make_type({ap, real, real})));
    EXPECT_FALSE(u.is_subtype(u.make_type({arr, in}), u.make_type({arr, real, real})));

    // A type gets at most one direct supertype, which keeps the relation a forest; even a repeat
    // of the same link is refused.
    EXPECT_EQ("Int is already a subtype of another type",
              error_of([&] { u.set_subtype(real, in); }));
    Type const* t = u.make_type("T");
    EXPECT_EQ("T is a subtype of T", error_of([&] { u.set_subtype(t, t); }));
    // Real has no supertype yet, so what refuses this link is the cycle it would close.
    EXPECT_EQ("Int is a subtype of Real", error_of([&] { u.set_subtype(in, real); }));
    EXPECT_EQ("the special application type can't occur in the subtype relation",
              error_of([&] { u.set_subtype(ap, t); }));
}

TEST(TypeUniverse, DeepCompoundTypesCompareIteratively) {
    TypeUniverse u;
    Type const* real = u.make_type("Real");
    Type const* in = u.make_type("Int");
    Type const* arr = u.make_type("Array");
    u.set_subtype(real, in);
    Type const* a = in;
    Type const* b = real;
    // Both types end 200000 levels deep, where a comparison that recursed once per level could
    // exhaust the call stack.
    for (int i = 0; i < 200000; ++i) {
        a = u.make_type({arr, in, a});
        b = u.make_type({arr, real, b});
    }
    EXPECT_TRUE(u.is_subtype(a, b));
    EXPECT_FALSE(u.is_subtype(b, a));
}

TEST(TypeUniverse, RemoveTypeKeepsObjectAndPermanentTypes) {
    TypeUniverse u;
    Type const* s = u.make_type("S");
    Type const* p = u.make_type("P");
    u.set_subtype(p, s);
    u.remove_type(s);
    EXPECT_EQ("S", s->get_name());
    Type const* s2 = u.make_type("S");
    EXPECT_NE(s, s2);
    // The new S gets a higher id instead of the removed one, and it does not inherit the old link
    // to P.
    EXPECT_GT(s2->get_id(), s->get_id());
    EXPECT_FALSE(u.is_subtype(s2, p));
    EXPECT_EQ(s2, u.find_type("S"));

    Type const* k = u.make_type("K");
    // A permanent type survives remove_type, so its name still leads to the same object.
    u.set_permanent(k);
    u.remove_type(k);
    EXPECT_EQ(k, u.make_type("K"));
}

}  // namespace
}  // namespace tarn
