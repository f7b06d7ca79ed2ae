// Per-operator encoders of the AIG bit-blaster and its leaf encoders. Each reads its arguments'
// cached words, builds its term's word of edges and stores it with exactly one `add_to_cache`.
// Constant shifts, rotations, extraction, concatenation and extension only rewire edges.
#include <cassert>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/wordrewiring.h"
#include "util/logger.h"

namespace tarn {
namespace bv {

// Boolean terms are stored as words with a single edge, so the Boolean encoders read their
// arguments at index 0 and wrap their result with `one_entry`.
void AigWordClausifier::bool_true(Term_ const* t) { add_to_cache(t, one_entry(aig.aig_true())); }

void AigWordClausifier::bool_false(Term_ const* t) { add_to_cache(t, one_entry(aig.aig_false())); }

void AigWordClausifier::bool_and(Term_ const* t) {
    const unsigned long e = aig.aig_and(word_of(t->get_child(0))[0], word_of(t->get_child(1))[0]);
    add_to_cache(t, one_entry(e));
}

void AigWordClausifier::bool_or(Term_ const* t) {
    const unsigned long e = OR(word_of(t->get_child(0))[0], word_of(t->get_child(1))[0]);
    add_to_cache(t, one_entry(e));
}

void AigWordClausifier::bool_not(Term_ const* t) {
    add_to_cache(t, one_entry(AigManager::aig_not(word_of(t->get_child(0))[0])));
}

void AigWordClausifier::bool_iff(Term_ const* t) {
    const unsigned long e = aig.aig_iff(word_of(t->get_child(0))[0], word_of(t->get_child(1))[0]);
    add_to_cache(t, one_entry(e));
}

// The overload that takes two words does the work and returns a pooled word whose one edge is the
// truth value of the equality. The unsigned and signed comparisons, negation and addition use the
// same split between a term method and a word method.
void AigWordClausifier::word_equal(Term_ const* t) {
    if (logs(3)) log(3) << "word equal B.." << t << endlog;
    add_to_cache(t, word_equal(word_of(t->get_child(0)), word_of(t->get_child(1))));
}

// The condition is a Boolean word, so its one edge selects for every bit. Both branches must have
// the same width, because the loop runs over the size of `a` and uses the same index in `b`.
void AigWordClausifier::word_ite(Term_ const* t) {
    if (logs(3)) log(3) << "word ite " << t << endlog;
    const unsigned long c = word_of(t->get_child(0))[0];
    const AigList& a = word_of(t->get_child(1));
    const AigList& b = word_of(t->get_child(2));
    AigList* r = pool.alloc(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) (*r)[i] = aig.aig_ite(c, a[i], b[i]);
    add_to_cache(t, r);
}

// Words hold the least significant bit at index 0 and child 1 is the low part, so its copy comes
// first and child 0 is appended. With a 2-bit child 0 and a 3-bit child 1, indices 0 to 2 come
// from child 1 and indices 3 and 4 from child 0.
void AigWordClausifier::word_concat(Term_ const* t) {
    if (logs(3)) log(3) << "word_concat " << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    AigList* r = pool.copy(word_of(t->get_child(1)));
    r->insert(r->end(), a.begin(), a.end());
    add_to_cache(t, r);
}

void AigWordClausifier::word_sel(Term_ const* t) {
    if (logs(3)) log(3) << "word_sel " << t << endlog;
    std::uint64_t high = 0, low = 0;
    mgr->is_bv_extract(t->get_symbol(), &high, &low);
    const AigList& a = word_of(t->get_child(0));
    // Both bounds are inclusive. For high 5 and low 2 the result has four edges, from `a[2]` at
    // index 0 to `a[5]` at index 3.
    AigList* r = pool.alloc(high - low + 1);
    for (std::uint64_t k = 0; k <= high - low; ++k) (*r)[k] = a[low + k];
    add_to_cache(t, r);
}

// `aig_not` is static and works on the edge alone, so inverting a word adds no node to `aig`. The
// edges are flipped in a copy because the child's cached word must keep its value for its other
// users.
void AigWordClausifier::word_not(Term_ const* t) {
    if (logs(3)) log(3) << "word_not " << t << endlog;
    AigList* r = pool.copy(word_of(t->get_child(0)));
    for (auto& e : *r) e = AigManager::aig_not(e);
    add_to_cache(t, r);
}

void AigWordClausifier::word_and(Term_ const* t) {
    if (logs(3)) log(3) << "word_and B.." << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    AigList* r = pool.alloc(a.size());
    // Unlike the other word overloads, this one fills a word the caller has already allocated at
    // the right width.
    word_and(*r, a, word_of(t->get_child(1)));
    add_to_cache(t, r);
}

void AigWordClausifier::word_or(Term_ const* t) {
    if (logs(3)) log(3) << "word_or " << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    const AigList& b = word_of(t->get_child(1));
    AigList* r = pool.alloc(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) (*r)[i] = OR(a[i], b[i]);
    add_to_cache(t, r);
}

void AigWordClausifier::word_xor(Term_ const* t) {
    if (logs(3)) log(3) << "word_xor " << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    const AigList& b = word_of(t->get_child(1));
    AigList* r = pool.alloc(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) (*r)[i] = XOR(a[i], b[i]);
    add_to_cache(t, r);
}

void AigWordClausifier::word_ult(Term_ const* t) {
    if (logs(3)) log(3) << "word ult " << t << endlog;
    add_to_cache(t, word_ult(word_of(t->get_child(0)), word_of(t->get_child(1))));
}

void AigWordClausifier::word_slt(Term_ const* t) {
    if (logs(3)) log(3) << "word_slt " << t << endlog;
    add_to_cache(t, word_slt(word_of(t->get_child(0)), word_of(t->get_child(1))));
}

void AigWordClausifier::word_ule(Term_ const* t) {
    if (logs(3)) log(3) << "word_ule B.." << t << endlog;
    add_to_cache(t, word_ule(word_of(t->get_child(0)), word_of(t->get_child(1))));
}

// Starts from the unsigned comparison and corrects it by the sign edges. With equal signs the
// unsigned order is also the signed order; with different signs `a` is the smaller one exactly
// when its own sign is set. For 3-bit words, -1 (111) against 2 (010) is false as unsigned, but
// the signs differ, so the result is the sign of `a`, which is true.
void AigWordClausifier::word_sle(Term_ const* t) {
    if (logs(3)) log(3) << "word_sle " << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    const AigList& b = word_of(t->get_child(1));
    const unsigned long sa = a.back(), sb = b.back();
    AigList* r = word_ule(a, b);
    (*r)[0] = aig.aig_ite(aig.aig_iff(sa, sb), (*r)[0], sa);
    add_to_cache(t, r);
}

void AigWordClausifier::word_neg(Term_ const* t) {
    if (logs(3)) log(3) << "word_neg B.." << t << endlog;
    add_to_cache(t, word_neg(word_of(t->get_child(0))));
}

void AigWordClausifier::word_add(Term_ const* t) {
    if (logs(3)) log(3) << "word_add B.." << t << endlog;
    add_to_cache(t, word_add(word_of(t->get_child(0)), word_of(t->get_child(1))));
}

// Computes a + (-b) modulo 2^n. For 3-bit words, 2 - 3 becomes 2 + 5 = 7, the pattern of -1. The
// negated word is only an intermediate, so the pooled holder keeps it rather than the cache.
void AigWordClausifier::word_sub(Term_ const* t) {
    if (logs(3)) log(3) << "word_sub " << t << endlog;
    PooledWord<unsigned long> nb(pool, word_neg(word_of(t->get_child(1))));
    add_to_cache(t, word_add(word_of(t->get_child(0)), *nb));
}

// Only child 0 is tested for being a numeral. A product with its constant in child 1 takes the
// generic path, which gives the same value through a larger construction.
void AigWordClausifier::word_mul(Term_ const* t) {
    if (logs(3)) log(3) << "word_mul " << t << endlog;
    if (numeral(t->get_child(0), nullptr)) {
        word_mul_by_constant(t);
    } else {
        word_mul_generic(t);
    }
}

// Shift-and-add over the set bits of the constant. Bit 0 needs no adder, since the accumulator can
// start as a plain copy of `x`; otherwise it starts at zero. For c = 5 the accumulator starts as
// `x` and one addition of `x` shifted by 2 finishes the product.
void AigWordClausifier::word_mul_by_constant(Term_ const* t) {
    if (logs(3)) log(3) << "word mul by c " << t << endlog;
    QNumber c;
    numeral(t->get_child(0), &c);
    const AigList& x = word_of(t->get_child(1));
    const std::size_t n = word_of(t->get_child(0)).size();
    AigList* acc;
    unsigned long k = 0;
    if (c.get_bit(0)) {
        acc = pool.copy(x);
        k = 1;
    } else {
        acc = pool.alloc(n);
        for (auto& e : *acc) e = aig.aig_false();
    }
    // Each further set bit below the width adds one shifted copy; bits at or above it add 0.
    PooledWord<unsigned long> shifted(pool, n);
    // `k` starts at 1 when bit 0 is already in the accumulator, so that bit is not added twice.
    // The position found is the shift distance; edges pushed past the top are dropped, which keeps
    // the product modulo 2^n.
    for (k = c.lowest_set_bit(k); k < n; k = c.lowest_set_bit(k + 1)) {
        for (std::size_t i = 0; i < n; ++i) (*shifted)[i] = i < k ? aig.aig_false() : x[i - k];
        AigList* sum = word_add(*acc, *shifted);
        pool.release(acc);
        acc = sum;
    }
    add_to_cache(t, acc);
}

// Schoolbook multiplication: row i is `a` shifted left by i and gated by `b[i]`, and the rows are
// summed modulo 2^n. For 3-bit a = 3 and b = 5 the rows are 3, 0 and 4 (12 modulo 8), giving 7,
// which is 15 modulo 8. Row 0 needs no shift and becomes the first accumulator, so width n takes n
// - 1 additions.
void AigWordClausifier::word_mul_generic(Term_ const* t) {
    if (logs(3)) log(3) << "word mul generic " << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    const AigList& b = word_of(t->get_child(1));
    const std::size_t n = width_of(t);
    AigList* acc = pool.alloc(n);
    for (std::size_t i = 0; i < n; ++i) (*acc)[i] = aig.aig_and(a[i], b[0]);
    PooledWord<unsigned long> row(pool, n);
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            (*row)[j] = j < i ? aig.aig_false() : aig.aig_and(b[i], a[j - i]);
        AigList* sum = word_add(*acc, *row);
        // The old accumulator is an input of `word_add`, so it may go back to the pool only after
        // the sum has been built.
        pool.release(acc);
        acc = sum;
    }
    add_to_cache(t, acc);
}

// Shared body of the four division operators. The division circuit fills quotient and remainder
// together, whichever one the term asks for.
void AigWordClausifier::word_divide(Term_ const* t, bool is_signed, bool remainder) {
    const AigList& a = word_of(t->get_child(0));
    const AigList& b = word_of(t->get_child(1));
    const std::size_t n = a.size();
    AigList* q = pool.alloc(n);
    AigList* r = pool.alloc(n);
    if (is_signed) {
        if (!remainder && logs(4))
            log(4) << "width: " << n << " " << t->get_child(0) << " " << t->get_child(1) << endlog;
        word_sdiv_simple(a, b, *q, *r);
    } else {
        word_udiv_simple(a, b, *q, *r);
        if (!remainder && logs(4)) {
            log(4) << "Final unsigned quotient = " << aig2str((*q)[0]) << endlog;
            log(4) << "Final unsigned remainder = " << aig2str((*r)[0]) << endlog;
        }
    }
    // Only the word the term needs is completed against the divisor and cached. The cached word
    // must not be released here; the other one is in no cache and goes back to the pool.
    AigList* keep = remainder ? r : q;
    word_div_complete_semantics(b, *keep);
    add_to_cache(t, keep);
    pool.release(remainder ? q : r);
}

void AigWordClausifier::word_udiv(Term_ const* t) {
    if (logs(3)) log(3) << "word_udiv " << t << endlog;
    word_divide(t, false, false);
}

void AigWordClausifier::word_urem(Term_ const* t) {
    if (logs(3)) log(3) << "word_urem " << t << endlog;
    word_divide(t, false, true);
}

void AigWordClausifier::word_sdiv(Term_ const* t) {
    if (logs(3)) log(3) << "word_sdiv B.." << t << endlog;
    word_divide(t, true, false);
}

void AigWordClausifier::word_srem(Term_ const* t) {
    if (logs(3)) log(3) << "word_srem B.." << t << endlog;
    word_divide(t, true, true);
}

// A constant distance only moves edges and fills the low end with false, so it needs no
// multiplexers. A symbolic distance goes to the word-level shifter.
void AigWordClausifier::word_lsl(Term_ const* t) {
    if (logs(3)) log(3) << "word_lsl" << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    QNumber v;
    if (numeral(t->get_child(1), &v)) {
        AigList* r = pool.alloc(a.size());
        shift_left_bits(a, shift_distance(v, a.size()), aig.aig_false(), *r);
        add_to_cache(t, r);
        return;
    }
    add_to_cache(t, word_sl(a, word_of(t->get_child(1))));
}

// Common to the logical and arithmetic right shifts, which differ only in the fill: constant false
// or the sign edge `a.back()`. Shifting 1000 right by 1 gives 0100 with the first and 1100 with
// the second.
void AigWordClausifier::word_sr(Term_ const* t, bool arith) {
    if (logs(3)) log(3) << "word_sr " << t << endlog;
    const AigList& a = word_of(t->get_child(0));
    QNumber v;
    if (numeral(t->get_child(1), &v)) {
        AigList* r = pool.alloc(a.size());
        shift_right_bits(a, shift_distance(v, a.size()), arith ? a.back() : aig.aig_false(), *r);
        add_to_cache(t, r);
        return;
    }
    add_to_cache(t, word_sr(a, word_of(t->get_child(1)), arith));
}

void AigWordClausifier::word_lsr(Term_ const* t) {
    if (logs(3)) log(3) << "word_lsr.." << t << endlog;
    word_sr(t, false);
}

void AigWordClausifier::word_asr(Term_ const* t) {
    if (logs(3)) log(3) << "word_asr " << t << endlog;
    word_sr(t, true);
}

// The distance belongs to the operator symbol, not to an argument, so it is a known number and the
// rotation is a permutation of edges. `word_ror` differs only in the direction flag.
void AigWordClausifier::word_rol(Term_ const* t) {
    if (logs(3)) log(3) << "word_rol..:" << t << endlog;
    std::uint64_t k = 0;
    mgr->is_bv_rotate_left(t->get_symbol(), &k);
    const AigList& a = word_of(t->get_child(0));
    AigList* r = pool.alloc(a.size());
    rotate_bits(a, k, true, *r);
    add_to_cache(t, r);
}

void AigWordClausifier::word_ror(Term_ const* t) {
    if (logs(3)) log(3) << "word_ror " << t << endlog;
    std::uint64_t k = 0;
    mgr->is_bv_rotate_right(t->get_symbol(), &k);
    const AigList& a = word_of(t->get_child(0));
    AigList* r = pool.alloc(a.size());
    rotate_bits(a, k, false, *r);
    add_to_cache(t, r);
}

// The most significant bit is at the back, so widening appends false edges and leaves the existing
// indices alone.
void AigWordClausifier::word_zext(Term_ const* t) {
    if (logs(3)) log(3) << "word_zext " << t << endlog;
    AigList* r = pool.copy(word_of(t->get_child(0)));
    r->resize(width_of(t), aig.aig_false());
    add_to_cache(t, r);
}

// The appended edges are all the sign edge itself, so no new node is needed. The 2-bit word 10
// widened to 4 bits becomes 1110.
void AigWordClausifier::word_sext(Term_ const* t) {
    if (logs(3)) log(3) << "word_sext " << t << endlog;
    AigList* r = pool.copy(word_of(t->get_child(0)));
    r->resize(width_of(t), r->back());
    add_to_cache(t, r);
}

void AigWordClausifier::word_constant(Term_ const* t) {
    if (logs(3)) log(3) << "word_constant " << t << endlog;
    QNumber v;
    numeral(t, &v);
    Type const* ty = t->get_symbol()->get_output_type();
    std::uint64_t w = 1, e = 0, m = 0;
    // A floating-point numeral is laid out as its bit pattern: one sign bit, `e` exponent bits and
    // `m` significand bits. With e = 8 and m = 23 the word has 32 edges.
    if (!mgr->is_bv_type(ty, &w)) w = mgr->is_fp_type(ty, &e, &m) ? 1 + e + m : 1;
    AigList* r = word_constant(v, w);
    if (logs(3)) log(3) << "Constant " << t << ": " << r->size() << " bits" << endlog;
    add_to_cache(t, r);
}

// Each bit becomes an independent fresh variable. Caching the word is what makes later uses of the
// same term see the same variables.
void AigWordClausifier::word_variable(Term_ const* t, std::uint64_t width) {
    if (logs(3)) log(3) << "word_variable " << t << endlog;
    AigList* r = pool.alloc(width);
    for (auto& e : *r) e = fresh_var();
    add_to_cache(t, r);
}

// Chooses the leaf encoding by the output type alone. A false result means that the type has no
// bit representation here and that nothing was cached, so the caller must not look the word up
// afterwards.
bool AigWordClausifier::generic_variable(Term_ const* t) {
    if (logs(3)) log(3) << "generic variable " << t << endlog;
    Type const* ty = t->get_symbol()->get_output_type();
    std::uint64_t w = 0;
    if (mgr->is_bv_type(ty, &w)) {
        word_variable(t, w);
        return true;
    }
    if (ty == mgr->get_bool_type()) {
        add_to_cache(t, one_entry(fresh_var()));
        return true;
    }
    if (mgr->is_fp_type(ty)) {
        fp_variable(t);
        return true;
    }
    if (ty == mgr->get_fprounding_type()) {
        fp_rounding_variable(t);
        return true;
    }
    return false;
}

}  // namespace bv
}  // namespace tarn
