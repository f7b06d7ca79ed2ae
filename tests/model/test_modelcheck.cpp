// The model check's own semantics of values: floating-point = is bit identity (-0 and +0
// differ, NaN equals NaN) while fp.eq is IEEE equality, rounding modes are values, and a
// bit-vector division by zero has its SMT-LIB value unless it is declared unspecified. A checker
// that folded these like the solver's rewriting would miss exactly the wrong models that matter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/modelcheck.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

// A model given as a plain list of (term, value) entries.
class ListSource : public modelcheck::ModelSource {
  public:
    std::vector<std::pair<Term_ const*, Term_ const*>> list;
    void entries(std::vector<std::pair<Term_ const*, Term_ const*>>& out) override {
        out.insert(out.end(), list.begin(), list.end());
    }
    Term_ const* value(Term_ const* t) override {
        for (const auto& e : list) {
            if (e.first == t) return e.second;
        }
        return nullptr;
    }
};

struct ValueSemantics : ::testing::Test {
    TermManager tm;
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_fp_type(5, 10)));
    Term_ const* y = tm.make_constant(tm.make_symbol("y", tm.get_fp_type(5, 10)));
    Term_ const* r = tm.make_constant(tm.make_symbol("r", tm.get_fprounding_type()));
    Term_ const* a = tm.make_constant(tm.make_symbol("a", tm.get_bv_type(8)));

    Term_ const* fp(unsigned bits) { return tm.make_fp_bits_number(QNumber(int(bits)), 5, 10); }
    Term_ const* bv(int v) { return tm.make_bv_number(v, 8); }
};

TEST_F(ValueSemantics, FloatsRoundingModesAndDivisionByZero) {
    Term_ const* pzero = fp(0);
    Term_ const* mzero = fp(0x8000);
    Term_ const* one = fp(0x3c00);
    Term_ const* nan = tm.make_fp_nan(5, 10);
    Term_ const* rne = tm.make_fprounding_even();
    Term_ const* rtz = tm.make_fprounding_zero();
    struct Case {
        const char* what;
        std::function<Term_ const*()> formula;
        Term_ const *vx, *vy, *vr, *va;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"= of -0 and +0", [&] { return tm.make_equal(x, y); }, pzero, mzero, rne, bv(0), false},
        {"fp.eq of -0 and +0", [&] { return tm.make_fp_equal(x, y); }, pzero, mzero, rne, bv(0),
         true},
        {"= of NaN and NaN", [&] { return tm.make_equal(x, y); }, nan, nan, rne, bv(0), true},
        {"fp.eq of NaN and NaN", [&] { return tm.make_fp_equal(x, y); }, nan, nan, rne, bv(0),
         false},
        {"= of NaN and 1", [&] { return tm.make_equal(x, y); }, nan, one, rne, bv(0), false},
        {"rounding mode other than RNE", [&] { return tm.make_not(tm.make_equal(r, rne)); }, one,
         one, rtz, bv(0), true},
        {"rounding mode RNE", [&] { return tm.make_not(tm.make_equal(r, rne)); }, one, one, rne,
         bv(0), false},
        {"1 + -0 is 1 in mode r", [&] { return tm.make_equal(tm.make_fp_add(r, x, y), x); }, one,
         mzero, rtz, bv(0), true},
        {"-0 + +0 is -0 rounding to zero",
         [&] { return tm.make_equal(tm.make_fp_add(r, x, y), x); }, mzero, pzero, rtz, bv(0),
         false},
        {"bvudiv by 0 is all ones",
         [&] { return tm.make_equal(tm.make_bv_udiv(a, bv(0)), bv(255)); }, one, one, rne, bv(7),
         true},
        {"bvudiv by 0 is not 0", [&] { return tm.make_equal(tm.make_bv_udiv(a, bv(0)), bv(0)); },
         one, one, rne, bv(7), false},
        {"bvsdiv of a negative by 0 is 1",
         [&] { return tm.make_equal(tm.make_bv_sdiv(a, bv(0)), bv(1)); }, one, one, rne, bv(0x85),
         true},
        {"bvsdiv of a positive by 0 is all ones",
         [&] { return tm.make_equal(tm.make_bv_sdiv(a, bv(0)), bv(255)); }, one, one, rne, bv(5),
         true},
        {"bvurem by 0 is the dividend", [&] { return tm.make_equal(tm.make_bv_urem(a, bv(0)), a); },
         one, one, rne, bv(0x85), true},
    };
    for (const Case& c : cases) {
        ListSource src;
        src.list = {{x, c.vx}, {y, c.vy}, {r, c.vr}, {a, c.va}};
        modelcheck::Checker checker(&tm, src);
        // Built with the checker's simplifier off, as asserted formulas are.
        Term_ const* f = c.formula();
        modelcheck::Result res = checker.check({f});
        EXPECT_EQ(c.holds, res.ok) << c.what << ": " << res.message;
    }
}

// Where division by zero is declared unspecified, the reported value of the sub-term stands, but
// the same division over the same values must keep one value.
TEST_F(ValueSemantics, UnspecifiedDivisionByZeroIsAFunction) {
    Term_ const* q = tm.make_bv_udiv(a, bv(0));
    Term_ const* b = tm.make_constant(tm.make_symbol("b", tm.get_bv_type(8)));
    Term_ const* q2 = tm.make_bv_udiv(b, bv(0));
    ListSource src;
    src.list = {{a, bv(3)}, {b, bv(3)}, {q, bv(0)}, {q2, bv(0)}};
    modelcheck::Checker lenient(&tm, src, false);
    EXPECT_TRUE(lenient.check({tm.make_equal(q, bv(0))}).ok);
    src.list.back().second = bv(1);
    modelcheck::Checker split(&tm, src, false);
    EXPECT_FALSE(split.check({tm.make_equal(q, bv(0)), tm.make_equal(q2, bv(1))}).ok);
    modelcheck::Checker exact(&tm, src);
    EXPECT_FALSE(exact.check({tm.make_equal(q, bv(0))}).ok);
}

}  // namespace
}  // namespace tarn
