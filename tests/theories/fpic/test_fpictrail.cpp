// Value intervals and the bounds trail: initialisation, NaN status, pushes and exact undo,
// the conflict term, printed forms and the debug dump.
#include <sstream>

#include "fpic_fixture.h"

namespace tarn {
namespace fpictest {
namespace {

// Each test drives one trail over one domain. text builds the expected printed form: the two ends
// followed by a number, which is 1 for a term without pushed bounds and 2 after one bound that
// tightens it.
class Trail : public FpicTest {
  protected:
    // Must stay above trail, which is constructed from it: members are initialised in declaration
    // order and destroyed in reverse.
    fp::FpIntervalDomain dom{&mgr};
    fp::FpBoundsTrail trail{dom};
    Term_ const* x = var("x");

    // lower picks the end to tighten, so push(x, true, 1.0) asks for x >= 1 and push(x, false,
    // -1.0) for x <= -1.
    void push(Term_ const* t, bool lower, double v) { trail.push(dom.new_bound(t, lower, fl(v))); }
    static std::string text(double lo, double hi, int count) {
        return ends(lo, hi) + std::to_string(count);
    }
};

TEST_F(Trail, FreshVariableAndNumerals) {
    // NaN is ordered below -inf, so [NaN, +inf] is the whole type and whether x is NaN stays
    // undecided.
    const FpValueInterval& i = trail.get_interval(x);
    EXPECT_EQ(i.to_str(), text(NaN, INF, 1));
    EXPECT_EQ(i.get_nan(), l_Undef);
    EXPECT_FALSE(i.singleton());

    const FpValueInterval& n = trail.get_interval(num(2.5));
    EXPECT_EQ(n.to_str(), text(2.5, 2.5, 1));
    EXPECT_EQ(n.get_nan(), l_False);
    EXPECT_TRUE(n.singleton());
    const FpValueInterval& nn = trail.get_interval(num(NaN));
    EXPECT_EQ(nn.get_nan(), l_True);

    // A term of another type gets the empty format.
    const FpValueInterval& b = trail.get_interval(var("p", mgr.get_bool_type()));
    EXPECT_EQ(b.lower().get_format(), IEEEFloat::format(0, 0));
    EXPECT_EQ(FpValueInterval().to_str(), "[EMPTY]");
}

TEST_F(Trail, PushAndPopRestoreExactly) {
    push(x, true, 1.0);
    // The weaker bound still opens an entry of its own. That is why one term is recorded as pushed
    // while two bounds are live, and why two pops are needed below.
    push(x, true, 0.5);  // not tighter: nothing pushed
    EXPECT_EQ(trail.get_interval(x).to_str(), text(1.0, INF, 2));
    EXPECT_EQ(trail.pushed_terms.size(), 1u);
    EXPECT_EQ(dom.live_bounds(), 2u);
    // Undoes only the entry of the 0.5 bound, so the interval keeps its lower end 1 and its number
    // 2.
    trail.pop();
    EXPECT_EQ(trail.get_interval(x).to_str(), text(1.0, INF, 2));
    trail.pop();
    EXPECT_EQ(trail.get_interval(x).to_str(), text(NaN, INF, 1));
    EXPECT_TRUE(trail.elements.empty() && trail.entry_marks.empty());
    EXPECT_EQ(dom.live_bounds(), 0u);

    // top and bottom are pushed and popped but never recycled.
    trail.push(&dom.top);
    trail.pop();
    EXPECT_EQ(dom.live_bounds(), 0u);
}

TEST_F(Trail, ConflictTermSetAndCleared) {
    push(x, true, 1.0);
    push(x, false, -1.0);
    EXPECT_EQ(trail.conflict_term, x);
    // The ends are now 1 and -1. With a lower end above NaN the status is false, even though no
    // value is left.
    EXPECT_EQ(trail.get_interval(x).get_nan(), l_False);  // empty
    // One pop takes back just the upper bound that caused the conflict, and the earlier lower
    // bound 1 survives.
    trail.pop();
    EXPECT_EQ(trail.conflict_term, nullptr);
    EXPECT_EQ(trail.get_interval(x).to_str(), text(1.0, INF, 2));
}

TEST_F(Trail, NanBounds) {
    // NaN is the least element, so x >= NaN holds for every value and excludes nothing.
    push(x, true, NaN);  // never tightens
    EXPECT_TRUE(trail.pushed_terms.empty());
    // As an upper bound NaN is the tightest of all, leaving exactly one value. The interval is not
    // empty, so there is no conflict.
    push(x, false, NaN);  // lower end NaN: {NaN}
    EXPECT_EQ(trail.get_interval(x).to_str(), text(NaN, NaN, 2));
    EXPECT_EQ(trail.conflict_term, nullptr);

    Term_ const* y = var("y");
    // A lower end of -inf already removes NaN, so the upper bound NaN that follows has nothing
    // left to keep.
    push(y, true, -INF);
    push(y, false, NaN);  // excludes NaN already: empty
    EXPECT_EQ(trail.conflict_term, y);

    // Negating x <= NaN steps the canonical NaN up to -inf.
    IEEEFloat v = fl(NaN);
    v.packed_next(true);
    EXPECT_EQ(v.to_str(), fl(-INF).to_str());
}

TEST_F(Trail, NanStatusAndSingletonTable) {
    struct Row {
        double lo, hi;
        lbool nan;
        bool single;
    } rows[] = {
        {-0.0, 0.0, l_False, false}, {NaN, -INF, l_Undef, false}, {NaN, NaN, l_True, true},
        {1.0, -1.0, l_False, false}, {2.0, 2.0, l_False, true},   {NaN, INF, l_Undef, false},
    };
    // The status follows from the ends: a lower end above NaN gives false, both ends NaN give
    // true, and NaN with a higher upper end stays open. From -0 to +0 is no singleton because the
    // zeros count as two values, and neither is the empty interval from 1 to -1.
    for (const Row& r : rows) {
        FpValueInterval i;
        i.init(f32());
        i.lower() = fl(r.lo);
        i.upper() = fl(r.hi);
        EXPECT_EQ(i.get_nan(), r.nan) << ends(i);
        EXPECT_EQ(i.singleton(), r.single) << ends(i);
    }
    EXPECT_EQ(FpValueInterval().get_nan(), l_Undef);
    EXPECT_FALSE(FpValueInterval().singleton());
}

TEST_F(Trail, DebugDumpFilter) {
    Term_ const* y = var("y");
    Symbol const* f = mgr.make_symbol("f", mgr.get_function_type({f32t}, f32t));
    Term_ const* fx = mgr.make_uninterpreted_function(f, {x});
    Term_ const* sum = mgr.make_fp_add(rne(), x, y);
    Term_ const* ite = mgr.make_term_ite(var("p", mgr.get_bool_type()), x, y);
    // No bound is pushed in this test; asking for the interval is what enters a term into the
    // trail.
    for (Term_ const* t : {sum, fx, num(1.0), ite, y, x}) trail.get_interval(t);

    testing::internal::CaptureStdout();
    // With the filter on, variables, function applications and ite terms are listed, while the sum
    // and the numeral are left out.
    trail.debug_dump(true);
    const std::string vars = testing::internal::GetCapturedStdout();
    std::string expected = "BEGIN VALUE DOMAIN\n";
    std::vector<Term_ const*> kept = {x, y, fx, ite};
    // The dump lists terms in term_lt order, not in the order they were first asked for.
    std::sort(kept.begin(), kept.end(), term_lt);
    for (Term_ const* t : kept)
        expected += " " + t->to_shallow_str() + " := " + text(NaN, INF, 1) + "\n";
    expected += "END VALUE DOMAIN\n";
    EXPECT_EQ(vars, expected);

    testing::internal::CaptureStdout();
    trail.debug_dump(false);
    const std::string all = testing::internal::GetCapturedStdout();
    EXPECT_NE(all.find(sum->to_shallow_str()), std::string::npos);
    EXPECT_NE(all.find(" := " + text(1.0, 1.0, 1)), std::string::npos);

    // The element's own text: one line per entry.
    const std::string el = fp::to_str(trail.values);
    EXPECT_NE(el.find("x{" + std::to_string(x->get_id()) + "} := " + text(NaN, INF, 1) + "\n"),
              std::string::npos);
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
