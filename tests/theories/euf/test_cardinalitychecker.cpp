#include <gtest/gtest.h>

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
    EXPECT_TRUE(card.check());
    EXPECT_EQ(3u, take_lemmas().size());
    EXPECT_EQ(size, engine.undo_size());
    EXPECT_EQ(ks[0], engine.get_representative(ks[0]));
}

TEST_F(CardinalityTest, ValueLemmasForDistinctConstants) {
    engine.proofs_enabled = true;
    std::vector<Term_ const*> ks = constants("k", color, 3);
    all_distinct(ks);
    ASSERT_TRUE(engine.check());
    EXPECT_TRUE(card.check());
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
    EXPECT_FALSE(card.check());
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
    EXPECT_TRUE(card.check());
    auto lemmas = take_lemmas();
    ASSERT_EQ(8u, lemmas.size());
    for (const auto& l : lemmas) EXPECT_EQ(8u, l.size());

    // 257 classes of a sort of 256 values: one clause over every pair.
    euf::Solver big(&v.tm);
    CardinalityChecker big_card(&big);
    Type const* bv8 = v.tm.get_bv_type(8);
    for (int i = 0; i < 257; ++i) big.tell_atom(v.konst("w" + std::to_string(i), bv8));
    EXPECT_TRUE(big_card.check());
    std::vector<TheoryLit> clause;
    big_card.get_lemma(clause);
    EXPECT_EQ(257u * 256u / 2u, clause.size());
    EXPECT_FALSE(big_card.has_lemmas());
}

TEST_F(CardinalityTest, ValueLemmasFollowBacktrackPoints) {
    std::vector<Term_ const*> ks = constants("k", color, 3);
    all_distinct({ks[0], ks[1]});
    EXPECT_TRUE(card.check());
    EXPECT_EQ(3u, take_lemmas().size());
    card.push_backtrack_point();
    engine.push_checkpoint();
    Term_ const* k3 = v.konst("k3", color);
    engine.tell_atom(k3);
    all_distinct({ks[2], k3});
    EXPECT_TRUE(card.check());
    EXPECT_EQ(1u, take_lemmas().size());  // only the new term
    // The pop removes the lemma made since the push: the term must be able to get it again.
    engine.backtrack(1);
    card.pop_backtrack_point();
    engine.push_checkpoint();
    engine.tell_atom(k3);
    all_distinct({ks[2], k3});
    EXPECT_TRUE(card.check());
    EXPECT_EQ(1u, take_lemmas().size());
}

}  // namespace
}  // namespace tarn
