// Bounds, constraints and the float-interval domain: strength order, redundant bounds of a
// disjunction, constraint copies, printed forms and the release of live cells.
#include <memory>
#include <sstream>

#include "fpic_fixture.h"

namespace tarn {
namespace fpictest {
namespace {

using fp::FpBoundElement;

// Records notify_redundant calls as "removed <- kept" texts.
struct Recorder {
    std::vector<std::string> log;
    // Both bounds are turned into text during the call, so the log does not depend on what later
    // happens to their cells.
    void notify_redundant(FpBoundElement const* removed, FpBoundElement const* kept) {
        log.push_back(removed->to_str() + " <- " + kept->to_str());
    }
};

class Domain : public FpicTest {
  protected:
    fp::FpIntervalDomain dom{&mgr};
    Term_ const* x = var("x");
    Term_ const* y = var("y");

    // Each call takes a new cell from the domain, so two calls with equal arguments give different
    // pointers. Tests below rely on this when they compare vectors of pointers.
    FpBoundElement const* ge(Term_ const* t, double v) { return dom.new_bound(t, true, fl(v)); }
    FpBoundElement const* le(Term_ const* t, double v) { return dom.new_bound(t, false, fl(v)); }
    static std::string mi(const char* t, const char* op, double v) {
        return std::string("MI(") + t + op + fl(v).to_str() + ")";
    }
};

// leq(a, b) holds when a is at least as strong as b: x >= 2 implies x >= 1, bottom implies
// everything and top is implied by everything. Values are ordered NaN, -inf, ..., -0, +0, ..., so
// NaN gives the weakest lower bound but the strongest upper bound.
TEST_F(Domain, LeqTable) {
    struct Row {
        FpBoundElement const* a;
        FpBoundElement const* b;
        bool expected;
    } rows[] = {
        {&dom.bottom, &dom.top, true},   {ge(x, 1.0), &dom.top, true},
        {&dom.bottom, le(y, 1.0), true}, {ge(x, 2.0), ge(x, 1.0), true},
        {ge(x, 1.0), ge(x, 2.0), false}, {le(x, 1.0), le(x, 2.0), true},
        {le(x, 2.0), le(x, 1.0), false}, {ge(x, 1.0), ge(x, 1.0), true},
        {ge(x, 2.0), ge(y, 1.0), false},  // different terms
        {ge(x, 5.0), le(x, 7.0), false},  // different directions
        {ge(x, 0.0), ge(x, -0.0), true}, {ge(x, -0.0), ge(x, 0.0), false},
        {le(x, -0.0), le(x, 0.0), true}, {le(x, 0.0), le(x, -0.0), false},
        {ge(x, -INF), ge(x, NaN), true}, {ge(x, NaN), ge(x, -INF), false},
        {le(x, NaN), le(x, -INF), true}, {le(x, -INF), le(x, NaN), false},
    };
    int i = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(dom.leq(r.a, r.b), r.expected) << "row " << i;
        ++i;
    }
}

// The bounds are alternatives of a disjunction, so the weakest one for each term and direction
// absorbs the others: x >= 1 or x >= 3 is just x >= 1.
TEST_F(Domain, RemoveRedundant) {
    std::vector<FpBoundElement const*> v = {ge(x, 1.0), ge(x, 3.0), ge(x, 2.0),
                                            le(x, 5.0), le(x, 7.0), ge(y, 4.0)};
    // The surviving pointers are copied beforehand, because the call shrinks v in place and its
    // indices shift.
    const std::vector<FpBoundElement const*> kept = {v[0], v[4], v[5]};
    Recorder rec;
    dom.remove_redundant(v, &rec);
    EXPECT_EQ(v, kept);
    const std::vector<std::string> expected = {
        mi("x", " >= ", 3.0) + " <- " + mi("x", " >= ", 1.0),
        mi("x", " >= ", 2.0) + " <- " + mi("x", " >= ", 1.0),
        mi("x", " <= ", 5.0) + " <- " + mi("x", " <= ", 7.0)};
    EXPECT_EQ(rec.log, expected);

    // The weaker bound comes second: a fresh bound with the first value is reported.
    std::vector<FpBoundElement const*> w = {ge(x, 3.0), ge(x, 1.0)};
    const FpBoundElement* weak = w[1];
    rec.log.clear();
    dom.remove_redundant(w, &rec);
    EXPECT_EQ(w, std::vector<FpBoundElement const*>{weak});
    EXPECT_EQ(rec.log,
              std::vector<std::string>{mi("x", " >= ", 3.0) + " <- " + mi("x", " >= ", 1.0)});

    // Without a manager the same bounds go; an exact duplicate stays.
    std::vector<FpBoundElement const*> u = {ge(x, 1.0), ge(x, 3.0), le(x, 5.0), le(x, 7.0),
                                            ge(x, 1.0)};
    // The first and last entries are both x >= 1 but sit in separate cells, and neither removes
    // the other; only strictly stronger bounds go.
    const std::vector<FpBoundElement const*> u_kept = {u[0], u[3], u[4]};
    // The manager type must be spelled out, since it cannot be deduced from nullptr.
    dom.remove_redundant<Recorder>(u, nullptr);
    EXPECT_EQ(u, u_kept);

    std::vector<FpBoundElement const*> empty;
    dom.remove_redundant<Recorder>(empty, nullptr);
    EXPECT_TRUE(empty.empty());

    // x >= NaN is the weakest lower bound.
    std::vector<FpBoundElement const*> n = {ge(x, 1.0), ge(x, NaN), ge(x, -INF)};
    FpBoundElement const* nan = n[1];
    dom.remove_redundant<Recorder>(n, nullptr);
    EXPECT_EQ(n, std::vector<FpBoundElement const*>{nan});
}

TEST_F(Domain, GetConstraintCopiesAndPrints) {
    FpBoundElement* a = dom.new_bound(x, true, fl(1.0));
    FpBoundElement* b = dom.new_bound(y, false, fl(-2.5));
    // The constraint belongs to the caller, hence the unique_ptr.
    std::unique_ptr<fp::FpConstraint> c(dom.get_constraint({a, b}));
    // Changing one source bound and freeing the other must leave the constraint's text as it was,
    // which proves that it holds copies and not pointers to the cells.
    a->value = fl(9.0);
    dom.free_bound(b);
    const std::string text = "C[ " + mi("x", " >= ", 1.0) + " " + mi("y", " <= ", -2.5) + " ]";
    EXPECT_EQ(c->to_str(), text);
    auto* bc = dynamic_cast<fp::FpBoundsConstraint*>(c.get());
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->size(), 2u);

