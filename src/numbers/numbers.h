// Exact rationals (`QNumber`) and bit-vector value helpers (`BVNumber`).
//
// A QNumber is two 64-bit words. With `den != 0` it is the small form: `num`/`den` as signed
// 64-bit integers. With `den == 0` it is the big form: `num` holds a pointer to an owned pair of
// GMP integers (numerator, denominator). Invariants, in both forms: lowest terms, positive
// denominator, zero is 0/1; the small form never holds -2^63 in either word, so negating a small
// part never overflows. The form is not canonical (big-path results stay big, a big target keeps
// its pair when assigned a small value), so values are compared and hashed only through the
// operators here, which are exact across forms.
//
// The small paths live in this header, allocate nothing and call no GMP function; when an
// intermediate leaves 64 bits nothing has been stored, the left operand moves to the big form and
// the operation is redone there. The big paths use the process-wide scratch integers
// `QNumber::gmp_tmp`, so no QNumber operation is reentrant and no caller may keep a value in a
// scratch integer across a call into QNumber arithmetic.
#pragma once

#include <gmp.h>

#include <cassert>
#include <climits>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>

#include "util/hash.h"

namespace tarn {

// gcd_cache[a][b] is gcd(a, b) for 0 <= a, b <= 1023 once computed, 0 while unknown.
extern long gcd_cache[1024][1024];

namespace numbers_detail {
long gcd_chain(unsigned long a, unsigned long b);

template <class I>
using if_integral =
    std::enable_if_t<std::is_integral<I>::value && !std::is_same<I, bool>::value, int>;

// Overflow-checked machine arithmetic: false when the exact result is outside
// (-2^63, 2^63 - 1], so -2^63 never enters the small form.
inline bool add_ok(long a, long b, long& r) {
    return !__builtin_add_overflow(a, b, &r) && r != LONG_MIN;
}
inline bool sub_ok(long a, long b, long& r) {
    return !__builtin_sub_overflow(a, b, &r) && r != LONG_MIN;
}
inline bool mul_ok(long a, long b, long& r) {
    return !__builtin_mul_overflow(a, b, &r) && r != LONG_MIN;
}
}  // namespace numbers_detail

// gcd of |a| and |b| (gcd(0, 0) = 0); pairs with both operands up to 1023 are answered from
// `gcd_cache`. Operands must not be -2^63.
inline long gcd(long a, long b) {
    unsigned long x = a < 0 ? 0UL - static_cast<unsigned long>(a) : static_cast<unsigned long>(a);
    unsigned long y = b < 0 ? 0UL - static_cast<unsigned long>(b) : static_cast<unsigned long>(b);
    if (y == 0) {
        return static_cast<long>(x);
    }
    if ((x | y) < 1024) {
        long g = gcd_cache[x][y];
        if (g != 0) {
            return g;
        }
    }
    return numbers_detail::gcd_chain(x, y);
}

class QNumber {
  public:
    // Four scratch integers shared by every big path of the numeric code (QNumber, BVNumber,
    // IEEEFloat). Any call into QNumber arithmetic may overwrite all four.
    struct GmpTemporaries {
        mpz_t z[4];
        GmpTemporaries();
        ~GmpTemporaries();
        GmpTemporaries(const GmpTemporaries&) = delete;
        GmpTemporaries& operator=(const GmpTemporaries&) = delete;
        mpz_ptr operator[](int i) { return z[i]; }
    };
    static GmpTemporaries gmp_tmp;

