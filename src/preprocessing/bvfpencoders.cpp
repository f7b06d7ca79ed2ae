// The bit-vector and floating-point encoders: integer/bit-vector conversions through sums of
// powers of two, and the configured semantics of division by zero, of the minimum and maximum
// of two zeros and of out-of-range conversions to bit-vectors.
#include <string>

#include "numbers/ieeefloat.h"
#include "preprocessing/operatorencoders.h"

namespace tarn {

namespace {

// Encodes conversions between integers, bit-vectors and floats, and the cases of division, minimum
// and maximum that need a chosen meaning, by appending axioms about the term t. The integer
// conversions rest on mksum, which turns the bits of a vector into a sum of powers of two. The
// other encoders introduce uninterpreted functions for the special cases, so equal operands get
// equal results there without the value being fixed. Guards that the term factory folds to a
// constant let an encoder leave out axioms that could not matter.
Term_ const* implies(TermManager* m, Term_ const* g, Term_ const* f) {
    return m->make_or(m->make_not(g), f);
}

std::uint64_t bv_width(TermManager* m, Term_ const* t) {
    std::uint64_t w = 0;
    m->is_bv_type(t->get_symbol()->get_output_type(), &w);
    return w;
}

// (bit i of b) = 1
Term_ const* bit(TermManager* m, Term_ const* b, std::uint64_t i) {
    return m->make_equal(m->make_bv_extract(i, i, b), m->make_bv_number(1, 1));
}

}  // namespace

// Gives the unsigned value of b as a sum over its w bits, each adding 2^i or 0. With w = 3 and b =
// 101 the terms are 1, 0 and 4, so the sum is 5. For w = 0 the sum is 0.
Term_ const* mksum(TermManager* m, Term_ const* b, std::uint64_t w, EncAxioms& axioms,
                   EncConstants& added_constants) {
    (void)added_constants;
    Term_ const* s = m->make_number(0);
    Term_ const* zero = m->make_number(0);
    for (std::uint64_t i = 0; i < w; ++i) {
        Term_ const* bi = bit(m, b, i);
        Term_ const* d = m->make_term_ite(bi, m->make_number(BVNumber::pow2(i)), zero);
        // A bit the factory already knows leaves a plain number here, which needs no axioms.
        // Otherwise the two clauses tie the ite to its branches.
        if (m->is_term_ite(d->get_symbol())) {
            axioms.push_back(implies(m, d->get_child(0), m->make_equal(d, d->get_child(1))));
            axioms.push_back(m->make_or(d->get_child(0), m->make_equal(d, d->get_child(2))));
        }
        s = m->make_plus(s, d);
    }
    return s;
}

// Relates x to the bits of t modulo 2^w, with Y as a non-negative quotient. For w = 4, x = 19
// gives t = 3 and Y = 1, as 19 = 3 + 16. A negative x is handled through its negation: x = -3
// gives t = 13, whose negation is 3, so -x = 3 + 16 * 0.
bool IntToBvEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                                EncAxioms& axioms, EncConstants& added) {
    (void)out;
    const std::uint64_t w = bv_width(m, t);
    Term_ const* x = t->get_child(0);
    Term_ const* n = m->make_leq(m->make_number(0), x);
    // The name carries the id of t, so encoding the same term again refers to the same quotient.
    Term_ const* Y = m->make_constant(
        m->make_symbol(".int2bv_y_" + std::to_string(t->get_id()), m->get_int_type()));
    axioms.push_back(m->make_leq(m->make_number(0), Y));
    added.insert(Y);
    Term_ const* p = mksum(m, t, w, axioms, added);
    Term_ const* q = mksum(m, m->make_bv_neg(t), w, axioms, added);
    Term_ const* kY = m->make_times(m->make_number(BVNumber::pow2(w)), Y);
    if (n != m->make_false()) {
        axioms.push_back(implies(m, n, m->make_equal(x, m->make_plus(p, kY))));
    }
    if (n != m->make_true()) {
        axioms.push_back(m->make_or(
            n, m->make_equal(m->make_times(m->make_number(-1), x), m->make_plus(q, kY))));
    }
    return true;
}

bool IntFromBvEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                                  EncAxioms& axioms, EncConstants& added) {
    (void)out;
    Term_ const* x = t->get_child(0);
    const std::uint64_t w = bv_width(m, x);
    if (tag == SymbolTag::INT_FROM_UBV) {
        Term_ const* s = mksum(m, x, w, axioms, added);
        axioms.push_back(m->make_equal(t, s));
        axioms.push_back(m->make_leq(m->make_number(0), t));
        axioms.push_back(m->make_leq(t, m->make_number(BVNumber::pow2(w) - QNumber(1))));
        return true;
    }
    // The top bit is the sign, so w must be at least 1. If it is clear, t is the plain sum; if
    // set, t is minus the sum of the negated vector. For w = 4, 1101 negates to 0011 and gives -3,
    // and 1000 negates to itself and gives -8.
    Term_ const* g = bit(m, x, w - 1);
    Term_ const* p = mksum(m, x, w, axioms, added);
    Term_ const* q = m->make_times(m->make_number(-1), mksum(m, m->make_bv_neg(x), w, axioms, added));
    if (g != m->make_true()) axioms.push_back(m->make_or(g, m->make_equal(t, p)));
    if (g != m->make_false()) axioms.push_back(implies(m, g, m->make_equal(t, q)));
    const QNumber half = BVNumber::pow2(w - 1);
    axioms.push_back(m->make_leq(m->make_number(-half), t));
    axioms.push_back(m->make_leq(t, m->make_number(half - QNumber(1))));
    return true;
}

