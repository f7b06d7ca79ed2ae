/*
 * Tests the bookkeeping that files atoms, clauses and symbol counts under numbered interpolation
 * groups and then splits the groups into an A and a B side. The first half calls the classifier
 * directly: it records into groups, picks the A groups, and asks which side an atom, clause or
 * term belongs to. Recordings made after a backtrack point are taken back by the matching pop,
 * including the clause references they hold. The second half reaches the same classifier through a
 * clause sink, which files new literals and clauses under `current_group` while passing them to
 * the engine. There the group must be set before the first literal is added.
 */
#include <sstream>

#include "interpolation/classifierdpllclausesink.h"
#include "interpolation/itpfixture.h"
#include "preprocessing/dpllclausesink.h"

namespace tarn {
namespace {

using itp::AtomClassifier;
using itptest::ItpFixture;

struct Classifier : ItpFixture {};

// Returns an empty string when nothing is thrown, so comparing with a message also checks that the
// call failed. Other exception types pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AtomClassifier::error& e) {
        return e.what();
    }
    return "";
}

TEST_F(Classifier, RecordingWithoutGroupFailsAndChangesNothing) {
    dpll::Clause* c = clause({lit(b[0]), lit(b[1], true)});
    std::ostringstream text;
    text << *c;
    EXPECT_EQ(error_of([&] { cls.add_clause(c, -1); }),
              "No interpolation group for clause: " + text.str());
    EXPECT_EQ(error_of([&] { cls.add_atom(7, -1); }), "No interpolation group for atom: 7");
    EXPECT_EQ(cls.num_groups(), 0);
    // The count of 1 is the test's own reference: the refused recording must not keep one.
    EXPECT_EQ(c->refs(), 1u);
}

TEST_F(Classifier, GroupsAppearWhereNamed) {
    cls.new_group_index();
    cls.new_group_index();
    dpll::Clause* c = clause({lit(b[0])});
    cls.push_backtrack_point();
    // Naming group 5 while only 0 and 1 exist grows the list to 5 + 1 = 6 groups. The pop releases
    // the clause but leaves the grown list, unlike a group made by `new_group_index` inside a
    // point, which goes away again.
    cls.add_clause(c, 5);
    EXPECT_EQ(cls.num_groups(), 6);
    cls.pop_backtrack_point();
    EXPECT_EQ(cls.num_groups(), 6);
    EXPECT_EQ(c->refs(), 1u);

    // The frontier is inclusive: 3 puts groups 0 to 3 on the A side, and -1 further down leaves A
    // empty, so a clause of group 0 becomes B.
    cls.set_frontier(3);
    EXPECT_EQ(cls.num_groups(), 6);
    for (int g = 0; g < 4; ++g) EXPECT_TRUE(itptest::contains(cls.A_groups, g)) << g;
    EXPECT_FALSE(itptest::contains(cls.A_groups, 4));
    cls.add_clause(c, 0);
    cls.set_frontier(-1);
    EXPECT_TRUE(cls.A_groups.empty());
    EXPECT_TRUE(cls.is_of_B(c));
    EXPECT_FALSE(cls.is_of_A(c));

    AtomClassifier fresh;
    fresh.dpll_solver = &engine;
    for (int g = 0; g < 2; ++g) fresh.new_group_index();
    fresh.set_frontier(3);
    EXPECT_EQ(fresh.num_groups(), 4);
    fresh.new_group_index();
    // Five groups exist here (0 to 4), so 7 and -2 are dropped and the repeated 0 counts once.
    fresh.set_A_groups({0, 7, 0, -2});
    EXPECT_EQ(fresh.A_groups.size(), 1u);
    EXPECT_TRUE(itptest::contains(fresh.A_groups, 0));
}

