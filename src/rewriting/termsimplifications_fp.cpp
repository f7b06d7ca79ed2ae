// Constant folding of floating-point operators with exact IEEE-754 arithmetic, plus the operand
// order of fp.add, fp.mul and fp.eq and the same-format cast.
#include "rewriting/simplhelpers.h"
#include "rewriting/termsimplifications.h"

namespace tarn {
namespace termsimpl {

using detail::fp_format;
using detail::rounding_mode_of;
using detail::type_of;

namespace {

// Suits only operators that return a floating-point value. Comparisons and classifications return
// a Boolean, so they take the format from an operand instead.
IEEEFloat::format result_format(TermManager* mgr, Symbol const* s) {
    return fp_format(mgr, s->get_output_type());
}

// The numeral gets the format that v carries at this moment, which is how FpCastSimpl obtains a
// result in the target format.
Term_ const* make_fp(TermManager* mgr, const IEEEFloat& v) {
    const IEEEFloat::format& f = v.get_format();
    return mgr->make_fp_bits_number(v.get_bits(), f.exp_width, f.mant_width);
}

}  // namespace

// Succeeds only for the four constant modes tested here. For any other term, such as a
// rounding-mode variable, it returns false and leaves mode unassigned, so callers must check the
// result before reading it.
bool detail::rounding_mode_of(TermManager* mgr, Term_ const* rm, IEEEFloat::rounding_mode& mode) {
    Symbol const* s = rm->get_symbol();
    if (mgr->is_fprounding_even(s)) {
        mode = IEEEFloat::ROUND_NEAREST_EVEN;
    } else if (mgr->is_fprounding_zero(s)) {
        mode = IEEEFloat::ROUND_TOWARD_ZERO;
    } else if (mgr->is_fprounding_plus_inf(s)) {
        mode = IEEEFloat::ROUND_TOWARD_POSITIVE;
    } else if (mgr->is_fprounding_minus_inf(s)) {
        mode = IEEEFloat::ROUND_TOWARD_NEGATIVE;
    } else {
        return false;
    }
    return true;
}

// Reinterprets the numeral's bit pattern in format f. Nothing here compares f with the type of t,
// so the caller must pass the matching format. When t is not a numeral, out is left untouched.
bool fp_get_number(TermManager* mgr, Term_ const* t, const IEEEFloat::format& f, IEEEFloat& out) {
    QNumber bits;
    if (!detail::numeral_value(mgr, t, bits)) {
        return false;
    }
    out = IEEEFloat::from_bits(bits, f);
    return true;
}

// Evaluates one rounded operation on constants, with y null for the one-operand ones. A null
// result means not folded: the rounding mode or an operand is not constant, or op is not handled.
// No term is rebuilt here; that is left to the caller.
Term_ const* fp_eval_bin_op(SymbolTag::tag op, TermManager* mgr, std::uint64_t e, std::uint64_t m,
                            Term_ const* rm, Term_ const* x, Term_ const* y) {
    IEEEFloat::rounding_mode mode;
    if (!rounding_mode_of(mgr, rm, mode)) {
        return nullptr;
    }
    IEEEFloat::format f(e, m);
    IEEEFloat a, b;
    // A null y is skipped and b keeps its default value, so the two-operand tags must come with a
    // non-null y.
    if (!fp_get_number(mgr, x, f, a) || (y && !fp_get_number(mgr, y, f, b))) {
        return nullptr;
    }
    // The mode is set on the left operand, which is also the one each operation below updates and
    // the one returned.
    a.set_rounding_mode(mode);
    switch (op) {
        case SymbolTag::FP_ADD:
            a += b;
            break;
        case SymbolTag::FP_SUB:
            a -= b;
            break;
        case SymbolTag::FP_MUL:
            a *= b;
            break;
        case SymbolTag::FP_DIV:
            a /= b;
            break;
        case SymbolTag::FP_SQRT:
            a.sqrt();
            break;
        case SymbolTag::FP_ROUND_TO_INT:
            a = round(a);
            break;
        default:
            return nullptr;
    }
    return make_fp(mgr, a);
}

namespace {

// Rounded operations: args are (rm, x[, y]).
Term_ const* fold_rounded(SymbolTag::tag op, TermManager* mgr, Symbol const* s, TermVec& args,
                          bool commutative) {
    IEEEFloat::format f = result_format(mgr, s);
    // One-operand operators have only the rounding mode and x in args, hence the size test.
    Term_ const* y = args.size() > 2 ? args[2] : nullptr;
    if (Term_ const* r = fp_eval_bin_op(op, mgr, f.exp_width, f.mant_width, args[0], args[1], y)) {
        return r;
    }
    // Sorting by id makes both operand orders build the same term: ids 7 and 4 become 4 and 7.
    // Argument 0 is the rounding mode and must stay in place, so only positions 1 and 2 are
    // swapped. The flag must be false for one-operand operators, because args[2] is read as soon
    // as it is true.
    if (commutative && args[2]->get_id() < args[1]->get_id()) {
        std::swap(args[1], args[2]);
    }
    return mgr->do_make_term(s, args);
}

// Returns null instead of rebuilding the term, so that FpEqSimpl can still order the operands
// first. The format of argument 0 is used for both operands.
template <class Holds>
Term_ const* fold_compare(TermManager* mgr, Symbol const* s, TermVec& args, Holds holds) {
    IEEEFloat::format f = fp_format(mgr, type_of(args[0]));
    IEEEFloat a, b;
    if (fp_get_number(mgr, args[0], f, a) && fp_get_number(mgr, args[1], f, b)) {
        return holds(a, b) ? mgr->make_true() : mgr->make_false();
    }
    return nullptr;
}

// Unlike fold_compare, this rebuilds the term itself when the operand is not a numeral, since a
// single operand needs no ordering.
template <class Test>
Term_ const* classify(TermManager* mgr, Symbol const* s, TermVec& args, Test test) {
    IEEEFloat a;
    if (fp_get_number(mgr, args[0], fp_format(mgr, type_of(args[0])), a)) {
        return test(a) ? mgr->make_true() : mgr->make_false();
    }
    return mgr->do_make_term(s, args);
}

// fp.min (want_min) or fp.max of two numerals; null when not folded.
Term_ const* fold_min_max(TermManager* mgr, Symbol const* s, TermVec& args, bool want_min) {
    IEEEFloat::format f = result_format(mgr, s);
    IEEEFloat a, b;
    if (!fp_get_number(mgr, args[0], f, a) || !fp_get_number(mgr, args[1], f, b)) {
        return nullptr;
    }
    // Identical terms are settled first; otherwise two equal zeros would fall through to the
    // unfolded case at the end.
    if (args[0] == args[1]) {
        return args[0];
    }
    // Swapping the references lets one pair of tests serve both operators. For max of 3 and 5, lo
    // is 5 and hi is 3, so the first test fails, the second (3 < 5) holds and the second argument,
    // 5, is returned.
    const IEEEFloat& lo = want_min ? a : b;
    const IEEEFloat& hi = want_min ? b : a;
    // For min: x when x < y or y is NaN, y when y < x or x is NaN; max mirrors.
    if (lo < hi || b.is_nan()) {
        return args[0];
    }
    // Comparisons with NaN are false, so the explicit NaN tests decide those cases. If both
    // operands are NaN, the earlier test has already returned the first.
    if (hi < lo || a.is_nan()) {
        return args[1];
    }
    return nullptr;  // +0 and -0: left to the floating-point theory
}

}  // namespace

Term_ const* FpAddSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_rounded(SymbolTag::FP_ADD, mgr, s, args, true);
}
Term_ const* FpMulSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_rounded(SymbolTag::FP_MUL, mgr, s, args, true);
}
Term_ const* FpSubSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    // Subtraction is not commutative, so the operands must keep their order.
    return fold_rounded(SymbolTag::FP_SUB, mgr, s, args, false);
}
Term_ const* FpDivSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_rounded(SymbolTag::FP_DIV, mgr, s, args, false);
}
Term_ const* FpSqrtSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_rounded(SymbolTag::FP_SQRT, mgr, s, args, false);
}
Term_ const* FpRoundToIntSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return fold_rounded(SymbolTag::FP_ROUND_TO_INT, mgr, s, args, false);
}

