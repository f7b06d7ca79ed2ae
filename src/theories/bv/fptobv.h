// The conversion circuit of `fp.to_sbv` and `fp.to_ubv`, written once over the bit type of a
// bit-blaster (bit literal or AIG edge). The bit-blaster supplies a small circuit adaptor `C`:
//
//   Bit tru(), fal(), bnot(Bit), band(Bit, Bit), bite(Bit c, Bit t, Bit e)
//   Word* alloc(n), release(Word*), constant(QNumber, n), add(a, b), neg(a), sl(a, amount),
//   sr(a, amount) (logical), and Bit equal(a, b), ult(a, b), slt(a, b)
//
// where a Word is a std::vector<Bit>, index 0 least significant, and words returned by pointer
// come from the bit-blaster's pool (given back through `release`).
//
// The value of x (format FP(e, m), p = m + 1) is rounded to an integer in the given mode and
// its two's-complement form kept modulo 2^w: the significand is split at the binary point by a
// right shift, the truncated and the truncated-plus-one values are aligned back to compare with
// the significand (the rounding decision), and the rounded integer is shifted into place. A
// carry of the rounding into bit p is renormalised whatever the working width; NaN and the
// infinities give 0 (the value the model store gives these conversions).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {
namespace bv {

// The two-bit mode number of a rounding-mode constant, or -1 for any other term.
inline int rounding_constant(const TermManager* mgr, Term_ const* t) {
    Symbol const* s = t->get_symbol();
    if (mgr->is_fprounding_even(s)) return 0;
    if (mgr->is_fprounding_zero(s)) return 1;
    if (mgr->is_fprounding_plus_inf(s)) return 2;
    if (mgr->is_fprounding_minus_inf(s)) return 3;
    return -1;
}

template <class C>
class FpToBvCircuit {
  public:
    using Bit = typename C::Bit;
    using Word = std::vector<Bit>;

    // mode: 0 to 3 for a constant rounding mode, -1 for the symbolic mode whose two bits are
    // `rm`. out receives w bits.
    static void build(C& c, const Word& x, const Word& rm, int mode, std::uint64_t e,
                      std::uint64_t m, std::uint64_t w, Word& out) {
        FpToBvCircuit b(c);
        b.run(x, rm, mode, e, m, w, out);
    }

  private:
    // A pooled word given back at the end of the scope.
    class Tmp {
      public:
        Tmp(C& c, Word* w) : c(c), w(w) {}
        Tmp(const Tmp&) = delete;
        Tmp& operator=(const Tmp&) = delete;
        ~Tmp() { c.release(w); }
        Word& operator*() const { return *w; }
        Word* operator->() const { return w; }
        Bit operator[](std::size_t i) const { return (*w)[i]; }

      private:
        C& c;
        Word* w;
    };

    explicit FpToBvCircuit(C& c) : c(c) {}

    // (2^n - v) mod 2^n as an n-bit constant: -v on n bits.
    Word* minus_constant(std::uint64_t v, std::size_t n) {
        QNumber k = BVNumber::pow2(n);
        k -= QNumber(static_cast<unsigned long>(v));
        while (!(k < BVNumber::pow2(n))) k -= BVNumber::pow2(n);
        return c.constant(k, n);
    }
    Word* constant(std::uint64_t v, std::size_t n) {
        return c.constant(QNumber(static_cast<unsigned long>(v)), n);
    }
    // a resized to n bits, new bits `fill`.
    Word* extended(const Word& a, std::size_t n, Bit fill) {
        Word* r = c.alloc(n);
        for (std::size_t i = 0; i < n; ++i) (*r)[i] = i < a.size() ? a[i] : fill;
        return r;
    }
    Word* select(Bit s, const Word& a, const Word& b) {
        Word* r = c.alloc(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) (*r)[i] = c.bite(s, a[i], b[i]);
        return r;
    }

