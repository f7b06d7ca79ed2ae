/*
 * Checks the constant folding of bit-vector operations, first on chosen edge cases and then
 * against GMP on many widths and operands. Folded numerals are compared by pointer with the
 * numeral expected. In the second test, operands are drawn as GMP integers, reduced to w bits and
 * handed to Oracle::setup, which derives their signed readings; eval then computes the reference
 * result that the term built by bin must match. Where eval reports an undefined result, the term
 * must keep its operator. Extensions, concatenation, extraction, rotations and integer conversions
 * are computed with GMP directly in the test.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace {

using testing_rw::bv_binary_maker;
using testing_rw::q_of;
using testing_rw::Simp;

struct BvFold : Simp {
    Type const* bv(std::uint64_t w) { return tm.get_bv_type(w); }
    Term_ const* n(const QNumber& v, std::uint64_t w) { return tm.make_bv_number(v, w); }
    // Relies on the comparison tags lying next to each other between BV_ULT and BV_SLE. BV_COMP
    // must stay outside that range, because its result is a one-bit vector and not a Boolean.
    static bool is_cmp(SymbolTag::tag tag) {
        return tag >= SymbolTag::BV_ULT && tag <= SymbolTag::BV_SLE;
    }
    // bv_binary_maker yields a pointer to a member function of the term manager, which is called
    // here on tm.
    Term_ const* bin(SymbolTag::tag tag, Term_ const* a, Term_ const* c) {
        return (tm.*bv_binary_maker(tag))(a, c);
    }
    // bvnot or bvneg.
    Term_ const* un(SymbolTag::tag tag, Term_ const* a) {
        // Any tag other than BV_NOT ends up as a negation, so callers must pass one of the two.
        return tag == SymbolTag::BV_NOT ? tm.make_bv_not(a) : tm.make_bv_neg(a);
    }
    Term_ const* sext(std::uint64_t k, Term_ const* a) { return tm.make_bv_sign_extend(k, a); }
    Term_ const* zext(std::uint64_t k, Term_ const* a) { return tm.make_bv_zero_extend(k, a); }
    Term_ const* rol(std::uint64_t k, Term_ const* a) { return tm.make_bv_rotate_left(k, a); }
    Term_ const* ror(std::uint64_t k, Term_ const* a) { return tm.make_bv_rotate_right(k, a); }
};

TEST_F(BvFold, FoldsOfTheEdgeCases) {
    using T = SymbolTag;
    auto h = [&](long v) { return n(v, 8); };
    Term_ const* x = var("x", bv(8));
    struct Case {
        Term_ const* got;
        Term_ const* want;
    };
    // Results wrap modulo 2^8. Signed division of 0x80 by 0xff is -128 / -1 = 128, which is 0x80
    // again. 0xf9 is -7: divided by 2 it truncates to -3, or 0xfd, and leaves the remainder -1, or
    // 0xff. Rotation amounts count modulo the width, so 2^40 + 3 acts as 3; the large amount also
    // shows whether its upper bits are kept.
    const Case cases[] = {
        {bin(T::BV_ADD, h(0xff), h(0x01)), h(0)},
        {bin(T::BV_SUB, h(0x00), h(0x01)), h(0xff)},
        {un(T::BV_NEG, h(0)), h(0)},
        {un(T::BV_NEG, h(0x80)), h(0x80)},
        {un(T::BV_NOT, h(0x0f)), h(0xf0)},
        {bin(T::BV_MUL, h(0x10), h(0x11)), h(0x10)},
        {bin(T::BV_SDIV, h(0x80), h(0xff)), h(0x80)},
        {bin(T::BV_SDIV, h(0xf9), h(0x02)), h(0xfd)},
        {bin(T::BV_SREM, h(0xf9), h(0x02)), h(0xff)},
        {bin(T::BV_SREM, h(0x07), h(0xfe)), h(0x01)},
        {bin(T::BV_SLT, h(0x80), h(0x7f)), tm.make_true()},
        {bin(T::BV_SLT, h(0x7f), h(0x80)), tm.make_false()},
        {bin(T::BV_SLE, h(0x80), h(0x80)), tm.make_true()},
        {bin(T::BV_ULE, h(0), h(0)), tm.make_true()},
        {bin(T::BV_ULT, h(0), h(0)), tm.make_false()},
        {bin(T::BV_LSHL, h(0x81), h(0x08)), h(0)},
        {bin(T::BV_LSHR, h(0x81), h(0x09)), h(0)},
        {bin(T::BV_ASHR, h(0x80), h(0x08)), h(0xff)},
        {bin(T::BV_ASHR, h(0x7f), h(0x08)), h(0x00)},
        {bin(T::BV_ASHR, h(0x80), h(0x01)), h(0xc0)},
        {sext(4, n(0x8, 4)), h(0xf8)},
        {zext(4, n(0x8, 4)), h(0x08)},
        {sext(0, h(0x80)), h(0x80)},
        {sext(64, h(0x80)), n(BVNumber::pow2(72) - 128, 72)},
        {tm.make_bv_extract(7, 4, h(0xa5)), n(0xa, 4)},
        {tm.make_bv_extract(3, 0, h(0xa5)), n(0x5, 4)},
        {tm.make_bv_extract(6, 6, h(0x40)), n(1, 1)},
        {rol(9, h(0x81)), h(0x03)},
        {rol(1, h(0x81)), h(0x03)},
        {ror(1, h(0x01)), h(0x80)},
        {ror(4, h(0x12)), h(0x21)},
        {rol(0, h(0x81)), h(0x81)},
        {ror(16, h(0x81)), h(0x81)},
        {rol((std::uint64_t(1) << 40) + 3, h(0x81)), h(0x0c)},
        {bin(T::BV_CONCAT, n(0xa, 4), n(0x5, 4)), h(0xa5)},
        {bin(T::BV_COMP, h(1), h(1)), n(1, 1)},
        {bin(T::BV_COMP, h(1), h(2)), n(0, 1)},
    };
    for (std::size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        EXPECT_EQ(cases[k].want, cases[k].got) << "case " << k << ": " << cases[k].got->to_str();
    }
    // No fold with a variable operand or a zero divisor, and no identities.
    for (SymbolTag::tag tag : {T::BV_UDIV, T::BV_UREM, T::BV_SDIV, T::BV_SREM}) {
        // With divisor 0 the term must keep its operator and its first operand, instead of
        // becoming some numeral.
        Term_ const* t = bin(tag, h(7), h(0));
        EXPECT_EQ(tag, tm.get_tag(t->get_symbol()));
        EXPECT_EQ(h(7), t->get_child(0));
    }
    // The folds themselves apply no identity to a variable operand (the rewrite rules may);
    // temporary instances fold numerals with the manager's symbols.
    termsimpl::BVAddSimpl add;
    termsimpl::BVRolSimpl rolf;
    termsimpl::BVRorSimpl rorf;
    termsimpl::BVSextSimpl sextf;
    termsimpl::BVSelectSimpl extract;
    // Holds the fold by reference, so the fold objects above have to outlive the table.
    struct Direct {
        termsimpl::simpl_fun& f;
        Symbol const* s;
        std::vector<Term_ const*> args;
    };
    // The rotations by 0 and by 8, the extension by 0 and the extraction of bits 7 to 0 would all
    // equal x, and so would x + 0. Called directly, the folds still have to return the application
    // with its symbol and arguments unchanged.
    Direct unchanged[] = {
        {add, tm.make_bv_add_symbol(8), {x, h(0)}},
        {add, tm.make_bv_add_symbol(8), {x, h(1)}},
        {rolf, tm.make_bv_rotate_left_symbol(0, 8), {x}},
        {rorf, tm.make_bv_rotate_right_symbol(8, 8), {x}},
        {sextf, tm.make_bv_sign_extend_symbol(0, 8), {x}},
        {extract, tm.make_bv_extract_symbol(7, 0, 8), {x}},
    };
    for (Direct& d : unchanged) {
        // The fold works on a copy, so d.args remains a sound reference for the comparison below.
        std::vector<Term_ const*> args = d.args;
        Term_ const* t = d.f(&tm, d.s, args);
        EXPECT_EQ(d.s, t->get_symbol()) << t->to_str();
        EXPECT_EQ(d.args, std::vector<Term_ const*>(t->begin(), t->end())) << t->to_str();
    }
    std::vector<Term_ const*> one{h(0x81)};
    EXPECT_EQ(h(0x0c), rolf(&tm, tm.make_bv_rotate_left_symbol(3, 8), one));

    // (2^128 - 1) + 2 is 2^128 + 1, and dropping the carry out of bit 127 leaves 1.
    QNumber big = BVNumber::pow2(128) - 1;
    EXPECT_EQ(n(QNumber(1), 128), bin(T::BV_ADD, n(big, 128), n(QNumber(2), 128)));
}

// The folds against GMP on the signed and unsigned readings, over several widths.
struct Oracle {
    // a and b are the operands as unsigned numbers below 2^w, sa and sb their signed readings, m
    // is 2^w and r receives the result. The caller fills a and b, then calls setup, then eval.
    mpz_t a, b, r, m, sa, sb;
    std::uint64_t w = 0;
    // The argument list of mpz_inits ends with a null pointer; the destructor clears the same six
    // numbers.
    Oracle() { mpz_inits(a, b, r, m, sa, sb, nullptr); }
    ~Oracle() { mpz_clears(a, b, r, m, sa, sb, nullptr); }
    // Sets m before the signed readings, which are computed by subtracting it. It has to run again
    // whenever a, b or the width changes.
    void setup(std::uint64_t width) {
        w = width;
        mpz_set_ui(m, 0);
        mpz_setbit(m, w);
        signed_of(a, sa);
        signed_of(b, sb);
    }
    // Reads v as two's complement: if bit w - 1 is set, 2^w is subtracted. With w = 8, 128 becomes
    // 128 - 256 = -128. v must already be reduced to w bits.
    void signed_of(mpz_srcptr v, mpz_ptr out) {
        mpz_set(out, v);
        if (mpz_tstbit(v, w - 1)) mpz_sub(out, out, m);
    }
    // Evaluates op on (a, b) into r (reduced mod 2^w); false: not defined (division by 0).
    bool eval(SymbolTag::tag op) {
        using T = SymbolTag;
        switch (op) {
            case T::BV_ADD:
                mpz_add(r, a, b);
                break;
            case T::BV_SUB:
                mpz_sub(r, a, b);
                break;
            case T::BV_MUL:
                mpz_mul(r, a, b);
                break;
            case T::BV_UDIV:
            case T::BV_UREM:
                if (mpz_sgn(b) == 0) return false;
                (op == T::BV_UDIV ? mpz_tdiv_q : mpz_tdiv_r)(r, a, b);
                break;
            case T::BV_SDIV:
            case T::BV_SREM:
                // The tdiv functions truncate towards zero and give the remainder the sign of the
                // dividend, as the signed operators need: -7 by 2 gives -3 and -1, where floor
                // division would give -4 and 1.
                if (mpz_sgn(b) == 0) return false;
                (op == T::BV_SDIV ? mpz_tdiv_q : mpz_tdiv_r)(r, sa, sb);
                break;
            case T::BV_LSHL:
            case T::BV_LSHR:
            case T::BV_ASHR: {
                // Shifting by w or more moves out all the bits, so the amount is capped at w. The
                // cap also keeps a b too large for unsigned long from being cut down to a small
                // shift.
                unsigned long s = mpz_cmp_ui(b, w) >= 0 ? w : mpz_get_ui(b);
                if (op == T::BV_LSHL) {
                    mpz_mul_2exp(r, a, s);
                } else {
                    // Floor division by 2^s is a right shift that copies the sign when applied to
                    // sa: -128 shifted by 8 gives -1, which reduces to 0xff.
                    mpz_fdiv_q_2exp(r, op == T::BV_LSHR ? a : sa, s);
                }
                break;
            }
            case T::BV_AND:
                mpz_and(r, a, b);
                break;
            case T::BV_OR:
                mpz_ior(r, a, b);
                break;
            case T::BV_XOR:
                mpz_xor(r, a, b);
                break;
            case T::BV_ULT:
                // A comparison leaves 0 or 1 in r and returns before the reduction, which it does
                // not need.
                mpz_set_ui(r, mpz_cmp(a, b) < 0);
                return true;
            case T::BV_ULE:
                mpz_set_ui(r, mpz_cmp(a, b) <= 0);
                return true;
            case T::BV_SLT:
                mpz_set_ui(r, mpz_cmp(sa, sb) < 0);
                return true;
            case T::BV_SLE:
                mpz_set_ui(r, mpz_cmp(sa, sb) <= 0);
                return true;
            case T::BV_COMP:
                mpz_set_ui(r, mpz_cmp(a, b) == 0);
                return true;
            default:
                return false;
        }
        // The floor remainder is never negative, so results below zero wrap correctly: 0 - 1 gives
        // -1, which becomes 255 for w = 8.
        mpz_fdiv_r_2exp(r, r, w);
        return true;
    }
};

TEST_F(BvFold, AgreesWithGmpOverWidths) {
    using T = SymbolTag;
    const SymbolTag::tag ops[] = {T::BV_ADD,  T::BV_SUB,  T::BV_MUL,  T::BV_UDIV, T::BV_UREM,
                                  T::BV_SDIV, T::BV_SREM, T::BV_LSHL, T::BV_LSHR, T::BV_ASHR,
                                  T::BV_AND,  T::BV_OR,   T::BV_XOR,  T::BV_ULT,  T::BV_ULE,
                                  T::BV_SLT,  T::BV_SLE,  T::BV_COMP};
    gmp_randstate_t rs;
    gmp_randinit_default(rs);
    // The fixed seed makes the random operands the same in each run, so a failure can be repeated.
    gmp_randseed_ui(rs, 4242);
    Oracle o;
    mpz_t edge;
    mpz_init(edge);
    // The widths include both sides of the 64-bit word boundary and two sizes well beyond it.
    for (std::uint64_t w : {1, 2, 3, 4, 7, 8, 13, 32, 62, 63, 64, 65, 100, 128}) {
        for (int round = 0; round < 60; ++round) {
            // Mix random values with 0, 1, the sign bit, all ones and small shift amounts.
            for (mpz_ptr v : {o.a, o.b}) {
                // The branch depends on the round alone, so in cases 0 to 2 both operands get the
                // same value; the default case draws them independently.
                switch (round % 6) {
                    case 0:
                        mpz_set_ui(v, round % 4);
                        break;
                    case 1:
                        mpz_set_ui(v, 0);
                        mpz_setbit(v, w - 1);
                        break;
                    case 2:
                        mpz_set_ui(v, 0);
                        mpz_setbit(v, w);
                        mpz_sub_ui(v, v, 1 + round % 2);
                        mpz_fdiv_r_2exp(v, v, w);
                        break;
                    default:
                        mpz_urandomb(v, rs, w);
                }
            }
            // Replaces b by a small number so that shifts near the width occur. For w = 8, round 9
            // gives 9 % 10 = 9, one more than the width.
            if (round % 5 == 4) mpz_set_ui(o.b, round % (w + 2));  // shift amounts near w
            // Small constants can exceed a narrow width, such as 2 for w = 1. The reduction must
            // come before setup, which looks at bit w - 1 to find the sign.
            mpz_fdiv_r_2exp(o.a, o.a, w);
            mpz_fdiv_r_2exp(o.b, o.b, w);
            o.setup(w);
            Term_ const* ta = n(q_of(o.a), w);
            Term_ const* tb = n(q_of(o.b), w);
            for (SymbolTag::tag op : ops) {
                Term_ const* got = bin(op, ta, tb);
                // No reference value exists for a zero divisor, so the test just checks that the
                // operator is still there.
                if (!o.eval(op)) {
                    EXPECT_EQ(op, tm.get_tag(got->get_symbol()));
                    continue;
                }
                Term_ const* want;
                if (is_cmp(op)) {
                    want = mpz_sgn(o.r) ? tm.make_true() : tm.make_false();
                } else {
                    want = n(q_of(o.r), op == T::BV_COMP ? 1 : w);
                }
                ASSERT_EQ(want, got) << "op " << op << " width " << w << ": " << ta->to_str()
                                     << ", " << tb->to_str() << " gave " << got->to_str();
            }
            // Unary folds and the width-changing ones.
            mpz_com(o.r, o.a);
            // mpz_com yields -a - 1, and the floor remainder turns that into the w-bit complement:
            // 0x0f gives -16, which becomes 240 = 0xf0.
            mpz_fdiv_r_2exp(o.r, o.r, w);
            EXPECT_EQ(n(q_of(o.r), w), un(T::BV_NOT, ta));
            mpz_neg(o.r, o.a);
            mpz_fdiv_r_2exp(o.r, o.r, w);
            EXPECT_EQ(n(q_of(o.r), w), un(T::BV_NEG, ta));
            std::uint64_t k = round % 70;
            // Reducing the signed reading modulo the wider power of two produces the sign-extended
            // pattern: -128 with w = 8 and k = 4 gives 4096 - 128 = 0xf80.
            mpz_fdiv_r_2exp(edge, o.sa, w + k);
            EXPECT_EQ(n(q_of(edge), w + k), sext(k, ta));
            EXPECT_EQ(n(q_of(o.a), w + k), zext(k, ta));
            // a moved up by w bits plus b puts a in the high half, the first operand's place in a
            // concatenation.
            mpz_mul_2exp(edge, o.a, w);
            mpz_add(edge, edge, o.b);
            EXPECT_EQ(n(q_of(edge), 2 * w), bin(T::BV_CONCAT, ta, tb));
            // Bits high..low, and rotations through the bits one at a time.
            std::uint64_t low = gmp_urandomm_ui(rs, w);
            // low is below w, so w - low is at least 1 and high falls between low and w - 1.
            std::uint64_t high = low + gmp_urandomm_ui(rs, w - low);
            mpz_fdiv_q_2exp(edge, o.a, low);
            mpz_fdiv_r_2exp(edge, edge, high - low + 1);
            EXPECT_EQ(n(q_of(edge), high - low + 1), tm.make_bv_extract(high, low, ta));
            // Amounts run up to 3 * w to include full turns. The loop below takes amount % w
            // single steps, while the folds receive the whole amount.
            std::uint64_t amount = gmp_urandomm_ui(rs, 3 * w + 1);
            mpz_set(o.r, o.a);
            mpz_set(edge, o.a);
            for (std::uint64_t step = 0; step < amount % w; ++step) {
                bool top = mpz_tstbit(o.r, w - 1);  // left: the top bit comes in at bit 0
                mpz_mul_2exp(o.r, o.r, 1);
                mpz_fdiv_r_2exp(o.r, o.r, w);
                if (top) mpz_setbit(o.r, 0);
                bool bottom = mpz_tstbit(edge, 0);  // right: bit 0 comes in at the top
                mpz_fdiv_q_2exp(edge, edge, 1);
                if (bottom) mpz_setbit(edge, w - 1);
            }
            ASSERT_EQ(n(q_of(o.r), w), rol(amount, ta)) << "rotate_left " << amount;
            ASSERT_EQ(n(q_of(edge), w), ror(amount, ta)) << "rotate_right " << amount;
            // Through the integers: the signed and unsigned readings, and back from a value
            // congruent to them modulo 2^w.
            EXPECT_EQ(tm.make_number(q_of(o.sa)), tm.make_int_from_sbv(ta));
            EXPECT_EQ(tm.make_number(q_of(o.a)), tm.make_int_from_ubv(ta));
            mpz_set_ui(edge, 0);
            mpz_setbit(edge, w);
            // Adds between -2 and 2 multiples of 2^w to a reading of a, which must not change the
            // resulting bits. In round 1 with w = 8, a is 0x80 and the integer is -256 - 128 =
            // -384, which has to convert back to 0x80.
            mpz_mul_si(edge, edge, long(round % 5) - 2);
            mpz_add(edge, edge, round % 2 ? o.sa : o.a);
            ASSERT_EQ(ta, tm.make_int_to_bv(w, tm.make_number(q_of(edge))))
                << "int2bv " << w << " of " << tm.make_number(q_of(edge))->to_str();
        }
    }
    mpz_clear(edge);
    gmp_randclear(rs);
}

}  // namespace
}  // namespace tarn