Term_ const* FpNegSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    IEEEFloat a;
    if (fp_get_number(mgr, args[0], result_format(mgr, s), a)) {
        // The sign of a NaN carries no meaning, so the existing term is returned and no new
        // pattern is built.
        if (a.is_nan()) {
            return args[0];
        }
        a.self_neg();
        return make_fp(mgr, a);
    }
    return mgr->do_make_term(s, args);
}

Term_ const* FpAbsSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    IEEEFloat a;
    if (fp_get_number(mgr, args[0], result_format(mgr, s), a)) {
        if (a.is_nan()) {
            return args[0];
        }
        // Clearing the sign also covers the special values: -0 becomes +0 and minus infinity
        // becomes plus infinity.
        a.set_sign(false);
        return make_fp(mgr, a);
    }
    return mgr->do_make_term(s, args);
}

Term_ const* FpMinSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* r = fold_min_max(mgr, s, args, true);
    return r ? r : mgr->do_make_term(s, args);
}

Term_ const* FpMaxSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* r = fold_min_max(mgr, s, args, false);
    return r ? r : mgr->do_make_term(s, args);
}

Term_ const* FpCastSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    IEEEFloat::format from = fp_format(mgr, type_of(args[1]));
    IEEEFloat::format to = result_format(mgr, s);
    // This needs neither a constant rounding mode nor a constant operand, because a cast to the
    // same format changes nothing.
    if (from == to) {
        return args[1];
    }
    IEEEFloat::rounding_mode mode;
    IEEEFloat a;
    if (rounding_mode_of(mgr, args[0], mode) && fp_get_number(mgr, args[1], from, a)) {
        // The mode has to be set before the format changes, since the conversion to a narrower
        // format is where rounding takes place.
        a.set_rounding_mode(mode);
        a.set_format(to);
        return make_fp(mgr, a);
    }
    return mgr->do_make_term(s, args);
}

