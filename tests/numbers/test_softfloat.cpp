// swflt checked bit for bit (value and exception flags) against the host FPU under every
// rounding mode, plus the choices the host cannot judge: which NaN comes out, the default
// NaN, and modes outside the four.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "numbers/float_operands.h"
#include "numbers/host_float.h"
#include "numbers/softfloat.h"

using namespace tarn::swflt;

namespace {

using Op = HostOp;
// Indexed by the numeric value of the operation, so the names must stay in the order of the
// enumerators.
const char* op_name(Op op) {
    static const char* names[] = {"add", "sub",  "mul",          "div",
                                  "rem", "sqrt", "round_to_int", "convert"};
    return names[int(op)];
}

// One rounding direction in both notations: the constant passed to swflt and the one given to
// fesetround.
struct Mode {
    int sw;
    int host;
};
const Mode kModes[] = {{float_round_nearest_even, FE_TONEAREST},
                       {float_round_down, FE_DOWNWARD},
                       {float_round_up, FE_UPWARD},
                       {float_round_to_zero, FE_TOWARDZERO}};

// Translates the host's sticky exception bits into swflt flag bits so the two sets can be compared
// as integers. The host flags must be cleared right before the operation under test, or older
// exceptions are counted too.
int host_flags() {
    const int e = fetestexcept(FE_ALL_EXCEPT);
    int f = 0;
    if (e & FE_INVALID) f |= float_flag_invalid;
    if (e & FE_DIVBYZERO) f |= float_flag_divbyzero;
    if (e & FE_OVERFLOW) f |= float_flag_overflow;
    if (e & FE_UNDERFLOW) f |= float_flag_underflow;
    if (e & FE_INEXACT) f |= float_flag_inexact;
    return f;
}

// The swflt entry points of one format, in Op order (Convert apart).
template <class W>
struct Fmt;
// Binds the 32-bit format to its swflt functions, so that the templates below can be written once
// for both widths. The 64-bit version has to offer the same member names.
template <>
struct Fmt<uint32_t> : FloatLayout<uint32_t> {
    using Host = float;
    using Other = uint64_t;  // the format `Convert` goes to
    // Reached through the numeric value of the operation, so the five functions must follow the
    // order add, sub, mul, div, rem.
    static constexpr uint32_t (*binary[])(uint32_t, uint32_t, int) = {
        float32_add, float32_sub, float32_mul, float32_div, float32_rem};
    static constexpr auto sqrt = float32_sqrt;
    static constexpr auto round_to_int = float32_round_to_int;
    static bool is_nan(uint32_t a) { return float32_is_nan(a); }
    static bool other_is_nan(uint64_t a) { return float64_is_nan(a); }
    // The mode is ignored: each binary32 value is exact in binary64, so widening never rounds. It
    // can still raise invalid, for a signaling NaN.
    static uint64_t sw_convert(uint32_t a, int) { return float32_to_float64(a); }
};
template <>
struct Fmt<uint64_t> : FloatLayout<uint64_t> {
    using Host = double;
    using Other = uint32_t;
    static constexpr uint64_t (*binary[])(uint64_t, uint64_t, int) = {
        float64_add, float64_sub, float64_mul, float64_div, float64_rem};
    static constexpr auto sqrt = float64_sqrt;
    static constexpr auto round_to_int = float64_round_to_int;
    static bool is_nan(uint64_t a) { return float64_is_nan(a); }
    static bool other_is_nan(uint32_t a) { return float32_is_nan(a); }
    // Narrowing can round, overflow or underflow, so here the mode is passed on.
    static uint32_t sw_convert(uint64_t a, int m) { return float64_to_float32(a, m); }
};

// Runs one operation that returns the operand format. Square root and rounding to an integer
// ignore b; what remains is looked up in the table, so Convert must not be passed in, and check()
// handles it beforehand.
template <class W>
W sw_apply(Op op, W a, W b, int m) {
    using F = Fmt<W>;
    if (op == Op::Sqrt) return F::sqrt(a, m);
    if (op == Op::RoundToInt) return F::round_to_int(a, static_cast<signed char>(m));
    return F::binary[int(op)](a, b, m);
}

// Reinterprets the bits by copying them, which avoids the undefined behavior of reading an object
// through a pointer to another type.
template <class To, class From>
To bits_as(From x) {
    static_assert(sizeof(To) == sizeof(From), "size");
    To r;
    std::memcpy(&r, &x, sizeof r);
    return r;
}

// Compares one format with the host. run() builds the operand pairs and sets the host rounding
// mode, check() computes both results and captures both flag sets, and compare() judges and counts
// them.
template <class W>
struct Differential {
    using F = Fmt<W>;
    using H = typename F::Host;
    int failures = 0;
    long checked = 0;

