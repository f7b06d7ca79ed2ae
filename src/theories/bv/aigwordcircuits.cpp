// Word circuits of the AIG bit-blaster. No constant is special-cased here: the AND
// simplification and structural hashing of the AigManager fold constant edges and share equal
// sub-circuits. Composed gates make their inner ANDs in a fixed order (it decides node ids):
// OR(x, y) = NOT(AND(NOT x, NOT y)); XOR(x, y) = NOT(IFF(x, y)); IFF and ITE are the manager's.
#include <cassert>

#include "numbers/numbers.h"
#include "theories/bv/aigwordclausifier.h"
#include "util/logger.h"

namespace tarn {
namespace bv {

namespace {
// Log form of a word: its edges from the most significant down.
struct Edges {
    // Held by reference, so an Edges value must not outlive its word; the uses below build it
    // inside a single log statement.
    const AigList& w;
};
// The comma follows every entry but index 0, which is printed last: a word holding 2, 4, 6 from
// index 0 up prints as [ 6, 4, 2 ].
std::ostream& operator<<(std::ostream& out, Edges e) {
    out << '[';
    for (std::size_t i = e.w.size(); i-- > 0;) out << ' ' << e.w[i] << (i ? "," : "");
    return out << " ]";
}
}  // namespace

unsigned long AigWordClausifier::OR(unsigned long a, unsigned long b) {
    return AigManager::aig_not(aig.aig_and(AigManager::aig_not(a), AigManager::aig_not(b)));
}

unsigned long AigWordClausifier::XOR(unsigned long a, unsigned long b) {
    return AigManager::aig_not(aig.aig_iff(a, b));
}

// Chains the bit equalities from bit 0 up, starting at true, so two empty words count as equal.
// Only a's size is consulted; b needs at least as many bits.
AigList* AigWordClausifier::word_equal(const AigList& a, const AigList& b) {
    unsigned long r = aig.aig_true();
    for (std::size_t i = 0; i < a.size(); ++i) r = aig.aig_and(r, aig.aig_iff(a[i], b[i]));
    return one_entry(r);
}

// Each index is read before it is written, so out may be one of the operands, as in
// word_udiv_simple, which masks b into m this way. out must already have a.size() entries.
void AigWordClausifier::word_and(AigList& out, const AigList& a, const AigList& b) {
    if (logs(3)) log(3) << "word_and " << endlog;
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = aig.aig_and(a[i], b[i]);
    if (logs(4)) log(4) << Edges{a} << " & " << Edges{b} << " = " << Edges{out} << endlog;
}

// The inputs come by value, so sum or carry may name a variable that was also passed as input.
// With a = b = c = 1: s1 = 0, sc = 0, ab = 1, giving carry 1 and sum 1.
void AigWordClausifier::full_adder(unsigned long& sum, unsigned long& carry, unsigned long a,
                                   unsigned long b, unsigned long c) {
    if (logs(3)) log(3) << "full adder " << endlog;
    const unsigned long s1 = XOR(a, b);
    const unsigned long sc = aig.aig_and(s1, c);
    const unsigned long ab = aig.aig_and(a, b);
    carry = OR(ab, sc);
    sum = XOR(s1, c);
}

// Ripple-carry adder: each stage's carry feeds the next, and the one out of the top bit is
// dropped, so the sum is modulo 2^n. In 3 bits, 7 + 1 gives 0.
AigList* AigWordClausifier::word_add(const AigList& a, const AigList& b) {
    if (logs(3)) log(3) << "word_add " << endlog;
    const std::size_t n = a.size();
    AigList* r = pool.alloc(n);
    unsigned long carry = aig.aig_false();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned long s, c;
        full_adder(s, c, a[i], b[i], carry);
        (*r)[i] = s;
        carry = c;
    }
    if (logs(4)) log(4) << Edges{a} << " + " << Edges{b} << " = " << Edges{*r} << endlog;
    return r;
}

// Two's complement negation as NOT a plus 1: 0011 becomes 1100, then 1101. Zero and the most
// negative value map to themselves, because the carry out of the top is lost.
AigList* AigWordClausifier::word_neg(const AigList& a) {
    if (logs(3)) log(3) << "word_neg " << endlog;
    const std::size_t n = a.size();
    PooledWord<unsigned long> inv(pool, n);
    PooledWord<unsigned long> one(pool, n);
    for (std::size_t i = 0; i < n; ++i) {
        (*inv)[i] = AigManager::aig_not(a[i]);
        (*one)[i] = i == 0 ? aig.aig_true() : aig.aig_false();
    }
    return word_add(*inv, *one);
}

namespace {
// True when a shift by 2^i moves every bit out of an n-bit word: for n = 8, first at i = 3. The
// test i >= 63 comes first so that the shift of 1 stays within the width of size_t.
bool out_of_range(std::size_t i, std::size_t n) { return i >= 63 || (std::size_t{1} << i) >= n; }
}  // namespace

// Barrel shifter: stage i shifts the running result by 2^i when s[i] is set. For n = 4 and s = 3,
// stage 0 moves by 1 and stage 1 by 2, 3 in total.
AigList* AigWordClausifier::word_sl(const AigList& a, const AigList& s) {
    const std::size_t n = a.size();
    AigList* r = pool.copy(a);
    AigList& res = *r;
    bool flag = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Once 2^i reaches n, this and each later amount bit clears the whole word on its own if
        // set, so the distance no longer matters.
        flag = flag || out_of_range(i, n);
        const std::size_t d = flag ? 0 : std::size_t{1} << i;
        // Runs from the top down because res is updated in place: res[j - d] must still hold the
        // previous stage's value when it is read.
        for (std::size_t j = n; j-- > 0;) {
            const unsigned long in = (flag || j < d) ? aig.aig_false() : res[j - d];
            res[j] = aig.aig_ite(s[i], in, res[j]);
        }
    }
    return r;
}

