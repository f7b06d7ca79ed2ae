// Internal branch and bound: integer feasibility of the pushed constraints decided on a
// private simplex, without lemmas for the SAT engine. The internal problem leaves out what
// cannot matter (ignored split literals, trivially true constraints, equalities the
// Diophantine system holds, constraints of integer variables bounded from one side only,
// whose values are derived afterwards) and uses the tightened form of each constraint. The
// unit cube test first looks for a point of the polytope shrunk by half the coefficient sums,
// whose rounding is integral and feasible. The search is depth first; a frame splits one
// variable, and a branch whose conflict does not depend on the frame's decision is skipped.
// Every run gives back the constraint ids it took, newest first, on every exit.
#include <algorithm>
#include <cassert>

#include "sat/proof.h"
#include "terms/termmanager.h"
#include "theories/laz/lazproof.h"
#include "theories/laz/lazsolver.h"
#include "util/logger.h"

namespace tarn {
namespace laz {

// Scores a split variable by how few non-integral variables its branches left on average: the mean
// is negated, so larger is better and no score exceeds 0. A first_sum of 6 over a first_count of 3
// gives -2.
double Solver::BBVarScore::operator()() const {
    const double a =
        first_count ? -static_cast<double>(first_sum) / static_cast<double>(first_count) : 0.0;
    const double b =
        second_count ? -static_cast<double>(second_sum) / static_cast<double>(second_count) : 0.0;
    // A side without samples must not enter the maximum: its placeholder 0.0 would beat each
    // negative mean and hide the history of the other side.
    if (first_count == 0 && second_count == 0) return 0.0;
    if (first_count == 0) return b;
    if (second_count == 0) return a;
    return std::max(a, b);
}

// The constant seeds the hash and the pairs are folded in by position, so equal equations hash
// alike only because their pairs come in the same order. Proportional equations hash differently;
// internal_bb_branch therefore divides a cut by its gcd before it looks it up.
std::uint64_t Solver::Equation_hash_eq::operator()(const Equation& e) const {
    std::uint64_t h = e.get_const().hash();
    for (const la::Equation::VarCoeff& vc : e) {
        h ^= vc.coeff.hash() + (h << 6) + (h >> 2) + static_cast<std::uint64_t>(vc.var);
    }
    return h;
}

// Compares pair by pair in stored order, not up to scaling. The size check comes first because the
// loop advances both iterators but tests only the end of b.
bool Solver::Equation_hash_eq::operator()(const Equation& a, const Equation& b) const {
    if (a.size() != b.size() || a.get_const() != b.get_const()) return false;
    auto i = a.begin();
    for (auto j = b.begin(); j != b.end(); ++i, ++j) {
        if (i->var != j->var || i->coeff != j->coeff) return false;
    }
    return true;
}

// Turns the configured value into a branch budget. The value 1 adapts to the problem: 40 variables
// give 100, 250 give 250, 5000 give 1000. Negative values become 0, which internal_bb treats as no
// limit at all; other values are taken as they are.
unsigned Solver::internal_bb_limit(int configured, std::size_t num_vars) {
    if (configured == 1) {
        return num_vars <= 100 ? 100u
                               : static_cast<unsigned>(std::min<std::size_t>(num_vars, 1000));
    }
    return configured < 0 ? 0u : static_cast<unsigned>(configured);
}

// Registers a constraint that exists for this run only. The id goes into ibb_constraints before
// anything else happens to it, because internal_bb_deinit frees exactly the ids listed there. The
// constraint is made known to the internal solver but not pushed; that is left to the caller.
int Solver::new_ibb_constraint(const la::LinearTerm& t, bool is_int) {
    const int w = term_mapper->next_constraint_id++;
    ibb_constraints.push_back(w);
    ibb_constraint_mapper->tell_constraint(ibb_solver.get(), w, t, is_int, nullptr);
    return w;
}

// Builds the shrunken form of t and only collects it; internal_bb_init pushes the collected
// constraints later. For 3x - 2y <= 7 the half sum h is 5/2, so the cube form is 3x - 2y <= 9/2.
// Rounding moves each variable by at most 1/2 and the left side by at most 5/2, so the rounded
// point still meets the bound 7.
void Solver::internal_bb_push_cube_constraints(int, const la::LinearTerm& t, bool is_int) {
    if (!config->laz_unit_cube_test) return;
    QNumber h(0);
    for (const la::Equation::VarCoeff& vc : t.linear) h += abs(vc.coeff);
    h /= QNumber(2);
    la::LinearTerm c = t;
    auto add = [&](la::LinearTerm::op rel, const QNumber& k) {
        c.relation = rel;
        c.constant = k;
        ibb_cube_constraints.push_back(new_ibb_constraint(c, is_int));
    };
    switch (t.relation) {
        case la::LinearTerm::EQ:
            // Both sides of an equality shrink past each other unless h is 0: x = 4 becomes x <=
            // 7/2 and x >= 9/2. A single equality with a non-zero coefficient thus makes the cube
            // test fail.
            add(la::LinearTerm::LE, t.constant - h);
            add(la::LinearTerm::GE, t.constant + h);
            break;
        case la::LinearTerm::GE:
        case la::LinearTerm::GT:
            add(t.relation, t.constant + h);
            break;
        default:
            add(t.relation, t.constant - h);
            break;
    }
}

// Builds the private problem and tries to settle it without branching. It returns l_False with
// conflict filled when the relaxation is already infeasible, l_True when the cube test succeeds,
// and l_Undef when internal_bb has to search.
lbool Solver::internal_bb_init(const hsh::HashSet<TheoryLit>& ignore) {
    // The solver of the previous run lives until this point, since internal_bb_deinit does not
    // destroy it and the value getters read it after a run. From here on the old model and the
    // values derived from it are gone.
    ibb_solver.reset();
    ibb_constraint_mapper.reset();
    model_derivations.clear();
    ibb_cube_constraints.clear();
    ibb_initial_constraints.clear();
    ibb_vars.clear();
    abstract_values.clear();
    model_values.clear();
    ibb_pushed = 0;
    log() << "initializing internal Branch&Bound" << endlog;
    ibb_constraint_mapper.reset(new la::ConstraintMapper(term_mapper));
    ibb_constraint_mapper->set_proof_logging(proof_generation);
    ibb_solver.reset(new la::Solver(proof_generation, 0));
    ibb_solver->deduction_level_ = 0;
    ibb_solver->remove_unconstrained_ = false;
    ibb_solver->termination_test_ = termination_test;
    ibb_solver->set_logger(logger);
    const bool eq_elim = should_use_laz_equality_elimination();

    std::vector<int> stack_ids;
    {
        // The stack may hold an id more than once. The first occurrence fixes the position, and
        // entries that are not positive are no constraint ids.
        hsh::HashSet<int> seen;
        for (const std::pair<int, int>& e : simplex->constraint_stack_) {
            if (e.first > 0 && seen.insert(e.first).second) stack_ids.push_back(e.first);
        }
    }
    // With proofs the tightened constraints enter as themselves (they are on the stack while
    // the search runs), so that their refutations name them.
    auto tightened = [this](int c) {
        const int t = proof_generation ? -1 : find_in_tightening_cache(c);
        return t > 0 ? t : c;
    };
    // Holds original ids as well as ids of tightened forms, depending on which step dropped the
    // constraint. The loops below therefore have to test both c and its tightened form.
    hsh::HashSet<int> removed;
    for (int c : stack_ids) {
        const TheoryLit lit = term_mapper->constraint_to_lit(c);
        if (lit != tlit_Undef && !ignore.empty() && ignore.find(lit) != ignore.end()) {
            removed.insert(c);
            continue;
        }
        const int d = tightened(c);
        const la::LinearTerm& t = get_linear_term(d);
        if (t.is_true()) {
            removed.insert(d);
        } else if (eq_elim && !proof_generation && t.relation == la::LinearTerm::EQ &&
                   diophantine.has_equation(c) && constr_is_int(d)) {
            // Held by the Diophantine system: its definitions stand for it.
            log() << (d == c ? "original " : "") << "constraint " << d << ", (linear: " << t
                  << ")"
                  << " redundant because EQ" << endlog;
            removed.insert(d);
        } else if (eq_elim && !proof_generation && t.relation == la::LinearTerm::NE &&
                   constr_is_int(d)) {
            // The disequality is only logged, not removed: it still enters the internal problem,
            // where it keeps the cube test from running.
            log() << "not checking NE constraint " << d << endlog;
        }
    }

    // Variables bounded from one side only. None of the variables the Diophantine definitions
    // mention qualifies: the definitions tie them to others.
    const std::vector<int> all_vars = constraint_mapper->get_all_vars();
    // Collects the variables on the right-hand sides of the definitions. Their values feed the
    // substituted variables, so deriving them later from one-sided bounds alone could break a
    // definition.
    hsh::HashSet<int> def_vars;
    if (eq_elim) {
        for (int v : all_vars) {
            if (!diophantine.has_substitution(v)) continue;
            Equation src, out;
            src.add_var(QNumber(1), v);
            std::vector<int> ids;
            diophantine.apply_substitution(src, &out, &ids, nullptr, nullptr);
            for (const la::Equation::VarCoeff& vc : out) def_vars.insert(vc.var);
        }
    }
    std::size_t total = 0;
    // Dropping the constraints of one variable can free another, hence the repetition. With x + y
    // <= 3 and y >= 0, y is bounded on both sides until x takes the first constraint away; then
    // only y >= 0 is left and y can go too. It ends because each accepted variable removes at
    // least one constraint.
    for (bool again = true; again;) {
        again = false;
        for (int x : all_vars) {
            if (diophantine.has_substitution(x) || def_vars.find(x) != def_vars.end()) continue;
            if (interface_term_checker && (*interface_term_checker)(x)) continue;
            if (!is_int_var(x)) continue;
            int dir = 0;
            bool ok = true;
            std::vector<int> found;
            for (int c : stack_ids) {
                if (removed.find(c) != removed.end()) continue;
                const int c2 = tightened(c);
                if (removed.find(c2) != removed.end()) continue;
                const la::LinearTerm& t = get_linear_term(c2);
                // This test comes before the look at the coefficient, so one remaining equality,
                // strict inequality or disequality stops the elimination for every variable,
                // whether it mentions x or not. derive_one_sided_values relies on finding only LE
                // and GE.
                if (t.relation != la::LinearTerm::LE && t.relation != la::LinearTerm::GE) {
                    ok = false;
                    break;
                }
                const QNumber& a = t.linear.get_coeff(x);
                if (a.is_zero()) continue;
                // Derived values need integral partners.
                if (!constr_is_int(c2)) {
                    ok = false;
                    break;
                }
                // The direction is 1 when the constraint bounds x from above and -1 when from
                // below. In -2x + y >= 1 the coefficient is negative and the relation is GE, which
                // means x <= (y - 1) / 2, so the result is 1.
                const int s = (a.is_pos() == (t.relation == la::LinearTerm::LE)) ? 1 : -1;
                if (dir == 0) {
                    dir = s;
                } else if (dir != s) {
                    ok = false;
                    break;
                }
                found.push_back(c2);
            }
            if (!ok || dir == 0) continue;
            log() << "found " << found.size() << " redundant constraints "
                  << "because of var: " << dir * x << endlog;
            if (log_on()) {
                for (int c : found) log() << "   " << c << endlog;
            }
            for (int c : found) removed.insert(c);
            total += found.size();
            // The sign of the stored variable carries the direction. The order of the entries
            // matters too: constraints saved for a variable may mention variables eliminated
            // later, never earlier ones, and derive_one_sided_values walks the list backwards for
            // that reason. The list is moved out here, after its last other use.
            model_derivations.emplace_back(dir * x, std::move(found));
            again = true;
        }
    }

    bool has_subst = false;
    // A tightened constraint is on the stack itself while the search runs: tell it once.
    hsh::HashSet<int> told;
    auto log_skipped = [this](int d, bool original) {
        if (log_on()) {
            log() << "skipping redundant " << (original ? "original " : "") << "constraint: " << d
                  << ", linear: " << get_linear_term(d) << endlog;
        }
    };
    for (int c : stack_ids) {
        if (removed.find(c) != removed.end()) {
            log_skipped(c, true);
            continue;
        }
        const int cached = proof_generation ? -1 : find_in_tightening_cache(c);
        const int d = cached > 0 ? cached : c;
        if (removed.find(d) != removed.end()) {
            log_skipped(d, d == c);
            continue;
        }
        if (!told.insert(d).second) continue;
        const bool is_int = cached > 0 || constr_is_int(c);
        const la::LinearTerm t = get_linear_term(d);
        ibb_constraint_mapper->tell_constraint(ibb_solver.get(), d, t, is_int, nullptr);
        ibb_initial_constraints.push_back(d);
        log() << "adding simplified constraint: " << d << " (original: " << c << ")"
              << ", linear: " << t << endlog;
        // The definitions are needed only if a constraint that was told mentions a substituted
        // variable. Without one they would add rows that restrict nothing in the internal problem.
        if (!has_subst && eq_elim && !proof_generation) {
            for (const la::Equation::VarCoeff& vc : t.linear) {
                if (diophantine.has_substitution(vc.var)) has_subst = true;
            }
        }
        internal_bb_push_cube_constraints(d, t, is_int);
    }
    if (has_subst) {
        log() << "internal BB: adding equations "
              << "in the diophantine tableau" << endlog;
        for (int v : all_vars) {
            if (!diophantine.has_substitution(v)) continue;
            Equation src, out;
            src.add_var(QNumber(1), v);
            std::vector<int> ids;
            QNumber g;
            // The result is the right-hand side of v's definition, with g as its scale. For x = 3y
            // + 2 and g zero or 1, the equation told below is 3y - x = -2; for any other g, v gets
            // the coefficient -1/g.
            diophantine.apply_substitution(src, &out, &ids, &g, nullptr);
            la::LinearTerm e;
            e.relation = la::LinearTerm::EQ;
            e.constant = out.get_const().neg();
            for (const la::Equation::VarCoeff& vc : out) {
                if (!vc.coeff.is_zero()) e.linear.add_var(vc.coeff, vc.var);
            }
            e.linear.add_var(g.is_zero() ? QNumber(-1) : (QNumber(-1) / g), v);
            const int w = new_ibb_constraint(e, true);
            ibb_initial_constraints.push_back(w);
            expand_real_sources(ids);
            // The id w means nothing outside this run. Recording the stack constraints it follows
            // from lets a conflict that names w be rewritten in terms of them.
            tightening_sources[w] = ids;
            log() << "  adding diophantine equation: " << w << ", linear: " << e << endlog;
            internal_bb_push_cube_constraints(w, e, true);
        }
    }
    // Taken after all constraints are told. The value getters refuse variables outside this set,
    // which is how eliminated ones are recognized as needing a derived value.
    for (int v : ibb_constraint_mapper->get_all_vars()) ibb_vars.insert(v);

    lbool result = l_Undef;
    for (int c : ibb_initial_constraints) {
        if (!ibb_solver->push_constraint(c)) result = l_False;
    }
    if (result == l_Undef && !ibb_solver->check(false)) result = l_False;
    if (result == l_False) {
        if (proof_generation) {
            if (proof::Proof* p = ibb_solver->get_conflict_proof()) {
                proof::release(conflict_proof);
                conflict_proof = get_tightening_proof(p);
                conflict_proof_ready = true;
            }
        }
        // Rewrites the internal conflict for the outer solver. Ids that stand for themselves come
        // first, then the sources of the definitions, each id once. A conflict {5, w} with w
        // resting on {5, 8} becomes {5, 8}.
        std::vector<int> ids;
        ids.swap(ibb_solver->conflict_set_);
        conflict.clear();
        hsh::HashSet<int> seen;
        std::vector<int> tail;
        for (int id : ids) {
            auto ts = tightening_sources.find(id);
            if (ts == tightening_sources.end()) {
                if (seen.insert(id).second) conflict.push_back(id);
            } else {
                tail.insert(tail.end(), ts->second.begin(), ts->second.end());
            }
        }
        for (int id : tail) {
            if (seen.insert(id).second) conflict.push_back(id);
        }
    }
    log() << "internal BB: tot_redundant: " << total << endlog;
    ibb_equations.clear();
    // The unit cube test: rounding does not keep disequalities, so none may be present.
    if (result == l_Undef && config->laz_unit_cube_test && !ibb_cube_constraints.empty() &&
        ibb_solver->diseqs_.empty()) {
        // Counts the failing push as well, because a rejected constraint still has to be popped.
        // On failure exactly the cube constraints come off and the search starts from the initial
        // ones; on success they stay, so that the solver keeps the point that the getters round.
        std::size_t pushed = 0;
        bool ok = true;
        for (int c : ibb_cube_constraints) {
            ++pushed;
            if (!ibb_solver->push_constraint(c)) {
                ok = false;
                break;
            }
        }
        if (ok) ok = ibb_solver->check(false);
        if (ok) {
            result = l_True;
        } else {
            for (std::size_t i = 0; i < pushed; ++i) ibb_solver->pop_constraint();
        }
    }
    ibb_cube_constraints.clear();
    return result;
}

// Undoes what the run registered, whichever way it ended. Only the branch constraints counted in
// ibb_pushed are popped; the internal solver itself stays for reading the model.
void Solver::internal_bb_deinit() {
    if (ibb_solver) {
        for (; ibb_pushed > 0; --ibb_pushed) ibb_solver->pop_constraint();
    }
    for (std::size_t i = ibb_constraints.size(); i-- > 0;) {
        const int w = ibb_constraints[i];
        // Each table keyed by the id is emptied together with freeing it, so no stale term, source
        // list or cached equation stays behind. The cached equation is owned here and must be
        // deleted before its entry goes.
        linear_terms.erase(w);
        auto eq = equation_cache.find(w);
        if (eq != equation_cache.end()) {
            delete eq->second;
            equation_cache.erase(w);
        }
        if (ibb_constraint_mapper) ibb_constraint_mapper->retract_constraint(nullptr, w, nullptr);
        term_mapper->free_constraint(w);
        tightening_sources.erase(w);
    }
    ibb_constraints.clear();
    ibb_frames.clear();
    for (auto& kv : ibb_hyp_proofs) proof::release(kv.second);
    ibb_hyp_proofs.clear();
}

// Fills nonint_vars and reports whether it stayed empty. When the first round finds only integral
// values but disequalities exist, the model is adjusted to respect them, and the second round
// checks again because the adjustment may have made values fractional.
bool Solver::internal_bb_model_is_integral() {
    for (int round = 0; round < 2; ++round) {
        nonint_vars.clear();
        la::DNumber v;
        for (int x : ibb_constraint_mapper->get_all_vars()) {
            if (should_skip_variable(x)) continue;
            if (!ibb_solver->get_abstract_value(x, &v)) continue;
            // A value counts as integral only if its k part is zero too: r = 3 with a non-zero k
            // still needs a split.
            if (v.get_k().is_zero() && v.get_r().is_integer()) continue;
            if (diophantine.is_artificial_var(x, false) || is_int_var(x)) nonint_vars.push_back(x);
        }
        if (!nonint_vars.empty() || ibb_solver->diseqs_.empty() || round == 1) break;
        ibb_solver->adjust_model_for_disequalities();
    }
    return nonint_vars.empty();
}

// Prefers the candidate with the best recorded score; on a tie the earlier one stays. Candidates
// without history are not considered while a scored one qualifies. If none qualifies, the choice
// is random.
int Solver::internal_bb_pick_variable() {
    int best = 0;
    double best_score = 0;
    for (int v : nonint_vars) {
        auto it = ibb_var_scores.find(v);
        if (it == ibb_var_scores.end()) continue;
        if (proof_generation && diophantine.is_artificial_var(v, false)) continue;
        if (should_skip_variable(v)) continue;
        const double s = it->second();
        if (best == 0 || s > best_score) {
            best = v;
            best_score = s;
        }
    }
    if (best != 0) return best;
    // nonint_vars must not be empty here, or the modulo would divide by zero; internal_bb_branch
    // checks that first.
    int v = nonint_vars[static_cast<std::uint32_t>(draw() >> 16) % nonint_vars.size()];
    if (proof_generation && diophantine.is_artificial_var(v, false)) {
        // Proofs name problem variables: the first non-artificial candidate, else the last.
        v = nonint_vars.back();
        for (int u : nonint_vars) {
            if (!diophantine.is_artificial_var(u, false)) {
                v = u;
                break;
            }
        }
    }
    return v;
}

// Creates the two constraints of the next split and a frame for them, but pushes neither; the loop
// in internal_bb does. A false result means that there is nothing to split on.
bool Solver::internal_bb_branch(bool split_on_cut) {
    log() << "internal BB: building BBFrame" << endlog;
    if (nonint_vars.empty()) return false;
    if (split_on_cut) {
        identify_defining_constraints(ibb_solver.get());
        if (defining_constraints_infeasible() && good_unsat_proof()) {
            Logger& l = log();
            if (l.enabled()) l << "internal BB: branching on unsat proof: " << cut.to_str();
            l << endlog;
            // Dividing by the gcd gives multiples of the same cut one form, so that the lookup in
            // ibb_equations recognizes them. A cut met for the first time is only remembered, and
            // a variable is split instead.
            cut.mult(QNumber(1) / cut_gcd);
            if (ibb_equations.find(cut) != ibb_equations.end()) {
                // Met before in this run: split the cut itself, t <= k or t >= k + 1.
                const QNumber k = cut.get_const().neg().floor();
                la::LinearTerm t1, t2;
                for (const la::Equation::VarCoeff& vc : cut) {
                    if (vc.coeff.is_zero()) continue;
                    t1.linear.add_var(vc.coeff, vc.var);
                    t2.linear.add_var(vc.coeff, vc.var);
                }
                // The cut reads t + constant = 0, so its negated constant is the value of t. For
                // 2x + 3y - 7/2 this is 7/2 and k is 3: the branches are 2x + 3y <= 3 and 2x + 3y
                // >= 4. Integral coefficients leave no integer point between them.
                t1.relation = la::LinearTerm::LE;
                t1.constant = k;
                t2.relation = la::LinearTerm::GE;
                t2.constant = k + QNumber(1);
                int w1 = new_ibb_constraint(t1, true);
                // new_ibb_constraint does not store the term in this table. The entry is added
                // here for the split constraints, whose terms are asked for again in the log and
                // in the joined proofs; internal_bb_deinit erases it.
                linear_terms[w1] = t1;
                int w2 = new_ibb_constraint(t2, true);
                linear_terms[w2] = t2;
                if ((draw() >> 16) & 1) std::swap(w1, w2);
                nonint_vars.clear();
                // Variable 0 marks a frame that splits a cut and not a single variable.
                ibb_frames.push_back(BBFrame{0, w1, w2, hsh::HashSet<int>()});
                return true;
            }
            ibb_equations.insert(cut);
        }
    }
    const int x = internal_bb_pick_variable();
    if (x == 0) return false;
    la::DNumber value;
    ibb_solver->get_abstract_value(x, &value);
    // The two branches exclude the current value and no integer: for x = 5/2 they are x <= 2 and x
    // >= 3.
    const QNumber f = value.floor();
    nonint_vars.clear();
    la::LinearTerm t1, t2;
    t1.linear.add_var(QNumber(1), x);
    t2.linear.add_var(QNumber(1), x);
    t1.relation = la::LinearTerm::LE;
    t1.constant = f;
    t2.relation = la::LinearTerm::GE;
    t2.constant = f + QNumber(1);
    int w1 = new_ibb_constraint(t1, true);
    linear_terms[w1] = t1;
    int w2 = new_ibb_constraint(t2, true);
    linear_terms[w2] = t2;
    // Which side is tried first is random, so left in a frame does not imply the upper bound.
    if ((draw() >> 16) & 1) std::swap(w1, w2);
    ibb_frames.push_back(BBFrame{x, w1, w2, hsh::HashSet<int>()});
    return true;
}

// Moves the solver's conflict into the top frame. It has to run before the failed constraint is
// popped, as internal_bb does. The ids of both branches gather in one set, from which the frame's
// own two constraints are taken out once it is closed.
void Solver::internal_bb_take_conflict(int branch) {
    std::vector<int> ids;
    ids.swap(ibb_solver->conflict_set_);
    if (proof_generation) {
        proof::Proof* p = ibb_solver->get_conflict_proof();
        if (p) {
            internal_bb_attach_proof(branch, get_tightening_proof(p));
        } else {
            // One missing proof makes the whole refutation incomplete, so this flag stops
            // internal_bb_joined_proof from building anything for the rest of the run.
            ibb_proof_missing = true;
        }
    }
    BBFrame& f = ibb_frames.back();
    for (int id : ids) f.conflict_ids.insert(id);
    conflict.swap(ids);
}

// Takes over the reference to p and releases the proof held before for the same branch. A null p
// leaves the slot as it is.
void Solver::internal_bb_attach_proof(int a, proof::Proof* p) {
    if (p == nullptr) return;
    proof::Proof*& slot = ibb_hyp_proofs[a];
    proof::release(slot);
    slot = p;
    log() << "internal BB: "
          << "attached proof to constraint: " << a << endlog;
}

// Combines the refutations of both branches into one for the frame's parent. The ids in a frame
// are negative once tried, so the signs are dropped before the lookup. The result is a reference
// of its own, which the caller must keep or release.
proof::Proof* Solver::internal_bb_joined_proof(const BBFrame& f) {
    const int l = f.left < 0 ? -f.left : f.left;
    const int r = f.right < 0 ? -f.right : f.right;
    auto pl = ibb_hyp_proofs.find(l);
    auto pr = ibb_hyp_proofs.find(r);
    proof::Proof* left = pl == ibb_hyp_proofs.end() ? nullptr : pl->second;
    proof::Proof* right = pr == ibb_hyp_proofs.end() ? nullptr : pr->second;
    if (ibb_proof_missing) return nullptr;
    // A skipped second branch: the first branch's refutation does not use its constraint.
    if (right == nullptr) return proof::share(left);
    return new LaZInternalBBProof(proof::share(left), proof::share(right), l, r,
                                  get_linear_term(l), get_linear_term(r));
}

// Runs the search and returns 1 for an integral model, 2 for a point found by the cube test, whose
// values still need rounding, -1 for infeasible with conflict filled, and 0 when it gave up.
int Solver::internal_bb(const hsh::HashSet<TheoryLit>& ignore, unsigned limit) {
    ++num_ibb_calls;
    // Every exit gives the run's constraint ids back, the limit's exception included.
    struct Deinit {
        Solver* s;
        ~Deinit() { s->internal_bb_deinit(); }
    } deinit{this};
    const lbool s = internal_bb_init(ignore);
    if (s == l_True) return 2;
    if (s == l_False) return -1;
    ibb_frames.clear();
    conflict.clear();
    ibb_proof_missing = false;
    const bool split_on_cut = config->laz_cuts_from_proofs_mode == 1;
    unsigned branches = 0;
    bool last_sat = true;
    for (;;) {
        // A feasible node is either a solution or gets a new frame on top. After a conflict this
        // part is skipped, and the top frame goes on with its next untried branch.
        if (last_sat) {
            if (internal_bb_model_is_integral()) {
                log() << "internal BB: found integral model" << endlog;
                conflict.clear();
                num_ibb_branches += branches;
                return 1;
            }
            log() << "internal BB: non-integral solution found,"
                  << " determining constraints for B&B" << endlog;
            // Charges the split that led here with the number of variables still fractional.
            // BBVarScore averages these counts, so splits that leave few are preferred later.
            if (!ibb_frames.empty()) {
                BBVarScore& sc = ibb_var_scores[ibb_frames.back().var];
                sc.first_sum += nonint_vars.size();
                sc.first_count += 1;
            }
            if (!internal_bb_branch(split_on_cut)) {
                log() << "internal BB: couldn't find "
                      << "a suitable variable for branching" << endlog;
                break;
            }
            nonint_vars.clear();
        }
        // A limit of 0 wraps to the largest unsigned value, so the test never stops the search.
        // The check runs once per round, and a round can try both branches: with limit 100 and 99
        // used, the count can reach 101.
        if (branches > limit - 1u) {
            log() << "internal BB: reached limit on branches" << endlog;
            break;
        }
        last_sat = false;
        // Tells the right branch whether the left constraint is already off the solver. It is when
        // the left failed in this round; if the left was feasible and its subtree was refuted
        // later, it is still pushed.
        bool left_popped = false;
        {
            BBFrame& f = ibb_frames.back();
            if (f.left > 0) {
                if (log_on()) {
                    log() << "internal BB: going left, constraint: " << f.left << ", "
                          << get_linear_term(f.left) << endlog;
                }
                ++branches;
                const int c = f.left;
                // The negative sign marks the branch as tried. It is set before the push, so that
                // coming back to this frame cannot try it again, while the id stays recoverable.
                f.left = -f.left;
                ++ibb_pushed;
                if (ibb_solver->push_constraint(c) && ibb_solver->check(false)) {
                    last_sat = true;
                    continue;
                }
                log() << "internal BB: conflict left!" << endlog;
                internal_bb_take_conflict(c);
                ibb_solver->pop_constraint();
                --ibb_pushed;
                left_popped = true;
            }
        }
        {
            BBFrame& f = ibb_frames.back();
            if (f.right > 0) {
                // The left constraint must go before the right one is pushed, since both together
                // contradict each other and would refute the right branch for no reason.
                if (!left_popped) {
                    ibb_solver->pop_constraint();
                    --ibb_pushed;
                }
                if (log_on()) {
                    log() << "internal BB: going right, constraint: " << f.right << ", "
                          << get_linear_term(f.right) << endlog;
                }
                ++branches;
                const int c = f.right;
                f.right = -f.right;
                ++ibb_pushed;
                if (ibb_solver->push_constraint(c) && ibb_solver->check(false)) {
                    last_sat = true;
                    continue;
                }
                log() << "internal BB: conflict right!" << endlog;
                internal_bb_take_conflict(c);
            }
        }
        // Both branches are done.
        ibb_solver->pop_constraint();
        --ibb_pushed;
        // Exactly one constraint of this frame was still pushed: the right one, failed or with its
        // subtree refuted, or the left one when the right was skipped by a backjump. One pop
        // therefore restores the parent's state.
        BBFrame f = std::move(ibb_frames.back());
        ibb_frames.pop_back();
        const int l = -f.left, r = -f.right;
        if (ibb_frames.empty()) {
            log() << "internal BB: final conflict!" << endlog;
            conflict.clear();
            hsh::HashSet<int> seen;
            // One of the two branches holds at every integer point, so the frame's own decisions
            // can be dropped. Conflicts {4, l} and {7, r} together give {4, 7}. Ids of Diophantine
            // definitions are replaced by their sources.
            for (int id : f.conflict_ids) {
                if (id == l || id == r) continue;
                log() << " BB: constr: " << id << endlog;
                auto ts = tightening_sources.find(id);
                if (ts == tightening_sources.end()) {
                    if (seen.insert(id).second) conflict.push_back(id);
                } else {
                    for (int s2 : ts->second) {
                        if (seen.insert(s2).second) conflict.push_back(s2);
                    }
                }
            }
            if (proof_generation) {
                proof::Proof* fp = internal_bb_joined_proof(f);
                if (fp) {
                    proof::release(conflict_proof);
                    conflict_proof = fp;
                    conflict_proof_ready = true;
                }
            }
            num_ibb_branches += branches;
            return -1;
        }
        f.conflict_ids.erase(l);
        f.conflict_ids.erase(r);
        BBFrame& p = ibb_frames.back();
        proof::Proof* fp = proof_generation ? internal_bb_joined_proof(f) : nullptr;
        // A positive p.right means that the search was below p's left branch, whose id is -p.left.
        // If the conflict does not contain it, marking the right branch as tried makes the next
        // round pop p straight away.
        if (p.right > 0 && f.conflict_ids.find(-p.left) == f.conflict_ids.end()) {
            // The conflicts below do not depend on p's first branch: they hold under its
            // second branch too.
            log() << "internal BB: backjumping over "
                  << "constraint: " << p.right << endlog;
            p.right = -p.right;
            p.conflict_ids = std::move(f.conflict_ids);
            if (proof_generation) internal_bb_attach_proof(-p.left, fp);
        } else {
            for (int id : f.conflict_ids) p.conflict_ids.insert(id);
            // The proof belongs to the branch of p that was active: the left one while the right
            // is untried, otherwise the right one.
            if (proof_generation) internal_bb_attach_proof(p.right > 0 ? -p.left : -p.right, fp);
        }
        log() << "internal BB: backtracking" << endlog;
    }
    // Reached when the budget ran out or no split was found. Nothing is decided, so conflict and
    // candidates are cleared to keep callers from reading partial results.
    ++num_ibb_timeouts;
    conflict.clear();
    nonint_vars.clear();
    num_ibb_branches += branches;
    return 0;
}

// ---------------------------------------------------------------- values of the run's model

bool Solver::internal_bb_get_value(int v, QNumber* out, int status) {
    // Variables that never entered the internal problem have no value here, and the caller has to
    // look elsewhere.
    if (ibb_vars.find(v) == ibb_vars.end() || !ibb_solver) return false;
    if (!ibb_solver->get_value(v, out)) return false;
    if (status != 3 && !out->is_integer() &&
        (diophantine.is_artificial_var(v, true) || is_int_var(v))) {
        // Rounds to the nearest integer, with halves going down: 8/3 gives 3, 5/2 gives 2 and -5/2
        // gives -3. The value moves by at most 1/2, which is what the cube constraints allow for.
        QNumber f = out->floor();
        QNumber frac = *out - f;
        if (QNumber(1, 2) < frac) f += QNumber(1);
        *out = f;
    }
    return true;
}

bool Solver::internal_bb_get_abstract_value(int v, la::DNumber* out) {
    // Derived values come first, because eliminated variables are unknown to the internal solver
    // or have no constraint there that reflects their bounds.
    auto av = abstract_values.find(v);
    if (av != abstract_values.end()) {
        *out = la::DNumber(av->second, 0);
        return true;
    }
    if (ibb_vars.find(v) == ibb_vars.end() || !ibb_solver) return false;
    if (!ibb_solver->get_abstract_value(v, out)) return false;
    const bool integral = out->get_k().is_zero() && out->get_r().is_integer();
    if (integral_status != 3 && !integral &&
        (diophantine.is_artificial_var(v, false) || is_int_var(v))) {
        // Same rounding as in internal_bb_get_value, except that the k part takes part in the
        // comparison, so a value just above a half goes up.
        la::DNumber fl(out->floor(), 0);
        if (la::DNumber(QNumber(1, 2), 0) < *out - fl) fl = fl + la::DNumber(QNumber(1), 0);
        *out = fl;
    }
    return true;
}

// Gives each eliminated variable an integer that meets all the constraints saved for it. The list
// is walked from its end because a variable's constraints may mention variables eliminated after
// it, whose values must be in the table first.
void Solver::derive_one_sided_values(bool abstract) {
    hsh::HashMap<int, QNumber>& table = abstract ? abstract_values : model_values;
    table.clear();
    for (std::size_t i = model_derivations.size(); i-- > 0;) {
        const int sx = model_derivations[i].first;
        const int x = sx < 0 ? -sx : sx;
        QNumber value(0);
        bool first = true;
        for (int id : model_derivations[i].second) {
            // A constraint retracted since the run no longer bounds anything.
            if (term_mapper->constraint_to_lit(id) == tlit_Undef &&
                linear_terms.find(id) == linear_terms.end()) {
                continue;
            }
            const la::LinearTerm& t = get_linear_term(id);
            // Sums the constraint without x. For 2x + y <= 9 with y = 2 this is -9 + 2 = -7, so x
            // <= 7/2 and the candidate is 3.
            QNumber acc = t.constant.neg();
            for (const la::Equation::VarCoeff& vc : t.linear) {
                if (vc.var == x) continue;
                QNumber y(0);
                if (abstract) {
                    la::DNumber d;
                    if (get_abstract_model_value(vc.var, &d)) y = d.get_r();
                } else if (!get_model_value(vc.var, &y, false)) {
                    y = QNumber(0);
                }
                acc += vc.coeff * y;
            }
            // Negating turns GE into the LE form, so the two formulas below cover both relations
            // using only the absolute value of the coefficient.
            if (t.relation == la::LinearTerm::GE) acc.self_neg();
            const QNumber a = abs(t.linear.get_coeff(x));
            // A lower bound gets floor plus one: 5/2 gives 3, and 3 gives 4. The larger value is
            // fine, since no saved constraint bounds x from above.
            QNumber cand = sx < 0 ? (acc / a).floor() + QNumber(1) : (acc.neg() / a).floor();
            // Keeps the tightest candidate: the largest for lower bounds, the smallest for upper
            // ones.
            if (first || (sx < 0 ? value < cand : cand < value)) value = cand;
            first = false;
        }
        table[x] = value;
    }
}

// Checks the model against the full constraint stack, including what internal_bb_init left out,
// such as ignored split literals; it can therefore fail even after a successful search. The
// Diophantine model and the derived values have to be built first, in this order, because the sums
// below read them.
bool Solver::internal_model_holds() {
    diophantine.build_model();
    derive_one_sided_values(true);
    hsh::HashSet<int> seen;
    la::DNumber v;
    for (const std::pair<int, int>& e : simplex->constraint_stack_) {
        const int c = e.first;
        if (c <= 0 || !seen.insert(c).second) continue;
        const la::LinearTerm& t = get_linear_term(c);
        la::DNumber sum;
        for (const la::Equation::VarCoeff& vc : t.linear) {
            // A variable without a value contributes nothing, as if it were zero.
            if (!get_abstract_model_value(vc.var, &v)) continue;
            sum.add_mul(v, vc.coeff);
        }
        if (!relation_holds(sum, t.relation, la::DNumber(t.constant, 0))) {
            log() << "internal BB: model breaks constraint " << c << endlog;
            return false;
        }
    }
    // Satisfied constraints do not imply integrality, so integer variables that have a value are
    // checked separately, with the k part required to be zero.
    for (int x : constraint_mapper->get_all_vars()) {
        if (!is_int_var(x) || !get_abstract_model_value(x, &v)) continue;
        if (!v.get_k().is_zero() || !v.get_r().is_integer()) return false;
    }
    return true;
}

}  // namespace laz
}  // namespace tarn
