// Exact reference semantics of the bit-vector operators over QNumber (any width), the table of
// operator cases the bit-blaster sweeps run, and a factory of the bit-blasters by mode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "numbers/numbers.h"
#include "terms/termmanager.h"
#include "theories/bv/wordclausifier.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bvtest {

// Values are non-negative integers below 2^w.
struct Ref {
    static QNumber pow2(std::uint64_t k) { return BVNumber::pow2(k); }
    static QNumber mod(const QNumber& v, std::uint64_t w) {
        QNumber q, r;
        v.divmod(pow2(w), q, r);
        return r;
    }
    static QNumber ones(std::uint64_t w) {
        QNumber v = pow2(w);
        v -= QNumber(1);
        return v;
    }
    static bool bit(const QNumber& v, std::uint64_t i) { return v.get_bit(i); }
    static QNumber from_bits(const std::vector<bool>& b) {
        QNumber v(0);
        for (std::size_t i = b.size(); i-- > 0;) {
            v *= QNumber(2);
            if (b[i]) v += QNumber(1);
        }
        return v;
    }
    static std::vector<bool> bits(const QNumber& v, std::uint64_t w) {
        std::vector<bool> b(w);
        for (std::uint64_t i = 0; i < w; ++i) b[i] = v.get_bit(i);
        return b;
    }
    template <class F>
    static QNumber bitwise(std::uint64_t w, const QNumber& a, const QNumber& b, F f) {
        std::vector<bool> r(w);
        for (std::uint64_t i = 0; i < w; ++i) r[i] = f(a.get_bit(i), b.get_bit(i));
        return from_bits(r);
    }
    static QNumber to_signed(const QNumber& v, std::uint64_t w) {
        if (!v.get_bit(w - 1)) return v;
        QNumber r = v;
        r -= pow2(w);
        return r;
    }
    static QNumber abs(const QNumber& v) { return v.is_neg() ? v.neg() : v; }
    // Quotient truncated toward zero.
    static QNumber tdiv(const QNumber& a, const QNumber& b) {
        QNumber q, r;
        abs(a).divmod(abs(b), q, r);
        return a.is_neg() != b.is_neg() ? q.neg() : q;
    }
    static QNumber add(std::uint64_t w, QNumber a, const QNumber& b) {
        a += b;
        return mod(a, w);
    }
    static QNumber sub(std::uint64_t w, QNumber a, const QNumber& b) {
        a -= b;
        return mod(a, w);
    }
    static QNumber mul(std::uint64_t w, QNumber a, const QNumber& b) {
        a *= b;
        return mod(a, w);
    }
    static QNumber udiv(std::uint64_t w, const QNumber& a, const QNumber& b) {
        if (b.is_zero()) return ones(w);
        QNumber q, r;
        a.divmod(b, q, r);
        return q;
    }
    static QNumber urem(std::uint64_t, const QNumber& a, const QNumber& b) {
        if (b.is_zero()) return a;
        QNumber q, r;
        a.divmod(b, q, r);
        return r;
    }
    static QNumber sdiv(std::uint64_t w, const QNumber& a, const QNumber& b) {
        const QNumber sa = to_signed(a, w), sb = to_signed(b, w);
        if (b.is_zero()) return sa.is_neg() ? QNumber(1) : ones(w);
        return mod(tdiv(sa, sb), w);
    }
    static QNumber srem(std::uint64_t w, const QNumber& a, const QNumber& b) {
        if (b.is_zero()) return a;
        const QNumber sa = to_signed(a, w), sb = to_signed(b, w);
        QNumber r = sa;
        QNumber p = tdiv(sa, sb);
        p *= sb;
        r -= p;
        return mod(r, w);
    }
    static QNumber shl(std::uint64_t w, const QNumber& a, const QNumber& k) {
        if (!(k < QNumber(static_cast<unsigned long>(w)))) return QNumber(0);
        return mul(w, a, pow2(k.get_long()));
    }
    static QNumber lshr(std::uint64_t w, const QNumber& a, const QNumber& k) {
        if (!(k < QNumber(static_cast<unsigned long>(w)))) return QNumber(0);
        QNumber q, r;
        a.divmod(pow2(k.get_long()), q, r);
        return q;
    }
    static QNumber ashr(std::uint64_t w, const QNumber& a, const QNumber& k) {
        const bool neg = a.get_bit(w - 1);
        if (!(k < QNumber(static_cast<unsigned long>(w)))) return neg ? ones(w) : QNumber(0);
        QNumber q, r;
        to_signed(a, w).divmod(pow2(k.get_long()), q, r);  // floors
        return mod(q, w);
    }
    static QNumber rotl(std::uint64_t w, const QNumber& a, std::uint64_t k) {
        k %= w;
        std::vector<bool> b = bits(a, w), r(w);
        for (std::uint64_t i = 0; i < w; ++i) r[(i + k) % w] = b[i];
        return from_bits(r);
    }
    static QNumber rotr(std::uint64_t w, const QNumber& a, std::uint64_t k) {
        return rotl(w, a, w - k % w);
    }
    static QNumber b(bool v) { return QNumber(v ? 1 : 0); }
};