// Mirror image of word_sl, with the vacated top bits taking fill. An arithmetic shift reads a[n -
// 1], so it needs a non-empty word.
AigList* AigWordClausifier::word_sr(const AigList& a, const AigList& s, bool arith) {
    const std::size_t n = a.size();
    const unsigned long fill = arith ? a[n - 1] : aig.aig_false();
    AigList* r = pool.copy(a);
    AigList& res = *r;
    bool flag = false;
    for (std::size_t i = 0; i < n; ++i) {
        flag = flag || out_of_range(i, n);
        const std::size_t d = flag ? 0 : std::size_t{1} << i;
        // Upwards this time: the source bit k + d lies above k and must not have been overwritten
        // yet. With n = 4 and d = 2, bit 0 takes bit 2, while bits 2 and 3 take fill.
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned long in = (flag || k + d >= n) ? fill : res[k + d];
            res[k] = aig.aig_ite(s[i], in, res[k]);
        }
    }
    return r;
}

// Scans from the least significant bit, so the highest differing position has the last word, and
// there a is smaller exactly when b's bit is 1. For a = 2, b = 1: bit 0 sets r to 1, bit 1
// overrides it with 0. Equal words keep the initial true.
AigList* AigWordClausifier::word_ule(const AigList& a, const AigList& b) {
    if (logs(3)) log(3) << "word_ule " << endlog;
    unsigned long r = aig.aig_true();
    for (std::size_t i = 0; i < a.size(); ++i) r = aig.aig_ite(aig.aig_iff(a[i], b[i]), r, b[i]);
    if (logs(4)) log(4) << Edges{a} << " <=u " << Edges{b} << endlog;
    return one_entry(r);
}

// The same chain as word_ule, but started at false, so equal words are not less.
AigList* AigWordClausifier::word_ult(const AigList& a, const AigList& b) {
    if (logs(3)) log(3) << "wordt ult " << endlog;
    unsigned long r = aig.aig_false();
    for (std::size_t i = 0; i < a.size(); ++i) r = aig.aig_ite(aig.aig_iff(a[i], b[i]), r, b[i]);
    if (logs(4)) log(4) << Edges{a} << " < " << Edges{b} << endlog;
    return one_entry(r);
}

// With equal signs the unsigned order is also the signed one; with different signs a is smaller
// exactly when it is the negative one. In 4 bits, -1 < 1: the unsigned test 15 < 1 fails, but the
// signs differ and sa = 1 is chosen.
AigList* AigWordClausifier::word_slt(const AigList& a, const AigList& b) {
    const std::size_t n = a.size();
    const unsigned long sa = a[n - 1], sb = b[n - 1];
    AigList* r = word_ult(a, b);
    const unsigned long same = aig.aig_iff(sa, sb);
    (*r)[0] = aig.aig_ite(same, (*r)[0], sa);
    return r;
}

