/*
 * Checks bit-level operations on QNumber integers, where a value sits either in a small
 * machine-word form or in a big GMP form and both must give the same answers. The fixed cases lie
 * where results cross between the forms, near 2^62 and 2^63, and where shift amounts reach the
 * width. The randomized test draws integers with GMP, builds operands in either form and compares
 * decimal texts with GMP's own results. Some expected values are derived from the previous
 * check's, so the order of steps inside an iteration matters.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "numbers/numbers.h"
#include "numbers/qnumber_forms.h"

namespace tarn {
namespace {

QNumber P(unsigned long k) { return BVNumber::pow2(k); }

TEST(BVNumber, Pow2Forms) {
    EXPECT_EQ(QNumber(1), P(0));
    EXPECT_TRUE(P(61).is_small());
    EXPECT_TRUE(P(62).is_small());
    // 2^63 is one more than a signed 64-bit long can hold, so this is the first power that needs
    // the big form.
    EXPECT_FALSE(P(63).is_small());
    EXPECT_EQ("9223372036854775808", P(63).to_str());
    EXPECT_EQ("1267650600228229401496703205376", P(100).to_str());
    QNumber out = as_big(QNumber(5));
    BVNumber::pow2(10, &out);
    EXPECT_FALSE(out.is_small());  // a big target keeps its form
    EXPECT_EQ(QNumber(1024), out);
    QNumber small;
    BVNumber::pow2(64, &small);
    // Written as 2 * 2^62 * 2 = 2^64, so the expected value does not come from pow2 itself.
    EXPECT_EQ(QNumber(2) * QNumber(1L << 62) * QNumber(2), small);
}

TEST(BVNumber, SetBit) {
    QNumber x(5);
    // Bit 63 of 5 is already clear, so clearing it must neither change the value nor move it to
    // the big form.
    BVNumber::set_bit(x, 63, false);
    EXPECT_TRUE(x.is_small());
    EXPECT_EQ(QNumber(5), x);
    QNumber z;
    BVNumber::set_bit(z, 63, true);
    EXPECT_FALSE(z.is_small());
    EXPECT_EQ(P(63), z);
    BVNumber::set_bit(z, 0, true);
    BVNumber::set_bit(z, 63, false);
    EXPECT_EQ(QNumber(1), z);
    QNumber y(5);
    BVNumber::set_bit(y, 1, true);
    BVNumber::set_bit(y, 0, false);
    EXPECT_EQ(QNumber(6), y);
    QNumber m(-(1L << 62));  // clearing bit 62 would give -2^63
    BVNumber::set_bit(m, 62, false);
    EXPECT_FALSE(m.is_small());
    EXPECT_EQ("-9223372036854775808", m.to_str());
}

TEST(BVNumber, Shifts) {
    QNumber out;
    BVNumber::bit_left_shift(QNumber(7, 3), 0, &out);
    EXPECT_EQ(QNumber(7, 3), out);
    BVNumber::bit_left_shift(QNumber(3), 61, &out);
    EXPECT_TRUE(out.is_small());
    EXPECT_EQ(QNumber(3) * P(61), out);
    // 4 * 2^61 is 2^63 and overflows a long, while 3 * 2^61 just above still fits.
    BVNumber::bit_left_shift(QNumber(4), 61, &out);
    EXPECT_FALSE(out.is_small());
    EXPECT_EQ(P(63), out);
    BVNumber::bit_left_shift(QNumber(-3), 4, &out);
    EXPECT_EQ(QNumber(-48), out);
    QNumber self(5);
    // Source and target are the same object, so the operand must be read before the result
    // overwrites it.
    BVNumber::bit_left_shift(self, 70, &self);
    EXPECT_EQ(QNumber(5) * P(70), self);

    // C++ leaves a 64-bit shift by 64 or more undefined, so amounts this large cannot go to the
    // plain operator.
    EXPECT_EQ(QNumber(0), BVNumber::bit_right_shift(QNumber(LONG_MAX), 64));
    EXPECT_EQ(QNumber(1), BVNumber::bit_right_shift(QNumber(LONG_MAX), 62));
    EXPECT_EQ(P(30), BVNumber::bit_right_shift(P(100), 70));
    EXPECT_EQ(QNumber(0), BVNumber::bit_right_shift(P(100), 101));
    EXPECT_EQ(QNumber(0), BVNumber::bit_right_shift(P(100), 500));
    BVNumber::bit_right_shift(P(100) + QNumber(7), 1, &out);
    EXPECT_EQ(P(99) + QNumber(3), out);
}

TEST(BVNumber, WidthOperations) {
    struct Shift {
        unsigned long w;
        long x, n, result;
    };
    // Results are taken modulo 2^w: 255 << 1 is 510, which leaves 254 in 8 bits, and 5 << 2 is 20,
    // which leaves 4 in 3 bits. An amount of w or more gives 0.
    for (const Shift& c : {Shift{8, 1, 7, 128}, Shift{8, 255, 1, 254}, Shift{8, 1, 8, 0},
                           Shift{8, 1, 9, 0}, Shift{1, 1, 0, 1}, Shift{3, 5, 2, 4}}) {
        // Starts at 99, which no row expects, so a call that leaves its target unwritten fails.
        QNumber out(99);
        BVNumber::lshl(c.w, QNumber(c.x), QNumber(c.n), &out);
        EXPECT_EQ(QNumber(c.result), out) << "lshl " << c.w << " " << c.x << " " << c.n;
    }
    for (const Shift& c : {Shift{8, 128, 7, 1}, Shift{8, 200, 0, 200}, Shift{8, 200, 8, 0},
                           Shift{1, 1, 0, 1}, Shift{1, 1, 1, 0}}) {
        QNumber out(99);
        BVNumber::lshr(c.w, QNumber(c.x), QNumber(c.n), &out);
        EXPECT_EQ(QNumber(c.result), out) << "lshr " << c.w << " " << c.x << " " << c.n;
    }
    QNumber out;
    BVNumber::lshl(8, QNumber(1), P(70), &out);  // amount beyond 64 bits
    EXPECT_EQ(QNumber(0), out);
    BVNumber::lshl(100, P(99) + QNumber(1), QNumber(1), &out);
    EXPECT_EQ(QNumber(2), out);

    EXPECT_EQ(QNumber(255), BVNumber::twos_complement(QNumber(-1), 8));
    EXPECT_EQ(QNumber(0), BVNumber::twos_complement(QNumber(0), 8));
    // A non-negative input comes back unreduced, even when it needs more than 8 bits.
    EXPECT_EQ(QNumber(300), BVNumber::twos_complement(QNumber(300), 8));
    EXPECT_EQ(P(100) - QNumber(1), BVNumber::twos_complement(QNumber(-1), 100));
    EXPECT_EQ(QNumber(0), BVNumber::neg(8, QNumber(0)));
    EXPECT_EQ(QNumber(255), BVNumber::neg(8, QNumber(1)));
    EXPECT_EQ(QNumber(128), BVNumber::neg(8, QNumber(128)));
    EXPECT_EQ(P(64) - QNumber(3), BVNumber::neg(64, QNumber(3)));
}

TEST(BVNumber, BitOpsOnMixedForms) {
    QNumber out;
    BVNumber::bit_op(P(64), QNumber(1), BVNumber::bit_and_l, mpz_and, &out);
    EXPECT_EQ(QNumber(0), out);
    BVNumber::bit_op(P(64), QNumber(1), BVNumber::bit_or_l, mpz_ior, &out);
    EXPECT_EQ(P(64) + QNumber(1), out);
    BVNumber::bit_op(QNumber(1), P(64), BVNumber::bit_xor_l, mpz_xor, &out);
    EXPECT_EQ(P(64) + QNumber(1), out);
    BVNumber::bit_op(QNumber(12), QNumber(10), BVNumber::bit_xor_l, mpz_xor, &out);
    EXPECT_EQ(QNumber(6), out);
    // In two's complement -2^62 starts 1100... and -2^62 - 1 starts 1011..., so their AND keeps
    // just the top bit.
    BVNumber::bit_op(QNumber(-(1L << 62)), QNumber(-(1L << 62) - 1), BVNumber::bit_and_l, mpz_and,
                     &out);
    EXPECT_EQ("-9223372036854775808", out.to_str());  // -2^63 leaves the small form
}

TEST(BVNumber, CountLeadingZeros) {
    EXPECT_EQ(64u, BVNumber::count_leading_zeros(0));
    EXPECT_EQ(63u, BVNumber::count_leading_zeros(1));
    EXPECT_EQ(56u, BVNumber::count_leading_zeros(255));
    EXPECT_EQ(0u, BVNumber::count_leading_zeros(~0UL));
}

// Random w-bit values over several widths, in both forms, against GMP.
TEST(BVNumberDifferential, AgreesWithGmpIntegers) {
    std::mt19937_64 rng(99);
    mpz_t a, b, r, m;
    mpz_inits(a, b, r, m, nullptr);
    auto text = [](mpz_srcptr z) {
        // mpz_sizeinbase counts neither sign nor terminator, hence the two extra bytes; it may
        // also be one too high, so the string is cut at its real end below.
        std::string s(mpz_sizeinbase(z, 10) + 2, '\0');
        mpz_get_str(&s[0], 10, z);
        s.resize(std::char_traits<char>::length(s.c_str()));
        return s;
    };
    auto random_bits = [&](mpz_ptr z, unsigned long w) {
        mpz_set_ui(z, 0);
        for (unsigned long i = 0; i < w; i += 64) {
            mpz_mul_2exp(z, z, 64);
            mpz_add_ui(z, z, rng());
        }
        mpz_fdiv_r_2exp(z, z, w);
        // One value in four is shifted right by up to w bits, so short operands turn up at the
        // larger widths too.
        if (rng() % 4 == 0) mpz_fdiv_q_2exp(z, z, rng() % (w + 1));
    };
    for (unsigned long w : {1UL, 2UL, 3UL, 4UL, 8UL, 31UL, 62UL, 63UL, 64UL, 65UL, 130UL}) {
        for (int iter = 0; iter < 800; ++iter) {
            random_bits(a, w);
            random_bits(b, w);
            mpz_t one;
            mpz_init_set_ui(one, 1);
            QNumber x = rng() & 1 ? QNumber(a, one, true) : QNumber(a, one);
            QNumber y = rng() & 1 ? QNumber(b, one, true) : QNumber(b, one);
            mpz_clear(one);
            // n runs from 0 to w + 1, so amounts equal to the width and past it are drawn.
            unsigned long n = rng() % (w + 2);
            const std::string ctx =
                text(a) + " " + text(b) + " w=" + std::to_string(w) + " n=" + std::to_string(n);
            QNumber out;

            mpz_and(r, a, b);
            BVNumber::bit_op(x, y, BVNumber::bit_and_l, mpz_and, &out);
            ASSERT_EQ(text(r), out.to_str()) << ctx;
            mpz_ior(r, a, b);
            BVNumber::bit_op(x, y, BVNumber::bit_or_l, mpz_ior, &out);
            ASSERT_EQ(text(r), out.to_str()) << ctx;
            mpz_xor(r, a, b);
            BVNumber::bit_op(x, y, BVNumber::bit_xor_l, mpz_xor, &out);
            ASSERT_EQ(text(r), out.to_str()) << ctx;

            mpz_mul_2exp(r, a, n);
            BVNumber::bit_left_shift(x, n, &out);
            ASSERT_EQ(text(r), out.to_str()) << ctx;
            // r still holds a * 2^n; reducing it modulo 2^w turns the unbounded shift into the
            // w-bit one.
            mpz_fdiv_r_2exp(r, r, w);
            if (n >= w) mpz_set_ui(r, 0);
            BVNumber::lshl(w, x, QNumber(n), &out);
            ASSERT_EQ(text(r), out.to_str()) << ctx;

            mpz_fdiv_q_2exp(r, a, n);
            ASSERT_EQ(text(r), BVNumber::bit_right_shift(x, n).to_str()) << ctx;
            if (n >= w) mpz_set_ui(r, 0);
            BVNumber::lshr(w, x, QNumber(n), &out);
            ASSERT_EQ(text(r), out.to_str()) << ctx;

            // neg and twos_complement agree on the w-bit pattern of -a.
            mpz_neg(r, a);
            // The floor remainder is never negative, so -5 at w = 8 becomes 251 and zero stays 0.
            mpz_fdiv_r_2exp(r, r, w);
            ASSERT_EQ(text(r), BVNumber::neg(w, x).to_str()) << ctx;
            ASSERT_EQ(text(r), BVNumber::twos_complement(x.neg(), w).to_str()) << ctx;

            QNumber s = x;
            unsigned long i = rng() % (w + 3);
            bool v = rng() & 1;
            mpz_set(m, a);
            v ? mpz_setbit(m, i) : mpz_clrbit(m, i);
            BVNumber::set_bit(s, i, v);
            ASSERT_EQ(text(m), s.to_str()) << ctx << " bit " << i;
        }
    }
    mpz_clears(a, b, r, m, nullptr);
}

}  // namespace
}  // namespace tarn
