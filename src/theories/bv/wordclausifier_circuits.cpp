// Bit-level gates and word circuits of the direct-CNF bit-blaster. Every gate folds first
// (constants, equal or complementary inputs) and only then creates a variable with its
// defining clauses, so constant-heavy circuits (carry-in F, the one of a negation, constant
// operands) shrink as they are built. Temporaries come from the word pool and go back at once.
#include <cassert>

#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/wordclausifier.h"
#include "util/logger.h"

namespace tarn {
namespace bv {

namespace {
// Negating T has to give F and the reverse: bit_xor returns -b without testing whether b is
// constant, and word_neg flips constant bits the same way.
constexpr BvLit T = l_true;
constexpr BvLit F = l_false;
}  // namespace

// The equality test comes first, so two T inputs or two F inputs are settled by it. After the
// folds neither input is constant, and the three clauses state d <-> (a & b) in both directions.
BvLit WordClausifier::bit_and(ClauseSink* s, BvLit a, BvLit b) {
    if (logs(3)) log(3) << "bit_and " << LitOut{a} << " " << LitOut{b} << endlog;
    if (a == b) return a;
    if (a == -b || b == F || a == F) return F;
    if (a == T) return b;
    if (b == T) return a;
    const BvLit d = s->new_atom();
    s->clause(-a, -b, d);
    s->clause(a, -d);
    s->clause(b, -d);
    return d;
}

BvLit WordClausifier::bit_or(ClauseSink* s, BvLit a, BvLit b) {
    if (logs(3)) log(3) << "bit_or " << LitOut{a} << " " << LitOut{b} << endlog;
    if (b == T || a == T) return T;
    if (a == F) return b;
    if (b == F) return a;
    if (a == b) return a;
    if (a == -b) return T;
    const BvLit d = s->new_atom();
    s->clause(-a, d);
    s->clause(-b, d);
    s->clause(a, b, -d);
    return d;
}

// A constant input costs no variable: xor with F returns the other literal and xor with T its
// negation, which is what lets an adder with constant operands shrink. The four clauses each rule
// out one wrong value of d, one per combination of a and b.
BvLit WordClausifier::bit_xor(ClauseSink* s, BvLit a, BvLit b) {
    if (logs(3)) log(3) << "bit xor " << LitOut{a} << " " << LitOut{b} << endlog;
    if (a == F) return b;
    if (a == T) return -b;
    if (b == F) return a;
    if (b == T) return -a;
    if (a == b) return F;
    if (a == -b) return T;
    const BvLit d = s->new_atom();
    s->clause(-a, -b, -d);
    s->clause(a, b, -d);
    s->clause(-a, b, d);
    s->clause(a, -b, d);
    return d;
}

// Just the cases with a constant condition, equal arms or the arm pairs T/F and F/T fold. With one
// constant arm a fresh variable is still made, so the sink can receive clauses that contain T or F
// as literals.
BvLit WordClausifier::bit_ite(ClauseSink* s, BvLit c, BvLit t, BvLit e) {
    if (logs(3))
        log(3) << "bit ite " << LitOut{c} << " " << LitOut{t} << " " << LitOut{e} << endlog;
    if (c == F) return e;
    if (c == T) return t;
    if (t == e) return t;
    if (t == T && e == F) return c;
    if (t == F && e == T) return -c;
    const BvLit d = s->new_atom();
    s->clause(-c, -t, d);
    s->clause(-c, t, -d);
    s->clause(c, -e, d);
    s->clause(c, e, -d);
    return d;
}

// `out` must already hold at least as many bits as `a`. Each bit is read before the same position
// is written, so `out` may be one of the inputs.
void WordClausifier::word_and(ClauseSink* s, BvLitList& out, const BvLitList& a,
                              const BvLitList& b) {
    if (logs(3)) log(3) << "word_and " << endlog;
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = bit_and(s, a[i], b[i]);
    if (logs(4)) log(4) << WordOut{a} << " & " << WordOut{b} << " = " << WordOut{out} << endlog;
}

// Works upwards from bit 0 with r meaning that all lower bit pairs are equal; two empty words
// therefore compare as T. The hint becomes the result just when the last pair needs a variable.
// With x = [a, T] and y = [b, c], lowest bit first, bit 0 defines d <-> (a <-> b), bit 1 returns
// bit_and(c, d) and the hint stays unused, so a caller must compare the returned literal with its
// hint.
BvLit WordClausifier::word_equal(ClauseSink* s, const BvLitList& x, const BvLitList& y,
                                 BvLit hint) {
    if (logs(3)) log(3) << "word equal " << WordOut{x} << " " << WordOut{y} << endlog;
    const std::size_t n = x.size();
    BvLit r = T;
    for (std::size_t i = 0; i < n; ++i) {
        const BvLit a = x[i], b = y[i];
        if (a == T) {
            r = bit_and(s, b, r);
        } else if (a == F) {
            r = bit_and(s, -b, r);
        } else if (b == T) {
            r = bit_and(s, a, r);
        } else if (b == F) {
            r = bit_and(s, -a, r);
        } else if (a == b) {
            // r unchanged
        } else if (a == -b) {
            // The loop goes on after this. A later pair that gets a variable has it forced false
            // by the clause (r, -d), so F still carries through to the result.
            r = F;
        } else {
            const BvLit d = (i == n - 1 && hint != l_undef) ? hint : s->new_atom();
            s->clause(-a, b, -d);
            s->clause(a, -b, -d);
            // At bit 0 r is still T, so the clauses leave it out; from bit 1 on, d also has to
            // imply r and needs r to become true.
            if (i > 0) {
                s->clause(r, -d);
                s->clause(-a, -b, -r, d);
                s->clause(a, b, -r, d);
            } else {
                s->clause(-a, -b, d);
                s->clause(a, b, d);
            }
            r = d;
        }
    }
    return r;
}

// Scans from the lowest bit up, with p saying whether the bits of x seen so far are below those of
// y. A higher pair that differs overrides p, an equal pair passes it on. For x = 01 and y = 10,
// bit 0 gives F since 1 is not below 0, then bit 1 has a = F and b = T and gives T.
BvLitList* WordClausifier::word_ult(ClauseSink* s, const BvLitList& x, const BvLitList& y,
                                    BvLit hint) {
    if (logs(3)) log(3) << "wordt ult " << endlog;
    const std::size_t n = x.size();
    // Starting from F makes equal words compare as not less; this start value is all that
    // separates the recurrence from the one in word_ule.
    BvLit p = F;
    for (std::size_t i = 0; i < n; ++i) {
        const BvLit a = x[i], b = y[i];
        BvLit g;
        // One constant bit reduces the stage to a single choice: with a = F it is T if b holds and
        // p otherwise. When p is still F that folds to b itself, so no variable is spent.
        if (a == F) {
            g = bit_ite(s, b, T, p);
        } else if (a == T) {
            g = bit_ite(s, b, p, F);
        } else if (b == F) {
            g = bit_ite(s, -a, p, F);
        } else if (b == T) {
            g = bit_ite(s, a, p, T);
        } else {
            // The hint is taken only at the top bit and only if both bits there are variables.
            // Otherwise the result is some other literal and the caller has to link the two.
            g = (i == n - 1 && hint != l_undef) ? hint : s->new_atom();
            s->clause(a, b, p, -g);
            s->clause(a, b, -p, g);
            s->clause(a, -b, g);
            s->clause(-a, b, -g);
            s->clause(-a, -b, p, -g);
            s->clause(-a, -b, -p, g);
        }
        p = g;
    }
    if (logs(4)) log(4) << WordOut{x} << " < " << WordOut{y} << endlog;
    BvLitList* r = pool.alloc(1);
    (*r)[0] = p;
    return r;
}

// Same scan as word_ult but starting from T, so words that agree in every bit give T. With a
// constant bit the choice between b and p becomes a plain and or or: for a = T the result needs b
// and p, for a = F either one is enough.
BvLitList* WordClausifier::word_ule(ClauseSink* s, const BvLitList& x, const BvLitList& y,
                                    BvLit hint) {
    if (logs(3)) log(3) << "word_ule " << endlog;
    const std::size_t n = x.size();
    BvLit p = T;
    for (std::size_t i = 0; i < n; ++i) {
        const BvLit a = x[i], b = y[i];
        BvLit g;
        if (a == T) {
            g = bit_and(s, b, p);
        } else if (a == F) {
            g = bit_or(s, b, p);
        } else if (b == T) {
            g = bit_or(s, -a, p);
        } else if (b == F) {
            g = bit_and(s, -a, p);
        } else {
            g = (i == n - 1 && hint != l_undef) ? hint : s->new_atom();
            s->clause(-a, -b, -p, g);
            s->clause(-a, -b, p, -g);
            s->clause(-a, b, -g);
            s->clause(a, -b, g);
            s->clause(a, b, -p, g);
            s->clause(a, b, p, -g);
        }
        p = g;
    }
    if (logs(4)) log(4) << WordOut{x} << " <=u " << WordOut{y} << endlog;
    BvLitList* r = pool.alloc(1);
    (*r)[0] = p;
    return r;
}

// The unsigned circuit gets no hint because its literal is only an input here; the hint is kept
// for d, which signed_fixup defines. The words must not be empty, since the top bit is read as the
// sign.
BvLitList* WordClausifier::word_slt(ClauseSink* s, const BvLitList& x, const BvLitList& y,
                                    BvLit hint) {
    const std::size_t n = x.size();
    const BvLit a = x[n - 1], b = y[n - 1];
    BvLitList* r = word_ult(s, x, y, l_undef);
    const BvLit u = (*r)[0];
    const BvLit d = hint != l_undef ? hint : s->new_atom();
    signed_fixup(s, a, b, u, d);
    (*r)[0] = d;
    return r;
}

// With equal signs two's complement order agrees with unsigned order, so d follows u; with
// different signs the negative word is the smaller one whatever u says. In 4 bits, -1 (1111)
// against 1 (0001) has u false, as 15 is not below 1, but a = 1 and b = 0 force d true. Equality
// only arises with equal signs, so the same clauses serve the strict and the non-strict
// comparison.
void WordClausifier::signed_fixup(ClauseSink* s, BvLit a, BvLit b, BvLit u, BvLit d) {
    s->clause(-a, -b, -u, d);
    s->clause(-a, -b, u, -d);
    s->clause(a, b, -u, d);
    s->clause(a, b, u, -d);
    s->clause(-a, b, d);
    s->clause(a, -b, -d);
}

// Counts the T inputs in k and gathers the non-constant ones in var, then picks the cheapest form
// for what is left. Inputs are passed by value, so `sum` and `carry` may name the variables the
// inputs came from.
void WordClausifier::full_adder(ClauseSink* s, BvLit& sum, BvLit& carry, BvLit x, BvLit y,
                                BvLit z) {
    if (logs(3))
        log(3) << "full adder " << LitOut{x} << " " << LitOut{y} << " " << LitOut{z} << endlog;
    const BvLit in[3] = {x, y, z};
    int k = 0;
    BvLit var[3];
    int nv = 0;
    for (BvLit l : in) {
        if (l == T) {
            ++k;
        } else if (l != F) {
            var[nv++] = l;
        }
    }
    switch (nv) {
        case 0:
            sum = (k % 2) ? T : F;
            carry = k > 1 ? T : F;
            return;
        // One variable w plus k ones: k = 1 gives w + 1, whose sum bit is -w and whose carry is w;
        // k = 2 gives sum w and carry T.
        case 1: {
            const BvLit w = var[0];
            sum = k == 1 ? -w : w;
            carry = k == 0 ? F : (k == 1 ? w : T);
            return;
        }
        case 2: {
            const BvLit u = var[0], v = var[1];
            // Twice the same literal adds 2u, so u moves straight to the carry and the sum bit is
            // just the constant k.
            if (u == v) {
                sum = k == 1 ? T : F;
                carry = u;
            } else if (k == 0) {
                sum = bit_xor(s, u, v);
                carry = bit_and(s, u, v);
            } else {
                // With a constant one added, the sum bit is the inverted xor and a single true
                // input is enough to carry, hence or in place of and.
                sum = -bit_xor(s, u, v);
                carry = bit_or(s, u, v);
            }
            return;
        }
        default:
            break;
    }
    // Three variable inputs: eight clauses fix S as their parity, one for each input combination,
    // and six fix C as their majority.
    const BvLit S = s->new_atom();
    s->clause(-x, -y, -z, S);
    s->clause(-x, -y, z, -S);
    s->clause(-x, y, -z, -S);
    s->clause(x, -y, -z, -S);
    s->clause(-x, y, z, S);
    s->clause(x, -y, z, S);
    s->clause(x, y, -z, S);
    s->clause(x, y, z, -S);
    const BvLit C = s->new_atom();
    s->clause(-x, -y, C);
    s->clause(-x, -z, C);
    s->clause(-y, -z, C);
    s->clause(x, y, -C);
    s->clause(x, z, -C);
    s->clause(z, y, -C);
    sum = S;
    carry = C;
}

// Ripple-carry sum modulo 2^n: the carry out of the top bit is dropped. The width is taken from x,
// so y needs at least as many bits. The result is a new word, so either operand may be a word the
// caller overwrites later.
BvLitList* WordClausifier::word_add(ClauseSink* s, const BvLitList& x, const BvLitList& y) {
    if (logs(3)) log(3) << "word_add " << endlog;
    const bool trace = logs(5);
    const std::size_t n = x.size();
    BvLitList* r = pool.alloc(n);
    BvLit carry = F;
    for (std::size_t i = 0; i < n; ++i) {
        BvLit sum, next;
        full_adder(s, sum, next, x[i], y[i], carry);
        if (trace)
            log(5) << "bit " << i << ": " << LitOut{x[i]} << " + " << LitOut{y[i]} << " + "
                   << LitOut{carry} << " = " << LitOut{sum} << ", carry " << LitOut{next} << endlog;
        (*r)[i] = sum;
        carry = next;
    }
    if (logs(4)) log(4) << WordOut{x} << " + " << WordOut{y} << " = " << WordOut{*r} << endlog;
    return r;
}

// Computes ~x + 1. At bit 0 the adder sees -x[0], T and F and folds to sum x[0] and carry -x[0],
// with no variable. The result wraps: 0 stays 0, and the lowest signed value maps to itself, as
// 100 becomes 011 + 1 = 100.
BvLitList* WordClausifier::word_neg(ClauseSink* s, const BvLitList& x) {
    if (logs(3)) log(3) << "word_neg " << endlog;
    const std::size_t n = x.size();
    PooledWord<BvLit> inv(pool, n);
    PooledWord<BvLit> one(pool, n);
    for (std::size_t i = 0; i < n; ++i) {
        (*inv)[i] = -x[i];
        (*one)[i] = i == 0 ? T : F;
    }
    return word_add(s, *inv, *one);
}

namespace {
// Whether a barrel-shifter stage moves every bit out: its distance 2^i reaches the width.
bool saturating(std::size_t i, std::size_t n) { return i >= 31 || (std::size_t{1} << i) >= n; }
}  // namespace

// Barrel shifter: stage i shifts by 2^i when amount[i] holds, so the set bits of the amount add up
// to the distance. `amount` must be at least as wide as x.
BvLitList* WordClausifier::word_sl(ClauseSink* s, const BvLitList& x, const BvLitList& amount) {
    const std::size_t n = x.size();
    BvLitList* r = pool.copy(x);
    BvLitList& res = *r;
    bool sat = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Distances double, so once a stage saturates all later ones do; such a stage keeps the
        // word or replaces it by F.
        sat = sat || saturating(i, n);
        const BvLit c = amount[i];
        if (sat) {
            for (std::size_t j = n; j-- > 0;) res[j] = bit_ite(s, c, F, res[j]);
        } else {
            const std::size_t dist = std::size_t{1} << i;
            // Runs from the top bit down because the stage works in place: res[j - dist] must
            // still hold the previous stage's value when it is read.
            for (std::size_t j = n; j-- > 0;)
                res[j] = bit_ite(s, c, j < dist ? F : res[j - dist], res[j]);
        }
    }
    return r;
}

BvLitList* WordClausifier::word_sr(ClauseSink* s, const BvLitList& x, const BvLitList& amount,
                                   bool arith) {
    const std::size_t n = x.size();
    // The fill bit is taken from the original word and used for every stage; an arithmetic shift
    // never changes the sign, so it stays right. For an arithmetic shift x must not be empty.
    const BvLit fill = arith ? x[n - 1] : F;
    BvLitList* r = pool.copy(x);
    BvLitList& res = *r;
    bool sat = false;
    for (std::size_t i = 0; i < n; ++i) {
        sat = sat || saturating(i, n);
        const BvLit c = amount[i];
        if (sat) {
            for (std::size_t j = 0; j < n; ++j) res[j] = bit_ite(s, c, fill, res[j]);
        } else {
            const std::size_t dist = std::size_t{1} << i;
            // Runs upwards, the mirror of word_sl, so that res[j + dist] has not been overwritten
            // yet.
            for (std::size_t j = 0; j < n; ++j)
                res[j] = bit_ite(s, c, j + dist < n ? res[j + dist] : fill, res[j]);
        }
    }
    return r;
}

// Long division, one quotient bit per step from the top. For 7 / 2 in 4 bits the remainder goes 0,
// 1, then 3 (subtract, leaving 1), then 3 (subtract, leaving 1), giving q = 0011 and r = 1. With y
// = 0 every comparison holds and nothing is subtracted, so q is all ones and r equals x. `q` and
// `r` must have n bits and must not share storage with x or y, which are read throughout.
void WordClausifier::word_udiv_simple(ClauseSink* s, const BvLitList& x, const BvLitList& y,
                                      BvLitList& q, BvLitList& r) {
    if (logs(3)) log(3) << "word_udiv " << WordOut{x} << " /u " << WordOut{y} << endlog;
    const std::size_t n = x.size();
    for (std::size_t j = 0; j < n; ++j) r[j] = F;
    PooledWord<BvLit> m(pool, n);
    for (std::size_t i = n; i-- > 0;) {
        // The top bit of r is dropped by this shift without loss: before the step for bit i, r is
        // at most the value of the n - 1 - i bits already taken, so it is below 2^(n-1).
        for (std::size_t j = n - 1; j > 0; --j) r[j] = r[j - 1];
        r[0] = x[i];
        BvLitList* ge = word_ule(s, y, r, l_undef);
        const BvLit c = (*ge)[0];
        pool.release(ge);
        q[i] = c;
        // Masking y with c lets one subtraction serve both outcomes: it takes off y when y <= r
        // and 0 otherwise.
        for (std::size_t j = 0; j < n; ++j) (*m)[j] = bit_and(s, y[j], c);
        PooledWord<BvLit> negm(pool, word_neg(s, *m));
        PooledWord<BvLit> diff(pool, word_add(s, r, *negm));
        r = *diff;
    }
}

// Divides the magnitudes and then restores signs: the quotient is negated when the signs differ,
// the remainder when x is negative. In 4 bits, -7 / 2 gives 7 / 2 = 3 rest 1, then -3 and -1. The
// magnitude of -8 is 1000, read as unsigned 8, so it needs no extra bit; -8 / -1 gives 1000 again,
// which wraps to -8. `q` and `r` must not alias the operands.
void WordClausifier::word_sdiv_simple(ClauseSink* s, const BvLitList& x, const BvLitList& y,
                                      BvLitList& q, BvLitList& r) {
    if (logs(3)) log(3) << "word_sdiv simple " << WordOut{x} << " " << WordOut{y} << endlog;
    const std::size_t n = x.size();
    const BvLit sx = x[n - 1], sy = y[n - 1];
    {
        PooledWord<BvLit> nx(pool, word_neg(s, x));
        PooledWord<BvLit> ny(pool, word_neg(s, y));
        PooledWord<BvLit> ax(pool, n);
        PooledWord<BvLit> ay(pool, n);
        for (std::size_t i = 0; i < n; ++i) {
            (*ax)[i] = bit_ite(s, sx, (*nx)[i], x[i]);
            (*ay)[i] = bit_ite(s, sy, (*ny)[i], y[i]);
        }
        word_udiv_simple(s, *ax, *ay, q, r);
    }
    {
        PooledWord<BvLit> nr(pool, word_neg(s, r));
        for (std::size_t j = 0; j < n; ++j) r[j] = bit_ite(s, sx, (*nr)[j], r[j]);
    }
    PooledWord<BvLit> nq(pool, word_neg(s, q));
    const BvLit sign = bit_xor(s, sx, sy);
    for (std::size_t j = 0; j < n; ++j) q[j] = bit_ite(s, sign, (*nq)[j], q[j]);
    if (logs(4))
        log(4) << "Final signed quotient = " << WordOut{q}
               << " Final signed remainder = " << WordOut{r} << endlog;
}

// Outside mode 1 the result keeps what the divider yields for a zero divisor. In mode 1 each bit
// becomes a free fresh variable when the divisor is 0 and stays unchanged otherwise. For a
// constant nonzero divisor z folds to F, so bit_ite returns the old bits.
void WordClausifier::word_div_complete_semantics(ClauseSink* s, const BvLitList& divisor,
                                                 BvLitList& result) {
    if (!config || config->div_by_zero_mode != 1) return;
    const std::size_t n = divisor.size();
    PooledWord<BvLit> zero(pool, n);
    for (std::size_t i = 0; i < n; ++i) (*zero)[i] = F;
    const BvLit z = word_equal(s, divisor, *zero, l_undef);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const BvLit v = s->new_atom();
        result[i] = bit_ite(s, z, v, result[i]);
    }
}

