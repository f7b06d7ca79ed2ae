// The projections of fp::FpIcp: each narrows the interval of one term (its target) from the
// intervals of the others and returns the target when it changed it, null otherwise.
//
// Forward projections bound a result by its arguments' ends rounded outward (lower ends
// toward -inf unless the mode is known, upper ends toward +inf). Inverse projections bound an
// argument by the exact real values whose rounding lands in the result's interval: theta_round
// moves the result's end one value outward and rounds strictly beyond, which is sound under
// every rounding mode. Atom projections intersect (or exclude) in the value order, where NaN
// lies below -inf and -0 below +0; the NaN and zero rules follow the IEEE semantics of each
// predicate.
//
// Intervals are always read through domain() at the moment of use: a write may move a term's
// interval from the caller's state into the changed layer.
#include "terms/termmanager.h"
#include "theories/fpic/fpicp.h"

namespace tarn {
namespace fp {

using P = FpIcp;

lbool FpIcp::is_inf(const FpValueInterval& i) {
    const IEEEFloat& lo = i.lower();
    const IEEEFloat& hi = i.upper();
    if (val_eq(lo, hi)) return lo.is_inf() ? l_True : l_False;
    if (lo.is_nan() || lo.is_inf() || hi.is_inf()) return l_Undef;
    return l_False;
}

lbool FpIcp::get_sign(const FpValueInterval& i) {
    if (i.get_nan() != l_False) return l_Undef;
    const bool sl = i.lower().get_sign(), sh = i.upper().get_sign();
    if (sl && sh) return l_True;
    if (!sl && !sh) return l_False;
    return l_Undef;
}

bool FpIcp::contains_zero(const IEEEFloat& lo, const IEEEFloat& hi) {
    return lo.get_sign() != hi.get_sign() || lo.is_zero() || hi.is_zero();
}

IEEEFloat FpIcp::theta_round(operation op, bool for_lower, const IEEEFloat& a, const IEEEFloat& b,
                             bool perturb_a) {
    // A zero operand makes the operation exact, except that a perturbed zero end of a product
    // or quotient still admits the values that underflow to it.
    const bool additive = op == OP_ADD || op == OP_SUB;
    if ((perturb_a ? b : a).is_zero() || (additive && (perturb_a ? a : b).is_zero())) {
        IEEEFloat r(a);
        r.set_rounding_mode(for_lower ? IEEEFloat::ROUND_TOWARD_POSITIVE
                                      : IEEEFloat::ROUND_TOWARD_NEGATIVE);
        apply_op(r, op, b);
        return r;
    }
    IEEEFloat pa(a), pb(b);
    IEEEFloat& p = perturb_a ? pa : pb;
    if (for_lower)
        next_down(p);
    else
        next_up(p);
    IEEEFloat up(pa);
    up.set_rounding_mode(IEEEFloat::ROUND_TOWARD_POSITIVE);
    apply_op(up, op, pb);
    IEEEFloat down(pa);
    down.set_rounding_mode(IEEEFloat::ROUND_TOWARD_NEGATIVE);
    apply_op(down, op, pb);
    if (val_eq(up, down)) {
        if (up.is_inf() || up.is_nan()) return up;
        if (for_lower)
            step_up(up);
        else
            step_down(up);
        return up;
    }
    return for_lower ? up : down;
}

namespace {

lbool neg_lbool(lbool s) {
    if (s == l_True) return l_False;
    if (s == l_False) return l_True;
    return l_Undef;
}

bool both_zero(const IEEEFloat& a, const IEEEFloat& b) { return a.is_zero() && b.is_zero(); }

// Both ends have one sign bit and neither is a zero.
bool excludes_zero(const FpValueInterval& i) {
    return i.lower().get_sign() == i.upper().get_sign() && !i.lower().is_zero() &&
           !i.upper().is_zero();
}

}  // namespace

// ---- forward arithmetic --------------------------------------------------------------------

Term_ const* FpIcp::add_sub_direct(const ProjData& d, bool sub) {
    const operation op = sub ? OP_SUB : OP_ADD;
    Term_ const* t = d.term;
    if (is_nan(domain(t))) return check_op_conflict(op, t, d, true);
    const FpValueInterval& X = domain(d.x);
    const FpValueInterval& Y = domain(d.y);
    if (is_nan(X) || is_nan(Y)) {
        set_nan(t, true);
        return t;
    }
    if (X.get_nan() != l_False || Y.get_nan() != l_False) return nullptr;
    const lbool ix = is_inf(X), iy = is_inf(Y);
    const lbool sx = get_sign(X);
    const lbool sy = sub ? neg_lbool(get_sign(Y)) : get_sign(Y);
    auto inf = [](lbool s) { return s == l_True ? SPECIAL_MINUS_INF : SPECIAL_PLUS_INF; };
    if (ix == l_True) {
        if (iy == l_True) return check_set_special(t, sx == sy ? inf(sx) : SPECIAL_NAN);
        if (iy == l_False) return check_set_special(t, inf(sx));
        if (sx == sy) return check_set_special(t, inf(sx));
    } else if (iy == l_True) {
        if (ix == l_False || sx == sy) return check_set_special(t, inf(sy));
    }
    IEEEFloat lo(X.lower());
    lo.set_rounding_mode(get_rounding(d.rounding, true));
    IEEEFloat hi(X.upper());
    hi.set_rounding_mode(get_rounding(d.rounding, false));
    if (sub) {
        lo -= Y.upper();
        hi -= Y.lower();
    } else {
        lo += Y.lower();
        hi += Y.upper();
    }
    bool raised = false;
    const FpValueInterval& T = domain(t);
    if (!lo.is_nan() && val_lt(T.lower(), lo)) {
        const bool never_nan = ix == l_False || iy == l_False || (sx == sy && sx != l_Undef);
        if (!T.lower().is_nan() || never_nan) {
            set_lower(t, lo);
            raised = true;
        }
    }
    if (!hi.is_nan() && val_lt(hi, domain(t).upper())) {
        set_upper(t, hi);
        return t;
    }
    return raised ? t : check_op_conflict(op, t, d, true);
}

Term_ const* FpIcp::proj_add_direct(const ProjData& d) { return add_sub_direct(d, false); }
Term_ const* FpIcp::proj_sub_direct(const ProjData& d) { return add_sub_direct(d, true); }

Term_ const* FpIcp::proj_mul_direct(const ProjData& d) {
    Term_ const* t = d.term;
    if (is_nan(domain(t))) return check_op_conflict(OP_MUL, t, d, true);
    const FpValueInterval& X = domain(d.x);
    const FpValueInterval& Y = domain(d.y);
    if (is_nan(X) || is_nan(Y)) {
        set_nan(t, true);
        return t;
    }
    if (X.get_nan() != l_False || Y.get_nan() != l_False) return nullptr;
    const lbool ix = is_inf(X), iy = is_inf(Y);
    const lbool sx = get_sign(X), sy = get_sign(Y);
    const specialval sgn = sx == sy ? SPECIAL_PLUS_INF : SPECIAL_MINUS_INF;
    const specialval zsgn = sx == sy ? SPECIAL_PLUS_ZERO : SPECIAL_MINUS_ZERO;
    bool zero_rule = true;
    if (ix == l_True && iy == l_True) return check_set_special(t, sgn);
    if (ix == l_True || iy == l_True) {
        // One side is an infinity: the other side's zeros decide.
        const FpValueInterval& O = ix == l_True ? Y : X;
        const lbool so = ix == l_True ? sy : sx;
        if (excludes_zero(O)) {
            if (so != l_Undef) return check_set_special(t, sgn);
            zero_rule = false;
        } else if (both_zero(O.lower(), O.upper())) {
            return check_set_special(t, SPECIAL_NAN);
        }
    }
    if (zero_rule && sx != l_Undef && sy != l_Undef) {
        if ((ix == l_False && both_zero(Y.lower(), Y.upper())) ||
            (iy == l_False && both_zero(X.lower(), X.upper())))
            return check_set_special(t, zsgn);
    }
    const IEEEFloat::rounding_mode ml = get_rounding(d.rounding, true);
    const IEEEFloat::rounding_mode mu = get_rounding(d.rounding, false);
    auto prod = [](const IEEEFloat& a, const IEEEFloat& b, IEEEFloat::rounding_mode m) {
        IEEEFloat r(a);
        r.set_rounding_mode(m);
        r *= b;
        return r;
    };
    IEEEFloat lo = prod(X.lower(), Y.lower(), ml);
    lo = get_min(lo, prod(X.lower(), Y.upper(), ml));
    lo = get_min(lo, prod(X.upper(), Y.lower(), ml));
    lo = get_min(lo, prod(X.upper(), Y.upper(), ml));
    IEEEFloat hi = prod(X.upper(), Y.upper(), mu);
    hi = get_max(hi, prod(X.upper(), Y.lower(), mu));
    hi = get_max(hi, prod(X.lower(), Y.upper(), mu));
    hi = get_max(hi, prod(X.lower(), Y.lower(), mu));
    const bool may_nan = (ix != l_False && contains_zero(Y.lower(), Y.upper())) ||
                         (iy != l_False && contains_zero(X.lower(), X.upper()));
    bool raised = false;
    const FpValueInterval& T = domain(t);
    if (!lo.is_nan() && val_lt(T.lower(), lo) && (!T.lower().is_nan() || !may_nan)) {
        set_lower(t, lo);
        raised = true;
    }
    // An inf * 0 corner (lo is then NaN) hides the zeros of the products around it: it bounds
    // neither end.
    if (!lo.is_nan() && !hi.is_nan() && val_lt(hi, domain(t).upper())) {
        set_upper(t, hi);
        return t;
    }
    return raised ? t : check_op_conflict(OP_MUL, t, d, true);
}

Term_ const* FpIcp::proj_div_direct(const ProjData& d) {
    Term_ const* t = d.term;
    if (is_nan(domain(t))) return check_op_conflict(OP_DIV, t, d, true);
    const FpValueInterval& X = domain(d.x);
    const FpValueInterval& Y = domain(d.y);
    if (is_nan(X) || is_nan(Y)) {
        set_nan(t, true);
        return t;
    }
    if (X.get_nan() != l_False || Y.get_nan() != l_False) return nullptr;
    const lbool ix = is_inf(X), iy = is_inf(Y);
    const lbool sx = get_sign(X), sy = get_sign(Y);
    // inf / inf is NaN: an infinite side fixes the result only when the other side is finite.
    if (ix == l_True) {
        if (iy == l_True) return check_set_special(t, SPECIAL_NAN);
        if (sy != l_Undef && iy == l_False)
            return check_set_special(t, sx == sy ? SPECIAL_PLUS_INF : SPECIAL_MINUS_INF);
    } else if (iy == l_True) {
        if (sx != l_Undef && ix == l_False)
            return check_set_special(t, sx == sy ? SPECIAL_PLUS_ZERO : SPECIAL_MINUS_ZERO);
    }
    if (excludes_zero(Y)) {
        if (X.singleton() && X.lower().is_zero() && sx != l_Undef && sy != l_Undef)
            return check_set_special(t, sx == sy ? SPECIAL_PLUS_ZERO : SPECIAL_MINUS_ZERO);
        const IEEEFloat::rounding_mode ml = get_rounding(d.rounding, true);
        const IEEEFloat::rounding_mode mu = get_rounding(d.rounding, false);
        auto quot = [](const IEEEFloat& a, const IEEEFloat& b, IEEEFloat::rounding_mode m) {
            IEEEFloat r(a);
            r.set_rounding_mode(m);
            r /= b;
            return r;
        };
        IEEEFloat lo = quot(X.lower(), Y.lower(), ml);
        lo = get_min(lo, quot(X.lower(), Y.upper(), ml));
        lo = get_min(lo, quot(X.upper(), Y.lower(), ml));
        lo = get_min(lo, quot(X.upper(), Y.upper(), ml));
        IEEEFloat hi = quot(X.upper(), Y.upper(), mu);
        hi = get_max(hi, quot(X.upper(), Y.lower(), mu));
        hi = get_max(hi, quot(X.lower(), Y.upper(), mu));
        hi = get_max(hi, quot(X.lower(), Y.lower(), mu));
        // An inf / inf corner hides the zeros of the quotients around it (finite by infinite,
        // of either sign): it bounds neither end.
        if (lo.is_nan()) return check_op_conflict(OP_DIV, t, d, true);
        bool raised = false;
        if (val_lt(domain(t).lower(), lo)) {
            set_lower(t, lo);
            raised = true;
        }
        if (!hi.is_nan() && val_lt(hi, domain(t).upper())) {
            set_upper(t, hi);
            return t;
        }
        return raised ? t : check_op_conflict(OP_DIV, t, d, true);
    }
    if (Y.singleton()) {
        // Divided by a zero: 0 / 0 is NaN, anything else an infinity of the signs' product.
        if (both_zero(X.lower(), X.upper())) return check_set_special(t, SPECIAL_NAN);
        if (sx != l_Undef && sy != l_Undef && excludes_zero(X))
            return check_set_special(t, sx == sy ? SPECIAL_PLUS_INF : SPECIAL_MINUS_INF);
    }
    return check_op_conflict(OP_DIV, t, d, true);
}

// ---- inverse arithmetic --------------------------------------------------------------------

// Target v, other argument w. For the multiplicative ones the divisor must exclude zero.
Term_ const* FpIcp::inverse_frame(Proj kind, const ProjData& d) {
    // x = t - y (add), x = t + y, y = x - t (sub), x = t / y (mul), x = t * y, y = x / t (div).
    const bool second = kind == PROJ_SUB_INV2 || kind == PROJ_DIV_INV2;
    Term_ const* v = second ? d.y : d.x;
    Term_ const* w = second ? d.x : d.y;
    const operation op = kind == PROJ_ADD_INV1                            ? OP_ADD
                         : kind == PROJ_MUL_INV1                          ? OP_MUL
                         : kind == PROJ_DIV_INV1 || kind == PROJ_DIV_INV2 ? OP_DIV
                                                                          : OP_SUB;
    const bool multiplicative = op == OP_MUL || op == OP_DIV;
    Term_ const* divisor = kind == PROJ_DIV_INV2 ? d.term : d.y;
    if (is_nan(domain(v)) || is_nan(domain(d.term)) || is_nan(domain(w)))
        return check_op_conflict(op, v, d, false);
    if (domain(d.term).get_nan() != l_False || domain(w).get_nan() != l_False) return nullptr;
    if (multiplicative && !excludes_zero(domain(divisor)))
        return check_op_conflict(op, v, d, false);
    const FpValueInterval& T = domain(d.term);
    const FpValueInterval& W = domain(w);
    IEEEFloat lo, hi;
    if (!multiplicative) {
        // (a, b, perturb_a) of the lower and upper computation, and the zero rule.
        const IEEEFloat *la, *lb, *ua, *ub;
        operation top;
        bool perturb_a = true, lo_dir = true, hi_dir = false;
        if (op == OP_ADD) {  // x = t - y
            top = OP_SUB, la = &T.lower(), lb = &W.upper(), ua = &T.upper(), ub = &W.lower();
        } else if (!second) {  // x = t + y
            top = OP_ADD, la = &T.lower(), lb = &W.lower(), ua = &T.upper(), ub = &W.upper();
        } else {  // y = x - t, t perturbed, directions as the table gives them
            top = OP_SUB, la = &W.lower(), lb = &T.upper(), ua = &W.upper(), ub = &T.lower();
            perturb_a = false, lo_dir = false, hi_dir = true;
        }
        const FpSpecials& sp = specials(T.get_format());
        lo = both_zero(*la, *lb) ? sp.minus_zero : theta_round(top, lo_dir, *la, *lb, perturb_a);
        hi = both_zero(*ua, *ub) ? sp.plus_zero : theta_round(top, hi_dir, *ua, *ub, perturb_a);
    } else {
        const operation cop = op == OP_DIV ? OP_MUL : OP_DIV;
        IEEEFloat c[4];
        if (!second) {  // x = t / w (mul) or x = t * y (div)
            c[0] = theta_round(cop, true, T.lower(), W.lower(), true);
            c[1] = theta_round(cop, true, T.lower(), W.upper(), true);
            c[2] = theta_round(cop, false, T.upper(), W.lower(), true);
            c[3] = theta_round(cop, false, T.upper(), W.upper(), true);
        } else {  // y = x / t
            c[0] = theta_round(OP_DIV, true, W.lower(), T.lower(), false);
            c[1] = theta_round(OP_DIV, true, W.upper(), T.lower(), false);
            c[2] = theta_round(OP_DIV, false, W.lower(), T.upper(), false);
            c[3] = theta_round(OP_DIV, false, W.upper(), T.upper(), false);
        }
        lo = c[0];
        hi = c[0];
        for (int k = 1; k < 4; ++k) {
            lo = get_min(lo, c[k]);
            hi = get_max(hi, c[k]);
        }
        // A NaN corner (0 * inf, inf / inf) bounds nothing; the maximum would skip it, as NaN
        // is the lowest value, and keep a bound the NaN corner's neighbours do not justify.
        if (lo.is_nan()) hi = lo;
        // y = x / t: a zero y gives an infinite t, a case the corners do not see.
        if (kind == PROJ_DIV_INV2 && !lo.is_nan() && is_inf(T) != l_False) {
            const FpSpecials& sp = specials(T.get_format());
            if (val_lt(sp.minus_zero, lo)) lo = sp.minus_zero;
            if (val_lt(hi, sp.plus_zero)) hi = sp.plus_zero;
        }
    }
    bool raised = false;
    if (!lo.is_nan() && val_lt(domain(v).lower(), lo)) {
        set_lower(v, lo);
        raised = true;
    }
    if (!hi.is_nan() && val_lt(hi, domain(v).upper())) {
        set_upper(v, hi);
        return v;
    }
    return raised ? v : check_op_conflict(op, v, d, false);
}

// ---- cast and negation ---------------------------------------------------------------------

Term_ const* FpIcp::proj_cast_direct(const ProjData& d) {
    Term_ const* t = d.term;
    if (is_nan(domain(t))) return check_cast_conflict(t, d, true);
    const FpValueInterval& X = domain(d.x);
    if (is_nan(X)) {
        set_nan(t, true);
        return t;
    }
    const IEEEFloat::format f = term_format(t);
    IEEEFloat lo(X.lower());
    lo.set_rounding_mode(get_rounding(d.rounding, true));
    lo.set_format(f);
    IEEEFloat hi(X.upper());
    hi.set_rounding_mode(get_rounding(d.rounding, false));
    hi.set_format(f);
    bool any = false;
    if (domain(t).get_nan() == l_Undef && X.get_nan() == l_False) {
        set_nan(t, false);
        any = true;
    }
    if (!lo.is_nan() && val_lt(domain(t).lower(), lo)) {
        set_lower(t, lo);
        any = true;
    }
    if (!hi.is_nan() && val_lt(hi, domain(t).upper())) {
        set_upper(t, hi);
        any = true;
    }
    return any ? t : check_cast_conflict(t, d, true);
}

Term_ const* FpIcp::proj_cast_inv(const ProjData& d) {
    Term_ const* x = d.x;
    if (is_nan(domain(x))) return check_cast_conflict(x, d, false);
    const FpValueInterval& T = domain(d.term);
    if (is_nan(T)) {
        set_nan(x, true);
        return x;
    }
    const IEEEFloat::format f = term_format(x);
    // An end at NaN or an infinity gives no bound: stepping past it is not defined.
    const bool lo_ok = !T.lower().is_nan() && !(T.lower().is_inf() && T.lower().get_sign());
    const bool hi_ok = !(T.upper().is_inf() && !T.upper().get_sign()) && !T.upper().is_nan();
    IEEEFloat lo, hi;
    if (lo_ok) {
        lo = T.lower();
        lo.packed_next(false);
        lo.set_rounding_mode(IEEEFloat::ROUND_TOWARD_NEGATIVE);
        lo.set_format(f);
    }
    if (hi_ok) {
        hi = T.upper();
        hi.packed_next(true);
        hi.set_rounding_mode(IEEEFloat::ROUND_TOWARD_POSITIVE);
        hi.set_format(f);
    }
    bool any = false;
    if (domain(x).get_nan() == l_Undef && T.get_nan() == l_False) {
        set_nan(x, false);
        any = true;
    }
    if (lo_ok && !lo.is_nan() && val_lt(domain(x).lower(), lo)) {
        set_lower(x, lo);
        any = true;
    }
    if (hi_ok && !hi.is_nan() && val_lt(hi, domain(x).upper())) {
        set_upper(x, hi);
        any = true;
    }
    return any ? x : check_cast_conflict(x, d, false);
}

Term_ const* FpIcp::proj_neg_direct(const ProjData& d) {
    Term_ const* t = d.term;
    if (is_nan(domain(t))) {
        const FpValueInterval& X = domain(d.x);
        if (!X.singleton()) return nullptr;
        IEEEFloat v(X.lower());
        v.self_neg();
        const FpValueInterval& T = domain(t);
        if (val_le(T.lower(), v) && val_le(v, T.upper())) {
            if (T.singleton()) return nullptr;
            FpValueInterval& w = get_domain(t);
            w.lower() = v;
            w.upper() = v;
            return t;
        }
        set_empty(t);
        return t;
    }
    const FpValueInterval& X = domain(d.x);
    if (is_nan(X)) {
        set_nan(t, true);
        return t;
    }
    IEEEFloat lo(X.upper());
    lo.self_neg();
    IEEEFloat hi(X.lower());
    hi.self_neg();
    bool raised = false;
    if (X.get_nan() == l_False && !lo.is_nan() && val_lt(domain(t).lower(), lo)) {
        set_lower(t, lo);
        raised = true;
    }
    if (!hi.is_nan() && val_lt(hi, domain(t).upper())) {
        set_upper(t, hi);
        return t;
    }
    return raised ? t : check_neg_conflict(t, d, true);
}

// ---- equality and comparison atoms --------------------------------------------------------

// Narrows x to its intersection with [lo, hi]; returns x when anything changed.
Term_ const* FpIcp::intersect(Term_ const* x, const IEEEFloat& lo, const IEEEFloat& hi) {
    bool any = false;
    if (val_lt(domain(x).lower(), lo)) {
        set_lower(x, lo);
        any = true;
    }
    if (val_lt(hi, domain(x).upper())) {
        set_upper(x, hi);
        any = true;
    }
    return any ? x : nullptr;
}

Term_ const* FpIcp::proj_eq_arg1(const ProjData& d) {
    Term_ const* x = d.x;
    const FpValueInterval& Y = domain(d.y);
    if (is_nan(domain(x))) {
        if (Y.get_nan() == l_False) {
            set_empty(x);
            return x;
        }
        return nullptr;
    }
    if (is_nan(Y)) {
        set_nan(x, true);
        return x;
    }
    bool any = false;
    if (domain(x).get_nan() == l_Undef && Y.get_nan() == l_False) {
        set_nan(x, false);
        any = true;
    }
    const IEEEFloat lo(Y.lower()), hi(Y.upper());
    return intersect(x, lo, hi) || any ? x : nullptr;
}

// Shared start of the order projections onto `t` with `other` on the far side: a NaN
// `other` empties t, a NaN t gains nothing, and an open NaN flag of t is cleared only when
// `strict_nan`. Returns true when that settles the projection, its result in `out`; `any`
// tells whether the flag was cleared.
bool FpIcp::order_prelude(Term_ const* t, Term_ const* other, bool strict_nan, bool& any,
                          Term_ const*& out) {
    out = nullptr;
    if (is_nan(domain(other))) {
        set_empty(t);
        out = t;
        return true;
    }
    if (is_nan(domain(t))) return true;
    any = false;
    if (domain(t).get_nan() == l_Undef) {
        if (!strict_nan) return true;
        set_nan(t, false);
        any = true;
    }
    return false;
}

Term_ const* FpIcp::proj_fpeq_arg1(const ProjData& d) {
    Term_ const* x = d.x;
    bool any;
    Term_ const* out;
    if (order_prelude(x, d.y, true, any, out)) return out;
    const FpValueInterval& Y = domain(d.y);
    const FpSpecials& sp = specials(Y.get_format());
    const IEEEFloat& lo = Y.lower().is_zero() ? sp.minus_zero : Y.lower();
    const IEEEFloat& hi = Y.upper().is_zero() ? sp.plus_zero : Y.upper();
    return intersect(x, lo, hi) || any ? x : nullptr;
}

Term_ const* FpIcp::do_proj_eq_neg_arg1(const ProjData& d, bool fp) {
    Term_ const* x = d.x;
    const FpValueInterval& Y = domain(d.y);
    if (is_nan(domain(x))) {
        if (is_nan(Y)) {
            set_empty(x);
            return x;
        }
        return nullptr;
    }
    if (is_nan(Y)) {
        if (domain(x).get_nan() != l_False) {
            set_nan(x, false);
            return x;
        }
        return nullptr;
    }
    if (Y.get_nan() != l_False || !Y.singleton()) return nullptr;
    const IEEEFloat v(Y.lower());
    bool any = false;
    if (fp && v.is_zero()) {
        const FpSpecials& sp = specials(v.get_format());
        if (domain(x).lower().is_zero()) {
            set_lower(x, sp.min_sub);
            any = true;
        }
        if (domain(x).upper().is_zero()) {
            set_upper(x, sp.neg_min_sub);
            any = true;
        }
        return any ? x : nullptr;
    }
    if (val_eq(domain(x).lower(), v)) {
        IEEEFloat s(v);
        step_up(s);
        set_lower(x, s);
        any = true;
    }
    if (val_eq(domain(x).upper(), v)) {
        IEEEFloat s(v);
        step_down(s);
        set_upper(x, s);
        any = true;
    }
    return any ? x : nullptr;
}

Term_ const* FpIcp::proj_fpeq_neg_arg1(const ProjData& d) {
    if (domain(d.x).get_nan() != l_False || domain(d.y).get_nan() != l_False) return nullptr;
    return do_proj_eq_neg_arg1(d, true);
}

// x < y (or x <= y with `le`): x's upper end moves below y's upper end.
Term_ const* FpIcp::do_proj_lt_arg1(const ProjData& d, bool strict_nan) {
    Term_ const* x = d.x;
    bool any;
    Term_ const* out;
    if (order_prelude(x, d.y, strict_nan, any, out)) return out;
    IEEEFloat u(domain(d.y).upper());
    next_down(u);
    if (val_lt(u, domain(x).upper())) {
        set_upper(x, u);
        return x;
    }
    return any ? x : nullptr;
}

Term_ const* FpIcp::do_proj_lt_arg2(const ProjData& d, bool strict_nan) {
    Term_ const* y = d.y;
    bool any;
    Term_ const* out;
    if (order_prelude(y, d.x, strict_nan, any, out)) return out;
    IEEEFloat l(domain(d.x).lower());
    next_up(l);
    if (val_lt(domain(y).lower(), l)) {
        set_lower(y, l);
        return y;
    }
    return any ? y : nullptr;
}

Term_ const* FpIcp::do_proj_le_arg1(const ProjData& d, bool strict_nan) {
    Term_ const* x = d.x;
    bool any;
    Term_ const* out;
    if (order_prelude(x, d.y, strict_nan, any, out)) return out;
    const FpValueInterval& Y = domain(d.y);
    const IEEEFloat& u = Y.upper().is_zero() ? specials(Y.get_format()).plus_zero : Y.upper();
    if (val_lt(u, domain(x).upper())) {
        set_upper(x, u);
        return x;
    }
    return any ? x : nullptr;
}

Term_ const* FpIcp::do_proj_le_arg2(const ProjData& d, bool strict_nan) {
    Term_ const* y = d.y;
    bool any;
    Term_ const* out;
    if (order_prelude(y, d.x, strict_nan, any, out)) return out;
    const FpValueInterval& X = domain(d.x);
    const IEEEFloat& l = X.lower().is_zero() ? specials(X.get_format()).minus_zero : X.lower();
    if (val_lt(domain(y).lower(), l)) {
        set_lower(y, l);
        return y;
    }
    return any ? y : nullptr;
}

// ---- classification atoms ------------------------------------------------------------------

Term_ const* FpIcp::proj_classify(Proj p, const ProjData& d) {
    Term_ const* x = d.x;
    const lbool nan = domain(x).get_nan();
    if (p == PROJ_ISNAN) {
        if (nan == l_True) return nullptr;
        if (nan == l_False)
            set_empty(x);
        else
            set_nan(x, true);
        return x;
    }
    if (p == PROJ_ISNAN_NEG) {
        if (nan == l_True) {
            set_empty(x);
            return x;
        }
        if (nan == l_Undef) {
            set_nan(x, false);
            return x;
        }
        return nullptr;
    }
    const bool positive =
        p == PROJ_ISINF || p == PROJ_ISZERO || p == PROJ_ISSUBNORMAL || p == PROJ_ISNORMAL;
    bool any = false;
    if (positive) {
        if (nan == l_True) {
            set_empty(x);
            return x;
        }
        if (nan == l_Undef) {
            set_nan(x, false);
            any = true;
        }
    } else if (nan != l_False) {
        return nullptr;
    }
    const FpValueInterval& X = domain(x);
    const FpSpecials& sp = specials(X.get_format());
    // Each end is tested against X as read here; new ends are written at the end.
    const IEEEFloat lo0(X.lower()), hi0(X.upper());
    const IEEEFloat* lo = &lo0;
    const IEEEFloat* hi = &hi0;
    auto lt = [](const IEEEFloat& a, const IEEEFloat& b) { return val_lt(a, b); };
    switch (p) {
        case PROJ_ISZERO:
            if (lt(lo0, sp.minus_zero)) lo = &sp.minus_zero;
            if (lt(sp.plus_zero, hi0)) hi = &sp.plus_zero;
            break;
        case PROJ_ISZERO_NEG:
            if (lo0.is_zero()) lo = &sp.min_sub;
            if (hi0.is_zero()) hi = &sp.neg_min_sub;
            break;
        case PROJ_ISINF:
            if (lt(lo0, sp.minus_inf)) lo = &sp.minus_inf;
            if (lt(hi0, sp.plus_inf) && !hi0.is_inf()) hi = &sp.minus_inf;
            if (lt(sp.minus_inf, lo0) && !lo0.is_inf()) lo = &sp.plus_inf;
            break;
        case PROJ_ISINF_NEG:
            if (lt(lo0, sp.neg_max_norm)) lo = &sp.neg_max_norm;
            if (lt(sp.max_norm, hi0)) hi = &sp.max_norm;
            break;
        case PROJ_ISSUBNORMAL:
            if (lt(lo0, sp.neg_max_sub)) lo = &sp.neg_max_sub;
            if (lt(sp.max_sub, hi0)) hi = &sp.max_sub;
            if (lo0.is_zero()) lo = &sp.min_sub;
            if (hi0.is_zero()) hi = &sp.neg_min_sub;
            break;
        case PROJ_ISSUBNORMAL_NEG:
            if (lt(sp.neg_max_sub, lo0) && lt(lo0, sp.minus_zero)) lo = &sp.minus_zero;
            if (lt(sp.plus_zero, lo0) && lt(lo0, sp.min_norm)) lo = &sp.min_norm;
            if (lt(sp.neg_min_norm, hi0) && lt(hi0, sp.minus_zero)) hi = &sp.neg_min_norm;
            if (lt(sp.plus_zero, hi0) && lt(hi0, sp.max_sub)) hi = &sp.plus_zero;
            break;
        case PROJ_ISNORMAL:
            if (!lo0.get_sign()) {
                if (lt(lo0, sp.min_norm)) lo = &sp.min_norm;
            } else if (lt(lo0, sp.neg_max_norm)) {
                lo = &sp.neg_max_norm;
            } else if (lt(sp.neg_min_norm, lo0)) {
                lo = &sp.min_norm;
            }
            if (!hi0.get_sign()) {
                if (lt(sp.max_norm, hi0))
                    hi = &sp.max_norm;
                else if (lt(hi0, sp.min_norm))
                    hi = &sp.neg_min_norm;
            } else if (lt(sp.neg_min_norm, hi0)) {
                hi = &sp.neg_min_norm;
            }
            break;
        case PROJ_ISNORMAL_NEG:
            if (lt(sp.minus_inf, lo0) && lt(lo0, sp.neg_max_sub)) lo = &sp.neg_max_sub;
            if (lt(hi0, sp.neg_max_sub)) hi = &sp.minus_inf;
            if (lt(sp.max_sub, hi0) && lt(hi0, sp.plus_inf)) hi = &sp.max_sub;
            if (lt(sp.max_sub, lo0)) lo = &sp.plus_inf;
            break;
        default:
            assert(false);
    }
    if (lo != &lo0) {
        set_lower(x, *lo);
        any = true;
    }
    if (hi != &hi0) {
        set_upper(x, *hi);
        any = true;
    }
    return any ? x : nullptr;
}

// ---- dispatch ------------------------------------------------------------------------------

// A comparison of a term with itself only says whether the term is NaN (or nothing, or
// nothing possible). Narrowed as two intervals it would creep one value per pass (x < x), or
// leave the search to split the term down to one value before a conflict (not fp.eq(x, x)).
Term_ const* FpIcp::proj_self_order(Proj p, const ProjData& d) {
    switch (p) {
        case PROJ_EQ_NEG_ARG1:
        case PROJ_EQ_NEG_ARG2:
        case PROJ_LT_ARG1:
        case PROJ_LT_ARG2:
            if (domain(d.x).is_empty()) return nullptr;
            set_empty(d.x);
            return d.x;
        case PROJ_FPEQ_ARG1:
        case PROJ_FPEQ_ARG2:
        case PROJ_LE_ARG1:
        case PROJ_LE_ARG2:
            return proj_classify(PROJ_ISNAN_NEG, d);
        case PROJ_FPEQ_NEG_ARG1:
        case PROJ_FPEQ_NEG_ARG2:
        case PROJ_LE_NEG_ARG1:
        case PROJ_LE_NEG_ARG2:
            return proj_classify(PROJ_ISNAN, d);
        default:
            return nullptr;  // x = x and not (x < x) hold
    }
}

Term_ const* FpIcp::apply(Proj p, const ProjData& d) {
    ProjData s;  // exchanged data
    if (p >= PROJ_EQ_ARG1 && p <= PROJ_LE_NEG_ARG2 && d.x == d.y) return proj_self_order(p, d);
    switch (p) {
        case PROJ_NEG_DIRECT:
            return proj_neg_direct(d);
        case PROJ_NEG_INV:
            s = d, s.term = d.x, s.x = d.term;
            return proj_neg_direct(s);
        case PROJ_ADD_DIRECT:
            return proj_add_direct(d);
        case PROJ_ADD_INV1:
            return inverse_frame(PROJ_ADD_INV1, d);
        case PROJ_ADD_INV2:
            s = d, s.x = d.y, s.y = d.x;
            return inverse_frame(PROJ_ADD_INV1, s);
        case PROJ_SUB_DIRECT:
            return proj_sub_direct(d);
        case PROJ_SUB_INV1:
        case PROJ_SUB_INV2:
            return inverse_frame(p, d);
        case PROJ_MUL_DIRECT:
            return proj_mul_direct(d);
        case PROJ_MUL_INV1:
            return inverse_frame(PROJ_MUL_INV1, d);
        case PROJ_MUL_INV2:
            s = d, s.x = d.y, s.y = d.x;
            return inverse_frame(PROJ_MUL_INV1, s);
        case PROJ_DIV_DIRECT:
            return proj_div_direct(d);
        case PROJ_DIV_INV1:
        case PROJ_DIV_INV2:
            return inverse_frame(p, d);
        case PROJ_CAST_DIRECT:
            return proj_cast_direct(d);
        case PROJ_CAST_INV:
            return proj_cast_inv(d);
        case PROJ_EQ_ARG1:
            return proj_eq_arg1(d);
        case PROJ_EQ_ARG2:
            s = d, s.x = d.y, s.y = d.x;
            return proj_eq_arg1(s);
        case PROJ_EQ_NEG_ARG1:
            return do_proj_eq_neg_arg1(d, false);
        case PROJ_EQ_NEG_ARG2:
            s = d, s.x = d.y, s.y = d.x;
            return do_proj_eq_neg_arg1(s, false);
        case PROJ_FPEQ_ARG1:
            return proj_fpeq_arg1(d);
        case PROJ_FPEQ_ARG2:
            s = d, s.x = d.y, s.y = d.x;
            return proj_fpeq_arg1(s);
        case PROJ_FPEQ_NEG_ARG1:
            return proj_fpeq_neg_arg1(d);
        case PROJ_FPEQ_NEG_ARG2:
            s = d, s.x = d.y, s.y = d.x;
            return proj_fpeq_neg_arg1(s);
        case PROJ_LT_ARG1:
            return do_proj_lt_arg1(d, true);
        case PROJ_LT_ARG2:
            return do_proj_lt_arg2(d, true);
        case PROJ_LE_ARG1:
            return do_proj_le_arg1(d, true);
        case PROJ_LE_ARG2:
            return do_proj_le_arg2(d, true);
        // not (x < y) is y <= x; not (x <= y) is y < x; both only when neither side is NaN.
        case PROJ_LT_NEG_ARG1:
        case PROJ_LT_NEG_ARG2:
        case PROJ_LE_NEG_ARG1:
        case PROJ_LE_NEG_ARG2: {
            if (domain(d.x).get_nan() != l_False || domain(d.y).get_nan() != l_False)
                return nullptr;
            s = d, s.x = d.y, s.y = d.x;
            // Exchanged, the target x (arg1) is the second argument of the opposite relation.
            switch (p) {
                case PROJ_LT_NEG_ARG1:
                    return do_proj_le_arg2(s, false);
                case PROJ_LT_NEG_ARG2:
                    return do_proj_le_arg1(s, false);
                case PROJ_LE_NEG_ARG1:
                    return do_proj_lt_arg2(s, false);
                default:
                    return do_proj_lt_arg1(s, false);
            }
        }
        default:
            return proj_classify(p, d);
    }
}

}  // namespace fp
}  // namespace tarn
