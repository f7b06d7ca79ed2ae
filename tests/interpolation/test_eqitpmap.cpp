// The record of split mixed equalities: inserts, attaching and detaching a classifier, the dump.
#include "interpolation/eqitpmap.h"
#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"

namespace tarn {
namespace {

using itp::EqItpInfo;
using itp::EqItpMap;
using itp::TheoryAtomClassifier;

struct EqItpMapTest : itptest::ItpFixture {
    EqItpMap map{&tm};
    Term_ const* half(Term_ const* s, Term_ const* t) { return make_interface_equality(&tm, s, t); }
    bool on_A(TheoryAtomClassifier& tc, Term_ const* t) {
        return tc.is_A_colorable(tc.classify_atom(t));
    }
    bool on_B(TheoryAtomClassifier& tc, Term_ const* t) {
        return tc.is_B_colorable(tc.classify_atom(t));
    }
};

TEST_F(EqItpMapTest, InsertAttachDetach) {
    Term_ const* ab = v.eq(v.a, v.b);
    Term_ const* cd = v.eq(v.c, v.d);
    map.insert(ab, EqItpInfo{v.a, v.b, v.e});
    TheoryAtomClassifier tc(&cls);
    EXPECT_FALSE(on_A(tc, half(v.a, v.e)));
    // Attaching registers the halves of what is recorded, A half to A, B half to B.
    map.set_classifier(&tc);
    EXPECT_TRUE(on_A(tc, half(v.a, v.e)));
    EXPECT_TRUE(on_B(tc, half(v.b, v.e)));
    EXPECT_FALSE(on_B(tc, half(v.a, v.e)));
    // Inserting again keeps the second split and registers it.
    map.insert(ab, EqItpInfo{v.a, v.b, v.c});
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_EQ(map.entries.find(ab)->second.common_term, v.c);
    EXPECT_TRUE(on_A(tc, half(v.a, v.c)));
    EXPECT_TRUE(on_B(tc, half(v.b, v.c)));
    // Detached: the entries stay, later inserts register nothing.
    map.set_classifier(nullptr);
    map.insert(cd, EqItpInfo{v.c, v.d, v.f(v.e)});
    EXPECT_EQ(map.entries.size(), 2u);
    EXPECT_FALSE(on_A(tc, half(v.c, v.f(v.e))));
    // A fresh classifier gets the halves of every entry.
    TheoryAtomClassifier tc2(&cls);
    map.set_classifier(&tc2);
    EXPECT_TRUE(on_A(tc2, half(v.c, v.f(v.e))));
    EXPECT_TRUE(on_B(tc2, half(v.d, v.f(v.e))));
    EXPECT_EQ(map.A_half(map.entries.find(cd)->second), half(v.c, v.f(v.e)));
    EXPECT_EQ(map.B_half(map.entries.find(cd)->second), half(v.d, v.f(v.e)));
}

TEST_F(EqItpMapTest, DebugDump) {
    testing::internal::CaptureStdout();
    map.debug_dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BEGING EQ ITP MAP\nEND EQ ITP MAP\n");
    map.insert(v.eq(v.a, v.b), EqItpInfo{v.a, v.b, v.c});
    testing::internal::CaptureStdout();
    map.debug_dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BEGING EQ ITP MAP\n(`=_U` a b) ->\n    A: a\n    B: b\n    C: c\nEND EQ ITP MAP\n");
}

}  // namespace
}  // namespace tarn