    template <class R>
    void compare(const char* what, int mode, W a, W b, R sw, int swf, R host, int hf, bool nan_sw,
                 bool nan_host) {
        ++checked;
        // Two NaNs count as equal whatever their bits, since the choice of payload is tested
        // separately in SpecialCases. The flags must match in the NaN case too.
        const bool same = (nan_sw && nan_host) || (!nan_sw && !nan_host && sw == host);
        if (same && swf == hf) return;
        // Failures are counted in full, but just the first ten are printed, so a broken operation
        // does not flood the log.
        if (++failures <= 10)
            ADD_FAILURE() << what << " mode " << mode << " a=0x" << std::hex << uint64_t(a)
                          << " b=0x" << uint64_t(b) << ": swflt 0x" << uint64_t(sw) << " flags 0x"
                          << swf << ", host 0x" << uint64_t(host) << " flags 0x" << hf;
    }

    void check(Op op, const Mode& m, W a, W b) {
        // The swflt flags are a sticky global: they are cleared before the call and read straight
        // after it, before anything else can add to them.
        float_exception_flags = 0;
        if (op == Op::Convert) {
            auto s = F::sw_convert(a, m.sw);
            int sf = float_exception_flags;
            feclearexcept(FE_ALL_EXCEPT);
            using OH = typename Fmt<typename F::Other>::Host;
            // The result has the other format's width, so both the NaN test and the bit cast use
            // that format here.
            auto h = bits_as<typename F::Other>(host_convert<OH>(bits_as<H>(a)));
            int hf = host_flags();
            compare(op_name(op), m.sw, a, b, s, sf, h, hf, F::other_is_nan(s), F::other_is_nan(h));
            return;
        }
        W s = sw_apply(op, a, b, m.sw);
        int sf = float_exception_flags;
        // Cleared as late as possible, so that only the host operation contributes to the flags
        // read below.
        feclearexcept(FE_ALL_EXCEPT);
        W h = bits_as<W>(host_eval<H>(op, bits_as<H>(a), bits_as<H>(b)));
        int hf = host_flags();
        // The library's remainder gets the sign of an exact zero wrong: it is the sign of a.
        constexpr W sign_bit = W(1) << (F::exp_bits + F::frac_bits);
        // Shifting left drops the sign bit, so the test accepts +0 and -0 alike. For example -4
        // rem 2 is expected to be -0. Nonzero results are left as the host gave them.
        if (op == Op::Rem && W(h << 1) == 0) h = a & sign_bit;
        compare(op_name(op), m.sw, a, b, s, sf, h, hf, F::is_nan(s), F::is_nan(h));
    }

