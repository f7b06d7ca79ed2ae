// Branch-and-bound lemmas for the SAT engine. A normal lemma splits one integer variable with
// a non-integral value; on every second call the tight (defining) constraints are tested for
// an integer solution, and when they have none their infeasible combination (a cut from the
// proof) or one tight constraint gives an extended lemma instead. Every lemma is valid over the
// integers: rows that are not integer-valued never become split terms.
#include <cassert>

#include "interpolation/classifier.h"
#include "terms/termmanager.h"
#include "theories/laz/lazsolver.h"
#include "util/logger.h"

namespace tarn {
namespace laz {

namespace {

// Terms built for lemmas are kept as written (no simplification), so that their atoms map to
// exactly the constraints intended.
struct RawTerms {
    // Initialised before the constructor body runs, so simplification is switched off inside the
    // scope and the change ends with this object. Keep instances in tight blocks around the term
    // building they cover.
    TermManager::SettingsScope scope;
    explicit RawTerms(TermManager* tm) : scope(tm) { tm->set_term_simplification(false); }
};

// Joins the literals for log output, for example "a | b"; an empty clause gives an empty string.
std::string lemma_text(const std::vector<Term_ const*>& c) {
    std::string s;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (i) s += " | ";
        s += c[i]->to_str();
    }
    return s;
}

}  // namespace

// Builds c1*x1 + c2*x2 + ... from left to right and ignores the constant of `e`, so callers must
// carry it to the other side of their inequality. It does not turn simplification off itself: a
// caller that needs the sum as written must hold a RawTerms. With `from_zero` the sum starts with
// an explicit 0 term; without it, a row that has no non-zero coefficient still yields the term 0,
// never null.
Term_ const* Solver::linear_sum(const la::Equation& e, bool from_zero) {
    Term_ const* sum = from_zero ? get_term(QNumber(0)) : nullptr;
    for (const la::Equation::VarCoeff& vc : e) {
        if (vc.coeff.is_zero()) continue;
        Term_ const* x = term_mapper->term(vc.var);
        assert(x != nullptr);
        Term_ const* p = term_manager->make_times(get_term(vc.coeff), x);
        sum = sum ? term_manager->make_plus(sum, p) : p;
    }
    return sum ? sum : get_term(QNumber(0));
}

// An equation variable stands for a tableau row, so it is expressed through the other variables of
// that row. Their coefficients are taken as stored, neither negated nor divided by that of `v`.
// Other variables map directly to their term.
Term_ const* Solver::get_term_for_var(int v) {
    if (constraint_mapper->is_equation_var(v)) {
        la::Equation row;
        for (const la::Equation::VarCoeff& vc : *constraint_mapper->get_equation(v)) {
            if (vc.var != v) row.add_var(vc.coeff, vc.var);
        }
        RawTerms raw(term_manager);
        return linear_sum(row, false);
    }
    return term_mapper->term(v);
}

// Leaves `bb_clause` empty when the model is integral, otherwise tries an extended lemma when one
// is due and falls back to splitting a variable. The result is true on every path, so the outcome
// has to be read through get_branch_and_bound_clause.
bool Solver::branch_and_bound(const hsh::HashSet<TheoryLit>&, itp::AtomClassifier* classifier) {
    bb_clause.clear();
    if (model_is_integral(false)) {
        log() << "found integral model" << endlog;
        return true;
    }
    log() << "non-integral solution found,"
          << " determining constraints for B&B" << endlog;
    bool try_cut = false;
    // A countdown of 0 turns cuts off for good here, since it is only reloaded on the step from 1
    // to 0. With a period of 2, a countdown of 2 goes to 1 on this call, and the next call reaches
    // 0, reloads 2 and tries a cut.
    if (config->laz_cuts_from_proofs_mode != 0 && cuts_countdown != 0) {
        if (--cuts_countdown == 0) {
            cuts_countdown = cuts_period;
            identify_defining_constraints(simplex);
            // The order matters: good_unsat_proof reads the proof left in `defining_system`, which
            // exists only once the constraints were found infeasible.
            try_cut = defining_constraints_infeasible() && good_unsat_proof();
        }
    }
    if (try_cut) {
        // Mode 3 uses the defining constraint without looking at the cut's symbols at all.
        if (config->laz_cuts_from_proofs_mode == 3 || !cut_fits_a_group(classifier)) {
            build_branch_and_bound_clause_from_defining_constraint();
        } else {
            build_branch_and_bound_clause_from_unsat_proof();
        }
        // Both builders leave the clause empty when they find nothing usable, and control then
        // drops to the variable split below.
        if (!bb_clause.empty()) {
            ++num_extended_bb_lemmas;
            return true;
        }
    }
    build_branch_and_bound_clause_from_var();
    return true;
}

// A cut over symbols of no single interpolation group would make a lemma atom that is
// AB-mixed; the defining-constraint lemma reuses a constraint's own terms instead.
bool Solver::cut_fits_a_group(itp::AtomClassifier* classifier) {
    // Without a classifier there are no groups to respect, so every cut fits.
    if (classifier == nullptr) return true;
    Term_ const* t;
    {
        RawTerms raw(term_manager);
        t = linear_sum(cut, false);
    }
    return !classifier->get_compatible_groups(t, false).empty();
}

void Solver::build_branch_and_bound_clause_from_var() {
    bb_clause.clear();
    if (nonint_vars.empty()) return;
    log() << "building B&B clause from violated int var" << endlog;
    // The cast makes the random value unsigned before the modulo, so the index cannot be negative.
    const int v = nonint_vars[static_cast<std::uint32_t>(draw() >> 16) % nonint_vars.size()];
    Term_ const* t = get_term_for_var(v);
    Logger& l = log();
    if (l.enabled()) l << "found violated var: " << v << ", term: " << t->to_str();
    l << endlog;
    // The floor of the abstract value (the simplex's own floor reads the raw assignment, which
    // is stale for a variable the tableau eliminated).
    la::DNumber value;
    simplex->get_abstract_value(v, &value);
    // A value of 5/2 gives f = 2 and the split t <= 2 or 3 <= t. For -5/2 the floor is -3, giving
    // t <= -3 or -2 <= t. No integer lies between the two bounds, so the lemma loses no integer
    // solution.
    const QNumber f = value.floor();
    Term_ const* a;
    Term_ const* b;
    {
        RawTerms raw(term_manager);
        a = term_manager->make_leq(t, get_term(f));
        QNumber f1 = f;
        f1 += QNumber(1);
        b = term_manager->make_leq(get_term(f1), t);
    }
    bb_clause.assign({a, b});
    // Only the order of the two literals is random; `a` and `b` are recorded below either way.
    if ((draw() >> 16) & 1) std::swap(bb_clause[0], bb_clause[1]);
    Logger& l2 = log();
    if (l2.enabled()) l2 << "B&B clause is: " << lemma_text(bb_clause);
    l2 << endlog;
    bb_clause_extended = false;
    // identify_defining_constraints skips these atoms, so bounds that came from plain splits
    // neither enter the defining system nor raise `alpha`.
    bb_lemma_atoms.insert(a);
    bb_lemma_atoms.insert(b);
    // The candidates are used up: another call without a new list returns early with an empty
    // clause.
    nonint_vars.clear();
    ++num_normal_bb_lemmas;
}

// Tests whether the constraint is tight in the current model. Both parts of the sum must vanish:
// for x - 3 with x = 3 + k, the rational part is 0 but the k part is 1, so the constraint is not
// tight. A variable without an abstract value makes the answer false.
bool Solver::eval_to_zero(la::Solver* s, const Equation& e) {
    la::DNumber sum(e.get_const(), 0), v;
    for (const la::Equation::VarCoeff& vc : e) {
        if (!s->get_abstract_value(vc.var, &v)) return false;
        sum.add_mul(v, vc.coeff);
    }
    return sum.get_r().is_zero() && sum.get_k().is_zero();
}

// Collects the tight constraints on the simplex's stack and computes `alpha`, the size limit that
// good_unsat_proof applies to cut coefficients. All results of the previous run are reset first.
void Solver::identify_defining_constraints(la::Solver* s) {
    defining_system.reset();
    defining_constraints.clear();
    defining_order.clear();
    alpha = QNumber(0);
    long count = 0;
    int last = 0;
    for (const std::pair<int, int>& entry : s->constraint_stack_) {
        const int m = entry.first;
        // Drops adjacent repeats of one constraint; starting `last` at 0 is harmless because
        // non-positive entries are skipped anyway.
        if (m == last || m <= 0) continue;
        last = m;
        Equation* e = get_equation(m);
        if (e == nullptr) continue;
        const TheoryLit lit = term_mapper->constraint_to_lit(m);
        Term_ const* atom = lit == tlit_Undef ? nullptr : lit.atom();
        if (atom && bb_lemma_atoms.find(atom) != bb_lemma_atoms.end()) continue;
        // Atoms of earlier extended lemmas may still be defining constraints, but they do not
        // count towards `alpha`, so large coefficients from earlier cuts do not loosen the limit
        // for later ones.
        if (!atom || extended_bb_atoms.find(atom) == extended_bb_atoms.end()) {
            ++count;
            for (const la::Equation::VarCoeff& vc : *e) {
                if (vc.var < 0) continue;
                QNumber a = abs(vc.coeff);
                if (alpha < a) alpha = a;
            }
        }
        if (eval_to_zero(s, *e) && defining_constraints.find(m) == defining_constraints.end()) {
            // Stores the pointer, not a copy, so the equation must stay alive until the cut has
            // been combined from it. `defining_order` keeps the stack order for the later loops.
            defining_constraints[m] = e;
            defining_order.push_back(m);
            Logger& l = log();
            if (l.enabled()) l << "found defining constraint: " << m << ", eq: " << e->to_str();
            l << endlog;
        }
    }
    // With a largest coefficient of 3 over 4 counted constraints, alpha is 3 * 400 = 1200. If
    // nothing was counted it is 0, and good_unsat_proof then rejects every cut.
    alpha *= QNumber(100 * count);
    Logger& l = log();
    if (l.enabled()) l << "alpha = " << alpha << " (on " << count << " constraints)";
    l << endlog;
}

bool Solver::defining_constraints_infeasible() {
    for (int m : defining_order) {
        Equation* e = defining_constraints.find(m)->second;
        // Has to come before the equation is added, so that fresh variables cannot clash with the
        // ones it uses.
        for (const la::Equation::VarCoeff& vc : *e) fresh_var_provider->mark_used(vc.var);
        // A failing gcd test already proves infeasibility: the equation itself is the cut.
        if (!defining_system.add_equation(m, *e)) return true;
    }
    return !defining_system.check();
}

// Forms the cut as the sum of factor times equation over the conflict, and accepts it only if its
// coefficients are small enough relative to their gcd. `cut` is overwritten even when the answer
// is false.
bool Solver::good_unsat_proof() {
    defining_conflict.clear();
    std::vector<QNumber> factors;
    defining_system.get_unsat_proof(&defining_conflict, &factors);
    log() << "defining constraints infeasible, conflict of size " << defining_conflict.size()
          << endlog;
    if (defining_conflict.empty()) return false;
    cut = *defining_constraints.find(defining_conflict[0])->second;
    cut.mult(factors[0]);
    for (std::size_t j = 1; j < defining_conflict.size(); ++j) {
        cut.comb_with(*defining_constraints.find(defining_conflict[j])->second, factors[j]);
    }
    Logger& l = log();
    if (l.enabled()) l << "def_unsat_proof: " << cut.to_str();
    l << endlog;
    cut_gcd = QNumber(0);
    // Starting from 0 works because gcd(0, a) is a; zero coefficients leave the result unchanged.
    for (const la::Equation::VarCoeff& vc : cut) cut_gcd = gcd(cut_gcd, abs(vc.coeff.get_num()));
    QNumber threshold = cut_gcd;
    threshold *= alpha;
    log() << "threshold: " << threshold << endlog;
    bool any = false;
    for (const la::Equation::VarCoeff& vc : cut) {
        if (vc.coeff.is_zero()) continue;
        any = true;
        // For 6x + 4y the gcd is 2, so with alpha = 1200 a coefficient may be as large as 2400,
        // that value included.
        if (threshold < abs(vc.coeff)) return false;
    }
    // False when all variables cancelled out, since such a cut offers no term to split on.
    return any;
}

void Solver::build_branch_and_bound_clause_from_unsat_proof() {
    bb_clause.clear();
    Logger& l = log();
    if (l.enabled()) l << "building B&B clause from unsat proof: " << cut.to_str();
    l << endlog;
    // The split needs a term that is integral on integer points: clear denominators, then
    // divide by the gcd.
    QNumber den(1);
    for (const la::Equation::VarCoeff& vc : cut) {
        if (!vc.coeff.is_integer()) den = lcm(den, vc.coeff.get_den());
    }
    Equation c;
    for (const la::Equation::VarCoeff& vc : cut) {
        if (!vc.coeff.is_zero()) c.add_var(vc.coeff, vc.var);
    }
    if (c.empty()) return;
    if (cut.has_const()) c.add_const(cut.get_const());
    c.mult(den);
    QNumber g(0);
    for (const la::Equation::VarCoeff& vc : c) g = gcd(g, abs(vc.coeff));
    // The constant is scaled along but takes no part in `den` or `g`, so it may stay fractional.
    // The cut 3/2 x + 3y - 5/2 becomes 3x + 6y - 5 and then x + 2y - 5/3. The floor of 5/3 is 1,
    // which gives x + 2y <= 1 or 2 <= x + 2y.
    c.mult(QNumber(1) / g);
    QNumber f = c.get_const().neg().floor();
    QNumber f1 = f;
    f1 += QNumber(1);
    Term_ const* a;
    Term_ const* b;
    {
        RawTerms raw(term_manager);
        Term_ const* t = linear_sum(c, false);
        a = term_manager->make_leq(t, get_term(f));
        b = term_manager->make_leq(get_term(f1), t);
    }
    bb_clause.assign({a, b});
    Logger& l2 = log();
    if (l2.enabled()) l2 << "B&B clause is: " << lemma_text(bb_clause);
    l2 << endlog;
    bb_clause_extended = true;
    extended_bb_atoms.insert(a);
    extended_bb_atoms.insert(b);
}

// Picks a random tight inequality and states that it is false, holds with equality, or holds with
// at least one unit to spare.
void Solver::build_branch_and_bound_clause_from_defining_constraint() {
    bb_clause.clear();
    log() << "building extended B&B clause from defining constraint" << endlog;
    std::vector<int> candidates;
    for (int m : defining_order) {
        const la::LinearTerm& t = get_linear_term(m);
        if (t.relation == la::LinearTerm::EQ || t.relation == la::LinearTerm::NE) continue;
        if (term_mapper->constraint_to_lit(m) == tlit_Undef) continue;
        // Stepping the bound by one covers all integer points only if the row takes integer
        // values, hence integral constant, coefficients and variables.
        bool integral_row = t.constant.is_integer();
        for (const la::Equation::VarCoeff& vc : t.linear) {
            if (!vc.coeff.is_integer() || !is_int_var(vc.var)) integral_row = false;
        }
        if (integral_row) candidates.push_back(m);
    }
    if (candidates.empty()) return;
    const int m = candidates[static_cast<std::uint32_t>(draw() >> 16) % candidates.size()];
    const la::LinearTerm l = get_linear_term(m);
    QNumber e = l.constant, s = l.constant;
    bool upper = true;
    // `e` is the extreme value the row can reach and `s` the next one inwards. For t <= 5 they are
    // 5 and 4, for t < 5 they are 4 and 3, for t >= 5 they are 5 and 6, and for t > 5 they are 6
    // and 7.
    switch (l.relation) {
        case la::LinearTerm::LE:
            s -= QNumber(1);
            break;
        case la::LinearTerm::LT:
            e -= QNumber(1);
            s -= QNumber(2);
            break;
        case la::LinearTerm::GE:
            s += QNumber(1);
            upper = false;
            break;
        case la::LinearTerm::GT:
            e += QNumber(1);
            s += QNumber(2);
            upper = false;
            break;
        default:
            return;
    }
    const TheoryLit lit = term_mapper->constraint_to_lit(m);
    Term_ const* first;
    Term_ const* second;
    Term_ const* third;
    {
        RawTerms raw(term_manager);
        Term_ const* t = linear_sum(l.linear, true);
        // The negation of the constraint's own literal; when that literal is already negated, this
        // is the bare atom.
        first = lit.negated() ? lit.atom() : term_manager->make_not(lit.atom());
        second = term_manager->make_equal(t, get_term(e));
        third =
            upper ? term_manager->make_leq(t, get_term(s)) : term_manager->make_leq(get_term(s), t);
    }
    bb_clause.assign({first, second, third});
    Logger& l2 = log();
    if (l2.enabled()) l2 << "B&B clause is: " << lemma_text(bb_clause);
    l2 << endlog;
    bb_clause_extended = true;
    extended_bb_atoms.insert(second);
    extended_bb_atoms.insert(third);
    // `nonint_vars` stays: the owner falls back to a split when the engine holds this lemma.
}

// Hands over a pending clause once: a second call returns false until a new one is built. On
// false, neither output is touched.
bool Solver::get_branch_and_bound_clause(std::vector<Term_ const*>* out, bool* extended) {
    if (bb_clause.empty()) return false;
    out->swap(bb_clause);
    // After the swap this holds the caller's old contents, which must not pass for a pending
    // lemma.
    bb_clause.clear();
    *extended = bb_clause_extended;
    return true;
}

}  // namespace laz
}  // namespace tarn
