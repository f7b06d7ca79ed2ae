/*
 * Checks how atoms, terms and symbols are placed on the A side, the B side, both, or neither while
 * a lemma is interpolated. The fixture first fills the group classifier with two groups and makes
 * group 0 the A side; each test then wraps it in a TheoryAtomClassifier, tells that wrapper some
 * atoms or a clause, and asks for statuses. classify_atom answers from what the wrapper was told,
 * while classify can also judge a term it was never told by the symbols in it. The expectations
 * therefore depend on both the groups and the clause added before the question.
 */
#include "interpolation/itpfixture.h"
#include "interpolation/tclassifier.h"

namespace tarn {
namespace {

using itp::TheoryAtomClassifier;
using S = TheoryAtomClassifier::status;

struct TClassifier : itptest::ItpFixture {
    // Group 0 speaks of p, f and a; group 1 of q, g and b; both of c.
    int pfa, qgbb, shared;
    // The groups must exist before atoms are added to them by index. A is chosen after the atoms
    // are in, and the test that later adds another group atom repeats that call.
    void SetUp() override {
        cls.new_group_index();
        cls.new_group_index();
        pfa = var(v.p(v.f(v.a)));
        qgbb = var(v.q(v.g(v.b, v.b)));
        shared = var(v.p(v.c));
        cls.add_atom(pfa, 0);
        cls.add_atom(qgbb, 1);
        cls.add_atom(shared, 0);
        cls.add_atom(shared, 1);
        // q(c) belongs to group 1 alone, which lets a later test see add_A_atom move it to A.
        cls.add_atom(var(v.q(v.c)), 1);
        cls.set_A_groups({0});
    }
};

TEST_F(TClassifier, CommonStatusTable) {
    const S A = TheoryAtomClassifier::A_LOCAL, B = TheoryAtomClassifier::B_LOCAL,
            C = TheoryAtomClassifier::AB_COMMON, M = TheoryAtomClassifier::AB_MIXED,
            U = TheoryAtomClassifier::UNKNOWN;
    const S order[5] = {A, B, C, M, U};
    // Rows and columns follow order. Common is neutral, so A with common is A, and mixed absorbs
    // everything, even unknown. A with B gives unknown, not mixed.
    const S table[5][5] = {
        {A, U, A, M, U}, {U, B, B, M, U}, {A, B, C, M, U}, {M, M, M, M, M}, {U, U, U, M, U}};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(TheoryAtomClassifier::get_common_status(order[i], order[j]), table[i][j])
                << i << " " << j;
        }
    }
    TheoryAtomClassifier tc(&cls);
    EXPECT_EQ(tc.to_str(3), "AB_MIXED");
    // A number outside the statuses prints as unknown.
    EXPECT_EQ(tc.to_str(9), "UNKNOWN");
    EXPECT_TRUE(tc.is_A_colorable(C) && tc.is_B_colorable(C));
    EXPECT_FALSE(tc.is_A_colorable(B) || tc.is_B_colorable(A) || tc.is_B_colorable(M));
}