    constexpr QNumber() noexcept : num(0), den(1) {}
    constexpr QNumber(int n) noexcept : num(n), den(1) {}
    constexpr QNumber(unsigned n) noexcept : num(n), den(1) {}
    QNumber(long n) : num(n), den(1) {
        if (n == LONG_MIN) fix_int_min();
    }
    QNumber(unsigned long n) : num(static_cast<long>(n)), den(1) {
        if (n > static_cast<unsigned long>(LONG_MAX)) init_big_ulong(n);
    }
    QNumber(long long n) : QNumber(static_cast<long>(n)) {}
    QNumber(unsigned long long n) : QNumber(static_cast<unsigned long>(n)) {}
    // n/d brought to lowest terms; d must not be 0.
    QNumber(long n, long d);
    // n/d from GMP integers, normalized; small exactly when both fit a signed 32-bit integer.
    QNumber(mpz_srcptr n, mpz_srcptr d);
    // n/d from GMP integers, normalized, always in the big form (the flag has no effect).
    QNumber(mpz_srcptr n, mpz_srcptr d, bool);

    QNumber(const QNumber& o) : num(o.num), den(o.den) {
        if (den == 0) copy_big_from(o);
    }
    QNumber(QNumber&& o) noexcept : num(o.num), den(o.den) {
        o.num = 0;
        o.den = 1;
    }
    ~QNumber() {
        if (den == 0) free_big();
    }
    // A small source into a big target keeps the target's pair (the target stays big).
    QNumber& operator=(const QNumber& o) {
        if (den != 0 && o.den != 0) {
            num = o.num;
            den = o.den;
        } else if (this != &o) {
            assign_slow(o);
        }
        return *this;
    }
    QNumber& operator=(QNumber&& o) noexcept {
        if (o.den == 0) {
            long t = num, u = den;
            num = o.num;
            den = 0;
            o.num = t;
            o.den = u;
        } else if (den != 0) {
            num = o.num;
            den = o.den;
        } else {
            set_big_from_small(o.num, o.den);
        }
        return *this;
    }

    // Moves a small value with a part equal to -2^63 to the big form, unchanged.
    void fix_int_min() {
        if (den != 0 && (num == LONG_MIN || den == LONG_MIN)) to_big();
    }
    // Brings the value to lowest terms with a positive denominator; never changes the form.
    void normalize();
    // Returns a big value whose parts fit 32 bits to the small form (the rule of the
    // constructor from GMP integers), so that a value which came back from a large
    // intermediate stops paying for GMP on every later operation and copy.
    void shrink() {
        if (den == 0) shrink_big();
    }

    // --- queries -------------------------------------------------------------------------------
    bool is_small() const { return den != 0; }
    int sign() const { return den != 0 ? (num > 0) - (num < 0) : mpz_sgn(big()->n); }
    bool is_zero() const { return den != 0 ? num == 0 : mpz_sgn(big()->n) == 0; }
    bool is_neg() const { return den != 0 ? num < 0 : mpz_sgn(big()->n) < 0; }
    bool is_pos() const { return den != 0 ? num > 0 : mpz_sgn(big()->n) > 0; }
    bool is_integer() const { return den != 0 ? den == 1 : mpz_cmp_ui(big()->d, 1) == 0; }
    // An integer whose value fits a signed 32-bit / 64-bit machine integer.
    bool fits_int() const;
    bool fits_long() const;
    // The value of an integer for which fits_long() holds.
    long get_long() const { return den != 0 ? num : mpz_get_si(big()->n); }

    // --- bits of the numerator, read in two's complement ---------------------------------------
    // Number of binary digits of |numerator|; 0 for 0.
    unsigned long bit_length() const;
    // Bit i (bits above 63 of a small value repeat its sign).
    bool get_bit(unsigned long i) const;
    // Index of the lowest set (clear) bit at or above `from`; ULONG_MAX when there is none.
    unsigned long lowest_set_bit(unsigned long from = 0) const;
    unsigned long lowest_clear_bit(unsigned long from = 0) const;
    // A positive integer with exactly one bit set; pow2_index() is that bit's index.
    bool is_pow2() const;
    unsigned long pow2_index() const { return lowest_set_bit(0); }

