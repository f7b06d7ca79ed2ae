// Constant folding of bit-vector operators. Values are the unsigned w-bit integers of the
// numerals; signed readings use two's complement. Only numerals fold: no identities, no
// reordering (those belong to the rewrite rules).
#include "rewriting/simplhelpers.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace termsimpl {

using detail::numeral_value;

namespace {

// Width of argument i of s, or of its result.
std::uint64_t arg_width(TermManager* mgr, Symbol const* s, std::size_t i) {
    // Component 0 of the symbol's type is skipped, so argument i sits at index i + 1.
    return detail::bv_width(mgr, s->get_type()->get_components()[i + 1]);
}

std::uint64_t result_width(TermManager* mgr, Symbol const* s) {
    return detail::bv_width(mgr, s->get_output_type());
}

// The w-bit value is negative in the signed reading exactly when this bit is set. w must be at
// least 1, because w - 1 is computed on an unsigned type.
bool sign_bit(const QNumber& a, std::uint64_t w) { return a.get_bit(w - 1); }

// x mod 2^w for x >= 0.
QNumber mod_pow2(const QNumber& x, std::uint64_t w) {
    // A value that fits needs no 2^w (which is huge for a wide extraction of a small value).
    if (x.bit_length() <= w) {
        return x;
    }
    QNumber q, r;
    // Only a value with more than w bits gets here. For w = 8 and x = 300 (9 bits), the remainder
    // by 256 is 44.
    x.divmod(BVNumber::pow2(w), q, r);
    return r;
}

// Folds a two-operand operator whose numeral result has the symbol's result width; `eval`
// returns false to refuse (division by zero).
template <class Eval>
Term_ const* fold2(TermManager* mgr, Symbol const* s, TermVec& args, Eval eval) {
    QNumber a, b, out;
    if (numeral_value(mgr, args[0], a) && numeral_value(mgr, args[1], b) &&
        eval(arg_width(mgr, s, 0), a, b, out)) {
        // eval was given the width of argument 0, while the numeral is built at the result width.
        // The two differ for BVCompSimpl and BVConcatSimpl, so neither can stand in for the other.
        return mgr->make_bv_number(out, result_width(mgr, s));
    }
    return mgr->do_make_term(s, args);
}

// One-operand counterpart of fold2. Here eval returns the value directly and has no way to refuse,
// so it suits only operators that are defined for every numeral.
template <class Eval>
Term_ const* fold1(TermManager* mgr, Symbol const* s, TermVec& args, Eval eval) {
    QNumber a;
    if (numeral_value(mgr, args[0], a)) {
        return mgr->make_bv_number(eval(arg_width(mgr, s, 0), a), result_width(mgr, s));
    }
    return mgr->do_make_term(s, args);
}

// Like fold2, but the outcome is a Boolean constant, so no result width is involved. When either
// operand is not a numeral, the term is rebuilt with its operands in the given order.
template <class Holds>
Term_ const* compare(TermManager* mgr, Symbol const* s, TermVec& args, Holds holds) {
    QNumber a, b;
    if (numeral_value(mgr, args[0], a) && numeral_value(mgr, args[1], b)) {
        return holds(arg_width(mgr, s, 0), a, b) ? mgr->make_true() : mgr->make_false();
    }
    return mgr->do_make_term(s, args);
}

// With different signs the negative operand is the smaller, and or_equal is irrelevant since the
// values cannot be equal. With equal signs the signed readings are both the unsigned values, or
// both those values minus 2^w, so the unsigned order decides. For w = 4, 14 (-2) is below 3 by
// sign, and 9 (-7) is below 14 (-2) because 9 < 14.
bool signed_less(std::uint64_t w, const QNumber& a, const QNumber& b, bool or_equal) {
    bool sa = sign_bit(a, w);
    if (sa != sign_bit(b, w)) {
        return sa;
    }
    return or_equal ? a <= b : a < b;
}

}  // namespace

Term_ const* BVUltSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return compare(mgr, s, args,
                   [](std::uint64_t, const QNumber& a, const QNumber& b) { return a < b; });
}

Term_ const* BVUleSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return compare(mgr, s, args,
                   [](std::uint64_t, const QNumber& a, const QNumber& b) { return a <= b; });
}

Term_ const* BVSltSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return compare(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b) {
        return signed_less(w, a, b, false);
    });
}

Term_ const* BVSleSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return compare(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b) {
        return signed_less(w, a, b, true);
    });
}

Term_ const* BVCompSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t, const QNumber& a, const QNumber& b, QNumber& r) {
        // The answer is a bit-vector numeral 1 or 0, not a Boolean, which is why this goes through
        // fold2 and not compare.
        r = a == b ? 1 : 0;
        return true;
    });
}

