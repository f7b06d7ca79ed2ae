// Elimination of real variables through the asserted equalities. The integer checks only
// understand constraints over integer variables; a real variable that an equality ties to
// other terms is replaced by its definition, so that what remains over integers (an equation
// with no integer solution, an inequality to round) is seen. The definitions follow the
// constraint stack: one entry per mixed equality, added by the equality check in stack order
// and dropped when its constraint is popped. Every derived constraint names the equalities
// behind it, so its conflicts explain themselves through the original atoms.
#include <algorithm>
#include <memory>

#include "terms/termmanager.h"
#include "theories/laz/lazsolver.h"

namespace tarn {
namespace laz {

namespace {

void add_unique(std::vector<int>& ids, int id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

}  // namespace

bool Solver::substitute_real_defs(Equation& e, std::vector<int>* sources) const {
    if (real_def_of_var.empty()) return false;
    bool changed = false;
    // A definition mentions only variables defined later, so taking the earliest defined
    // variable each time ends.
    for (;;) {
        std::size_t best = real_defs.size();
        for (const la::Equation::VarCoeff& vc : e) {
            if (vc.coeff.is_zero()) continue;
            auto it = real_def_of_var.find(vc.var);
            if (it != real_def_of_var.end() && it->second < best) best = it->second;
        }
        if (best == real_defs.size()) return changed;
        const RealDef& d = real_defs[best];
        e.substitute_var(d.var, d.def);
        for (int id : d.sources) add_unique(*sources, id);
        changed = true;
    }
}

bool Solver::add_real_equality(int c, const la::LinearTerm& t, Equation* out) {
    RealDef d;
    d.constraint = c;
    d.var = 0;
    d.def = Equation(t.linear);
    if (!t.constant.is_zero()) d.def.add_const(t.constant.neg());
    substitute_real_defs(d.def, &d.sources);
    d.sources.push_back(c);
    for (const la::Equation::VarCoeff& vc : d.def) {
        if (!vc.coeff.is_zero() && term_mapper->term(vc.var) != nullptr && !is_int_var(vc.var)) {
            d.var = vc.var;
            break;
        }
    }
    bool integral_rest = false;
    if (d.var != 0) {
        // Normal form: var's coefficient -1, so that the row reads var = the rest.
        QNumber f = d.def.get_coeff(d.var);
        f = QNumber(-1) / f;
        d.def.mult(f);
        real_def_of_var[d.var] = real_defs.size();
    } else if (d.sources.size() > 1) {
        la::Equation rest;
        for (const la::Equation::VarCoeff& vc : d.def) {
            if (!vc.coeff.is_zero()) rest.add_var(vc.coeff, vc.var);
        }
        std::unique_ptr<Equation> e;
        if (!rest.empty()) {
            e.reset(integer_equation(rest, la::LinearTerm::EQ, d.def.get_const().neg()));
        }
        if (e) {
            *out = std::move(*e);
            integral_rest = true;
        }
        d.def = Equation();
    }
    real_def_of_constraint[c] = real_defs.size();
    real_defs.push_back(std::move(d));
    return integral_rest;
}

void Solver::pop_real_equality() {
    const RealDef& d = real_defs.back();
    if (d.var != 0) real_def_of_var.erase(d.var);
    real_def_of_constraint.erase(d.constraint);
    real_defs.pop_back();
}

bool Solver::real_free_equation(const la::LinearTerm& t, Equation* out, std::vector<int>* sources) {
    bool mentions_def = false;
    for (const la::Equation::VarCoeff& vc : t.linear) {
        if (real_def_of_var.find(vc.var) != real_def_of_var.end()) {
            mentions_def = true;
            break;
        }
    }
    if (!mentions_def) return false;
    Equation e(t.linear);
    if (!t.constant.is_zero()) e.add_const(t.constant.neg());
    substitute_real_defs(e, sources);
    la::Equation rest;
    QNumber l(1);
    for (const la::Equation::VarCoeff& vc : e) {
        if (vc.coeff.is_zero()) continue;
        if (!is_int_var(vc.var)) return false;
        rest.add_var(vc.coeff, vc.var);
        if (!vc.coeff.is_integer()) l = lcm(l, vc.coeff.get_den());
    }
    if (rest.empty()) return false;
    // Scaled to integral coefficients the sum is an integer, so a strict bound becomes the
    // non-strict one on the next integer inside (the constant need not be integral here).
    rest.mult(l);
    QNumber k = e.get_const().neg();
    k *= l;
    la::LinearTerm::op rel = t.relation;
    if (rel == la::LinearTerm::LT) {
        k = k.neg().floor().neg() - QNumber(1);
        rel = la::LinearTerm::LE;
    } else if (rel == la::LinearTerm::GT) {
        k = k.floor() + QNumber(1);
        rel = la::LinearTerm::GE;
    }
    std::unique_ptr<Equation> r(integer_equation(rest, rel, k));
    if (!r) return false;
    *out = std::move(*r);
    return true;
}

bool Solver::expand_real_sources(std::vector<int>& ids) const {
    if (real_def_of_constraint.empty()) return false;
    bool any = false;
    const std::size_t n = ids.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto it = real_def_of_constraint.find(ids[i]);
        if (it == real_def_of_constraint.end()) continue;
        const std::vector<int>& sources = real_defs[it->second].sources;
        if (sources.size() < 2) continue;
        any = true;
        for (int id : sources) add_unique(ids, id);
    }
    return any;
}

}  // namespace laz
}  // namespace tarn