    std::unique_ptr<fp::FpConstraint> e(dom.get_constraint({}));
    EXPECT_EQ(e->to_str(), "C[ ]");

    // Top carries no term, so printing has to cope with a null pointer. Its direction is upper and
    // its value a default-constructed float.
    EXPECT_EQ(dom.top.to_str(), "MI(<NULL> <= " + IEEEFloat().to_str() + ")");

    Term_ const* atom = mgr.make_fp_lt(x, y);
    fp::FpTLitConstraint pos(TheoryLit(atom, false)), neg(TheoryLit(atom, true));
    const std::string id = std::to_string(atom->get_id());
    EXPECT_EQ(pos.to_str(), "C[ " + atom->to_str() + "{" + id + "} ]");
    EXPECT_EQ(neg.to_str(), "C[ !" + atom->to_str() + "{" + id + "} ]");
    std::ostringstream os;
    // Streaming a bound and streaming a constraint must both give the same text as to_str.
    os << *a << " " << neg;
    EXPECT_EQ(os.str(), a->to_str() + " " + neg.to_str());
}

// Cells handed out and never given back are destroyed with the domain; with a format held on
// the heap a missed cell leaks (the sanitizer build reports it).
TEST_F(Domain, LiveCellsReleasedWithTheDomain) {
    Type const* t = mgr.get_fp_type(5, 7);
    Term_ const* z = var("z", t);
    IEEEFloat v = fl(1.5, IEEEFloat::format(5, 7));
    // The leak check means something only if this format uses the general representation, so that
    // is asserted before any cell is made.
    ASSERT_EQ(v.get_repr(), IEEEFloat::REPR_GENERAL);
    {
        fp::FpIntervalDomain d(&mgr);
        FpBoundElement* kept[3];
        for (int i = 0; i < 3000; ++i) {
            FpBoundElement* e = d.new_bound(z, i % 2 == 0, v);
            if (i < 3) kept[i] = e;
            // Frees the multiples of 3 from 3 to 2997, which is 999 cells. The first three stay
            // out of it so that kept[1] is not freed twice below.
            if (i >= 3 && i % 3 == 0) d.free_bound(e);
        }
        // Top is not one of the counted cells, so freeing it must leave the count alone: 3000 -
        // 999 - 1 = 2000 remain.
        d.free_bound(&d.top);
        d.free_bound(kept[1]);
        EXPECT_EQ(d.live_bounds(), 3000u - 999u - 1u);
        EXPECT_EQ(kept[0]->to_str(), "MI(z >= " + v.to_str() + ")");
    }
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
