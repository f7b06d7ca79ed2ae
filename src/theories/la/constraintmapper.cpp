/*
 * Turns linear constraints into bounds on single variables, adding a slack variable and its row
 * when a constraint is not already a plain bound. map_constraint chooses the variable and its
 * sign, and tell_constraint then passes the row and the adjusted bound to the simplex and, if
 * given, to the difference-logic solver. The mapper owns the rows, which also serve as cache keys,
 * so their content must not change while they are cached. Retraction must undo constraints newest
 * first.
 */
#include "theories/la/constraintmapper.h"

#include <algorithm>
#include <cassert>

#include "terms/termmanager.h"
#include "theories/dl/dlsolver.h"
#include "theories/la/lasolver.h"

namespace tarn {
namespace la {

// Each step mixes in the hash so far, so the order of pairs counts, as it does in the comparison
// below.
std::size_t ConstraintMapper::Equation_hash_eq::operator()(const Equation* e) const {
    std::uint64_t h = 0;
    for (const Equation::VarCoeff& vc : *e) {
        const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(vc.var));
        h ^= vc.coeff.hash() + (h << 6) + (h >> 2) + v;
    }
    return static_cast<std::size_t>(h);
}

bool ConstraintMapper::Equation_hash_eq::operator()(const Equation* a, const Equation* b) const {
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
        if ((*a)[i].var != (*b)[i].var || !((*a)[i].coeff == (*b)[i].coeff)) return false;
    }
    return true;
}

ConstraintMapper::~ConstraintMapper() {
    for (auto& kv : equations) delete kv.second;
}

std::vector<int> ConstraintMapper::get_all_equation_vars() const {
    std::vector<int> out;
    for (const auto& kv : equations) out.push_back(kv.first);
    return out;
}

void ConstraintMapper::remove_vars_upto(int v) {
    // Drops v and every larger id. The binary search relies on all_vars being sorted, which
    // insert_var maintains.
    all_vars.erase(std::lower_bound(all_vars.begin(), all_vars.end(), v), all_vars.end());
}

void ConstraintMapper::insert_var(int v) {
    auto it = std::lower_bound(all_vars.begin(), all_vars.end(), v);
    if (it == all_vars.end() || *it != v) all_vars.insert(it, v);
}

void ConstraintMapper::clear_cache() {
    // equations owns the rows and equation_cache is keyed by the same pointers, so the two must be
    // emptied together.
    for (auto& kv : equations) delete kv.second;
    eq_ids.clear();
    constraint_slacks.clear();
    equations.clear();
    equation_cache.clear();
}

bool ConstraintMapper::constraint_is_int(const LinearTerm& t) const {
    // Without a two-sided atom the constraint counts as real, so strict bounds are not rounded to
    // integers.
    if (t.term == nullptr || t.term->get_arity() < 2) return false;
    TermManager* tm = linear_term_mapper->get_term_manager();
    Type const* it = tm->get_int_type();
    return t.term->get_child(0)->get_symbol()->get_output_type() == it &&
           t.term->get_child(1)->get_symbol()->get_output_type() == it;
}

int ConstraintMapper::map_constraint(int id, const LinearTerm& t) {
    auto cs = constraint_slacks.find(id);
    if (cs != constraint_slacks.end()) return cs->second;
    for (const Equation::VarCoeff& vc : t.linear) insert_var(vc.var);
    // With proof logging on, an equality or disequality gets a row even for a single variable and
    // is not matched by negation.
    const bool keep_eq = proof_logging && (t.relation == LinearTerm::EQ || t.relation == LinearTerm::NE);
    if (!keep_eq && t.linear.is_simple()) return 0;
    if (!equation_cache.empty()) {
        auto hit = equation_cache.find(&t.linear);
        if (hit != equation_cache.end()) return hit->second;
    }
    Equation* copy = t.linear.new_copy();
    if (!keep_eq) {
        // With s = x - y stored, the pairs -x + y negate to the same content and yield -s. On a
        // miss the copy is negated back before it becomes a key.
        copy->mult(QNumber(-1));
        auto hit = equation_cache.find(copy);
        if (hit != equation_cache.end()) {
            const int s = hit->second;
            delete copy;
            return -s;
        }
        copy->mult(QNumber(-1));
    }
    const int s = linear_term_mapper->next_var_id++;
    equations[s] = copy;
    equation_cache[copy] = s;
    eq_ids[s] = next_eq_id--;
    // Only the id that created the slack is recorded. An id that reuses it by content or negation
    // is not, so retracting that id leaves the row in place.
    constraint_slacks[id] = s;
    return s;
}

