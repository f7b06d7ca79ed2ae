// The operators under test, how to build each over source operands, and what IEEEFloat says
// its value is. Shared by the differential sweeps and the example tables.
#pragma once

#include <cstdint>
#include <string>

#include "fp_encoding_fixture.h"

namespace tarn {
namespace fptest {

// Ties each operator to a solver term and to a reference value: build makes the term through the
// TermManager, while oracle and oracle_from_bv compute the value with IEEEFloat, so that a test
// can compare the two. Small classifiers tell callers how many operands to supply, whether the
// result is a truth value and whether the rounding mode matters. Reference values travel as
// Expected, whose flags say which field to compare. The order of the enumerators carries meaning:
// the name table is indexed by it, the predicates come first, and the memo table of the random
// test is sized from the last one.
enum class Op {
    Eq,
    FpEq,
    Lt,
    Le,
    IsNan,
    IsInf,
    IsZero,
    IsSubnormal,
    IsNormal,
    IsNeg,
    IsPos,
    Neg,
    Abs,
    Add,
    Sub,
    Mul,
    Div,
    Sqrt,
    RoundToInt,
    Min,
    Max,
    Cast,
    FromSbv,
    FromUbv,
    FromIeee,
};

// The enumerator's position is the index, so Op::Lt, number 2, gives "fp.lt". An operator inserted
// in the enum needs its string at the same place here, or the names after it shift.
inline const char* op_name(Op op) {
    static const char* names[] = {"=",
                                  "fp.eq",
                                  "fp.lt",
                                  "fp.leq",
                                  "isNaN",
                                  "isInfinite",
                                  "isZero",
                                  "isSubnormal",
                                  "isNormal",
                                  "isNegative",
                                  "isPositive",
                                  "fp.neg",
                                  "fp.abs",
                                  "fp.add",
                                  "fp.sub",
                                  "fp.mul",
                                  "fp.div",
                                  "fp.sqrt",
                                  "fp.roundToIntegral",
                                  "fp.min",
                                  "fp.max",
                                  "to_fp cast",
                                  "to_fp signed",
                                  "to_fp unsigned",
                                  "to_fp bits"};
    return names[static_cast<int>(op)];
}

// Counts value operands and leaves the rounding mode out, so fp.add counts as 2. A new binary
// operator has to be listed, since the default of 1 makes the random generator hand build a null
// second operand.
inline int op_arity(Op op) {
    switch (op) {
        case Op::Eq:
        case Op::FpEq:
        case Op::Lt:
        case Op::Le:
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Min:
        case Op::Max:
            return 2;
        default:
            return 1;
    }
}

// Holds because the eleven predicates are the first enumerators, ending with IsPos; one added
// after IsPos would be taken for a value operator.
inline bool op_is_predicate(Op op) { return op <= Op::IsPos; }

// Lists the operators for which build passes rm on. For the others the evaluator in the random
// test replaces the mode by 0, so an operator missing here would be evaluated under the wrong
// mode.
inline bool op_rounds(Op op) {
    switch (op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Sqrt:
        case Op::RoundToInt:
        case Op::Cast:
        case Op::FromSbv:
        case Op::FromUbv:
            return true;
        default:
            return false;
    }
}

// Source term of op over a and b (b unused for unary operators). `target` is the result
// format of conversions; `bv_width` the operand width of the conversions from bit-vectors.
inline Term_ const* build(TermManager& s, Op op, Term_ const* rm, Term_ const* a, Term_ const* b,
                          IEEEFloat::format target = IEEEFloat::format()) {
    // Read by the conversions alone, so the other operators can leave target at its default.
    const std::uint64_t e = target.exp_width, m = target.mant_width;
    switch (op) {
        case Op::Eq:
            return s.make_equal(a, b);
        case Op::FpEq:
            return s.make_fp_equal(a, b);
        case Op::Lt:
            return s.make_fp_lt(a, b);
        case Op::Le:
            return s.make_fp_le(a, b);
        case Op::IsNan:
            return s.make_fp_isnan(a);
        case Op::IsInf:
            return s.make_fp_isinf(a);
        case Op::IsZero:
            return s.make_fp_iszero(a);
        case Op::IsSubnormal:
            return s.make_fp_issubnormal(a);
        case Op::IsNormal:
            return s.make_fp_isnormal(a);
        case Op::IsNeg:
            return s.make_fp_isneg(a);
        case Op::IsPos:
            return s.make_fp_ispos(a);
        case Op::Neg:
            return s.make_fp_neg(a);
        case Op::Abs:
            return s.make_fp_abs(a);
        case Op::Add:
            return s.make_fp_add(rm, a, b);
        case Op::Sub:
            return s.make_fp_sub(rm, a, b);
        case Op::Mul:
            return s.make_fp_mul(rm, a, b);
        case Op::Div:
            return s.make_fp_div(rm, a, b);
        case Op::Sqrt:
            return s.make_fp_sqrt(rm, a);
        case Op::RoundToInt:
            return s.make_fp_round_to_int(rm, a);
        case Op::Min:
            return s.make_fp_min(a, b);
        case Op::Max:
            return s.make_fp_max(a, b);
        case Op::Cast:
            return s.make_fp_cast(e, m, rm, a);
        case Op::FromSbv:
            return s.make_fp_from_sbv(e, m, rm, a);
        case Op::FromUbv:
            return s.make_fp_from_ubv(e, m, rm, a);
        case Op::FromIeee:
            return s.make_fp_from_ieeebv(e, m, a);
    }
    // Reached only by a value outside the enum. As the switch has no default label, compilers can
    // warn when a new enumerator lacks a case.
    return nullptr;
}

// The expected value: a truth value for predicates, else a bit pattern.
struct Expected {
    // Selects the field to compare: truth when set, bits otherwise.
    bool is_bool = false;
    bool truth = false;
    QNumber bits;
    // min/max of two zeros of different signs in mode 4: any zero.
    bool any_zero = false;
};

// Keeps the pattern rather than the number, so +0 and -0 stay distinct.
inline Expected of_value(const IEEEFloat& v) {
    Expected x;
    x.bits = v.get_bits();
    return x;
}

inline Expected of_truth(bool t) {
    Expected x;
    x.is_bool = true;
    x.truth = t;
    return x;
}

// fp.min / fp.max by the IEEE rules, two zeros of different signs by `zero_mode`.
inline Expected min_max(bool is_min, const IEEEFloat& a, const IEEEFloat& b, int zero_mode) {
    // One NaN yields the other operand; with two NaNs this returns b, which is a NaN as well.
    if (a.is_nan()) return of_value(b);
    if (b.is_nan()) return of_value(a);
    if (a < b) return of_value(is_min ? a : b);
    if (b < a) return of_value(is_min ? b : a);
    // Neither operand is smaller, so they are equal as numbers. If their patterns still differ
    // they are the two zeros, and zero_mode decides.
    if (a.get_bits() == b.get_bits()) return of_value(a);
    IEEEFloat z = a;
    switch (zero_mode) {
        // Here the zero depends on whether min or max is asked for, while mode 1 picks the same
        // one for both.
        case 0:
            z.self_zero(is_min);
            return of_value(z);
        case 1:
            z.self_zero(false);
            return of_value(z);
        case 2:
            return of_value(a);
        case 3:
            return of_value(b);
        // bits keeps its default value, so a caller must look at any_zero before comparing
        // patterns.
        default: {
            Expected x;
            x.any_zero = true;
            return x;
        }
    }
}

// The oracle for floating-point operands (not the conversions from bit-vectors).
inline Expected oracle(Op op, IEEEFloat a, const IEEEFloat& b, int rm, int zero_mode,
                       IEEEFloat::format target = IEEEFloat::format()) {
    // a is a by-value copy, so the in-place operators below leave the caller's operand alone. The
    // mode has to be set before they run.
    a.set_rounding_mode(rm);
    switch (op) {
        // Compares patterns, so +0 and -0 differ and a NaN equals itself. Two NaNs with different
        // patterns count as unequal, so callers need to settle on one NaN pattern.
        case Op::Eq:
            return of_truth(a.get_bits() == b.get_bits());
        case Op::FpEq:
            return of_truth(a == b);
        case Op::Lt:
            return of_truth(a < b);
        case Op::Le:
            return of_truth(a <= b);
        case Op::IsNan:
            return of_truth(a.is_nan());
        case Op::IsInf:
            return of_truth(a.is_inf());
        case Op::IsZero:
            return of_truth(a.is_zero());
        case Op::IsSubnormal:
            return of_truth(a.is_subnormal());
        case Op::IsNormal:
            return of_truth(a.is_normal());
        // A NaN is neither negative nor positive whatever its sign bit, hence the extra test here
        // and in IsPos. A zero counts by its sign.
        case Op::IsNeg:
            return of_truth(!a.is_nan() && a.get_sign());
        case Op::IsPos:
            return of_truth(!a.is_nan() && !a.get_sign());
        case Op::Neg:
            a.self_neg();
            return of_value(a);
        case Op::Abs:
            if (!a.is_nan()) a.set_sign(false);
            return of_value(a);
        case Op::Add:
            a += b;
            return of_value(a);
        case Op::Sub:
            a -= b;
            return of_value(a);
        case Op::Mul:
            a *= b;
            return of_value(a);
        case Op::Div:
            a /= b;
            return of_value(a);
        case Op::Sqrt:
            a.sqrt();
            return of_value(a);
        case Op::RoundToInt:
            return of_value(round(a));
        case Op::Min:
            return min_max(true, a, b, zero_mode);
        case Op::Max:
            return min_max(false, a, b, zero_mode);
        case Op::Cast:
            a.set_format(target);
            return of_value(a);
        // The conversions from bit-vectors end here with a default Expected, which is no result;
        // oracle_from_bv serves the signed and unsigned ones.
        default:
            break;
    }
    return Expected();
}

// The value of the integer held in n bits, read as signed or unsigned, converted.
inline Expected oracle_from_bv(bool is_signed, std::uint64_t v, std::uint64_t n,
                               IEEEFloat::format f, int rm) {
    long x = static_cast<long>(v);
    // Undoes two's complement by subtracting 2^n when the top bit is set: with n = 6, v = 45 has
    // bit 5 set and becomes 45 - 64 = -19. The n > 0 test keeps n - 1 from wrapping around. v must
    // have no bits set from position n up, and n must be less than the width of long.
    if (is_signed && n > 0 && ((v >> (n - 1)) & 1)) x -= long(1) << n;
    return of_value(IEEEFloat::from_number(QNumber(x), f, rm));
}

}  // namespace fptest
}  // namespace tarn
