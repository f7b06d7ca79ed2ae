// Soundness checks for rewrite-rule catalogues: a reference evaluator of bit-vector and Boolean
// terms (independent of the simplifier's folds), instances generated from a rule's own
// left-hand pattern, and a driver that calls each rule on them and compares input and result
// under assignments of the free constants.
//
// Use: check_rule_soundness(tm, rules, options), where each `RuleUnderTest` pairs a rule object
// with its text. The manager must have type checking on; the driver switches simplification
// off while it builds instances and while rules build.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rewriting/rulecompiler.h"
#include "rewriting/termnormalizer.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"

namespace tarn {
namespace testing_rw {

using U128 = unsigned __int128;

// Shifting a 128-bit integer by 128 is undefined in C++, so w >= 128 has its own branch. Below
// that, w = 4 gives 16 - 1 = 15 and w = 0 gives 0.
inline U128 mask_of(std::uint64_t w) { return w >= 128 ? ~U128(0) : (U128(1) << w) - 1; }

inline std::string term_text(Term_ const* t) {
    std::ostringstream os;
    print_term_internal(os, t);
    return os.str();
}

inline QNumber q_of_u128(U128 v) {
    // The value is passed as two 64-bit halves and put together again as hi * 2^64 + lo; 2^64 + 5,
    // for instance, is split into 1 and 5.
    QNumber hi(static_cast<unsigned long>(v >> 64)), lo(static_cast<unsigned long>(v));
    return hi * BVNumber::pow2(64) + lo;
}

// Values of bit-vectors of at most 128 bits as unsigned integers below 2^w, Booleans as 0/1.
// Division by zero as SMT-LIB defines it. Free constants take their values from `env`.
class RefEval {
  public:
    explicit RefEval(TermManager& tm) : tm(tm) {}
    // Values must already lie below 2^w, because eval hands them on unmasked and the comparisons,
    // right shifts and divisions depend on that range. After a change here, clear_memo must run
    // before the next evaluation.
    std::map<Term_ const*, U128> env;

    // Throws std::runtime_error for an operator it does not know.
    U128 operator()(Term_ const* t) {
        // Results are kept by term pointer, so a subterm shared by several parents is computed
        // once per assignment rather than once per path to it.
        auto it = memo.find(t);
        if (it != memo.end()) return it->second;
        U128 v = eval(t);
        memo[t] = v;
        return v;
    }
    void clear_memo() { memo.clear(); }

    std::uint64_t width(Term_ const* t) const {
        // The result stays 0 when the type is not a bit-vector, and callers read 0 as "Boolean".
        std::uint64_t w = 0;
        tm.is_bv_type(t->get_symbol()->get_output_type(), &w);
        return w;
    }

  private:
    // Two's complement within w bits: at w = 4, 3 becomes 13, while 0 and the sign bit 8 each map
    // to themselves.
    static U128 neg(U128 a, std::uint64_t w) { return (~a + 1) & mask_of(w); }
    // Needs w >= 1, since w - 1 would wrap around for a Boolean's width of 0.
    static bool msb(U128 a, std::uint64_t w) { return (a >> (w - 1)) & 1; }
    static U128 udiv(U128 a, U128 b, std::uint64_t w) { return b == 0 ? mask_of(w) : a / b; }
    static U128 urem(U128 a, U128 b) { return b == 0 ? a : a % b; }
    // With different signs the negative operand is the smaller one; with equal signs the unsigned
    // order is already right. At w = 4, 15 (that is -1) is below 1 because only its top bit is
    // set.
    static bool slt(U128 a, U128 b, std::uint64_t w) {
        bool ma = msb(a, w), mb = msb(b, w);
        return ma != mb ? ma : a < b;
    }

