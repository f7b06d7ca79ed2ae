#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "theories/euf/cardinalitychecker.h"
#include "theories/euf/euf_terms.h"
#include "theories/euf/eufsolver.h"
#include "util/logger.h"

namespace tarn {
namespace {

// Classifies terms from a table; FREE for the rest.
struct TableValuation : TermValuation {
    std::map<Term_ const*, Kind> kinds;
    Kind classify(Term_ const* t) override {
        auto it = kinds.find(t);
        return it == kinds.end() ? FREE : it->second;
    }
};

class CardinalityTest : public ::testing::Test {
  protected:
    euftest::Vocabulary v;
    euf::Solver engine{&v.tm};
    CardinalityChecker card{&engine};
    Type const* color = v.tm.get_enum_type("Color", {"red", "green"});
    std::ostringstream log_text;
    Logger logger;

    CardinalityTest() {
        logger.set_stream(log_text);
        logger.enable_section("CARDINALITY");
        logger.set_verbosity(2);
        card.set_logger(&logger);
    }
    std::vector<Term_ const*> constants(const std::string& base, Type const* t, int n) {
        std::vector<Term_ const*> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(v.konst(base + std::to_string(i), t));
            engine.tell_atom(out.back());
        }
        return out;
    }
    void all_distinct(const std::vector<Term_ const*>& ts) {
        for (std::size_t i = 0; i < ts.size(); ++i) {
            for (std::size_t j = i + 1; j < ts.size(); ++j) {
                Term_ const* eq = v.tm.make_equal(ts[i], ts[j]);
                engine.tell_atom(eq);
                engine.push_constraint(eq, false);
            }
        }
    }
    void merge(Term_ const* s, Term_ const* t) {
        Term_ const* eq = v.tm.make_equal(s, t);
        engine.tell_atom(eq);
        engine.push_constraint(eq, true);
    }
    // Takes every queued lemma (and checks its value proof, or that there is none).
    std::vector<std::vector<TheoryLit>> take_lemmas() {
        std::vector<std::vector<TheoryLit>> out;
        while (card.has_lemmas()) {
            out.emplace_back();
            EXPECT_EQ(11, card.get_lemma(out.back()).flags);
            if (!engine.proofs_enabled) {
                EXPECT_EQ(nullptr, card.get_lemma_proof(nullptr));
                continue;
            }
            proof::Proof* p = card.get_lemma_proof(nullptr);
            auto* value = dynamic_cast<CardinalityChecker::CardValueProof*>(p);
            EXPECT_TRUE(value && value->term == out.back()[0].atom()->get_child(0));
            proof::release(p);
        }
        return out;
    }
};

TEST_F(CardinalityTest, FreeConstantsGetValueLemmas) {
    // Nothing in the engine keeps them apart, yet no class is mapped onto a value: another
    // theory may (f(k0) < f(k1) < f(k2) over two colours is unsat), and only lemmas tell it.
    std::vector<Term_ const*> ks = constants("k", color, 3);
    std::size_t size = engine.undo_size();
    EXPECT_TRUE(card.check(nullptr));
    EXPECT_EQ(3u, take_lemmas().size());
    EXPECT_EQ(size, engine.undo_size());
    EXPECT_EQ(ks[0], engine.get_representative(ks[0]));
}

TEST_F(CardinalityTest, ValueLemmasForDistinctConstants) {
    engine.proofs_enabled = true;
    std::vector<Term_ const*> ks = constants("k", color, 3);
    all_distinct(ks);
    ASSERT_TRUE(engine.check());
    EXPECT_TRUE(card.check(nullptr));
    auto lemmas = take_lemmas();
    ASSERT_EQ(3u, lemmas.size());
    std::set<Term_ const*> forced;
    for (const auto& l : lemmas) {
        ASSERT_EQ(2u, l.size());
        for (TheoryLit lit : l) {
            EXPECT_FALSE(lit.negated());
            EXPECT_TRUE(v.tm.is_enum_value(lit.atom()->get_child(1)->get_symbol()));
        }
        forced.insert(l[0].atom()->get_child(0));
    }
    EXPECT_EQ(std::set<Term_ const*>(ks.begin(), ks.end()), forced);
    // The lemma pass reports per sort and in all (five classes: true, false and the constants).
    EXPECT_EQ(
        "CARDINALITY - Number of representants = 5\n"
        "CARDINALITY - MAXCARD[Color] = 3\nCARDINALITY -    Spells trouble\n"
        "CARDINALITY - Special case\n"
        "CARDINALITY - forcing instantiation of k0\nCARDINALITY - forcing instantiation of k1\n"
        "CARDINALITY - forcing instantiation of k2\nCARDINALITY - Added 3 clauses\n",
        log_text.str());
    // Each term gets one value lemma.
    EXPECT_FALSE(card.check(nullptr));
    EXPECT_FALSE(card.has_lemmas());
}

TEST_F(CardinalityTest, SmallAndLargeSorts) {
    // Nine constants of a sort of eight values, one of them a numeral, and no solver that
    // knows values: eight value lemmas of eight equalities each.
    Type const* bv3 = v.tm.get_bv_type(3);
    std::vector<Term_ const*> ks = constants("b", bv3, 8);
    ks.push_back(v.tm.make_bv_number(5, 3));
    engine.tell_atom(ks.back());
    all_distinct(ks);
    EXPECT_TRUE(card.check(nullptr));
    auto lemmas = take_lemmas();
    ASSERT_EQ(8u, lemmas.size());
    for (const auto& l : lemmas) EXPECT_EQ(8u, l.size());

    // 257 classes of a sort of 256 values: one clause over every pair.
    euf::Solver big(&v.tm);
    CardinalityChecker big_card(&big);
    Type const* bv8 = v.tm.get_bv_type(8);
    for (int i = 0; i < 257; ++i) big.tell_atom(v.konst("w" + std::to_string(i), bv8));
    EXPECT_TRUE(big_card.check(nullptr));
    std::vector<TheoryLit> clause;
    big_card.get_lemma(clause);
    EXPECT_EQ(257u * 256u / 2u, clause.size());
    EXPECT_FALSE(big_card.has_lemmas());
}

TEST_F(CardinalityTest, ValueLemmasFollowBacktrackPoints) {
    std::vector<Term_ const*> ks = constants("k", color, 3);
    all_distinct({ks[0], ks[1]});
    EXPECT_TRUE(card.check(nullptr));
    EXPECT_EQ(3u, take_lemmas().size());
    card.push_backtrack_point();
    engine.push_checkpoint();
    Term_ const* k3 = v.konst("k3", color);
    engine.tell_atom(k3);
    all_distinct({ks[2], k3});
    EXPECT_TRUE(card.check(nullptr));
    EXPECT_EQ(1u, take_lemmas().size());  // only the new term
    // The pop removes the lemma made since the push: the term must be able to get it again.
    engine.backtrack(1);
    card.pop_backtrack_point();
    engine.push_checkpoint();
    engine.tell_atom(k3);
    all_distinct({ks[2], k3});
    EXPECT_TRUE(card.check(nullptr));
    EXPECT_EQ(1u, take_lemmas().size());
}

TEST_F(CardinalityTest, LemmasOnlyForClassesNoSolverValues) {
    // Over a sort of four values: OWNED classes do not count, SHARED ones and those holding a
    // value count but get no lemma, FREE ones get one each once the counted classes are too
    // many.
    using K = TermValuation::Kind;
    const K F = K::FREE, S = K::SHARED, O = K::OWNED;
    struct Case {
        const char* name;
        std::vector<K> kinds;  // one class per entry
        std::size_t lemmas;
    };
    const std::vector<Case> cases = {
        {"owned only", {O, O, O, O, O, O, O, O}, 0},
        {"shared only", {S, S, S, S, S, S}, 0},
        {"fits once owned are left out", {F, F, S, S, O, O, O}, 0},
        {"free among shared", {F, S, S, S, S}, 1},
        {"free among owned and shared", {F, F, F, S, S, O, O, O}, 3},
        {"free only", {F, F, F, F, F}, 5},
    };
    Type const* bv2 = v.tm.get_bv_type(2);
    for (const Case& c : cases) {
        euf::Solver e(&v.tm);
        CardinalityChecker checker(&e);
        TableValuation values;
        std::set<Term_ const*> free;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            Term_ const* t = v.konst(std::string(c.name) + std::to_string(i), bv2);
            e.tell_atom(t);
            values.kinds[t] = c.kinds[i];
            if (c.kinds[i] == F) free.insert(t);
        }
        EXPECT_EQ(c.lemmas != 0, checker.check(&values)) << c.name;
        std::set<Term_ const*> forced;
        while (checker.has_lemmas()) {
            std::vector<TheoryLit> l;
            checker.get_lemma(l);
            EXPECT_EQ(4u, l.size()) << c.name;
            forced.insert(l[0].atom()->get_child(0));
        }
        EXPECT_EQ(c.lemmas, forced.size()) << c.name;
        if (c.lemmas) {
            EXPECT_EQ(free, forced) << c.name;
        }
    }
}

