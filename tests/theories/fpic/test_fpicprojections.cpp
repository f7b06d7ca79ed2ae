// Projections on hand-picked binary32 intervals: special values, NaN blocking, the zero rules,
// the inverse steps and the classification rows. Soundness in general is the brute-force
// test's job; these pin the specific narrowings.
#include <functional>

#include "fpic_fixture.h"

namespace tarn {
namespace fpictest {
namespace {

using fp::FpIcp;
using P = FpIcp::Proj;

// Bit pattern 1 is the smallest positive subnormal, 2^-149. As a lower end with +0 as the upper
// one, it also spells the empty interval in many expected strings.
const IEEEFloat min_sub = IEEEFloat::from_bits(QNumber(1), f32());
const IEEEFloat max_sub = IEEEFloat::max_subnormal_value(f32());
// Works on its own copy, so the shared constants keep their sign.
IEEEFloat neg(IEEEFloat v) {
    v.self_neg();
    return v;
}
// The value just above the largest subnormal is the smallest normal one.
IEEEFloat min_norm() {
    IEEEFloat v = max_sub;
    v.next_representable(true);
    return v;
}

// Runs tables of single projection steps. Each row gives the intervals of the arguments and of the
// result; run applies one projection and compares both the term it returns and that term's
// interval.
class Projections : public FpicTest {
  protected:
    Term_ const* x = var("x");
    Term_ const* y = var("y");

    struct Iv {
        // A row gives both ends of a pair as doubles, converted by fl, or both as IEEEFloat where
        // an end such as min_sub is needed.
        IEEEFloat lo, hi;
        Iv(double l, double h) : lo(fl(l)), hi(fl(h)) {}
        Iv(IEEEFloat l, IEEEFloat h) : lo(l), hi(h) {}
    };
    struct Row {
        const char* name;
        P proj;
        int op;  // 0 none (atom), else the SymbolTag of t = op(x, y)
        Iv X, Y, T;
        int target;         // 0 x, 1 y, 2 t; -1: the projection returns null
        std::string after;  // the target's ends afterwards (or, for null, x's)
    };

