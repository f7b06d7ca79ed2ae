// The abstract CDCL engine, run by the interval solver; the search is followed in its log.
#include <gtest/gtest.h>

#include <sstream>

#include "fpic_solver_fixture.h"
#include "util/logger.h"

namespace tarn {
namespace fpictest {
namespace {

class Acdcl : public FpicSolverTest {
  protected:
    Logger logger;
    std::ostringstream log;

    void SetUp() override {
        FpicSolverTest::SetUp();
        logger.set_stream(log);
        logger.set_verbosity(4);
        logger.enable_section("ACDCL");
    }
    void logged() { S().set_logger(&logger); }
    std::string stat(const std::string& name) {
        for (const auto& kv : S().get_stats()) {
            if (kv.first == name) return kv.second;
        }
        return "?";
    }
    std::vector<std::string> lines() {
        std::vector<std::string> r;
        std::istringstream in(log.str());
        std::string l;
        while (std::getline(in, l)) r.push_back(l);
        return r;
    }
    static bool starts(const std::string& l, const std::string& p) {
        return l.rfind("ACDCL - " + p, 0) == 0;
    }
    // x * x = 2 has no binary32 solution: a search of a few hundred conflicts.
    void square_two() {
        Term_ const* x = var("x");
        add(mgr.make_fp_equal(mul(x, x), num(2.0)));
    }
};

TEST_F(Acdcl, NothingToDecide) {
    EXPECT_TRUE(check());
    EXPECT_EQ(stat("acdcl decisions"), "0");
}

TEST_F(Acdcl, ConflictInTheInitialPropagation) {
    logged();
    Term_ const* x = var("x");
    add(le(x, num(1.0)));
    add(le(num(2.0), x));
    EXPECT_FALSE(check());
    EXPECT_EQ(stat("acdcl decisions"), "0");
    EXPECT_EQ(stat("acdcl conflicts"), "0");  // initial conflicts are not counted
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(log.str().find("got decision"), std::string::npos);
}

TEST_F(Acdcl, RestartsAfterGeometricallyMoreLearnts) {
    logged();
    square_two();
    EXPECT_FALSE(check());
    std::vector<int> between;
    std::vector<unsigned long> reported;
    int learnts = 0, conflicts_seen = 0;
    bool unit_to_zero = false;
    const std::vector<std::string> ls = lines();
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const std::string& l = ls[i];
        if (starts(l, "conflict found")) ++conflicts_seen;
        if (starts(l, "learnt constraint: ")) {
            ++learnts;
            const bool unit = l.find(" MI(") == l.rfind(" MI(");
            for (std::size_t j = i + 1; unit && j < ls.size(); ++j) {
                if (starts(ls[j], "backtracking to level: ")) {
                    unit_to_zero = unit_to_zero || ls[j] == "ACDCL - backtracking to level: 0";
                    break;
                }
            }
        }
        if (starts(l, "restarting after ")) {
            between.push_back(learnts);
            learnts = 0;
            reported.push_back(
                std::stoul(l.substr(std::string("ACDCL - restarting after ").size())));
        }
    }
    ASSERT_GE(between.size(), 3u) << stat("acdcl conflicts");
    EXPECT_EQ(between[0], 10);
    EXPECT_EQ(between[1], 15);
    EXPECT_EQ(between[2], 22);
    EXPECT_EQ(stat("acdcl restarts"), std::to_string(between.size()));
    // The line names all conflicts so far, not those since the last restart.
    EXPECT_GT(reported[1], reported[0]);
    EXPECT_GE(reported[1], 25u);
    EXPECT_TRUE(unit_to_zero);
}

TEST_F(Acdcl, NoLearningNegatesTheDecisionsAndUndoesTheLast) {
    cfg.theory.fp.acdcl_conflict_generalization = 0;
    logged();
    // No 6-bit value squares to 2.5 (1.5 * 1.5 rounds to 2, 1.75 * 1.75 to 3).
    Type const* tiny = mgr.get_fp_type(3, 2);
    Term_ const* x = var("x", tiny);
    add(mgr.make_fp_equal(mul(x, x), mgr.make_fp_bits_number(QNumber(17L), 3, 2)));
    Term_ const* y = var("y");
    add(le(num(0.0), y));  // an assumption the refutation does not need
    EXPECT_FALSE(check());
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    EXPECT_EQ(c.size(), 2u);  // every assumption
    // Each learnt constraint negates the open decisions (bounds on one term and direction
    // merge into the weakest) and backtracks one level.
    int level = 0;
    for (const std::string& l : lines()) {
        if (starts(l, "got decision")) ++level;
        if (starts(l, "learnt constraint: ")) {
            int n = 0;
            for (std::size_t at = l.find(" MI("); at != std::string::npos;
                 at = l.find(" MI(", at + 1))
                ++n;
            EXPECT_GE(n, 1);
            EXPECT_LE(n, level);
        }
        if (starts(l, "backtracking to level: ")) {
            const int to =
                std::stoi(l.substr(std::string("ACDCL - backtracking to level: ").size()));
            if (to < level) {
                if (to != 0) {
                    EXPECT_EQ(to, level - 1);
                }
                level = to;
            }
        }
    }
}

TEST(AcdclProof, ChainsAreFreedWithoutRecursion) {
    using IP = fp::FpAcdcl::InternalProof;
    fp::FpTLitConstraint c(tlit_Undef);
    IP* leaf = IP::new_leaf(&c);
    EXPECT_TRUE(leaf->is_leaf());
    EXPECT_EQ(leaf->refs(), 1u);
    IP* top = leaf;
    for (int i = 0; i < 1000000; ++i) {
        IP* n = IP::new_inner();
        n->add_child(top);
        IP::unref(top);  // the new node holds the only reference
        top = n;
    }
    EXPECT_FALSE(top->is_leaf());
    IP::unref(top);
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
