/*
 * Checks numbers made of a rational and a delta coefficient, with two infinities beside them. The
 * tests cover order, arithmetic, floor and text, then the storage beneath: values share
 * reference-counted cells, an addition to a shared value takes a new cell, and a sole owner is
 * updated in place. Cells come from a pool that reuses them, which the last test sees through its
 * chunk count.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "numbers/deltanumber.h"

namespace tarn {
namespace la {
namespace {

const DNumber& PINF = DNumber::plus_inf;
const DNumber& MINF = DNumber::minus_inf;

TEST(DNumber, DefaultIsSharedZero) {
    DNumber z;
    EXPECT_EQ("<0,0>", z.to_str());
    EXPECT_EQ(0, cmp(z, DNumber(0, 0)));
    EXPECT_EQ(&DNumber::zero.r, &z.get_r());
    {
        DNumber copy = z;
        copy += DNumber(1, 0);  // zero is never changed in place
        EXPECT_EQ("<1,0>", copy.to_str());
    }
    // With copy gone the count must be back at its value for z alone; a lost or doubled release
    // would show here.
    EXPECT_EQ(2, DNumber::zero.refcount);
    EXPECT_TRUE(DNumber::zero.r.is_zero());
}

TEST(DNumber, Text) {
    EXPECT_EQ("<5/2,-1>", DNumber(QNumber(5, 2), -1).to_str());
    EXPECT_EQ("<7,0>", DNumber(QNumber(7)).to_str());
    EXPECT_EQ("+INF", PINF.to_str());
    EXPECT_EQ("-INF", MINF.to_str());
    std::ostringstream os;
    os << DNumber(QNumber(-1, 3), QNumber(2)) << " " << DNumber(PINF);
    EXPECT_EQ("<-1/3,2> +INF", os.str());
}

TEST(DNumber, OrderWithInfinities) {
    // The rational decides first and delta only breaks ties, so <1/2,7> comes before <1,-1>.
    const std::vector<DNumber> ascending = {MINF,
                                            DNumber(-5, 0),
                                            DNumber(QNumber(1, 2), 7),
                                            DNumber(1, -1),
                                            DNumber(1, 0),
                                            DNumber(1, 1),
                                            PINF};
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            // The sign of i - j as -1, 0 or 1; the list is strictly ascending, so positions
            // predict each comparison.
            int want = (i > j) - (i < j);
            EXPECT_EQ(want, cmp(ascending[i], ascending[j])) << i << " " << j;
            EXPECT_EQ(want, cmp(ascending[i], ascending[j], true)) << i << " " << j;
            EXPECT_EQ(i < j, ascending[i] < ascending[j]);
            EXPECT_EQ(i == j, ascending[i] == ascending[j]);
        }
    }
    DNumber copy_of_inf = PINF;
    EXPECT_TRUE(copy_of_inf.is_inf());
    EXPECT_EQ(0, cmp(copy_of_inf, PINF));
    EXPECT_EQ(0, cmp(DNumber(3, 4), DNumber(3, 4)));  // equal values in different cells
    std::map<DNumber, int> m{{PINF, 1}, {DNumber(0, 0), 2}, {MINF, 3}};
    EXPECT_EQ(3, m.begin()->second);
    EXPECT_EQ(1, m.rbegin()->second);
}

TEST(DNumber, ArithmeticWithInfinities) {
    const DNumber x(3, 1);
    EXPECT_EQ(PINF, PINF + x);
    EXPECT_EQ(PINF, x + PINF);
    EXPECT_EQ(MINF, MINF + PINF);  // the left infinity wins
    EXPECT_EQ(MINF, x - PINF);
    EXPECT_EQ(PINF, x - MINF);
    EXPECT_EQ(PINF, PINF - x);
    EXPECT_EQ(MINF, -PINF);
    EXPECT_EQ(PINF, -MINF);
    EXPECT_EQ(MINF, PINF * QNumber(-1));
    EXPECT_EQ(PINF, MINF * QNumber(-2, 3));
    EXPECT_EQ(PINF, PINF * QNumber(5));
    DNumber y = x;
    y += MINF;
    EXPECT_EQ(MINF, y);
    // An infinity, once added, absorbs later finite terms.
    y += x;
    EXPECT_EQ(MINF, y);
    EXPECT_TRUE(y.is_inf());
}

TEST(DNumber, FiniteArithmetic) {
    const DNumber a(QNumber(1, 2), 3), b(QNumber(-3, 2), -1);
    EXPECT_EQ("<-1,2>", (a + b).to_str());
    EXPECT_EQ("<2,4>", (a - b).to_str());
    EXPECT_EQ("<-1/2,-3>", (-a).to_str());
    EXPECT_EQ("<1/2,3>", a.to_str());
    EXPECT_EQ("<-1,-6>", (a * QNumber(-2)).to_str());
    EXPECT_EQ("<0,0>", (a * QNumber(0)).to_str());

    struct Floor {
        DNumber d;
        long f;
    };
    // Delta matters only at an integer: <3,-1> lies just below 3 and floors to 2, while <-5/2,1>
    // floors to -3 whatever its delta.
    for (const Floor& c :
         {Floor{DNumber(QNumber(5, 2), 0), 2}, Floor{DNumber(QNumber(-5, 2), 1), -3},
          Floor{DNumber(3, -1), 2}, Floor{DNumber(3, 0), 3}, Floor{DNumber(3, 1), 3},
          Floor{DNumber(-3, -1), -4}}) {
        EXPECT_EQ(QNumber(c.f), c.d.floor()) << c.d;
    }
}

TEST(DNumber, CopyOnWrite) {
    DNumber x(1, 0);
    DNumber y = x;
    // x and y share a cell here, so x must move to a new one and leave y at <1,0>.
    x += DNumber(2, 5);
    EXPECT_EQ("<3,5>", x.to_str());
    EXPECT_EQ("<1,0>", y.to_str());

    // Sole owner: updated in place, the cell stays the same.
    const QNumber* cell = &x.get_r();
    x += DNumber(1, 1);
    EXPECT_EQ(cell, &x.get_r());
    EXPECT_EQ("<4,6>", x.to_str());
    // Source and target are one cell, and both parts must double from their old values.
    x += x;
    EXPECT_EQ("<8,12>", x.to_str());

    DNumber s = x;
    s += s;  // shared with x: a new cell
    EXPECT_EQ("<16,24>", s.to_str());
    EXPECT_EQ("<8,12>", x.to_str());

    x = x;
    EXPECT_EQ("<8,12>", x.to_str());
    DNumber only(7, 7);
    // The sole owner is assigned to itself: releasing the cell before taking it again would lose
    // the value.
    only = only;
    EXPECT_EQ("<7,7>", only.to_str());
    only = std::move(y);
    EXPECT_EQ("<1,0>", only.to_str());
}

TEST(DNumber, CellsAreRecycled) {
    std::vector<DNumber> v;
    for (int i = 0; i < 40000; ++i) v.emplace_back(i, -i);  // more than one chunk
    for (int i = 0; i < 40000; i += 997) EXPECT_EQ(DNumber(i, -i), v[i]);
    v.clear();
    // Counted after clear has returned the cells; the second fill of the same size must then need
    // no new chunk.
    const size_t chunks = DNumber::get_pool().num_chunks();
    for (int i = 0; i < 40000; ++i) v.emplace_back(i, i);
    EXPECT_EQ(chunks, DNumber::get_pool().num_chunks());
}

}  // namespace
}  // namespace la
}  // namespace tarn
