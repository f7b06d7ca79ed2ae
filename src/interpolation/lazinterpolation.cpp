// LA(Z) rules: tightening nodes (congruence and floor forms), the rendering of summaries with
// tightening variables, equality-substitution conflicts, branch-and-bound lemmas and internal
// branch-and-bound trees.
//
// Congruence form: a tightening step whose premises mix A and B gets a tightening variable v
// standing for the rounding of the A part; the rendering eliminates v by a case split over
// its values 0..r, each case guarded by the congruence under which the A part can take it.
// Floor form: the B-colourable part with fractional coefficients goes into a floor term.
#include <algorithm>

#include "interpolation/lainterpolator.h"
#include "terms/termmanager.h"
#include "theories/laz/lazproof.h"
#include "util/terminationtest.h"

namespace tarn {
namespace la {

namespace {

// Direction of a premise for get_as_rhs by the tightened constraint's relation.
int orientation(LinearTerm::op rel, const QNumber& c) {
    // The direction absorbs the sign of the factor, which is why callers weight the premise with
    // abs(c). Under an LE constraint, x = 3 with factor 2 is read as 3 - x, and with factor -2 as
    // x - 3. Inequalities ignore the direction in rhs_of.
    if (c.is_zero()) return 0;
    if (rel == LinearTerm::LE) return c.is_neg() ? 1 : -1;
    if (rel == LinearTerm::GE) return c.is_neg() ? -1 : 1;
    return 0;
}

// E := (E - k) / d + floor(k / d).
void tighten(Equation* e, const QNumber& d) {
    // The constant is taken out before scaling and put back rounded down, which is valid if the
    // variable part is integral after division by d. For 0 <= 2x - 3 with d = 2, floor(-3/2) = -2
    // gives 0 <= x - 2. d must not be zero, and e must not be the shared `zero`, as it changes in
    // place.
    const QNumber k = e->get_const();
    if (!k.is_zero()) e->add_const(k.neg());
    e->mult(d.inv());
    const QNumber f = (k / d).floor();
    if (!f.is_zero()) e->add_const(f);
}

QNumber den_lcm(const Equation& e, int skip) {
    // The constant does not count. Coefficients 1/2 and 2/3 give 6.
    QNumber l(1);
    for (const Equation::VarCoeff& vc : e) {
        if (vc.var != skip) l = lcm(l, vc.coeff.get_den());
    }
    return l;
}

}  // namespace

// The last id is the constraint being tightened, with weight 1; the ids before it are premises,
// weighted by their factors or by 1 where factors run out. Throughout the loop total = a + b, with
// the A premises in a and the B premises in b. Which sides occur decides what enters the summary,
// and bv gains the symbols of the B side.
void Interpolator::handle_tightproof(laz::LaZTighteningProof* t, TermSet& bv) {
    proof_stack.pop_back();
    const int in = t->ids.back();
    const TheoryLit lam = to_lit(in);
    if (lam == tlit_Undef) throw error("unknown constraint in LaHyp");
    const LinearTerm lt = linear_term(in);
    Equation* total = rhs_of(lt, 0);
    Equation* a;
    Equation* b;
    bool all_a, all_b;
    if (hyp_side(lam, "AB-mixed term in LaHyp") == 1) {
        a = &zero;
        b = rhs_of(lt, 0);
        collect_vars(lam.atom(), &bv);
        all_b = true;
        all_a = false;
    } else {
        a = rhs_of(lt, 0);
        b = &zero;
        all_a = true;
        all_b = false;
    }
    for (std::size_t k = 0; k + 1 < t->ids.size(); ++k) {
        const QNumber& c = k < t->factors.size() ? t->factors[k] : LaComb::one;
        Equation* e = get_as_rhs(t->ids[k], orientation(lt.relation, c));
        const QNumber* ac = keep(abs(c));
        total = get_comb(nullptr, total, ac, e);
        const TheoryLit mu = to_lit(t->ids[k]);
        if (mu == tlit_Undef) throw error("unknown constraint in LaHyp");
        if (hyp_side(mu, "AB-mixed term in LaHyp") == 1) {
            b = get_comb(nullptr, b, ac, e);
            collect_vars(mu.atom(), &bv);
            all_a = false;
        } else {
            a = get_comb(nullptr, a, ac, e);
            all_b = false;
        }
    }
    Summary* s = store_in_cache(t);
    const QNumber& d = t->gcd;
    if (all_b) {
        s->push_back({nullptr, &zero});
        return;
    }
    // The rounded bound follows from A alone, so no tightening variable is needed.
    if (all_a) {
        if (!d.is_zero()) tighten(total, d);
        s->push_back({nullptr, total});
        return;
    }
    auto all_common = [&](const Equation* e) {
        for (const Equation::VarCoeff& vc : *e) {
            if (vc.var == epsilon_var) continue;
            Term_ const* x = mapper->to_term(vc.var);
            if (!x || classifier->classify(x, false) != itp::TheoryAtomClassifier::AB_COMMON) {
                return false;
            }
        }
        return true;
    };
    // The rounded total follows from A together with 0 <= b. Both mention only shared symbols, so
    // the total can be used as it stands, with b recorded as its guard.
    if (all_common(total) && all_common(b)) {
        if (!d.is_zero()) tighten(total, d);
        s->push_back({nullptr, total});
        laz_guards.push_back(b);
        return;
    }
    if (d.is_zero()) {
        s->push_back({nullptr, a});
        return;
    }
    // r is how far rounding moves the constant: k = 7, d = 5 gives |5 - 7| = 2, and k = -3, d = 2
    // gives |-4 + 3| = 1. It bounds the values that the rendering tries for the tightening
    // variable.
    const QNumber k = total->get_const();
    const QNumber r = abs(d * (k / d).floor() - k);
    // Two copies are needed: the one in tvar_map stays unscaled because render_laz derives the
    // congruence from it, while the one in the summary is divided by d. Subtracting the variable
    // before the division gives it the coefficient -1/d.
    Equation* copy = new Equation(*a);
    equations.push_back(copy);
    tvar_map[t->var] = std::make_pair(r, copy);
    Equation* sa = new Equation(*a);
    equations.push_back(sa);
    sa->add_var(QNumber(-1), t->var);
    sa->mult(d.inv());
    s->push_back({nullptr, sa});
}

// B premises count in total, which supplies the divisor, but are left out of a. What does not
// divide evenly goes under a floor, so this form needs neither a tightening variable nor a case
// split.
void Interpolator::handle_tightproof_floor(laz::LaZTighteningProof* t, TermSet&) {
    proof_stack.pop_back();
    const int in = t->ids.back();
    const TheoryLit lam = to_lit(in);
    if (lam == tlit_Undef) throw error("unknown constraint in LaZTighteningProof");
    const LinearTerm lt = linear_term(in);
    Equation* total = rhs_of(lt, 0);
    Equation* a;
    {
        const itp::TheoryAtomClassifier::status st = classify(lam.atom());
        if (classifier->is_A_colorable(st)) {
            a = rhs_of(lt, 0);
        } else if (classifier->is_B_colorable(st)) {
            a = &zero;
        } else {
            throw error("AB-mixed term in LaHyp");
        }
    }
    for (std::size_t k = 0; k + 1 < t->ids.size(); ++k) {
        const QNumber& c = k < t->factors.size() ? t->factors[k] : LaComb::one;
        Equation* e = get_as_rhs(t->ids[k], orientation(lt.relation, c));
        const QNumber* ac = keep(abs(c));
        total = get_comb(nullptr, total, ac, e);
        const TheoryLit mu = to_lit(t->ids[k]);
        if (mu == tlit_Undef) throw error("unknown constraint in LaZTighteningProof");
        const itp::TheoryAtomClassifier::status st = classify(mu.atom());
        if (classifier->is_A_colorable(st)) {
            a = get_comb(nullptr, a, ac, e);
        } else if (!classifier->is_B_colorable(st)) {
            throw error("AB-mixed term in LaHyp");
        }
    }
    Summary* s = store_in_cache(t);
    // A variable that just A premises mention has the same coefficient in a and in total, so it
    // divides evenly by g. Fractions come from variables that B premises mention too.
    QNumber g;
    for (const Equation::VarCoeff& vc : *total) {
        if (vc.var != epsilon_var) g = gcd(g, vc.coeff);
    }
    if (g.is_zero()) {
        // No variable: the constraint keeps its truth value under rounding.
        s->push_back({nullptr, a});
        return;
    }
    Equation* r = new_equation();
    TermManager::SettingsScope scope(manager);
    manager->set_term_simplification(false);
    QNumber l(1);
    std::vector<std::pair<QNumber, Term_ const*>> w;
    // With a = 2y + x + 3, g = 2, x shared and y local, r gets y, while w gets (1/2, x) and later
    // (3/2, null) for the constant, with l = 2. The result is y + floor(1/2 * (x + 3)).
    for (const Equation::VarCoeff& vc : *a) {
        if (vc.var == epsilon_var) {
            r->add_var(vc.coeff, vc.var);
            continue;
        }
        const QNumber q = vc.coeff / g;
        Term_ const* x = mapper->to_term(vc.var);
        if (x && !q.is_integer() && classifier->is_B_colorable(classifier->classify(x, false))) {
            w.emplace_back(q, x);
            l = lcm(l, q.get_den());
        } else {
            r->add_var(q, vc.var);
        }
    }
    if (!w.empty()) {
        if (a->has_const()) {
            // An integral constant can stay outside the floor without changing the value; a
            // fractional one must go in, because it can carry the sum over the next integer.
            const QNumber q = a->get_const() / g;
            if (q.is_integer()) {
                r->add_const(q);
            } else {
                w.emplace_back(q, nullptr);
                l = lcm(l, q.get_den());
            }
        }
        Term_ const* sum = nullptr;
        for (auto& e : w) {
            Term_ const* n = manager->make_number(e.first * l);
            Term_ const* p = e.second ? manager->make_times(n, e.second) : n;
            sum = sum ? manager->make_plus(sum, p) : p;
        }
        Term_ const* f =
            manager->make_floor(manager->make_times(manager->make_number(l.inv()), sum));
        r->add_var(QNumber(1), mapper->get_fake_variable(f));
    } else if (a->has_const()) {
        // With no fractional part among the shared terms, rounding the constant is enough: 3 with
        // g = 2 leaves 1.
        const QNumber q = (a->get_const() / g).floor();
        if (!q.is_zero()) r->add_const(q);
    }
    s->push_back({nullptr, r});
}

// ---------------------------------------------------------------- rendering with tvars

Interpolator::LeqPattern Interpolator::build_laz_leq_pattern(Equation* e) {
    // The epsilon pair makes the bound strict; it takes no part in the scaling.
    const bool strict = e->get_coeff(epsilon_var).is_neg();
    // Epsilon must be gone before build_leq_term runs, which would otherwise return a finished
    // strict atom where the bare sum is wanted. e is changed in place, so callers pass a scratch
    // equation.
    if (e->find(epsilon_var) >= 0) e->add_var(e->get_coeff(epsilon_var).neg(), epsilon_var);
    // Brings the variable coefficients to integers without a common factor. For 2/3 and 4/3, l =
    // 3, g = 2 and s = 3/2 leave 1 and 2. s is returned so that the share of the tightening
    // variables can be scaled alike.
    const QNumber l = den_lcm(*e, epsilon_var);
    QNumber g;
    for (const Equation::VarCoeff& vc : *e) g = gcd(g, vc.coeff * l);
    QNumber s(1);
    if (!g.is_zero()) {
        s = l / g;
        e->mult(s);
    }
    return {build_leq_term(e, false), s, strict};
}

// Prepares the condition under which a can equal a value of its tightening variable. The local
// part reaches only multiples of the gcd of its coefficients, so the shared part is fixed modulo
// that gcd, or exactly if there is no local part. For a = x/2 + 3y/2 - 1 with x shared and y
// local: scale 2, shared term x, modulus 3, offset 2, coeff_gcd 1.
Interpolator::LaZModEqPattern Interpolator::build_laz_mod_eq_pattern(Equation* a) {
    const QNumber l = den_lcm(*a, 0);
    if (!(l == QNumber(1))) a->mult(l);
    QNumber g_all, g_loc;
    Term_ const* tb = nullptr;
    for (const Equation::VarCoeff& vc : *a) {
        Term_ const* x = mapper->to_term(vc.var);
        if (!x) throw error("unknown variable in LA(Z) Equation");
        g_all = gcd(g_all, vc.coeff);
        if (classifier->is_B_colorable(classifier->classify(x, false))) {
            Term_ const* p = manager->make_times(manager->make_number(vc.coeff), x);
            tb = tb ? manager->make_plus(tb, p) : p;
        } else {
            g_loc = gcd(g_loc, vc.coeff);
        }
    }
    LaZModEqPattern p;
    p.shared_term = tb ? tb : manager->make_number(0);
    p.congr_symbol = g_loc.is_zero() ? manager->make_equality_symbol(manager->get_int_type())
                                     : manager->make_int_modular_congruence_symbol(g_loc);
    p.coeff_gcd = g_all;
    p.offset = a->get_const().neg();
    p.scale = l;
    return p;
}

// Builds the disjunct for one choice of values, guards and bound together. Null means the choice
// is impossible. patterns[j] must belong to tuple[j].
Term_ const* Interpolator::build_laz_tight_subterm(const LeqPattern& p,
                                                   const std::vector<LaZModEqPattern>& patterns,
                                                   const std::vector<TVarValue>& tuple) {
    Term_ const* c = nullptr;
    Term_ const* bound;
    {
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        QNumber sigma;
        QNumber n, mod;
        for (std::size_t j = 0; j < tuple.size(); ++j) {
            const TVarValue& v = tuple[j];
            const LaZModEqPattern& pj = patterns[j];
            // The value counts towards the bound even when the guard is skipped, so this precedes
            // the continue. A value at its maximum needs no guard: the variable enters with
            // coefficient -1/d, so the largest value gives the weakest bound.
            sigma += v.coeff * v.value;
            if (!(v.value < tvar_map.find(v.var)->second.first)) continue;
            // In the example of build_laz_mod_eq_pattern, value 1 gives w = 1*2 + 2 = 4 and the
            // guard says x is congruent to 4 modulo 3. If w is not a multiple of the gcd of all
            // coefficients, no integers can meet it.
            const QNumber w = v.value * pj.scale + pj.offset;
            if (pj.coeff_gcd.is_zero() ? !w.is_zero() : !(w / pj.coeff_gcd).is_integer()) {
                return nullptr;
            }
            // With a constant shared term the guard is decided at once: it is left out if it
            // holds, and the choice is dropped if it fails.
            if (manager->is_number(pj.shared_term->get_symbol(), &n)) {
                if (manager->is_int_modular_congruence(pj.congr_symbol, &mod)) {
                    if (!((n - w) / mod).is_integer()) return nullptr;
                } else if (!(n == w)) {
                    return nullptr;
                }
                continue;
            }
            Term_ const* args[2] = {pj.shared_term, manager->make_number(w)};
            Term_ const* x =
                manager->make_term(pj.congr_symbol, std::vector<Term_ const*>(args, args + 2));
            c = c ? manager->make_and(c, x) : x;
        }
        // 0 <= rest + sigma becomes p.term >= -sigma * p.scale, because p.term was already
        // multiplied by that scale.
        sigma = (sigma * p.scale).neg();
        if (manager->is_number(p.term->get_symbol(), &n)) {
            const bool holds = p.strict ? sigma < n : !(n < sigma);
            bound = holds ? manager->make_true() : manager->make_false();
        } else if (p.strict) {
            bound = manager->make_not(manager->make_leq(p.term, manager->make_number(sigma)));
        } else {
            bound = manager->make_leq(manager->make_number(sigma), p.term);
        }
    }
    return c ? manager->make_and(c, bound) : bound;
}

// Counts like an odometer with the last position fastest. Maxima 1 and 2 give six tuples: (0,0),
// (0,1), (0,2), (1,0), (1,1), (1,2). After the last one the values are back at 0 and the result is
// false.
bool Interpolator::get_laz_next_tvar_values(std::vector<TVarValue>& tuple) {
    for (std::size_t j = tuple.size(); j-- > 0;) {
        TVarValue& v = tuple[j];
        if (v.value < tvar_map.find(v.var)->second.first) {
            v.value += QNumber(1);
            return true;
        }
        v.value = QNumber();
    }
    return false;
}

// Replaces 0 <= e by a disjunction over the value tuples of its tightening variables. Their number
// is the product of the ranges, hence the periodic termination test and the limit on disjuncts.
Term_ const* Interpolator::render_laz(const Equation& e) {
    std::vector<TVarValue> tuple;
    Equation* rest = new_equation();
    for (const Equation::VarCoeff& vc : e) {
        if (tvar_map.find(vc.var) != tvar_map.end()) {
            tuple.push_back({vc.var, vc.coeff, QNumber()});
        } else {
            rest->add_var(vc.coeff, vc.var);
        }
    }
    if (e.has_const()) rest->add_const(e.get_const());
    if (tuple.empty()) return build_leq_term(&e, true);
    const LeqPattern p = build_laz_leq_pattern(rest);
    std::vector<LaZModEqPattern> patterns;
    for (const TVarValue& v : tuple) {
        // A copy, because build_laz_mod_eq_pattern scales its argument in place and the equation
        // in tvar_map must stay unscaled for later renderings.
        Equation* a = new Equation(*tvar_map.find(v.var)->second.second);
        equations.push_back(a);
        patterns.push_back(build_laz_mod_eq_pattern(a));
    }
    Term_ const* result = nullptr;
    std::size_t count = 0, disjuncts = 0;
    do {
        if (++count % 1024 == 0 && termination_test) (*termination_test)();
        if (Term_ const* j = build_laz_tight_subterm(p, patterns, tuple)) {
            if (++disjuncts > kMaxDisjuncts) throw error("LA(Z) interpolant too large");
            result = result ? manager->make_or(result, j) : j;
        }
    } while (get_laz_next_tvar_values(tuple));
    return result ? result : manager->make_false();
}

// ---------------------------------------------------------------- conflicts and B&B

Term_ const* Interpolator::get_interpolant_from_laz_eqproof(const laz::LaZEqSubProof* p) {
    // Sums the A literals of the conflict, weighted by their factors, into e = 0 and lets
    // build_laz_mod_eq_term express what that says about shared terms. B literals only clear
    // all_a. The outcome is true if A takes no part and false if A alone gives the conflict.
    if (p->ids.empty()) return manager->make_true();
    QNumber l(1);
    for (const QNumber& c : p->factors) l = lcm(l, c.get_den());
    Equation* e = nullptr;
    bool all_a = true;
    for (std::size_t k = 0; k < p->ids.size(); ++k) {
        const TheoryLit lam = to_lit(p->ids[k]);
        if (lam == tlit_Undef) throw error("unknown constraint in LaZEqSubProof");
        const QNumber& c = k < p->factors.size() ? p->factors[k] : LaComb::one;
        const itp::TheoryAtomClassifier::status st = classify(lam.atom());
        if (classifier->is_A_colorable(st)) {
            Equation* x = get_as_rhs(p->ids[k], c.is_neg() ? -1 : 1);
            if (!e) {
                // x may be the shared `zero`, so it is copied before mult changes it.
                e = new Equation(*x);
                equations.push_back(e);
                e->mult(abs(c));
            } else {
                e = get_comb(nullptr, e, keep(abs(c)), x);
            }
        } else if (classifier->is_B_colorable(st)) {
            all_a = false;
        } else {
            throw error("AB-mixed term in LaZEqSubProof");
        }
    }
    if (!e) return manager->make_true();
    if (all_a) return manager->make_false();
    for (const Equation::VarCoeff& vc : *e) {
        if (!vc.coeff.is_integer()) {
            e->mult(l);
            break;
        }
    }
    return build_laz_mod_eq_term(e);
}

// Reads e = 0 over the integers and removes the local terms, which reach only multiples of g. For
// 2x + 3y - 4 = 0 with x shared and y local, g = 3 and 4 = 1*3 + 1, so 2x is congruent to 1 modulo
// 3. Without shared terms only divisibility remains: 3y - 4 = 0 gives false.
Term_ const* Interpolator::build_laz_mod_eq_term(Equation* e) {
    Term_ const* tb = nullptr;
    QNumber g;
    for (const Equation::VarCoeff& vc : *e) {
        Term_ const* x = mapper->to_term(vc.var);
        if (!x) throw error("unknown variable in LA(Z) Equation");
        if (classifier->is_B_colorable(classifier->classify(x, false))) {
            Term_ const* p = manager->make_times(manager->make_number(vc.coeff), x);
            tb = tb ? manager->make_plus(tb, p) : p;
        } else {
            g = gcd(g, vc.coeff);
        }
    }
    const QNumber k = e->get_const();
    if (tb) {
        if (g.is_zero()) return manager->make_equal(tb, manager->make_number(k.neg()));
        QNumber q, rho;
        k.neg().divmod(g, q, rho);
        return manager->make_int_modular_congruence(g, tb, manager->make_number(rho));
    }
    if (g.is_zero()) return k.is_zero() ? manager->make_true() : manager->make_false();
    return (k / g).is_integer() ? manager->make_true() : manager->make_false();
}

// The conflict of the lemma negates its literals. If A holds two of three negations, the clause
// forces the remaining literal, so that one is returned. A literal colourable on both sides counts
// as A, which is tested first.
Term_ const* Interpolator::get_interpolant_from_laz_bb_lemma(const laz::LaZBBLemma* l) {
    const TheoryLit lits[3] = {l->first, l->second, l->third};
    const int n = l->third == tlit_Undef ? 2 : 3;
    bool is_a[3] = {false, false, false};
    int num_a = 0;
    for (int i = 0; i < n; ++i) {
        const itp::TheoryAtomClassifier::status st = classify(lits[i].atom());
        if (classifier->is_A_colorable(st)) {
            is_a[i] = true;
            ++num_a;
        } else if (!classifier->is_B_colorable(st)) {
            throw error("AB-mixed term in LaZBBLemma");
        }
    }
    auto as_term = [&](TheoryLit x) {
        return x.negated() ? manager->make_not(x.atom()) : x.atom();
    };
    auto negation = [&](TheoryLit x) {
        return x.negated() ? x.atom() : manager->make_not(x.atom());
    };
    if (num_a == n) return manager->make_false();
    if (num_a == 0) return manager->make_true();
    for (int i = 0; i < n; ++i) {
        // One A literal: its conflict literal; two: the B literal itself.
        if (num_a == 1 && is_a[i]) return negation(lits[i]);
        if (num_a == 2 && !is_a[i]) return as_term(lits[i]);
    }
    return manager->make_true();
}

// A relation other than LE and GE, or a variable without a term, stores tlit_Undef without an
// error. do_get_laz_bb_interpolant throws later if to_lit reports an undefined literal for a
// branch.
void Interpolator::map_laz_bb_tlit(int c, const LinearTerm& t) {
    Term_ const* atom = nullptr;
    if (t.relation == LinearTerm::LE || t.relation == LinearTerm::GE) {
        Term_ const* sigma = manager->make_number(0);
        bool ok = true;
        for (const Equation::VarCoeff& vc : t.linear) {
            Term_ const* x = mapper->to_term(vc.var);
            if (!x) {
                ok = false;
                break;
            }
            sigma =
                manager->make_plus(sigma, manager->make_times(manager->make_number(vc.coeff), x));
        }
        if (ok) {
            Term_ const* k = manager->make_number(t.constant);
            atom = t.relation == LinearTerm::LE ? manager->make_leq(sigma, k)
                                                : manager->make_leq(k, sigma);
        }
    }
    bb_tlits[c] = atom ? TheoryLit(atom, false) : tlit_Undef;
}

// Walks the tree with an explicit stack, children before their node; `done` keeps a proof reached
// twice from being computed again. A split on B-colourable constraints joins the two interpolants
// with `and`, one on A-colourable constraints with `or`.
Term_ const* Interpolator::do_get_laz_bb_interpolant(laz::LaZInternalBBProof* root) {
    hsh::HashMap<const proof::Proof*, Term_ const*> done;
    std::vector<proof::Proof*> stack{root};
    auto cached = [&](const proof::Proof* p) { return done.find(p) != done.end(); };
    while (!stack.empty()) {
        proof::Proof* x = stack.back();
        if (cached(x)) {
            stack.pop_back();
            continue;
        }
        auto* bb = dynamic_cast<laz::LaZInternalBBProof*>(x);
        if (!bb) {
            stack.pop_back();
            done[x] = do_get_interpolant(x);
            continue;
        }
        if (cached(bb->left_proof) && cached(bb->right_proof)) {
            stack.pop_back();
            Term_ const* i1 = done.find(bb->left_proof)->second;
            Term_ const* i2 = done.find(bb->right_proof)->second;
            const TheoryLit l1 = to_lit(bb->left_constraint);
            const TheoryLit l2 = to_lit(bb->right_constraint);
            if (l1 == tlit_Undef || l2 == tlit_Undef) {
                throw error("unsupported BB constraint in LaZInternalBBProof");
            }
            typedef itp::TheoryAtomClassifier C;
            C::status s1 = classifier->classify_atom(l1.atom());
            C::status s2 = classifier->classify_atom(l2.atom());
            Term_ const* r;
            // If classify_atom knows just one of the two atoms, its class decides for both.
            if ((s1 == C::UNKNOWN) != (s2 == C::UNKNOWN)) {
                const C::status s = s1 == C::UNKNOWN ? s2 : s1;
                r = classifier->is_B_colorable(s) ? manager->make_and(i1, i2)
                                                  : manager->make_or(i1, i2);
            } else {
                if (s1 == C::UNKNOWN) {
                    s1 = classifier->classify(l1.atom(), false);
                    s2 = classifier->classify(l2.atom(), false);
                    if (s1 == C::UNKNOWN || s2 == C::UNKNOWN) {
                        throw error("impossible to classify BB constraint in LaZInternalBBProof");
                    }
                }
                // B is tested first, so constraints colourable on both sides are joined with
                // `and`.
                if (classifier->is_B_colorable(s1) && classifier->is_B_colorable(s2)) {
                    r = manager->make_and(i1, i2);
                } else if (classifier->is_A_colorable(s1) && classifier->is_A_colorable(s2)) {
                    r = manager->make_or(i1, i2);
                } else {
                    throw error("incompatible BB constraints in LaZInternalBBProof");
                }
            }
            done[x] = r;
            continue;
        }
        // First visit: right is pushed before left so that left is handled first. The branch
        // literals are registered now, so they are in bb_tlits before the proofs below this node
        // are processed.
        if (!cached(bb->right_proof)) stack.push_back(bb->right_proof);
        if (!cached(bb->left_proof)) stack.push_back(bb->left_proof);
        map_laz_bb_tlit(bb->left_constraint, bb->left_term);
        map_laz_bb_tlit(bb->right_constraint, bb->right_term);
    }
    return done.find(root)->second;
}

}  // namespace la
}  // namespace tarn