// Index 0 is the lowest bit and bits at or above the width are ignored, so 5 in width 4 gives T,
// F, T, F. The caller owns the word.
BvLitList* WordClausifier::word_constant(const QNumber& value, std::uint64_t width) {
    BvLitList* r = pool.alloc(width);
    // Bits at and above 64 of a small non-negative value read 0; big values are read exactly.
    for (std::uint64_t i = 0; i < width; ++i) (*r)[i] = value.get_bit(i) ? T : F;
    return r;
}

// Shift-and-add: the sum of x << k over the set bits y[k], modulo 2^n because partial-product bits
// past the top are never formed. The low k bits of each partial product are F, so the adder passes
// those bits of acc through without new variables.
void WordClausifier::word_mul_generic(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word mul generic " << t << endlog;
    const std::size_t n = width_of(t);
    const BvLitList& x = word_of(t->get_child(0));
    const BvLitList& y = word_of(t->get_child(1));
    BvLitList* acc = pool.alloc(n);
    for (std::size_t i = 0; i < n; ++i) (*acc)[i] = bit_and(s, x[i], y[0]);
    PooledWord<BvLit> pp(pool, n);
    for (std::size_t k = 1; k < n; ++k) {
        for (std::size_t i = 0; i < k; ++i) (*pp)[i] = F;
        for (std::size_t i = k; i < n; ++i) (*pp)[i] = bit_and(s, y[k], x[i - k]);
        // word_add reads acc while building a separate word, so the old acc can go back to the
        // pool only after it. The final acc passes to the cache.
        BvLitList* sum = word_add(s, *acc, *pp);
        pool.release(acc);
        acc = sum;
    }
    add_to_cache(t, acc);
}

