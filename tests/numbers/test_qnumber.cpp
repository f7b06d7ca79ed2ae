/*
 * Checks QNumber, a rational with a small machine-integer form and a big GMP-backed form, for
 * value, text, hash and choice of form. The fixed cases build values directly, with pow2 or with
 * as_big, and pin which form each result takes. One test swaps in counting GMP allocators to show
 * that small-form work never reaches GMP. The differential test draws rationals from Oracle,
 * builds the same values as QNumbers through varying constructors and compares each operation with
 * GMP's own mpq and mpz results as text. GMP's memory functions are process-wide state, so the
 * test that replaces them must put them back.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "numbers/numbers.h"
#include "numbers/qnumber_forms.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {
namespace {

// Builds 2^k through the mpz constructor, so k may go beyond what a long holds. The temporaries
// are cleared before the return, so the result must not refer to their storage.
QNumber pow2(unsigned k) {
    mpz_t n, d;
    mpz_init(n);
    mpz_init_set_ui(d, 1);
    mpz_ui_pow_ui(n, 2, k);
    QNumber r(n, d);
    mpz_clears(n, d, nullptr);
    return r;
}

// --- representation and arithmetic edge cases ---------------------------------------------------

TEST(QNumber, OverflowMovesToBigFormAndStaysComparable) {
    // 2^62 is the largest power of two a long holds; doubling it gives 2^63, one more than
    // LONG_MAX, so the sum has to leave the small form.
    const QNumber p62(1L << 62);
    QNumber s = p62 + p62;
    EXPECT_FALSE(s.is_small());
    EXPECT_EQ("9223372036854775808", s.to_str());
    // 2^62 would fit the small form again, but subtraction does not convert back. Equality and
    // hash therefore have to depend on the value and not on the form.
    s -= p62;
    EXPECT_FALSE(s.is_small());  // big-path results stay big
    EXPECT_EQ(s, p62);
    EXPECT_EQ(s.hash(), p62.hash());

    // The sum is -2^63, which is LONG_MIN. It fits a long, yet the small form leaves it out,
    // because its negation does not fit; the small range is symmetric, from -LONG_MAX to LONG_MAX.
    QNumber m = QNumber(-(1L << 62)) + QNumber(-(1L << 62));
    EXPECT_FALSE(m.is_small());
    EXPECT_EQ("-9223372036854775808", m.to_str());
    EXPECT_FALSE(QNumber(LONG_MIN).is_small());
    EXPECT_FALSE(QNumber(LONG_MIN, 3).is_small());
    EXPECT_FALSE(QNumber(1, LONG_MIN).is_small());
    // 2 / -2^63 reduces to -1 / 2^62, with the sign moved to the numerator.
    EXPECT_EQ("-1/4611686018427387904", QNumber(2, LONG_MIN).to_str());
    // Negating the largest small value stays small, which the symmetric range guarantees.
    QNumber n = QNumber(LONG_MAX).neg();
    EXPECT_TRUE(n.is_small());
    EXPECT_EQ(-LONG_MAX, n.get_long());
}

TEST(QNumber, ShrinkReturnsSmallValuesToTheSmallForm) {
    // Values at the edges of the int range, with and without a denominator, which shrink must
    // bring back from the big form.
    for (const QNumber& v : {QNumber(0), QNumber(-7, 3), QNumber(INT_MAX), QNumber(INT_MIN, 5)}) {
        QNumber b = as_big(v);
        b.shrink();
        EXPECT_TRUE(b.is_small()) << v.to_str();
        EXPECT_EQ(v, b);
        b += QNumber(1, 2);  // and the small paths go on from there
        EXPECT_EQ(v + QNumber(1, 2), b);
    }
    // 2^40 / 3 fits two longs and is built small, but shrink leaves its big copy big. Shrinking is
    // thus narrower than what the small form can hold, and a false is_small() does not mean the
    // value is too large for it.
    const QNumber wide(1L << 40, 3);
    QNumber w = as_big(wide);
    w.shrink();
    EXPECT_FALSE(w.is_small());
    EXPECT_EQ(wide, w);
}

TEST(QNumber, SmallPathsReduceWithoutOverflow) {
    // 1/3 + 1/6 has to be reduced after adding: 3/6 becomes 1/2.
    EXPECT_EQ(QNumber(1, 2), QNumber(1, 3) + QNumber(1, 6));
    QNumber z = QNumber(1, 2) - QNumber(1, 2);
    EXPECT_EQ("0", z.to_str());
    EXPECT_TRUE(z.is_small());
    EXPECT_EQ(QNumber(3, 2), QNumber(2, 3) * QNumber(9, 4));
    // The plain numerator product is 3 * 2^62, which exceeds LONG_MAX, although the result is just
    // 2. Common factors must go before multiplying, or the product needs a wider type, for the
    // result to stay small.
    QNumber p = QNumber(1L << 62, 3) * QNumber(3, 1L << 61);
    EXPECT_TRUE(p.is_small());
    EXPECT_EQ(QNumber(2), p);
    EXPECT_EQ("-3/2", QNumber(-2, 3).inv().to_str());
    // A negative denominator is normalized away: -4/-6 becomes 2/3.
    EXPECT_EQ("2/3", QNumber(-4, -6).to_str());
}

TEST(QNumber, TimesSmallZero) {
    // Multiplying by a small zero takes a different route for a big fraction than for a big
    // integer: the fraction 2^70/3 ends in the small form, while the integer 2^70 keeps its big
    // form and holds zero there. Both results must still compare and print as 0.
    QNumber frac = pow2(70) / QNumber(3);
    frac *= QNumber(0);
    EXPECT_TRUE(frac.is_small());
    EXPECT_EQ(QNumber(0), frac);
    QNumber whole = pow2(70);
    whole *= QNumber(0);
    EXPECT_FALSE(whole.is_small());
    EXPECT_TRUE(whole.is_zero());
    EXPECT_EQ("0", whole.to_str());
}

TEST(QNumber, SelfAliasingInBothForms) {
    // One value for each situation: a plain small fraction, a small value whose doubling
    // overflows, a small value held in the big form, and a truly big fraction. None is zero, since
    // w /= w below divides by it.
    for (const QNumber& v :
         {QNumber(5, 7), QNumber(LONG_MAX), as_big(QNumber(5, 7)), pow2(80) / QNumber(7)}) {
        QNumber x = v;
        // Target and operand are one object, so an implementation that writes the numerator before
        // it has finished reading the operand would give a wrong result here.
        x += x;
        EXPECT_EQ(v * QNumber(2), x) << v;
        QNumber y = v;
        y *= y;
        // The expected value multiplies by a separate copy, so it does not itself go through the
        // aliased path.
        EXPECT_EQ(v * QNumber(v), y) << v;
        QNumber z = v;
        z -= z;
        EXPECT_TRUE(z.is_zero()) << v;
        QNumber w = v;
        w /= w;
        EXPECT_EQ(QNumber(1), w) << v;
    }
}

TEST(QNumber, FloorDivmodAndDecomposeRoundDown) {
    struct Case {
        QNumber x;
        long floor;
    };
    // Negative non-integers tell floor from truncation: -7/2 gives -4 where truncation gives -3,
    // and -1/3 gives -1 where truncation gives 0.
    for (const Case& c : {Case{QNumber(-7, 2), -4}, Case{QNumber(7, 2), 3}, Case{QNumber(-4), -4},
                          Case{QNumber(1, 3), 0}, Case{QNumber(-1, 3), -1}}) {
        EXPECT_EQ(QNumber(c.floor), c.x.floor()) << c.x;
        EXPECT_EQ(QNumber(c.floor), as_big(c.x).floor()) << c.x;
    }

    struct Div {
        long a, b, q, r;
    };
    // Division is floored: a = q * b + r, and a nonzero r has the sign of the divisor. For example
    // 7 = (-2) * (-4) + (-1), and -7 = 2 * (-4) + 1.
    for (const Div& d : {Div{-7, 2, -4, 1}, Div{7, -2, -4, -1}, Div{7, 2, 3, 1}, Div{-7, -2, 3, -1},
                         Div{6, -3, -2, 0}, Div{0, 5, 0, 0}}) {
        // Bit 0 of form puts the dividend in the big form and bit 1 the divisor, so the four
        // rounds cover each mix of forms.
        for (int form = 0; form < 4; ++form) {
            QNumber a = form & 1 ? as_big(QNumber(d.a)) : QNumber(d.a);
            QNumber b = form & 2 ? as_big(QNumber(d.b)) : QNumber(d.b);
            QNumber q, r;
            a.divmod(b, q, r);
            EXPECT_EQ(QNumber(d.q), q) << d.a << " " << d.b << " form " << form;
            EXPECT_EQ(QNumber(d.r), r) << d.a << " " << d.b << " form " << form;
        }
    }
    // Targets may alias the operands.
    QNumber a(-7), b(2);
    // The quotient overwrites the dividend and the remainder the divisor, so divmod must be done
    // with both inputs before it stores either result: -7 by 2 gives -4 and 1.
    a.divmod(b, a, b);
    EXPECT_EQ(QNumber(-4), a);
    EXPECT_EQ(QNumber(1), b);

    for (const QNumber& v : {QNumber(-7, 2), as_big(QNumber(-7, 2))}) {
        QNumber x = v;
        // self_decompose returns the floor and leaves the fractional part, in [0, 1), in the
        // object: -7/2 splits into -4 and 1/2.
        EXPECT_EQ(QNumber(-4), x.self_decompose());
        EXPECT_EQ(QNumber(1, 2), x);
    }
}

TEST(QNumber, GcdLcmAndCache) {
    // gcd(0, 0) is defined as 0, and a gcd with one zero operand is the absolute value of the
    // other. Taking the absolute value of a big negative operand must keep the big form.
    EXPECT_EQ(QNumber(0), gcd(QNumber(0), QNumber(0)));
    QNumber big_neg = pow2(70).neg();
    QNumber g = gcd(QNumber(0), big_neg);
    EXPECT_FALSE(g.is_small());
    EXPECT_EQ(pow2(70), g);
    EXPECT_EQ(QNumber(4), gcd(QNumber(12), as_big(QNumber(-8))));
    // A zero operand makes the lcm 0, so this case must not reach a division by the gcd. With
    // nonzero operands the result is positive, as in lcm(-4, 6) = 12.
    EXPECT_EQ(QNumber(0), lcm(QNumber(0), QNumber(7)));
    EXPECT_EQ(QNumber(0), lcm(pow2(80), QNumber(0)));
    EXPECT_EQ(QNumber(12), lcm(QNumber(-4), QNumber(6)));
    EXPECT_EQ(pow2(63), lcm(QNumber(1L << 62), QNumber(1L << 61) * QNumber(4)));  // 2^63: big

    // The overload on longs works with the table gcd_cache. The entries read below must hold the
    // right gcd after the calls, in both index orders for the pair 0 and 5; the negative operands
    // check that the sign is dropped.
    EXPECT_EQ(1023, gcd(1023L, 1023L));
    EXPECT_EQ(1023, gcd_cache[1023][1023]);
    EXPECT_EQ(512, gcd(1024L, 512L));
    EXPECT_EQ(5, gcd(0L, 5L));
    EXPECT_EQ(5, gcd_cache[0][5]);
    EXPECT_EQ(5, gcd_cache[5][0]);
    EXPECT_EQ(7, gcd(0L, -7L));
    EXPECT_EQ(3, gcd(-3L, 0L));
}

TEST(QNumber, ComparisonAcrossFormsAndSigns) {
    // Signs alone settle the comparison with zero, while 1/3 and 1/2 need their cross products.
    EXPECT_LT(QNumber(-1, 2), QNumber(0));
    EXPECT_LT(QNumber(0), QNumber(1, 3));
    EXPECT_LT(QNumber(1, 3), QNumber(1, 2));
    // Cross products far beyond 2^63.
    QNumber a(LONG_MAX - 1, LONG_MAX), b(LONG_MAX - 2, LONG_MAX - 1);
    // With M = LONG_MAX, the cross products are (M-2) * M and (M-1) * (M-1), near 2^126 and
    // exactly 1 apart. A comparison through doubles or wrapped 64-bit products would not see the
    // difference.
    EXPECT_LT(b, a);
    EXPECT_FALSE(a < b);
    EXPECT_LT(as_big(b), a);
    EXPECT_LT(b, as_big(a));
    EXPECT_TRUE(QNumber(3) == 3);
    EXPECT_TRUE(2L < QNumber(5, 2));
    EXPECT_TRUE(QNumber(5, 2) <= QNumber(5, 2));
    EXPECT_TRUE(QNumber(5, 2) >= as_big(QNumber(5, 2)));
    // ULONG_MAX has to keep its unsigned value; read as a signed long it would be -1 and compare
    // below LONG_MAX.
    EXPECT_TRUE(QNumber(ULONG_MAX) > LONG_MAX);
    EXPECT_TRUE(QNumber(7) == 7UL);
    // The low 32 bits of 2^40 are zero, so narrowing to int anywhere in the comparison would make
    // the two equal.
    EXPECT_FALSE(QNumber(1L << 40) == 0);  // no truncation of the integer operand
}

// --- text, hash and conversions -----------------------------------------------------------------

TEST(QNumber, FromStrAcceptsNumerals) {
    struct Case {
        const char* text;
        const char* value;
        bool small;
    };
    // The last column pins the form as well as the value. 3000000000 is small when read as plain
    // digits but big when written with a decimal point, and the plain integers turn big just
    // outside -LONG_MAX to LONG_MAX, which puts LONG_MIN among the big ones. An empty string and a
    // lone minus sign read as 0.
    const Case cases[] = {
        {"", "0", true},
        {"-", "0", true},
        {"-0", "0", true},
        {"007", "7", true},
        {"42", "42", true},
        {"-7", "-7", true},
        {"2/4", "1/2", true},
        {"0.5", "1/2", true},
        {".5", "1/2", true},
        {"5.", "5", true},
        {"-0.25", "-1/4", true},
        {"1.5e3", "1500", true},
        {"12e2", "1200", true},
        {"25E-1", "5/2", true},
        {"1e-3", "1/1000", true},
        {"1.5e3x", "1500", true},
        {"1e+2", "100", true},
        {"3000000000", "3000000000", true},
        {"3000000000.0", "3000000000", false},
        {"9223372036854775807", "9223372036854775807", true},
        {"9223372036854775808", "9223372036854775808", false},
        {"-9223372036854775808", "-9223372036854775808", false},
        {"-9223372036854775809", "-9223372036854775809", false},
        {"99999999999999999999", "99999999999999999999", false},
    };
    for (const Case& c : cases) {
        QNumber q = QNumber::from_str(c.text);
        EXPECT_EQ(c.value, q.to_str()) << c.text;
        EXPECT_EQ(c.small, q.is_small()) << c.text;
    }
}

TEST(QNumber, FromStrRejectsBadText) {
    // The rejected texts include a zero denominator, an exponent without digits and exponents of
    // huge size, one of them too long for 64 bits. The huge ones must be refused rather than
    // computed.
    for (const char* text : {"abc", "1.2.3", "1/0", "1e", "1.5e", ".", "1e99999999", "1e-99999999",
                             "1e99999999999999999999", "12a"}) {
        try {
            QNumber::from_str(text);
            // Reached only when from_str returned normally, which is the failure this test looks
            // for.
            ADD_FAILURE() << "accepted " << text;
        } catch (const Exception& e) {
            // The message must carry the rejected text unchanged after the fixed prefix.
            EXPECT_EQ(std::string("invalid argument to Number::from_str: ") + text, e.get_msg());
        }
    }
}

TEST(QNumber, TextOutput) {
    EXPECT_EQ("-3/4", QNumber(-3, 4).to_str());
    EXPECT_EQ("10", QNumber(10).to_str());
    EXPECT_EQ("1180591620717411303424", pow2(70).to_str());
    EXPECT_EQ("1180591620717411303424/3", (pow2(70) / QNumber(3)).to_str());
    std::ostringstream os;
    // Dividing by -3 moves the sign to the numerator, so the denominator prints as 3.
    os << QNumber(-3, 4) << " " << pow2(70) / QNumber(-3);
    EXPECT_EQ("-3/4 -1180591620717411303424/3", os.str());
    // The argument is the number of digits after the point; an integer is padded with zeros to
    // that length.
    EXPECT_EQ("0.333", QNumber(1, 3).to_float_str(3));
    EXPECT_EQ("-2.000", QNumber(-2).to_float_str(3));
}

TEST(QNumber, HashIsValueCanonical) {
    struct Case {
        QNumber x;
        std::uint64_t h;
    };
    // The hash values are written out, so a change to the hash function shows up here even when
    // both forms still agree with each other. Equal hashes do not imply equal values: 2^64/3 and
    // its negation both hash to 66.
    for (const Case& c :
         {Case{QNumber(0), 2}, Case{QNumber(1), 4294967298ULL}, Case{QNumber(-1), 1},
          Case{QNumber(1, 2), 4294967300ULL}, Case{QNumber(-3, 4), 18446744065119617031ULL},
          Case{QNumber(1L << 40), 258}, Case{pow2(64) / QNumber(3), 66},
          Case{pow2(64) / QNumber(-3), 66}}) {
        EXPECT_EQ(c.h, c.x.hash()) << c.x;
        EXPECT_EQ(c.h, as_big(c.x).hash()) << c.x;
    }
    EXPECT_EQ(QNumber(5, 7).hash(), as_big(QNumber(5, 7)).hash());

    // A table keyed by rationals holds one entry per value, whichever form each key comes in.
    hsh::HashMap<QNumber, int, Hasher<QNumber>> table;
    const QNumber keys[] = {QNumber(1L << 40), QNumber(5, 7), QNumber(LONG_MAX, 3),
                            pow2(64) / QNumber(3)};
    // The first loop stores 1 under keys as constructed, the second looks the same values up in
    // their big form. If hash or equality depended on the form, the second loop would insert new
    // entries, giving a size above 4 and counts of 1 instead of 2.
    for (const QNumber& k : keys) table[k] = 1;
    for (const QNumber& k : keys) ++table[as_big(k)];
    EXPECT_EQ(4u, table.size());
    for (const QNumber& k : keys) EXPECT_EQ(2, table[as_big(k)]) << k;
}

TEST(QNumber, GmpConversions) {
    QNumber x = pow2(40) / QNumber(3);
    EXPECT_FALSE(x.is_small());
    // The parts of a big value choose their own form: the denominator 3 comes back small, the
    // numerator 2^40 stays big.
    QNumber d = x.get_den();
    EXPECT_TRUE(d.is_small());
    EXPECT_EQ(QNumber(3), d);
    QNumber n = x.get_num();
    EXPECT_FALSE(n.is_small());
    EXPECT_EQ(pow2(40), n);

    mpz_t a, b;
    mpz_init_set_si(a, -4);
    mpz_init_set_si(b, -6);
    // The constructor from two mpz values reduces and fixes the sign, so -4/-6 becomes 2/3, which
    // is small enough for the small form.
    QNumber r(a, b);
    EXPECT_TRUE(r.is_small());
    EXPECT_EQ(QNumber(2, 3), r);
    mpz_ui_pow_ui(a, 2, 40);
    mpz_set_ui(b, 2);
    // 2^40 / 2 reduces to 2^39, which a long could hold, yet values of this size coming from GMP
    // stay big.
    QNumber s(a, b);
    EXPECT_FALSE(s.is_small());
    EXPECT_EQ(pow2(39), s);
    // With true as third argument the result stays in the big form even for 2/2, which equals 1.
    QNumber t(b, b, true);
    EXPECT_FALSE(t.is_small());
    EXPECT_EQ(QNumber(1), t);
    mpz_clears(a, b, nullptr);
}

TEST(QNumber, BitQueries) {
    // The length is that of the magnitude, so -8 needs 4 bits just as 8 does, and zero has length
    // 0.
    EXPECT_EQ(0u, QNumber(0).bit_length());
    EXPECT_EQ(1u, QNumber(1).bit_length());
    EXPECT_EQ(63u, QNumber(LONG_MAX).bit_length());
    EXPECT_EQ(64u, pow2(63).bit_length());
    EXPECT_EQ(4u, QNumber(-8).bit_length());

    // Negative numbers act as two's complement with endless leading ones. Bit 200 of -6 is
    // therefore set although it lies past the machine word, the scan for a set bit from 100 stops
    // at once, and from bit 3 upward there is no clear bit, which is reported as ULONG_MAX.
    for (const QNumber& v : {QNumber(-6), as_big(QNumber(-6))}) {  // ...11010
        EXPECT_FALSE(v.get_bit(0));
        EXPECT_TRUE(v.get_bit(1));
        EXPECT_FALSE(v.get_bit(2));
        EXPECT_TRUE(v.get_bit(3));
        EXPECT_TRUE(v.get_bit(200));
        EXPECT_EQ(1u, v.lowest_set_bit());
        EXPECT_EQ(3u, v.lowest_set_bit(2));
        EXPECT_EQ(100u, v.lowest_set_bit(100));
        EXPECT_EQ(0u, v.lowest_clear_bit());
        EXPECT_EQ(2u, v.lowest_clear_bit(1));
        EXPECT_EQ(ULONG_MAX, v.lowest_clear_bit(3));
    }
    // The mirror case: 40 has bits 3 and 5 set and endless zeros above. A scan for a set bit from
    // 6 finds nothing and returns ULONG_MAX, while a scan for a clear bit from 70 returns 70.
    for (const QNumber& v : {QNumber(40), as_big(QNumber(40))}) {  // 101000
        EXPECT_FALSE(v.get_bit(64));
        EXPECT_EQ(3u, v.lowest_set_bit());
        EXPECT_EQ(5u, v.lowest_set_bit(4));
        EXPECT_EQ(ULONG_MAX, v.lowest_set_bit(6));
        EXPECT_EQ(6u, v.lowest_clear_bit(5));
        EXPECT_EQ(70u, v.lowest_clear_bit(70));
    }
    EXPECT_TRUE(pow2(100).get_bit(100));
    EXPECT_EQ(100u, pow2(100).lowest_set_bit());

    struct Pow {
        QNumber x;
        bool pow2;
        unsigned long index;
    };
    // Zero, negative numbers and fractions do not count as powers of two, not even 1/4. The index
    // is checked just for true powers, since the other rows have no meaningful index.
    for (const Pow& p :
         {Pow{QNumber(1), true, 0}, Pow{QNumber(64), true, 6}, Pow{QNumber(0), false, 0},
          Pow{QNumber(-4), false, 0}, Pow{QNumber(12), false, 0}, Pow{QNumber(1, 4), false, 0},
          Pow{pow2(62), true, 62}, Pow{pow2(90), true, 90}, Pow{pow2(90) + QNumber(1), false, 0},
          Pow{as_big(QNumber(8)), true, 3}}) {
        EXPECT_EQ(p.pow2, p.x.is_pow2()) << p.x;
        if (p.pow2) {
            EXPECT_EQ(p.index, p.x.pow2_index()) << p.x;
        }
    }
}

TEST(QNumber, FitsAndMachineIntegers) {
    EXPECT_TRUE(QNumber(INT_MAX).fits_int());
    EXPECT_FALSE(QNumber(static_cast<long>(INT_MAX) + 1).fits_int());
    EXPECT_TRUE(QNumber(INT_MIN).fits_int());
    EXPECT_FALSE(QNumber(1, 2).fits_int());
    EXPECT_TRUE(as_big(QNumber(-5)).fits_int());
    EXPECT_TRUE(QNumber(LONG_MAX).fits_long());
    // LONG_MIN is held in the big form but still fits a long, so fits_long and get_long must look
    // at the value and not at the form.
    EXPECT_TRUE(QNumber(LONG_MIN).fits_long());
    EXPECT_EQ(LONG_MIN, QNumber(LONG_MIN).get_long());
    EXPECT_FALSE(pow2(63).fits_long());
    EXPECT_FALSE(QNumber(1, 2).fits_long());
    EXPECT_EQ(-5, as_big(QNumber(-5)).get_long());

    // An unsigned argument above LONG_MAX must go to the big form instead of wrapping to a
    // negative long.
    QNumber u(ULONG_MAX);
    EXPECT_FALSE(u.is_small());
    EXPECT_EQ("18446744073709551615", u.to_str());
    EXPECT_TRUE(QNumber(5UL).is_small());
    QNumber i(LONG_MAX);
    // Stepping past LONG_MAX must move to the big form and give 2^63.
    ++i;
    EXPECT_EQ(pow2(63), i);
    QNumber j(1, 2);
    // Post-increment returns the value from before the step, 1/2, and leaves 3/2 behind.
    EXPECT_EQ(QNumber(1, 2), j++);
    EXPECT_EQ(QNumber(3, 2), j);
}

TEST(QNumber, MoveLeavesValidSource) {
    std::vector<QNumber> v;
    // Growing the vector relocates the elements already in it, so big values must survive being
    // moved or copied to new storage many times.
    for (int k = 0; k < 100; ++k) v.push_back(pow2(100 + k) + QNumber(k));
    for (int k = 0; k < 100; ++k) EXPECT_EQ(pow2(100 + k) + QNumber(k), v[k]);
    QNumber a = pow2(70), b(3);
    b = std::move(a);
    EXPECT_EQ(pow2(70), b);
    // A moved-from number has to accept a new value, whatever it held right after the move.
    a = QNumber(4);
    EXPECT_EQ(QNumber(4), a);
    QNumber big = pow2(80);
    QNumber small(9);
    big = std::move(small);  // a big target keeps its pair for a small value
    EXPECT_FALSE(big.is_small());
    EXPECT_EQ(QNumber(9), big);
}

// Every small-form result comes without touching GMP; a move to the big form would show up
// as a GMP allocation.
size_t gmp_allocations = 0;
// Counts each new block GMP asks for, then serves it from malloc so that plain_free can release
// it.
void* counting_alloc(size_t n) {
    ++gmp_allocations;
    return std::malloc(n);
}
// GMP also passes the old block size, which realloc does not need. Growth is counted too, since it
// equally shows GMP at work.
void* counting_realloc(void* p, size_t, size_t n) {
    ++gmp_allocations;
    return std::realloc(p, n);
}
void plain_free(void* p, size_t) { std::free(p); }

TEST(QNumber, SmallPathsCallNoGmp) {
    void* (*old_alloc)(size_t);
    void* (*old_realloc)(void*, size_t, size_t);
    void (*old_free)(void*, size_t);
    // The current functions are saved first, so that the end of the test can put them back for the
    // tests that follow.
    mp_get_memory_functions(&old_alloc, &old_realloc, &old_free);
    mp_set_memory_functions(counting_alloc, counting_realloc, plain_free);
    gmp_allocations = 0;
    QNumber acc(0), prod(1), x(1L << 61);
    long checks = 0;
    for (long i = 1; i < 2000; ++i) {
        // Numerators run from -48 to 48 and denominators from 1 to 13. The denominators of acc
        // thus divide 360360, the lcm of 1 to 13, and the running sum stays well inside a long.
        QNumber a(i % 97 - 48, i % 13 + 1), b(i, 7);
        acc += a;
        acc -= b;
        prod = a * b / QNumber(i, 3);
        checks += a < b;
        checks += a == prod;
        QNumber q, r;
        // i % 50 - 25 is zero when i ends in 25 or 75; 3 takes its place there to avoid dividing
        // by zero.
        QNumber(i * 7919).divmod(QNumber(i % 50 - 25 == 0 ? 3 : i % 50 - 25), q, r);
        checks += q.floor().is_integer() + static_cast<long>(a.hash() & 1);
        x.self_decompose();
    }
    // EXPECT and not ASSERT: a failure must not leave the test before the old memory functions are
    // restored below.
    EXPECT_EQ(0u, gmp_allocations);
    mp_set_memory_functions(old_alloc, old_realloc, old_free);
    EXPECT_GT(checks, 0);
}

// --- differential test against GMP rationals ----------------------------------------------------

class Oracle {
  public:
    // A fixed seed makes each run draw the same sequence, so a reported mismatch can be
    // reproduced. Adding or removing a draw shifts the operands that come after it.
    Oracle() : rng(12345) {}

    // A random canonical rational from one of several size classes, around the 64-bit edges.
    void random(mpq_ptr out, bool integral) {
        random_int(mpq_numref(out));
        if (integral) {
            mpz_set_ui(mpq_denref(out), 1);
        } else {
            // A zero denominator is drawn again, because mpq_canonicalize must not be given one.
            // Canonical form (lowest terms, positive denominator) is what the mpq functions expect
            // and what makes the text comparison exact.
            do {
                random_int(mpq_denref(out));
            } while (mpz_sgn(mpq_denref(out)) == 0);
            mpq_canonicalize(out);
        }
    }

    // One of several constructions of the same value, so that both forms take part.
    QNumber make(mpq_srcptr v) {
        // Case 0 asks for the big form, case 1 goes through the constructor from two longs when
        // both parts fit, and the remaining paths let the mpz constructor choose the form.
        switch (rng() % 3) {
            case 0:
                return QNumber(mpq_numref(v), mpq_denref(v), true);
            case 1:
                if (mpz_fits_slong_p(mpq_numref(v)) && mpz_fits_slong_p(mpq_denref(v))) {
                    return QNumber(mpz_get_si(mpq_numref(v)), mpz_get_si(mpq_denref(v)));
                }
                return QNumber(mpq_numref(v), mpq_denref(v));
            default:
                return QNumber(mpq_numref(v), mpq_denref(v));
        }
    }

    std::mt19937_64 rng;

  private:
    void random_int(mpz_ptr z) {
        unsigned kind = rng() % 6;
        // An offset from -4 to 4, used to step across the power of two in case 1.
        long delta = static_cast<long>(rng() % 9) - 4;
        switch (kind) {
            case 0:
                mpz_set_si(z, static_cast<long>(rng() % 41) - 20);
                break;
            case 1:  // near 2^k for k around 31, 32, 62, 63, 64
            {
                static const unsigned ks[] = {31, 32, 61, 62, 63, 64, 65};
                mpz_ui_pow_ui(z, 2, ks[rng() % 7]);
                mpz_add_ui(z, z, 0);
                // The GMP functions used here take unsigned operands, so a negative offset has to
                // be subtracted as its magnitude.
                if (delta < 0) {
                    mpz_sub_ui(z, z, static_cast<unsigned long>(-delta));
                } else {
                    mpz_add_ui(z, z, static_cast<unsigned long>(delta));
                }
                break;
            }
            case 2:
                // The random shift spreads values over different bit widths instead of having
                // nearly all of them close to 64 bits. With a shift of 0 the top bit may be set,
                // and the cast then gives a negative number.
                mpz_set_si(z, static_cast<long>(rng() >> (rng() % 64)));
                break;
            case 3:
                // Leaves 31 random bits, so the value is at most INT_MAX.
                mpz_set_ui(z, rng() >> 33);
                break;
            case 4:
                // Values from 0 to 1099, on both sides of the index 1023 used with gcd_cache
                // above.
                mpz_set_ui(z, rng() % 1100);
                break;
            default:  // beyond 64 bits
                // Joins two draws into 128 bits, then shifts right by 0 to 99, so the result may
                // also drop below 64 bits.
                mpz_set_ui(z, rng());
                mpz_mul_2exp(z, z, 64);
                mpz_add_ui(z, z, rng());
                mpz_fdiv_q_2exp(z, z, rng() % 100);
                break;
        }
        if (rng() & 1) mpz_neg(z, z);
    }
};

std::string mpq_text(mpq_srcptr q) {
    // With a null buffer GMP allocates the string through its current memory functions, so it must
    // be released through the matching free function, with the size including the terminator.
    char* s = mpq_get_str(nullptr, 10, q);
    std::string r(s);
    void (*free_fn)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &free_fn);
    free_fn(s, r.size() + 1);
    return r;
}

std::string mpz_text(mpz_srcptr z) {
    mpq_t q;
    mpq_init(q);
    // mpq_init sets the value to 0/1; replacing the numerator alone gives an integer over 1, which
    // prints without a slash.
    mpz_set(mpq_numref(q), z);
    std::string r = mpq_text(q);
    mpq_clear(q);
    return r;
}

TEST(QNumberDifferential, AgreesWithGmpRationals) {
    Oracle o;
    mpq_t a, b, r;
    mpz_t qz, rz;
    mpq_inits(a, b, r, nullptr);
    mpz_inits(qz, rz, nullptr);
    for (int iter = 0; iter < 40000; ++iter) {
        // Both operands share the choice, because the integer operations further down need two
        // integers; about a third of the rounds are integral.
        bool integral = o.rng() % 3 == 0;
        o.random(a, integral);
        o.random(b, integral);
        QNumber x = o.make(a), y = o.make(b);
        // Attached to each check, so a failure names the exact operands.
        const std::string ctx = mpq_text(a) + " , " + mpq_text(b);
        ASSERT_EQ(mpq_text(a), x.to_str()) << ctx;

        mpq_add(r, a, b);
        ASSERT_EQ(mpq_text(r), (x + y).to_str()) << ctx;
        mpq_sub(r, a, b);
        ASSERT_EQ(mpq_text(r), (x - y).to_str()) << ctx;
        mpq_mul(r, a, b);
        ASSERT_EQ(mpq_text(r), (x * y).to_str()) << ctx;
        // Division and inverse are skipped for a zero divisor, which GMP treats as a fatal error.
        if (mpq_sgn(b) != 0) {
            mpq_div(r, a, b);
            ASSERT_EQ(mpq_text(r), (x / y).to_str()) << ctx;
            mpq_inv(r, b);
            ASSERT_EQ(mpq_text(r), y.inv().to_str()) << ctx;
        }
        int c = mpq_cmp(a, b);
        ASSERT_EQ(c < 0, x < y) << ctx;
        ASSERT_EQ(c == 0, x == y) << ctx;
        ASSERT_EQ(c <= 0, x <= y) << ctx;
        ASSERT_EQ(c >= 0, x >= y) << ctx;
        ASSERT_EQ(mpq_sgn(a), x.sign()) << ctx;

        // mpz_fdiv_q rounds toward minus infinity, matching floor() for negative fractions.
        mpz_fdiv_q(qz, mpq_numref(a), mpq_denref(a));
        ASSERT_EQ(mpz_text(qz), x.floor().to_str()) << ctx;
        // Splitting must be lossless: the returned floor plus what is left in frac gives x again,
        // with frac in [0, 1).
        QNumber frac = x;
        ASSERT_EQ(mpz_text(qz), frac.self_decompose().to_str()) << ctx;
        ASSERT_EQ(x, frac + x.floor()) << ctx;
        ASSERT_TRUE(QNumber(0) <= frac && frac < QNumber(1)) << ctx;

        // Round trips through text, other constructions and the hash.
        ASSERT_EQ(x, QNumber::from_str(x.to_str())) << ctx;
        ASSERT_EQ(x.hash(), as_big(x).hash()) << ctx;
        ASSERT_EQ(x.hash(), QNumber::from_str(x.to_str()).hash()) << ctx;
        ASSERT_EQ(mpz_text(mpq_numref(a)), x.get_num().to_str()) << ctx;
        ASSERT_EQ(mpz_text(mpq_denref(a)), x.get_den().to_str()) << ctx;
        ASSERT_EQ(abs(x), x.is_neg() ? x.neg() : x) << ctx;

        if (integral) {
            if (mpq_sgn(b) != 0) {
                QNumber q, rem;
                x.divmod(y, q, rem);
                // The flooring variant gives the remainder the sign of the divisor, the same
                // convention as divmod.
                mpz_fdiv_qr(qz, rz, mpq_numref(a), mpq_numref(b));
                ASSERT_EQ(mpz_text(qz), q.to_str()) << ctx;
                ASSERT_EQ(mpz_text(rz), rem.to_str()) << ctx;
            }
            mpz_gcd(qz, mpq_numref(a), mpq_numref(b));
            ASSERT_EQ(mpz_text(qz), gcd(x, y).to_str()) << ctx;
            mpz_lcm(qz, mpq_numref(a), mpq_numref(b));
            ASSERT_EQ(mpz_text(qz), lcm(x, y).to_str()) << ctx;

            mpz_srcptr n = mpq_numref(a);
            // mpz_sizeinbase returns 1 for zero, whereas bit_length returns 0, so zero is handled
            // apart.
            ASSERT_EQ(mpz_sgn(n) == 0 ? 0 : mpz_sizeinbase(n, 2), x.bit_length()) << ctx;
            ASSERT_EQ(mpz_fits_slong_p(n) != 0, x.fits_long()) << ctx;
            ASSERT_EQ(mpz_fits_sint_p(n) != 0, x.fits_int()) << ctx;
            // Positions around the 63/64 word edge, plus 130, which lies above the widest drawn
            // operand (128 bits) and so reads pure sign extension. When a scan finds nothing, GMP
            // returns the largest bit count, the same ULONG_MAX that QNumber gives.
            for (unsigned long i : {0UL, 1UL, 31UL, 62UL, 63UL, 64UL, 65UL, 130UL}) {
                ASSERT_EQ(mpz_tstbit(n, i) != 0, x.get_bit(i)) << ctx << " bit " << i;
                ASSERT_EQ(mpz_scan1(n, i), x.lowest_set_bit(i)) << ctx << " from " << i;
                ASSERT_EQ(mpz_scan0(n, i), x.lowest_clear_bit(i)) << ctx << " from " << i;
            }
        }
    }
    mpq_clears(a, b, r, nullptr);
    mpz_clears(qz, rz, nullptr);
}

}  // namespace
}  // namespace tarn
