// binary128 spot checks through the folding path: each operation over numeral operands must fold
// to IEEEFloat's pattern in every constant rounding mode, and IEEEFloat itself must agree with
// the compiler's quad-precision arithmetic under round-to-nearest-even (an independent
// implementation) on the same operands. Operands lean on the cases: zeros of both signs,
// subnormals, the largest finite values, infinities, NaNs, short and long fractions.
#include <cstring>
#include <random>
#include <sstream>

#include "fp_encoding_fixture.h"
#include "fp_ops.h"

namespace tarn {
namespace fptest {
namespace {

using U128 = unsigned __int128;

// Sign, exponent and fraction take 1 + 15 + 112 = 128 bits, so a pattern fills a U128 exactly,
// with the sign at bit 127.
constexpr int kExp = 15, kFrac = 112;
constexpr U128 kOne = 1;
constexpr U128 kFracMask = (kOne << kFrac) - 1;

// Splits the pattern because each QNumber is built from an unsigned long: the high half is scaled
// by 2^64 and the low half added, so 2^64 + 5 becomes 1 * 2^64 + 5.
QNumber to_qnumber(U128 v) {
    return QNumber(static_cast<unsigned long>(v >> 64)) * BVNumber::pow2(64) +
           QNumber(static_cast<unsigned long>(v));
}

// Inverse of to_qnumber for values below 2^128; higher bits would be ignored. The shifted one is
// 128 bits wide, since shifting a plain int this far would be undefined.
U128 from_qnumber(const QNumber& q) {
    U128 r = 0;
    for (unsigned i = 0; i < 128; ++i) {
        if (q.get_bit(i)) r |= kOne << i;
    }
    return r;
}

// Copies the bytes, so the pattern is reinterpreted, not converted as a number.
__float128 host(U128 bits) {
    __float128 f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

U128 bits_of(__float128 f) {
    U128 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// An all-ones exponent with a zero fraction is an infinity, so the fraction must be tested too.
// The sign does not matter.
bool host_nan(U128 b) { return ((b >> kFrac) & 0x7FFF) == 0x7FFF && (b & kFracMask) != 0; }

U128 random128(std::mt19937_64& rng) { return (U128(rng()) << 64) | rng(); }

// One pick in five is raw bits. The others combine a chosen exponent with a chosen fraction,
// because uniform bits would almost never give zeros, subnormals or infinities.
U128 pick128(std::mt19937_64& rng) {
    constexpr int all = (1 << kExp) - 1, bias = all / 2;
    if (rng() % 5 == 0) return random128(rng);
    const int edges[] = {0, 1, 2, bias - 1, bias, bias + 1, all - 2, all - 1, all};
    // Here bias is 32767 / 2 = 16383. The second choice stays within 40 of it, close enough for
    // two operands to overlap when their 113-bit significands are aligned.
    const int e = rng() % 2 ? edges[rng() % 9] : bias + static_cast<int>(rng() % 81) - 40;
    U128 f;
    switch (rng() % 5) {
        case 0:
            f = 0;
            break;
        case 1:
            f = 1 + rng() % 3;
            break;
        case 2:
            // Fractions of nearly all ones make a rounding carry run up into the exponent.
            f = kFracMask - rng() % 3;
            break;
        case 3:
            // Clears the low k bits, k from 0 to 111, to get short fractions: k = 110 leaves just
            // the top two bits.
            f = random128(rng) & kFracMask & ~((kOne << (rng() % kFrac)) - 1);
            break;
        default:
            f = random128(rng) & kFracMask;
            break;
    }
    return (U128(rng() & 1) << (kExp + kFrac)) | (U128(e) << kFrac) | f;
}

class Binary128 : public ::testing::Test {
  protected:
    Managers mgrs;
    fp::FpBvEncoder enc{&mgrs.src, &mgrs.tgt, mgrs.fp_settings()};
    const IEEEFloat::format f = fmt(kExp, kFrac);
    // Shared by fold and host_check. The tenth failure is the last one reported; the eleventh is
    // only counted, and ends the sampling loops.
    int failures = 0;

    Term_ const* num(U128 bits) {
        return mgrs.src.make_fp_bits_number(to_qnumber(bits), kExp, kFrac);
    }
    Term_ const* rm(int i) { return rounding_constant(mgrs.src, i); }

    // Folds op over a and b in rounding mode m and compares with IEEEFloat.
    void fold(Op op, U128 a, U128 b, int m, IEEEFloat::format target = IEEEFloat::format()) {
        Term_ const* t = build(mgrs.src, op, rm(m), num(a), num(b), target);
        // Repeated operands can build a term this encoder already holds; the comparison runs just
        // for fresh encodings.
        if (enc.get_cached(t)) return;
        std::vector<Term_ const*> side, open;
        Term_ const* got = resolve(mgrs.tgt, enc.get_bv_encoding(t, &side), side, {}, &open);
        const IEEEFloat va = IEEEFloat::from_bits(to_qnumber(a), f);
        const IEEEFloat vb = IEEEFloat::from_bits(to_qnumber(b), f);
        const Expected x = oracle(op, va, vb, m, 1, target);
        bool ok;
        QNumber v;
        if (x.is_bool) {
            ok = got == (x.truth ? mgrs.tgt.make_true() : mgrs.tgt.make_false());
        } else {
            // A fold must end in a numeral with nothing left open; a matching value alone is not
            // enough.
            ok = numeral(mgrs.tgt, got, &v) && v == x.bits && open.empty();
        }
        if (!ok && ++failures <= 10) {
            std::ostringstream what;
            what << op_name(op) << " mode " << m << " on " << to_qnumber(a) << ", " << to_qnumber(b)
                 << ": got " << outterm(&mgrs.tgt, got);
            ADD_FAILURE() << what.str();
        }
    }

    // IEEEFloat's round-to-nearest-even result against the host's.
    void host_check(Op op, U128 a, U128 b) {
        const IEEEFloat va = IEEEFloat::from_bits(to_qnumber(a), f);
        const IEEEFloat vb = IEEEFloat::from_bits(to_qnumber(b), f);
        // Mode 0 is nearest-even, which is also the host's default rounding.
        const Expected x = oracle(op, va, vb, 0, 1);
        __float128 r;
        switch (op) {
            case Op::Add:
                r = host(a) + host(b);
                break;
            case Op::Sub:
                r = host(a) - host(b);
                break;
            case Op::Mul:
                r = host(a) * host(b);
                break;
            // Division is the fallback, so callers must pass only the four arithmetic operations.
            default:
                r = host(a) / host(b);
                break;
        }
        const U128 got = from_qnumber(x.bits), want = bits_of(r);
        // NaNs match whatever their sign or payload. Everything else is compared bit for bit,
        // which keeps +0 and -0 apart.
        const bool ok = host_nan(want) ? host_nan(got) : got == want;
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << op_name(op) << " on " << to_qnumber(a) << ", " << to_qnumber(b);
    }
};

TEST_F(Binary128, FoldedOperationsMatchIEEEFloatAndTheHost) {
    std::mt19937_64 rng(128);
    const Op arith[] = {Op::Add, Op::Sub, Op::Mul, Op::Div};
    const Op others[] = {Op::Sqrt, Op::RoundToInt, Op::Lt, Op::Le, Op::FpEq, Op::Min, Op::Max};
    for (int s = 0; s < 12 && failures <= 10; ++s) {
        // When b is taken near a, a negative offset wraps modulo 2^128, so adding U128(-4) gives a
        // - 4, four units in the last place away.
        const U128 a = pick128(rng);
        // Half the second operands near the first (cancellation, alignment, rounding ties).
        const U128 b = rng() % 2 ? pick128(rng) : a + U128(static_cast<int>(rng() % 9) - 4);
        for (Op op : arith) {
            host_check(op, a, b);
            fold(op, a, b, static_cast<int>(rng() % 4));
        }
        for (Op op : others) fold(op, a, b, static_cast<int>(rng() % 4));
    }
    // These rounds skip the encoder and compare only IEEEFloat with the host, over many more
    // operands.
    for (int s = 0; s < 400 && failures <= 10; ++s) {
        const U128 a = pick128(rng);
        // Flipping one of the low 20 bits leaves sign and exponent alone, so for finite values
        // subtraction cancels nearly everything.
        const U128 b = rng() % 2 ? pick128(rng) : a ^ (U128(1) << (rng() % 20));
        for (Op op : arith) host_check(op, a, b);
    }
}

TEST_F(Binary128, CastsToAndFromBinary64) {
    std::mt19937_64 rng(64);
    for (int s = 0; s < 16 && failures <= 10; ++s) {
        const int m = static_cast<int>(rng() % 4);
        // Narrowing drops 60 fraction bits, so here the rounding mode matters.
        fold(Op::Cast, pick128(rng), 0, m, fmt(11, 52));
        // A binary64 pattern widened: exact in every mode, and the host agrees.
        const std::uint64_t d = rng();
        Term_ const* t = mgrs.src.make_fp_cast(
            kExp, kFrac, rm(m),
            mgrs.src.make_fp_bits_number(QNumber(static_cast<unsigned long>(d)), 11, 52));
        std::vector<Term_ const*> side, open;
        Term_ const* got = resolve(mgrs.tgt, enc.get_bv_encoding(t, &side), side, {}, &open);
        double hd;
        std::memcpy(&hd, &d, sizeof hd);
        // Exact even for binary64 subnormals: the smallest, 2^-1074, is far above binary128's
        // smallest normal, 2^-16382.
        const U128 want = bits_of(static_cast<__float128>(hd));
        QNumber v;
        ASSERT_TRUE(numeral(mgrs.tgt, got, &v) && open.empty()) << d;
        if (host_nan(want)) {
            EXPECT_TRUE(host_nan(from_qnumber(v))) << d;
        } else {
            EXPECT_EQ(to_qnumber(want), v) << d;
        }
    }
}

}  // namespace
}  // namespace fptest
}  // namespace tarn
