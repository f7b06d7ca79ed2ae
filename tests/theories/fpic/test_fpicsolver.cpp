#include <gtest/gtest.h>

#include "fpic_solver_fixture.h"
#include "sat/proof.h"

namespace tarn {
namespace fpictest {

TEST_F(FpicSolverTest, SquareOfBoxedValue) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    add(le(num(1.0), x));
    add(le(x, num(2.0)));
    add(eq(y, mul(x, x)));
    add(lt(num(4.0), y));
    EXPECT_FALSE(check());
    std::vector<TheoryLit> c;
    S().get_conflict(c);
    EXPECT_FALSE(c.empty());
}

TEST_F(FpicSolverTest, SquareSat) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    add(le(num(1.0), x));
    add(le(x, num(2.0)));
    add(eq(y, mul(x, x)));
    add(lt(num(3.0), y));
    ASSERT_TRUE(check());
    const double vx = value(x), vy = value(y);
    EXPECT_LE(1.0, vx);
    EXPECT_LE(vx, 2.0);
    EXPECT_EQ(float(vy), float(vx) * float(vx));
    EXPECT_LT(3.0, vy);
}

}  // namespace fpictest
}  // namespace tarn
