// Floating-point terms inside the bit-blasters, for every bit-blasting mode: the conversions
// to bit-vectors against the exact conversion of the number layer (every pattern of small
// formats, every mode, widths 1 to 10), the rounding-mode words, the IEEE view, and leaves
// with and without the FP/BV sharing hook (including a hook that re-enters the bit-blaster).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitblast_harness.h"
#include "bvreference.h"
#include "numbers/ieeefloat.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/fp/fpbvcombination.h"
#include "theories/fp/fpsolverhelpers.h"

namespace tarn {
namespace bvtest {
namespace {

using Word = std::vector<BvLit>;

struct FpBlast : ::testing::TestWithParam<int> {
    TermManager tm;
    Configuration conf;
    EngineSink sink{false};
    std::unique_ptr<bv::WordClausifierInterface> bb;

    void SetUp() override {
        conf.theory.bv.bit_blast_mode = GetParam();
        bb = make_blaster(GetParam(), &tm, &conf.theory.bv);
    }
    Term_ const* var(const std::string& name, Type const* ty) {
        return tm.make_constant(tm.make_symbol(name, ty));
    }
    Term_ const* mode_constant(int r) { return fp::rounding_constant(&tm, r); }
    // Literals equal to t's bits (t is encoded first).
    Word bits(Term_ const* t) {
        bb->notify_interface_term(t, &sink);
        Word w;
        EXPECT_TRUE(bb->make_bits(t, w, &sink));
        return w;
    }
    static void fix(const Word& w, const QNumber& v, Word& as) {
        for (std::size_t i = 0; i < w.size(); ++i) as.push_back(v.get_bit(i) ? w[i] : -w[i]);
    }
    QNumber read(const Word& w) {
        QNumber v(0);
        for (std::size_t i = 0; i < w.size(); ++i)
            if (sink.value(w[i])) v += BVNumber::pow2(i);
        return v;
    }
};

// The expected w-bit result: the exact integer conversion, its magnitude modulo 2^w with the
// sign applied, read as an unsigned w-bit value.
QNumber expected(const QNumber& pattern, IEEEFloat::format f, int rm, std::uint64_t w) {
    IEEEFloat v = IEEEFloat::from_bits(pattern, f);
    v.set_rounding_mode(rm);
    QNumber r = v.to_integer(w);
    if (r.is_neg()) r += BVNumber::pow2(w);
    return r;
}

QNumber float_bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return QNumber(static_cast<unsigned long>(u));
}

TEST_P(FpBlast, ConversionExamplesInSinglePrecision) {
    Type const* f32 = tm.get_fp_type(8, 23);
    Term_ const* x = var("x", f32);
    const float inf = 1.0f / 0.0f;
    const struct {
        int rm;
        float value;
        bool is_signed;
        std::uint64_t w;
        long result;
    } cases[] = {
        {0, 2.5f, true, 8, 2},    {0, 3.5f, true, 8, 4},     {0, -2.5f, true, 8, -2},
        {0, 0.5f, true, 8, 0},    {0, 0.75f, true, 8, 1},    {0, -0.5f, true, 8, 0},
        {1, 2.9f, true, 8, 2},    {1, -2.9f, true, 8, -2},   {2, 2.1f, true, 8, 3},
        {2, -2.9f, true, 8, -2},  {3, 2.9f, true, 8, 2},     {3, -2.1f, true, 8, -3},
        {0, 300.0f, true, 8, 44}, {0, -1.0f, false, 8, 255}, {0, inf, true, 32, 0},
        {0, -inf, false, 32, 0},  {0, 0.0f, true, 8, 0},     {3, -0.0f, true, 8, 0},
        {2, 1e-40f, true, 8, 1},  {3, -1e-40f, true, 8, -1}, {0, 1e-40f, true, 8, 0},
        {1, -1e-40f, true, 8, 0}, {0, 1.5f, true, 1, 0},     {0, 1e9f, false, 32, 1000000000},
    };
    for (const auto& c : cases) {
        Term_ const* rm = mode_constant(c.rm);
        Term_ const* t =
            c.is_signed ? tm.make_fp_to_sbv(c.w, rm, x) : tm.make_fp_to_ubv(c.w, rm, x);
        const Word xb = bits(x), tb = bits(t);
        Word as;
        fix(xb, float_bits(c.value), as);
        ASSERT_TRUE(sink.solve(as));
        QNumber want(c.result);
        if (want.is_neg()) want += BVNumber::pow2(c.w);
        EXPECT_EQ(read(tb), want) << c.value << " mode " << c.rm << " width " << c.w;
    }
    // NaN into 32 bits.
    IEEEFloat nan(IEEEFloat::format(8, 23), 0);
    nan.self_nan();
    Term_ const* t = tm.make_fp_to_sbv(32, mode_constant(0), x);
    const Word xb = bits(x), tb = bits(t);
    Word as;
    fix(xb, nan.get_bits(), as);
    ASSERT_TRUE(sink.solve(as));
    EXPECT_EQ(read(tb), QNumber(0));
}

// Every pattern of small formats (e > m + 1 included), each constant mode and a symbolic mode
// fixed by assumptions, widths 1 to 10, both conversions.
TEST_P(FpBlast, ExhaustiveSmallFormatsAgainstExactConversion) {
    const std::uint64_t formats[][2] = {{3, 2}, {4, 3}, {5, 3}, {2, 6}};
    for (const auto& fm : formats) {
        const IEEEFloat::format f(fm[0], fm[1]);
        Term_ const* x = var("x" + std::to_string(fm[0]) + "_" + std::to_string(fm[1]),
                             tm.get_fp_type(fm[0], fm[1]));
        Term_ const* srm = var("r" + std::to_string(fm[0]) + "_" + std::to_string(fm[1]),
                               tm.get_fprounding_type());
        for (int mode = 0; mode <= 4; ++mode) {
            // A small engine per circuit set keeps each solve cheap.
            EngineSink local(false);
            auto blaster = make_blaster(GetParam(), &tm, &conf.theory.bv);
            auto bits_of = [&](Term_ const* t) {
                blaster->notify_interface_term(t, &local);
                Word w;
                EXPECT_TRUE(blaster->make_bits(t, w, &local));
                return w;
            };
            Term_ const* rm = mode < 4 ? mode_constant(mode) : srm;
            const Word xb = bits_of(x);
            // fp.to_ubv of width w is the circuit of fp.to_sbv of width w + 1: a few widths.
            std::vector<Word> sb, ub;
            for (std::uint64_t w = 1; w <= 10; ++w) {
                sb.push_back(bits_of(tm.make_fp_to_sbv(w, rm, x)));
                ub.push_back(w % 4 == 1 ? bits_of(tm.make_fp_to_ubv(w, rm, x)) : Word());
            }
            const Word rb = mode == 4 ? bits_of(srm) : Word();
            auto read_local = [&](const Word& w) {
                QNumber v(0);
                for (std::size_t i = 0; i < w.size(); ++i)
                    if (local.value(w[i])) v += BVNumber::pow2(i);
                return v;
            };
            for (int r = 0; r < 4; ++r) {
                if (mode < 4 && r != mode) continue;
                const std::uint64_t n = std::uint64_t(1) << (1 + fm[0] + fm[1]);
                for (std::uint64_t pat = 0; pat < n; ++pat) {
                    const QNumber pq(static_cast<unsigned long>(pat));
                    Word as;
                    fix(xb, pq, as);
                    if (mode == 4) fix(rb, QNumber(r), as);
                    ASSERT_TRUE(local.solve(as));
                    for (std::uint64_t w = 1; w <= 10; ++w) {
                        const QNumber want = expected(pq, f, r, w);
                        ASSERT_EQ(read_local(sb[w - 1]), want)
                            << "to_sbv FP(" << fm[0] << "," << fm[1] << ") pattern " << pat
                            << " mode " << r << (mode == 4 ? " (symbolic)" : "") << " width " << w;
                        if (ub[w - 1].empty()) continue;
                        ASSERT_EQ(read_local(ub[w - 1]), want)
                            << "to_ubv FP(" << fm[0] << "," << fm[1] << ") pattern " << pat
                            << " mode " << r << (mode == 4 ? " (symbolic)" : "") << " width " << w;
                    }
                }
            }
        }
    }
}

TEST_P(FpBlast, RoundingConstantsAndIeeeView) {
    const Word words[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int r = 0; r < 4; ++r) {
        Term_ const* c = mode_constant(r);
        bb->notify_interface_term(c, &sink);
        Word w;
        ASSERT_TRUE(bb->get_bits(c, w));
        EXPECT_EQ(w, words[r]) << r;
    }
    // The IEEE view of x has x's bits: it is equal to x's pattern in every model.
    Term_ const* x = var("x", tm.get_fp_type(3, 4));
    Term_ const* v = tm.make_fp_as_ieeebv(x);
    const Word xb = bits(x);
    const std::size_t clauses = sink.recorded.size();
    bb->notify_interface_term(v, &sink);
    EXPECT_EQ(sink.recorded.size(), clauses);
    const Word vb = bits(v);
    ASSERT_EQ(vb.size(), 8u);
    for (unsigned long pat : {0ul, 0x5aul, 0xfcul, 0x81ul}) {
        Word as;
        fix(xb, QNumber(pat), as);
        ASSERT_TRUE(sink.solve(as));
        EXPECT_EQ(read(vb), QNumber(pat));
    }
}

// A hook whose owner gives fresh literals per term; it may bit-blast a bit-vector term through
// the bit-blaster under test while it is told a term (as the FP solver does for a bit-vector
// leaf inside a floating-point term).
struct MockHook : FpBvCombination {
    EngineSink* sink;
    bv::WordClausifierInterface* bb = nullptr;
    Term_ const* nested = nullptr;
    std::vector<Term_ const*> told;
    std::vector<std::pair<Term_ const*, Word>> given;
    TermManager* tm;