TEST_F(Classifier, PopTakesBackWhatThePointRecorded) {
    const int g0 = cls.new_group_index();
    const int x = var(v.p(v.a)), y = var(v.p(v.b)), z = var(v.q(v.c)), bt = var(b[7]);
    dpll::Clause* kept = clause({lit(b[0])});
    dpll::Clause* twice = clause({lit(b[1])});
    dpll::Clause* inner = clause({lit(b[2])});
    cls.add_clause(kept, g0);
    cls.add_atom(z, g0);

    cls.push_backtrack_point();
    cls.add_atom(x, g0);
    cls.add_atom(x, g0);
    // Each recording counts, even of the same atom: x twice gives p a count of 2. Pre-adding y
    // makes it 3, and the pop subtracts only the two of x, which leaves the 1 expected below.
    EXPECT_EQ(cls.groups[g0].symbols.find(v.ps)->second, 2u);
    cls.pre_add_atom(y, g0);
    cls.add_clause(twice, g0);
    cls.add_clause(twice, g0);
    // One reference is the test's and two come from the two recordings; the pop must give back
    // both, or the clause would outlive its last user.
    EXPECT_EQ(twice->refs(), 3u);
    const int g1 = cls.new_group_index();
    cls.add_clause(inner, g1);
    cls.add_atom(z, g1);
    cls.add_btpoint_atom(bt);
    cls.pop_backtrack_point();

    EXPECT_FALSE(cls.has_atom(x, g0));
    EXPECT_TRUE(cls.has_atom(y, g0));  // pre-added: no undo cell
    EXPECT_TRUE(cls.has_atom(z, g0));
    EXPECT_EQ(cls.groups[g0].symbols.find(v.ps)->second, 1u);  // y's count stays
    EXPECT_TRUE(itptest::contains(cls.groups[g0].clauses, kept));
    EXPECT_FALSE(itptest::contains(cls.groups[g0].clauses, twice));
    EXPECT_EQ(twice->refs(), 1u);
    EXPECT_EQ(cls.num_groups(), 2);
    EXPECT_TRUE(cls.groups[g1].atoms.empty());
    EXPECT_EQ(inner->refs(), 1u);
    EXPECT_FALSE(cls.is_btpoint_atom(bt));

    cls.add_btpoint_atom(bt);  // outside any point: for good
    cls.push_backtrack_point();
    cls.pop_backtrack_point();
    EXPECT_TRUE(cls.is_btpoint_atom(bt));
}

