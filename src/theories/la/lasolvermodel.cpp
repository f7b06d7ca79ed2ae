// Disequalities (the complete check and the model adjustment), abstract and rational model
// values, statistics and debug output of the simplex.
//
// Over the rationals a conjunction of bounds and disequalities is decided one disequality at
// a time: the bounds describe a convex set, and if each hyperplane x = k leaves some point of
// it, a point off all of them exists. The model adjustment then finds such a point by pushing
// one strict side per disequality (depth-first over the sides).
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "theories/la/lasolver.h"
#include "util/exception.h"
#include "util/hashmap.h"
#include "util/logger.h"

namespace tarn {
namespace la {

// Elements print from the top of the stack down. The "; " after the last element is overwritten,
// so a two-element stack prints as "{ <..> ; <..> } " with the newest bound first.
std::string VariableBounds::to_str() const {
    std::string out = "{ ";
    for (std::size_t i = stack.size(); i-- > 0;) {
        const BoundElement& e = stack[i];
        out += "<" + std::to_string(e.constraint) + "," + (e.is_upper ? "1" : "0") + "," +
               e.lower.to_str() + "," + e.upper.to_str() + "> ; ";
    }
    out[out.size() - 2] = '}';
    return out;
}

// ---------------------------------------------------------------- disequalities

bool Solver::do_check_disequalities() {
    // The caller's list of changed variables is set aside, so `changed_vars_` records just what
    // the side checks below move and `restore` rolls back nothing else. It is swapped back before
    // returning.
    std::vector<int> saved;
    saved.swap(changed_vars_);
    // Copied when the first disequality is violated, so a run in which the assignment already
    // avoids every k costs no copy.
    std::unique_ptr<Beta> snapshot;
    const DNumber eps(0, 1);
    bool result = true;
    if (verbosity_ > 0) trace() << "LA - do_check_disequalities:" << endlog;
    // Returns to the assignment held before the first side check. The changed variables pile up
    // over successful checks and are cleared here, so the rollback also covers moves made for
    // earlier disequalities.
    auto restore = [this, &snapshot]() {
        for (int v : changed_vars_) cur_beta_[v] = snapshot->at(v);
        changed_vars_.clear();
    };
    // Level 2: the bounds of x's top element, after "var_bounds[x]: " or "restored bounds: ".
    auto trace_bounds = [this](Logger& l, int x) {
        const VariableBounds& vb = var_bounds_.at(x);
        l << vb.lower().to_str() << ", " << vb.upper().to_str() << endlog;
    };
    auto trace_side_conflict = [this, &trace_bounds](const char* side, const std::vector<int>& ids,
                                                     int x) {
        Logger& l = trace();
        l << "conflict for " << side << " bound: ";
        for (int c : ids) l << c << " ";
        l << "\nvar_bounds[" << x << "]: ";
        trace_bounds(l, x);
    };
    for (std::size_t i = diseqs_.size(); i-- > 0;) {
        const int id = diseqs_[i];
        const RangeConstraint& r = range_constraints_.at(id);
        const int x = r.var;
        const DNumber k = r.bound;
        if (verbosity_ > 1) {
            trace() << "disequality is: " << id << ", var: " << x << ", bound: " << k.to_str()
                    << endlog;
        }
        // The assignment itself is then a point of the convex set off this hyperplane, which is
        // all that has to be shown for it; no bound needs to be pushed.
        if (cur_beta_[x] != k) {
            if (verbosity_ > 1) {
                trace() << "  OK, cur_beta_[" << x << "] = " << cur_beta_[x].to_str()
                        << ", bound = " << k.to_str() << endlog;
            }
            continue;
        }
        if (!snapshot) snapshot.reset(new Beta(cur_beta_));
        // x != 3 is tried as x <= 3 - eps, the pair (3,-1), and if that fails as x >= 3 + eps, the
        // pair (3,1). Either bound is taken off again before the next disequality, since each one
        // is judged against the original bounds alone.
        DNumber ub = k - eps;
        conflict_set_.clear();
        if (verbosity_ > 1) {
            trace() << "constr: " << id << ", push_upper_bound: " << ub.to_str() << endlog;
        }
        // A push need not add an element to the stack, so the depth before and after decides
        // whether there is one to pop. An unconditional pop could take off a bound that was there
        // before this check.
        std::size_t d0 = var_bounds_.at(x).depth();
        push_upper_bound(id, &ub, true);
        bool grew = var_bounds_.at(x).depth() > d0;
        if (do_check(cur_beta_)) {
            // The moved assignment stays: it still satisfies the original bounds, and the
            // remaining disequalities are tested against it.
            if (grew) pop_bound(x);
            continue;
        }
        // The upper side's conflict has to be saved now, because `conflict_set_` is cleared and
        // refilled by the check of the lower side.
        VarSparseSet expl;
        for (int c : conflict_set_) expl.insert(c);
        proof::Proof* p1 = nullptr;
        // Swapping takes the first proof out of `conflict_proof_`, so this function holds it until
        // it is either released, when the lower side succeeds, or handed to the `LaNeq` node.
        if (proofs_enabled_) std::swap(p1, conflict_proof_);
        restore();
        conflict_set_.clear();
        if (verbosity_ > 1) trace_side_conflict("upper", expl.ids, x);
        if (grew) pop_bound(x);
        if (verbosity_ > 1) trace_bounds(trace() << "restored bounds: ", x);
        DNumber lb = k + eps;
        if (verbosity_ > 1) {
            trace() << "constr: " << id << ", push_lower_bound: " << lb.to_str() << endlog;
        }
        // The flag still tells of the upper side's failure and has to be down before the opposite
        // bound is pushed and checked.
        in_conflict_ = false;
        d0 = var_bounds_.at(x).depth();
        push_lower_bound(id, &lb, true);
        grew = var_bounds_.at(x).depth() > d0;
        if (do_check(cur_beta_)) {
            if (grew) pop_bound(x);
            proof::release(p1);
            continue;
        }
        restore();
        proof::Proof* p2 = nullptr;
        if (proofs_enabled_) std::swap(p2, conflict_proof_);
        if (verbosity_ > 1) trace_side_conflict("lower", conflict_set_, x);
        // Neither side is possible, so the conflict is the union of both explanations. With c1: x
        // <= 3, c2: x >= 3 and c7: x != 3, the upper side fails on c7 and c2, the lower on c1 and
        // c7, giving the three constraints c1, c2 and c7.
        for (int c : conflict_set_) expl.insert(c);
        conflict_set_ = expl.ids;
        if (grew) pop_bound(x);
        if (verbosity_ > 1) trace_bounds(trace() << "restored bounds: ", x);
        if (proofs_enabled_) set_conflict_proof(new LaNeq(id, p1, p2));
        if (verbosity_ > 0) {
            Logger& l = trace();
            l << "LA - do_check_disequalities, conflict for disequality " << id << ": ";
            for (int c : conflict_set_) l << c << " ";
            l << endlog;
        }
        result = false;
        break;
    }
    if (should_restore_beta(result, snapshot.get(), saved) && snapshot) cur_beta_ = *snapshot;
    changed_vars_.swap(saved);
    // A side that failed before its opposite succeeded may have left the flag and a partial
    // conflict behind; after a positive answer neither may remain. On failure both are kept, since
    // they describe the conflict to the caller.
    if (result) {
        in_conflict_ = false;
        conflict_set_.clear();
    }
    return result;
}

namespace {

// Undoes the extra bounds of an unfinished adjustment and the switched-off deductions, also
// when a limit fires inside.
struct AdjustGuard {
    // While `active`, leaving the scope pops the bounds that were really pushed, newest first, so
    // that several bounds on one variable come off in the right order. It then lowers the conflict
    // flag and puts the deduction level back.
    Solver* s;
    int level;
    std::vector<std::pair<int, bool>>* pushed_frames;
    bool active = true;
    ~AdjustGuard() {
        if (!active) return;
        for (auto it = pushed_frames->rbegin(); it != pushed_frames->rend(); ++it) {
            if (it->second) s->var_bounds_.at(it->first).pop();
        }
        s->in_conflict_ = false;
        s->deduction_level_ = level;
    }
};

}  // namespace

// Finds one assignment off all disequalities at once. Frame n holds the side chosen for
// disequality n, and its bound stays pushed while later ones are tried, because the choices can
// restrict each other. On success the bounds remain, and `pushed` receives their variables for the
// caller to pop.
void Solver::adjust_model_for_disequalities(std::vector<int>& pushed, const DNumber& step) {
    if (diseqs_.empty()) return;
    struct Frame {
        int x;
        int id;
        DNumber k;
        bool above;
        int state;  // 1: one side tried, 0: both
    };
    std::vector<Frame> frames;
    std::vector<std::pair<int, bool>> extra;  // (x, pushed) beside each frame
    // Declared after `extra`, hence destroyed before it: the guard can still read the list while
    // an exception unwinds.
    AdjustGuard guard{this, deduction_level_, &extra};
    deduction_level_ = 0;
    // Pushes one side of frame fi and checks the simplex. It overwrites the frame's pushed mark,
    // so a bound from the other side has to be removed with `undo` first, or it would be forgotten
    // on the stack.
    auto try_side = [&](std::size_t fi, bool above) {
        Frame& f = frames[fi];
        DNumber b = above ? f.k + step : f.k - step;
        const std::size_t d0 = var_bounds_.at(f.x).depth();
        if (above) {
            push_lower_bound(f.id, &b, true);
        } else {
            push_upper_bound(f.id, &b, true);
        }
        extra[fi].second = var_bounds_.at(f.x).depth() > d0;
        return check(true);
    };
    auto undo = [&](std::size_t fi) {
        if (extra[fi].second) pop_bound(frames[fi].x);
        extra[fi].second = false;
        in_conflict_ = false;
    };
    std::size_t i = 0;
    bool descend = true;
    // `i` equals the number of frames at the top of each round. With `descend` set the next
    // disequality gets a frame; without it the top frame has failed on both sides and is dropped.
    while (true) {
        if (descend) {
            if (i == diseqs_.size()) break;
            const int id = diseqs_[i++];
            const RangeConstraint& r = range_constraints_.at(id);
            Frame f{r.var, id, r.bound, true, 1};
            // The side the assignment already lies on goes first, as it probably needs the least
            // repair; a value equal to k starts above.
            f.above = !(cur_beta_[f.x] < f.k);
            frames.push_back(f);
            extra.emplace_back(f.x, false);
            const std::size_t top = frames.size() - 1;
            if (try_side(top, frames[top].above)) continue;
            frames[top].state = 0;
            undo(top);
            if (try_side(top, !frames[top].above)) continue;
        }
        // Backtrack: drop the top frame and try the other side of the one below.
        undo(frames.size() - 1);
        frames.pop_back();
        extra.pop_back();
        --i;
        // Even the first disequality has used up both sides. The guard then restores the deduction
        // level as the exception leaves.
        if (frames.empty()) {
            throw Exception("adjust_model_for_disequalities: no assignment off every disequality",
                            true);
        }
        const std::size_t top = frames.size() - 1;
        descend = false;
        // State 1 means this frame's other side is still untried. If it fits, the search goes down
        // again; if it fails, or the state was already 0, the next round drops this frame too.
        if (frames[top].state == 1) {
            frames[top].state = 0;
            undo(top);
            if (try_side(top, !frames[top].above)) descend = true;
        }
    }
    // From here the bounds are meant to outlive the call, so the guard must not pop them; the
    // deduction level is put back by hand instead.
    guard.active = false;
    deduction_level_ = guard.level;
    // Newest first, and without frames whose push added nothing, so the caller can call
    // `pop_bound` once per entry in list order.
    for (std::size_t fi = frames.size(); fi-- > 0;) {
        if (extra[fi].second) pushed.push_back(frames[fi].x);
    }
}

void Solver::adjust_model_for_disequalities(const std::vector<Equation>& rows,
                                            std::vector<int>& pushed) {
    pushed.clear();
    // The step starts at 1 and ends no larger than the size of any row's nonzero infinitesimal
    // part. Parts 1/2 and 1/3 give 1/4: 1/2 is below 1 and is halved, then 1/3 is not below 1/4.
    QNumber s(1);
    for (const Equation& row : rows) {
        DNumber v = eval_equation(row, cur_beta_, true);
        QNumber d = v.get_k();
        if (d.is_neg()) d.self_neg();
        if (!d.is_zero() && d < s) {
            s = d;
            s /= QNumber(2);
        }
    }
    adjust_model_for_disequalities(pushed, DNumber(QNumber(0), s));
}

// Without rows the step is a full eps. The bounds are only a means to move the assignment and come
// off at once, so the bound stacks end as they began.
void Solver::adjust_model_for_disequalities() {
    adjust_diseq_vars_.clear();
    adjust_model_for_disequalities(std::vector<Equation>(), adjust_diseq_vars_);
    for (int v : adjust_diseq_vars_) pop_bound(v);
    adjust_diseq_vars_.clear();
}

// ---------------------------------------------------------------- values

bool Solver::get_abstract_value(int x, DNumber* out) {
    // A cached value wins over the current assignment, so the cache has to be cleared once the
    // assignment changes, as `build_model` does after its adjustment. Only values of eliminated
    // variables are entered here.
    auto cached = abstract_value_cache_.find(x);
    if (cached != abstract_value_cache_.end()) {
        *out = cached->second;
        return true;
    }
    if (!tableau_.is_eliminated(x)) {
        if (x >= 0 && static_cast<std::size_t>(x) < cur_beta_.size()) {
            *out = cur_beta_.at(x);
            return true;
        }
        return false;
    }
    // Rows of eliminated variables mention only variables eliminated later: walk the chain
    // with an explicit stack, children first.
    std::vector<int> stack{x};
    while (!stack.empty()) {
        const int v = stack.back();
        // Several rows can push the same variable before it is computed; later copies are dropped
        // here.
        if (abstract_value_cache_.find(v) != abstract_value_cache_.end()) {
            stack.pop_back();
            continue;
        }
        const Equation* row = tableau_.get_eliminated_equation(v);
        bool ready = true;
        for (const Equation::VarCoeff& vc : *row) {
            // A missing child goes on top of v, and v stays on the stack to be looked at again
            // once the child has its value.
            if (vc.var != v && tableau_.is_eliminated(vc.var) &&
                abstract_value_cache_.find(vc.var) == abstract_value_cache_.end()) {
                stack.push_back(vc.var);
                ready = false;
            }
        }
        if (!ready) continue;
        // The row defines v as the sum of its other entries. With entries 2a and -b, a = (1,1) and
        // b = (0,3), v gets (2,-1). A variable without an assignment adds nothing.
        DNumber value(0, 0);
        for (const Equation::VarCoeff& vc : *row) {
            if (vc.var == v) continue;
            auto c = abstract_value_cache_.find(vc.var);
            if (c != abstract_value_cache_.end()) {
                value.add_mul(c->second, vc.coeff);
            } else if (vc.var >= 0 && static_cast<std::size_t>(vc.var) < cur_beta_.size()) {
                value.add_mul(cur_beta_.at(vc.var), vc.coeff);
            }
        }
        abstract_value_cache_[v] = value;
        stack.pop_back();
    }
    *out = abstract_value_cache_.find(x)->second;
    return true;
}

// Compares both parts of the pairs, so equal means equal for every delta. False is also the answer
// when either variable has no value, so it does not prove them different.
bool Solver::are_equal(int a, int b) {
    DNumber va, vb;
    if (!get_abstract_value(a, &va) || !get_abstract_value(b, &vb)) return false;
    return va == vb;
}

// Reads the assignment directly, with no range test and no detour through the row of an eliminated
// variable; x must have an assignment that is current.
bool Solver::get_floor_value(int x, QNumber* out) {
    *out = cur_beta_[x].floor();
    return true;
}

// Serves the rational values computed by the last `build_model`, not the current assignment, and
// returns false for a variable that has none.
bool Solver::get_value(int x, QNumber* out) const {
    auto it = model_values_.find(x);
    if (it == model_values_.end()) return false;
    *out = it->second;
    return true;
}

// Turns the symbolic pairs (r,k) into rationals r + k*delta. The assignment is first moved off the
// disequalities, then a delta is chosen that respects all bounds, and finally delta is lowered
// until different abstract values, and rows that are not identically zero, stay apart as
// rationals.
void Solver::build_model(const std::vector<Equation>& rows) {
    model_values_.clear();
    scratch_vars_.clear();
    adjust_model_for_disequalities(rows, scratch_vars_);
    // The assignment of an eliminated variable is stale: its value follows from its row. A
    // row or class judged on the stale value would collide for every delta.
    clear_abstract_value_cache();
    // Marks rows that are zero for every delta. They cannot be made nonzero by a smaller delta, so
    // the collision test must leave them out or it would never end in success.
    std::vector<char> exact(rows.size(), 0);
    // Positive deltas at which a row that is not exact becomes zero.
    std::vector<QNumber> row_zeros;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DNumber v(0, 0), y;
        for (const Equation::VarCoeff& vc : rows[i]) {
            if (vc.var >= 0 && get_abstract_value(vc.var, &y)) v.add_mul(y, vc.coeff);
        }
        QNumber r = v.get_r();
        r += rows[i].get_const();
        exact[i] = v.get_k().is_zero() && r.is_zero();
        // The row is r + k*delta and vanishes at -r/k: for r = -3 and k = 2 at delta 3/2. Zeros at
        // or below 0 are out of reach and not kept.
        if (!v.get_k().is_zero()) {
            QNumber z = r.neg();
            z /= v.get_k();
            if (z.is_pos()) row_zeros.push_back(z);
        }
    }
    const int n = static_cast<int>(var_bounds_.size());
    cur_beta_.reserve_ids(static_cast<std::size_t>(n));
    // The largest delta that keeps every bound (the extra disequality bounds included).
    QNumber delta(1);
    bool have = false;
    for (int x = 0; x < n; ++x) {
        const DNumber& val = cur_beta_.at(x);
        const QNumber& r = val.get_r();
        const QNumber& k = val.get_k();
        const VariableBounds& vb = var_bounds_.at(x);
        const DNumber& l = vb.lower();
        const DNumber& u = vb.upper();
        // Only a bound with a smaller rational part but a larger infinitesimal part can be
        // overtaken as delta grows. For the lower bound (1,1) and the value (2,-1) the limit is
        // (2-1)/(1+1) = 1/2, where both become 3/2. With equal rational parts the order does not
        // depend on delta.
        if (!l.is_inf() && l.get_r() < r && k < l.get_k()) {
            QNumber c = r - l.get_r();
            c /= l.get_k() - k;
            // The first limit found replaces the default of 1 even if it is larger; later ones can
            // only lower it.
            if (!have || c < delta) delta = c;
            have = true;
        }
        // The mirror case: value (1,2) under the upper bound (2,0) allows delta up to 1/2.
        if (!u.is_inf() && r < u.get_r() && u.get_k() < k) {
            QNumber c = u.get_r() - r;
            c /= k - u.get_k();
            if (!have || c < delta) delta = c;
            have = true;
        }
    }
    set_delta_value(delta);
    // The extra bounds had to stay until delta was known; popped earlier, delta could have been
    // too large for the sides chosen in the adjustment.
    for (int v : scratch_vars_) pop_bound(v);
    scratch_vars_.clear();