    void tell_term(Term_ const* t) override {
        told.push_back(t);
        if (nested) bb->notify_interface_term(nested, sink);
        std::uint64_t e = 0, m = 0, w = 2;
        if (tm->is_fp_type(t->get_symbol()->get_output_type(), &e, &m)) w = 1 + e + m;
        Word b(w);
        for (auto& l : b) l = sink->new_atom();
        given.emplace_back(t, b);
    }
    void retract_term(Term_ const*) override {}
    void get_bits(Term_ const* t, std::vector<BvLit>& out) override {
        for (auto& g : given)
            if (g.first == t) out = g.second;
    }
    void push_backtrack_point() override {}
    void pop_backtrack_point() override {}
};

TEST_P(FpBlast, LeavesWithAndWithoutHook) {
    Type const* ft = tm.get_fp_type(3, 4);
    Term_ const* x = var("x", ft);
    Term_ const* r = var("r", tm.get_fprounding_type());
    std::vector<Term_ const*> out;
    // Without a hook: fresh bits, both leaves listed once.
    bb->notify_interface_term(tm.make_fp_to_sbv(4, r, x), &sink);
    Word w;
    ASSERT_TRUE(bb->get_bits(x, w));
    EXPECT_EQ(w.size(), 8u);
    ASSERT_TRUE(bb->get_new_fp_terms(out));
    EXPECT_EQ(out, (std::vector<Term_ const*>{x, r}));
    EXPECT_FALSE(bb->get_new_fp_terms(out));

    // With a hook: the owner's literals, nothing listed; a bit-vector term bit-blasted by the
    // hook during the walk keeps its own word.
    MockHook hook;
    hook.sink = &sink;
    hook.bb = bb.get();
    hook.tm = &tm;
    Type const* b4 = tm.get_bv_type(4);
    Term_ const* a = var("a", b4);
    Term_ const* c = var("c", b4);
    hook.nested = tm.make_bv_add(a, c);
    bb->set_fp_combination(&hook);
    Term_ const* y = var("y", ft);
    Term_ const* q = var("q", tm.get_fprounding_type());
    Term_ const* conv = tm.make_fp_to_sbv(6, q, y);
    const Word cb = bits(conv);
    EXPECT_EQ(hook.told, (std::vector<Term_ const*>{y, q}));
    Word yb, qb;
    ASSERT_TRUE(bb->get_bits(y, yb));
    ASSERT_TRUE(bb->get_bits(q, qb));
    EXPECT_EQ(yb, hook.given[0].second);
    EXPECT_EQ(qb, hook.given[1].second);
    EXPECT_FALSE(bb->get_new_fp_terms(out));
    // Both words are right: y = 2.5 under the shared mode bits of toward zero gives 2, and the
    // nested sum a + c of 3 and 4 gives 7.
    const Word ab = bits(a), ccb = bits(c), sb = bits(hook.nested);
    Word as;
    IEEEFloat v = IEEEFloat::from_number(QNumber(5L, 2L), IEEEFloat::format(3, 4), 0);
    fix(yb, v.get_bits(), as);
    fix(qb, QNumber(1), as);
    fix(ab, QNumber(3), as);
    fix(ccb, QNumber(4), as);
    ASSERT_TRUE(sink.solve(as));
    EXPECT_EQ(read(cb), QNumber(2));
    EXPECT_EQ(read(sb), QNumber(7));
}

INSTANTIATE_TEST_SUITE_P(Modes, FpBlast, ::testing::ValuesIn(blaster_modes()));

}  // namespace
}  // namespace bvtest
}  // namespace tarn