    void run(const Word& x, const Word& rm, int mode, std::uint64_t e, std::uint64_t m,
             std::uint64_t w, Word& out) {
        const std::size_t p = m + 1;
        const std::size_t W = std::max<std::size_t>(p, e);
        const std::size_t X = std::max<std::size_t>({w, e, p});
        const Bit T = c.tru(), F = c.fal();

        // 1-2. Fields; zero or subnormal.
        Tmp B(c, c.alloc(e));
        for (std::size_t i = 0; i < e; ++i) (*B)[i] = x[m + i];
        const Bit s = x[m + e];
        Bit z, special;
        {
            Tmp zero(c, c.alloc(e));
            for (auto& b : *zero) b = F;
            z = c.equal(*B, *zero);
            Tmp ones(c, c.alloc(e));
            for (auto& b : *ones) b = T;
            special = c.equal(*B, *ones);
        }

        // 3. E := B - bias + z, the unbiased exponent (1 - bias for zeros and subnormals).
        Tmp Bw(c, extended(*B, W, F));
        QNumber k = BVNumber::pow2(W);
        {
            QNumber bias = BVNumber::pow2(e - 1);
            bias -= QNumber(1);
            k -= bias;
        }
        Tmp nbias(c, c.constant(k, W));
        Tmp Zw(c, c.alloc(W));
        for (std::size_t i = 0; i < W; ++i) (*Zw)[i] = i == 0 ? z : F;
        Tmp E0(c, c.add(*Bw, *nbias));
        Tmp E(c, c.add(*E0, *Zw));

        // 4. S: the significand with its hidden bit, on W bits.
        Tmp S(c, c.alloc(W));
        for (std::size_t i = 0; i < W; ++i) (*S)[i] = i < m ? x[i] : (i == m ? c.bnot(z) : F);

        // 5. n: E < 0; Epos := n ? 0 : E.
        const Bit n = E[W - 1];
        Tmp Epos(c, c.alloc(W));
        for (std::size_t i = 0; i < W; ++i) (*Epos)[i] = c.band(c.bnot(n), E[i]);

        // 6-7. SH := m - E limited to 0..p, p when E < 0: the shift that leaves the integer
        // part.
        Tmp P(c, constant(p, W));
        Tmp Mw(c, constant(m, W));
        Tmp nE(c, c.neg(*E));
        Tmp D(c, c.add(*Mw, *nE));
        const Bit d = D[W - 1];
        const Bit g = c.slt(*P, *D);
        Tmp SH(c, c.alloc(W));
        for (std::size_t i = 0; i < W; ++i)
            (*SH)[i] = c.bite(n, P[i], c.bite(d, F, c.bite(g, P[i], D[i])));

        // 8-9. IP: the integer part; K and KU: truncated and truncated-plus-one, aligned back.
        Tmp IP(c, c.sr(*S, *SH));
        Tmp one(c, constant(1, W));
        Tmp IP1w(c, c.add(*IP, *one));
        Tmp IP1(c, extended(*IP1w, W + 1, F));
        Tmp Kw(c, c.sl(*IP, *SH));
        Tmp K(c, extended(*Kw, W + 1, F));
        Tmp SH1(c, extended(*SH, W + 1, F));
        Tmp KU(c, c.sl(*IP1, *SH1));

        // 10. inexact: the dropped bits are not all zero.
        Bit inexact;
        {
            Tmp Kp(c, extended(*K, p, F));
            Tmp Sp(c, extended(*S, p, F));
            inexact = c.bnot(c.equal(*Kp, *Sp));
        }

        // 11. The round-up flag.
        Bit u = F;
        if (mode == 0 || mode < 0) u = round_nearest_even(*S, *K, *KU, *E, *IP, n, inexact, m, W);
        if (mode < 0) {
            const Bit up_pos = c.band(inexact, c.bnot(s));
            const Bit up_neg = c.band(inexact, s);
            const Bit y0 = pattern(rm, false, false), y1 = pattern(rm, true, false);
            const Bit y2 = pattern(rm, false, true), y3 = pattern(rm, true, true);
            Bit r = c.bite(y3, up_neg, F);
            r = c.bite(y2, up_pos, r);
            r = c.bite(y1, F, r);
            u = c.bite(y0, u, r);
        } else if (mode == 2) {
            u = c.band(inexact, c.bnot(s));
        } else if (mode == 3) {
            u = c.band(inexact, s);
        } else if (mode == 1) {
            u = F;
        }

        // 12-14. Round, renormalise a carry into bit p, and adjust the exponent.
        Tmp R(c, select(u, *KU, *K));
        const Bit carry = R[p];
        Tmp RN(c, c.alloc(p));
        for (std::size_t i = 0; i < p; ++i)
            (*RN)[i] = c.bite(carry, i + 1 < R->size() ? R[i + 1] : F, R[i]);
        Tmp Eone(c, c.add(*Epos, *one));
        Tmp E2(c, select(c.band(carry, c.bnot(n)), *Eone, *Epos));

        // 15-17. Shift the rounded significand into place: by L = E2 - m.
        Tmp RNx(c, extended(*RN, X, F));
        Tmp E2x(c, extended(*E2, X, E2[W - 1]));
        Tmp nm(c, minus_constant(m, X));
        Tmp L(c, c.add(*E2x, *nm));
        const Bit l = L[X - 1];
        Tmp U(c, c.sl(*RNx, *L));
        Tmp nL(c, c.neg(*L));
        Tmp V(c, c.sr(*RNx, *nL));
        Tmp M(c, c.alloc(w));
        for (std::size_t j = 0; j < w; ++j) (*M)[j] = c.bite(l, V[j], U[j]);

        // 18. Apply the sign; NaN and the infinities give 0.
        Tmp nM(c, c.neg(*M));
        out.resize(w);
        const Bit keep = c.bnot(special);
        for (std::size_t k = 0; k < w; ++k) out[k] = c.band(keep, c.bite(s, nM[k], M[k]));
    }

    // The nearest-even flag: the nearer of K and KU, a tie to the even one; below 1 only
    // 1/2 (a tie, to 0) and the values above it (to 1) move.
    Bit round_nearest_even(const Word& S, const Word& K, const Word& KU, const Word& E,
                           const Word& IP, Bit n, Bit inexact, std::uint64_t m, std::size_t W) {
        Tmp S1(c, extended(S, W + 1, c.fal()));
        Tmp nS1(c, c.neg(*S1));
        Tmp DU(c, c.add(KU, *nS1));
        Tmp nK(c, c.neg(K));
        Tmp DD(c, c.add(*S1, *nK));
        Tmp ones(c, c.alloc(W));
        for (auto& b : *ones) b = c.tru();
        const Bit h = c.equal(E, *ones);
        Tmp Hw(c, c.constant(BVNumber::pow2(m), W));
        const Bit o = c.equal(S, *Hw);
        const Bit a = c.slt(*Hw, S);
        const Bit tie = c.bite(n, c.band(h, o), c.equal(*DU, *DD));
        const Bit near = c.bite(n, c.band(h, a), c.ult(*DU, *DD));
        return c.band(inexact, c.bite(tie, IP[0], near));
    }

    // Whether the two-bit mode word equals (b0, b1).
    Bit pattern(const Word& rm, bool b0, bool b1) {
        const Bit x0 = b0 ? rm[0] : c.bnot(rm[0]);
        const Bit x1 = b1 ? rm[1] : c.bnot(rm[1]);
        return c.band(x0, x1);
    }

    C& c;
};

}  // namespace bv
}  // namespace tarn
