// Rational approximations: convergents with sides, exp/sin enclosures, pi bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "theories/na/linutils.h"

using namespace tarn;
using na::PowerSeriesApproximator;
using na::RationalApproximator;

namespace {

QNumber q(long n, long d = 1) { return QNumber(n, d); }

std::string str(const QNumber& x) {
    std::ostringstream os;
    os << x;
    return os.str();
}

std::string str(const std::pair<QNumber, QNumber>& b) {
    return "(" + str(b.first) + ", " + str(b.second) + ")";
}

double to_double(const QNumber& x) {
    return std::stod(str(x.get_num())) / std::stod(str(x.get_den()));
}

}  // namespace

TEST(RationalApproximator, ConvergentsAndSides) {
    struct Case {
        QNumber x;
        unsigned k;
        int dir;
        const char* want;
    } cases[] = {
        {q(355, 113), 1, 0, "3"},        {q(355, 113), 2, 0, "22/7"},
        {q(355, 113), 3, 0, "355/113"},  {q(355, 113), 9, 0, "355/113"},
        {q(355, 113), 1, 1, "22/7"},     {q(355, 113), 1, -1, "3"},
        {q(355, 113), 2, -1, "355/113"}, {q(1, 3), 1, 0, "0"},
        {q(1, 3), 1, 1, "1/3"},          {q(13, 10), 1, 0, "1"},
        {q(13, 10), 2, 0, "4/3"},        {q(13, 10), 3, 0, "13/10"},
        {q(13, 10), 1, 1, "4/3"},        {q(13, 10), 0, 0, "1"},  // precision 0 reads as 1
        {q(-7, 3), 1, 0, "-3"},          {q(-7, 3), 2, 0, "-2"},
        {q(-7, 3), 3, 0, "-7/3"},
    };
    for (const Case& c : cases) {
        RationalApproximator ra;
        EXPECT_EQ(str(ra.approx(c.x, c.k, c.dir)), c.want)
            << str(c.x) << " k=" << c.k << " dir=" << c.dir;
    }
}

TEST(RationalApproximator, IntegersAreCachedNowhere) {
    RationalApproximator ra;
    for (int dir : {-1, 0, 1}) EXPECT_EQ(ra.approx(q(-5), 3, dir), q(-5));
    EXPECT_EQ(ra.num_cached_convergents(), 0u);
    EXPECT_EQ(ra.num_cached_expansions(), 0u);
}

TEST(RationalApproximator, ExpansionCacheKeepsFirstLength) {
    // 4/3 + ... with many partial quotients: 1393/972 = [1; 2, 3, 4, 5, 6, 7]-like long one.
    const QNumber x = q(1, 1) + q(1, 1) / (q(2) + q(1) / (q(3) + q(1) / (q(4) + q(1, 5))));
    {
        RationalApproximator ra;
        EXPECT_EQ(ra.get_cf(x, 5).terms.size(), 5u);
        // A shorter request reads the longer cached expansion.
        EXPECT_EQ(ra.get_cf(x, 2).terms.size(), 5u);
        EXPECT_EQ(ra.do_approx(x, 2), q(3, 2));
    }
    {
        RationalApproximator ra;
        EXPECT_EQ(ra.get_cf(x, 2).terms.size(), 2u);
        EXPECT_EQ(ra.get_cf(x, 5).terms.size(), 5u);  // extends a copy
        EXPECT_EQ(ra.get_cf(x, 1).terms.size(), 2u);  // the stored one kept 2
        // Beyond the expansion: x itself, cached under the precision asked for.
        EXPECT_EQ(ra.do_approx(x, 40), x);
        EXPECT_EQ(ra.num_cached_convergents(), 1u);
    }
}

// Property: convergents of random rationals lie on the requested side, end at x, and
// alternate sides of x (odd orders at or below x, even at or above).
TEST(RationalApproximator, RandomSidesAndExactEnd) {
    std::mt19937_64 rng(7);
    RationalApproximator ra;
    for (int i = 0; i < 2000; ++i) {
        long n = static_cast<long>(rng() % 2000001) - 1000000;
        long d = static_cast<long>(rng() % 100000) + 1;
        QNumber x(n, d);
        unsigned k = 1 + rng() % 8;
        EXPECT_GE(ra.approx(x, k, 1), x);
        EXPECT_LE(ra.approx(x, k, -1), x);
        QNumber c = ra.do_approx(x, k);
        if (k % 2 == 1) {
            EXPECT_LE(c, x);
        } else {
            EXPECT_GE(c, x);
        }
        EXPECT_EQ(ra.do_approx(x, 64), x);
    }
}