TEST_F(CardinalityTest, AClassTakesItsKindFromAllItsMembers) {
    // Five classes of a sort of four values; only the class with nothing but FREE members
    // and the one mixing FREE and OWNED members get lemmas. A value or a SHARED member fixes
    // a class whatever else it holds; OWNED members alone leave it out.
    Type const* bv2 = v.tm.get_bv_type(2);
    std::vector<Term_ const*> k = constants("m", bv2, 10);
    TableValuation values;
    using K = TermValuation::Kind;
    Term_ const* two = v.tm.make_bv_number(2, 2);
    engine.tell_atom(two);
    merge(k[0], k[1]);  // FREE + SHARED
    values.kinds[k[1]] = K::SHARED;
    merge(k[2], two);   // FREE + value
    merge(k[3], k[4]);  // FREE + OWNED
    values.kinds[k[4]] = K::OWNED;
    values.kinds[k[5]] = K::SHARED;
    values.kinds[k[6]] = K::OWNED;  // OWNED + OWNED
    values.kinds[k[7]] = K::OWNED;
    merge(k[6], k[7]);
    values.kinds[k[9]] = K::SHARED;
    ASSERT_TRUE(engine.check());
    EXPECT_TRUE(card.check(&values));
    std::set<Term_ const*> forced;
    for (const auto& l : take_lemmas()) forced.insert(l[0].atom()->get_child(0));
    EXPECT_EQ(std::set<Term_ const*>({engine.get_representative(k[3]), k[8]}), forced);
}