    // Classes of equal abstract values, represented by their first member.
    std::map<DNumber, int> classes;
    // `emplace` keeps the first member of each class. Members of a class agree for every delta, so
    // comparing one representative per class is enough.
    for (int x = 0; x < n; ++x) {
        if (!tableau_.is_eliminated(x)) classes.emplace(cur_beta_.at(x), x);
    }
    const auto& elim = tableau_.get_eliminated_list();
    for (std::size_t j = elim.size(); j-- > 0;) {
        const int v = elim[j].first;
        if (!tableau_.is_eliminated(v)) continue;
        DNumber val;
        get_abstract_value(v, &val);
        classes.emplace(val, v);
    }
    const std::size_t limit = std::max<std::size_t>(100, static_cast<std::size_t>(n));
    hsh::HashSet<QNumber, Hasher<QNumber>> seen;
    for (std::size_t pass = 1;; ++pass) {
        // Entries written here for eliminated variables are provisional; the next loop replaces
        // them with the values of their rows.
        for (int x = 0; x < n; ++x) {
            const DNumber& val = cur_beta_.at(x);
            QNumber q = val.get_k();
            q *= delta;
            q += val.get_r();
            model_values_[x] = q;
        }
        // Backwards, because a row may mention variables eliminated later, whose values must be
        // final before they are summed.
        for (std::size_t j = elim.size(); j-- > 0;) {
            const int v = elim[j].first;
            if (!tableau_.is_eliminated(v)) continue;
            QNumber sum(0);
            for (const Equation::VarCoeff& vc : *elim[j].second) {
                if (vc.var == v) continue;
                auto it = model_values_.find(vc.var);
                if (it == model_values_.end()) continue;
                QNumber t = it->second;
                t *= vc.coeff;
                sum += t;
            }
            model_values_[v] = sum;
        }
        bool collision = false;
        seen.clear();
        for (const auto& cls : classes) {
            // Two classes meeting in one rational would make the model equate variables that
            // `are_equal` tells apart. The values (1,1) and (2,-1) are both 3/2 at delta 1/2, but
            // 5/4 and 7/4 at 1/4.
            if (!seen.insert(model_values_[cls.second]).second) {
                collision = true;
                break;
            }
        }
        for (std::size_t i = 0; !collision && i < rows.size(); ++i) {
            if (exact[i]) continue;
            QNumber sum(rows[i].get_const());
            for (const Equation::VarCoeff& vc : rows[i]) {
                auto it = model_values_.find(vc.var);
                if (it == model_values_.end()) continue;
                QNumber t = it->second;
                t *= vc.coeff;
                sum += t;
            }
            if (sum.is_zero()) collision = true;
        }
        if (!collision) return;
        // With n = 3 the limit is 100: the first 100 collisions halve delta, the 101st computes
        // the cap below, and only a 102nd throws.
        if (pass > limit + 1) throw Exception("build_model: too many iterations", true);
        model_values_.clear();
        if (pass <= limit) {
            // A smaller positive delta still satisfies every bound that the larger one did, so
            // halving needs no new bound test.
            delta /= QNumber(2);
            continue;
        }
        // Halving can keep meeting the finitely many deltas that collide (one per pair of
        // classes and per row), more of them than there are passes. Go below all of them: for
        // small enough delta the classes are ordered as their abstract values, so the first
        // delta at which two classes meet is one at which two neighbours in that order meet.
        QNumber cap = delta;
        const DNumber* prev = nullptr;
        // The map iterates in the order of abstract values. Neighbours (1,1) and (2,-1) meet at
        // (2-1)/(1+1) = 1/2. Equal rational parts give 0 here, which is no limit.
        for (const auto& cls : classes) {
            if (prev && prev->get_k() != cls.first.get_k()) {
                QNumber c = cls.first.get_r() - prev->get_r();
                c /= prev->get_k() - cls.first.get_k();
                if (c.is_pos() && c < cap) cap = c;
            }
            prev = &cls.first;
        }
        for (const QNumber& z : row_zeros) {
            if (z < cap) cap = z;
        }
        delta = cap;
        // Strictly below the cap, since at the cap itself a pair of classes or a row may still
        // collide.
        delta /= QNumber(2);
    }
}

// ---------------------------------------------------------------- statistics and debugging

namespace {

struct RowFigures {
    std::size_t rows = 0, vars = 0, total = 0, max = 0;
};

RowFigures figures(const Tableau& t) {
    RowFigures f;
    f.vars = t.get_all_variables().size();
    for (int b : t.get_basic_vars()) {
        ++f.rows;
        f.total += t.get_row(b).size();
        f.max = std::max(f.max, t.get_row(b).size());
    }
    return f;
}

std::string smt_rational(const QNumber& q) {
    // The sign is written as an outer application because SMT-LIB numerals are unsigned: -3/2
    // becomes (- (/ 3 2)).
    QNumber a = q;
    if (a.is_neg()) a.self_neg();
    std::string s = "(/ " + a.get_num().to_str() + " " + a.get_den().to_str() + ")";
    return q.is_neg() ? "(- " + s + ")" : s;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Solver::get_stats() const {
    std::vector<std::pair<std::string, std::string>> out;
    const RowFigures f = figures(tableau_);
    out.emplace_back("num tableau rows", std::to_string(f.rows));
    out.emplace_back("num tableau variables", std::to_string(f.vars));
    // The averages divide by the number of rows, so an empty tableau reports only the two counts.
    if (f.rows > 0) {
        std::ostringstream avg;
        avg << static_cast<double>(f.total) / static_cast<double>(f.rows);
        out.emplace_back("avg tableau row length", avg.str());
        out.emplace_back("max tableau row length", std::to_string(f.max));
        out.emplace_back("num pivot operations", std::to_string(num_pivots_));
    }
    return out;
}

void Solver::print_stats(std::ostream& os) const {
    const RowFigures f = figures(tableau_);
    os << "Num of rows in the tableau: " << f.rows << "\nNum of variables: " << f.vars
       << std::endl;
    if (f.rows > 0) {
        os << "Avg num of variables in a row: "
           << static_cast<double>(f.total) / static_cast<double>(f.rows)
           << "\nMax num of variables in a row: " << f.max << std::endl;
        // The filled share of the tableau: 6 entries in 2 rows over 4 variables give 0.75.
        const double density = f.vars == 0 ? 0.0
                                           : static_cast<double>(f.total) /
                                                 (static_cast<double>(f.vars) * f.rows);
        os << "Problem density: " << density << std::endl;
        os << "Num of pivot operations: " << num_pivots_ << std::endl;
    }
}

void Solver::dump_debug_status(std::ostream& os) const {
    os << "\n\nLA SOLVER, BEGIN DEBUG STATUS\nTABLEAU:\n" << tableau_.to_str() << "\n";
    const std::vector<int> all = tableau_.get_all_variables();
    // The tableau may know variables for which an assignment, saved or current, has no slot yet;
    // these print as <0,0> instead of being read out of range.
    auto value_line = [&](int v) {
        os << "x" << v << ": "
           << (static_cast<std::size_t>(v) < cur_beta_.size() ? cur_beta_.at(v).to_str() : "<0,0>")
           << ", saved: "
           << (static_cast<std::size_t>(v) < saved_beta_.size() ? saved_beta_.at(v).to_str()
                                                               : "<0,0>")
           << "\n";
    };
    auto bound_line = [&](int v) {
        os << "x" << v << ": "
           << (static_cast<std::size_t>(v) < var_bounds_.size() ? var_bounds_.at(v).to_str()
                                                               : VariableBounds().to_str())
           << "\n";
    };
    os << "\nVAR VALUES:\nBASIC:\n";
    for (int v : all)
        if (tableau_.is_basic(v)) value_line(v);
    os << "\nPARAMETRIC:\n";
    for (int v : all)
        if (!tableau_.is_basic(v)) value_line(v);
    os << "\nVAR BOUNDS:\nBASIC:\n";
    for (int v : all)
        if (tableau_.is_basic(v)) bound_line(v);
    os << "\nPARAMETRIC:\n";
    for (int v : all)
        if (!tableau_.is_basic(v)) bound_line(v);
    os << "\nCONSTRAINTS ON STACK:\n";
    // Newest constraint first, the order in which they would be popped.
    for (auto it = constraint_stack_.rbegin(); it != constraint_stack_.rend(); ++it) {
        os << it->first << ", " << it->second << "\n";
    }
    os << "\nLA SOLVER, END DEBUG STATUS\n" << std::endl;
}

// Writes the rows and bounds as a problem for an external SMT solver to cross-check the simplex.
// The disequalities are not written, so the answer concerns the bounds alone.
void Solver::debug_dump_smtlib(std::ostream& os) const {
    const std::vector<int> all = tableau_.get_all_variables();
    os << "(set-logic QF_LRA)\n";
    for (int v : all) os << "(declare-const x" << v << " Real)\n";
    // The infinitesimal becomes an ordinary positive real, which lets strict bounds be written as
    // non-strict ones: the upper bound (3,-1) reads x <= 3 + epsilon * -1.
    os << "(declare-const epsilon Real)\n(assert (> epsilon 0))\n";
    for (int v : all) {
        if (!tableau_.is_basic(v)) continue;
        os << "(assert (= x" << v << " (+";
        for (const Equation::VarCoeff& vc : tableau_.get_row(v)) {
            // The row also may list its own basic variable, which already stands on the left of
            // the equation.
            if (vc.var == v) continue;
            os << " (* " << smt_rational(vc.coeff) << " x" << vc.var << ")";
        }
        os << ")))\n";
    }
    for (int v : all) {
        if (static_cast<std::size_t>(v) >= var_bounds_.size()) continue;
        const VariableBounds& vb = var_bounds_.at(v);
        // An infinite bound has no numbers to print and restricts nothing, so it is left out.
        if (!vb.lower().is_inf()) {
            os << "(assert (>= x" << v << " (+ " << smt_rational(vb.lower().get_r())
               << " (* epsilon " << smt_rational(vb.lower().get_k()) << "))))\n";
        }
        if (!vb.upper().is_inf()) {
            os << "(assert (<= x" << v << " (+ " << smt_rational(vb.upper().get_r())
               << " (* epsilon " << smt_rational(vb.upper().get_k()) << "))))\n";
        }
    }
    os << "(check-sat)" << std::endl;
}

}  // namespace la
}  // namespace tarn