TEST(PowerSeries, ExpAndSinFixtures) {
    struct Case {
        bool is_exp;
        QNumber x;
        unsigned p;
        const char* value;
        const char* der;
    } cases[] = {
        {true, q(0), 5, "(1, 1)", "(1, 1)"},
        {true, q(1), 0, "(5/2, 3)", "(2, 4)"},
        {true, q(1), 1, "(65/24, 325/119)", "(8/3, 64/23)"},
        {true, q(1, 2), 0, "(13/8, 78/47)", "(3/2, 12/7)"},
        {true, q(1, 2), 1, "(13/8, 78/47)", "(3/2, 12/7)"},
        {true, q(-1), 0, "(11/30, 3/8)", "(3/8, 1/3)"},
        {true, q(-1), 1, "(11/30, 3/8)", "(3/8, 1/3)"},
        {true, q(-1), 2, "(11/30, 3/8)", "(3/8, 1/3)"},
        {true, q(-1), 3, "(103/280, 53/144)", ""},
        {false, q(0), 3, "(0, 0)", "(1, 1)"},
        {false, q(1, 2), 0, "(61/128, 185/384)", "(41/48, 43/48)"},
        {false, q(-1, 2), 0, "(-185/384, -61/128)", "(41/48, 43/48)"},
        // At or beyond pi's lower bound only the trivial enclosure is safe.
        {false, q(22, 7), 0, "(-1, 1)", "(-1, 1)"},
        {false, q(-4), 2, "(-1, 1)", "(-1, 1)"},
    };
    for (const Case& c : cases) {
        RationalApproximator ra;
        PowerSeriesApproximator ps(ra);
        auto v = c.is_exp ? ps.maclaurin_exp_bounds(c.x, c.p) : ps.maclaurin_sin_bounds(c.x, c.p);
        EXPECT_EQ(str(v), c.value) << (c.is_exp ? "exp " : "sin ") << str(c.x) << " p=" << c.p;
        if (*c.der) {
            auto d = c.is_exp ? ps.maclaurin_exp_der_bounds(c.x, c.p)
                              : ps.maclaurin_sin_der_bounds(c.x, c.p);
            EXPECT_EQ(str(d), c.der) << str(c.x) << " p=" << c.p;
        }
    }
}

TEST(PowerSeries, SinAtThreeNeedsTheSignProof) {
    // The tolerance holds from k = 7 on; C + eu < 0 first holds at k = 11, so the result is
    // the degree-11 polynomial with remainder 3^12/12!.
    RationalApproximator ra;
    PowerSeriesApproximator ps(ra);
    QNumber A(0), t(3), f(1);
    for (int k = 1; k <= 11; k += 2) {
        A += ((k / 2) % 2 == 0 ? t : -t) / f;
        t *= 9;
        f *= QNumber((k + 1) * (k + 2));
    }
    QNumber en = QNumber(531441) / QNumber(479001600);
    EXPECT_EQ(ps.maclaurin_sin_bounds(q(3), 0), std::make_pair(A - en, A + en));
}

TEST(PowerSeries, RepeatsComputeOnce) {
    RationalApproximator ra;
    PowerSeriesApproximator ps(ra);
    auto v = ps.maclaurin_exp_bounds(q(3, 7), 4);
    auto d = ps.maclaurin_exp_der_bounds(q(3, 7), 4);
    EXPECT_EQ(ps.num_cached_exp(), 1u);
    EXPECT_EQ(ps.maclaurin_exp_bounds(q(3, 7), 4), v);
    EXPECT_EQ(ps.maclaurin_exp_der_bounds(q(3, 7), 4), d);
    EXPECT_EQ(ps.num_cached_exp(), 1u);
    ps.maclaurin_exp_bounds(q(3, 7), 5);
    EXPECT_EQ(ps.num_cached_exp(), 2u);
    ps.maclaurin_sin_bounds(q(1, 7), 4);
    ps.maclaurin_sin_der_bounds(q(1, 7), 4);
    EXPECT_EQ(ps.num_cached_sin(), 1u);
    EXPECT_EQ(ps.num_cached_pi(), 1u);  // the sine's range test asked for pi at p = 4
    ps.machin_pi_bounds(3);
    ps.machin_pi_bounds(3);
    EXPECT_EQ(ps.num_cached_pi(), 2u);
}

