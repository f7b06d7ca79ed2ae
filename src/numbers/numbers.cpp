// Big-form paths, text, hashing and GMP conversions of QNumber.
//
// Every big path works on the pair in place and on the four scratch integers; a small operand
// takes part through a read-only GMP view of its words, so no temporary is allocated.
#include "numbers/numbers.h"

#include <charconv>
#include <cstring>
#include <ostream>
#include <sstream>

#include "util/exception.h"

namespace tarn {

// Does the rational arithmetic that the inline machine-word paths hand over, because an operand
// already holds GMP integers or an intermediate left 64 bits. The left operand is moved to the GMP
// form, the right one is read through a view or copied to scratch, and the result goes back into
// the left operand's own pair in lowest terms. Parsing, printing, hashing and the bit-vector
// shifts build on the same two forms. A result left in a shared scratch integer must be copied
// into a value before another arithmetic call. The gcd table starts as zeros, which mean not yet
// computed.
long gcd_cache[1024][1024];

// Priority 101 is the earliest open to ordinary programs, so the scratch integers exist before
// static objects of default priority are built and outlive them; such objects may therefore use
// big arithmetic in their constructors.
QNumber::GmpTemporaries QNumber::gmp_tmp __attribute__((init_priority(101)));

QNumber::GmpTemporaries::GmpTemporaries() {
    for (auto& t : z) mpz_init(t);
}

QNumber::GmpTemporaries::~GmpTemporaries() {
    for (int i = 3; i >= 0; --i) mpz_clear(z[i]);
}

namespace numbers_detail {

// Euclid's chain; every pair of the chain that lies inside the table is recorded there.
long gcd_chain(unsigned long a, unsigned long b) {
    // b must not be 0 on entry, since a % b is taken below; the inline gcd answers that case
    // itself, and later rounds only pass on a nonzero remainder.
    for (;;) {
        // As 1024 is a power of two, the OR stays below it exactly when both operands do.
        if ((a | b) < 1024) {
            long g = gcd_cache[a][b];
            if (g != 0) return g;
            unsigned long x = a, y = b;
            while (y != 0) {
                unsigned long r = x % y;
                x = y;
                y = r;
            }
            // Storing both orders lets a swapped pair hit. From an empty table, (12, 18) records 6
            // in both places, the step below turns the pair into (18, 12), and the next round
            // returns 6 from the table.
            gcd_cache[a][b] = gcd_cache[b][a] = static_cast<long>(x);
        }
        unsigned long r = a % b;
        if (r == 0) return static_cast<long>(b);
        a = b;
        b = r;
    }
}

}  // namespace numbers_detail

namespace {

// A read-only GMP integer over one machine word.
struct WordMpz {
    // z only points at this member, so the object must stay where it was built; a copy's z would
    // still refer to the old limb, hence the deleted copy operations.
    mp_limb_t limb;
    mpz_t z;
    explicit WordMpz(long v) {
        // Unsigned subtraction gives the magnitude of -2^63 too, where negating the signed value
        // would overflow.
        limb = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        // GMP keeps the sign in the size: -1, 0 or 1 limbs. Nothing is allocated, so no mpz_clear
        // is due.
        mpz_roinit_n(z, &limb, v < 0 ? -1 : (v != 0 ? 1 : 0));
    }
    WordMpz(const WordMpz&) = delete;
    WordMpz& operator=(const WordMpz&) = delete;
};

bool is_one(mpz_srcptr z) { return mpz_cmp_ui(z, 1) == 0; }

void append_mpz(std::string& out, mpz_srcptr z) {
    size_t old = out.size();
    // mpz_sizeinbase may exceed the true digit count by one and leaves out the sign and
    // terminator; the two extra bytes cover those, and the final resize cuts off what was not
    // used.
    out.resize(old + mpz_sizeinbase(z, 10) + 2);
    mpz_get_str(&out[old], 10, z);
    out.resize(old + std::strlen(&out[old]));
}

void append_long(std::string& out, long v) {
    // The longest 64-bit text, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

struct QNumber::View {
    WordMpz sn, sd;
    mpz_srcptr n, d;
    // In the big form num is a pointer, so the word views get a harmless 0/1 and n and d are
    // redirected to the owned pair. Such a view follows later changes to that pair and must not
    // outlive it.
    explicit View(const QNumber& x) : View(x.den != 0 ? x.num : 0, x.den != 0 ? x.den : 1) {
        if (x.den == 0) {
            n = x.big()->n;
            d = x.big()->d;
        }
    }
    View(long vn, long vd) : sn(vn), sd(vd), n(sn.z), d(sd.z) {}
};

// --- construction and storage --------------------------------------------------------------------

QNumber::QNumber(long n, long d) : num(n), den(d) {
    assert(d != 0);
    // Must come before normalize(), which asserts that no small part is -2^63; when this moves the
    // value to the big form, normalize() takes its GMP branch.
    fix_int_min();
    normalize();
}

QNumber::QNumber(mpz_srcptr n, mpz_srcptr d) {
    assert(mpz_sgn(d) != 0);
    // The test looks at the parts as given, before reduction: 2^40/2^40 becomes 1/1 but stays in
    // the big form.
    if (mpz_fits_sint_p(n) && mpz_fits_sint_p(d)) {
        num = mpz_get_si(n);
        den = mpz_get_si(d);
    } else {
        init_big(n, d);
    }
    normalize();
}

QNumber::QNumber(mpz_srcptr n, mpz_srcptr d, bool) {
    assert(mpz_sgn(d) != 0);
    init_big(n, d);
    normalize();
}

// Does not release a pair the object already owns, so it may be called only on a small value or
// one under construction; otherwise that pair leaks.
void QNumber::init_big(mpz_srcptr n, mpz_srcptr d) {
    Big* b = new Big;
    mpz_init_set(b->n, n);
    mpz_init_set(b->d, d);
    num = reinterpret_cast<long>(b);
    den = 0;
}

void QNumber::to_big() {
    assert(den != 0);
    // The views copy both words first, because init_big overwrites num and den.
    WordMpz n(num), d(den);
    init_big(n.z, d.z);
}

void QNumber::init_big_ulong(unsigned long n) {
    mp_limb_t limb = n;
    // A view over the raw limb is needed because values from 2^63 up do not fit the signed word
    // that WordMpz takes.
    mpz_t v;
    WordMpz one(1);
    init_big(mpz_roinit_n(v, &limb, 1), one.z);
}

void QNumber::copy_big_from(const QNumber& o) { init_big(o.big()->n, o.big()->d); }

// Leaves num dangling and den at 0, so a caller other than the destructor must store new words at
// once.
void QNumber::free_big() {
    Big* b = big();
    mpz_clear(b->n);
    mpz_clear(b->d);
    delete b;
}

void QNumber::assign_slow(const QNumber& o) {
    if (o.den == 0) {
        if (den != 0) {
            copy_big_from(o);
        } else {
            // Setting into the existing integers reuses their storage instead of allocating a new
            // pair.
            mpz_set(big()->n, o.big()->n);
            mpz_set(big()->d, o.big()->d);
        }
    } else {
        // The target is surely big here: operator= deals with small-to-small itself, and the
        // branch above took every big source.
        set_big_from_small(o.num, o.den);
    }
}

void QNumber::shrink_big() {
    Big* b = big();
    if (!mpz_fits_sint_p(b->n) || !mpz_fits_sint_p(b->d)) return;
    // Both values have to be read before the pair is freed.
    const long n = mpz_get_si(b->n), d = mpz_get_si(b->d);
    free_big();
    num = n;
    den = d;
}

void QNumber::set_big_from_small(long n, long d) {
    mpz_set_si(big()->n, n);
    mpz_set_si(big()->d, d);
}

void QNumber::set_big_integer(mpz_srcptr v) {
    if (den != 0) {
        WordMpz one(1);
        init_big(v, one.z);
    } else {
        mpz_set(big()->n, v);
        // The old denominator may be anything, so it is reset to make the value an integer.
        mpz_set_ui(big()->d, 1);
    }
}

QNumber QNumber::make_big_integer(mpz_srcptr v) {
    QNumber r;
    r.set_big_integer(v);
    return r;
}

void QNumber::normalize() {
    if (den != 0) {
        assert(num != LONG_MIN && den != LONG_MIN);
        if (num == 0) {
            den = 1;
            return;
        }
        // For 6/-4 the gcd is 2, giving 3/-2, and the sign step below turns that into -3/2.
        long g = gcd(num, den);
        if (g != 1) {
            num /= g;
            den /= g;
        }
        if (den < 0) {
            num = -num;
            den = -den;
        }
        return;
    }
    Big* b = big();
    if (mpz_sgn(b->n) == 0) {
        mpz_set_ui(b->d, 1);
        return;
    }
    // With a denominator of 1 or -1 there is no common factor to remove, but the sign check below
    // still has to run.
    if (mpz_cmpabs_ui(b->d, 1) != 0) {
        mpz_ptr g = gmp_tmp[0];
        // Overwrites scratch 0. Constructor arguments may themselves be scratch integers, which
        // works because init_big has copied them by now.
        mpz_gcd(g, b->n, b->d);
        mpz_divexact(b->n, b->n, g);
        mpz_divexact(b->d, b->d, g);
    }
    if (mpz_sgn(b->d) < 0) {
        mpz_neg(b->n, b->n);
        mpz_neg(b->d, b->d);
    }
}

// --- arithmetic ----------------------------------------------------------------------------------

void QNumber::add_big(const QNumber& y, bool sub) {
    if (den != 0) to_big();
    Big* x = big();
    View yv(y);  // y may be *this, now big
    mpz_srcptr yn = yv.n, yd = yv.d;
    // Two integers need no gcd and no scratch, and x += x is fine because GMP allows its operands
    // to overlap.
    if (is_one(x->d) && is_one(yd)) {
        if (sub) {
            mpz_sub(x->n, x->n, yn);
        } else {
            mpz_add(x->n, x->n, yn);
        }
        return;
    }
    GmpTemporaries& s = gmp_tmp;
    if (y.den == 0) {  // copies, so that x += x reads the old value
        mpz_set(s[0], yn);
        mpz_set(s[1], yd);
        yn = s[0];
        yd = s[1];
    }
    // xn/xd + yn/yd with g = gcd(xd, yd): (xn*(yd/g) + yn*(xd/g)) / (xd/g * yd), then the
    // common factor of the sum and g is the only one left to remove.
    mpz_gcd(s[2], x->d, yd);
    // For 1/6 + 1/10 the gcd is 2, so x->d becomes 3 and s[3] becomes 5. The numerator is 1*5 +
    // 1*3 = 8, which shares 2 with the gcd and drops to 4; the denominator is 3 * (10/2) = 15, so
    // the result is 4/15.
    mpz_divexact(x->d, x->d, s[2]);
    mpz_divexact(s[3], yd, s[2]);
    mpz_mul(x->n, x->n, s[3]);
    mpz_mul(s[3], yn, x->d);
    if (sub) {
        mpz_sub(x->n, x->n, s[3]);
    } else {
        mpz_add(x->n, x->n, s[3]);
    }
    // A zero sum needs equal denominators, as both operands are in lowest terms. The gcd is then
    // that denominator, and the divisions below leave exactly 0/1.
    mpz_gcd(s[2], x->n, s[2]);
    mpz_divexact(x->n, x->n, s[2]);
    mpz_divexact(s[3], yd, s[2]);
    mpz_mul(x->d, x->d, s[3]);
}

void QNumber::mul_big(const QNumber& y, bool divide) {
    if (den != 0) to_big();
    Big* x = big();
    GmpTemporaries& s = gmp_tmp;
    if (y.den != 0) {
        long yn = y.num, yd = y.den;
        if (divide) {
            assert(yn != 0);
            // Division multiplies by the reciprocal, with the divisor's sign moved to the new
            // numerator: dividing by -2/3 multiplies by -3/2. Small parts are never -2^63, so the
            // negations are exact.
            yn = y.num < 0 ? -y.den : y.den;
            yd = y.num < 0 ? -y.num : y.num;
        }
        if (yn == 0 && !(yd == 1 && is_one(x->d))) {
            // A non-integer times 0 returns to the small form.
            free_big();
            num = 0;
            den = 1;
            return;
        }
        View yv(yn, yd);
        mul_big_core(yv.n, yv.d);
        return;
    }
    Big* yb = y.big();
    if (!divide) {
        // The copies matter when y is this same object, since the core changes x's pair while it
        // still needs y's parts.
        mpz_set(s[0], yb->n);
        mpz_set(s[1], yb->d);
    } else {
        assert(mpz_sgn(yb->n) != 0);
        mpz_set(s[0], yb->d);
        mpz_set(s[1], yb->n);
        // mul_big_core expects a positive denominator, so a negative divisor's sign moves to the
        // numerator.
        if (mpz_sgn(s[1]) < 0) {
            mpz_neg(s[0], s[0]);
            mpz_neg(s[1], s[1]);
        }
    }
    mul_big_core(s[0], s[1]);
}

// x *= yn/yd for a normalized right operand that does not alias x's pair; yn and yd may be
// scratch 0 and 1. Cross gcds first, so the product is in lowest terms.
void QNumber::mul_big_core(mpz_srcptr yn, mpz_srcptr yd) {
    Big* x = big();
    if (is_one(x->d) && is_one(yd)) {
        mpz_mul(x->n, x->n, yn);
        return;
    }
    GmpTemporaries& s = gmp_tmp;
    // Both gcds are taken before any operand changes. For 4/9 * 3/8 they are 4 and 3, leaving 1/3
    // * 1/2 = 1/6 with no reduction afterwards.
    mpz_gcd(s[2], x->n, yd);
    mpz_gcd(s[3], yn, x->d);
    mpz_divexact(x->n, x->n, s[2]);
    mpz_divexact(x->d, x->d, s[3]);
    // yn and yd may be s[0] and s[1], so these divisions can overwrite them in place; neither is
    // read after its own division.
    mpz_divexact(s[0], yn, s[3]);
    mpz_divexact(s[1], yd, s[2]);
    mpz_mul(x->n, x->n, s[0]);
    mpz_mul(x->d, x->d, s[1]);
}

QNumber QNumber::inv() const {
    assert(!is_zero());
    QNumber r;
    if (den != 0) {
        // Swapping the parts keeps lowest terms, so only the sign needs care: -2/3 becomes -3/2.
        r.num = num < 0 ? -den : den;
        r.den = num < 0 ? -num : num;
        return r;
    }
    r.init_big(big()->d, big()->n);
    Big* b = r.big();
    if (mpz_sgn(b->d) < 0) {
        mpz_neg(b->n, b->n);
        mpz_neg(b->d, b->d);
    }
    return r;
}

QNumber QNumber::floor_big() const {
    if (is_one(big()->d)) return *this;
    mpz_fdiv_q(gmp_tmp[0], big()->n, big()->d);
    return make_big_integer(gmp_tmp[0]);
}

void QNumber::divmod_big(const QNumber& b, QNumber& q, QNumber& r) const {
    {
        View xv(*this), bv(b);
        assert(mpz_sgn(bv.n) != 0);
        // Results go to scratch first because q and r may be the same objects as x or b, whose
        // integers the views read. Flooring gives the remainder the divisor's sign: 7 by -2 yields
        // -4 and -1.
        mpz_fdiv_qr(gmp_tmp[2], gmp_tmp[3], xv.n, bv.n);
    }
    q.set_big_integer(gmp_tmp[2]);
    r.set_big_integer(gmp_tmp[3]);
}

QNumber QNumber::self_decompose() {
    if (den != 0) {
        // Machine division truncates toward zero, so a negative remainder is corrected to the
        // floor: -7/3 gives -2 and -1, then -3 and 2, leaving 2/3 in place.
        long q = num / den, r = num % den;
        if (r < 0) {
            --q;
            r += den;
        }
        num = r;
        return QNumber(q);
    }
    Big* b = big();
    // The remainder replaces the numerator over the unchanged denominator. It shares no factor
    // with it, so the pair stays in lowest terms; an integer leaves 0/1.
    mpz_fdiv_qr(gmp_tmp[0], b->n, b->n, b->d);
    return make_big_integer(gmp_tmp[0]);
}

QNumber gcd(const QNumber& a, const QNumber& b) {
    if (a.den != 0 && b.den != 0) return QNumber(gcd(a.num, b.num));
    if (a.den != 0 || b.den != 0) {
        const QNumber& s = a.den != 0 ? a : b;
        const QNumber& g = a.den != 0 ? b : a;
        // gcd(0, g) is |g|, which may be too large for the machine word that mpz_gcd_ui returns.
        if (s.num == 0) return abs(g);
        unsigned long m =
            s.num < 0 ? 0UL - static_cast<unsigned long>(s.num) : static_cast<unsigned long>(s.num);
        // m is not 0, so the result is at most m, which is below 2^63, and the cast is exact.
        return QNumber(static_cast<long>(mpz_gcd_ui(nullptr, g.big()->n, m)));
    }
    mpz_gcd(QNumber::gmp_tmp[0], a.big()->n, b.big()->n);
    return QNumber::make_big_integer(QNumber::gmp_tmp[0]);
}

QNumber lcm(const QNumber& a, const QNumber& b) {
    if (a.den != 0 && b.den != 0) {
        if (a.num == 0 || b.num == 0) return QNumber();
        long g = gcd(a.num, b.num);
        // Dividing before multiplying keeps the intermediate small: for 4 and 6 it computes 4/2 *
        // 6 = 12. If the product still overflows, the GMP path below redoes it.
        long m = (a.num < 0 ? -a.num : a.num) / g, r;
        if (numbers_detail::mul_ok(m, b.num < 0 ? -b.num : b.num, r)) return QNumber(r);
    }
    {
        QNumber::View av(a), bv(b);
        mpz_lcm(QNumber::gmp_tmp[0], av.n, bv.n);
    }
    return QNumber::make_big_integer(QNumber::gmp_tmp[0]);
}

// --- comparison ----------------------------------------------------------------------------------

bool QNumber::equal_big(const QNumber& a, const QNumber& b) {
    View av(a), bv(b);
    // Comparing part by part suffices because each value has a single form in lowest terms with a
    // positive denominator.
    return mpz_cmp(av.n, bv.n) == 0 && mpz_cmp(av.d, bv.d) == 0;
}

bool QNumber::less_big(const QNumber& a, const QNumber& b) {
    int sa = a.sign(), sb = b.sign();
    // Signs settle many cases without a multiplication; what remains is two negatives, or a
    // non-negative a and a positive b.
    if (sa < 0 && sb >= 0) return true;
    if (sa >= 0 && sb <= 0) return false;
    View av(a), bv(b);
    if (is_one(av.d) && is_one(bv.d)) return mpz_cmp(av.n, bv.n) < 0;
    // Denominators are positive, so cross-multiplying keeps the direction: 3/4 < 4/5 becomes 15 <
    // 16.
    mpz_mul(gmp_tmp[0], av.n, bv.d);
    mpz_mul(gmp_tmp[1], bv.n, av.d);
    return mpz_cmp(gmp_tmp[0], gmp_tmp[1]) < 0;
}

// --- queries on bits -----------------------------------------------------------------------------

bool QNumber::fits_int() const {
    if (den != 0) return den == 1 && num >= INT_MIN && num <= INT_MAX;
    return is_one(big()->d) && mpz_fits_sint_p(big()->n);
}

bool QNumber::fits_long() const {
    if (den != 0) return den == 1;
    // This also accepts -2^63, which fits a long although the small form never holds it.
    return is_one(big()->d) && mpz_fits_slong_p(big()->n);
}

unsigned long QNumber::bit_length() const {
    if (den != 0) {
        unsigned long m =
            num < 0 ? 0UL - static_cast<unsigned long>(num) : static_cast<unsigned long>(num);
        return m == 0 ? 0 : 64 - static_cast<unsigned long>(__builtin_clzl(m));
    }
    // mpz_sizeinbase reports 1 for zero, so zero is answered separately.
    return mpz_sgn(big()->n) == 0 ? 0 : mpz_sizeinbase(big()->n, 2);
}

bool QNumber::get_bit(unsigned long i) const {
    // From bit 63 on the sign decides, which also avoids an undefined shift by 64 or more.
    if (den != 0) return i >= 63 ? num < 0 : ((num >> i) & 1) != 0;
    return mpz_tstbit(big()->n, i) != 0;
}

unsigned long QNumber::lowest_set_bit(unsigned long from) const {
    // mpz_scan1 likewise returns the largest unsigned long when no bit is found, matching
    // ULONG_MAX below.
    if (den == 0) return mpz_scan1(big()->n, from);
    // Past the word a negative number continues with ones, so `from` itself is the answer; a
    // non-negative one has only zeros there.
    if (from >= 64) return num < 0 ? from : ULONG_MAX;
    unsigned long v = static_cast<unsigned long>(num) & (~0UL << from);
    return v != 0 ? static_cast<unsigned long>(__builtin_ctzl(v)) : ULONG_MAX;
}

unsigned long QNumber::lowest_clear_bit(unsigned long from) const {
    if (den == 0) return mpz_scan0(big()->n, from);
    if (from >= 64) return num < 0 ? ULONG_MAX : from;
    // Complementing turns the search into one for a set bit: for 5, binary 101, the lowest clear
    // bit is 1.
    unsigned long v = ~static_cast<unsigned long>(num) & (~0UL << from);
    return v != 0 ? static_cast<unsigned long>(__builtin_ctzl(v)) : ULONG_MAX;
}

bool QNumber::is_pow2() const {
    if (den != 0) return den == 1 && num > 0 && (num & (num - 1)) == 0;
    mpz_srcptr n = big()->n;
    // Exactly one bit is set when the lowest set bit is also the highest: 8 has lowest bit 3 and 4
    // binary digits.
    return is_one(big()->d) && mpz_sgn(n) > 0 && mpz_scan1(n, 0) == mpz_sizeinbase(n, 2) - 1;
}

// --- text ----------------------------------------------------------------------------------------

std::string QNumber::to_str() const {
    std::string s;
    if (den != 0) {
        append_long(s, num);
        if (den != 1) {
            s += '/';
            append_long(s, den);
        }
        return s;
    }
    append_mpz(s, big()->n);
    if (!is_one(big()->d)) {
        s += '/';
        append_mpz(s, big()->d);
    }
    return s;
}

std::ostream& operator<<(std::ostream& os, const QNumber& x) {
    if (x.den != 0) {
        os << x.num;
        if (x.den != 1) os << '/' << x.den;
        return os;
    }
    return os << x.to_str();
}

namespace {

// Decimal exponents beyond this are refused: 10^|x| is computed exactly.
constexpr long kMaxDecimalExponent = 1000000;

[[noreturn]] void bad_number_text(const std::string& text) {
    throw Exception("invalid argument to Number::from_str: " + text, true);
}

// Parsing can throw while the rational is live, so the destructor is what releases it on every way
// out.
struct MpqGuard {
    mpq_t q;
    MpqGuard() { mpq_init(q); }
    ~MpqGuard() { mpq_clear(q); }
};

}  // namespace

QNumber QNumber::from_str(const std::string& t) {
    const size_t len = t.size();
    // Empty text and a lone minus sign are read as 0 rather than rejected.
    if (len == 0 || (len == 1 && t[0] == '-')) return QNumber();

    // Plain decimal integers within 64 bits: one pass, no GMP.
    {
        bool neg = t[0] == '-';
        size_t i = neg ? 1 : 0;
        unsigned long v = 0;
        // This is (2^63 - 1) / 10, and `last` is the largest digit that may follow it: 7 for
        // positive numbers, 8 for negative. Checking before the multiplication keeps v at 2^63 or
        // less.
        const unsigned long limit = 922337203685477580UL;
        const unsigned last = neg ? 8 : 7;
        for (; i < len; ++i) {
            unsigned c = static_cast<unsigned char>(t[i]) - '0';
            // Characters below '0' wrap to large unsigned values, so one comparison rejects every
            // non-digit. Leaving the loop early means i < len, and the text goes on to the general
            // path.
            if (c > 9 || v > limit || (v == limit && c > last)) break;
            v = v * 10 + c;
        }
        if (i == len) {
            if (!neg) return QNumber(static_cast<long>(v));
            // 2^63 has no positive signed counterpart to negate, so -2^63 is built from LONG_MIN,
            // which its constructor moves to the big form.
            return v == 1UL << 63 ? QNumber(LONG_MIN) : QNumber(-static_cast<long>(v));
        }
    }

    const size_t p = t.find('.');
    const size_t e = t.find_first_of("eE", p == std::string::npos ? 0 : p);
    const size_t end = e == std::string::npos ? len : e;
    MpqGuard g;
    bool good;
    if (p == std::string::npos && e == std::string::npos) {
        good = mpq_set_str(g.q, t.c_str(), 10) == 0;
    } else {
        long x = 0;
        if (e != std::string::npos) {
            std::istringstream is(t.substr(e + 1));
            long v;
            if (!(is >> v)) bad_number_text(t);
            x = v;
        }
        std::string m;
        if (p != std::string::npos) {
            size_t nf = end - (p + 1);
            m.reserve(2 * end + 4);
            m.append(t, 0, p);
            m.append(t, p + 1, nf);
            m += "/1";
            // One zero per fractional digit makes the denominator a power of ten: 12.5e1 becomes
            // 125/10, and the exponent then scales it to 1250/10, which reduces to 125.
            m.append(nf, '0');
        } else {
            m.assign(t, 0, end);
            m += "/1";
        }
        good = mpq_set_str(g.q, m.c_str(), 10) == 0;
        if (good && x != 0) {
            if (x > kMaxDecimalExponent || x < -kMaxDecimalExponent) bad_number_text(t);
            mpz_ptr z = gmp_tmp[0];
            mpz_ui_pow_ui(z, 10, static_cast<unsigned long>(x < 0 ? -x : x));
            // A positive exponent multiplies the numerator and a negative one the denominator, so
            // the value stays exact.
            mpz_ptr part = x > 0 ? mpq_numref(g.q) : mpq_denref(g.q);
            mpz_mul(part, part, z);
        }
    }
    // A zero denominator, as in 1/0, has to be refused before mpq_canonicalize, which would divide
    // by it.
    if (!good || mpz_sgn(mpq_denref(g.q)) == 0) bad_number_text(t);
    mpq_canonicalize(g.q);
    return QNumber(mpq_numref(g.q), mpq_denref(g.q));
}

std::string QNumber::to_float_str(int precision) const {
    MpqGuard g;
    {
        View v(*this);
        mpz_set(mpq_numref(g.q), v.n);
        mpz_set(mpq_denref(g.q), v.d);
    }
    mpf_t f;
    // The quotient is held at GMP's default float precision; the `precision` argument sets only
    // how many digits are printed.
    mpf_init2(f, mpf_get_default_prec());
    mpf_set_q(f, g.q);
    char* text = nullptr;
    gmp_asprintf(&text, "%.*Ff", precision, f);
    mpf_clear(f);
    std::string r(text);
    void (*free_fn)(void*, size_t);
    // gmp_asprintf takes its buffer from GMP's allocator, so it must go back through the matching
    // free function, with its size including the terminator.
    mp_get_memory_functions(nullptr, nullptr, &free_fn);
    free_fn(text, std::strlen(text) + 1);
    return r;
}

// --- hashing and conversions ---------------------------------------------------------------------

std::uint64_t QNumber::hash_big() const {
    mpz_srcptr n = big()->n, d = big()->d;
    // Values the small form could also hold use its hash, so 5/1 hashes the same in either form.
    if (mpz_fits_slong_p(n) && mpz_fits_slong_p(d)) return hash_words(mpz_get_si(n), mpz_get_si(d));
    std::uint64_t h = 0;
    for (mpz_srcptr z : {n, d}) {
        size_t k = mpz_size(z);
        for (size_t i = 0; i < k; ++i) {
            // Limbs carry magnitude only, so a value and its negative share a hash here and
            // equality has to tell them apart.
            h ^= (h << 6) + (h >> 2) +
                 static_cast<std::uint64_t>(mpz_getlimbn(z, static_cast<mp_size_t>(i)));
        }
    }
    return h;
}

QNumber QNumber::get_num() const {
    if (den != 0) return QNumber(num);
    WordMpz one(1);
    return QNumber(big()->n, one.z);
}

QNumber QNumber::get_den() const {
    if (den != 0) return QNumber(den);
    WordMpz one(1);
    return QNumber(big()->d, one.z);
}

void QNumber::get_num(mpz_ptr out) const {
    if (den != 0) {
        mpz_set_si(out, num);
    } else {
        mpz_set(out, big()->n);
    }
}

void QNumber::get_den(mpz_ptr out) const {
    if (den != 0) {
        mpz_set_si(out, den);
    } else {
        mpz_set(out, big()->d);
    }
}

// --- bit-vector values
// -----------------------------------------------------------------------------

QNumber BVNumber::div_by_zero(DivOp op, const QNumber& x, unsigned long w) {
    switch (op) {
        case UREM:
        case SREM:
            return x;
        case SDIV:
            // The sign is bit w - 1, and the w > 0 test keeps that index from wrapping. With w =
            // 4, dividend 9 (1001) gives 1 and dividend 3 gives 15.
            if (w > 0 && x.get_bit(w - 1)) return QNumber(1);
            return pow2(w) - QNumber(1);
        default:
            return pow2(w) - QNumber(1);
    }
}

QNumber BVNumber::pow2_big(unsigned long n) {
    mpz_ptr s = QNumber::gmp_tmp[0];
    mpz_set_ui(s, 0);
    mpz_setbit(s, n);
    return QNumber::make_big_integer(s);
}

void BVNumber::set_bit_slow(QNumber& x, unsigned long i, bool value) {
    if (x.den != 0) {
        if (!value) return;  // i >= 63: a non-negative small numerator has no such bit
        // The small form has no room for a bit at index 63 or above, so the value gets a GMP pair
        // before the bit is set.
        x.to_big();
    }
    if (value) {
        mpz_setbit(x.big()->n, i);
    } else {
        mpz_clrbit(x.big()->n, i);
    }
}

void BVNumber::left_shift_big(const QNumber& x, unsigned long n, QNumber* out) {
    mpz_ptr s = QNumber::gmp_tmp[0];
    // Copying the numerator to scratch first allows out to be x itself, as lshl calls it.
    x.get_num(s);
    mpz_mul_2exp(s, s, n);
    // Results within a machine word are assigned as small values; -2^63 is left out because the
    // small form cannot hold it.
    if (mpz_fits_slong_p(s) && mpz_get_si(s) != LONG_MIN) {
        *out = QNumber(mpz_get_si(s));
    } else {
        out->set_big_integer(s);
    }
}

QNumber BVNumber::right_shift_big(const QNumber& x, unsigned long n) {
    mpz_ptr s = QNumber::gmp_tmp[1];
    mpz_fdiv_q_2exp(s, x.big()->n, n);
    return QNumber(s, x.big()->d, true);
}

void BVNumber::lshl(unsigned long w, QNumber x, QNumber n, QNumber* out) {
    // Large amounts are settled before n is cut down to a machine word. x and n are by-value
    // copies, so writing out cannot disturb them even if it is a caller's operand.
    if (!(n < QNumber(w))) {
        *out = QNumber();
        return;
    }
    // n < w, so it fits an unsigned machine word.
    unsigned long k = n.is_small() ? static_cast<unsigned long>(n.num) : mpz_get_ui(n.big()->n);
    // Up to width 63 the mask stays below 2^63, so the result fits a signed word. With w = 4, x =
    // 13 and n = 2, 52 & 15 gives 4.
    if (x.den == 1 && w <= 63) {
        // The low w bits of x * 2^k in two's complement are its floor residue modulo 2^w.
        unsigned long v = static_cast<unsigned long>(x.num) << k;  // k < w <= 63
        *out = QNumber(static_cast<long>(v & ((1UL << w) - 1)));
        return;
    }
    bit_left_shift(x, k, &x);
    QNumber q;
    // The floor remainder by 2^w lies in [0, 2^w) even for a negative x; the quotient is
    // discarded.
    x.divmod(pow2(w), q, *out);
}

void BVNumber::lshr(unsigned long w, QNumber x, QNumber n, QNumber* out) {
    if (!(n < QNumber(w))) {
        *out = QNumber();
        return;
    }
    unsigned long k = n.is_small() ? static_cast<unsigned long>(n.num) : mpz_get_ui(n.big()->n);
    // No mask is needed, since shifting a value below 2^w to the right keeps it below 2^w.
    bit_right_shift(x, k, out);
}

}  // namespace tarn