// Restoring division, one quotient bit per stage from the top. In 3 bits, 5 / 2: r goes 1, then 2
// (subtract, q[1] = 1), then 1, giving q = 2, r = 1. A zero divisor passes every comparison and
// subtracts nothing: q is all ones and r equals a.
void AigWordClausifier::word_udiv_simple(const AigList& a, const AigList& b, AigList& q,
                                         AigList& r) {
    if (logs(3)) log(3) << "word_udiv " << endlog;
    if (logs(4)) log(4) << Edges{a} << " /u " << Edges{b} << endlog;
    const std::size_t n = a.size();
    // r is cleared before the operands are read, so it must be a different word from a and b.
    for (std::size_t j = 0; j < n; ++j) r[j] = aig.aig_false();
    PooledWord<unsigned long> m(pool, n);
    for (std::size_t i = n; i-- > 0;) {
        // The top bit shifted out is always 0: r never exceeds the value of the bits of a taken so
        // far, at most n - 1 of them at this point.
        for (std::size_t j = n - 1; j > 0; --j) r[j] = r[j - 1];
        r[0] = a[i];
        AigList* ge_word = word_ule(b, r);
        const unsigned long ge = (*ge_word)[0];
        pool.release(ge_word);
        q[i] = ge;
        // Masking b with ge lets one subtraction serve both cases: it takes away b when it fits
        // and 0 otherwise.
        for (std::size_t j = 0; j < n; ++j) (*m)[j] = ge;
        word_and(*m, b, *m);
        PooledWord<unsigned long> neg(pool, word_neg(*m));
        PooledWord<unsigned long> diff(pool, word_add(r, *neg));
        r = *diff;
        if (logs(4))
            log(4) << "stage = " << i << "   quotient (before) = " << Edges{q}
                   << "   remainder (after) = " << Edges{r} << endlog;
    }
}

// Divides the magnitudes, then restores the signs: the remainder follows a, and the quotient is
// negated when the signs differ, which rounds towards zero. In 4 bits, -7 / 2 becomes 7 / 2 = 3
// rest 1, then -3 rest -1.
void AigWordClausifier::word_sdiv_simple(const AigList& a, const AigList& b, AigList& q,
                                         AigList& r) {
    if (logs(3)) log(3) << "word_sdiv simple " << endlog;
    const std::size_t n = a.size();
    const unsigned long sa = a[n - 1], sb = b[n - 1];
    {
        PooledWord<unsigned long> na(pool, word_neg(a));
        PooledWord<unsigned long> nb(pool, word_neg(b));
        PooledWord<unsigned long> aa(pool, n);
        PooledWord<unsigned long> ab(pool, n);
        for (std::size_t i = 0; i < n; ++i) {
            (*aa)[i] = aig.aig_ite(sa, (*na)[i], a[i]);
            (*ab)[i] = aig.aig_ite(sb, (*nb)[i], b[i]);
        }
        word_udiv_simple(*aa, *ab, q, r);
    }
    {
        PooledWord<unsigned long> nr(pool, word_neg(r));
        for (std::size_t i = 0; i < n; ++i) r[i] = aig.aig_ite(sa, (*nr)[i], r[i]);
    }
    PooledWord<unsigned long> nq(pool, word_neg(q));
    const unsigned long x = XOR(sa, sb);
    for (std::size_t i = 0; i < n; ++i) q[i] = aig.aig_ite(x, (*nq)[i], q[i]);
    if (logs(4))
        log(4) << "Final signed quotient = " << Edges{q} << " Final signed remainder = " << Edges{r}
               << endlog;
}

// In mode 1 a zero divisor leaves the result open: each bit of res switches to a new variable when
// b is 0 and keeps its circuit otherwise. Every call draws its own variables, so the results of
// two calls are not tied together.
void AigWordClausifier::word_div_complete_semantics(const AigList& b, AigList& res) {
    if (!config || config->div_by_zero_mode != 1) return;
    const std::size_t n = b.size();
    PooledWord<unsigned long> zero(pool, n);
    for (std::size_t i = 0; i < n; ++i) (*zero)[i] = aig.aig_false();
    PooledWord<unsigned long> eq(pool, word_equal(b, *zero));
    const unsigned long z = (*eq)[0];
    for (std::size_t i = 0; i < res.size(); ++i) res[i] = aig.aig_ite(z, fresh_var(), res[i]);
}

// Only the low w bits of v are used: 10 with w = 3 gives the word for 2.
AigList* AigWordClausifier::word_constant(const QNumber& v, std::uint64_t w) {
    AigList* r = pool.alloc(w);
    // Bits at and above 64 of a small non-negative value read 0; big values are read exactly.
    for (std::uint64_t i = 0; i < w; ++i) (*r)[i] = v.get_bit(i) ? aig.aig_true() : aig.aig_false();
    return r;
}

}  // namespace bv
}  // namespace tarn