// A uniformly random value below 2^w.
inline QNumber random_value(std::mt19937_64& rng, std::uint64_t w) {
    std::vector<bool> b(w);
    for (std::uint64_t i = 0; i < w; ++i) b[i] = (rng() >> 17) & 1;
    return Ref::from_bits(b);
}

// The boundary values 0, 1, 2^(w-1) - 1, 2^(w-1), 2^w - 1 (distinct ones only).
inline std::vector<QNumber> boundary_values(std::uint64_t w) {
    std::vector<QNumber> c = {QNumber(0), QNumber(1), Ref::ones(w - 1), Ref::pow2(w - 1),
                              Ref::ones(w)};
    std::vector<QNumber> r;
    for (const auto& v : c) {
        bool dup = false;
        for (const auto& u : r) dup = dup || u == v;
        if (!dup && v < Ref::pow2(w)) r.push_back(v);
    }
    return r;
}

// One operator instance of the sweep: variable operands x (and y) of width w, the term, and
// its value on given operand values (a Boolean as 0 or 1).
struct OpCase {
    std::string name;
    int operands;    // 1: only x; 2: x and y
    bool quadratic;  // multipliers and dividers: O(w^2) circuits
    bool division;   // division or remainder (extra checks in mode 1)
    std::function<Term_ const*(TermManager&, std::uint64_t, Term_ const*, Term_ const*)> build;
    std::function<QNumber(std::uint64_t, const QNumber&, const QNumber&)> ref;
};

// An amount beyond the width that still fits in w bits (2^64 from width 65 up, as a numeral
// wider than a machine word); the width itself when nothing larger fits.
inline QNumber amount_beyond(std::uint64_t w) {
    if (w >= 65) return Ref::pow2(64);
    QNumber m = Ref::ones(w);
    return m < QNumber(static_cast<unsigned long>(w)) ? QNumber(static_cast<unsigned long>(w)) : m;
}

std::vector<OpCase> operator_cases();

// Assumptions fixing the literals of two words to the values a and b.
inline std::vector<bv::BvLit> fix_values(const std::vector<bv::BvLit>& xs, unsigned long a,
                                         const std::vector<bv::BvLit>& ys, unsigned long b) {
    std::vector<bv::BvLit> as;
    for (std::size_t i = 0; i < xs.size(); ++i) as.push_back((a >> i) & 1 ? xs[i] : -xs[i]);
    for (std::size_t i = 0; i < ys.size(); ++i) as.push_back((b >> i) & 1 ? ys[i] : -ys[i]);
    return as;
}

// A termination test that fires at its (n+1)-th poll.
struct Fuse : TerminationTest {
    mutable int left;
    explicit Fuse(int n) : left(n) {}
    void operator()() const override {
        if (--left < 0) throw terminated("timeout");
    }
};

// The bit-blaster of a mode: 0 direct CNF, 1 AIG with Tseitin, 2 AIG with cuts.
std::unique_ptr<bv::WordClausifierInterface> make_blaster(int mode, TermManager* mgr,
                                                          Configuration::Theory::Bv* conf);
// The modes built so far.
std::vector<int> blaster_modes();

}  // namespace bvtest
}  // namespace tarn