bool BvDivEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                              EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    Term_ const* a = t->get_child(0);
    const std::uint64_t w = bv_width(m, a);
    Term_ const* z = m->make_equal(t->get_child(1), m->make_bv_number(0, w));
    if (z == m->make_false()) return false;
    // A reference into the table, so the assignment below stores the symbol for later terms of the
    // same width.
    Symbol const*& f = funs[w];
    if (!f) {
        Type const* bt = m->get_bv_type(w);
        f = m->make_symbol(".uf." + SymbolTag::to_str(tag) + "." + std::to_string(w),
                           m->get_function_type({bt}, bt));
    }
    // The function takes only the dividend: two divisions by zero of equal dividends agree, and
    // nothing else is said about the result.
    axioms.push_back(implies(m, z, m->make_equal(t, m->make_uninterpreted_function(f, {a}))));
    return false;
}

bool FpMinMaxEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                                 EncAxioms& axioms, EncConstants& added) {
    (void)out;
    (void)added;
    Term_ const* a = t->get_child(0);
    Term_ const* b = t->get_child(1);
    std::uint64_t e = 0, s = 0;
    Type const* ft = a->get_symbol()->get_output_type();
    m->is_fp_type(ft, &e, &s);
    // Holds only for two zeros of opposite sign, since equal operands are excluded.
    Term_ const* c = m->make_and(m->make_not(m->make_equal(a, b)),
                                 m->make_and(m->make_fp_iszero(a), m->make_fp_iszero(b)));
    if (c == m->make_false()) return false;
    Symbol const*& f = funs[e << 32 | s];
    if (!f) {
        f = m->make_symbol(".uf." + SymbolTag::to_str(tag) + "." + std::to_string(e) + "_" +
                               std::to_string(s),
                           m->get_function_type({ft, ft}, ft));
    }
    Term_ const* mm = m->make_uninterpreted_function(f, {a, b});
    axioms.push_back(implies(m, c, m->make_equal(t, mm)));
    // Needs no guard, because t is tied to mm only under c. It leaves just the sign of the zero
    // open, and f(a, b) may differ from f(b, a).
    axioms.push_back(m->make_fp_iszero(mm));
    return true;
}

bool FpToBvEncoder::operator()(TermManager* m, Term_ const* t, Term_ const*& out,
                               EncAxioms& axioms, EncConstants& added) {
    (void)added;
    std::uint64_t e = 0, s = 0, w = 0;
    const bool sbv = tag == SymbolTag::FP_TO_SBV;
    if (sbv) {
        m->is_fp_to_sbv(t->get_symbol(), &e, &s, &w);
    } else {
        m->is_fp_to_ubv(t->get_symbol(), &e, &s, &w);
    }
    Term_ const* r = t->get_child(0);
    Term_ const* x = t->get_child(1);
    Symbol const* f = m->make_symbol(
        ".uf." + SymbolTag::to_str(tag) + "." + std::to_string(e) + "_" + std::to_string(s) +
            "_" + std::to_string(w),
        m->get_function_type(
            {r->get_symbol()->get_output_type(), x->get_symbol()->get_output_type()},
            t->get_symbol()->get_output_type()));
    Term_ const* u = m->make_uninterpreted_function(f, {r, x});
    // The bounds are lo <= v < hi: for w = 8, -128 and 128 when signed, 0 and 256 when unsigned.
    const QNumber hi = BVNumber::pow2(sbv ? w - 1 : w);
    const QNumber lo = sbv ? -hi : QNumber(0);
    const IEEEFloat::format fmt(e, s);
    Term_ const* L = m->make_fp_bits_number(
        IEEEFloat::from_number(lo, fmt, IEEEFloat::ROUND_NEAREST_EVEN).get_bits(), e, s);
    Term_ const* H = m->make_fp_bits_number(
        IEEEFloat::from_number(hi, fmt, IEEEFloat::ROUND_NEAREST_EVEN).get_bits(), e, s);
    Term_ const* v = m->make_fp_round_to_int(r, x);
    // The test is on the rounded value v, not on x: with 8 unsigned bits, 255.7 is in range when
    // rounding toward zero but not when rounding to 256.
    Term_ const* in_range =
        m->make_and(m->make_and(m->make_and(m->make_fp_le(L, v), m->make_fp_lt(v, H)),
                                m->make_not(m->make_fp_isnan(v))),
                    m->make_not(m->make_fp_isinf(v)));
    // With emax below the fraction width the largest finite value is no integer: a
    // finite x may round to the integer 2^(emax+1) beyond the format, and v is infinite.
    const std::uint64_t emax = (std::uint64_t(1) << (e - 1)) - 1;
    if (emax < s) {
        const QNumber top = BVNumber::pow2(emax + 1);
        Term_ const* over = m->make_and(m->make_fp_isinf(v), m->make_not(m->make_fp_isinf(x)));
        Term_ const* neg = m->make_fp_isneg(x);
        // The signs differ because lo is included and hi is not. With e = 3 and s = 4, emax is 3
        // and the largest finite value 15.5 can round to 16; a signed width of 5 then accepts -16
        // but not 16.
        Term_ const* over_ok = m->make_or(
            m->make_and(neg, (lo <= -top ? m->make_true() : m->make_false())),
            m->make_and(m->make_not(neg), (top < hi ? m->make_true() : m->make_false())));
        in_range = m->make_or(in_range, m->make_and(over, over_ok));
    }
    axioms.push_back(implies(m, in_range, m->make_equal(u, t)));
    // The result is u, which equals t only in range; elsewhere it depends on nothing but the
    // rounding mode and x.
    out = u;
    return false;
}

}  // namespace tarn
