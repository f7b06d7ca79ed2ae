// The integrality test, the integer equations of constraints, the Diophantine check of the
// asserted equalities, and equality elimination with bound tightening. Tightening substitutes
// the eliminated variables into each integer inequality, divides by the gcd and rounds the
// bound inward; the rounded constraints are pushed for one check each and popped again.
#include <algorithm>
#include <cassert>

#include "sat/proof.h"
#include "terms/termmanager.h"
#include "theories/laz/lazproof.h"
#include "theories/laz/lazsolver.h"
#include "util/logger.h"

namespace tarn {
namespace laz {

// Returns a new equation that the caller must keep or delete, or null when a variable is not an
// integer one, the relation is unsuitable or no variable is left. For x/2 + y/3 < 1, l is 6: the
// coefficients become 3 and 2, the bound 6 drops to 5 for the strict relation, and the result is
// 3x + 2y - 5, to be read as <= 0.
Equation* Solver::integer_equation(const la::Equation& linear, la::LinearTerm::op rel,
                                   const QNumber& k) const {
    if (rel == la::LinearTerm::NE || rel == la::LinearTerm::NONE || linear.empty()) return nullptr;
    Equation* e = new Equation();
    QNumber l(1);
    for (const la::Equation::VarCoeff& vc : linear) {
        if (!is_int_var(vc.var)) {
            delete e;
            return nullptr;
        }
        e->add_var(vc.coeff, vc.var);
        if (!vc.coeff.is_integer()) l = lcm(l, vc.coeff.get_den());
    }
    if (l != QNumber(1)) e->mult(l);
    if (e->empty()) {
        delete e;
        return nullptr;
    }
    QNumber m = k;
    m *= l;
    if (rel == la::LinearTerm::LT) m -= QNumber(1);
    if (rel == la::LinearTerm::GT) m += QNumber(1);
    QNumber b = m.neg();
    // A bound that is still fractional scales the whole equation: x + y = 1/2 becomes 2x + 2y - 1
    // = 0, which the gcd test can then reject because 2 does not divide 1.
    if (!b.is_integer()) {
        const QNumber d = b.get_den();
        e->mult(d);
        b *= d;
    }
    e->add_const(b);
    return e;
}

Equation* Solver::get_equation(int c) {
    auto it = equation_cache.find(c);
    if (it != equation_cache.end()) return it->second;
    const la::LinearTerm& t = get_linear_term(c);
    Equation* e = integer_equation(t.linear, t.relation, t.constant);
    // Null is cached too, so a constraint without an integer form is not examined again while its
    // entry stands.
    equation_cache[c] = e;
    return e;
}

static bool integral(const la::DNumber& v) { return v.get_k().is_zero() && v.get_r().is_integer(); }

bool Solver::model_is_integral() {
    // The model of an internal search stands until a push resets the status (pops only drop
    // constraints). Recomputing here would swap in the simplex's assignment, which the
    // combination of theories has not judged: the next check after a combination round must
    // report the model that round saw.
    if ((integral_status == 3 || integral_status == 4) && !diophantine_changed) return true;
    if (simplex->model_is_integral_ && simplex->get_tableau().is_integral()) {
        integral_status = 2;
        return true;
    }
    return model_is_integral(true);
}

// With full set, eliminated variables are judged by their simplex values like the others.
// Otherwise they are left out at first, since their values can be computed from their definitions:
// status 1 stands for that substituted model, status 2 for the plain simplex assignment. When the
// result is false, nonint_vars holds the integer variables found with non-integral values.
bool Solver::model_is_integral(bool full) {
    if (!full && integral_status != 0) return true;
    nonint_vars.clear();
    integral_status = 0;
    bool artificial_seen = false;
    la::DNumber v;
    const std::vector<int>& vars = constraint_mapper->get_all_vars();
    for (int x : vars) {
        if (!full && diophantine.has_substitution(x)) continue;
        if (should_skip_variable(x)) continue;
        if (!simplex->get_abstract_value(x, &v) || integral(v)) continue;
        // Fresh variables of the elimination do not enter nonint_vars, but a non-integral one can
        // spoil the definitions that use it. Noting it here makes the second pass below judge
        // eliminated variables by their simplex values instead.
        if (diophantine.is_artificial_var(x, false)) {
            artificial_seen = true;
            continue;
        }
        if (is_int_var(x)) nonint_vars.push_back(x);
    }
    if (full) {
        if (!nonint_vars.empty()) return false;
        integral_status = 2;
        return true;
    }
    if (!nonint_vars.empty()) return false;
    if (!artificial_seen) {
        integral_status = 1;
        // The eliminated variables take their values from their definitions; accept only when
        // those values keep every pushed constraint true.
        if (substituted_model_holds()) return true;
        // Fall back to the assignment as it stands (which fills `nonint_vars` for branching).
        return model_is_integral(true);
    }
    integral_status = 2;
    // The first pass skipped the eliminated variables; now they count as well, and a single
    // non-integral value takes status 2 back.
    for (int x : vars) {
        if (should_skip_variable(x)) continue;
        if (!simplex->get_abstract_value(x, &v) || integral(v)) continue;
        if (diophantine.is_artificial_var(x, false)) continue;
        if (is_int_var(x)) nonint_vars.push_back(x);
    }
    if (nonint_vars.empty()) return true;
    integral_status = 0;
    return false;
}

bool Solver::value_for_check(int v, la::DNumber* out) {
    Equation def;
    // The definition ranges over variables that were not eliminated, so their simplex values are
    // enough to evaluate it. It comes from the snapshot of build_model, which must be current.
    if (diophantine.get_model_value(v, &def)) {
        la::DNumber sum(def.get_const(), 0), y;
        for (const la::Equation::VarCoeff& vc : def) {
            // A variable without a simplex value adds nothing to the sum, as if it were 0.
            if (!simplex->get_abstract_value(vc.var, &y)) continue;
            sum.add_mul(y, vc.coeff);
        }
        *out = sum;
        return true;
    }
    return simplex->get_abstract_value(v, out);
}

bool Solver::relation_holds(const la::DNumber& sum, la::LinearTerm::op r, const la::DNumber& k) {
    switch (r) {
        case la::LinearTerm::LT:
            return sum < k;
        case la::LinearTerm::LE:
            return sum <= k;
        case la::LinearTerm::EQ:
            return sum == k;
        case la::LinearTerm::NE:
            return sum != k;
        case la::LinearTerm::GE:
            return sum >= k;
        case la::LinearTerm::GT:
            return sum > k;
        default:
            return false;
    }
}

bool Solver::substituted_model_holds() {
    // value_for_check reads this snapshot, so it is rebuilt before any value is computed.
    diophantine.build_model();
    la::DNumber v;
    int last = 0;
    for (const std::pair<int, int>& entry : simplex->constraint_stack_) {
        const int c = entry.first;
        if (c == last || c <= 0) continue;
        last = c;
        const la::LinearTerm& t = get_linear_term(c);
        la::DNumber sum;
        bool touched = false;
        for (const la::Equation::VarCoeff& vc : t.linear) {
            if (diophantine.has_substitution(vc.var)) touched = true;
            if (!value_for_check(vc.var, &v)) continue;
            sum.add_mul(v, vc.coeff);
        }
        // Without an eliminated variable the sum uses simplex values alone, so the substitution
        // changed nothing for this constraint.
        if (!touched) continue;
        if (!relation_holds(sum, t.relation, la::DNumber(t.constant, 0))) return false;
    }
    // Every eliminated integer variable must come out integral.
    for (int x : constraint_mapper->get_all_vars()) {
        if (!diophantine.has_substitution(x) || !is_int_var(x)) continue;
        if (!value_for_check(x, &v) || !integral(v)) return false;
    }
    return true;
}

void Solver::record_diophantine_conflict() {
    conflict.clear();
    conflict_factors.clear();
    // get_unsat_proof appends, hence the clearing above. Factors are collected only for proofs, in
    // the order of the ids.
    diophantine.get_unsat_proof(&conflict, proof_generation ? &conflict_factors : nullptr);
    // An equation derived through real definitions has no factor rule: such a conflict gets
    // the plain node of get_conflict.
    const bool through_reals = expand_real_sources(conflict);
    if (proof_generation) {
        proof::release(conflict_proof);
        conflict_proof = through_reals ? nullptr : new LaZEqSubProof(conflict, conflict_factors);
        conflict_proof_ready = !through_reals;
    }
    ++num_equational_conflicts;
}

// Feeds those pushed equalities that the Diophantine system does not hold yet into it, in stack
// order, and returns false with the conflict recorded when they have no common integer solution.
// The check before the loop catches a failed equation that is still held from an earlier call.
// Nothing is done once an integral model is known.
bool Solver::check_equalities() {
    if (integral_status != 0 || !config->laz_equality_elimination) return true;
    bool feasible = diophantine.check();
    if (!feasible) {
        record_diophantine_conflict();
    } else {
        int last = 0;
        for (const std::pair<int, int>& entry : simplex->constraint_stack_) {
            const int c = entry.first;
            if (c == last || c <= 0) continue;
            last = c;
            const la::LinearTerm& t = get_linear_term(c);
            if (t.relation != la::LinearTerm::EQ) continue;
            Equation* e = get_equation(c);
            Equation rest;
            if (e == nullptr) {
                // An equality without an integer form goes in only when real variables are
                // eliminated and it does not serve as a real definition yet. When
                // add_real_equality succeeds, the equation in rest takes the same path as an
                // integer one.
                if (!eliminates_reals() ||
                    real_def_of_constraint.find(c) != real_def_of_constraint.end()) {
                    continue;
                }
                diophantine_changed = true;
                if (!add_real_equality(c, t, &rest)) continue;
                e = &rest;
            }
            if (diophantine.has_equation(c)) continue;
            diophantine_changed = true;
            // The variables are marked before add_equation, which may itself draw fresh variables
            // from this provider.
            for (const la::Equation::VarCoeff& vc : *e) fresh_var_provider->mark_used(vc.var);
            if (!diophantine.add_equation(c, *e)) {
                record_diophantine_conflict();
                feasible = false;
                break;
            }
        }
        if (feasible) {
            feasible = diophantine.check();
            if (!feasible) record_diophantine_conflict();
        }
    }
    // Tightened forms rest on the substitutions, so a change of the equalities voids them and the
    // constraints are processed from the first position again. tightened_ids is kept, so an equal
    // result gets its old id back.
    if (diophantine_changed) {
        tightened_upto = -1;
        tightening_cache.clear();
    }
    diophantine_changed = false;
    return feasible;
}

// Hands the conflict over once; afterwards none is pending. The plain proof is built from out
// because conflict has been emptied by then.
bool Solver::get_conflict(std::vector<int>* out) {
    if (conflict.empty()) return false;
    out->swap(conflict);
    conflict.clear();
    if (!proof_generation || conflict_proof_ready) return true;
    proof::release(conflict_proof);
    conflict_proof = new LaZConflict(*out);
    return true;
}

// The caller takes over the reference, and a second call returns null until another proof is set.
proof::Proof* Solver::get_conflict_proof() {
    proof::Proof* p = conflict_proof;
    conflict_proof = nullptr;
    conflict_proof_ready = false;
    return p;
}

// Returns -1 when there is no entry, 0 for an infeasible rounding, and otherwise the id of the
// tightened constraint.
int Solver::find_in_tightening_cache(int c) const {
    auto it = tightening_cache.find(c);
    return it == tightening_cache.end() ? -1 : it->second;
}

// Works in two stages. First the pushed inequalities are rewritten over the free variables and
// rounded, or served from the cache; then the rounded constraints are pushed one on top of the
// other, with a simplex check after each. l_False comes with a conflict in terms of the source
// constraints, l_True means that an integral model stands, and l_Undef leaves the question open.
lbool Solver::check_substitute_equalities(const hsh::HashSet<TheoryLit>& ignore, bool final_check) {
    if (integral_status != 0) return l_True;
    std::vector<int> to_push;
    int p = 0;
    int last = 0;
    bool infeasible = false;
    for (std::size_t i = 0; i < simplex->constraint_stack_.size() && !infeasible; ++i) {
        const int m = simplex->constraint_stack_[i].first;
        if (m == last || m <= 0) continue;
        last = m;
        // The position is counted before the ignore test, so it does not depend on what is
        // ignored; tightened_upto is compared with it.
        const int pos = p++;
        if (!ignore.empty()) {
            const TheoryLit l = term_mapper->constraint_to_lit(m);
            if (l != tlit_Undef && ignore.find(l) != ignore.end()) {
                if (log_on()) {
                    log() << "ignoring constraint: " << m << " (linear: " << get_linear_term(m)
                          << ")" << endlog;
                }
                continue;
            }
        }
        // Positions up to tightened_upto are not computed again: they are served from the cache,
        // and without an entry nothing is pushed.
        if (tightened_upto >= pos) {
            const int t = find_in_tightening_cache(m);
            if (t >= 0 && log_on()) {
                // The cached infeasible rounding (0) has no term of its own.
                Logger& lg = log();
                lg << "substitution found in cache: " << get_linear_term(m) << " --> ";
                if (t == 0) {
                    lg << "false";
                } else {
                    lg << get_linear_term(t);
                }
                lg << endlog;
            }
            if (t == 0) {
                conflict = infeasible_sources[m];
                if (proof_generation) set_infeasible_tightening_proof(m);
                infeasible = true;
            } else if (t > 0 && !get_linear_term(t).is_true()) {
                to_push.push_back(t);
            }
            continue;
        }
        // Set before the exits below, so a constraint that yields nothing is not tried again until
        // the equalities change.
        tightened_upto = pos;
        const la::LinearTerm& l = get_linear_term(m);
        // Equalities take part through the Diophantine system, which check_equalities fills.
        if (l.relation == la::LinearTerm::EQ) continue;
        Equation* e = get_equation(m);
        Equation real_free;
        std::vector<int> real_ids;
        if (e == nullptr) {
            if (!real_free_equation(l, &real_free, &real_ids)) continue;
            e = &real_free;
        }
        Equation s;
        std::vector<int> ids;
        QNumber g;
        std::vector<QNumber> factors;
        if (!diophantine.apply_substitution(*e, &s, &ids, &g,
                                            proof_generation ? &factors : nullptr) &&
            real_ids.empty()) {
            tightening_cache.erase(m);
            continue;
        }
        // Sources through real definitions: the substituted equalities, then the definitions'.
        bool through_reals = expand_real_sources(ids) || !real_ids.empty();
        for (int id : real_ids) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        // m goes last and has no factor of its own, so without real sources the factors still line
        // up with the ids before it.
        ids.push_back(m);
        Logger& lg = log();
        if (lg.enabled()) lg << "substitution: " << e->to_str() << " --> " << s.to_str();
        lg << endlog;
        la::LinearTerm t;
        t.relation = l.relation;
        // A strict source already lies one unit inside: its rounded form is non-strict.
        if (t.relation == la::LinearTerm::LT) t.relation = la::LinearTerm::LE;
        if (t.relation == la::LinearTerm::GT) t.relation = la::LinearTerm::GE;
        for (const la::Equation::VarCoeff& vc : s) {
            if (!vc.coeff.is_zero()) t.linear.add_var(vc.coeff, vc.var);
        }
        // s keeps its constant on the left and is already divided by g. For example 2u - 7 <= 0
        // arrives as u - 7/2, so c is 7/2 and the bound becomes u <= 3; with >= the floor 3 is
        // raised to give u >= 4. An integral c is kept in both cases.
        QNumber c = s.get_const().neg();
        QNumber k = c.floor();
        if (t.relation == la::LinearTerm::GE && !c.is_integer()) k += QNumber(1);
        t.constant = k;
        if (t.is_false()) {
            // The sources are stored under m so that a later call can repeat this conflict from
            // the cache entry 0.
            infeasible_sources[m] = ids;
            conflict = ids;
            // The flag is updated in both directions, since m may fail again later over other
            // sources.
            if (through_reals) {
                real_infeasible.insert(m);
            } else {
                real_infeasible.erase(m);
            }
            if (proof_generation) {
                infeasible_proof_data[m] = std::make_pair(g, std::move(factors));
                // This reads infeasible_sources, real_infeasible and infeasible_proof_data, so it
                // has to follow all three updates.
                set_infeasible_tightening_proof(m);
            }
            tightening_cache[m] = 0;
            infeasible = true;
            continue;
        }
        if (t.is_true()) {
            tightening_cache.erase(m);
            continue;
        }
        for (const la::Equation::VarCoeff& vc : t.linear) fresh_var_provider->mark_used(vc.var);
        // The same rounding over the same sources after the equalities changed and changed
        // back reuses its constraint, which stays told until the owner retracts it.
        std::string key = t.to_str();
        for (int id : ids) {
            key += ' ';
            key += std::to_string(id);
        }
        int w;
        auto known = tightened_ids.find(key);
        if (known != tightened_ids.end()) {
            w = known->second;
        } else {
            // The id comes from the counter shared by all LA constraints. Its sources are stored
            // with it so that a conflict can be traced back from the id.
            w = term_mapper->next_constraint_id++;
            linear_terms[w] = t;
            tightening_sources[w] = ids;
            tightened_ids[key] = w;
            tightened_keys[w] = std::move(key);
        }
        // A constraint that rests on real definitions gets no proof data; the flag makes a
        // conflict that uses it fall back to the plain proof.
        if (through_reals) {
            real_tightened.insert(w);
        } else if (proof_generation) {
            tightening_proof_data[w] = std::make_pair(g, std::move(factors));
        }
        tightening_cache[m] = w;
        to_push.push_back(w);
    }
    if (infeasible) {
        ++num_tightening_conflicts;
        log() << "conflict found while substituting equalities" << endlog;
        return l_False;
    }
    lbool result = l_Undef;
    int pushed = 0;
    for (int w : to_push) {
        // A reused id may still be known to the simplex and is then not told again.
        if (!simplex->has_constraint(w)) {
            constraint_mapper->tell_constraint(simplex, w, linear_terms.find(w)->second, true,
                                               nullptr);
        }
        if (la::RangeConstraint* r = simplex->get_range_constraint(w)) {
            r->set(la::RangeConstraint::NO_IMPLICATION);
        }
    }
    try {
        for (int w : to_push) {
            // Counted before the push, so a constraint whose push fails or throws is popped as
            // well.
            ++pushed;
            bool ok = simplex->push_constraint(w);
            if (ok) ok = simplex->check(false);
            if (!ok) {
                ++num_tightening_conflicts;
                std::vector<int> ids;
                // The simplex names tightened constraints by their internal ids. Each one is
                // replaced below by its sources, that is, the inequality it was rounded from and
                // the equalities used.
                ids.swap(simplex->conflict_set_);
                conflict.clear();
                // Sources of several tightened constraints overlap: each id once.
                hsh::HashSet<int> seen;
                auto add = [&](int id) {
                    if (seen.insert(id).second) conflict.push_back(id);
                };
                bool through_reals = false;
                for (int s : ids) {
                    auto ts = tightening_sources.find(s);
                    if (ts != tightening_sources.end()) {
                        for (int id : ts->second) add(id);
                        if (real_tightened.find(s) != real_tightened.end()) through_reals = true;
                    } else {
                        add(s);
                    }
                }
                if (proof_generation) {
                    // The proof is fetched in both cases, because it must be released when it is
                    // not used. get_tightening_proof takes over the reference.
                    proof::Proof* tp = simplex->get_conflict_proof();
                    proof::release(conflict_proof);
                    if (through_reals) {
                        proof::release(tp);
                        conflict_proof = nullptr;
                        conflict_proof_ready = false;
                    } else {
                        conflict_proof = get_tightening_proof(tp);
                        conflict_proof_ready = true;
                    }
                }
                result = l_False;
                break;
            }
        }
    } catch (...) {
        for (int i = 0; i < pushed; ++i) simplex->pop_constraint();
        throw;
    }
    if (result == l_Undef && final_check && config->laz_internal_branch_and_bound) {
        // The internal search runs with the tightened constraints still pushed.
        const unsigned limit = internal_bb_limit(config->laz_internal_branch_and_bound_limit,
                                                 constraint_mapper->get_all_vars().size());
        int g;
        try {
            g = internal_bb(ignore, limit);
        } catch (...) {
            for (int i = 0; i < pushed; ++i) simplex->pop_constraint();
            throw;
        }
        // A positive g reports a model and a negative one a conflict; with 0 the result stays
        // l_Undef.
        if (g > 0) {
            integral_status = g == 1 ? 3 : 4;
            // A model that does not keep every pushed constraint is not taken.
            if (internal_model_holds()) {
                ++model_epoch;
                result = l_True;
            } else {
                integral_status = 0;
            }
        } else if (g < 0) {
            ++num_ibb_conflicts;
            if (interpolation && !conflict_proof_ready) {
                // No proof to interpolate: branch outside instead.
                conflict.clear();
            } else {
                result = l_False;
            }
        }
    }
    // Every outcome that did not throw passes here, so the simplex gets back the constraint stack
    // it had on entry. An accepted model outlives these pops through integral_status 3 or 4.
    for (int i = 0; i < pushed; ++i) simplex->pop_constraint();
    return result;
}

// Rebuilds the proof for the infeasible rounding of m from the saved sources, factors and gcd,
// both for a new rounding and for a cached one. With real sources no proof is set, and
// get_conflict then makes the plain node.
void Solver::set_infeasible_tightening_proof(int m) {
    static const std::pair<QNumber, std::vector<QNumber>> none;
    if (real_infeasible.find(m) != real_infeasible.end()) {
        proof::release(conflict_proof);
        conflict_proof = nullptr;
        conflict_proof_ready = false;
        return;
    }
    auto data = infeasible_proof_data.find(m);
    const auto& d = data != infeasible_proof_data.end() ? data->second : none;
    // The tightening variable lies above every variable of the proof, as in
    // get_tightening_proof; the id is not kept.
    proof::release(conflict_proof);
    conflict_proof =
        new LaZTighteningProof(infeasible_sources[m], d.second, d.first, term_mapper->next_var_id);
    conflict_proof_ready = true;
}

// Rebuilds the simplex proof p from its leaves up, replacing each hypothesis on a tightened
// constraint by a tightening step over its sources. An explicit stack takes the place of
// recursion: a node stays on it until both premises are in proof_rebuild_map, and a shared node is
// rebuilt once. The function takes over the reference to p and returns a new one.
proof::Proof* Solver::get_tightening_proof(proof::Proof* p) {
    proof_rebuild_map.clear();
    const int saved = term_mapper->next_var_id;
    // Releases the map's references whatever way the walk ends.
    struct Clear {
        Solver* s;
        ~Clear() {
            for (auto& kv : s->proof_rebuild_map) proof::release(kv.second);
            s->proof_rebuild_map.clear();
        }
    } clear{this};
    std::vector<proof::Proof*> stack{p};
    auto mapped = [this](proof::Proof* n) -> proof::Proof* {
        auto it = proof_rebuild_map.find(n);
        if (it == proof_rebuild_map.end()) {
            proof_rebuild_map[n] = nullptr;
            return nullptr;
        }
        return it->second;
    };
    while (!stack.empty()) {
        proof::Proof* n = stack.back();
        // A shared node can be on the stack twice before it is rebuilt; the later visit ends here.
        if (mapped(n) != nullptr) {
            stack.pop_back();
            continue;
        }
        if (auto* c = dynamic_cast<la::LaComb*>(n)) {
            proof::Proof* l = mapped(c->proof1);
            proof::Proof* r = mapped(c->proof2);
            if (l && r) {
                stack.pop_back();
                // The coefficients are copied because the old node keeps its own. The premises are
                // shared because the map holds a separate reference to each, which it releases at
                // the end.
                proof_rebuild_map[n] = new la::LaComb(
                    c->coeff1 ? new QNumber(*c->coeff1) : nullptr, proof::share(l),
                    c->coeff2 ? new QNumber(*c->coeff2) : nullptr, proof::share(r), 0, 0, 0);
            } else {
                if (!l) stack.push_back(c->proof1);
                if (!r) stack.push_back(c->proof2);
            }
        } else if (auto* q = dynamic_cast<la::LaNeq*>(n)) {
            proof::Proof* l = mapped(q->proof1);
            proof::Proof* r = mapped(q->proof2);
            if (l && r) {
                stack.pop_back();
                proof_rebuild_map[n] =
                    new la::LaNeq(q->constraint, proof::share(l), proof::share(r));
            } else {
                if (!l) stack.push_back(q->proof1);
                if (!r) stack.push_back(q->proof2);
            }
        } else if (auto* h = dynamic_cast<la::LaHyp*>(n)) {
            stack.pop_back();
            auto src = tightening_sources.find(h->constraint);
            if (src != tightening_sources.end()) {
                auto data = tightening_proof_data.find(h->constraint);
                static const std::pair<QNumber, std::vector<QNumber>> none;
                const auto& d = data != tightening_proof_data.end() ? data->second : none;
                // Advancing the counter gives each tightening step a variable id of its own within
                // this proof.
                proof_rebuild_map[n] = new LaZTighteningProof(src->second, d.second, d.first,
                                                              term_mapper->next_var_id++);
            } else {
                // A hypothesis on an ordinary constraint is reused as it is, with one more
                // reference for the map.
                proof_rebuild_map[n] = proof::share(n);
            }
        } else {
            proof::release(p);
            throw Exception(std::string("Unrecognized proof rule: ") + "PN4tarn5proof5ProofE");
        }
    }
    // The variable ids drawn during the walk are temporary, so the counter goes back to where it
    // stood.
    if (term_mapper->next_var_id != saved) term_mapper->free_vars_upto(saved);
    // The result is p itself when p is a hypothesis on an ordinary constraint. Its reference must
    // therefore be taken before p is released and before the map drops its own references.
    proof::Proof* result = proof::share(proof_rebuild_map.find(p)->second);
    proof::release(p);
    return result;
}

}  // namespace laz
}  // namespace tarn
