// fp.min and fp.max with zeros of opposite sign left open (the default treatment): whole
// solving contexts under each floating-point solver that decides the operators. What must
// hold whatever zero is chosen: exact results elsewhere, NaN handling, a zero for +0/-0 (either
// one possible), equal results for equal arguments, and model values that agree with the
// operands' values.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "numbers/ieeefloat.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct Setting {
    const char* name;
    int mode;
    bool combination;
    int bit_blast_mode;
};

const Setting kSettings[] = {
    {"eager", 1, true, -1},
    {"eager_bb0", 1, true, 0},
    {"eager_bb1", 1, true, 1},
    {"lazy", 0, false, -1},
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

const std::uint64_t kPZero = 0, kNZero = 0x80000000u, kOne = 0x3f800000u, kMTwo = 0xc0000000u,
                    kPInf = 0x7f800000u, kMInf = 0xff800000u, kNaN = 0x7fc00000u,
                    kTiny = 0x00000001u, kMTiny = 0x80000001u;

class FpMinMaxZero : public ::testing::TestWithParam<Setting> {
  protected:
    Configuration cfg;
    std::unique_ptr<Environment> env;
    TermManager* tm = nullptr;
    Type const* f32 = nullptr;

    void SetUp() override {
        ASSERT_EQ(cfg.theory.fp.minmax_zero_mode, 4);  // the default under test
        cfg.model_generation = true;
        cfg.theory.fp.mode = GetParam().mode;
        cfg.theory.fp.bv_combination_enabled = GetParam().combination;
        if (GetParam().bit_blast_mode >= 0)
            cfg.theory.fp.bv.bit_blast_mode = GetParam().bit_blast_mode;
        env = std::make_unique<Environment>(&cfg, false);
        tm = env->get_term_manager();
        f32 = tm->get_fp_type(8, 23);
    }
    Term_ const* var(const std::string& n) { return tm->make_constant(tm->make_symbol(n, f32)); }
    Term_ const* num(std::uint64_t bits) {
        return tm->make_fp_bits_number(QNumber(static_cast<unsigned long>(bits)), 8, 23);
    }
    // The bit pattern of t's model value.
    std::uint64_t bits_of(Term_ const* t) {
        Term_ const* v = env->get_model_value(t);
        QNumber q;
        EXPECT_TRUE(v && tm->is_number(v->get_symbol(), &q)) << (v ? v->to_str() : "null");
        return q.fits_long() ? static_cast<std::uint64_t>(q.get_long()) : ~0ull;
    }
    static bool is_nan(std::uint64_t b) {
        return (b & 0x7f800000u) == 0x7f800000u && (b & 0x7fffffu) != 0;
    }
    static bool is_zero(std::uint64_t b) { return (b & 0x7fffffffu) == 0; }
    // min or max of two patterns that are not zeros of opposite sign, by value.
    static std::uint64_t expected(bool is_min, std::uint64_t a, std::uint64_t b) {
        if (is_nan(a)) return b;
        if (is_nan(b)) return a;
        IEEEFloat fa =
            IEEEFloat::from_bits(QNumber(static_cast<unsigned long>(a)), IEEEFloat::format(8, 23));
        IEEEFloat fb =
            IEEEFloat::from_bits(QNumber(static_cast<unsigned long>(b)), IEEEFloat::format(8, 23));
        const bool a_below = fa < fb;
        return (a_below == is_min) ? a : b;
    }
    // Equal patterns, or both NaN (a NaN's pattern is not fixed).
    static bool same(std::uint64_t got, std::uint64_t want) {
        return got == want || (is_nan(got) && is_nan(want));
    }
    int check_assuming(std::vector<Term_ const*> atoms) {
        std::vector<TheoryLit> lits;
        for (Term_ const* a : atoms) {
            const bool negated = tm->get_tag(a->get_symbol()) == SymbolTag::NOT;
            lits.push_back(TheoryLit(negated ? a->get_child(0) : a, negated));
        }
        return env->check_with_assumptions(lits);
    }
};

// Operand values fixed one pair at a time: results exact, NaN dropped unless both are NaN.
TEST_P(FpMinMaxZero, FixedOperandsGiveExactResults) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* mn = tm->make_fp_min(x, y);
    Term_ const* mx = tm->make_fp_max(x, y);
    const std::uint64_t vals[] = {kPZero, kNZero, kOne, kMTwo, kPInf, kMInf, kNaN, kTiny, kMTiny};
    for (std::uint64_t a : vals) {
        for (std::uint64_t b : vals) {
            if (is_zero(a) && is_zero(b) && a != b) continue;
            env->push_backtrack_point();
            env->assert_formula(tm->make_equal(x, num(a)));
            env->assert_formula(tm->make_equal(y, num(b)));
            ASSERT_EQ(env->check(), 1) << std::hex << a << " " << b;
            EXPECT_TRUE(same(bits_of(mn), expected(true, a, b))) << std::hex << a << " " << b;
            EXPECT_TRUE(same(bits_of(mx), expected(false, a, b))) << std::hex << a << " " << b;
            env->pop_backtrack_point();
        }
    }
}