Term_ const* FpEqSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    // This is IEEE equality, not identity of terms: +0 equals -0, and NaN differs from itself. Two
    // identical operands therefore do not justify answering true unless their value is known.
    if (Term_ const* r = fold_compare(
            mgr, s, args, [](const IEEEFloat& a, const IEEEFloat& b) { return a == b; })) {
        return r;
    }
    // Equality is symmetric, so both operand orders can share one term. The order comparisons
    // below must not do this.
    detail::order_by_id(args);
    return mgr->do_make_term(s, args);
}

Term_ const* FpLtSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* r =
        fold_compare(mgr, s, args, [](const IEEEFloat& a, const IEEEFloat& b) { return a < b; });
    return r ? r : mgr->do_make_term(s, args);
}

// This cannot be expressed as the negation of the swapped less-than: with a NaN operand both
// comparisons are false, and the negation would give true.
Term_ const* FpLeSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    Term_ const* r =
        fold_compare(mgr, s, args, [](const IEEEFloat& a, const IEEEFloat& b) { return a <= b; });
    return r ? r : mgr->do_make_term(s, args);
}

Term_ const* FpIsNaNSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return classify(mgr, s, args, [](const IEEEFloat& a) { return a.is_nan(); });
}
Term_ const* FpIsInfSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return classify(mgr, s, args, [](const IEEEFloat& a) { return a.is_inf(); });
}
Term_ const* FpIsZeroSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return classify(mgr, s, args, [](const IEEEFloat& a) { return a.is_zero(); });
}
Term_ const* FpIsSubnormalSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return classify(mgr, s, args, [](const IEEEFloat& a) { return a.is_subnormal(); });
}
// Normal excludes zeros, subnormals, infinities and NaN, so it is not simply the opposite of
// FpIsSubnormalSimpl.
Term_ const* FpIsNormalSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return classify(mgr, s, args, [](const IEEEFloat& a) { return a.is_normal(); });
}
Term_ const* FpIsNegSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    // Reads the sign bit and not an order against zero, so -0 counts as negative. NaN is excluded
    // here and in FpIsPosSimpl, so the two tests are not negations of each other.
    return classify(mgr, s, args, [](const IEEEFloat& a) { return !a.is_nan() && a.get_sign(); });
}
Term_ const* FpIsPosSimpl::operator()(TermManager* mgr, Symbol const* s, TermVec& args) {
    return classify(mgr, s, args, [](const IEEEFloat& a) { return !a.is_nan() && !a.get_sign(); });
}

}  // namespace termsimpl
}  // namespace tarn