TEST_F(Classifier, AtomsAndSides) {
    for (int g = 0; g < 3; ++g) cls.new_group_index();
    // Group 0: p(a) and a CNF label; group 1: q(b) and p(a); group 2: nothing.
    const int pa = var(v.p(v.a)), qb = var(v.q(v.b)), label = var(tm.make_and(b[0], b[1]));
    cls.add_atom(pa, 0);
    cls.add_atom(label, 0);
    cls.add_atom(qb, 1);
    cls.add_atom(pa, 1);
    EXPECT_EQ(cls.groups[0].symbols.size(), 2u);  // p and a; the label counts nothing
    // With A = {0}, p(a) lies on both sides because group 1 holds it too, the label is only in A,
    // q(b) only in B, and b[5] was never recorded and is on neither side.
    cls.set_A_groups({0});
    EXPECT_TRUE(cls.sides_built);
    struct Row {
        int atom;
        bool a, b;
    } rows[] = {
        {pa, true, true}, {label, true, false}, {qb, false, true}, {var(b[5]), false, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(cls.atom_is_of_A(r.atom), r.a) << r.atom;
        EXPECT_EQ(cls.atom_is_of_B(r.atom), r.b) << r.atom;
    }
    cls.add_temporary_B_atom(label);
    EXPECT_TRUE(cls.atom_is_of_B(label));
    // The label still answers B afterwards, now because its own group 0 has moved to that side and
    // not through the temporary entry.
    cls.set_A_groups({1});  // rebuilding the sides drops temporary atoms
    EXPECT_FALSE(cls.atom_is_of_A(label));
    EXPECT_TRUE(cls.atom_is_of_B(label));
    // The same answers from the groups while the sides are not built.
    cls.add_atom(var(b[6]), 2);
    // Recording an atom invalidates the built sides, so the queries below must work from the
    // groups: q(b) is in A group 1, and p(a) is also in group 0, now B.
    EXPECT_FALSE(cls.sides_built);
    EXPECT_TRUE(cls.atom_is_of_A(qb));
    EXPECT_TRUE(cls.atom_is_of_B(pa));
    EXPECT_FALSE(cls.has_atom(-1));
    EXPECT_FALSE(cls.has_atom(pa, 9));
    EXPECT_TRUE(cls.has_atom(v.q(v.b)));
}

TEST_F(Classifier, PurityAndMixedTerms) {
    EXPECT_FALSE(cls.term_is_mixed(v.f(v.a)));  // no groups
    for (int g = 0; g < 3; ++g) cls.new_group_index();
    // Group 0 gets the symbols f and a, group 1 gets p, a and b, and group 2 stays empty. The
    // expectations below follow from these three sets.
    cls.add_atom(var(v.eq(v.f(v.a), v.a)), 0);
    cls.add_atom(var(v.p(v.b)), 1);
    cls.add_atom(var(v.p(v.a)), 1);
    cls.set_A_groups({0});
    Term_ const* fa = v.f(v.a);
    EXPECT_TRUE(cls.term_is_mixed(fa));                    // impure for groups 1 and 2
    EXPECT_FALSE(cls.term_is_mixed(v.eq(v.f(v.a), v.a)));  // the atom of group 0
    EXPECT_FALSE(cls.term_is_mixed(v.a));                  // impure for group 2 only
    EXPECT_EQ(cls.get_compatible_groups(v.p(v.a), false), (std::vector<int>{1}));
    EXPECT_EQ(cls.get_compatible_groups(v.a, false), (std::vector<int>{0, 1}));
    // Two terms are compatible when one group covers both: a fits {0, 1} and b fits {1}, so group
    // 1 serves. f(a) fits only group 0 and shares none with b.
    EXPECT_TRUE(cls.are_compatible(v.a, v.b, false));
    EXPECT_FALSE(cls.are_compatible(fa, v.b, false));
    // Status: 1 B-pure (also when A-pure), 0 A-pure only, 2 neither.
    struct Row {
        Term_ const* t;
        int status;
    } rows[] = {{v.num(3), 1}, {v.a, 1}, {fa, 0}, {v.p(v.b), 1}, {v.eq(fa, v.b), 2}};
    for (const Row& r : rows) EXPECT_EQ(cls.get_term_status(r.t), r.status) << r.t->to_str();
    EXPECT_TRUE(cls.symbol_is_common(v.a->get_symbol(), false));
    // The last argument decides about interpreted symbols: with false they pass without being
    // recorded, with true they do not. The numeral 3 behaves the same way in the purity checks
    // below.
    EXPECT_TRUE(cls.symbol_is_common(tm.get_and_symbol(), false));
    EXPECT_FALSE(cls.symbol_is_common(tm.get_and_symbol(), true));
    EXPECT_TRUE(cls.term_is_pure(v.num(3), cls.A_symbols, false));
    EXPECT_FALSE(cls.term_is_pure(v.num(3), cls.A_symbols, true));
}

TEST_F(Classifier, SharedDagsAreWalkedOnce) {
    cls.new_group_index();
    cls.add_atom(var(v.p(v.a)), 0);
    // f^64 with a doubly shared spine: a walk without marks would take 2^64 steps.
    Term_ const* t = v.a;
    for (int i = 0; i < 64; ++i) t = v.g(t, t);
    EXPECT_FALSE(cls.term_is_pure(t, cls.groups[0].symbols, false));
    EXPECT_EQ(cls.get_term_symbols(t).size(), 2u);
}

TEST_F(Classifier, DebugDump) {
    cls.new_group_index();
    cls.new_group_index();
    // The ids go in as 5, 2 and must come out ascending, so the dump does not depend on insertion
    // order.
    cls.groups[0].atoms.insert(5);
    cls.groups[0].atoms.insert(2);
    cls.A_groups.insert(0);
    ::testing::internal::CaptureStdout();
    cls.debug_dump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "BEGIN CLASSIFIER DUMP\nA INDICES: 0 \nGROUPS:\n#0: 2 5 \n#1: \nEND CLASSIFIER "
              "DUMP\n");
}