    // --- arithmetic ----------------------------------------------------------------------------
    QNumber& operator+=(const QNumber& y) {
        if (den == 0 || y.den == 0 || !add_small(y.num, y.den)) add_big(y, false);
        return *this;
    }
    QNumber& operator-=(const QNumber& y) {
        // y.num is never -2^63 in the small form, so -y.num is exact.
        if (den == 0 || y.den == 0 || !add_small(-y.num, y.den)) add_big(y, true);
        return *this;
    }
    QNumber& operator*=(const QNumber& y) {
        if (den == 0 || y.den == 0 || !mul_small(y.num, y.den)) mul_big(y, false);
        return *this;
    }
    // y must not be 0.
    QNumber& operator/=(const QNumber& y) {
        assert(!y.is_zero());
        if (den == 0 || y.den == 0 ||
            !mul_small(y.num < 0 ? -y.den : y.den, y.num < 0 ? -y.num : y.num)) {
            mul_big(y, true);
        }
        return *this;
    }
    template <class I, numbers_detail::if_integral<I> = 0>
    QNumber& operator+=(I n) {
        return *this += QNumber(n);
    }
    template <class I, numbers_detail::if_integral<I> = 0>
    QNumber& operator-=(I n) {
        return *this -= QNumber(n);
    }
    template <class I, numbers_detail::if_integral<I> = 0>
    QNumber& operator*=(I n) {
        return *this *= QNumber(n);
    }
    template <class I, numbers_detail::if_integral<I> = 0>
    QNumber& operator/=(I n) {
        return *this /= QNumber(n);
    }
    QNumber& operator++() { return *this += QNumber(1); }
    QNumber operator++(int) {
        QNumber old(*this);
        *this += QNumber(1);
        return old;
    }

    // 1/x with the sign on the numerator; x must not be 0.
    QNumber inv() const;
    QNumber neg() const {
        QNumber r(*this);
        r.self_neg();
        return r;
    }
    void self_neg() {
        if (den != 0) {
            num = -num;
        } else {
            mpz_neg(big()->n, big()->n);
        }
    }
    // Greatest integer not above the value.
    QNumber floor() const {
        if (den == 1) return *this;
        if (den != 0) return QNumber(num / den - (num < 0 ? 1 : 0));
        return floor_big();
    }
    // For integral x and divisor b != 0: q = floor(x / b), r = x - q*b (0 or the sign of b).
    // Only the numerators are read. q and r may alias x or b.
    void divmod(const QNumber& b, QNumber& q, QNumber& r) const {
        if (den != 0 && b.den != 0) {
            long qq = num / b.num, rr = num % b.num;
            if (rr != 0 && ((rr < 0) != (b.num < 0))) {
                --qq;
                rr += b.num;
            }
            q = QNumber(qq);
            r = QNumber(rr);
        } else {
            divmod_big(b, q, r);
        }
    }
    // Returns floor(x) and leaves x - floor(x), in [0, 1), in x.
    QNumber self_decompose();

    // --- text, hash, conversions ---------------------------------------------------------------
    // Numerator in decimal, then "/" and the denominator when that is not 1.
    std::string to_str() const;
    // Fixed-point decimal with `precision` digits after the point.
    std::string to_float_str(int precision) const;
    // Reads an integer, a fraction n/d or a decimal with optional exponent; throws Exception
    // "invalid argument to Number::from_str: <text>" on anything else.
    static QNumber from_str(const std::string& text);
    // Equal values hash equally whichever form holds them.
    std::uint64_t hash() const {
        if (den != 0) return hash_words(num, den);
        return hash_big();
    }
    QNumber get_num() const;
    QNumber get_den() const;
    // Copies the numerator / denominator into an initialised GMP integer.
    void get_num(mpz_ptr out) const;
    void get_den(mpz_ptr out) const;

