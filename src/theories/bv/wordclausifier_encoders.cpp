// Per-operator encoders of the direct-CNF bit-blaster and its leaf encoders. Each encoder reads
// its arguments' cached words, builds its term's word with the circuits and stores it with
// exactly one `add_to_cache`. Constant shifts, rotations, extraction, concatenation and
// extension only rewire literals. Comparison atoms may take the sink's proxy literal as the
// variable of their last stage; an encoder that asks for it reads its argument words only
// afterwards, since the sink may re-enter the bit-blaster.
#include <cassert>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/wordclausifier.h"
#include "theories/bv/wordrewiring.h"
#include "util/logger.h"

namespace tarn {
namespace bv {

namespace {
// bool_not and word_not negate literals without testing for constants, so they count on -T being
// F.
constexpr BvLit T = l_true;
constexpr BvLit F = l_false;
}  // namespace

// A Boolean term is a word of one bit, so the gates and comparisons can read it through word_of
// like any other word. The constant needs neither a variable nor a clause.
void WordClausifier::bool_true(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "bool true " << t << endlog;
    BvLitList* r = pool.alloc(1);
    (*r)[0] = T;
    add_to_cache(t, r);
}

void WordClausifier::bool_false(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "bool false " << t << endlog;
    BvLitList* r = pool.alloc(1);
    (*r)[0] = F;
    add_to_cache(t, r);
}

// The gate may fold, so the term can end up sharing a literal with one of its arguments or being
// constant; the cached bit need not be a variable of its own.
void WordClausifier::bool_and(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "bool and  " << t << endlog;
    const BvLit l = bit_and(s, word_of(t->get_child(0))[0], word_of(t->get_child(1))[0]);
    BvLitList* r = pool.alloc(1);
    (*r)[0] = l;
    add_to_cache(t, r);
}

void WordClausifier::bool_or(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "bool or " << t << endlog;
    const BvLit l = bit_or(s, word_of(t->get_child(0))[0], word_of(t->get_child(1))[0]);
    BvLitList* r = pool.alloc(1);
    (*r)[0] = l;
    add_to_cache(t, r);
}

// No clause is needed: the term shares its argument's variable with the opposite sign.
void WordClausifier::bool_not(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "bool not " << t << endlog;
    BvLitList* r = pool.alloc(1);
    (*r)[0] = -word_of(t->get_child(0))[0];
    add_to_cache(t, r);
}

// Equivalence is the negated xor, so it reuses that gate and its folds; two identical argument
// literals give T.
void WordClausifier::bool_iff(ClauseSink* s, Term_ const* t) {
    const BvLit l = -bit_xor(s, word_of(t->get_child(0))[0], word_of(t->get_child(1))[0]);
    BvLitList* r = pool.alloc(1);
    (*r)[0] = l;
    add_to_cache(t, r);
}

// EQ, BV_ULT, BV_ULE: the proxy is asked before the circuit and used as its last variable;
// when the circuit did not take it, two clauses tie it to the circuit's literal.
void WordClausifier::word_cmp_proxy(ClauseSink* s, Term_ const* t, bool strict) {
    BvLit h = l_undef;
    // A refused request may still have written to h, so it is reset to keep that value out of the
    // circuit.
    if (!s->get_proxy(t, &h)) h = l_undef;
    // These references are taken after get_proxy because a nested encoding can change the cache;
    // moving them above the call could leave them stale.
    const BvLitList& x = word_of(t->get_child(0));
    const BvLitList& y = word_of(t->get_child(1));
    const SymbolTag::tag g = mgr->get_tag(t->get_symbol());
    BvLitList* r;
    // For an equality `strict` plays no part; it only selects between the two orderings.
    if (g == SymbolTag::EQ) {
        r = pool.alloc(1);
        (*r)[0] = word_equal(s, x, y, h);
    } else {
        r = strict ? word_ult(s, x, y, h) : word_ule(s, x, y, h);
    }
    // Happens when the top bit pair folded, for instance with a constant there. The two clauses
    // make h equivalent to the result, even a constant one: if the circuit gave F, the second
    // clause forces h false. The cached bit is then h, so that users of the term and the sink
    // refer to the same literal.
    if (h != l_undef && (*r)[0] != h) {
        s->clause(-(*r)[0], h);
        s->clause(-h, (*r)[0]);
        (*r)[0] = h;
    }
    add_to_cache(t, r);
}

void WordClausifier::word_equal(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word equal B.." << t << endlog;
    word_cmp_proxy(s, t, false);
}

// Never asks the sink for a proxy, so the atom keeps whatever literal the circuit yields, which
// may be a constant or the literal of another term.
void WordClausifier::word_equal_noproxy(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word equal B.." << t << endlog;
    BvLitList* r = pool.alloc(1);
    (*r)[0] = word_equal(s, word_of(t->get_child(0)), word_of(t->get_child(1)), l_undef);
    add_to_cache(t, r);
}

void WordClausifier::word_ult(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word ult " << t << endlog;
    word_cmp_proxy(s, t, true);
}

void WordClausifier::word_ule(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_ule B.." << t << endlog;
    word_cmp_proxy(s, t, false);
}

// Signed comparisons: the unsigned circuit without hint, then the proxy (or a fresh variable)
// defined from it and the two sign bits, so a signed atom always has a variable of its own.
void WordClausifier::word_signed_cmp(ClauseSink* s, Term_ const* t, bool strict) {
    BvLit a, b;
    BvLitList* r;
    {
        // x and y are confined to this block: the get_proxy call below may re-enter the
        // bit-blaster, so only the copied sign bits and r, which is not yet cached, are used after
        // it.
        const BvLitList& x = word_of(t->get_child(0));
        const BvLitList& y = word_of(t->get_child(1));
        const std::size_t n = x.size();
        a = x[n - 1];
        b = y[n - 1];
        r = strict ? word_ult(s, x, y, l_undef) : word_ule(s, x, y, l_undef);
    }
    const BvLit u = (*r)[0];
    BvLit h = l_undef;
    if (!s->get_proxy(t, &h)) h = l_undef;
    // The fresh variable is made even if u and the signs are constant; the clauses then fix its
    // value.
    const BvLit d = h != l_undef ? h : s->new_atom();
    signed_fixup(s, a, b, u, d);
    (*r)[0] = d;
    add_to_cache(t, r);
}

void WordClausifier::word_slt(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_slt " << t << endlog;
    word_signed_cmp(s, t, true);
}

void WordClausifier::word_sle(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_sle " << t << endlog;
    word_signed_cmp(s, t, false);
}

// The second argument supplies the low bits, and index 0 is the lowest, so x is appended after y.
// For x = 10 and y = 011 the value is 10011.
void WordClausifier::word_concat(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_concat " << t << endlog;
    const BvLitList& x = word_of(t->get_child(0));
    const BvLitList& y = word_of(t->get_child(1));
    BvLitList* r = pool.copy(y);
    r->insert(r->end(), x.begin(), x.end());
    add_to_cache(t, r);
}

// Both bounds are inclusive, hence the + 1: high = 5 and low = 2 select x[2] to x[5], four bits.
// It needs low <= high and high below the argument's width; otherwise the unsigned difference
// wraps or x is read past its end.
void WordClausifier::word_sel(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_sel " << t << endlog;
    std::uint64_t high = 0, low = 0;
    mgr->is_bv_extract(t->get_symbol(), &high, &low);
    const BvLitList& x = word_of(t->get_child(0));
    BvLitList* r = pool.alloc(high - low + 1);
    for (std::uint64_t k = 0; k <= high - low; ++k) (*r)[k] = x[low + k];
    add_to_cache(t, r);
}

void WordClausifier::word_not(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_not " << t << endlog;
    // The flip is done on a copy, as the argument's word belongs to the cache and other terms may
    // read it.
    BvLitList* r = pool.copy(word_of(t->get_child(0)));
    for (BvLit& l : *r) l = bit_not(l);
    add_to_cache(t, r);
}

// The result takes its length from the first argument, so both arguments must have the same width;
// word_or and word_xor rest on the same rule.
void WordClausifier::word_and(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_and B.." << t << endlog;
    const BvLitList& x = word_of(t->get_child(0));
    const BvLitList& y = word_of(t->get_child(1));
    BvLitList* r = pool.alloc(x.size());
    word_and(s, *r, x, y);
    add_to_cache(t, r);
}

void WordClausifier::word_or(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_or " << t << endlog;
    const BvLitList& x = word_of(t->get_child(0));
    const BvLitList& y = word_of(t->get_child(1));
    BvLitList* r = pool.alloc(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) (*r)[i] = bit_or(s, x[i], y[i]);
    add_to_cache(t, r);
}

void WordClausifier::word_xor(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_xor " << t << endlog;
    const BvLitList& x = word_of(t->get_child(0));
    const BvLitList& y = word_of(t->get_child(1));
    BvLitList* r = pool.alloc(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) (*r)[i] = bit_xor(s, x[i], y[i]);
    add_to_cache(t, r);
}

// word_neg returns a word the caller owns, and add_to_cache takes it over, so no release is needed
// here; word_add and the variable shifts hand over their results in the same way.
void WordClausifier::word_neg(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_neg B.." << t << endlog;
    add_to_cache(t, word_neg(s, word_of(t->get_child(0))));
}

void WordClausifier::word_add(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_add B.." << t << endlog;
    add_to_cache(t, word_add(s, word_of(t->get_child(0)), word_of(t->get_child(1))));
}

// Computed as x + (-y), wrapping at the width: 3 - 5 in 4 bits is 3 + 11 = 14. The negated word is
// a temporary and is not cached under any term.
void WordClausifier::word_sub(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_sub " << t << endlog;
    PooledWord<BvLit> ny(pool, word_neg(s, word_of(t->get_child(1))));
    add_to_cache(t, word_add(s, word_of(t->get_child(0)), *ny));
}

void WordClausifier::word_mul(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_mul " << t << endlog;
    // Only the first argument is tested for being a numeral. A numeral in second place goes to the
    // generic circuit, where its F bits turn whole partial products into F and those additions
    // fold away.
    if (numeral(t->get_child(0), nullptr)) {
        word_mul_by_constant(s, t);
    } else {
        word_mul_generic(s, t);
    }
}

// The divider builds quotient and remainder together, and the term keeps one of them. A quotient
// term and a remainder term over the same arguments therefore each build their own divider.
void WordClausifier::word_divide(ClauseSink* s, Term_ const* t, bool is_signed, bool remainder) {
    const BvLitList& x = word_of(t->get_child(0));
    const BvLitList& y = word_of(t->get_child(1));
    const std::size_t n = x.size();
    // q and r are new words, which the dividers require: they overwrite them while still reading x
    // and y.
    BvLitList* q = pool.alloc(n);
    BvLitList* r = pool.alloc(n);
    if (is_signed) {
        if (logs(4))
            log(4) << WordOut{x} << " " << WordOut{y} << " width: " << n << " " << y.size()
                   << endlog;
        word_sdiv_simple(s, x, y, *q, *r);
    } else {
        word_udiv_simple(s, x, y, *q, *r);
        if (logs(4))
            log(4) << "Final unsigned quotient = " << WordOut{*q}
                   << " Final unsigned remainder = " << WordOut{*r} << endlog;
    }
    // The zero-divisor treatment is applied just to the word that is kept, so no fresh variables
    // are spent on the one to be released. Unless it is switched on, an unsigned division by 0
    // gives all ones and the remainder gives x.
    BvLitList* keep = remainder ? r : q;
    word_div_complete_semantics(s, y, *keep);
    add_to_cache(t, keep);
    pool.release(remainder ? q : r);
}

void WordClausifier::word_udiv(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_udiv " << t << endlog;
    word_divide(s, t, false, false);
}

void WordClausifier::word_urem(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_urem " << t << endlog;
    word_divide(s, t, false, true);
}

// Rounds towards zero, since the magnitudes are divided first: -7 / 2 is -3, not -4.
void WordClausifier::word_sdiv(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_sdiv B.." << t << endlog;
    word_divide(s, t, true, false);
}

// The remainder takes the sign of the dividend: in 4 bits, -7 by 2 leaves -1 and 7 by -2 leaves 1.
void WordClausifier::word_srem(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_srem B.." << t << endlog;
    word_divide(s, t, true, true);
}

void WordClausifier::word_lsl(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_lsl" << t << endlog;
    const BvLitList& x = word_of(t->get_child(0));
    QNumber k;
    // A numeral amount needs no gates: the literals are moved and the gap is filled with F. The
    // amount is held as a QNumber because it may not fit a machine integer, and shift_distance
    // turns it into a distance with the width at hand.
    if (numeral(t->get_child(1), &k)) {
        BvLitList* r = pool.alloc(x.size());
        shift_left_bits(x, shift_distance(k, x.size()), F, *r);
        add_to_cache(t, r);
        return;
    }
    // A variable amount goes through the barrel shifter, which reads one amount bit per bit of x,
    // so both arguments must have the same width.
    add_to_cache(t, word_sl(s, x, word_of(t->get_child(1))));
}

void WordClausifier::word_sr(ClauseSink* s, Term_ const* t, bool arith) {
    if (logs(3)) log(3) << "word_sr " << t << endlog;
    const BvLitList& x = word_of(t->get_child(0));
    QNumber k;
    if (numeral(t->get_child(1), &k)) {
        BvLitList* r = pool.alloc(x.size());
        // The fill is the top bit of x for an arithmetic shift, the same choice the barrel shifter
        // makes, so constant and variable amounts agree on the bits shifted in.
        shift_right_bits(x, shift_distance(k, x.size()), arith ? x.back() : F, *r);
        add_to_cache(t, r);
        return;
    }
    add_to_cache(t, word_sr(s, x, word_of(t->get_child(1)), arith));
}

void WordClausifier::word_lsr(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_lsr.." << t << endlog;
    word_sr(s, t, false);
}

void WordClausifier::word_asr(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word_asr " << t << endlog;
    word_sr(s, t, true);
}

// The rotation distance is part of the function symbol, not an argument, so it is a constant and
// the word is only reordered, without clauses.
void WordClausifier::word_rol(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_rol..:" << t << endlog;
    std::uint64_t k = 0;
    mgr->is_bv_rotate_left(t->get_symbol(), &k);
    const BvLitList& x = word_of(t->get_child(0));
    BvLitList* r = pool.alloc(x.size());
    rotate_bits(x, k, true, *r);
    add_to_cache(t, r);
}

void WordClausifier::word_ror(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_ror " << t << endlog;
    std::uint64_t k = 0;
    mgr->is_bv_rotate_right(t->get_symbol(), &k);
    const BvLitList& x = word_of(t->get_child(0));
    BvLitList* r = pool.alloc(x.size());
    // The flag false selects a right rotation; word_rol passes true to the same helper.
    rotate_bits(x, k, false, *r);
    add_to_cache(t, r);
}

void WordClausifier::word_zext(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_zext " << t << endlog;
    BvLitList* r = pool.copy(word_of(t->get_child(0)));
    // Index 0 is the lowest bit, so growing the vector at its end adds high bits. The result type
    // must be at least as wide as the argument, or resize would cut bits off.
    r->resize(width_of(t), F);
    add_to_cache(t, r);
}

// Repeats the top literal itself, so the added bits share the sign's variable and need no clauses:
// 1010 extended to 6 bits is 111010. The argument must not be empty, as back() is read.
void WordClausifier::word_sext(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_sext " << t << endlog;
    BvLitList* r = pool.copy(word_of(t->get_child(0)));
    r->resize(width_of(t), r->back());
    add_to_cache(t, r);
}

void WordClausifier::word_constant(ClauseSink*, Term_ const* t) {
    if (logs(3)) log(3) << "word_constant " << t << endlog;
    QNumber v;
    numeral(t, &v);
    Type const* ty = t->get_symbol()->get_output_type();
    std::uint64_t w = 1, e = 0, m = 0;
    // The width comes from the sort: a bit-vector's own width, or one sign bit plus e and m for
    // floating point, so e = 8 and m = 23 give 32. A numeral of another sort gets a single bit.
    if (!mgr->is_bv_type(ty, &w)) w = mgr->is_fp_type(ty, &e, &m) ? 1 + e + m : 1;
    BvLitList* r = word_constant(v, w);
    if (logs(3)) log(3) << "Constant " << t << ": " << WordOut{*r} << endlog;
    add_to_cache(t, r);
}

// The bits are fresh and no clause constrains them here, so the leaf can take any value of its
// width. The variables are created from the lowest bit up.
void WordClausifier::word_variable(ClauseSink* s, Term_ const* t, std::uint64_t width) {
    if (logs(3)) log(3) << "word_variable " << t << endlog;
    BvLitList* r = pool.alloc(width);
    for (std::uint64_t i = 0; i < width; ++i) (*r)[i] = s->new_atom();
    add_to_cache(t, r);
}

void WordClausifier::bool_variable(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "bool variable " << t << endlog;
    BvLitList* r = pool.alloc(1);
    (*r)[0] = s->new_atom();
    if (logs(4)) log(4) << "Variable " << t << ": " << WordOut{*r} << endlog;
    add_to_cache(t, r);
}

// Picks the leaf encoder from the sort of the head symbol. False means that the sort has no bits;
// nothing has been cached for t in that case, so the caller must not look up its word.
bool WordClausifier::generic_variable(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "generic variable " << t << endlog;
    Type const* ty = t->get_symbol()->get_output_type();
    std::uint64_t w = 0;
    if (mgr->is_bv_type(ty, &w)) {
        word_variable(s, t, w);
        return true;
    }
    if (ty == mgr->get_bool_type()) {
        bool_variable(s, t);
        return true;
    }
    if (mgr->is_fp_type(ty)) {
        fp_variable(s, t);
        return true;
    }
    if (ty == mgr->get_fprounding_type()) {
        fp_rounding_variable(s, t);
        return true;
    }
    return false;
}

}  // namespace bv
}  // namespace tarn