// Needs a numeral as first argument, which word_mul has checked. For 6 (110) acc starts at 0, then
// y << 1 and y << 2 are added. The first addition onto zero folds completely, so only the second
// one costs gates. A zero constant leaves acc all F.
void WordClausifier::word_mul_by_constant(ClauseSink* s, Term_ const* t) {
    if (logs(3)) log(3) << "word mul by c " << t << endlog;
    const std::size_t n = width_of(t);
    QNumber c;
    numeral(t->get_child(0), &c);
    const BvLitList& y = word_of(t->get_child(1));
    BvLitList* acc;
    unsigned long k = 0;
    if (c.get_bit(0)) {
        acc = pool.copy(y);
        k = 1;
    } else {
        acc = pool.alloc(n);
        for (std::size_t i = 0; i < n; ++i) (*acc)[i] = F;
    }
    // Each further set bit below the width adds one shifted copy; bits at or above it add 0.
    PooledWord<BvLit> shifted(pool, n);
    // The search resumes at k + 1 so that no set bit is added twice. The loop ends once the next
    // set bit lies at or above n, and it counts on lowest_set_bit giving such a value when no bit
    // is left.
    for (k = c.lowest_set_bit(k); k < n; k = c.lowest_set_bit(k + 1)) {
        for (std::size_t i = 0; i < n; ++i) (*shifted)[i] = i < k ? F : y[i - k];
        BvLitList* sum = word_add(s, *acc, *shifted);
        pool.release(acc);
        acc = sum;
    }
    add_to_cache(t, acc);
}

}  // namespace bv
}  // namespace tarn
