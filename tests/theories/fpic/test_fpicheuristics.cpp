/*
 * Checks how the search picks its next decision and how it gathers the bounds that may be worth
 * relaxing. Decision tests write a variable order and intervals straight into the shared objects,
 * then ask the heuristic for a bound; since that bound is not pushed, intervals change only when a
 * test rewrites them. Fixed rules handle NaN, infinite ends and sign changes, while other open
 * intervals are split using a seeded generator whose sequence is checked too. The last tests cover
 * search frames, first filled by hand and then built from a trail.
 */
#include <gtest/gtest.h>

#include "fpic_fixture.h"
#include "theories/fpic/fpicheuristics.h"
#include "theories/fpic/fpicsteps.h"

namespace tarn {
namespace fpictest {
namespace {

class Heuristics : public FpicTest {
  protected:
    fp::FpIntervalDomain dom{&mgr};
    fp::FpBoundsTrail trail{dom};
    fp::FpDecDepManager order{&mgr};
    // Built from the three members above it, so it must be declared after them. Later edits to the
    // trail and the order are visible to it.
    fp::FpIntervalDecisionHeuristic dh{dom, trail, order};

    Term_ const* x = var("x");
    Term_ const* y = var("y");

    // Writes the order directly instead of computing it from atoms; the first first_dependent
    // entries count as independent.
    void vars(std::vector<Term_ const*> v, std::size_t first_dependent) {
        order.order = v;
        order.first_dependent = first_dependent;
    }
    // Overwrites both ends in place without pushing a bound, so a test can also widen an interval
    // again.
    void box(Term_ const* t, double lo, double hi) {
        fp::FpValueInterval& i = trail.get_interval(t);
        i.lower() = fl(lo);
        i.upper() = fl(hi);
    }
    // The address of the domain's top element is the signal that no variable is left to decide.
    std::string decide() {
        fp::FpBoundElement const* e = dh.decide();
        return e == &dom.top ? "top" : e->to_str();
    }
    static std::string bound(Term_ const* t, bool lower, const IEEEFloat& v) {
        return fp::FpBoundElement(t, lower, v).to_str();
    }
};

TEST_F(Heuristics, RulesBeforeSplits) {
    const IEEEFloat max = IEEEFloat::max_value(f32());
    IEEEFloat min = max;
    min.self_neg();
    struct Case {
        double lo, hi;
        std::string expected;
    };
    // The first rule that fits wins: exclude NaN, then pull an infinite lower end to the smallest
    // finite value, then an infinite upper end to the largest, then split at zero. For [-inf,
    // +inf] the lower end therefore goes first, and [-0, +0] is cut at +0.
    const std::vector<Case> cases = {
        {NaN, INF, bound(x, true, fl(-INF))}, {NaN, 1.0, bound(x, true, fl(-INF))},
        {-INF, INF, bound(x, true, min)},     {-5.0, INF, bound(x, false, max)},
        {-INF, 3.0, bound(x, true, min)},     {-0.0, 0.0, bound(x, true, fl(0.0))},
        {-3.0, 2.0, bound(x, true, fl(0.0))},
    };
    vars({x}, 1);
    for (const Case& c : cases) {
        box(x, c.lo, c.hi);
        EXPECT_EQ(decide(), c.expected) << c.lo << " " << c.hi;
    }
    box(x, 2.0, 2.0);
    // Counts the cells before a call that has nothing to decide, so a cell allocated and then
    // abandoned would show up.
    const std::size_t live = dom.live_bounds();
    EXPECT_EQ(decide(), "top");
    EXPECT_EQ(dom.live_bounds(), live);
}

TEST_F(Heuristics, FirstCandidateInOrderAndDependentsLast) {
    vars({x, y}, 1);
    box(x, NaN, 1.0);
    box(y, -INF, 2.0);
    EXPECT_EQ(decide(), bound(x, true, fl(-INF)));
    box(x, 1.0, 1.0);  // independent part decided: the dependent y is next
    IEEEFloat min = IEEEFloat::max_value(f32());
    min.self_neg();
    EXPECT_EQ(decide(), bound(y, true, min));
    // Reopening x takes the choice back from y, although y is still undecided.
    box(x, 0.5, 1.0);
    EXPECT_EQ(decide().find("MI(x"), 0u);  // y waits while x is open
}

TEST_F(Heuristics, SplitsCycleAndReplay) {
    Term_ const* z = var("z");
    vars({x, y, z}, 3);
    auto run = [&]() {
        // A new heuristic on each run restarts the generator and the cycle position, which makes
        // the two runs comparable.
        fp::FpIntervalDecisionHeuristic h(dom, trail, order);
        std::vector<Term_ const*> picked;
        for (int i = 0; i < 5; ++i) {
            fp::FpBoundElement const* e = h.decide();
            picked.push_back(e->term());
            // The decided value lies strictly inside, on a side that narrows.
            const fp::FpValueInterval& iv = trail.get_interval(e->term());
            EXPECT_TRUE(e->is_lower() ? fp::val_lt(iv.lower(), e->value)
                                      : fp::val_lt(e->value, iv.upper()));
        }
        return picked;
    };
    box(x, 1.0, 2.0);
    box(y, 1.0, 2.0);
    box(z, 1.0, 2.0);
    const std::vector<Term_ const*> a = run();
    // After the first (random) pick the decisions cycle in order.
    for (std::size_t i = 1; i < a.size(); ++i) {
        const auto prev = std::find(order.order.begin(), order.order.end(), a[i - 1]);
        // The step wraps around: after z at index 2 comes (2 + 1) % 3 = 0, which is x.
        const std::size_t next = (prev - order.order.begin() + 1) % 3;
        EXPECT_EQ(a[i], order.order[next]);
    }
    EXPECT_EQ(run(), a);  // seeded with 42 every time
}

TEST_F(Heuristics, GeneratorIsTheDrand48Sequence) {
    std::uint64_t s = 42;
    for (int i = 0; i < 100; ++i) {
        // The product may overflow 64 bits harmlessly: unsigned arithmetic wraps modulo 2^64, and
        // the mask keeps only the low 48 bits, which the wrap leaves correct.
        s = (s * 0x5DEECE66Dull + 11) & ((std::uint64_t(1) << 48) - 1);
        // A draw is the upper 32 bits of the 48-bit state.
        ASSERT_EQ(dh.next_draw(), static_cast<std::uint32_t>(s >> 16)) << i;
    }
}

TEST_F(Heuristics, TightSplitTakesTheNarrowingSide) {
    vars({x}, 1);
    IEEEFloat hi = fl(1.0);
    // Moves hi to the neighbour of 1.0, so no value lies strictly between the ends. Only x >= hi
    // or x <= 1.0 narrows this interval; x >= 1.0 or x <= hi would make no progress.
    fp::packed_step(hi, true);
    fp::FpValueInterval& i = trail.get_interval(x);
    i.lower() = fl(1.0);
    i.upper() = hi;
    for (int k = 0; k < 8; ++k) {
        fp::FpIntervalDecisionHeuristic h(dom, trail, order);
        // Eight different seeds vary the draws, so the result does not hang on a single random
        // choice.
        h.seed = 42 + k;
        fp::FpBoundElement const* e = h.decide();
        EXPECT_TRUE(e->is_lower() ? fp::val_lt(i.lower(), e->value) : fp::val_lt(e->value, hi));
    }
}

TEST_F(Heuristics, FrameLimits) {
    fp::FpIntervalSearchFrame f(true, x, fl(9.0));
    EXPECT_TRUE(f.max_limit.is_nan());
    f.push_limit(7, fl(2.0));
    EXPECT_TRUE(fp::val_eq(f.max_limit, fl(2.0)));
    f.push_limit(3, fl(1.0));
    f.set_max_limit(fl(0.5));
    // Limits are pushed from the newest trail position to the oldest. Fixing reverses them and
    // gives each position the next older value: 7 takes 1.0 from 3, 3 takes the maximum 0.5, and a
    // new entry at -1 takes 0.5 as well.
    f.fix_limits();
    ASSERT_EQ(f.limits.size(), 3u);
    const std::vector<std::pair<int, double>> expected = {{-1, 0.5}, {3, 0.5}, {7, 1.0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.limits[i].first, expected[i].first);
        EXPECT_TRUE(fp::val_eq(f.limits[i].second, fl(expected[i].second))) << i;
    }
    EXPECT_FALSE(f.max_limit_inf());
    EXPECT_EQ(f.to_str(), "S[" + f.bound.to_str() + ", " + fl(1.0).to_str() + ", 7, 3, 0]");

    fp::FpIntervalSearchFrame g(false, x, fl(1.0));
    g.fix_limits();
    ASSERT_EQ(g.limits.size(), 1u);
    EXPECT_TRUE(g.max_limit_inf());  // (-1, +inf)
    // +inf was the weakest upper limit, so the frame counted as unlimited. With -inf stored
    // instead it no longer does, which shows that the sign matters and that the stored entry is
    // consulted.
    g.limits[0].second = fl(-INF);
    EXPECT_FALSE(g.max_limit_inf());
    fp::FpIntervalSearchFrame h(true, x, fl(1.0));
    h.fix_limits();
    EXPECT_TRUE(h.max_limit_inf());  // (-1, NaN)
}

TEST_F(Heuristics, CandidatesFromTheTrail) {
    Term_ const* z = var("z");
    fp::FpIntervalChoiceHeuristic ch(dom, trail);
    auto push = [&](Term_ const* t, bool lower, double v) {
        trail.push(dom.new_bound(t, lower, fl(v)));
    };
    fp::FpValueElement state;
    set(state, x, 0.0, 0.0);
    set(state, y, 0.0, 0.0);
    EXPECT_TRUE(ch.get_search_candidates(state).empty());  // empty trail
    push(x, true, 0.0);
    push(y, false, 5.0);
    // The first two bounds now count as root bounds. They supply the outermost limits but get no
    // entry of their own.
    ch.root_trail_size = 2;
    push(x, true, 1.0);
    push(y, false, 4.0);
    push(x, true, 2.0);
    push(z, true, 1.0);
    auto frames = ch.get_search_candidates(state);
    ASSERT_EQ(frames.size(), 2u);
    // The order of the frames is not part of what is tested, so x's frame is moved to the front.
    if (frames[0].bound.term() != x) std::swap(frames[0], frames[1]);
    auto limits = [](const fp::FpIntervalSearchFrame& f) {
        std::string s;
        for (const auto& l : f.limits)
            s += "(" + std::to_string(l.first) + "," + l.second.to_str() + ")";
        return s;
    };
    auto show = [](std::vector<std::pair<int, double>> v) {
        std::string s;
        for (auto& l : v) s += "(" + std::to_string(l.first) + "," + fl(l.second).to_str() + ")";
        return s;
    };
    EXPECT_EQ(frames[0].bound.to_str(), bound(x, true, fl(2.0)));
    // Each position is one past the trail index of a bound on x, paired with the value in force
    // before it: x >= 1 at index 2 gives (3, 0) and x >= 2 at index 4 gives (5, 1).
    EXPECT_EQ(limits(frames[0]), show({{-1, 0.0}, {3, 0.0}, {5, 1.0}}));
    EXPECT_EQ(frames[1].bound.to_str(), bound(y, false, fl(4.0)));
    EXPECT_EQ(limits(frames[1]), show({{-1, 5.0}, {4, 5.0}}));
    EXPECT_FALSE(frames[0].max_limit_inf());
    // Candidates are limited to terms in the given state. That is why z had no frame above and why
    // an empty state yields none.
    EXPECT_TRUE(ch.get_search_candidates(fp::FpValueElement()).empty());
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
