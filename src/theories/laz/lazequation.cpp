// Integer equations: substitution and combination keep the constant on the left-hand side.
#include "theories/laz/lazequation.h"

#include <ostream>

namespace tarn {
namespace laz {

Equation& Equation::substitute_var(int v, const Equation& s) {
    if (find(v) < 0) return *this;
    QNumber c = get_coeff(v);
    la::Equation::substitute_var(v, s, nullptr);
    if (s.has_const()) {
        c *= s.get_const();
        add_const(c);
    }
    return *this;
}

Equation& Equation::comb_with(const Equation& other, const QNumber& f) {
    Equation scaled(other);
    scaled.mult(f);
    // Merge by hand: a zero product of `mult` stays as a pair, which add_var would skip.
    Coeffs merged;
    merged.reserve(size() + scaled.size());
    auto a = begin(), ae = end();
    auto b = scaled.begin(), be = scaled.end();
    while (a != ae || b != be) {
        if (b == be || (a != ae && a->var < b->var)) {
            merged.push_back(*a++);
        } else if (a == ae || b->var < a->var) {
            merged.push_back(*b++);
        } else {
            QNumber s = a->coeff;
            s += b->coeff;
            if (!s.is_zero()) merged.emplace_back(a->var, s);
            ++a;
            ++b;
        }
    }
    raw().swap(merged);
    if (scaled.has_const()) add_const(scaled.get_const());
    return *this;
}

Equation& Equation::comb_with(const QNumber& g, const Equation& other, const QNumber& f) {
    mult(g);
    return comb_with(other, f);
}

std::ostream& operator<<(std::ostream& os, const Equation& e) { return os << e.to_str(); }

}  // namespace laz
}  // namespace tarn