TEST_F(TClassifier, AtomsGoToTheirSide) {
    TheoryAtomClassifier tc(&cls);
    EXPECT_EQ(tc.classify_atom(tm.make_true()), TheoryAtomClassifier::AB_COMMON);
    // p(f(a)) is an atom of group 0, but this wrapper has been told nothing yet, so its subterm is
    // still unknown.
    EXPECT_EQ(tc.classify_atom(v.f(v.a)), TheoryAtomClassifier::UNKNOWN);
    // The second literal is negated, yet its atom still lands on B: the sign does not affect the
    // side.
    tc.add_clause(*clause({lit(v.p(v.f(v.a))), lit(v.q(v.g(v.b, v.b)), true), lit(v.p(v.c))}),
                  false);
    struct Row {
        Term_ const* t;
        S atom;
    } rows[] = {{v.p(v.f(v.a)), TheoryAtomClassifier::A_LOCAL},
                {v.f(v.a), TheoryAtomClassifier::A_LOCAL},
                {v.g(v.b, v.b), TheoryAtomClassifier::B_LOCAL},
                // A shared atom lands on B under McMillan's system.
                {v.p(v.c), TheoryAtomClassifier::B_LOCAL},
                {v.c, TheoryAtomClassifier::B_LOCAL}};
    for (const Row& r : rows) EXPECT_EQ(tc.classify_atom(r.t), r.atom) << r.t->to_str();
    // p occurs on both sides through its terms; c only on B.
    EXPECT_EQ(tc.classify_symbol(v.ps), TheoryAtomClassifier::AB_COMMON);
    EXPECT_EQ(tc.classify(v.p(v.c), false), TheoryAtomClassifier::B_LOCAL);
    // p(a) was never told. p is on both sides and a only on A, so the whole term is A's.
    EXPECT_EQ(tc.classify(v.p(v.a), false), TheoryAtomClassifier::A_LOCAL);
    // Symbols of A alone and of B alone meet in one term, which is mixed, whereas d in the next
    // line is on neither side and makes its equality unknown.
    EXPECT_EQ(tc.classify(v.eq(v.f(v.a), v.g(v.b, v.b)), false), TheoryAtomClassifier::AB_MIXED);
    EXPECT_EQ(tc.classify(v.eq(v.a, v.d), false), TheoryAtomClassifier::UNKNOWN);
    // A numeral has no uninterpreted symbol to tie it to a side, so it is common.
    EXPECT_EQ(tc.classify(v.num(7), false), TheoryAtomClassifier::AB_COMMON);
    // With interpreted symbols counted, the equality symbol is on neither side.
    EXPECT_EQ(tc.classify(v.eq(v.a, v.a), false), TheoryAtomClassifier::A_LOCAL);
    EXPECT_EQ(tc.classify(v.eq(v.a, v.a), true), TheoryAtomClassifier::UNKNOWN);
    // Adding a term with an engine variable makes it a temporary atom of its side.
    tc.add_A_atom(v.q(v.c));
    EXPECT_TRUE(cls.atom_is_of_A(var(v.q(v.c))));
}

TEST_F(TClassifier, InverseMcMillanPutsSharedAtomsOnA) {
    TheoryAtomClassifier tc(&cls);
    tc.set_shared_to_A(true);
    tc.add_atom(shared);
    EXPECT_EQ(tc.classify_atom(v.p(v.c)), TheoryAtomClassifier::A_LOCAL);
    // flip returns a second classifier with the sides exchanged, so the shared atom put on A here
    // is reported as B's there.
    TheoryAtomClassifier flipped = tc.flip();
    EXPECT_EQ(flipped.classify_atom(v.p(v.c)), TheoryAtomClassifier::B_LOCAL);
}

TEST_F(TClassifier, FlipTwiceGivesTheSameSides) {
    TheoryAtomClassifier tc(&cls);
    tc.add_clause(*clause({lit(v.p(v.f(v.a))), lit(v.q(v.g(v.b, v.b)))}), false);
    TheoryAtomClassifier once = tc.flip();
    TheoryAtomClassifier twice = once.flip();
    // c occurs in no literal of the clause and true is common from the start, so the list also
    // covers terms that belong to neither side alone.
    for (Term_ const* t : {v.f(v.a), v.g(v.b, v.b), v.a, v.b, v.c, tm.make_true()}) {
        EXPECT_EQ(twice.classify_atom(t), tc.classify_atom(t)) << t->to_str();
        EXPECT_EQ(twice.classify(t, true), tc.classify(t, true)) << t->to_str();
    }
    // Without these two checks a flip that changed nothing would pass the loop above.
    EXPECT_EQ(once.classify_atom(v.f(v.a)), TheoryAtomClassifier::B_LOCAL);
    EXPECT_EQ(once.classify_atom(v.b), TheoryAtomClassifier::A_LOCAL);
}