// Zeros of opposite sign: the result is a zero, either sign is possible, and equal arguments
// give equal results.
TEST_P(FpMinMaxZero, OppositeZerosGiveSomeZero) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* u = var("u");
    Term_ const* v = var("v");
    env->assert_formula(tm->make_fp_iszero(x));
    env->assert_formula(tm->make_fp_iszero(y));
    env->assert_formula(tm->make_not(tm->make_equal(x, y)));
    ASSERT_EQ(env->check(), 1);
    EXPECT_TRUE(is_zero(bits_of(x)) && is_zero(bits_of(y)) && bits_of(x) != bits_of(y));
    for (bool is_min : {true, false}) {
        for (bool swapped : {false, true}) {
            Term_ const* a = swapped ? y : x;
            Term_ const* b = swapped ? x : y;
            Term_ const* r = is_min ? tm->make_fp_min(a, b) : tm->make_fp_max(a, b);
            const std::string what =
                std::string(is_min ? "min" : "max") + (swapped ? " yx" : " xy");
            EXPECT_EQ(check_assuming({tm->make_not(tm->make_fp_iszero(r))}), 0) << what;
            ASSERT_EQ(check_assuming({tm->make_fp_ispos(r)}), 1) << what;
            EXPECT_EQ(bits_of(r), kPZero) << what;
            ASSERT_EQ(check_assuming({tm->make_fp_isneg(r)}), 1) << what;
            EXPECT_EQ(bits_of(r), kNZero) << what;
            // The model value of the result is one of the operands' values.
            ASSERT_EQ(env->check(), 1);
            const std::uint64_t got = bits_of(r);
            EXPECT_TRUE(got == bits_of(x) || got == bits_of(y)) << what;
        }
    }
    env->assert_formula(tm->make_equal(u, x));
    env->assert_formula(tm->make_equal(v, y));
    for (bool is_min : {true, false}) {
        Term_ const* r1 = is_min ? tm->make_fp_min(x, y) : tm->make_fp_max(x, y);
        Term_ const* r2 = is_min ? tm->make_fp_min(u, v) : tm->make_fp_max(u, v);
        EXPECT_EQ(check_assuming({tm->make_not(tm->make_equal(r1, r2))}), 0) << is_min;
        EXPECT_EQ(check_assuming({tm->make_fp_ispos(r1), tm->make_fp_isneg(r2)}), 0) << is_min;
        ASSERT_EQ(check_assuming({tm->make_fp_isneg(r2)}), 1) << is_min;
        EXPECT_EQ(bits_of(r1), kNZero);
        EXPECT_EQ(bits_of(r2), kNZero);
    }
}

// Free operands steered into each case: in every model the results agree with the operands'
// values, and a result is never anything but one of the operands.
TEST_P(FpMinMaxZero, ModelsAgreeWithTheOperands) {
    Term_ const* x = var("x");
    Term_ const* y = var("y");
    Term_ const* mn = tm->make_fp_min(x, y);
    Term_ const* mx = tm->make_fp_max(x, y);
    const std::vector<std::vector<Term_ const*>> rows = {
        {tm->make_fp_lt(x, y), tm->make_fp_lt(num(kOne), x)},
        {tm->make_fp_lt(y, x), tm->make_fp_issubnormal(x)},
        {tm->make_fp_isnan(x)},
        {tm->make_fp_isnan(x), tm->make_fp_isnan(y)},
        {tm->make_fp_isinf(y), tm->make_fp_isneg(y)},
        {tm->make_fp_iszero(x), tm->make_fp_iszero(y)},
        {tm->make_fp_equal(x, y), tm->make_not(tm->make_equal(x, y))},
        {tm->make_fp_equal(mn, num(kMTwo))},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(check_assuming(rows[i]), 1) << "row " << i;
        const std::uint64_t a = bits_of(x), b = bits_of(y), r = bits_of(mn), s = bits_of(mx);
        if (is_zero(a) && is_zero(b) && a != b) {
            EXPECT_TRUE(is_zero(r) && is_zero(s)) << "row " << i;
        } else {
            EXPECT_TRUE(same(r, expected(true, a, b))) << "row " << i << std::hex << " " << a;
            EXPECT_TRUE(same(s, expected(false, a, b))) << "row " << i << std::hex << " " << b;
        }
    }
    for (Term_ const* r : {mn, mx}) {
        EXPECT_EQ(check_assuming(
                      {tm->make_not(tm->make_equal(r, x)), tm->make_not(tm->make_equal(r, y))}),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, FpMinMaxZero, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace tarn