    U128 eval(Term_ const* t) {
        Symbol const* s = t->get_symbol();
        // This is the width of the result, so it is 0 for comparisons and connectives; those that
        // need the operand width take it from the first child further down.
        std::uint64_t w = width(t);
        QNumber q;
        if (t->get_arity() == 0) {
            if (t == tm.make_true()) return 1;
            if (t == tm.make_false()) return 0;
            if (tm.is_number(s, &q)) {
                // The numeral is read bit by bit, which covers widths above 64 without a
                // conversion through a machine word.
                U128 v = 0;
                for (std::uint64_t i = 0; i < w; ++i) {
                    if (q.get_bit(i)) v |= U128(1) << i;
                }
                return v;
            }
            auto it = env.find(t);
            if (it == env.end()) throw std::runtime_error("unassigned " + term_text(t));
            return it->second;
        }
        std::uint64_t h = 0, l = 0;
        // Shifting right by the low index drops the bits beneath the slice, and the mask of the
        // result width drops those above it.
        if (tm.is_bv_extract(s, &h, &l)) return ((*this)(t->get_child(0)) >> l) & mask_of(w);
        if (tm.is_bv_zero_extend(s, &h)) return (*this)(t->get_child(0));
        if (tm.is_bv_sign_extend(s, &h)) {
            Term_ const* c = t->get_child(0);
            U128 a = (*this)(c);
            std::uint64_t cw = width(c);
            // The bits between the old and the new width are set when the operand is negative:
            // 2-bit 10 extended to 4 bits is 2 | (15 & ~3) = 14.
            return msb(a, cw) ? (a | (mask_of(w) & ~mask_of(cw))) : a;
        }
        if (tm.is_bv_rotate_left(s, &h) || tm.is_bv_rotate_right(s, &l)) {
            bool left = tm.is_bv_rotate_left(s);
            std::uint64_t n = (left ? h : l) % w;
            // A right rotation is turned into the left rotation by the complementary amount, so
            // rotating right by 3 at width 8 is rotating left by 5. The second remainder brings w
            // - 0 back to 0.
            if (!left) n = (w - n) % w;
            U128 a = (*this)(t->get_child(0));
            // Amount 0 returns early because the other branch would shift right by the full width,
            // which is undefined at 128 bits.
            return n == 0 ? a : ((a << n) | (a >> (w - n))) & mask_of(w);
        }
        std::vector<U128> v;
        // All children are evaluated first, including both branches of an ite. AND and OR then
        // fold over any number of them, while the binary bit-vector cases read the first two.
        for (Term_ const* c : *t) v.push_back((*this)(c));
        std::uint64_t cw = width(t->get_child(0));
        U128 m = mask_of(w);
        switch (tm.get_tag(s)) {
            case SymbolTag::NOT:
                return !v[0];
            case SymbolTag::AND: {
                U128 r = 1;
                for (U128 x : v) r &= x;
                return r;
            }
            case SymbolTag::OR: {
                U128 r = 0;
                for (U128 x : v) r |= x;
                return r;
            }
            case SymbolTag::IFF:
                return v[0] == v[1];
            case SymbolTag::EQ:
                return v[0] == v[1];
            case SymbolTag::ITE:
                return v[0] ? v[1] : v[2];
            case SymbolTag::BV_CONCAT:
                return (v[0] << width(t->get_child(1))) | v[1];
            case SymbolTag::BV_NOT:
                return ~v[0] & m;
            case SymbolTag::BV_NEG:
                return neg(v[0], w);
            case SymbolTag::BV_AND:
                return v[0] & v[1];
            case SymbolTag::BV_OR:
                return v[0] | v[1];
            case SymbolTag::BV_XOR:
                return v[0] ^ v[1];
            case SymbolTag::BV_ULT:
                return v[0] < v[1];
            case SymbolTag::BV_ULE:
                return v[0] <= v[1];
            case SymbolTag::BV_SLT:
                // The sign position comes from the operand width cw, as the Boolean result has
                // width 0.
                return slt(v[0], v[1], cw);
            case SymbolTag::BV_SLE:
                // a <= b is computed as the negation of b < a, hence the swapped operands.
                return !slt(v[1], v[0], cw);
            case SymbolTag::BV_COMP:
                return v[0] == v[1];
            case SymbolTag::BV_ADD:
                return (v[0] + v[1]) & m;
            case SymbolTag::BV_SUB:
                // Unsigned 128-bit arithmetic wraps modulo 2^128, a multiple of 2^w, so masking
                // afterwards gives the exact result modulo 2^w. The same holds for the sum and for
                // a product that overflows 128 bits.
                return (v[0] - v[1]) & m;
            case SymbolTag::BV_MUL:
                return (v[0] * v[1]) & m;
            case SymbolTag::BV_UDIV:
                return udiv(v[0], v[1], w);
            case SymbolTag::BV_UREM:
                return urem(v[0], v[1]);
            // Divides the magnitudes and negates the quotient when the signs differ, which
            // truncates toward zero: at width 4, 9 (-7) by 2 gives 7 / 2 = 3, then 13 (-3). A zero
            // divisor counts as non-negative, so 5 / 0 gives 15 and 9 / 0 gives neg(15) = 1.
            case SymbolTag::BV_SDIV: {
                bool ma = msb(v[0], w), mb = msb(v[1], w);
                U128 a = ma ? neg(v[0], w) : v[0], b = mb ? neg(v[1], w) : v[1];
                U128 r = udiv(a, b, w);
                return ma != mb ? neg(r, w) : r;
            }
            // The remainder takes the sign of the dividend: at width 4, 9 (-7) by 2 leaves 1,
            // negated to 15 (-1). With a zero divisor the dividend comes back unchanged.
            case SymbolTag::BV_SREM: {
                bool ma = msb(v[0], w), mb = msb(v[1], w);
                U128 a = ma ? neg(v[0], w) : v[0], b = mb ? neg(v[1], w) : v[1];
                U128 r = urem(a, b);
                return ma ? neg(r, w) : r;
            }
            case SymbolTag::BV_LSHL:
                // The amount is compared with w at full width before the cast, so a huge amount
                // yields 0 and is not truncated to a small shift.
                return v[1] >= w ? 0 : (v[0] << static_cast<unsigned>(v[1])) & m;
            case SymbolTag::BV_LSHR:
                return v[1] >= w ? 0 : v[0] >> static_cast<unsigned>(v[1]);
            case SymbolTag::BV_ASHR: {
                bool sign = msb(v[0], w);
                if (v[1] >= w) return sign ? m : 0;
                unsigned k = static_cast<unsigned>(v[1]);
                U128 r = v[0] >> k;
                // m & ~(m >> k) is the k top bits, filled with copies of the sign: at width 4, 12
                // shifted by 1 is 6 | 8 = 14.
                return sign ? (r | (m & ~(m >> k))) : r;
            }
            default:
                // An unknown operator is an error rather than a guessed value, which might let a
                // wrong rewrite pass.
                throw std::runtime_error("no reference semantics for " + term_text(t));
        }
    }