    friend bool operator==(const QNumber& a, const QNumber& b);
    friend bool operator<(const QNumber& a, const QNumber& b);
    friend std::ostream& operator<<(std::ostream& os, const QNumber& x);
    friend QNumber gcd(const QNumber& a, const QNumber& b);
    friend QNumber lcm(const QNumber& a, const QNumber& b);
    friend class BVNumber;

  private:
    struct Big {
        mpz_t n;
        mpz_t d;
    };
    struct View;  // read-only GMP view of either form, for the big paths

    long num;  // numerator, or the Big* in the big form
    long den;  // denominator, 0 in the big form

    Big* big() const { return reinterpret_cast<Big*>(num); }

    static std::uint64_t hash_words(long n, long d) {
        std::uint64_t u = static_cast<std::uint64_t>(n);
        return ((u << 32) | (u >> 32)) + 2 * static_cast<std::uint64_t>(d);
    }

    // Small paths: false (and nothing stored) when an intermediate leaves 64 bits.
    bool add_small(long yn, long yd) {
        using namespace numbers_detail;
        long r;
        if (den == 1 && yd == 1) {
            if (!add_ok(num, yn, r)) return false;
            num = r;
            return true;
        }
        long g = gcd(den, yd);
        long xr = den, yr = yd;
        if (g != 1) {
            xr /= g;
            yr /= g;
        }
        long t1, t2, t;
        if (!mul_ok(num, yr, t1) || !mul_ok(yn, xr, t2) || !add_ok(t1, t2, t)) return false;
        long d;
        if (g == 1) {
            if (!mul_ok(xr, yd, d)) return false;
            num = t;
        } else {
            long h = gcd(t, g);
            if (!mul_ok(xr, yd / h, d)) return false;
            num = t / h;
        }
        den = d;
        return true;
    }
    bool mul_small(long yn, long yd) {
        using namespace numbers_detail;
        long n, d;
        if (den == 1 && yd == 1) {
            if (!mul_ok(num, yn, n)) return false;
            num = n;
            return true;
        }
        long g = yd == 1 ? 1 : gcd(num, yd);
        long h = den == 1 ? 1 : gcd(yn, den);
        if (!mul_ok(num / g, yn / h, n) || !mul_ok(den / h, yd / g, d)) return false;
        num = n;
        den = d;
        return true;
    }