TEST_F(TClassifier, MixedEqualityIsSplitOnlyWhenIeLocal) {
    Term_ const* e = v.eq(v.f(v.a), v.g(v.b, v.b));
    for (bool ie_local : {false, true}) {
        // With ie_local the two sides of the equality are placed separately, f(a) on A and g(b, b)
        // on B, while the equality itself stays unknown. Without it, nothing in the clause is
        // placed.
        TheoryAtomClassifier tc(&cls);
        tc.add_clause(*clause({lit(e)}), ie_local);
        EXPECT_EQ(tc.classify_atom(v.f(v.a)),
                  ie_local ? TheoryAtomClassifier::A_LOCAL : TheoryAtomClassifier::UNKNOWN);
        EXPECT_EQ(tc.classify_atom(v.g(v.b, v.b)),
                  ie_local ? TheoryAtomClassifier::B_LOCAL : TheoryAtomClassifier::UNKNOWN);
        EXPECT_EQ(tc.classify_atom(e), TheoryAtomClassifier::UNKNOWN);
    }
    // A negative literal is not split; an atom of a group is not mixed.
    TheoryAtomClassifier tc(&cls);
    tc.add_clause(*clause({lit(e, true)}), true);
    EXPECT_EQ(tc.classify_atom(v.f(v.a)), TheoryAtomClassifier::UNKNOWN);
    // pfa is an atom of group 0, so it is turned down and the call returns false.
    EXPECT_FALSE(tc.add_mixed_interface_equality(pfa));
}

TEST_F(TClassifier, IteIsALeafAndBacktrackPointsAreSkipped) {
    Term_ const* ite = tm.make_term_ite(v.p(v.f(v.a)), v.a, v.b);
    const int x = var(v.p(ite));
    cls.add_atom(x, 0);
    cls.set_A_groups({0});
    const int bt = var(b[7]);
    cls.add_btpoint_atom(bt);
    TheoryAtomClassifier tc(&cls);
    // The clause also holds the backtrack point's literal, which must leave no trace: b[7] is
    // still unknown afterwards.
    tc.add_clause(*clause({dpll::mk_lit(x), dpll::mk_lit(bt)}), false);
    EXPECT_EQ(tc.classify_atom(ite), TheoryAtomClassifier::A_LOCAL);
    // b occurs only under the if-then-else: the walk never reached it.
    EXPECT_EQ(tc.classify_atom(v.b), TheoryAtomClassifier::UNKNOWN);
    EXPECT_EQ(tc.classify_atom(b[7]), TheoryAtomClassifier::UNKNOWN);
    EXPECT_EQ(tc.classify(v.p(ite), false), TheoryAtomClassifier::A_LOCAL);
    // Another if-then-else over the same symbols is on neither side.
    Term_ const* other = tm.make_term_ite(v.p(v.c), v.a, v.b);
    // An if-then-else is looked up as a whole, so knowing p, a, b and c does not place this one.
    EXPECT_EQ(tc.classify(v.p(other), false), TheoryAtomClassifier::UNKNOWN);
}

TEST_F(TClassifier, DebugDumpFrame) {
    TheoryAtomClassifier tc(&cls);
    ::testing::internal::CaptureStdout();
    tc.debug_dump();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The identifier is read from the term manager because it depends on the terms made before.
    // True is listed under A although no clause was added, in line with its being common from the
    // start.
    const std::string t = "<" + std::to_string(tm.make_true()->get_id()) + ">  ";
    // rfind limited to position 0 matches only a prefix, so the dump has to begin with this
    // header.
    EXPECT_EQ(out.rfind("BEGIN TCLASSIFIER DUMP\nSYMBOLS OF A:\n", 0), 0u) << out;
    EXPECT_NE(out.find("TERMS OF A:\n  " + t), std::string::npos) << out;
    EXPECT_NE(out.find("\nSYMBOLS OF B:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("END TCLASSIFIER DUMP\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarn
