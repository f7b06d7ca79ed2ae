/*
 * Carries out the arithmetic on sparse linear rows: adding terms, scaling, choosing a basic
 * variable and replacing a variable by its defining row. Lookups bisect and substitution is a
 * single linear merge, so both depend on the terms staying sorted by variable id. Rows are built
 * up with add_var, change_basic_var brings one into normal form, and such a row can then be the
 * definition that substitute_var folds into others.
 */
#include "theories/la/laequation.h"

#include <algorithm>
#include <cassert>
#include <sstream>

namespace tarn {
namespace la {

const QNumber Equation::coeff_zero(0);

std::string rational_text(const QNumber& q) { return q.to_str(); }

Equation::Equation(const Equation& o) : basic_or_const(o.basic_or_const), coeffs(o.coeffs) {
    if (o.has_const()) {
        // The initializer copied the other row's tagged address; without a fresh allocation here
        // both destructors would delete the same constant.
        basic_or_const = reinterpret_cast<std::uintptr_t>(new QNumber(*o.const_ptr())) | 1;
    }
}

Equation& Equation::operator=(const Equation& o) {
    if (this == &o) return *this;
    coeffs = o.coeffs;
    if (o.has_const()) {
        if (has_const()) {
            *const_ptr() = *o.const_ptr();
        } else {
            // The old word is a basic mark or 0 here, so overwriting it leaks nothing.
            basic_or_const = reinterpret_cast<std::uintptr_t>(new QNumber(*o.const_ptr())) | 1;
        }
    } else {
        // Must come before the overwrite, which would lose the only pointer to an owned constant.
        free_const();
        basic_or_const = o.basic_or_const;
    }
    return *this;
}

Equation& Equation::operator=(Equation&& o) noexcept {
    if (this == &o) return *this;
    free_const();
    basic_or_const = o.basic_or_const;
    // Ownership of the constant has moved; clearing the word keeps the source's destructor from
    // deleting it.
    o.basic_or_const = 0;
    coeffs = std::move(o.coeffs);
    return *this;
}

long Equation::find(int x) const {
    auto it = std::lower_bound(coeffs.begin(), coeffs.end(), x,
                               [](const VarCoeff& a, int v) { return a.var < v; });
    if (it == coeffs.end() || it->var != x) return -1;
    return it - coeffs.begin();
}

// The result refers into the row when the term exists, so it is valid only until the terms next
// change.
const QNumber& Equation::get_coeff(int x) const {
    long i = find(x);
    return i < 0 ? coeff_zero : coeffs[i].coeff;
}

void Equation::add_var(const QNumber& c, int x) {
    if (c.is_zero()) return;
    auto it = std::lower_bound(coeffs.begin(), coeffs.end(), x,
                               [](const VarCoeff& a, int v) { return a.var < v; });
    if (it != coeffs.end() && it->var == x) {
        it->coeff += c;
        if (it->coeff.is_zero()) coeffs.erase(it);
    } else {
        // The bisection stopped at the first larger id, so inserting there keeps the order.
        coeffs.insert(it, VarCoeff(x, c));
    }
}

void Equation::add_const(const QNumber& q) {
    assert(get_basic_var() < 0);
    if (!has_const()) {
        basic_or_const = reinterpret_cast<std::uintptr_t>(new QNumber(q)) | 1;
        return;
    }
    QNumber* k = const_ptr();
    *k += q;
    if (k->is_zero()) free_const();
}

bool Equation::is_simple() const {
    if (coeffs.size() != 1) return false;
    const QNumber& c = coeffs[0].coeff;
    return c == 1 || c == -1;
}

// q must not refer to a coefficient or the constant of this row, as it would change midway through
// the loop.
Equation& Equation::mult(const QNumber& q) {
    for (VarCoeff& vc : coeffs) vc.coeff *= q;
    if (has_const()) *const_ptr() *= q;
    return *this;
}

std::vector<int> Equation::get_variables() const {
    std::vector<int> out;
    out.reserve(coeffs.size());
    for (const VarCoeff& vc : coeffs) out.push_back(vc.var);
    return out;
}

// Looks for a positive id above `after` with coefficient -1; passing an earlier result continues
// the scan. When `after` is below 1 and nothing fits, the coefficients are negated in place to
// turn a +1 into -1, and they stay negated even if the result is -1. For 2*x3 + x5 the row becomes
// -2*x3 - x5 and 5 is returned.
int Equation::guess_basic_var(int after) {
    for (const VarCoeff& vc : coeffs) {
        if (vc.var > 0 && vc.coeff == -1 && vc.var > after) return vc.var;
    }
    if (after >= 1) return -1;
    for (VarCoeff& vc : coeffs) vc.coeff.self_neg();
    for (const VarCoeff& vc : coeffs) {
        if (vc.var > 0 && vc.coeff == -1) return vc.var;
    }
    return -1;
}

void Equation::change_basic_var(int v) {
    if (get_basic_var() == v) return;
    long i = find(v);
    assert(i >= 0);
    // Scaling by -1/c gives v the coefficient -1: for v = 3, 2*x3 + 4*x5 becomes -x3 - 2*x5, read
    // as x3 = -2*x5.
    QNumber f = coeffs[i].coeff.inv();
    f.self_neg();
    for (VarCoeff& vc : coeffs) {
        vc.coeff *= f;
        vc.coeff.shrink();
    }
    coeffs[i].coeff = QNumber(-1);
    coeffs[i].coeff.shrink();
    // The mark and a constant share one word, so this frees any constant the row owned.
    set_basic_var(v);
}

// Merges both sorted term lists. With v = 2, row -x1 + 2*x2 + 6*x3 and def -x2 - 3*x3 + x4, c is
// 2: x3 cancels (6 - 6) and goes to `dropped`, x4 enters with 2, and the row becomes -x1 + 2*x4.
// Only terms are combined; the tagged word of either row is left alone.
Equation& Equation::substitute_var(int v, const Equation& def, std::vector<int>* dropped,
                                   Coeffs& scratch, QNumber* old_coeff) {
    long vi = find(v);
    assert(vi >= 0 && scratch.empty());
    // A copy, because the term it comes from is moved away below.
    const QNumber c = coeffs[vi].coeff;
    if (old_coeff) *old_coeff = c;
    const int cls = c == 1 ? 1 : (c == -1 ? -1 : 0);
    // The old terms move to the caller's scratch and the merge writes back into this row's own
    // buffer. Trading the two buffers instead would pass buffers from row to row, so a long
    // merge would land in a short row's buffer and reallocate on most pivots; this way each
    // buffer only grows (geometrically) with its own row, and the merge allocates nothing in
    // the steady state.
    for (VarCoeff& vc : coeffs) scratch.emplace_back(vc.var, std::move(vc.coeff));
    // def must be a different row, since its terms are read after this clear.
    coeffs.clear();
    const std::size_t need = scratch.size() + def.coeffs.size();
    if (coeffs.capacity() < need) coeffs.reserve(std::max(need, 2 * coeffs.capacity()));
    auto a = scratch.begin(), ae = scratch.end();
    auto b = def.coeffs.begin(), be = def.coeffs.end();
    QNumber t;  // c * d; kept across terms so that a big product reuses its storage
    // scaled(d) = c * d, computed without a multiplication for c = +-1.
    auto push_scaled = [&](int var, const QNumber& d) {
        coeffs.emplace_back(var, d);
        if (cls == -1) {
            coeffs.back().coeff.self_neg();
        } else if (cls == 0) {
            coeffs.back().coeff *= c;
            coeffs.back().coeff.shrink();
        }
    };
    while (a != ae || b != be) {
        if (b == be || (a != ae && a->var < b->var)) {
            // v is skipped on both sides without arithmetic: def holds it with -1, so c + c * (-1)
            // is 0. It is not reported in `dropped`.
            if (a->var != v) coeffs.emplace_back(a->var, std::move(a->coeff));
            ++a;
        } else if (a == ae || b->var < a->var) {
            if (b->var != v) push_scaled(b->var, b->coeff);
            ++b;
        } else {
            if (a->var != v) {
                QNumber& s = a->coeff;
                if (cls == 1) {
                    s += b->coeff;
                } else if (cls == -1) {
                    s -= b->coeff;
                } else {
                    t = b->coeff;
                    t *= c;
                    s += t;
                }
                if (s.is_zero()) {
                    if (dropped) dropped->push_back(a->var);
                } else {
                    s.shrink();
                    coeffs.emplace_back(a->var, std::move(s));
                }
            }
            ++a;
            ++b;
        }
    }
    return *this;
}

Equation& Equation::substitute_var(int v, const Equation& def, std::vector<int>* dropped) {
    Coeffs scratch;
    return substitute_var(v, def, dropped, scratch);
}

std::string Equation::to_str(bool with_basic) const {
    if (coeffs.empty() && !has_const()) return "EMPTY";
    const int b = get_basic_var();
    std::string out;
    for (const VarCoeff& vc : coeffs) {
        if (vc.var == b && !with_basic) continue;
        out += rational_text(vc.coeff);
        out += "*x";
        out += std::to_string(vc.var);
        out += " + ";
    }
    if (has_const()) {
        out += rational_text(*const_ptr());
        out += " + ";
    }
    // Cuts the trailing " + "; the text is empty when the skipped basic term was the only one.
    if (out.size() >= 3) out.resize(out.size() - 3);
    out += " = 0";
    return out;
}

}  // namespace la
}  // namespace tarn