// ---------------------------------------------------------------- the group-labelling sink

struct Sink : ItpFixture {
    // Must stay declared before `sink`, which is given its address and is destroyed first.
    DpllClauseSink dpll_sink{&tm, &engine, nullptr, false};
    itp::AtomClassifierSink sink{&tm, &cls, &dpll_sink};
};

TEST_F(Sink, RecordsNewAtomsAndClausesInTheCurrentGroup) {
    cls.current_group = cls.new_group_index();
    const int g1 = cls.new_group_index();
    Term_ const* nna = tm.make_not(tm.make_not(b[0]));
    sink.begin_clause(true);
    const dpll::Lit l = sink.add_literal(nna, true);
    sink.add_literal(b[1], false);
    sink.add_literal(b[1], false);  // held already: nothing more
    dpll::Clause* c = sink.end_clause();
    ASSERT_TRUE(c);
    // The double negation cancels, so the sign passed in survives and the literal is over b[0]
    // itself, not over a new atom.
    EXPECT_EQ(l, dpll::mk_lit(engine.proxy_for_term(b[0]), true));
    EXPECT_TRUE(cls.has_atom(engine.proxy_for_term(b[0]), 0));
    EXPECT_TRUE(cls.has_atom(engine.proxy_for_term(b[1]), 0));
    EXPECT_TRUE(itptest::contains(cls.groups[0].clauses, c));
    EXPECT_EQ(cls.groups[0].atoms.size(), 2u);

    // A known atom joins another group when a literal uses it there.
    cls.current_group = g1;
    sink.begin_clause(true);
    sink.add_literal(b[0], false);
    sink.add_literal(b[2], false);
    sink.end_clause();
    EXPECT_TRUE(cls.has_atom(engine.proxy_for_term(b[0]), g1));
    // A label records nothing until a literal uses it.
    const int label = sink.create_label(tm.make_and(b[3], b[4]));
    EXPECT_FALSE(cls.has_atom(label));
    // A clause the engine keeps nothing of (a tautology) is not recorded.
    sink.begin_clause(true);
    sink.add_literal(b[5], false);
    sink.add_literal(b[5], true);
    EXPECT_EQ(sink.end_clause(), nullptr);
    // The one clause is the earlier (b[0] or b[2]); the tautology added nothing to the group.
    EXPECT_EQ(cls.groups[g1].clauses.size(), 1u);
}

TEST_F(Sink, FailsBeforeTheEngineSeesAnything) {
    const int before = engine.next_var();
    sink.begin_clause(true);
    // No group is current here. The message names the id the atom would have received, and
    // `next_var` staying put shows that the check runs before a variable is created.
    EXPECT_EQ(error_of([&] { sink.add_literal(b[6], false); }),
              "No interpolation group for atom: " + std::to_string(before));
    EXPECT_EQ(engine.next_var(), before);
    EXPECT_EQ(engine.proxy_for_term(b[6]), -1);
    // Closing the clause must fail as well: its only literal was refused, and an empty clause in
    // the engine would make the whole problem unsatisfiable.
    EXPECT_NE(error_of([&] { sink.end_clause(); }), "");
    EXPECT_TRUE(engine.get_clauses().empty());
}

TEST_F(Sink, BacktrackPointAtomsStayOutOfGroups) {
    cls.current_group = cls.new_group_index();
    const int label = var(b[7]);
    cls.add_btpoint_atom(label);
    sink.begin_clause(true);
    sink.add_literal(b[7], false);
    sink.add_literal(b[0], false);
    dpll::Clause* c = sink.end_clause();
    // The clause itself is filed as usual; only its backtrack-point atom is left out of the
    // groups, while b[0] beside it is recorded.
    EXPECT_TRUE(itptest::contains(cls.groups[0].clauses, c));
    EXPECT_FALSE(cls.has_atom(label));
    EXPECT_TRUE(cls.has_atom(engine.proxy_for_term(b[0]), 0));
}

}  // namespace
}  // namespace tarn