Term_ const* BVAddSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        r = a + b;
        // Both operands are below 2^w, so the sum is below 2^(w+1) and a single subtraction brings
        // it into range: at w = 8, 200 + 100 = 300 becomes 44.
        QNumber m = BVNumber::pow2(w);
        if (r >= m) {
            r -= m;
        }
        return true;
    });
}

Term_ const* BVSubSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        // The difference may be negative and has to be wrapped into the unsigned range: at w = 8,
        // 3 - 5 = -2 becomes 254.
        r = BVNumber::twos_complement(a - b, w);
        return true;
    });
}

Term_ const* BVMulSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        // A product can need up to 2w bits, so one subtraction as in BVAddSimpl would not be
        // enough. At w = 8, 20 * 20 = 400 becomes 144.
        r = mod_pow2(a * b, w);
        return true;
    });
}

Term_ const* BVNegSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold1(mgr, s, args,
                 [](std::uint64_t w, const QNumber& a) { return BVNumber::neg(w, a); });
}

Term_ const* BVNotSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    // 2^w - 1 has all w bits set, so subtracting a flips each bit without a borrow: at w = 4, 5
    // (0101) becomes 10 (1010).
    return fold1(mgr, s, args,
                 [](std::uint64_t w, const QNumber& a) { return BVNumber::pow2(w) - 1 - a; });
}

Term_ const* BVUdivSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t, const QNumber& a, const QNumber& b, QNumber& r) {
        // Refusing makes fold2 rebuild the term, so a division by zero stays symbolic and no value
        // is chosen for it here.
        if (b.is_zero()) {
            return false;
        }
        QNumber rem;
        a.divmod(b, r, rem);
        return true;
    });
}

Term_ const* BVUremSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t, const QNumber& a, const QNumber& b, QNumber& r) {
        if (b.is_zero()) {
            return false;
        }
        QNumber q;
        a.divmod(b, q, r);
        return true;
    });
}

Term_ const* BVSdivSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        if (b.is_zero()) {
            return false;
        }
        // Divides the magnitudes and then restores the sign, which truncates toward zero. At w =
        // 4, 9 (-7) by 2 gives 7 / 2 = 3, negated to 13 (-3), where a floor division would give
        // -4. The most negative value is its own negation, so 8 (-8) by 15 (-1) yields 8 again.
        bool sa = sign_bit(a, w);
        bool sb = sign_bit(b, w);
        QNumber rem;
        (sa ? BVNumber::neg(w, a) : a).divmod(sb ? BVNumber::neg(w, b) : b, r, rem);
        if (sa != sb) {
            r = BVNumber::neg(w, r);
        }
        return true;
    });
}

Term_ const* BVSremSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        if (b.is_zero()) {
            return false;
        }
        bool sa = sign_bit(a, w);
        QNumber q;
        (sa ? BVNumber::neg(w, a) : a).divmod(sign_bit(b, w) ? BVNumber::neg(w, b) : b, q, r);
        // The remainder takes the sign of the dividend, and the divisor's sign only affects the
        // magnitude used. At w = 4, 9 (-7) by 2 leaves 1, negated to 15 (-1), while 7 by 14 (-2)
        // leaves 1.
        if (sa) {
            r = BVNumber::neg(w, r);
        }
        return true;
    });
}

Term_ const* BVLslSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        BVNumber::lshl(w, a, b, &r);
        return true;
    });
}

Term_ const* BVLsrSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        BVNumber::lshr(w, a, b, &r);
        return true;
    });
}

Term_ const* BVAsrSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t w, const QNumber& a, const QNumber& b, QNumber& r) {
        // Starts from the logical shift, which is already the answer when the sign bit is clear.
        // At w = 8, 144 shifted by 2 gives 36; the sign fill then adds 256 - 64 = 192, for 228,
        // the pattern of -28.
        BVNumber::lshr(w, a, b, &r);
        if (sign_bit(a, w)) {
            // Fill bits w - b .. w - 1 (all bits when b >= w) with ones.
            std::uint64_t low = b < QNumber(w) ? w - b.get_long() : 0;
            // The difference has ones exactly in bits low to w - 1. The logical shift left those
            // bits zero, so the addition cannot carry.
            r += BVNumber::pow2(w) - BVNumber::pow2(low);
        }
        return true;
    });
}

Term_ const* BVAndSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t, const QNumber& a, const QNumber& b, QNumber& r) {
        // The operation is passed in two forms, a helper of BVNumber and the GMP function, and
        // both must denote the same operator. No reduction is needed, since combining two values
        // below 2^w bitwise stays below 2^w.
        BVNumber::bit_op(a, b, BVNumber::bit_and_l, mpz_and, &r);
        return true;
    });
}