bool ConstraintMapper::tell_constraint(Solver* solver, int id, const LinearTerm& t, bool is_int,
                                       dl::Solver* dl) {
    if (solver->has_constraint(id)) return false;
    const int w = map_constraint(id, t);
    if (w > 0) {
        // The row is told as sum - s = 0 with s basic. It is built on a copy because adding s to
        // the stored equation would alter a cache key.
        Equation row(*equations.find(w)->second);
        row.add_var(QNumber(-1), w);
        row.set_basic_var(w);
        solver->tell_equation(eq_ids.find(w)->second, row);
    }
    int x;
    QNumber k = t.constant;
    LinearTerm::op rel = t.relation;
    if (w > 0) {
        x = w;
    } else if (w < 0) {
        // Moves the sign from the variable to the bound: -s <= 3 becomes s >= -3. A single
        // variable with coefficient -1 is treated the same way below.
        x = -w;
        k.self_neg();
        rel = LinearTerm::flip_op(rel);
    } else {
        x = t.linear[0].var;
        if (t.linear[0].coeff.is_neg()) {
            k.self_neg();
            rel = LinearTerm::flip_op(rel);
        }
    }
    // Bound kinds of the simplex: 1 lower, 2 equal, 3 upper, 4 disequal.
    int kind = 0;
    DNumber b;
    switch (rel) {
        case LinearTerm::LT:
            kind = 3;
            if (is_int) {
                // ceil(k) - 1: the largest integer below k.
                QNumber i = k.floor();
                if (i == k) i -= QNumber(1);
                b = DNumber(i, 0);
            } else {
                // Over the reals, strictness goes into the second component: -1 for below k, 1 for
                // above k in the GT case.
                b = DNumber(k, -1);
            }
            break;
        case LinearTerm::LE:
            kind = 3;
            b = DNumber(k, 0);
            break;
        case LinearTerm::EQ:
            kind = 2;
            b = DNumber(k, 0);
            break;
        case LinearTerm::NE:
            kind = 4;
            b = DNumber(k, 0);
            break;
        case LinearTerm::GE:
            kind = 1;
            b = DNumber(k, 0);
            break;
        case LinearTerm::GT:
            kind = 1;
            if (is_int) {
                // floor(k) + 1 is the smallest integer above k whether or not k is integral: 2.5
                // gives 3 and 5 gives 6.
                QNumber i = k.floor();
                i += QNumber(1);
                b = DNumber(i, 0);
            } else {
                b = DNumber(k, 1);
            }
            break;
        default:
            assert(false);
            return true;
    }
    solver->do_tell_bound(id, x, b, kind);
    // The row is looked up by x, not w, because w is negative for a negated match while x is the
    // slack itself.
    if (dl != nullptr) {
        // The same bound on the same variable; a slack comes with its row (without the slack).
        const Equation* row = w == 0 ? nullptr : equations.find(x)->second;
        switch (kind) {
            case 1:
                dl->tell_lower_bound(id, x, row, b);
                break;
            case 2:
                dl->tell_equal_bound(id, x, row, b);
                break;
            case 3:
                dl->tell_upper_bound(id, x, row, b);
                break;
            default:
                dl->tell_diseq_bound(id, x, row, b);
                break;
        }
    }
    return true;
}

void ConstraintMapper::retract_constraint(Solver* solver, int id, dl::Solver* dl) {
    auto cs = constraint_slacks.find(id);
    if (cs != constraint_slacks.end()) {
        const int d = cs->second;
        if (solver) solver->retract_equation(eq_ids.find(d)->second, d);
        // Equation ids work as a stack: if -3 was given last, next_eq_id is -4 and the increment
        // makes -3 available again. This is right only when the newest slack goes first.
        ++next_eq_id;
        eq_ids.erase(d);
        constraint_slacks.erase(id);
        if (solver) {
            // Covers d and all later ids, and reads next_var_id before free_vars_upto hands those
            // ids back.
            for (int v = linear_term_mapper->next_var_id - 1; v >= d; --v) {
                solver->interface_vars_.erase(v);
            }
        }
        linear_term_mapper->free_vars_upto(d);
        remove_vars_upto(d);
        Equation* row = equations.find(d)->second;
        // Erasing by key hashes and compares the row's content, so it must happen before the row
        // is deleted.
        equation_cache.erase(row);
        equations.erase(d);
        delete row;
    }
    // Reached for constraints without a slack of their own too, since each id has its own bound
    // even when the row is shared.
    if (solver && solver->has_constraint(id)) solver->retract_bound(id);
    if (dl != nullptr && dl->has_constraint(id)) dl->retract_bound(id);
}

}  // namespace la
}  // namespace tarn