    void run(Op op, int random_pairs) {
        // The seed differs for each operation and width but is fixed between runs, so failures
        // repeat.
        std::mt19937_64 rng(0x5eed0000u + unsigned(op) * 7919u + sizeof(W));
        const auto edges = boundary_operands<W>();
        std::vector<std::pair<W, W>> pairs;
        // Boundary operands are paired with each other in both orders, covering combinations that
        // random bits would rarely produce.
        for (W a : edges)
            for (W b : edges) pairs.emplace_back(a, b);
        for (int i = 0; i < random_pairs; ++i) {
            W a = pick_operand<W>(rng);
            // Odd rounds derive b from a, even rounds draw it independently.
            W b = i % 2 ? pick_related<W>(rng, a) : pick_operand<W>(rng);
            pairs.emplace_back(a, b);
        }
        // The pairs are built before the rounding mode changes, and each mode then sees the same
        // list.
        for (const Mode& m : kModes) {
            fesetround(m.host);
            for (auto& [a, b] : pairs) check(op, m, a, b);
        }
        // The rounding mode belongs to the thread, so leaving it changed would affect the
        // floating-point code of later tests.
        fesetround(FE_TONEAREST);
    }
};

template <class W>
void run_all_ops() {
    for (Op op :
         {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Rem, Op::Sqrt, Op::RoundToInt, Op::Convert}) {
        // Without SSE4.1 on the host the rounding check is skipped and the test can still pass, so
        // such a machine gives no evidence for round_to_int.
        if (op == Op::RoundToInt && !__builtin_cpu_supports("sse4.1")) continue;
        // A fresh object per operation keeps the failure count and the limit on messages separate
        // for each.
        Differential<W> d;
        d.run(op, 100000);
        EXPECT_EQ(d.failures, 0) << op_name(op) << ": " << d.failures << " of " << d.checked;
    }
}

}  // namespace

TEST(SoftFloatDifferential, Binary32AgainstHost) { run_all_ops<uint32_t>(); }
TEST(SoftFloatDifferential, Binary64AgainstHost) { run_all_ops<uint64_t>(); }