Term_ const* BVOrSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t, const QNumber& a, const QNumber& b, QNumber& r) {
        BVNumber::bit_op(a, b, BVNumber::bit_or_l, mpz_ior, &r);
        return true;
    });
}

Term_ const* BVXorSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold2(mgr, s, args, [](std::uint64_t, const QNumber& a, const QNumber& b, QNumber& r) {
        BVNumber::bit_op(a, b, BVNumber::bit_xor_l, mpz_xor, &r);
        return true;
    });
}

Term_ const* BVConcatSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    // The shift distance is the width of the second operand, which fold2 does not hand to eval, so
    // it is captured beforehand.
    std::uint64_t low = arg_width(mgr, s, 1);
    return fold2(mgr, s, args,
                 [low](std::uint64_t, const QNumber& a, const QNumber& b, QNumber& r) {
                     BVNumber::bit_left_shift(a, low, &r);
                     // The shift leaves the low bits zero and b fits in them, so adding acts as a
                     // bitwise or. A 3-bit 5 followed by a 2-bit 2 gives 5 * 4 + 2 = 22 (10110).
                     r += b;
                     return true;
                 });
}

Term_ const* BVSelectSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    std::uint64_t high = 0, low = 0;
    QNumber a;
    // The bounds belong to the symbol, not to the arguments, and both are inclusive. Extracting
    // bits 4 to 2 of 53 (110101) shifts to 13, then keeps 3 bits, giving 5 (101).
    if (mgr->is_bv_extract(s, &high, &low) && numeral_value(mgr, args[0], a)) {
        std::uint64_t w = high - low + 1;
        return mgr->make_bv_number(mod_pow2(BVNumber::bit_right_shift(a, low), w), w);
    }
    return mgr->do_make_term(s, args);
}

namespace {

// Rotation of a numeral by `amount` (any size: only amount mod w matters) to the left, or to
// the right, which is the left rotation by w - (amount mod w).
Term_ const* fold_rotate(TermManager* mgr, Symbol const* s, TermVec& args, bool left) {
    std::uint64_t amount = 0, w = 0;
    QNumber a;
    bool known =
        left ? mgr->is_bv_rotate_left(s, &amount, &w) : mgr->is_bv_rotate_right(s, &amount, &w);
    if (!known || !numeral_value(mgr, args[0], a)) {
        return mgr->do_make_term(s, args);
    }
    // The width test keeps the modulo from dividing by zero.
    std::uint64_t r = w == 0 ? 0 : amount % w;
    // Returning here also keeps r between 1 and w - 1 below, so that a right rotation never turns
    // into a left rotation by the full width.
    if (r == 0) {
        return args[0];
    }
    if (!left) {
        r = w - r;
    }
    QNumber high;
    // The left shift keeps the bits that stay inside the width, and the right shift recovers those
    // pushed out at the top. The two parts do not overlap, so their sum joins them. At w = 8,
    // rotating 147 (10010011) left by 3 gives 152 + 4 = 156 (10011100).
    BVNumber::lshl(w, a, QNumber(static_cast<long>(r)), &high);
    return mgr->make_bv_number(high + BVNumber::bit_right_shift(a, w - r), w);
}

}  // namespace

Term_ const* BVRolSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_rotate(mgr, s, args, true);
}

Term_ const* BVRorSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_rotate(mgr, s, args, false);
}

Term_ const* BVZextSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    // The unsigned value is unchanged; only the width grows, and fold1 takes that from the result
    // type.
    return fold1(mgr, s, args, [](std::uint64_t, const QNumber& a) { return a; });
}

Term_ const* BVSextSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    std::uint64_t w = arg_width(mgr, s, 0);
    // The number of added bits. The subtraction is unsigned, so the result type must be at least
    // as wide as the operand.
    std::uint64_t k = result_width(mgr, s) - w;
    QNumber a;
    if (!numeral_value(mgr, args[0], a)) {
        return mgr->do_make_term(s, args);
    }
    if (k == 0) {
        return args[0];
    }
    if (sign_bit(a, w)) {
        QNumber prefix;
        // k ones placed just above the operand's bits. Extending 9 (-7) from 4 to 8 bits adds 15 *
        // 16 = 240, giving 249, which reads as -7 at the new width.
        BVNumber::bit_left_shift(BVNumber::pow2(k) - 1, w, &prefix);
        a += prefix;
    }
    return mgr->make_bv_number(a, w + k);
}

}  // namespace termsimpl
}  // namespace tarn