    TermManager& tm;
    std::map<Term_ const*, U128> memo;
};

struct SoundnessOptions {
    // Widths must be at least 1, and no evaluated term may exceed 128 bits. The small widths can
    // often be checked exhaustively, and 72 needs more than one 64-bit word.
    std::vector<std::uint64_t> widths{1, 2, 3, 4, 8, 72};
    int instances = 60;  // per rule and width
    std::uint32_t seed = 1;
};

// Rounds and seed from RULE_SOUNDNESS_ROUNDS and RULE_SOUNDNESS_SEED when set.
inline SoundnessOptions soundness_options_from_env() {
    SoundnessOptions o;
    // atoi returns 0 for text that is not a number, and with 0 instances no rule is called at all.
    if (const char* r = std::getenv("RULE_SOUNDNESS_ROUNDS")) o.instances = std::atoi(r);
    if (const char* s = std::getenv("RULE_SOUNDNESS_SEED")) o.seed = std::atoi(s);
    return o;
}

// The rule is held by pointer, so its object must outlive the check. Position and text go to the
// pattern compiler and also identify the rule in failure messages.
struct RuleUnderTest {
    const TermNormalizer::norm_fun* rule;
    int position;
    std::string text;
};

// Builds instances of one rule's left-hand pattern at a width, with simplification off.
class InstanceMaker {
  public:
    InstanceMaker(TermManager& tm, std::mt19937& rng) : tm(tm), rng(rng) {}

