// The propagation engine: projection queues, the pass loop and the single-propagation limit,
// unit propagation of disjunctions, rounding modes, the exact checks and the interval writes.
#include <algorithm>
#include <sstream>

#include "fpic_fixture.h"
#include "util/logger.h"

namespace tarn {
namespace fpictest {
namespace {

using fp::FpIcp;

// Holds one engine and the interval map it reads. icp.domain() shows the narrowed intervals while
// values keeps the input ones, so a test can compare the two to see what was deduced. Some tests
// build another FpIcp on the same dom to get an empty projection cache, fresh counters or another
// configuration.
class Engine : public FpicTest {
  protected:
    // Declared before icp, whose initialiser takes it: members are initialised in declaration
    // order.
    fp::FpIntervalDomain dom{&mgr};
    FpIcp icp{nullptr, dom, true, 1};
    fp::FpValueElement values;
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* z = var("z");

    // Lets a test call icp.domain() or a single check directly, without going through check_sat,
    // which is handed the state.
    void SetUp() override { icp.current = &values; }

    // The queue's projection names; runs of equal sort keys are compared as sets, so each run
    // [from, to) is sorted here.
    std::vector<std::string> queue_names(std::vector<std::pair<int, int>> ties = {}) {
        // Each pair in ties must lie inside the queue. Entries outside the ranges keep their
        // position, so their order is still checked.
        std::vector<std::string> n;
        for (FpIcp::ProjConstr* c : icp.queue) n.push_back(FpIcp::proj_name(c->proj));
        for (auto r : ties) std::sort(n.begin() + r.first, n.begin() + r.second);
        return n;
    }
    std::string dom_ends(Term_ const* t) { return ends(icp.domain(t)); }
};

TEST_F(Engine, QueuesOfASumUnderAComparison) {
    Term_ const* atom = mgr.make_fp_lt(mgr.make_fp_add(rne(), x, y), z);
    icp.init_propagation(TheoryLit(atom, false));
    // The sum is computed first, then both sides of the comparison are narrowed, then the sum is
    // carried back to x and y: 1 + 2 + 2 = 5 entries.
    EXPECT_EQ(queue_names({{1, 3}, {3, 5}}),
              (std::vector<std::string>{"proj_add_direct", "proj_lt_arg1", "proj_lt_arg2",
                                        "proj_add_inv1", "proj_add_inv2"}));
    // Initialised again: the same entries, nothing new built.
    const std::size_t built = icp.projections.find(TheoryLit(atom, false))->second.size();
    // The second call has to refill the queue, not append to it: 5 entries, not 10.
    icp.init_propagation(TheoryLit(atom, false));
    EXPECT_EQ(icp.queue.size(), 5u);
    EXPECT_EQ(icp.projections.find(TheoryLit(atom, false))->second.size(), built);

    // The negated literal in a fresh engine: the inverse entries run before and after the atom's.
    FpIcp e(nullptr, dom, true, 1);
    e.current = &values;
    e.init_propagation(TheoryLit(atom, true));
    std::vector<std::string> n;
    for (FpIcp::ProjConstr* c : e.queue) n.push_back(FpIcp::proj_name(c->proj));
    for (auto r : {std::make_pair(1, 3), std::make_pair(3, 5), std::make_pair(5, 7)})
        std::sort(n.begin() + r.first, n.begin() + r.second);
    // The inverse pair occurs twice, on both sides of the negated comparison: 1 + 2 + 2 + 2 = 7
    // entries.
    EXPECT_EQ(n, (std::vector<std::string>{"proj_add_direct", "proj_add_inv1", "proj_add_inv2",
                                           "proj_lt_neg_arg1", "proj_lt_neg_arg2", "proj_add_inv1",
                                           "proj_add_inv2"}));
    for (FpIcp::ProjConstr* c : e.queue) {
        // Entries with a term belong to the operation and carry the positive literal, although the
        // negated one was initialised; those without a term carry the negated literal.
        EXPECT_EQ(c->lit, c->data.term ? TheoryLit(atom, false) : TheoryLit(atom, true));
        EXPECT_EQ(c->inverse,
                  std::string(FpIcp::proj_name(c->proj)).find("inv") != std::string::npos);
    }
}

TEST_F(Engine, InnerOperationsFirst) {
    Term_ const* w = var("w");
    Term_ const* prod = mgr.make_fp_mul(rne(), x, y);
    Term_ const* sum = mgr.make_fp_add(rne(), prod, z);
    // The expected order below follows the term ids: the product is built before the sum that uses
    // it, so its id is lower.
    ASSERT_LT(prod->get_id(), sum->get_id());
    icp.init_propagation(TheoryLit(mgr.make_equal(sum, w), false));
    // The first two places are outside the ties, so multiplication before addition is checked
    // exactly. Among the inverse entries it shows from the separate ranges {4, 6} and {6, 8}.
    EXPECT_EQ(queue_names({{2, 4}, {4, 6}, {6, 8}}),
              (std::vector<std::string>{"proj_mul_direct", "proj_add_direct", "proj_eq_arg1",
                                        "proj_eq_arg2", "proj_mul_inv1", "proj_mul_inv2",
                                        "proj_add_inv1", "proj_add_inv2"}));
    // Without inverse projections only the forward ones and the atom's.
    FpIcp fwd(nullptr, dom, false, 1);
    fwd.current = &values;
    fwd.init_propagation(TheoryLit(mgr.make_equal(sum, w), false));
    // Of the 8 entries above, the four inverse ones drop out.
    EXPECT_EQ(fwd.queue.size(), 4u);
}

TEST_F(Engine, UnsupportedOperatorsAndAtoms) {
    // The square root adds no projection of its own, yet the comparison above it still gets both
    // of its entries.
    icp.init_propagation(TheoryLit(mgr.make_fp_le(mgr.make_fp_sqrt(rne(), x), y), false));
    EXPECT_EQ(queue_names({{0, 2}}), (std::vector<std::string>{"proj_le_arg1", "proj_le_arg2"}));

    const TheoryLit neg(mgr.make_fp_isneg(x), false);
    try {
        icp.init_propagation(neg);
        FAIL() << "no error";
    } catch (const FpIcp::error& e) {
        EXPECT_STREQ(e.what(), "unsupported operation: fp.isNegative");
    }
    // The throw must leave no entry behind, since a later call could find it and take it for a
    // finished list.
    EXPECT_EQ(icp.projections.find(neg), icp.projections.end());
}

TEST_F(Engine, PassLimit) {
    fp::FpTLitConstraint lit(TheoryLit(mgr.make_fp_le(x, y), false));
    for (int limit : {1, 0}) {
        // A fresh engine per limit, because the counters are compared as absolute numbers.
        FpIcp e(nullptr, dom, true, 1);
        set(values, x, 1.0, 5.0);
        set(values, y, 0.0, 3.0);
        EXPECT_TRUE(e.check_sat(values, lit, limit, false));
        // One pass tries both projections of x <= y and both narrow: x from [1, 5] to [1, 3], y
        // from [0, 3] to [1, 3]. Limit 0 goes on to a second pass that changes nothing, hence 4
        // attempts but still 2 propagations.
        EXPECT_EQ(e.get_stats().attempts, limit == 1 ? 2u : 4u);
        EXPECT_EQ(e.get_stats().propagations, 2u);
        EXPECT_EQ(ends(e.domain(x)), ends(1.0, 3.0));
        EXPECT_EQ(ends(e.domain(y)), ends(1.0, 3.0));
        // The caller's state is untouched.
        EXPECT_EQ(ends(values[x]), ends(1.0, 5.0));
    }
}

TEST_F(Engine, SinglePropagationLimit) {
    Logger log;
    std::ostringstream out;
    log.out = &out;
    log.verbosity = 3;
    log.enable_section("FPACDCL");
    FpIcp e(&log, dom, true, 1);
    e.set_single_propoagation_limit(2);
    fp::FpTLitConstraint zx(TheoryLit(mgr.make_fp_iszero(x), false));
    fp::FpTLitConstraint zy(TheoryLit(mgr.make_fp_iszero(y), false));
    auto run = [&](const fp::FpTLitConstraint& c, Term_ const* t) {
        // Starting without intervals makes the zero test narrow its variable anew in each run; on
        // an x that is already [-0, +0] there would be nothing to deduce.
        values.clear();
        // The result is true even when the limit suppresses the deduction, so the changed layer
        // has to tell the two cases apart.
        EXPECT_TRUE(e.check_sat(values, c, 1, true));
        return e.changed.find(t) != nullptr;
    };
    EXPECT_TRUE(run(zx, x));
    EXPECT_TRUE(run(zx, x));
    EXPECT_TRUE(run(zx, x));
    EXPECT_EQ(out.str().find("Not deducing"), std::string::npos);
    // The first deduction does not count toward the chain: the fourth in a row is reported as size
    // 3, above the limit of 2, and x is left alone.
    EXPECT_FALSE(run(zx, x));
    EXPECT_NE(out.str().find("Not deducing x because detected chain of size 3 (limit is 2)"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("------------------ BEGIN PROPAGATION -------------"),
              std::string::npos);
    EXPECT_TRUE(run(zy, y));  // another variable restarts the chain
    EXPECT_TRUE(run(zx, x));
    // With a zero or negative limit, five repeats in a row still deduce.
    for (int limit : {0, -1}) {
        e.set_single_propoagation_limit(limit);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(run(zx, x));
    }
}

TEST_F(Engine, Disjunctions) {
    struct Row {
        const char* name;
        double xlo, xhi;
        bool expected;
        std::string x_after;
    } rows[] = {
        {"raises x", 0.0, 5.0, true, ends(2.0, 5.0)},
        {"both false", 0.0, 1.0, false, ends(0.0, 1.0)},
        {"x holds", 2.0, 5.0, true, ends(2.0, 5.0)},
    };
    // The disjunction x >= 2 or y <= 0; the flag true marks a lower bound. With y in [1, 3] the
    // second part is false in each row, so x alone decides.
    fp::FpBoundsConstraint c;
    c.emplace_back(x, true, fl(2.0));
    c.emplace_back(y, false, fl(0.0));
    for (const Row& r : rows) {
        set(values, x, r.xlo, r.xhi);
        set(values, y, 1.0, 3.0);
        // The row's name selects the expectation here, and its first letter does so for the
        // changed count below, so renaming a row alters what is checked. The first row is unit
        // because x >= 2 is undecided on [0, 5] and the other bound is false.
        EXPECT_EQ(icp.is_unit(values, c), std::string(r.name) == "raises x") << r.name;
        EXPECT_EQ(icp.check_sat(values, c, 1, false), r.expected) << r.name;
        // In the failing row x stays [0, 1]: the conflict shows in the return value, and no empty
        // interval is written.
        EXPECT_EQ(dom_ends(x), r.x_after) << r.name;
        EXPECT_EQ(dom_ends(y), ends(1.0, 3.0)) << r.name;
        EXPECT_EQ(icp.changed.size(), r.name[0] == 'r' ? 1u : 0u) << r.name;
    }
    fp::FpBoundsConstraint empty;
    // An empty disjunction has no bound that could hold, so it is a conflict and not a unit.
    EXPECT_FALSE(icp.check_sat(values, empty, 1, false));
    EXPECT_FALSE(icp.is_unit(values, empty));
    // A bound on a term without an interval counts as true.
    fp::FpBoundsConstraint other;
    other.emplace_back(z, true, fl(1.0));
    EXPECT_TRUE(icp.check_sat(values, other, 1, false));
    EXPECT_FALSE(icp.is_unit(values, other));
    fp::FpTLitConstraint lit(TheoryLit(mgr.make_fp_isnan(x), false));
    // The literal counts as unit even though x is [2, 5] from the last row, which already rules
    // out NaN.
    EXPECT_TRUE(icp.is_unit(values, lit));
}

TEST_F(Engine, RoundingModes) {
    Term_ const* rm = var("rm", mgr.get_fprounding_type());
    // With no value set, true gives 3 and false gives 2, which by the table below round toward
    // minus and plus infinity. Results rounded in these two directions enclose those of all four
    // modes.
    EXPECT_EQ(icp.get_rounding(rm, true), 3u);
    EXPECT_EQ(icp.get_rounding(rm, false), 2u);
    icp.set_rounding_value(rm, 1);
    EXPECT_EQ(icp.get_rounding(rm, true), 1u);
    EXPECT_EQ(icp.get_rounding(rm, false), 1u);
    Term_ const* consts[] = {mgr.make_fprounding_even(), mgr.make_fprounding_zero(),
                             mgr.make_fprounding_plus_inf(), mgr.make_fprounding_minus_inf()};
    for (unsigned m = 0; m < 4; ++m) {
        EXPECT_EQ(icp.get_rounding(consts[m], true), m);
        EXPECT_EQ(icp.get_rounding(consts[m], false), m);
    }
}

TEST_F(Engine, ExactChecks) {
    Term_ const* t = mgr.make_fp_add(rne(), x, y);
    FpIcp::ProjData d;
    d.term = t, d.x = x, d.y = y, d.rounding = rne();
    set(values, x, 1.0, 1.0);
    set(values, y, 2.0, 2.0);
    // The exact sum is 1 + 2 = 3. The full range shrinks to {3}. [4, 8] leaves 3 out, so t becomes
    // empty, shown as a lower end of 2^-149 above an upper end of +0. [0, 8] contains 3 and narrow
    // is false, so nothing is written; {3} is already exact.
    struct Row {
        double lo, hi;
        bool narrow, reports;
        std::string after;
    } rows[] = {
        {NaN, INF, true, true, ends(3.0, 3.0)},
        {4.0, 8.0, true, true, ends(fl(0x1p-149), fl(0.0))},
        {0.0, 8.0, false, false, ends(0.0, 8.0)},
        {3.0, 3.0, true, false, ends(3.0, 3.0)},
    };
    for (const Row& r : rows) {
        // Entries in the changed layer hide those in values, so without this clear the interval
        // set for the new row would not be seen.
        icp.changed.clear();
        set(values, t, r.lo, r.hi);
        EXPECT_EQ(icp.check_op_conflict(FpIcp::OP_ADD, t, d, r.narrow), r.reports ? t : nullptr);
        EXPECT_EQ(dom_ends(t), r.after);
        EXPECT_EQ(icp.changed.empty(), !r.reports);
    }
    // An unknown mode or a non-singleton argument: nothing.
    icp.changed.clear();
    set(values, t, NaN, INF);
    d.rounding = var("rm", mgr.get_fprounding_type());
    EXPECT_EQ(icp.check_op_conflict(FpIcp::OP_ADD, t, d, true), nullptr);
    // The known mode is put back so that the next null result is due to y's [2, 3] alone.
    d.rounding = rne();
    set(values, y, 2.0, 3.0);
    EXPECT_EQ(icp.check_op_conflict(FpIcp::OP_ADD, t, d, true), nullptr);
    EXPECT_TRUE(icp.changed.empty());
}

TEST_F(Engine, SpecialValuesAndNan) {
    // [-1, 1] contains -0 and shrinks to it. [+0, 1] does not, because -0 is ordered below +0, so
    // x becomes empty. {-0} needs no write.
    struct Row {
        double lo, hi;
        bool reports;
        std::string after;
    } rows[] = {
        {-1.0, 1.0, true, ends(-0.0, -0.0)},
        {0.0, 1.0, true, ends(fl(0x1p-149), fl(0.0))},
        {-0.0, -0.0, false, ends(-0.0, -0.0)},
    };
    for (const Row& r : rows) {
        icp.changed.clear();
        set(values, x, r.lo, r.hi);
        EXPECT_EQ(icp.check_set_special(x, FpIcp::SPECIAL_MINUS_ZERO), r.reports ? x : nullptr);
        EXPECT_EQ(dom_ends(x), r.after);
    }
    icp.changed.clear();
    set(values, x, NaN, 5.0);
    // NaN is ordered below -inf, so ruling it out moves the lower end from NaN to -inf and keeps
    // the 5.
    icp.set_nan(x, false);
    EXPECT_EQ(dom_ends(x), ends(-INF, 5.0));
    icp.changed.clear();
    set(values, x, 1.0, 5.0);
    icp.set_nan(x, false);
    EXPECT_TRUE(icp.changed.empty());
    // With true an interval that may be NaN becomes {NaN}; one without NaN becomes empty.
    icp.set_nan(x, true);
    EXPECT_TRUE(icp.domain(x).is_empty());
    icp.changed.clear();
    set(values, x, NaN, 5.0);
    icp.set_nan(x, true);
    EXPECT_EQ(dom_ends(x), ends(NaN, NaN));
    icp.set_empty(y);
    EXPECT_TRUE(icp.domain(y).is_empty());
}

// The changed layer keeps its slots across check_sat calls.
TEST_F(Engine, ChangedLayerIsReused) {
    // The sum is at least 2, so z must lie above 2; z is at most 3, so the sum must lie below 3.
    // Both the sum and z therefore change.
    fp::FpTLitConstraint lit(TheoryLit(mgr.make_fp_lt(mgr.make_fp_add(rne(), x, y), z), false));
    set(values, x, 1.0, 2.0);
    set(values, y, 1.0, 2.0);
    set(values, z, 0.0, 3.0);
    std::size_t first = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(icp.check_sat(values, lit, 1, false));
        if (i == 0) first = icp.changed.size();
        // Each call starts from the same values, so the count must not move; entries left over
        // from the previous call could add to it or hide a deduction.
        EXPECT_EQ(icp.changed.size(), first);
        EXPECT_EQ(ends(values[z]), ends(0.0, 3.0));
    }
    EXPECT_GE(first, 2u);
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