// The six predicates, results and the invalid flag, against the host's quiet and signaling
// comparisons.
template <class W>
void check_comparisons() {
    using H = typename Fmt<W>::Host;
    std::mt19937_64 rng(77 + sizeof(W));
    auto edges = boundary_operands<W>();
    std::vector<std::pair<W, W>> pairs;
    for (W a : edges)
        for (W b : edges) pairs.emplace_back(a, b);
    for (int i = 0; i < 50000; ++i) {
        W a = pick_operand<W>(rng);
        // Odd rounds add 0, 1 or 2 to the bit pattern, giving equal or neighboring values, where
        // eq, lt and le are easiest to confuse.
        pairs.emplace_back(a, i % 2 ? a + W(rng() % 3) : pick_operand<W>(rng));
    }
    int failures = 0;
    for (auto& [a, b] : pairs) {
        // Volatile operands force the comparison to happen at run time, between clearing and
        // reading the host flags; a folded comparison would raise nothing.
        volatile H x = bits_as<H>(a), y = bits_as<H>(b);
        auto run = [&](const char* name, bool (*sw)(W, W), auto host) {
            float_exception_flags = 0;
            bool s = sw(a, b);
            int sf = float_exception_flags;
            feclearexcept(FE_ALL_EXCEPT);
            bool h = host(x, y);
            int hf = host_flags();
            if ((s != h || sf != hf) && ++failures <= 10)
                ADD_FAILURE() << name << " 0x" << std::hex << uint64_t(a) << " 0x" << uint64_t(b)
                              << ": swflt " << s << "/" << sf << " host " << h << "/" << hf;
        };
        // The swflt functions differ in operand type between the formats, so the branch for the
        // other width must not be compiled.
        if constexpr (sizeof(W) == 4) {
            // The plain operators set the expected flags: == raises invalid just for signaling
            // NaNs, while < and <= raise it for quiet NaNs as well.
            run("eq", float32_eq, [](H p, H q) { return p == q; });
            run("le", float32_le, [](H p, H q) { return p <= q; });
            run("lt", float32_lt, [](H p, H q) { return p < q; });
            // The next three reverse that rule: an equality that raises invalid for quiet NaNs
            // too, and orderings that stay silent for them.
            run("eq_signaling", float32_eq_signaling, [](H p, H q) { return iseqsig(p, q) != 0; });
            run("le_quiet", float32_le_quiet, [](H p, H q) { return std::islessequal(p, q); });
            run("lt_quiet", float32_lt_quiet, [](H p, H q) { return std::isless(p, q); });
        } else {
            run("eq", float64_eq, [](H p, H q) { return p == q; });
            run("le", float64_le, [](H p, H q) { return p <= q; });
            run("lt", float64_lt, [](H p, H q) { return p < q; });
            run("eq_signaling", float64_eq_signaling, [](H p, H q) { return iseqsig(p, q) != 0; });
            run("le_quiet", float64_le_quiet, [](H p, H q) { return std::islessequal(p, q); });
            run("lt_quiet", float64_lt_quiet, [](H p, H q) { return std::isless(p, q); });
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(SoftFloatDifferential, ComparisonsAgainstHost) {
    check_comparisons<uint32_t>();
    check_comparisons<uint64_t>();
}

namespace {

constexpr uint32_t ONE = 0x3f800000, TWO = 0x40000000, INF = 0x7f800000, NINF = 0xff800000;
// The default NaN has its sign set and its quiet bit clear, so it is itself a signaling NaN.
// Feeding it back into an operation raises invalid and returns it quieted, as 0xffc00001.
constexpr uint32_t DNAN = 0xff800001, QNAN = 0x7fc00000;
constexpr uint64_t ONE64 = 0x3ff0000000000000ull, INF64 = 0x7ff0000000000000ull;
constexpr int INV = float_flag_invalid, DZ = float_flag_divbyzero, OF = float_flag_overflow,
              UF = float_flag_underflow, NX = float_flag_inexact;

// The captureless lambdas convert to plain function pointers, and the 64-bit return type holds
// results of either width.
struct Case {
    const char* name;
    uint64_t (*run)();
    uint64_t expect;
    int flags;
};

}  // namespace

// What IEEE 754 leaves open and this unit fixes: NaN selection and payloads, the default
// NaN, tininess after rounding, and rounding under an unknown mode.
TEST(SoftFloat, SpecialCases) {
    // Tininess is judged on the result rounded to full precision with no exponent limit. (1 +
    // 2^-23) * (2^-126 - 2^-149) is 2^-126 * (1 - 2^-46), which rounds to 2^-126: inexact but not
    // tiny. 2^-126 * (1 - 2^-24) is exact at 24 bits and below 2^-126, so it is tiny, although the
    // delivered result rounds to the same number. For unknown modes, 1 + 2^-24 is a tie that
    // nearest-even would take down to 1, whereas mode -1 gives the next value up.
    const Case cases[] = {
        {"inf + -inf", [] { return uint64_t(float32_add(INF, NINF, 2)); }, DNAN, INV},
        {"inf * -0 (binary64)", [] { return float64_mul(INF64, 0x8000000000000000ull, 0); },
         0xfff0000000000001ull, INV},
        {"0 / 0", [] { return uint64_t(float32_div(0, 0, 0)); }, DNAN, INV},
        {"inf / +0", [] { return uint64_t(float32_div(INF, 0, 0)); }, INF, 0},
        {"1 / -0", [] { return uint64_t(float32_div(ONE, 0x80000000, 0)); }, NINF, DZ},
        {"sqrt -1", [] { return uint64_t(float32_sqrt(0xbf800000, 0)); }, DNAN, INV},
        {"sqrt -0", [] { return uint64_t(float32_sqrt(0x80000000, 0)); }, 0x80000000, 0},
        {"sqrt -inf (binary64)", [] { return float64_sqrt(0xfff0000000000000ull, 0); },
         0xfff0000000000001ull, INV},
        {"quiet + signaling -> quiet",
         [] { return uint64_t(float32_add(0x7fc00005, 0x7f800001, 0)); }, 0x7fc00005, INV},
        {"signaling + quiet -> quiet",
         [] { return uint64_t(float32_add(0x7f800001, 0xffc00002, 0)); }, 0xffc00002, INV},
        {"two quiet -> larger fraction",
         [] { return uint64_t(float32_mul(0x7fc00001, 0xffc00009, 0)); }, 0xffc00009, 0},
        {"equal fractions -> sign clear",
         [] { return uint64_t(float32_add(0xffc00003, 0x7fc00003, 0)); }, 0x7fc00003, 0},
        {"two signaling -> larger, quieted",
         [] { return uint64_t(float32_sub(0x7f800002, 0x7f800007, 0)); }, 0x7fc00007, INV},
        {"default NaN fed back is quieted", [] { return uint64_t(float32_add(DNAN, ONE, 0)); },
         0xffc00001, INV},
        {"NaN second operand", [] { return uint64_t(float32_div(ONE, QNAN, 0)); }, QNAN, 0},
        {"sqrt of signaling NaN", [] { return uint64_t(float32_sqrt(0x7f800003, 0)); }, 0x7fc00003,
         INV},
        {"round_to_int of signaling NaN (binary64)",
         [] { return float64_round_to_int(0x7ff0000000000003ull, 0); }, 0x7ff8000000000003ull, INV},
        {"rem: inf by 1", [] { return uint64_t(float32_rem(INF, ONE, 0)); }, DNAN, INV},
        {"rem: 1 by 0", [] { return uint64_t(float32_rem(ONE, 0, 0)); }, DNAN, INV},
        {"widen signaling NaN", [] { return float32_to_float64(0x7f800001); },
         0x7ff8000020000000ull, INV},
        {"narrow quiet NaN", [] { return uint64_t(float64_to_float32(0x7ff8000000000001ull, 0)); },
         0x7fc00000, 0},
        {"narrow signaling NaN keeps top fraction",
         [] { return uint64_t(float64_to_float32(0xfff0000020000000ull, 0)); }, 0xffc00001, INV},
        {"tininess after rounding: not tiny",
         [] { return uint64_t(float32_mul(0x3f800001, 0x007fffff, 0)); }, 0x00800000, NX},
        {"tininess after rounding: tiny",
         [] { return uint64_t(float32_mul(0x00800000, 0x3f7fffff, 0)); }, 0x00800000, UF | NX},
        {"subnormal sum exact", [] { return uint64_t(float32_add(0x00400000, 0x00400000, 0)); },
         0x00800000, 0},
        {"unknown mode rounds magnitude up",
         [] { return uint64_t(float32_add(ONE, 0x33800000, -1)); }, 0x3f800001, NX},
        {"unknown mode rounds magnitude up, negative",
         [] { return uint64_t(float32_add(0xbf800000, 0xb3800000, -1)); }, 0xbf800001, NX},
        {"unknown mode overflows to infinity",
         [] { return uint64_t(float32_mul(0xff7fffff, TWO, -1)); }, NINF, OF | NX},
        {"unknown mode, binary64", [] { return float64_add(ONE64, 0x3ca0000000000000ull, -1); },
         0x3ff0000000000001ull, NX},
    };
    for (const Case& c : cases) {
        // Operations only add flags, so without this reset a row would also report the flags of
        // the rows before it.
        float_exception_flags = 0;
        EXPECT_EQ(c.run(), c.expect) << c.name;
        EXPECT_EQ(float_exception_flags, c.flags) << c.name;
    }
}

TEST(SoftFloat, HelpersAndFlagsAccumulate) {
    EXPECT_EQ(float32_make_nan(), DNAN);
    EXPECT_EQ(float64_make_nan(), 0xfff0000000000001ull);
    EXPECT_TRUE(float32_is_signaling_nan(DNAN));
    EXPECT_FALSE(float32_is_signaling_nan(QNAN));
    EXPECT_FALSE(float32_is_signaling_nan(INF));
    EXPECT_TRUE(float64_is_subnormal(1));
    // Negative zero has an all-zero exponent field like a subnormal, but its fraction is zero too,
    // so it does not count as one.
    EXPECT_FALSE(float64_is_subnormal(0x8000000000000000ull));
    // Negation flips just the sign bit, even on a signaling NaN: the payload stays and nothing is
    // quieted.
    EXPECT_EQ(float32_negate(DNAN), 0x7f800001u);
    EXPECT_EQ(float32_set_sign(ONE, 1), 0xbf800000u);
    // The sign is set to the given value, not toggled, so 0 turns -0 into +0.
    EXPECT_EQ(float64_set_sign(0x8000000000000000ull, 0), 0u);

    float_exception_flags = 0;
    // Three sources in a row without a reset: 1/0 raises divide-by-zero, 1 plus the smallest
    // subnormal is inexact, and the last is raised by hand. Each must keep the flags already
    // there.
    float32_div(ONE, 0, 0);
    float32_add(ONE, 1, 0);
    float_raise(float_flag_invalid);
    EXPECT_EQ(float_exception_flags, DZ | NX | INV);
    // Leaves the global clear for whichever test runs next.
    float_exception_flags = 0;
}
