// Classification of terms for the FP engines and evaluation of FP terms under leaf values.
#include "fp_encoding_fixture.h"
#include "theories/fp/fpsolverhelpers.h"

namespace tarn {
namespace fptest {
namespace {

// Members are initialized in the order they stand, so mgr comes first: the simplifier and the
// three types are built from it. 8 and 23 are the exponent and stored fraction widths, the same
// split the tests pass to IEEEFloat::format.
class Helpers : public ::testing::Test {
  protected:
    TermManager mgr;
    StdTermSimplifier simpl{&mgr};
    Type const* f32 = mgr.get_fp_type(8, 23);
    Type const* bv8 = mgr.get_bv_type(8);
    Type const* rmt = mgr.get_fprounding_type();

    void SetUp() override { mgr.set_simplifier(&simpl); }

    Term_ const* var(const char* name, Type const* t) {
        return mgr.make_constant(mgr.make_symbol(name, t));
    }
    // Rounds num/den in mode 0 and builds the numeral from the resulting bit pattern; f32num(3, 2)
    // is exactly 1.5. Tests compare the returned pointers, which relies on equal numerals being
    // one shared term.
    Term_ const* f32num(long num, long den = 1) {
        IEEEFloat x = IEEEFloat::from_number(QNumber(num, den), IEEEFloat::format(8, 23), 0);
        return mgr.make_fp_bits_number(x.get_bits(), 8, 23);
    }
};

TEST_F(Helpers, AlienAndHandledTable) {
    Term_ const* x = var("x", f32);
    Term_ const* y = var("y", f32);
    Term_ const* b = var("b", bv8);
    Term_ const* c = var("c", bv8);
    Term_ const* r1 = var("r1", rmt);
    Term_ const* r2 = var("r2", rmt);
    Term_ const* p = var("p", mgr.get_bool_type());
    Symbol const* f = mgr.make_symbol("f", mgr.get_function_type({f32}, f32));
    // g returns a rounding mode where f returns a float, so the table covers uninterpreted
    // applications of both sorts. Both are expected to be alien and terminal.
    Symbol const* g = mgr.make_symbol("g", mgr.get_function_type({f32}, rmt));
    Term_ const* fx = mgr.make_uninterpreted_function(f, {x});
    Term_ const* gx = mgr.make_uninterpreted_function(g, {x});
    Term_ const* rne = mgr.make_fprounding_even();
    Term_ const* to_sbv = mgr.make_fp_to_sbv(8, rne, x);
    Term_ const* from_sbv = mgr.make_fp_from_sbv(8, 23, rne, b);
    // Four 8-bit pieces make the 32 bits that binary32 needs: 1 sign, 8 exponent and 23 fraction
    // bits.
    Term_ const* from_bits = mgr.make_fp_from_ieeebv(
        8, 23, mgr.make_bv_concat(b, mgr.make_bv_concat(b, mgr.make_bv_concat(b, c))));
    // The flags do not exclude each other: (= (f x) x) is alien and still handled, while (= b c)
    // is alien and left alone. A conversion from a signed vector is terminal, one from raw bits is
    // not.
    struct Row {
        const char* name;
        Term_ const* t;
        bool alien, handled, terminal;
    } rows[] = {
        {"(= x y)", mgr.make_equal(x, y), false, true, false},
        {"(= b c)", mgr.make_equal(b, c), true, false, false},
        {"(= r1 r2)", mgr.make_equal(r1, r2), false, true, false},
        {"(= (f x) x)", mgr.make_equal(fx, x), true, true, false},
        {"(= x (to_fp b))", mgr.make_equal(x, from_sbv), false, true, false},
        {"fp.to_sbv", to_sbv, true, false, false},
        {"to_fp signed", from_sbv, false, false, true},
        {"to_fp bits", from_bits, false, false, false},
        {"fp.isNaN", mgr.make_fp_isnan(x), false, true, false},
        {"fp.isPositive", mgr.make_fp_ispos(x), false, true, false},
        {"fp.lt", mgr.make_fp_lt(x, y), false, true, false},
        {"fp.add", mgr.make_fp_add(rne, x, y), false, false, false},
        {"(f x)", fx, true, false, true},
        {"(g x) rounding-valued", gx, true, false, true},
        {"x", x, false, false, true},
        {"RNE", rne, false, false, true},
        {"r1", r1, false, false, true},
        {"numeral", f32num(3, 2), false, false, true},
        {"ite", mgr.make_term_ite(p, x, y), false, false, true},
        {"p", p, true, false, true},
        {"and", mgr.make_and(p, mgr.make_fp_isnan(x)), true, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(fp::is_alien(&mgr, r.t), r.alien) << r.name;
        EXPECT_EQ(fp::should_handle(&mgr, r.t), r.handled) << r.name;
        EXPECT_EQ(fp::is_terminal(&mgr, r.t), r.terminal) << r.name;
    }
    EXPECT_TRUE(fp::is_concrete_rounding(&mgr, rne));
    EXPECT_TRUE(fp::is_concrete_rounding(&mgr, mgr.make_fprounding_minus_inf()));
    // In the table r1 and RNE carry the same three flags; this predicate is what tells a rounding
    // variable from a fixed mode.
    EXPECT_FALSE(fp::is_concrete_rounding(&mgr, r1));
}

TEST_F(Helpers, EvaluateWithModel) {
    Term_ const* x = var("x", f32);
    Term_ const* y = var("y", f32);
    Term_ const* r = var("r", rmt);
    const IEEEFloat::format f(8, 23);
    hsh::HashMap<Term_ const*, IEEEFloat> model;
    model[x] = IEEEFloat::from_number(QNumber(1), f, 0);
    // One third is inexact, which makes the rounding mode of the sum visible. In units of 2^-23, x
    // is 8388608 and y is 2796202.75, so the sum 11184810.75 becomes 11184810 toward zero but
    // 11184811 to nearest.
    model[y] = IEEEFloat::from_number(QNumber(1, 3), f, 0);
    // Off, so that the applications built below stay as written and the evaluation has to fold
    // them itself.
    mgr.set_term_simplification(false);
    Term_ const* sum = mgr.make_fp_add(mgr.make_fprounding_zero(), x, y);

    IEEEFloat expect = model[x];
    // Mode 1 is the counterpart of make_fprounding_zero in sum. It has to be set before +=, which
    // rounds in place.
    expect.set_rounding_mode(1);
    expect += model[y];
    EXPECT_EQ(fp::evaluate_with_model(&mgr, model, sum),
              mgr.make_fp_bits_number(expect.get_bits(), 8, 23));
    EXPECT_FALSE(mgr.get_term_simplification()) << "the switch is restored";

    // The model maps terms to floats and gives r no mode, so the addition has no single value.
    EXPECT_EQ(fp::evaluate_with_model(&mgr, model, mgr.make_fp_add(r, x, y)), nullptr);
    // A predicate evaluates to a Boolean constant: 1 < 1/3 is false.
    EXPECT_EQ(fp::evaluate_with_model(&mgr, model, mgr.make_fp_lt(x, y)), mgr.make_false());
    // A variable without a value fails the whole walk.
    Term_ const* z = var("z", f32);
    EXPECT_EQ(
        fp::evaluate_with_model(&mgr, model, mgr.make_fp_mul(mgr.make_fprounding_even(), x, z)),
        nullptr);
    // Numerals alone fold without the model.
    hsh::HashMap<Term_ const*, IEEEFloat> empty;
    EXPECT_EQ(fp::evaluate_with_model(&mgr, empty, mgr.make_fp_neg(f32num(2))), f32num(-2));
    // A model value replaces a term that is not a leaf.
    hsh::HashMap<Term_ const*, IEEEFloat> over;
    // This model has no entry for x or y, so a walk that went below sum would fail; -7 can come
    // only from the entry for sum itself.
    over[sum] = IEEEFloat::from_number(QNumber(7), f, 0);
    EXPECT_EQ(fp::evaluate_with_model(&mgr, over, mgr.make_fp_neg(sum)), f32num(-7));
    // fp.min of +0 and -0 does not fold: no value rather than a term.
    model[x].self_zero(false);
    // The argument is the sign. SMT-LIB leaves open which of two opposite zeros fp.min returns.
    model[y].self_zero(true);
    EXPECT_EQ(fp::evaluate_with_model(&mgr, model, mgr.make_fp_min(x, y)), nullptr);
}

TEST_F(Helpers, EvaluationRestoresTheSwitchOnErrors) {
    Term_ const* x = var("x", f32);
    hsh::HashMap<Term_ const*, IEEEFloat> model;
    // A value of the wrong format makes the rebuilt application ill-typed.
    model[x] = IEEEFloat::from_number(QNumber(1), IEEEFloat::format(11, 52), 0);
    Term_ const* t = mgr.make_fp_lt(mgr.make_fp_neg(x), x);
    // Switched off beforehand, so that a switch left on by the exception would show in the last
    // check.
    mgr.set_term_simplification(false);
    EXPECT_THROW(fp::evaluate_with_model(&mgr, model, t), Exception);
    EXPECT_FALSE(mgr.get_term_simplification());
}

}  // namespace
}  // namespace fptest
}  // namespace tarn
