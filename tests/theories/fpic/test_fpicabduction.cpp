/*
 * Checks how the interval solver explains a deduced bound or a conflict. Bounds are pushed on a
 * trail, then abduce receives a constraint and either the implied bound or dom.bottom, and
 * collects in out the bounds that suffice as premises. Expected premises are compared as sorted
 * text. The search for weaker premises is followed through its log, so the logger has to be set up
 * before a run, and the choice heuristic has to be notified of every push.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fpic_fixture.h"
#include "theories/fpic/fpicabduction.h"
#include "theories/fpic/fpicsteps.h"
#include "util/logger.h"

namespace tarn {
namespace fpictest {
namespace {

class Abduction : public FpicTest {
  protected:
    // Declaration order matters: trail is built from dom, and choice from both.
    fp::FpIntervalDomain dom{&mgr};
    fp::FpBoundsTrail trail{dom};
    fp::FpIntervalChoiceHeuristic choice{dom, trail};
    // Tests that call abduce more than once clear this in between, since premises() prints
    // whatever it holds.
    std::vector<fp::FpBoundElement const*> out;
    Logger logger;
    std::ostringstream log;
    Term_ const* x = var("x");
    Term_ const* y = var("y");

    void SetUp() override {
        logger.set_stream(log);
        logger.set_verbosity(3);
        // tries() reads the log text; without this section and verbosity it would have no
        // candidates to find.
        logger.enable_section("FPACDCL");
    }
    // The tests use gen 0 for no generalization and gen 1 for generalization. The manager is given
    // this fixture's logger and domain, so it must not outlive the test.
    std::unique_ptr<fp::FpIntervalAbductionManager> manager(int gen, bool cheap = true,
                                                            int limit = 0, bool unfair = false) {
        return std::unique_ptr<fp::FpIntervalAbductionManager>(
            new fp::FpIntervalAbductionManager(&logger, dom, gen, false, cheap, limit, unfair));
    }
    // Trail and heuristic are updated together, one notification per pushed bound, so that the
    // heuristic's view keeps pace with the trail.
    void push(Term_ const* t, bool lower, double v) {
        trail.push(dom.new_bound(t, lower, fl(v)));
        choice.notify_push();
    }
    // Sorting makes the result independent of the order in which abduce emits premises. Expected
    // strings must therefore be joined in sorted order too, x before y, each entry followed by a
    // space.
    std::string premises() {
        std::vector<std::string> v;
        for (auto e : out) v.push_back(e->to_str());
        std::sort(v.begin(), v.end());
        std::string s;
        for (auto& e : v) s += e + " ";
        return s;
    }
    static std::string b(Term_ const* t, bool lower, const IEEEFloat& v) {
        return fp::FpBoundElement(t, lower, v).to_str() + " ";
    }
    // The neighbouring float above or below d. It turns a negated bound into a bound again: not y
    // <= 2 is y >= step(2.0, true).
    static IEEEFloat step(double d, bool up) {
        IEEEFloat v = fl(d);
        fp::packed_step(v, up);
        return v;
    }
    // The candidates tried for a term, from the log, in order.
    std::vector<std::string> tries(Term_ const* t) {
        std::vector<std::string> r;
        std::istringstream in(log.str());
        std::string line;
        // The key ends right after the term's text, so it also matches a term whose text merely
        // begins the same way. Keep variable names from being prefixes of each other.
        const std::string key = "Try relaxing from: MI(" + t->to_shallow_str();
        while (std::getline(in, line)) {
            const auto at = line.find(key);
            if (at == std::string::npos) continue;
            const auto to = line.find(" to: ");
            // Cuts out the text between " to: ", which is five characters long, and ", constr".
            r.push_back(line.substr(to + 5, line.find(", constr") - to - 5));
        }
        return r;
    }
};

TEST_F(Abduction, LearntDisjunctionWithoutGeneralization) {
    // The clause x >= 5 or y <= 2. To imply one literal, the other must be false; for a conflict
    // both must be.
    fp::FpBoundsConstraint c;
    c.push_back(fp::FpBoundElement(x, true, fl(5.0)));
    c.push_back(fp::FpBoundElement(y, false, fl(2.0)));
    {
        // Option values 0 and 1 both build the manager with generalization off.
        auto m = manager(0);
        fp::FpBoundElement const* p = dom.new_bound(x, true, fl(5.0));
        out.clear();
        m->abduce(choice, trail, 0, p, c, false, out);
        EXPECT_EQ(premises(), b(y, true, step(2.0, true)));
        out.clear();
        fp::FpBoundElement const* bot = &dom.bottom;
        m->abduce(choice, trail, 0, bot, c, false, out);
        EXPECT_EQ(premises(), b(x, false, step(5.0, false)) + b(y, true, step(2.0, true)));
        EXPECT_EQ(m->own_stats.calls, 2u);
        // No generalization ran, so no time was booked, although both calls were counted.
        EXPECT_EQ(m->own_stats.time, 0.0);
    }
}

TEST_F(Abduction, LiteralWithoutGeneralizationTakesTheNonTrivialEnds) {
    Term_ const* z = var("z");
    Term_ const* w = var("w");
    Term_ const* sum = mgr.make_fp_add(rne(), x, mgr.make_fp_add(rne(), y, num(1.0)));
    fp::FpTLitConstraint c(TheoryLit(mgr.make_fp_le(sum, mgr.make_fp_add(rne(), z, w)), false));
    trail.get_interval(x);  // [NaN, +inf]
    push(y, false, 3.0);
    // An unconstrained interval starts at NaN, so z >= -inf is a real bound: it excludes NaN. That
    // is why it appears among the premises.
    push(z, true, -INF);
    // Gives the compound term an interval without pushing a bound, so it adds no premise.
    trail.get_interval(sum);
    auto m = manager(0);
    fp::FpBoundElement const* bot = &dom.bottom;
    m->abduce(choice, trail, 0, bot, c, false, out);
    EXPECT_EQ(premises(), b(y, false, fl(3.0)) + b(z, true, fl(-INF)));
}

TEST_F(Abduction, SyntacticGeneralization) {
    fp::FpBoundsConstraint c;
    c.push_back(fp::FpBoundElement(x, true, fl(5.0)));
    c.push_back(fp::FpBoundElement(y, true, fl(7.0)));
    push(y, false, 2.0);
    auto m = manager(1);
    fp::FpBoundElement const* p = dom.new_bound(x, true, fl(5.0));
    m->abduce(choice, trail, 0, p, c, false, out);
    // The trail knows y <= 2, but refuting y >= 7 needs no more than y being below 7. The premise
    // is weakened to the float just under 7 without any search.
    EXPECT_EQ(premises(), b(y, false, step(7.0, false)));
    EXPECT_EQ(m->own_stats.syntactic_generalizations, 1u);
    EXPECT_GE(m->own_stats.time, 0.0);
}

// The trail of the choice heuristic's example: x >= 2.0 relaxes toward 1.0 and 0.0, y <= 4.0
// toward 5.0; x + 4 <= y keeps conflicting with x >= 1.0 but not with y <= 5.0.
class AbductionSearch : public Abduction {
  protected:
    void SetUp() override {
        Abduction::SetUp();
        push(x, true, 0.0);
        push(y, false, 5.0);
        // Set after exactly two pushes, so x >= 0 and y <= 5 form the root part and the three
        // later bounds are the ones that can be relaxed.
        choice.root_trail_size = 2;
        push(x, true, 1.0);
        push(y, false, 4.0);
        push(x, true, 2.0);
    }
    void run(fp::FpIntervalAbductionManager& m, double shift) {
        fp::FpTLitConstraint c(
            TheoryLit(mgr.make_fp_le(mgr.make_fp_add(rne(), x, num(shift)), y), false));
        fp::FpBoundElement const* bot = &dom.bottom;
        m.abduce(choice, trail, 4, bot, c, false, out);
    }
};

TEST_F(AbductionSearch, CheapFairRelaxesTheNewestStepFirst) {
    auto m = manager(1, true, 0, false);
    // With x >= 1 the literal still fails, as 1 + 4 = 5 is above 4. With x >= 0 it can hold, 4 <=
    // 4, and so it can with y <= 5, 5 <= 5.
    run(*m, 4.0);
    const std::vector<std::string> tx = tries(x), ty = tries(y);
    ASSERT_FALSE(tx.empty());
    ASSERT_FALSE(ty.empty());
    EXPECT_EQ(tx[0], fl(1.0).to_str());
    EXPECT_EQ(ty[0], fl(5.0).to_str());
    EXPECT_LT(log.str().find("Try relaxing from: MI(x"), log.str().find("Try relaxing from: MI(y"));
    EXPECT_NE(log.str().find("   OK"), std::string::npos);
    EXPECT_NE(log.str().find("   FAIL"), std::string::npos);
    // x is relaxed as far as the conflict allows (1.0 holds, 0.0 does not), y stays.
    EXPECT_EQ(premises(), b(x, true, fl(1.0)) + b(y, false, fl(4.0)));
    EXPECT_EQ(m->own_stats.search_generalizations, 1u);
}

TEST_F(AbductionSearch, AggressiveBudgets) {
    {
        auto m = manager(1, false, 1, false);
        // Even at the root bounds the literal would need 0 + 10 <= 5.
        run(*m, 10.0);  // every relaxation of x keeps the conflict
        const std::vector<std::string> tx = tries(x);
        ASSERT_EQ(tx.size(), 4u);  // three entries: three bisections, then the target
        // Each try halves the distance from the last accepted bound to the target 0: 2 to 1, 1 to
        // 0.5, 0.5 to 0.25.
        EXPECT_EQ(tx[0], fl(1.0).to_str());
        EXPECT_EQ(tx[1], fl(0.5).to_str());
        EXPECT_EQ(tx[2], fl(0.25).to_str());
        EXPECT_EQ(tx[3], fl(0.0).to_str());
        EXPECT_NE(premises().find(b(x, true, fl(0.0))), std::string::npos);
    }
    // Both still hold the first run's results, which tries() and premises() would mix with the
    // second's.
    log.str("");
    out.clear();
    auto m = manager(1, false, 0, false);  // unlimited: always bisects
    run(*m, 10.0);
    const std::vector<std::string> tx = tries(x);
    ASSERT_GT(tx.size(), 4u);
    EXPECT_EQ(tx[0], fl(1.0).to_str());
    // The fourth try is another halving, 0.25 to 0.125, where the limited run jumped to 0.
    EXPECT_EQ(tx[3], fl(0.125).to_str());
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