    // Makes x big with a new pair holding copies of n and d; the old words are not read.
    void init_big(mpz_srcptr n, mpz_srcptr d);
    void to_big();
    void init_big_ulong(unsigned long n);
    void copy_big_from(const QNumber& o);
    void free_big();
    void assign_slow(const QNumber& o);
    void set_big_from_small(long n, long d);
    void shrink_big();
    void set_big_integer(mpz_srcptr v);
    static QNumber make_big_integer(mpz_srcptr v);
    void add_big(const QNumber& y, bool sub);
    void mul_big(const QNumber& y, bool divide);
    void mul_big_core(mpz_srcptr yn, mpz_srcptr yd);
    QNumber floor_big() const;
    void divmod_big(const QNumber& b, QNumber& q, QNumber& r) const;
    std::uint64_t hash_big() const;
    static bool equal_big(const QNumber& a, const QNumber& b);
    static bool less_big(const QNumber& a, const QNumber& b);
};

// --- comparisons -------------------------------------------------------------------------------

inline bool operator==(const QNumber& a, const QNumber& b) {
    if (a.den != 0 && b.den != 0) return a.num == b.num && a.den == b.den;
    return QNumber::equal_big(a, b);
}
inline bool operator<(const QNumber& a, const QNumber& b) {
    if (a.den != 0 && b.den != 0) {
        if (a.den == b.den) return a.num < b.num;
        // Exact cross products: each factor is below 2^63 in magnitude.
        return static_cast<__int128>(a.num) * b.den < static_cast<__int128>(b.num) * a.den;
    }
    return QNumber::less_big(a, b);
}
inline bool operator!=(const QNumber& a, const QNumber& b) { return !(a == b); }
inline bool operator>(const QNumber& a, const QNumber& b) { return b < a; }
inline bool operator<=(const QNumber& a, const QNumber& b) { return !(b < a); }
inline bool operator>=(const QNumber& a, const QNumber& b) { return !(a < b); }

#define TARN_QNUMBER_INT_CMP(OP)                           \
    template <class I, numbers_detail::if_integral<I> = 0> \
    inline bool operator OP(const QNumber& a, I b) {       \
        return a OP QNumber(b);                            \
    }                                                      \
    template <class I, numbers_detail::if_integral<I> = 0> \
    inline bool operator OP(I a, const QNumber& b) {       \
        return QNumber(a) OP b;                            \
    }
TARN_QNUMBER_INT_CMP(==)
TARN_QNUMBER_INT_CMP(!=)
TARN_QNUMBER_INT_CMP(<)
TARN_QNUMBER_INT_CMP(>)
TARN_QNUMBER_INT_CMP(<=)
TARN_QNUMBER_INT_CMP(>=)
#undef TARN_QNUMBER_INT_CMP

// --- arithmetic operators ----------------------------------------------------------------------

inline QNumber operator+(QNumber a, const QNumber& b) {
    a += b;
    return a;
}
inline QNumber operator-(QNumber a, const QNumber& b) {
    a -= b;
    return a;
}
inline QNumber operator*(QNumber a, const QNumber& b) {
    a *= b;
    return a;
}
inline QNumber operator/(QNumber a, const QNumber& b) {
    a /= b;
    return a;
}
inline QNumber operator-(const QNumber& a) { return a.neg(); }
template <class I, numbers_detail::if_integral<I> = 0>
inline QNumber operator+(QNumber a, I b) {
    a += b;
    return a;
}
template <class I, numbers_detail::if_integral<I> = 0>
inline QNumber operator-(QNumber a, I b) {
    a -= b;
    return a;
}
template <class I, numbers_detail::if_integral<I> = 0>
inline QNumber operator*(QNumber a, I b) {
    a *= b;
    return a;
}
template <class I, numbers_detail::if_integral<I> = 0>
inline QNumber operator/(QNumber a, I b) {
    a /= b;
    return a;
}

inline QNumber abs(const QNumber& x) { return x.is_neg() ? x.neg() : x; }
// gcd / lcm of the absolute values of two integers (only the numerators are read); both >= 0.
QNumber gcd(const QNumber& a, const QNumber& b);
QNumber lcm(const QNumber& a, const QNumber& b);

std::ostream& operator<<(std::ostream& os, const QNumber& x);

// Tables keyed by rationals: equal values land in one bucket whichever form holds them.
template <>
struct Hasher<QNumber> {
    std::size_t operator()(const QNumber& q) const { return q.hash(); }
};

// Operations that read an integral QNumber as a bit-vector value: a w-bit value is the integer
// v with 0 <= v < 2^w. Only lshl, lshr, twos_complement and neg know a width; the others act on
// unbounded integers (negative ones in two's complement). Results stored through `out` use
// QNumber assignment, so a big `out` stays big. The GMP paths use QNumber::gmp_tmp.
class BVNumber {
  public:
    BVNumber() = delete;