    // Null when the pattern has no instance at this width (a concatenation of one bit).
    Term_ const* make(const rules::CompiledRule& r, std::uint64_t w) {
        // The compiled rule is kept by address for the recursion in node and leaf. Clearing the
        // bindings prevents a term of the previous instance from being reused as a repeat.
        rule = &r;
        bound.assign(r.term_vars.size(), nullptr);
        return node(r.lhs, w);
    }

    // A bit-vector constant of the pool of width w, or a Boolean one (w = 0).
    Term_ const* constant(std::uint64_t w) {
        // There are only three names per width, so the same constant often turns up in several
        // places of an instance. The width is part of the name, which keeps constants of different
        // widths apart.
        std::string name = (w ? "k" + std::to_string(w) + "_" : "p_") + std::to_string(pick(3));
        Type const* ty = w ? tm.get_bv_type(w) : tm.get_bool_type();
        return tm.make_constant(tm.make_symbol(name, ty));
    }
    Term_ const* numeral(std::uint64_t w) { return tm.make_bv_number(q_of_u128(value(w)), w); }

    // Six of the eight outcomes are boundary values where rules tend to go wrong, and the other
    // two are random. A single set bit covers powers of two, and 0 to w + 1 covers shift amounts
    // just below, at and above the width.
    U128 value(std::uint64_t w) {
        U128 m = mask_of(w);
        switch (pick(8)) {
            case 0:
                return 0;
            case 1:
                return 1 & m;
            case 2:
                return m;
            case 3:
                return (U128(1) << pick(static_cast<int>(w))) & m;
            case 4:
                return pick(static_cast<int>(w) + 2) & m;
            case 5:
                return (m >> 1) + 1;  // the sign bit alone
            default:
                return random_bits(w);
        }
    }
    U128 random_bits(std::uint64_t w) {
        // Each draw supplies 32 bits, so four of them fill 128 bits before the mask cuts the value
        // to w.
        U128 v = (U128(rng()) << 96) | (U128(rng()) << 64) | (U128(rng()) << 32) | rng();
        return v & mask_of(w);
    }
    // The result lies in [0, n), and n <= 1 gives 0 without drawing from the generator, which also
    // avoids a remainder by zero.
    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

  private:
    Term_ const* leaf(int var, std::uint64_t w) {
        if (w == 0) return constant(0);
        const std::string& name = rule->term_vars[var];
        // A repeat (tied to an earlier variable by an identity condition): mostly the same
        // term, sometimes another one.
        for (const rules::Cond& c : rule->conds) {
            // Only a variable bound earlier in the left-to-right walk can be repeated, and only at
            // equal width. In the remaining 15 percent the rule should notice that its identity
            // condition does not hold.
            if (c.kind == rules::Cond::IDENTITY && c.b == var && bound[c.a] &&
                width_of(bound[c.a]) == w && chance(85)) {
                return bound[c.a];
            }
        }
        bool numeric_name = name[0] == 'c';
        // Names beginning with c mostly get numerals, so that conditions on constant operands are
        // met often enough for the rule to fire.
        if (chance(numeric_name ? 85 : 30)) return numeral(w);
        return constant(w);
    }

    std::uint64_t width_of(Term_ const* t) {
        std::uint64_t w = 0;
        tm.is_bv_type(t->get_symbol()->get_output_type(), &w);
        return w;
    }