TEST_F(CardinalityTest, MergeLemmaOverOneMoreClassThanValues) {
    // A sort of 256 values: the merge lemma pairs the FREE classes first, filled up with
    // valued ones to 257 classes, and never an OWNED one; with no FREE class there is none.
    Type const* bv8 = v.tm.get_bv_type(8);
    struct Case {
        int free, shared, owned;
        bool lemma;
    };
    for (const Case& c : std::vector<Case>{
             {3, 260, 50, true}, {300, 5, 0, true}, {0, 300, 0, false}, {200, 56, 400, false}}) {
        const std::string name =
            std::to_string(c.free) + "/" + std::to_string(c.shared) + "/" + std::to_string(c.owned);
        euf::Solver e(&v.tm);
        CardinalityChecker checker(&e);
        TableValuation values;
        std::set<Term_ const*> free, owned;
        for (int i = 0; i < c.free + c.shared + c.owned; ++i) {
            Term_ const* t = v.konst("w" + name + "_" + std::to_string(i), bv8);
            e.tell_atom(t);
            if (i < c.free) {
                free.insert(t);
            } else if (i < c.free + c.shared) {
                values.kinds[t] = TermValuation::SHARED;
            } else {
                values.kinds[t] = TermValuation::OWNED;
                owned.insert(t);
            }
        }
        EXPECT_EQ(c.lemma, checker.check(&values)) << name;
        if (!c.lemma) continue;
        std::vector<TheoryLit> clause;
        checker.get_lemma(clause);
        EXPECT_FALSE(checker.has_lemmas()) << name;
        EXPECT_EQ(257u * 256u / 2u, clause.size()) << name;
        std::set<Term_ const*> sides;
        for (TheoryLit l : clause) {
            for (Term_ const* side : *l.atom()) sides.insert(side);
        }
        EXPECT_EQ(257u, sides.size()) << name;
        std::size_t free_in = 0;
        for (Term_ const* t : sides) {
            free_in += free.count(t);
            EXPECT_EQ(0u, owned.count(t)) << name;
        }
        EXPECT_EQ(std::min<std::size_t>(free.size(), 257), free_in) << name;
    }
}

}  // namespace
}  // namespace tarn
