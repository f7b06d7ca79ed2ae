/*
 * Drives the array solver's front, and in places its engine, by hand: a test builds the solvers,
 * tells or asserts atoms, runs final checks and inspects the lemmas that come back. Lemmas are
 * clauses of literals, compared by atom and sign. Unit lemmas are fed back as assertions where a
 * later step depends on them, which stands in for the clause engine. The term manager outlives a
 * rebuild of the solvers, so tests that loop over modes or scenarios share terms but start from
 * fresh solvers. Other tests cover retraction, lazy lemmas, Boolean and finite sorts, proofs and
 * statistics.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sat/externalproof.h"
#include "terms/signature.h"
#include "theories/arr/arr_fixture.h"
#include "theories/arr/arrinterpolator.h"

namespace tarn {
namespace {

using arrtest::L;

// The fixture does not build the solvers itself: a test calls build() first, with a mode if it
// needs one, and must set any field of cfg before that call.
class ArrSolverTest : public ::testing::Test, public arrtest::ArrFixture {
  public:
    // Equalities match in either orientation.
    bool has_lit(const std::vector<L>& clause, Term_ const* atom, bool negated) {
        // The sign must match exactly, since L(t, true) is the negated atom. Atoms are compared by
        // pointer, which works because equal terms from one manager are the same object; only an
        // equality gets a second try with its sides swapped.
        for (L l : clause) {
            Term_ const* t = l.atom();
            if (l.negated() != negated) continue;
            if (t == atom) return true;
            if (tm.is_equality(t->get_symbol()) && tm.is_equality(atom->get_symbol()) &&
                t->get_child(0) == atom->get_child(1) && t->get_child(1) == atom->get_child(0)) {
                return true;
            }
        }
        return false;
    }
    // Takes the queued lemmas and asserts the unit ones, as the clause engine would.
    std::vector<std::vector<L>> take_and_assert_units() {
        // The whole batch is returned even if asserting stops early, so callers can still check
        // the lemmas that come after the conflict. Longer clauses are not asserted, as that would
        // take a decision.
        auto got = take_lemmas();
        for (const auto& l : got) {
            // A conflict ends the scenario's search, as it would the clause engine's.
            if (l.size() == 1 && !assume_lit(l[0].atom(), !l[0].negated())) break;
        }
        return got;
    }
    // Brute force over small models: a failure proves a lemma wrong, while a pass only says that
    // no small counterexample exists.
    void expect_valid(const std::vector<std::vector<L>>& lemmas) {
        arrtest::SmallModels m(tm);
        for (const auto& l : lemmas) {
            std::string text;
            for (L x : l) text += (x.negated() ? " !" : " ") + x.atom()->to_str();
            EXPECT_TRUE(m.valid(l)) << "invalid lemma:" << text;
        }
    }
};

TEST_F(ArrSolverTest, AlienTermsAndTellAnswers) {
    build();
    Type const* bv = tm.get_bv_type(4);
    Term_ const* p = konst("p", tm.get_bool_type());
    Term_ const* u = konst("u", bv);
    // Index and element equalities such as i = j are alien, but a = b is not, and neither is an
    // ite of array type, although the ite over bit vectors is.
    struct Row {
        Term_ const* t;
        bool alien;
    } rows[] = {
        {p, true},
        {u, true},
        {tm.make_term_ite(p, u, konst("w", bv)), true},
        {i, false},
        {a, false},
        {tm.make_term_ite(p, a, b), false},
        {sel(a, i), false},
        {sto(a, i, x), false},
        {kon(num(0)), false},
        {eq(i, j), true},
        {eq(a, b), false},
    };
    for (const Row& r : rows) EXPECT_EQ(arr->is_alien(r.t), r.alien) << r.t->to_str();

    // The answer packs two things. The low byte is nonzero for an equality between arrays and zero
    // for an atom that merely contains a read, yet both are taken. An equality of plain integers
    // gives 0 for the whole answer.
    std::uint16_t arrays = arr->tell_atom(eq(a, b));
    EXPECT_NE(arrays & 0xff, 0);
    EXPECT_TRUE(TheorySolver::takes_atom(arrays));
    EXPECT_EQ(arr->tell_atom(eq(i, j)), 0);
    std::uint16_t read = arr->tell_atom(eq(sel(a, i), x));
    EXPECT_EQ(read & 0xff, 0);
    EXPECT_TRUE(TheorySolver::takes_atom(read));

    // There is no conflict here, so the call must neither clear the caller's vector nor add to it:
    // the one literal put in beforehand keeps the size at 1.
    std::vector<L> conflict{L(p, false)};
    arr->get_conflict(conflict);
    EXPECT_EQ(conflict.size(), 1u);
}

TEST_F(ArrSolverTest, RegistrationIsCountedAndWriteLemmasComeBack) {
    build();
    // The store writes 3 at index 1, so its write lemma is the unit clause w[1] = 3, whatever
    // index the atom reads.
    Term_ const* w = sto(a, num(1), num(3));
    Term_ const* atom = eq(sel(w, i), x);
    arr->tell_atom(atom);
    auto first = take_lemmas();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].size(), 1u);
    EXPECT_TRUE(has_lit(first[0], eq(sel(w, num(1)), num(3)), false));
    // The second tell raises the count to 2 but makes no lemma, because the store is registered
    // already.
    arr->tell_atom(atom);
    EXPECT_FALSE(arr->has_lemmas());

    // Two tells, one retraction: still registered, so a dropped lemma is made again.
    arr->retract_atom(atom);
    // The store term itself is the handle of its write lemma. Retracting the lemma makes it due
    // again at the next final check, as long as the store is still registered.
    arr->retract_lemma(const_cast<Term_*>(w));
    euf->tell_atom(atom);
    EXPECT_EQ(final_check().size(), 1u);
    // This second retraction balances the second tell. With the count at zero, dropping the lemma
    // must not bring it back.
    arr->retract_atom(atom);
    arr->retract_lemma(const_cast<Term_*>(w));
    EXPECT_TRUE(final_check().empty());

    // Two write lemmas were handed out, the first one and its replacement; retracting a lemma does
    // not lower the statistic.
    for (const auto& kv : arr->get_stats()) {
        EXPECT_EQ(kv.second, kv.first == "write lemmas added" ? "2" : "0") << kv.first;
    }
}

TEST_F(ArrSolverTest, SharedTermsStayRegisteredUntilTheLastAtomHoldingThemGoes) {
    build();
    // w2 is built on w1, so the deep atom holds both stores and the shallow one only w1.
    // Registration must therefore be counted per term and not just per atom.
    Term_ const* w1 = sto(a, num(1), num(3));
    Term_ const* w2 = sto(w1, num(2), num(4));
    Term_ const* deep = eq(sel(w2, i), x);
    Term_ const* shallow = eq(w1, b);
    // The atom of the write lemma of a store.
    auto written = [this](Term_ const* w, int k, int v) { return eq(sel(w, num(k)), num(v)); };
    euf->tell_atom(deep);
    euf->tell_atom(shallow);
    EXPECT_TRUE(TheorySolver::takes_atom(arr->tell_atom(deep)));
    // Inner stores first.
    auto first = take_lemmas();
    // The order matters to this test: w1[1] = 3 is expected before w2[2] = 4.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(has_lit(first[0], written(w1, 1, 3), false));
    EXPECT_TRUE(has_lit(first[1], written(w2, 2, 4), false));
    EXPECT_TRUE(TheorySolver::takes_atom(arr->tell_atom(shallow)));
    EXPECT_TRUE(TheorySolver::takes_atom(arr->tell_atom(deep)));
    EXPECT_FALSE(arr->has_lemmas());

    // Out of order: the deep atom's two tells go first; w1 stays with the shallow atom.
    arr->retract_atom(deep);
    // Both lemmas are dropped below, but only w1 still has an atom holding it, so a single lemma
    // returns. Had the deep atom's retractions taken w1 along, none would.
    arr->retract_atom(deep);
    arr->retract_lemma(const_cast<Term_*>(w1));
    arr->retract_lemma(const_cast<Term_*>(w2));
    auto kept = final_check();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(has_lit(kept[0], written(w1, 1, 3), false));

    // Then nothing stays, and a new tell registers both stores again.
    arr->retract_atom(shallow);
    arr->retract_lemma(const_cast<Term_*>(w1));
    EXPECT_TRUE(final_check().empty());
    arr->tell_atom(deep);
    EXPECT_EQ(take_lemmas().size(), 2u);
}

// The engine works only at final checks once ready; the front makes every final check ready,
// since the last check before an answer may come before any abstract model.
TEST_F(ArrSolverTest, LemmasComeAtEveryFinalCheck) {
    build();
    // The write at 1 leaves index 2 alone, so b[2] = 2 and a[2] = 0 contradict each other and a
    // lemma is due. The checks below differ only in whether the engine is allowed to produce it.
    assert_lit(eq(b, sto(a, num(1), num(3))));
    assert_lit(eq(sel(b, num(2)), num(2)));
    assert_lit(eq(sel(a, num(2)), num(0)));
    // Empties the queue of the write lemma, so that anything found later comes from a check.
    take_lemmas();
    arr::Solver* engine = arr->get_engine();
    // A final check on an engine that is not ready reports no conflict and queues nothing.
    EXPECT_TRUE(engine->check(false));
    EXPECT_FALSE(engine->has_lemmas());
    engine->set_ready(true);
    // Being ready is not enough either: with the argument true the check is not a final one, and
    // the lemma still waits.
    engine->check(true);
    EXPECT_FALSE(engine->has_lemmas());
    // Backtracking clears the ready flag, so the lemma found next shows that the front sets it
    // again, with no abstract model built in between.
    arr->cancel_until(0);
    EXPECT_FALSE(engine->is_ready());
    EXPECT_TRUE(arr->check(false));
    EXPECT_FALSE(take_lemmas().empty());
}

// Each scenario asserts literals, runs final checks and expects a lemma with given literals;
// every lemma produced must hold in all small models.
TEST_F(ArrSolverTest, LemmasOfEachKind) {
    // The bool beside a term in lits is the value to assert, whereas the flag inside L is the
    // negation: {atom, true} asserts what L(atom, true) denies. The expected literals need only be
    // part of one lemma.
    struct Scenario {
        const char* name;
        int mode;
        std::function<std::vector<std::pair<Term_ const*, bool>>(ArrSolverTest&)> lits;
        std::function<std::vector<L>(ArrSolverTest&)> expected;
    };
    std::vector<Scenario> scenarios = {
        {"read over write along a path", 0,
         [](ArrSolverTest& t) {
             return std::vector<std::pair<Term_ const*, bool>>{
                 {t.eq(t.b, t.sto(t.a, t.num(1), t.num(3))), true},
                 {t.eq(t.sel(t.b, t.num(2)), t.num(2)), true},
                 {t.eq(t.sel(t.a, t.num(2)), t.num(0)), true}};
         },
         [](ArrSolverTest& t) {
             // The indices 1 and 2 are distinct numerals, so no index literal is asked for, only
             // the negated store equality.
             return std::vector<L>{L(t.eq(t.b, t.sto(t.a, t.num(1), t.num(3))), true)};
         }},
        {"read over write with variable indices", 0,
         [](ArrSolverTest& t) {
             // b[j] = y while a[j] differs from y, and b differs from a only at i. Hence the lemma
             // must offer j = i as a way out.
             return std::vector<std::pair<Term_ const*, bool>>{
                 {t.eq(t.b, t.sto(t.a, t.i, t.x)), true},
                 {t.eq(t.sel(t.b, t.j), t.y), true},
                 {t.eq(t.sel(t.a, t.j), t.y), false}};
         },
         [](ArrSolverTest& t) { return std::vector<L>{L(t.eq(t.j, t.i), false)}; }},
        {"frugal instance", 2,
         [](ArrSolverTest& t) {
             return std::vector<std::pair<Term_ const*, bool>>{
                 {t.eq(t.c, t.sto(t.a, t.num(1), t.num(3))), true},
                 {t.eq(t.sel(t.a, t.j), t.y), true}};
         },
         [](ArrSolverTest& t) {
             // The asserted atoms read a at j but not the store. The instance brings in the new
             // read w[j] and says that j = 1 or a[j] = w[j].
             Term_ const* w = t.sto(t.a, t.num(1), t.num(3));
             return std::vector<L>{L(t.eq(t.j, t.num(1)), false),
                                   L(t.eq(t.sel(t.a, t.j), t.sel(w, t.j)), false)};
         }},
        {"constant array in the class", 0,
         [](ArrSolverTest& t) {
             // Here a equals the constant array of 0 but reads 3 at i. The lemma says that either
             // the arrays differ or 0 = a[i].
             return std::vector<std::pair<Term_ const*, bool>>{
                 {t.eq(t.kon(t.num(0)), t.a), true}, {t.eq(t.sel(t.a, t.i), t.num(3)), true}};
         },
         [](ArrSolverTest& t) {
             return std::vector<L>{L(t.eq(t.kon(t.num(0)), t.a), true),
                                   L(t.eq(t.num(0), t.sel(t.a, t.i)), false)};
         }},
        {"two constant arrays joined by a store", 0,
         [](ArrSolverTest& t) {
             // The store changes the constant array of 0 only at index 3. At another integer
             // index, say 4, the left side gives 0 and the right side 1, so the equality itself
             // must be refuted.
             return std::vector<std::pair<Term_ const*, bool>>{
                 {t.eq(t.sto(t.kon(t.num(0)), t.num(3), t.num(1)), t.kon(t.num(1))), true}};
         },
         [](ArrSolverTest& t) {
             return std::vector<L>{
                 L(t.eq(t.sto(t.kon(t.num(0)), t.num(3), t.num(1)), t.kon(t.num(1))), true)};
         }},
        {"separated arrays", 0,
         [](ArrSolverTest& t) {
             // b equals the store, so a differing from b means a differs from the store. The lemma
             // has the equality of a and the store as a positive literal.
             return std::vector<std::pair<Term_ const*, bool>>{
                 {t.eq(t.b, t.sto(t.a, t.i, t.x)), true}, {t.eq(t.a, t.b), false}};
         },
         [](ArrSolverTest& t) {
             return std::vector<L>{L(t.eq(t.a, t.sto(t.a, t.i, t.x)), false)};
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        ArrSolverTest& t = *this;
        // Both solvers are dropped and built again in the scenario's mode, so no registration,
        // lemma or assertion carries over from the scenario before.
        t.euf.reset();
        t.arr.reset();
        t.build(s.mode);
        for (auto& l : s.lits(t)) t.assert_lit(l.first, l.second);
        std::vector<std::vector<L>> all = t.take_and_assert_units();
        bool found = false;
        std::vector<L> want = s.expected(t);
        // A lemma may only become due after units from an earlier round are asserted, hence
        // several rounds; the bound makes a missing lemma fail the test instead of looping
        // forever.
        for (int round = 0; round < 4 && !found; ++round) {
            t.arr->build_abstract_model();
            t.arr->check(false);
            auto got = t.take_and_assert_units();
            for (const auto& l : got) {
                // The wanted literals must sit together in one lemma; finding them spread over
                // several does not count. Further literals in that lemma are allowed.
                found = found || std::all_of(want.begin(), want.end(), [&](L w) {
                            return has_lit(l, w.atom(), w.negated());
                        });
            }
            all.insert(all.end(), got.begin(), got.end());
        }
        std::string text;
        for (const auto& l : all) {
            text += "\n[";
            for (L x : l) text += (x.negated() ? " !" : " ") + x.atom()->to_str();
            text += " ]";
        }
        EXPECT_TRUE(found) << text;
        // Covers the lemmas taken before the first round and those that did not match, since an
        // unsound one is an error wherever it appears.
        expect_valid(all);
    }
}

TEST_F(ArrSolverTest, FrugalInstancesAreMadeOncePerLiveHandle) {
    build(2);
    Term_ const* w = sto(a, num(1), num(3));
    assert_lit(eq(c, w));
    assert_lit(eq(sel(a, j), y));
    take_lemmas();
    ASSERT_EQ(final_check().size(), 1u);
    EXPECT_TRUE(final_check().empty());
    // The handle of a frugal instance is the read it introduced, w[j], not the store. Retracting
    // it allows the same instance to be made once more.
    arr->retract_lemma(const_cast<Term_*>(sel(w, j)));
    EXPECT_EQ(final_check().size(), 1u);
}

// Reads at two index arrays that may be equal (weakly equivalent, not separated) must meet
// when the arrays are equal: the pair gets its extensionality lemma, in both modes.
TEST_F(ArrSolverTest, ArraysAtTheIndexOfReadsGetExtensionality) {
    Term_ const* m = konst("m", tm.get_array_type(A, tm.get_int_type()));
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        euf.reset();
        arr.reset();
        build(mode);
        // Since b equals w, a and b can differ only at index 0, so they may still be equal. If
        // they were, m[a] and m[b] would have to agree, against the assertion.
        Term_ const* w = sto(a, num(0), num(5));
        assert_lit(eq(b, w));
        assert_lit(eq(sel(m, a), sel(m, b)), false);
        take_and_assert_units();
        bool ext = false;
        for (int round = 0; round < 4 && !ext; ++round) {
            for (const auto& l : final_check()) {
                // b and w are asserted equal, so the lemma may name either of them as the partner
                // of a.
                ext = ext || has_lit(l, eq(a, b), false) || has_lit(l, eq(a, w), false);
            }
        }
        EXPECT_TRUE(ext);
    }
}

// Lemmas over Boolean elements: the equivalence of two reads is no atom, so each lemma goes
// out as the clauses of its cases, over the reads themselves.
TEST_F(ArrSolverTest, BooleanElementEqualitiesSplitIntoClauses) {
    Term_ const* p = konst("p", tm.get_bool_type());
    Term_ const* q = konst("q", tm.get_bool_type());
    Term_ const* r = konst("r", tm.get_bool_type());
    Term_ const* t = tm.make_true();
    Term_ const* f = tm.make_false();
    // Trivial cases fold: p with itself is true, p with true is p, and p with false is the
    // negation of p. Only two distinct open Booleans give an equivalence that needs splitting.
    EXPECT_EQ(arr::element_eq(&tm, p, p), t);
    EXPECT_EQ(arr::element_eq(&tm, p, t), p);
    EXPECT_EQ(arr::element_eq(&tm, t, p), p);
    EXPECT_EQ(arr::element_eq(&tm, f, p)->get_symbol(), tm.get_not_symbol());
    EXPECT_EQ(arr::element_eq(&tm, x, y), tm.make_equal(x, y));
    Term_ const* pq = arr::element_eq(&tm, p, q);
    ASSERT_EQ(pq->get_symbol(), tm.get_iff_symbol());
    // An equivalence literal doubles the clauses: p iff q, or r negated, becomes two, and two
    // equivalences become four. A false literal is dropped, a true one leaves no clause, and a
    // negation is moved into the literal's sign.
    struct Row {
        const char* name;
        std::vector<L> clause;
        std::vector<std::vector<L>> cases;  // in any order, literals in any order
    } rows[] = {
        {"plain", {L(r, false), L(p, true)}, {{L(r, false), L(p, true)}}},
        {"equivalence", {L(pq, false), L(r, true)},
         {{L(p, true), L(q, false), L(r, true)}, {L(p, false), L(q, true), L(r, true)}}},
        {"negated equivalence", {L(pq, true)}, {{L(p, false), L(q, false)}, {L(p, true), L(q, true)}}},
        {"negation", {L(arr::element_eq(&tm, p, f), false)}, {{L(p, true)}}},
        {"constants", {L(f, false), L(r, false)}, {{L(r, false)}}},
        {"true literal", {L(t, false), L(pq, false)}, {}},
        {"two equivalences", {L(pq, true), L(arr::element_eq(&tm, q, r), false)},
         {{L(p, false), L(q, false), L(q, true), L(r, false)},
          {L(p, false), L(q, false), L(q, false), L(r, true)},
          {L(p, true), L(q, true), L(q, true), L(r, false)},
          {L(p, true), L(q, true), L(q, false), L(r, true)}}},
    };
    // Sorting by word makes literal order irrelevant but keeps duplicates, so a case listing q
    // twice matches only a clause that has it twice.
    auto sorted = [](std::vector<L> c) {
        std::sort(c.begin(), c.end(), [](L u, L v) { return u.word() < v.word(); });
        return c;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<L>> got;
        arr::split_equivalences(&tm, row.clause, got);
        ASSERT_EQ(got.size(), row.cases.size());
        for (const auto& want : row.cases) {
            bool found = false;
            for (const auto& g : got) found = found || sorted(g) == sorted(want);
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(ArrSolverTest, StoresCoveringAFiniteIndexSortLeaveConstantsApart) {
    // The index sort has exactly two values, 0 and 1, so two stores can overwrite a whole constant
    // array.
    Type const* bvarr = tm.get_array_type(tm.get_bv_type(1), tm.get_int_type());
    Term_ const* k0 = tm.make_array_const(bvarr, num(0));
    Term_ const* k1 = tm.make_array_const(bvarr, num(1));
    Term_ const* b0 = tm.make_bv_number(0, 1);
    Term_ const* b1 = tm.make_bv_number(1, 1);
    for (bool cover : {true, false}) {
        SCOPED_TRACE(cover);
        euf.reset();
        arr.reset();
        build();
        // With one store, s reads 1 at index 0 but still 0 at index 1, so s = k1 is false and must
        // be refuted. The second store makes s read 1 everywhere, and the same lemma would then be
        // wrong.
        Term_ const* s = sto(k0, b0, num(1));
        if (cover) s = sto(s, b1, num(1));
        assert_lit(eq(s, k1));
        take_and_assert_units();
        auto got = final_check();
        bool path_lemma = false;
        for (const auto& l : got) path_lemma = path_lemma || has_lit(l, eq(s, k1), true);
        EXPECT_EQ(path_lemma, !cover);
    }
}

TEST_F(ArrSolverTest, EnumeratedIndexAndElementClassesGetTheirValues) {
    // The sorts come first because their values are then looked up by name in the signature.
    Type const* I = tm.get_enum_type("I", {"i0", "i1"});
    Type const* E = tm.get_enum_type("E", {"e0", "e1"});
    Term_ const* ia = konst("ia", tm.get_array_type(I, tm.get_int_type()));
    Term_ const* ea = konst("ea", tm.get_array_type(tm.get_int_type(), E));
    Term_ const* n = konst("n", I);
    Term_ const* v = konst("v", E);
    Term_ const* i0 = tm.make_constant(tm.get_signature()->get_symbol("i0"));
    Term_ const* i1 = tm.make_constant(tm.get_signature()->get_symbol("i1"));
    Term_ const* e0 = tm.make_constant(tm.get_signature()->get_symbol("e0"));
    build();
    assert_lit(eq(sel(ia, n), x));
    assert_lit(eq(sel(ea, y), v));
    assert_lit(eq(sel(ea, i), e0));
    take_and_assert_units();
    auto got = final_check();
    // The index n and the read on ea at y (in v's class): one of the values each. The read at
    // i is in e0's class already.
    Term_ const* e1 = tm.make_constant(tm.get_signature()->get_symbol("e1"));
    Term_ const* r = sel(ea, y);
    int value_lemmas = 0;
    for (const auto& l : got) {
        if (has_lit(l, eq(n, i0), false) && has_lit(l, eq(n, i1), false)) ++value_lemmas;
        // The read ea[y] and v are asserted equal, so the lemma may be stated over either one.
        // Both are tried, and one lemma is expected for the pair.
        for (Term_ const* t : {r, v}) {
            if (has_lit(l, eq(t, e0), false) && has_lit(l, eq(t, e1), false)) ++value_lemmas;
        }
    }
    EXPECT_EQ(2, value_lemmas);
    // The exact total also shows that ea[i], already equal to e0, got no lemma of its own.
    EXPECT_EQ(2u, got.size());
}

TEST_F(ArrSolverTest, LazyLemmasGiveOneReadOverWritePerCheck) {
    // Must be set before build() for this test's solver to start with it.
    cfg.theory.arr.lazy_lemmas = true;
    build();
    // The write at 1 touches neither index 2 nor index 0, and b and a disagree at both (2 against
    // 0). Two lemmas are thus possible, and lazy mode must stop after one.
    assert_lit(eq(b, sto(a, num(1), num(3))));
    assert_lit(eq(sel(b, num(2)), num(2)));
    assert_lit(eq(sel(a, num(2)), num(0)));
    assert_lit(eq(sel(b, num(0)), num(2)));
    assert_lit(eq(sel(a, num(0)), num(0)));
    take_lemmas();
    EXPECT_EQ(final_check().size(), 1u);
}

TEST_F(ArrSolverTest, ExternalProofOfAReadOverWriteLemma) {
    build();
    // An arbitrary clause, not a valid lemma: the test looks only at the translation. Literal n
    // becomes child n, a negated literal as a negation term and a positive one as the bare atom.
    std::vector<L> clause{L(eq(i, j), false), L(eq(x, y), true), L(eq(a, b), true),
                          L(eq(i, k), false)};
    arr::RoWProof* p = new arr::RoWProof(clause);
    ProofManager pm(&tm, nullptr, nullptr, nullptr);
    ExternalProof* e = arr->get_external_proof(&pm, p);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->get_name(), "arr-row");
    ASSERT_EQ(e->get_arity(), 4u);
    EXPECT_EQ(e->get_child(1)->get_term(), tm.make_not(eq(x, y)));
    EXPECT_EQ(e->get_child(3)->get_term(), eq(i, k));
    EXPECT_EQ(arr->get_external_proof(&pm, nullptr), nullptr);
    // The test created this proof and passes it in without giving it up, so it releases it here,
    // after the last use.
    proof::release(p);
}

TEST_F(ArrSolverTest, FreshEngineStatisticsAreZero) {
    build();
    auto stats = arr->get_stats();
    ASSERT_EQ(stats.size(), 4u);
    const char* keys[] = {"write lemmas added", "row lemmas added", "ext lemmas added",
                          "const lemmas added"};
    // The order of the keys is checked along with the zeros, so a reordered list fails too.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(stats[n].first, keys[n]);
        EXPECT_EQ(stats[n].second, "0");
    }
}

TEST_F(ArrSolverTest, NoModelValuesWithoutModelGeneration) {
    build();
    assert_lit(eq(sel(a, i), x));
    arr->build_abstract_model();
    // Building a model is permitted here, but no value is kept: even a, which has a registered
    // read, gives null.
    arr->build_model();
    EXPECT_EQ(arr->get_model_value(a), nullptr);
}

}  // namespace
}  // namespace tarn