    // w: the width of the node's value, or of its operands for a Boolean node.
    Term_ const* node(int i, std::uint64_t w) {
        const rules::PatNode& n = rule->nodes[i];
        Term_ const* k[3] = {nullptr, nullptr, nullptr};
        // Builds the children at one common width and stops at the first that has no instance, so
        // a null result travels up to make.
        auto kids = [&](std::uint64_t kw) {
            for (int j = 0; j < n.nkids; ++j) {
                k[j] = node(n.kid[j], kw);
                if (!k[j]) return false;
            }
            return true;
        };
        switch (n.kind) {
            case rules::PatNode::VAR: {
                Term_ const* t = leaf(n.var, w);
                // Recorded as soon as it is built, because variables further right look it up in
                // leaf.
                bound[n.var] = t;
                return t;
            }
            case rules::PatNode::NUM:
                if (chance(80)) {
                    // A negative literal stands for all ones, 15 at width 4. A literal that does
                    // not fit, such as 2 at width 1, falls through to a random numeral, as does
                    // one instance in five, which exposes a rule that fails to check its literal.
                    U128 want = n.lit < 0 ? mask_of(w) : U128(n.lit);
                    if (want <= mask_of(w)) return tm.make_bv_number(q_of_u128(want), w);
                }
                return numeral(w);
            case rules::PatNode::EQ:
                return kids(w) ? tm.make_equal(k[0], k[1]) : nullptr;
            case rules::PatNode::OP:
                break;
            default:
                return nullptr;
        }
        switch (n.tag) {
            case SymbolTag::BV_CONCAT: {
                if (w < 2) return nullptr;
                // Both parts need at least one bit, so the low part gets 1 to w - 1 bits: for w =
                // 4 and lw = 1 the high part has 3.
                std::uint64_t lw = 1 + pick(static_cast<int>(w - 1));
                k[0] = node(n.kid[0], w - lw);
                k[1] = k[0] ? node(n.kid[1], lw) : nullptr;
                return k[1] ? tm.make_bv_concat(k[0], k[1]) : nullptr;
            }
            case SymbolTag::BV_EXTRACT: {
                // The operand is 0 to 3 bits wider than the slice. The low index is often 0 or the
                // topmost possible one, as rules may treat slices touching either end differently;
                // for w = 4 and xw = 6 it lies in 0 to 2.
                std::uint64_t xw = w + pick(4);
                std::uint64_t l = chance(30)   ? 0
                                  : chance(40) ? xw - w
                                               : pick(static_cast<int>(xw - w + 1));
                k[0] = node(n.kid[0], xw);
                return k[0] ? tm.make_bv_extract(l + w - 1, l, k[0]) : nullptr;
            }
            case SymbolTag::BV_ZEXT:
            case SymbolTag::BV_SEXT: {
                // At most w - 1 bits are added, which leaves the operand at least one bit; an
                // extension by 0 is generated on purpose.
                std::uint64_t e = chance(20) ? 0 : pick(static_cast<int>(w));
                k[0] = node(n.kid[0], w - e);
                if (!k[0]) return nullptr;
                return n.tag == SymbolTag::BV_ZEXT ? tm.make_bv_zero_extend(e, k[0])
                                                   : tm.make_bv_sign_extend(e, k[0]);
            }
            case SymbolTag::BV_ROL:
            case SymbolTag::BV_ROR: {
                // The amounts lie around and far beyond the width to test reduction modulo w: at w
                // = 8, 2w + 3 = 19 must act like 3.
                const std::uint64_t amounts[] = {0,
                                                 1,
                                                 w,
                                                 w - 1,
                                                 w + 1,
                                                 2 * w + 3,
                                                 static_cast<std::uint64_t>(pick(3 * w + 1)),
                                                 1000000000};
                std::uint64_t a = amounts[pick(8)];
                k[0] = node(n.kid[0], w);
                if (!k[0]) return nullptr;
                return n.tag == SymbolTag::BV_ROL ? tm.make_bv_rotate_left(a, k[0])
                                                  : tm.make_bv_rotate_right(a, k[0]);
            }
            case SymbolTag::ITE:
                // The condition is built with w = 0, which makes a variable there a Boolean
                // constant, while both branches share the width of the result.
                k[0] = node(n.kid[0], 0);
                if (!k[0]) return nullptr;
                k[1] = node(n.kid[1], w);
                k[2] = k[1] ? node(n.kid[2], w) : nullptr;
                return k[2] ? tm.make_term_ite(k[0], k[1], k[2]) : nullptr;
            default:
                break;
        }
        if (w == 0) {
            // A Boolean place (the condition of an ite): a variable stands for a constant.
            return n.kind == rules::PatNode::OP ? nullptr : constant(0);
        }
        // The operators from here on take operands of equal width; for the comparisons w is that
        // operand width, not the width of the result.
        if (!kids(w)) return nullptr;
        switch (n.tag) {
            case SymbolTag::BV_NOT:
                return tm.make_bv_not(k[0]);
            case SymbolTag::BV_NEG:
                return tm.make_bv_neg(k[0]);
            case SymbolTag::BV_ULT:
                return tm.make_bv_ult(k[0], k[1]);
            case SymbolTag::BV_ULE:
                return tm.make_bv_ule(k[0], k[1]);
            case SymbolTag::BV_SLT:
                return tm.make_bv_slt(k[0], k[1]);
            case SymbolTag::BV_SLE:
                return tm.make_bv_sle(k[0], k[1]);
            case SymbolTag::BV_ADD:
                return tm.make_bv_add(k[0], k[1]);
            case SymbolTag::BV_SUB:
                return tm.make_bv_sub(k[0], k[1]);
            case SymbolTag::BV_MUL:
                return tm.make_bv_mul(k[0], k[1]);
            case SymbolTag::BV_UDIV:
                return tm.make_bv_udiv(k[0], k[1]);
            case SymbolTag::BV_SDIV:
                return tm.make_bv_sdiv(k[0], k[1]);
            case SymbolTag::BV_UREM:
                return tm.make_bv_urem(k[0], k[1]);
            case SymbolTag::BV_SREM:
                return tm.make_bv_srem(k[0], k[1]);
            case SymbolTag::BV_LSHL:
                return tm.make_bv_lshl(k[0], k[1]);
            case SymbolTag::BV_LSHR:
                return tm.make_bv_lshr(k[0], k[1]);
            case SymbolTag::BV_ASHR:
                return tm.make_bv_ashr(k[0], k[1]);
            case SymbolTag::BV_AND:
                return tm.make_bv_and(k[0], k[1]);
            case SymbolTag::BV_OR:
                return tm.make_bv_or(k[0], k[1]);
            case SymbolTag::BV_XOR:
                return tm.make_bv_xor(k[0], k[1]);
            default:
                return nullptr;
        }
    }