    static QNumber pow2(unsigned long n) {
        if (n <= 62) return QNumber(1L << n);
        return pow2_big(n);
    }
    static void pow2(unsigned long n, QNumber* out) {
        if (n <= 62) {
            *out = QNumber(1L << n);
        } else {
            *out = pow2_big(n);
        }
    }
    // Sets (value true) or clears bit i of x's numerator in place; no normalization follows.
    static void set_bit(QNumber& x, unsigned long i, bool value) {
        if (x.den != 0 && i <= 62) {
            if (value) {
                x.num |= 1L << i;
            } else {
                x.num &= ~(1L << i);
            }
            x.fix_int_min();
        } else {
            set_bit_slow(x, i, value);
        }
    }
    // out := x * 2^n.
    static void bit_left_shift(const QNumber& x, unsigned long n, QNumber* out) {
        if (n == 0) {
            *out = x;
        } else if (x.den != 0 && n <= 61 && x.num >= 0 && (x.num >> (63 - n)) == 0) {
            *out = QNumber(x.num << n);
        } else {
            left_shift_big(x, n, out);
        }
    }
    // floor(x / 2^n) for a non-negative integer x.
    static QNumber bit_right_shift(const QNumber& x, unsigned long n) {
        if (n == 0) return x;
        if (x.den != 0) return QNumber(n <= 63 ? x.num >> n : 0L);
        return right_shift_big(x, n);
    }
    static void bit_right_shift(const QNumber& x, unsigned long n, QNumber* out) {
        if (n == 0) {
            *out = x;
        } else if (x.den != 0) {
            *out = QNumber(n <= 63 ? x.num >> n : 0L);
        } else {
            *out = right_shift_big(x, n);
        }
    }
    // out := (x * 2^n) mod 2^w when n < w, else 0.
    static void lshl(unsigned long w, QNumber x, QNumber n, QNumber* out);
    // out := floor(x / 2^n) when n < w, else 0; x is expected below 2^w.
    static void lshr(unsigned long w, QNumber x, QNumber n, QNumber* out);
    // x when x >= 0, else x + 2^w (the w-bit pattern of a negative x in [-2^w, 0)).
    static QNumber twos_complement(const QNumber& x, unsigned long w) {
        if (!x.is_neg()) return x;
        return x + pow2(w);
    }
    // 0 when x = 0, else 2^w - x.
    static QNumber neg(unsigned long w, const QNumber& x) {
        if (x.is_zero()) return QNumber();
        return pow2(w) - x;
    }
    // out := fl(a, b) on two small numerators, else fz (a GMP function such as mpz_and) on the
    // numerators in two's complement, over the big operand's denominator.
    template <class FL, class FZ>
    static void bit_op(const QNumber& a, const QNumber& b, FL fl, FZ fz, QNumber* out) {
        if (a.den != 0 && b.den != 0) {
            *out = QNumber(fl(a.num, b.num));
            return;
        }
        mpz_ptr s = QNumber::gmp_tmp[0];
        if (a.den != 0) {
            mpz_set_si(s, a.num);
            fz(s, s, b.big()->n);
        } else if (b.den != 0) {
            mpz_set_si(s, b.num);
            fz(s, s, a.big()->n);
        } else {
            fz(s, a.big()->n, b.big()->n);
        }
        *out = QNumber(s, (a.den == 0 ? a : b).big()->d, true);
    }
    static long bit_and_l(long a, long b) { return a & b; }
    static long bit_or_l(long a, long b) { return a | b; }
    static long bit_xor_l(long a, long b) { return a ^ b; }
    // The four divisions and remainders whose value by a zero divisor is fixed.
    enum DivOp { UDIV, UREM, SDIV, SREM };
    // The w-bit value of op with dividend x (0 <= x < 2^w) and divisor 0, as the circuits
    // define it: bvudiv all ones, bvurem and bvsrem the dividend, bvsdiv all ones for a
    // non-negative dividend and 1 for a negative one.
    static QNumber div_by_zero(DivOp op, const QNumber& x, unsigned long w);
    // Leading zero bits of a 64-bit word (64 for 0).
    static unsigned long count_leading_zeros(unsigned long x) {
        return x == 0 ? 64 : static_cast<unsigned long>(__builtin_clzl(x));
    }

  private:
    static QNumber pow2_big(unsigned long n);
    static void set_bit_slow(QNumber& x, unsigned long i, bool value);
    static void left_shift_big(const QNumber& x, unsigned long n, QNumber* out);
    static QNumber right_shift_big(const QNumber& x, unsigned long n);
};

}  // namespace tarn