// Property against the host's libm and exact identities: the enclosures contain the true
// values, have the promised width, and e^x e^-x = 1, sin^2 + cos^2 = 1 stay inside.
TEST(PowerSeries, RandomEnclosuresContainTheValue) {
    std::mt19937_64 rng(11);
    RationalApproximator ra;
    PowerSeriesApproximator ps(ra);
    const double slack = 1e-9;
    for (int i = 0; i < 300; ++i) {
        const unsigned p = rng() % 8;
        const QNumber eps = QNumber(1) / QNumber(static_cast<long>(std::pow(10, p)));
        const QNumber x(static_cast<long>(rng() % 12001) - 6000, 1000);  // [-6, 6]
        auto e = ps.maclaurin_exp_bounds(x, p);
        auto em = ps.maclaurin_exp_bounds(-x, p);
        EXPECT_LE(e.first, e.second);
        if (!x.is_zero()) {
            EXPECT_LT(e.second - e.first, eps);
        }
        EXPECT_LE(e.first * em.first, QNumber(1));
        EXPECT_GE(e.second * em.second, QNumber(1));
        const double ex = std::exp(to_double(x));
        EXPECT_LE(to_double(e.first), ex * (1 + slack));
        EXPECT_GE(to_double(e.second), ex * (1 - slack));
        auto ed = ps.maclaurin_exp_der_bounds(x, p);
        QNumber dlo = std::min(ed.first, ed.second), dhi = std::max(ed.first, ed.second);
        EXPECT_LE(to_double(dlo), ex * (1 + slack));
        EXPECT_GE(to_double(dhi), ex * (1 - slack));

        const QNumber y(static_cast<long>(rng() % 6201) - 3100, 1000);  // within (-pi, pi)
        auto s = ps.maclaurin_sin_bounds(y, p);
        auto c = ps.maclaurin_sin_der_bounds(y, p);
        if (!y.is_zero()) {
            EXPECT_LT(s.second - s.first, QNumber(2) * eps);
        }
        // Sign of sin follows the sign of the point.
        if (y.is_pos()) {
            EXPECT_GE(s.first, QNumber(0)) << str(y);
        }
        if (y.is_neg()) {
            EXPECT_LE(s.second, QNumber(0)) << str(y);
        }
        const double sy = std::sin(to_double(y)), cy = std::cos(to_double(y));
        EXPECT_LE(to_double(s.first), sy + slack);
        EXPECT_GE(to_double(s.second), sy - slack);
        EXPECT_LE(to_double(c.first), cy + slack);
        EXPECT_GE(to_double(c.second), cy - slack);
    }
}

TEST(PowerSeries, PiBounds) {
    RationalApproximator ra;
    PowerSeriesApproximator ps(ra);
    EXPECT_EQ(str(ps.machin_pi_bounds(0)), "(10521/3350, 3804/1195)");
    EXPECT_EQ(str(ps.machin_pi_bounds(1)), "(10521/3350, 3804/1195)");
    // p = 2 stops at k = 2 with the lower bound S - T exact.
    QNumber T0 = q(3804, 1195);
    QNumber T1 = (q(16, 125) - q(4, 239 * 239 * 239)) / QNumber(3);
    EXPECT_EQ(ps.machin_pi_bounds(2).first, T0 - T1);
    for (unsigned p = 0; p < 30; ++p) {
        auto b = ps.machin_pi_bounds(p);
        QNumber eps = QNumber(1);
        for (unsigned i = 0; i < p; ++i) eps /= QNumber(10);
        EXPECT_LE(b.second - b.first, eps) << p;
        // 3.14159265358979323846264338327950288 against the bounds.
        EXPECT_LT(b.first, QNumber(314159265358979324L, 100000000000000000L)) << p;
        EXPECT_GT(b.second, QNumber(314159265358979323L, 100000000000000000L)) << p;
    }
}

// Points with huge denominators (model values after many exact lemmas) are enclosed from the
// grid point below them: the bounds still contain the value, located by a narrow exact
// enclosure at the point itself, and their size follows the precision, not the point's.
TEST(PowerSeries, OffGridPointsEncloseTheValue) {
    std::mt19937_64 rng(5);
    RationalApproximator ra;
    PowerSeriesApproximator grid(ra), exact(ra);
    QNumber big_den(1);
    for (int i = 0; i < 40; ++i) big_den *= QNumber(10);
    big_den += QNumber(7);
    EXPECT_EQ(na::grid_point(QNumber(3, 8), 1), QNumber(3, 8));
    for (int i = 0; i < 60; ++i) {
        const unsigned p = 1 + rng() % 10;
        const QNumber x = QNumber(static_cast<long>(rng() % 6001) - 3000, 1000) + big_den.inv();
        ASSERT_NE(na::grid_point(x, p), x);
        for (unsigned q : {p, p + 12}) {
            exact.maclaurin_exp_compute(x, q);
            exact.maclaurin_sin_compute(x, q);
        }
        auto ed = exact.maclaurin_exp_der_bounds(x, p + 12);
        auto gd = grid.maclaurin_exp_der_bounds(x, p);
        if (x.is_neg()) {  // upper first below 0
            std::swap(ed.first, ed.second);
            std::swap(gd.first, gd.second);
        }
        const std::pair<PowerSeriesApproximator::Bounds, PowerSeriesApproximator::Bounds> cases[] =
            {{grid.maclaurin_exp_bounds(x, p), exact.maclaurin_exp_bounds(x, p + 12)},
             {gd, ed},
             {grid.maclaurin_sin_bounds(x, p), exact.maclaurin_sin_bounds(x, p + 12)},
             {grid.maclaurin_sin_der_bounds(x, p), exact.maclaurin_sin_der_bounds(x, p + 12)}};
        for (auto& [g, e] : cases) {
            EXPECT_LE(g.first, e.second) << str(x) << " p " << p;
            EXPECT_GE(g.second, e.first) << str(x) << " p " << p;
        }
        const QNumber width = QNumber(3) / QNumber(static_cast<long>(std::pow(10, p)));
        EXPECT_LT(cases[0].first.second - cases[0].first.first, width);
        EXPECT_LT(cases[2].first.second - cases[2].first.first, width);
        EXPECT_LT(str(grid.maclaurin_sin_bounds(x, p)).size(),
                  str(exact.maclaurin_sin_bounds(x, p)).size());
    }
}