    // Builds its own domain, engine and state, so no row sees intervals left by another. For op 0
    // no term is made: T is not used, and the projection gets x and y alone.
    void run(const Row& r) {
        fp::FpIntervalDomain dom(&mgr);
        FpIcp icp(nullptr, dom, true, 1);
        fp::FpValueElement values;
        FpIcp::ProjData d;
        d.x = x, d.y = y;
        Term_ const* t = nullptr;
        switch (r.op) {
            case SymbolTag::FP_ADD:
                t = mgr.make_fp_add(rne(), x, y);
                break;
            case SymbolTag::FP_SUB:
                t = mgr.make_fp_sub(rne(), x, y);
                break;
            case SymbolTag::FP_MUL:
                t = mgr.make_fp_mul(rne(), x, y);
                break;
            case SymbolTag::FP_DIV:
                t = mgr.make_fp_div(rne(), x, y);
                break;
            case SymbolTag::FP_NEG:
                t = mgr.make_fp_neg(x);
                // Negation has one argument; without y in the data, the row's Y is ignored.
                d.y = nullptr;
                break;
        }
        if (t) {
            d.term = t;
            // Negation is exact and takes no rounding mode.
            if (r.op != SymbolTag::FP_NEG) d.rounding = rne();
            set(values, t, r.T.lo, r.T.hi);
        }
        set(values, x, r.X.lo, r.X.hi);
        if (d.y) set(values, y, r.Y.lo, r.Y.hi);
        icp.current = &values;
        icp.changed.clear();
        Term_ const* targets[] = {x, y, t};
        Term_ const* got = icp.apply(r.proj, d);
        // A null result must go with an empty changed layer. The function leaves here, so the
        // after string of such a row is not compared.
        if (r.target < 0) {
            EXPECT_EQ(got, nullptr) << r.name;
            EXPECT_TRUE(icp.changed.empty()) << r.name;
            return;
        }
        // Target 2 needs a row with an op, since t stays null for atoms.
        Term_ const* want = targets[r.target];
        EXPECT_EQ(got, want) << r.name;
        EXPECT_EQ(ends(icp.domain(want)), r.after) << r.name;
    }
};

TEST_F(Projections, ForwardArithmetic) {
    const int ADD = SymbolTag::FP_ADD, SUB = SymbolTag::FP_SUB, MUL = SymbolTag::FP_MUL,
              DIV = SymbolTag::FP_DIV, NEG = SymbolTag::FP_NEG;
    // NaN is ordered below -inf, so this interval holds every value, NaN included.
    const Iv all(NaN, INF);
    // An argument that may be NaN blocks the whole step, even though 1 + 2 = 3 would bound the
    // numeric results. The same goes for ranges that can meet in inf - inf or inf * 0. Where NaN
    // cannot arise the ends are computed: [1, inf] - [-inf, -1] starts at 1 + 1 = 2, and [1, 2] /
    // [-4, -2] runs from 2 / -2 = -1 to 1 / -4 = -0.25. The "sum settled" row expects null because
    // [2, 4] is already the result.
    const Row rows[] = {
        {"sum of [1,2]s", P::PROJ_ADD_DIRECT, ADD, {1, 2}, {1, 2}, all, 2, ends(2.0, 4.0)},
        {"sum settled", P::PROJ_ADD_DIRECT, ADD, {1, 2}, {1, 2}, {2, 4}, -1, ""},
        {"inf + finite", P::PROJ_ADD_DIRECT, ADD, {INF, INF}, {-1, 5}, all, 2, ends(INF, INF)},
        {"inf + -inf", P::PROJ_ADD_DIRECT, ADD, {INF, INF}, {-INF, -INF}, all, 2, ends(NaN, NaN)},
        {"add maybe NaN", P::PROJ_ADD_DIRECT, ADD, {NaN, 1}, {1, 2}, all, -1, ""},
        {"sub maybe NaN", P::PROJ_SUB_DIRECT, SUB, {NaN, 1}, {1, 2}, all, -1, ""},
        {"mul maybe NaN", P::PROJ_MUL_DIRECT, MUL, {NaN, 1}, {1, 2}, all, -1, ""},
        {"div maybe NaN", P::PROJ_DIV_DIRECT, DIV, {NaN, 1}, {1, 2}, all, -1, ""},
        {"neg maybe NaN", P::PROJ_NEG_DIRECT, NEG, {NaN, 1}, {1, 2}, all, -1, ""},
        {"inf - inf keeps NaN", P::PROJ_SUB_DIRECT, SUB, {1, INF}, {1, INF}, all, -1, ""},
        {"opposite signs", P::PROJ_SUB_DIRECT, SUB, {1, INF}, {-INF, -1}, all, 2, ends(2.0, INF)},
        {"inf * zero keeps NaN", P::PROJ_MUL_DIRECT, MUL, {1, INF}, {-1, 1}, all, -1, ""},
        {"positive product", P::PROJ_MUL_DIRECT, MUL, {1, INF}, {1, 2}, all, 2, ends(1.0, INF)},
        {"x / +0", P::PROJ_DIV_DIRECT, DIV, {1, 2}, {0.0, 0.0}, all, 2, ends(INF, INF)},
        {"-0 / +0", P::PROJ_DIV_DIRECT, DIV, {-0.0, -0.0}, {0.0, 0.0}, all, 2, ends(NaN, NaN)},
        {"quotient", P::PROJ_DIV_DIRECT, DIV, {1, 2}, {-4, -2}, all, 2, ends(-1.0, -0.25)},
        {"neg", P::PROJ_NEG_DIRECT, NEG, {-1, 3}, {0, 0}, all, 2, ends(-3.0, 1.0)},
    };
    for (const Row& r : rows) run(r);
}

TEST_F(Projections, InverseArithmetic) {
    const int ADD = SymbolTag::FP_ADD, SUB = SymbolTag::FP_SUB, MUL = SymbolTag::FP_MUL;
    // For x + 1 = 3 the lower end is one step below 2: 2 - 2^-23 plus 1 lies halfway between 3 -
    // 2^-22 and 3, and ties-to-even picks 3. The next value above 2 gives 3 + 2^-22 exactly, so
    // the upper end stays 2. A zero end admits both signs: 0 - y in [-5, -0] gives y in [-0, 5]. A
    // factor range containing zero, such as [-1, 1], gives no bound, because the quotient is
    // unbounded there.
    const Row rows[] = {
        {"add zeros",
         P::PROJ_ADD_INV1,
         ADD,
         {NaN, INF},
         {-0.0, -0.0},
         {0.0, 0.0},
         0,
         ends(-0.0, 0.0)},
        {"sub_inv2 zero end",
         P::PROJ_SUB_INV2,
         SUB,
         {0.0, 0.0},
         {NaN, INF},
         {-5.0, -0.0},
         1,
         ends(-0.0, 5.0)},
        {"mul_inv1 divisor with zero", P::PROJ_MUL_INV1, MUL, {NaN, INF}, {-1, 1}, {1, 2}, -1, ""},
        {"x = t - y",
         P::PROJ_ADD_INV1,
         ADD,
         {NaN, INF},
         {1, 1},
         {3, 3},
         0,
         ends(fl(2.0 - 0x1p-23), fl(2.0))},
        {"y = t - x",
         P::PROJ_ADD_INV2,
         ADD,
         {1, 1},
         {NaN, INF},
         {3, 3},
         1,
         ends(fl(2.0 - 0x1p-23), fl(2.0))},
    };
    for (const Row& r : rows) run(r);

    fp::FpIntervalDomain dom(&mgr);
    FpIcp icp(nullptr, dom, true, 1);
    // Takes the lower end of the "x = t - y" row directly: 3 - 1 moved one step down.
    EXPECT_EQ(icp.theta_round(FpIcp::OP_SUB, true, fl(3.0), fl(1.0), true).to_str(),
              fl(2.0 - 0x1p-23).to_str());
    // With a zero operand there is no such step, because x + 0 = 3 holds for x = 3 alone.
    EXPECT_EQ(icp.theta_round(FpIcp::OP_SUB, true, fl(3.0), fl(0.0), true).to_str(),
              fl(3.0).to_str());
}

// fp.eq, fp.lt and fp.le take -0 and +0 as equal and are false on NaN; = tells the zeros apart and
// makes NaN equal to itself. So x < +0 cuts the upper end to -2^-149, past both zeros, while x <=
// -0 still lets +0 in. A negated fp.eq or fp.lt holds on NaN, so an x that may be NaN makes the
// row expect null.
TEST_F(Projections, Atoms) {
    const Iv all(NaN, INF);
    // [0, 1] and [-1, -0] meet under fp.eq in {+0}, but under = they leave +0 above -0, which is
    // empty. Excluding the point 2 from [1, 2] moves the upper end one step down, to 2 - 2^-23.
    // For not x < y with y in [1, 2], x is at least 1, so [-5, 5] becomes [1, 5].
    const Row rows[] = {
        {"fp.eq widens zeros", P::PROJ_FPEQ_ARG1, 0, {0.0, 1}, {-1, -0.0}, all, 0, ends(0.0, 0.0)},
        {"= keeps zeros apart",
         P::PROJ_EQ_ARG1,
         0,
         {0.0, 1},
         {-1, -0.0},
         all,
         0,
         ends(fl(0.0), fl(-0.0))},
        {"= NaN", P::PROJ_EQ_ARG1, 0, {NaN, 2}, {NaN, NaN}, all, 0, ends(NaN, NaN)},
        {"= NaN excluded", P::PROJ_EQ_ARG1, 0, {1, 2}, {NaN, NaN}, all, 0, ends(min_sub, fl(0.0))},
        {"fp.eq NaN", P::PROJ_FPEQ_ARG1, 0, {NaN, 2}, {NaN, NaN}, all, 0, ends(min_sub, fl(0.0))},
        {"= excludes a point",
         P::PROJ_EQ_NEG_ARG1,
         0,
         {1, 2},
         {2, 2},
         all,
         0,
         ends(fl(1.0), fl(2.0 - 0x1p-23))},
        {"= excludes -0 only",
         P::PROJ_EQ_NEG_ARG1,
         0,
         {-0.0, 1},
         {-0.0, -0.0},
         all,
         0,
         ends(0.0, 1.0)},
        {"fp.eq excludes both zeros",
         P::PROJ_FPEQ_NEG_ARG1,
         0,
         {0.0, 1},
         {-0.0, -0.0},
         all,
         0,
         ends(min_sub, fl(1.0))},
        {"not fp.eq with NaN", P::PROJ_FPEQ_NEG_ARG1, 0, {NaN, 1}, {1, 1}, all, -1, ""},
        {"lt below +0",
         P::PROJ_LT_ARG1,
         0,
         {-1, 1},
         {-1, 0.0},
         all,
         0,
         ends(fl(-1.0), neg(min_sub))},
        {"le below -0", P::PROJ_LE_ARG1, 0, {-1, 1}, {-1, -0.0}, all, 0, ends(-1.0, 0.0)},
        {"le above +0", P::PROJ_LE_ARG2, 0, {0.0, 1}, {-1, 1}, all, 1, ends(-0.0, 1.0)},
        {"lt excludes NaN",
         P::PROJ_LT_ARG2,
         0,
         {1, 2},
         {NaN, 5},
         all,
         1,
         ends(fl(1.0 + 0x1p-23), fl(5.0))},
        {"lt NaN other side",
         P::PROJ_LT_ARG1,
         0,
         {1, 2},
         {NaN, NaN},
         all,
         0,
         ends(min_sub, fl(0.0))},
        {"not lt is le", P::PROJ_LT_NEG_ARG1, 0, {-5, 5}, {1, 2}, all, 0, ends(1.0, 5.0)},
        {"not le is lt",
         P::PROJ_LE_NEG_ARG2,
         0,
         {1, 2},
         {-5, 5},
         all,
         1,
         ends(fl(-5.0), fl(2.0 - 0x1p-23))},
        {"not lt with NaN", P::PROJ_LT_NEG_ARG1, 0, {NaN, 5}, {1, 2}, all, -1, ""},
    };
    for (const Row& r : rows) run(r);
}

TEST_F(Projections, Classification) {
    const Iv all(NaN, INF);
    // Fills the Y column for predicates on x alone; run still gives y this interval.
    const Iv none(0, 0);
    // An interval can lose values at its ends only, so the negated rows put the excluded class
    // there: not isZero turns [-0, 3] into [2^-149, 3]. Infinities are not normal either, so not
    // isNormal must keep {+inf} and {-inf}; these two rows expect x to be returned with its ends
    // unchanged. The rows marked "holds" expect null, as the predicate is already true on the
    // whole interval.
    const Row rows[] = {
        {"isZero", P::PROJ_ISZERO, 0, {-1, 3}, none, all, 0, ends(-0.0, 0.0)},
        {"not isZero", P::PROJ_ISZERO_NEG, 0, {-0.0, 3}, none, all, 0, ends(min_sub, fl(3.0))},
        {"isSubnormal", P::PROJ_ISSUBNORMAL, 0, {0.0, 1}, none, all, 0, ends(min_sub, max_sub)},
        {"isNormal", P::PROJ_ISNORMAL, 0, {-0.0, 1}, none, all, 0, ends(min_norm(), fl(1.0))},
        {"isInfinite", P::PROJ_ISINF, 0, {1, INF}, none, all, 0, ends(INF, INF)},
        {"not isInfinite",
         P::PROJ_ISINF_NEG,
         0,
         {-INF, INF},
         none,
         all,
         0,
         ends(neg(IEEEFloat::max_value(f32())), IEEEFloat::max_value(f32()))},
        {"isNaN", P::PROJ_ISNAN, 0, {NaN, 1}, none, all, 0, ends(NaN, NaN)},
        {"isNaN excluded", P::PROJ_ISNAN, 0, {1, 2}, none, all, 0, ends(min_sub, fl(0.0))},
        {"not isNaN", P::PROJ_ISNAN_NEG, 0, {NaN, 1}, none, all, 0, ends(-INF, 1.0)},
        {"positive drops NaN", P::PROJ_ISZERO, 0, {NaN, -0.0}, none, all, 0, ends(-0.0, -0.0)},
        {"not isSubnormal",
         P::PROJ_ISSUBNORMAL_NEG,
         0,
         {min_sub, fl(2)},
         none,
         all,
         0,
         ends(min_norm(), fl(2))},
        {"not isNormal",
         P::PROJ_ISNORMAL_NEG,
         0,
         {-2, 2},
         none,
         all,
         0,
         ends(neg(max_sub), max_sub)},
        {"isZero holds", P::PROJ_ISZERO, 0, {-0.0, 0.0}, none, all, -1, ""},
        {"isNormal holds", P::PROJ_ISNORMAL, 0, {1, 2}, none, all, -1, ""},
        {"not isNaN holds", P::PROJ_ISNAN_NEG, 0, {1, 2}, none, all, -1, ""},
        {"not isNormal on +inf", P::PROJ_ISNORMAL_NEG, 0, {INF, INF}, none, all, 0, ends(INF, INF)},
        {"not isNormal on -inf",
         P::PROJ_ISNORMAL_NEG,
         0,
         {-INF, -INF},
         none,
         all,
         0,
         ends(-INF, -INF)},
    };
    for (const Row& r : rows) run(r);
}

// A cast's inverse takes no bound from a NaN or infinite end of the result.
TEST_F(Projections, CastInverseAtOpenEnds) {
    // x is binary32 and t is its cast to a wider format, so each value of x is represented exactly
    // in t.
    Term_ const* t = mgr.make_fp_cast(11, 52, rne(), x);
    // A finite end of t is carried over one binary32 step further out: the spacing just above 2 is
    // 2^-22, so t <= 2 gives x <= 2 + 2^-22. With t in [-inf, inf], x loses only its NaN.
    struct Case {
        Iv T;
        std::string after;
    } cases[] = {
        {{-INF, INF}, ends(-INF, INF)},
        {{NaN, 2.0}, ends(fl(NaN), fl(2.0 + 0x1p-22))},
        {{-2.0, INF}, ends(fl(-2.0 - 0x1p-22), fl(INF))},
    };
    for (const Case& c : cases) {
        fp::FpIntervalDomain dom(&mgr);
        FpIcp icp(nullptr, dom, true, 1);
        fp::FpValueElement values;
        IEEEFloat lo(c.T.lo), hi(c.T.hi);
        // The ends are built as binary32 and then converted, so that t's interval is in t's own
        // format.
        lo.set_format(IEEEFloat::format(11, 52));
        hi.set_format(IEEEFloat::format(11, 52));
        set(values, t, lo, hi);
        set(values, x, NaN, INF);
        icp.current = &values;
        FpIcp::ProjData d;
        d.term = t, d.x = x, d.rounding = rne();
        // The returned term is not compared; the interval of x is what this test pins.
        icp.apply(P::PROJ_CAST_INV, d);
        EXPECT_EQ(ends(icp.domain(x)), c.after) << c.after;
    }
}

}  // namespace
}  // namespace fpictest
}  // namespace tarn