    TermManager& tm;
    std::mt19937& rng;
    const rules::CompiledRule* rule = nullptr;
    std::vector<Term_ const*> bound;
};

// The free constants of t.
inline void free_constants(TermManager& tm, Term_ const* t, std::vector<Term_ const*>& out) {
    std::vector<Term_ const*> stack{t};
    std::map<Term_ const*, bool> seen;
    while (!stack.empty()) {
        Term_ const* u = stack.back();
        stack.pop_back();
        // Without this check a subterm would be walked again for each path leading to it, and a
        // constant would be listed repeatedly.
        if (seen[u]) continue;
        seen[u] = true;
        if (u->get_arity() == 0) {
            if (tm.is_constant(u->get_symbol())) out.push_back(u);
            continue;
        }
        for (Term_ const* c : *u) stack.push_back(c);
    }
}

// Whether a and b agree under every assignment (exhaustive up to 12 free bits, else sampled).
// On a difference, describes it in *why.
inline bool agree(TermManager& tm, Term_ const* a, Term_ const* b, std::mt19937& rng,
                  std::string* why) {
    std::vector<Term_ const*> consts;
    free_constants(tm, a, consts);
    free_constants(tm, b, consts);
    std::sort(consts.begin(), consts.end());
    // A constant occurring in both terms was collected twice. Taking the constants of both sides
    // also catches a result that depends on one absent from the input.
    consts.erase(std::unique(consts.begin(), consts.end()), consts.end());
    RefEval ev(tm);
    std::vector<std::uint64_t> widths;
    std::uint64_t bits = 0;
    for (Term_ const* c : consts) {
        std::uint64_t w = ev.width(c);
        // A Boolean counts as one bit, so it gets the values 0 and 1 like a bit-vector of width 1.
        widths.push_back(w ? w : 1);
        bits += widths.back();
    }
    const bool exhaustive = bits <= 12;
    // Twelve bits mean at most 4096 rounds, just enough for three constants of width 4.
    const std::uint64_t rounds = exhaustive ? (std::uint64_t(1) << bits) : 200;
    for (std::uint64_t r = 0; r < rounds; ++r) {
        std::uint64_t code = r;
        for (std::size_t i = 0; i < consts.size(); ++i) {
            U128 v;
            if (exhaustive) {
                // The round number is cut into fields, lowest bits first: with widths 3 and 2,
                // round 13 (01101) assigns 5 and then 1.
                v = code & ((std::uint64_t(1) << widths[i]) - 1);
                code >>= widths[i];
            } else if (r < 2) {
                // The first two sampled rounds set all constants to zeros and then to ones, corner
                // cases that random values would hardly hit at large widths.
                v = r ? mask_of(widths[i]) : 0;
            } else {
                v = ((U128(rng()) << 96) | (U128(rng()) << 64) | (U128(rng()) << 32) | rng()) &
                    mask_of(widths[i]);
            }
            ev.env[consts[i]] = v;
        }
        // The memo still holds values from the previous assignment, which would otherwise be
        // returned for the new one.
        ev.clear_memo();
        U128 va = ev(a), vb = ev(b);
        if (va != vb) {
            std::ostringstream os;
            os << "differ under";
            for (Term_ const* c : consts) {
                os << " " << term_text(c) << "=" << static_cast<unsigned long long>(ev.env[c]);
            }
            os << ": " << static_cast<unsigned long long>(va) << " vs "
               << static_cast<unsigned long long>(vb);
            *why = os.str();
            return false;
        }
    }
    return true;
}

// Calls every rule on instances of its own pattern; fails the test on a result that is not
// of the input's type or not equal to it, on an error, and on a rule that changes *out
// without applying. Returns the number of firings per rule.
inline std::vector<long> check_rule_soundness(TermManager& tm,
                                              const std::vector<RuleUnderTest>& rules,
                                              const SoundnessOptions& opt) {
    // One generator serves all rules, so adding or reordering rules changes the instances that
    // later ones receive under the same seed.
    std::mt19937 rng(opt.seed);
    std::vector<long> fires(rules.size(), 0);
    TermManager::SettingsScope keep(&tm);
    // Instances must keep the shape of the pattern; with simplification on, a sum with zero could
    // fold away before the rule sees it.
    tm.set_term_simplification(false);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const RuleUnderTest& rt = rules[i];
        rules::CompiledRule cr = rules::compile_rule(rt.position, rt.text);
        InstanceMaker maker(tm, rng);
        int failures = 0;
        for (std::uint64_t w : opt.widths) {
            // The failure count runs across widths, so after three failures a rule gets no more
            // instances, and one broken rule does not flood the log.
            for (int k = 0; k < opt.instances && failures < 3; ++k) {
                Term_ const* in = maker.make(cr, w);
                if (!in) continue;
                // A known start value makes it visible when a rule writes to *out and then reports
                // that it did not apply.
                Term_ const* sentinel = tm.make_true();
                Term_ const* out = sentinel;
                bool fired = false;
                try {
                    fired = (*rt.rule)(&tm, in, &out);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "rule " << rt.position << " threw on " << term_text(in) << ": "
                                  << e.what();
                    ++failures;
                    continue;
                }
                if (!fired) {
                    if (out != sentinel) {
                        ADD_FAILURE()
                            << "rule " << rt.position << " changed *out on " << term_text(in);
                        ++failures;
                    }
                    continue;
                }
                // Handing back the input unchanged is sound but does not count as a firing.
                if (out == in) continue;
                ++fires[i];
                // This has to come before the comparison of values, because the evaluator returns
                // bare integers: true and the 1-bit number 1 both evaluate to 1.
                if (out->get_symbol()->get_output_type() != in->get_symbol()->get_output_type()) {
                    ADD_FAILURE() << "rule " << rt.position
                                  << " changed the type: " << term_text(in) << " -> "
                                  << term_text(out);
                    ++failures;
                    continue;
                }
                std::string why;
                if (!agree(tm, in, out, rng, &why)) {
                    ADD_FAILURE() << "rule " << rt.position << " (" << rt.text
                                  << ") unsound: " << term_text(in) << " -> " << term_text(out)
                                  << " " << why;
                    ++failures;
                }
            }
        }
    }
    return fires;
}

}  // namespace testing_rw
}  // namespace tarn
