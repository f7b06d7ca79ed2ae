// Bound telling, pushing and popping; rows in the simplex; the check loop with its pivoting
// rules and conflict explanations.
#include "theories/la/lasolver.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <sstream>

#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace la {

Solver::Solver(bool proofs, int verbosity)
    : verbosity_(verbosity), tableau_(verbosity), proofs_enabled_(proofs) {}

// Proof nodes are built here under the same flag, so with proofs off there is nothing to give
// back. Otherwise one reference is released per stored proof, and a node that someone else still
// holds stays alive.
Solver::~Solver() {
    if (!proofs_enabled_) return;
    proof::release(conflict_proof_);
    for (auto& kv : hyp_proofs_) proof::release(kv.second);
    for (auto& p : implication_proofs_) proof::release(p.second);
}

// Caches one leaf per constraint and reading. An equality or disequality has two readings, kept
// apart by the sign of the key: for constraint 7 the lower reading is stored under -7 with sign 1,
// the upper under 7 with sign -1. For a plain bound the reading is ignored and the key is the id
// itself.
LaHyp* Solver::get_or_create_hyp_proof(int c, bool lower_reading) {
    const int kind = range_constraints_.at(c).kind();
    int sign = 0, key = c;
    if (kind == RangeConstraint::EQUAL || kind == RangeConstraint::DISEQ) {
        sign = lower_reading ? 1 : -1;
        if (lower_reading) key = -c;
    }
    LaHyp*& slot = hyp_proofs_[key];
    if (!slot) slot = new LaHyp(c, sign);
    // The map keeps the reference the node was created with. This extra one belongs to the caller,
    // who hands it to a parent node that adopts it.
    slot->retain();
    return slot;
}

// Folds weighted proofs into one left-leaning chain and takes over the references held in the
// list. For (2, A), (3, B), (1, C) the result is 1 * (2 * A + 3 * B) + 1 * C. An empty list gives
// null, which callers must expect.
proof::Proof* Solver::combine(std::vector<std::pair<QNumber, proof::Proof*>>& parts) {
    proof::Proof* p = nullptr;
    if (parts.size() == 1) {
        if (parts[0].first == 1) {
            p = parts[0].second;
        } else {
            // f * H + 0 * H: the node holds H twice.
            parts[0].second->retain();
            p = new LaComb(new QNumber(parts[0].first), parts[0].second, new QNumber(0),
                           parts[0].second, 0, 0, 0);
        }
    } else if (parts.size() >= 2) {
        // The first node carries both factors. Later nodes wrap the chain with a null first
        // factor, which reads as one, so that earlier weights are not scaled again.
        p = new LaComb(new QNumber(parts[0].first), parts[0].second, new QNumber(parts[1].first),
                       parts[1].second, 0, 0, 0);
        for (std::size_t i = 2; i < parts.size(); ++i) {
            p = new LaComb(nullptr, p, new QNumber(parts[i].first), parts[i].second, 0, 0, 0);
        }
    }
    // The references now belong to the nodes. Emptying the list keeps them from being used twice
    // when the same buffer collects the next proof.
    parts.clear();
    return p;
}

// A negative argument asks for the proof of the implication read last, at index implications_read_
// - 1; otherwise the list is searched by constraint id. The index works because, with proofs on,
// both implication finders append one proof for each implication and pop_constraint removes them
// in pairs. Null means no such proof.
proof::Proof* Solver::get_implication_proof(int c) {
    if (c < 0) {
        if (implications_read_ == 0 || implications_read_ > implication_proofs_.size()) return nullptr;
        return proof::share(implication_proofs_[implications_read_ - 1].second);
    }
    for (auto& p : implication_proofs_) {
        if (p.first == c) return proof::share(p.second);
    }
    return nullptr;
}

Logger& Solver::trace() {
    // With no logger attached, callers still get a stream to write to, so they need no null test
    // of their own.
    static Logger silent = [] {
        Logger l;
        l.verbosity = -1;
        l.level = -1;
        return l;
    }();
    if (logger_ == nullptr) return silent;
    return (*logger_)("LA") << loglevel(0);
}

void Solver::trace_push(const char* what, int c, int v, const DNumber& bound, const DNumber& old) {
    Logger& l = trace();
    l << "LA - " << what << ": " << c;
    if (verbosity_ > 1) {
        l << ", var: " << v << ", bound: " << bound.to_str() << ", old: " << old.to_str()
          << ", value: " << cur_beta_[v].to_str();
    }
    l << endlog;
}

void Solver::trace_push_conflict(bool upper, int c, int v, const DNumber& b) {
    const VariableBounds& vb = var_bounds_[v];
    trace() << "LA - " << (upper ? "push_upper_bound" : "push_lower_bound") << ": conflict!\n"
            << "var: " << v << ", c: " << b.to_str() << ", constraint_index: " << c << "\n"
            << "         l: " << (upper ? vb.lower() : vb.upper()).to_str()
            << ", stored constraint_index: " << vb.bound_constraint(!upper) << endlog;
}

void Solver::report_basic_in_row(int y) {
    std::ostringstream status;
    dump_debug_status(status);
    trace() << "ERROR: x" << y << " IS BASIC!\n" << status.str() << flushlog;
}

// ---------------------------------------------------------------- telling

void Solver::do_tell_bound(int c, int var, const DNumber& b, int kind) {
    RangeConstraint& r = range_constraints_.slot(c);
    r.var = var;
    r.bound = b;
    // A constraint starts out inactive: push_bound clears the flag when it takes the bound and
    // pop_constraint sets it again. Bit 0x80 is the one part of the slot's earlier flags that is
    // carried over.
    r.flags = static_cast<unsigned char>((r.flags & 0x80) | kind | RangeConstraint::INACTIVE);
    var_constraints_[var].push_back(c);
    ensure_var(var);
    // initialize() may have eliminated this variable because nothing bounded it. Now that it has a
    // constraint its row has to come back, and the variables returned with it need values in both
    // assignments.
    if (tableau_.has_eliminated() && tableau_.is_eliminated(var)) {
        std::vector<int> vars;
        tableau_.uneliminate(var, &vars);
        for (int v : vars) ensure_var(v);
        fix_after_uneliminate(tableau_.get_row(var), vars);
    }
}

// Undoes a telling. Constraints of one variable must be retracted in the reverse order of telling,
// as the assertion demands, and the constraint must already be off the stack, because
// pop_constraint still looks up its entry.
void Solver::retract_bound(int c) {
    const int v = range_constraints_.at(c).var;
    const bool basic = tableau_.is_basic(v);
    std::vector<int>& list = var_constraints_[v];
    assert(!list.empty() && list.back() == c);
    list.pop_back();
    if (list.empty()) {
        var_constraints_.erase(v);
        // With its last constraint gone a non-basic variable returns to zero. Every basic variable
        // whose row contains it must then be evaluated afresh, in both assignments, or the rows
        // would no longer hold. A basic variable keeps its value, since its row dictates it.
        if (!basic) {
            saved_beta_[v] = DNumber();
            cur_beta_[v] = DNumber();
            column_buf_.clear();
            const VarSet& col = tableau_.column(v);
            column_buf_.assign(col.begin(), col.end());
            for (int b : column_buf_) {
                const Equation& row = tableau_.get_row(b);
                cur_beta_[b] = eval_equation(row, cur_beta_, true);
                saved_beta_[b] = eval_equation(row, saved_beta_, true);
                const DNumber& s = saved_beta_.at(b);
                if (!s.get_k().is_zero() || !s.get_r().is_integer()) model_is_integral_ = false;
                // The recomputed value may have left the bounds of the basic variable, so it is
                // queued for the next check.
                if (out_of_bounds(b, cur_beta_)) violated_basics_.insert(b);
            }
        }
    }
    range_constraints_.erase(c);
    if (proofs_enabled_ && !hyp_proofs_.empty()) {
        auto h = hyp_proofs_.find(c);
        if (h != hyp_proofs_.end()) {
            proof::release(h->second);
            hyp_proofs_.erase(c);
        }
    }
}

// ---------------------------------------------------------------- pushing and popping

bool Solver::push_constraint(int c) {
    // Counts calls, not stack entries: an equality takes two entries but counts once, and
    // pop_constraint likewise subtracts one for the pair.
    ++num_pushed_;
    switch (range_constraints_.at(c).kind()) {
        case RangeConstraint::LOWER:
            return push_lower_bound(c, nullptr, false);
        case RangeConstraint::EQUAL:
            return push_equal_bound(c);
        case RangeConstraint::UPPER:
            return push_upper_bound(c, nullptr, false);
        default:
            return push_diseq_bound(c);
    }
}

bool Solver::push_upper_bound(int c, const DNumber* given, bool no_stack_entry) {
    return push_bound(c, given, no_stack_entry, true);
}

bool Solver::push_lower_bound(int c, const DNumber* given, bool no_stack_entry) {
    return push_bound(c, given, no_stack_entry, false);
}

// One side of a range constraint; `upper` picks the side. A bound no tighter than the current
// one changes nothing; one that crosses the other side is a conflict of the two constraints.
bool Solver::push_bound(int c, const DNumber* given, bool no_stack_entry, bool upper) {
    // While a conflict stands the bound is ignored, but the stack entry is still made so that
    // pushes and pops stay matched. A second component of -1 tells pop_constraint that there are
    // no bounds to undo.
    if (in_conflict_) {
        if (!no_stack_entry) constraint_stack_.emplace_back(c, -1);
        return false;
    }
    if (!initialized_) initialize();
    RangeConstraint& r = range_constraints_.at(c);
    const int v = r.var;
    // Cleared before the bound is compared, so a redundant constraint also counts as active and is
    // not offered as an implication later.
    r.clear(RangeConstraint::INACTIVE);
    const DNumber& b = given ? *given : r.bound;
    VariableBounds& vb = var_bounds_[v];
    if (verbosity_ > 0) {
        trace_push(upper ? "push_upper_bound" : "push_lower_bound", c, v, r.bound,
                   upper ? vb.upper() : vb.lower());
    }
    // Nothing to tighten: either the constraint was already derived from others on the stack, or
    // the current bound is at least as strong. With x <= 3 in force, pushing x <= 5 ends here and
    // leaves the bounds and values alone.
    if ((deduction_level_ != 0 && r.has(RangeConstraint::IMPLIED)) ||
        (upper ? b >= vb.upper() : b <= vb.lower())) {
        if (!no_stack_entry) constraint_stack_.emplace_back(c, -1);
        return true;
    }
    // Touching the opposite bound is allowed: x >= 3 followed by x <= 3 fixes x at 3. A strict
    // crossing falls through to the conflict below.
    if (upper ? b >= vb.lower() : b <= vb.upper()) {
        if (upper) {
            // A level of the bound stack holds both sides, so the side that does not change is
            // copied along and popping one level restores the pair.
            DNumber lower = vb.lower();
            vb.push_bounds(c, true, lower, b);
        } else {
            DNumber up = vb.upper();
            vb.push_bounds(c, false, b, up);
        }
        bool moved = false;
        // A value still inside the new bound stays. A basic variable cannot be moved by itself, so
        // it is queued for do_check; a non-basic one is moved at once, with its rows following,
        // because the simplex relies on non-basic variables lying within their bounds.
        if (upper ? cur_beta_[v] > b : cur_beta_[v] < b) {
            if (tableau_.is_basic(v)) {
                violated_basics_.insert(v);
            } else {
                update(v, b, cur_beta_);
                moved = true;
            }
        }
        // Recording the variable rather than -1 is what makes pop_constraint take this bound level
        // off again.
        if (!no_stack_entry) constraint_stack_.emplace_back(c, v);
        if (deduction_level_ != 0) {
            // Runs after the stack entry is made, so the implications get a level that includes
            // this constraint and die when it is popped. With no_stack_entry set, the level is
            // that of the entries already present.
            try_trivial_implications(c, r, upper);
            // At the higher deduction levels the rows containing the moved variable are noted, and
            // check() later looks for range implications in those that are still basic.
            if (moved && deduction_level_ > 1) touch_column(v);
        }
        return true;
    }
    in_conflict_ = true;
    if (verbosity_ > 1) trace_push_conflict(upper, c, v, b);
    // Two constraints explain the conflict: the one behind the opposite bound and the new one. If
    // constraint 3 gave x >= 4 and constraint 8 now says x <= 2, the set is {3, 8}.
    conflict_set_.clear();
    conflict_set_.push_back(vb.bound_constraint(!upper));
    conflict_set_.push_back(c);
    if (proofs_enabled_) {
        // Both factors are null, hence one: adding x >= 4 and x <= 2 cancels x and leaves a
        // contradiction. For an upper push the stored side is a lower bound, so it takes the lower
        // reading and the new constraint the upper one.
        set_conflict_proof(new LaComb(nullptr, get_or_create_hyp_proof(conflict_set_[0], upper),
                                      nullptr, get_or_create_hyp_proof(c, !upper), 0, 0, 0));
    }
    // The bound was not installed, so the constraint goes back to inactive.
    r.set(RangeConstraint::INACTIVE);
    if (!no_stack_entry) constraint_stack_.emplace_back(c, -1);
    return false;
}

// An equality must occupy exactly two stack entries, since pop_constraint removes two. Normally
// each half makes its own. If the lower half fails it has made one entry and the line below adds
// the other; if the upper half fails it has made the second itself.
bool Solver::push_equal_bound(int c) {
    if (push_lower_bound(c, nullptr, false)) return push_upper_bound(c, nullptr, false);
    constraint_stack_.emplace_back(c, -1);
    return false;
}

// No bound can express a disequality, so it is just recorded; check() looks at the recorded ones
// once the simplex has succeeded. It is recorded during a conflict too, because pop_constraint
// drops the last element of diseqs_ for every disequality it pops.
bool Solver::push_diseq_bound(int c) {
    if (verbosity_ > 0) trace() << "LA- push_diseq_bound: " << c << endlog;
    constraint_stack_.emplace_back(c, -1);
    diseqs_.push_back(c);
    return !in_conflict_;
}

int Solver::pop_constraint() {
    assert(!constraint_stack_.empty());
    auto pop_elements = [this](int v, int c) {
        VariableBounds& vb = var_bounds_.at(v);
        // Levels are popped until the one made by this constraint is gone, which also removes any
        // pushed above it without a stack entry. The bottom level stays, so a variable keeps its
        // initial bounds.
        while (vb.depth() > 1) {
            const bool last = vb.top().constraint == c;
            vb.pop();
            if (last) break;
        }
    };
    const int c = constraint_stack_.back().first;
    const int v = constraint_stack_.back().second;
    if (verbosity_ > 0) trace() << "LA - pop_constraint: " << c << endlog;
    // Entries made for redundant bounds, conflicts, disequalities and rows carry -1 and have
    // nothing to undo.
    if (v > 0) pop_elements(v, c);
    constraint_stack_.pop_back();
    // Row ids are negative, so a positive id is a range constraint.
    if (c > 0 || told_equations_.find(c) == told_equations_.end()) {
        RangeConstraint& r = range_constraints_.at(c);
        if (r.kind() == RangeConstraint::DISEQ) diseqs_.pop_back();
        r.set(RangeConstraint::INACTIVE);
        // The entry popped first was the upper half of the equality. The lower half lies directly
        // beneath it and may have changed a bound even when the upper half did not, so it is
        // undone separately.
        if (r.kind() == RangeConstraint::EQUAL) {
            assert(!constraint_stack_.empty() && constraint_stack_.back().first == c);
            const int w = constraint_stack_.back().second;
            if (w > 0) pop_elements(w, c);
            constraint_stack_.pop_back();
        }
    }
    in_conflict_ = false;
    // An implication found at stack depth d rests on the first d entries: it dies when fewer
    // remain.
    const std::size_t n = constraint_stack_.size();
    // Levels never decrease along the list, so the scan can stop at the first survivor. An
    // implication found with five entries on the stack has level 5 and goes as soon as four are
    // left.
    while (num_implications_ > 0 && implications_[num_implications_ - 1].second.level > n) {
        RangeConstraint* r = range_constraints_.find(implications_[num_implications_ - 1].first);
        // The constraint may have been retracted meanwhile, hence the lookup that tolerates a
        // missing id. Clearing the mark lets the constraint be reported again and makes a later
        // push install its bound.
        if (r) r->clear(RangeConstraint::IMPLIED);
        // The slot itself stays in the vector, and push_implication reuses it together with its
        // reason list.
        --num_implications_;
        if (proofs_enabled_ && !implication_proofs_.empty()) {
            proof::release(implication_proofs_.back().second);
            implication_proofs_.pop_back();
        }
    }
    // The read position must not point past the surviving implications, or the next ones found
    // would be skipped.
    if (implications_read_ > num_implications_) implications_read_ = num_implications_;
    --num_pushed_;
    return c;
}

// Runs once, at the first bound push or check. Rows told earlier were stored without values; from
// here on tell_equation and do_tell_bound keep values up to date themselves.
bool Solver::initialize() {
    if (initialized_) return true;
    initialized_ = true;
    tableau_.check();
    std::vector<int> all = tableau_.get_all_variables();
    var_bounds_.reserve_ids(all.size() + 1);
    saved_beta_.reserve_ids(all.size() + 1);
    cur_beta_.reserve_ids(all.size() + 1);
    for (int v : all) ensure_var(v);
    VarSet unconstrained;
    // A variable without any told constraint can take whatever value its row demands, so
    // eliminating it makes the tableau smaller. do_tell_bound brings it back when a constraint
    // arrives.
    if (remove_unconstrained_) {
        for (int v : all) {
            if (!var_constraints_.has(v) || var_constraints_[v].empty()) {
                unconstrained.insert(v);
                if (verbosity_ > 0) trace() << "LA - removing unconstrained var " << v << endlog;
            }
        }
    }
    // The number of check iterations that use the greedy pivoting rule follows the variables that
    // are left, but is at least 20: with 50 variables of which 35 are eliminated, 15 remain and
    // the threshold is 20.
    greedy_threshold_ = std::max<std::size_t>(20, all.size() - unconstrained.size());
    tableau_.eliminate_variables(unconstrained);
    // Rows told before now had no values: give every basic variable its row's value.
    for (int b : tableau_.get_basic_vars()) {
        const Equation& row = tableau_.get_row(b);
        cur_beta_[b] = eval_equation(row, cur_beta_, true);
        saved_beta_[b] = eval_equation(row, saved_beta_, true);
        if (out_of_bounds(b, cur_beta_)) violated_basics_.insert(b);
    }
    return true;
}

// ---------------------------------------------------------------- rows

void Solver::tell_equation(int id, const Equation& row) {
    if (verbosity_ > 0) {
        trace() << "LA - tell_equation: " << id << ", " << row.to_str(true) << endlog;
    }
    assert(id < 0);
    // Told also while in conflict: the mapper has cached the slack and will bound it.
    if (!told_equations_.insert(id).second) return;
    for (const Equation::VarCoeff& vc : row) ensure_var(vc.var);
    std::vector<int> vars;
    tableau_.add_equation(row, initialized_, &vars);
    // Before initialization no values are needed, since initialize() evaluates all rows in one go.
    // Afterwards the new row and any variables it brought back must be evaluated here.
    if (initialized_) {
        for (int v : vars) ensure_var(v);
        fix_after_uneliminate(row, vars);
    }
}

void Solver::retract_equation(int id, int var) {
    // A non-basic var is pivoted into its shortest row first; the leaving variable becomes
    // non-basic and must then lie within its bounds.
    int leaving = tableau_.is_basic(var) ? -1 : tableau_.shortest_row_of(var);
    // The variable leaves the tableau first; then its row id, both values and its violation mark
    // are dropped, so that nothing refers to a row that is gone.
    tableau_.remove_variable(var);
    told_equations_.erase(id);
    saved_beta_[var] = DNumber();
    cur_beta_[var] = DNumber();
    violated_basics_.erase(var);
    if (leaving > 0) {
        violated_basics_.erase(leaving);
        const VariableBounds& vb = var_bounds_.at(leaving);
        // As a basic variable it was allowed to be out of bounds until the next check. With a
        // value of 7 and an upper bound of 5 it is moved to 5, and update() shifts the rows that
        // contain it.
        if (cur_beta_.at(leaving) < vb.lower()) {
            DNumber t = vb.lower();
            update(leaving, t, cur_beta_);
        } else if (cur_beta_.at(leaving) > vb.upper()) {
            DNumber t = vb.upper();
            update(leaving, t, cur_beta_);
        }
    }
}

void Solver::fix_after_uneliminate(const Equation& row, const std::vector<int>& vars) {
    // The returning variables are evaluated before the row that caused their return, because that
    // row may contain them. All go into changed_vars_, so the next check commits or rolls back
    // their values like any others.
    for (int v : vars) {
        DNumber val = eval_equation(tableau_.get_row(v), cur_beta_, true);
        cur_beta_[v] = val;
        saved_beta_[v] = eval_equation(tableau_.get_row(v), saved_beta_, true);
        changed_vars_.push_back(v);
    }
    const int b = row.get_basic_var();
    DNumber val = eval_equation(row, cur_beta_, true);
    cur_beta_[b] = val;
    saved_beta_[b] = eval_equation(row, saved_beta_, true);
    changed_vars_.push_back(b);
    // The threshold may grow with the tableau but is not lowered here.
    greedy_threshold_ = std::max(greedy_threshold_, tableau_.get_num_variables());
}

// Sums coefficient times value over the row. With skip_basic the basic variable is left out and
// the sum is the value it must have: for x = 2y - z with y = 3 and z = 1 that is 5. Variables
// without an entry in the assignment count as zero.
DNumber Solver::eval_equation(const Equation& row, const Beta& values, bool skip_basic) {
    DNumber sum(0, 0);
    const int b = skip_basic ? row.get_basic_var() : -1;
    for (const Equation::VarCoeff& vc : row) {
        if (vc.var == b) continue;
        if (vc.var < 0 || static_cast<std::size_t>(vc.var) >= values.size()) continue;
        sum.add_mul(values.at(vc.var), vc.coeff);
    }
    return sum;
}

// Puts a row id on the stack with no bounds attached, so that rows and constraints are popped in
// one common order.
void Solver::add_equation(int id) {
    if (verbosity_ > 0) trace() << "LA - add_equation: " << id << endlog;
    constraint_stack_.emplace_back(id, -1);
}

// Returns the ids in ascending order without repeats. An equality has two stack entries but
// appears once, and row ids, being negative, come before the constraints.
std::vector<int> Solver::get_constraints_on_stack() const {
    std::vector<int> out;
    for (auto it = constraint_stack_.rbegin(); it != constraint_stack_.rend(); ++it) {
        auto pos = std::lower_bound(out.begin(), out.end(), it->first);
        if (pos == out.end() || *pos != it->first) out.insert(pos, it->first);
    }
    return out;
}

// ---------------------------------------------------------------- the check

void Solver::touch_column(int v) {
    for (int b : tableau_.column(v)) touched_vars_.insert(b);
}

// Each round takes one basic variable that is out of bounds, moves it onto the bound it breaks and
// exchanges it with a non-basic variable of its row that has room to compensate. It ends with true
// when no violation is left and with false when a row offers no such variable. The round number
// decides when the greedy rules give way.
bool Solver::do_check(Beta& beta) {
    if (verbosity_ > 0) trace() << "LA - check" << endlog;
    if (in_conflict_) return false;
    if (!initialized_) initialize();
    for (std::size_t i = 1;; ++i) {
        if (termination_test_) (*termination_test_)();
        const int x = get_violating_basic(beta, i);
        if (x < 1) {
            in_conflict_ = false;
            return true;
        }
        const VariableBounds& vb = var_bounds_.at(x);
        bool increase;
        if (beta.at(x) < vb.lower()) {
            tmp_ = vb.lower();
            increase = true;
        } else if (beta.at(x) > vb.upper()) {
            tmp_ = vb.upper();
            increase = false;
        } else {
            continue;
        }
        const int y = get_nonbasic_for_pivoting(beta, x, increase, i);
        // Each other variable of the row already sits at the bound that blocks the needed
        // direction, so the row cannot be satisfied and its bounds explain the conflict.
        if (y < 1) {
            DNumber value = beta.at(x);
            build_conflict_set(x, value, beta);
            in_conflict_ = true;
            return false;
        }
        // After the pivot y is basic and has a row of its own, so it is noted as a source of
        // implications. The rows of its column are collected now, before the pivot rewrites them.
        if (deduction_level_ != 0) {
            touched_vars_.insert(y);
            if (deduction_level_ > 1) touch_column(y);
        }
        DNumber target = tmp_;
        pivot_and_update(x, y, target, beta);
        // x now lies on its bound and is non-basic. In exchange y may have been pushed past a
        // bound of its own and then has to be repaired in a later round.
        violated_basics_.erase(x);
        if (out_of_bounds(y, beta)) violated_basics_.insert(y);
    }
}

// The choice does not depend on the order of `violated_basics_`: below the greedy threshold
// the violated basic variable with the shortest row, then the smallest violation, then the
// smallest id; past it the smallest id (Bland's rule). Stale members (no longer basic, or back
// within bounds when every member is read) are dropped on the way.
int Solver::get_violating_basic(Beta& beta, std::size_t iteration) {
    if (violated_basics_.empty()) return -1;
    const std::size_t threshold =
        pivoting_greedy_threshold_ != 0 ? pivoting_greedy_threshold_ : greedy_threshold_;
    const bool greedy = iteration < threshold;
    scratch_vars_.clear();
    int best = -1;
    std::size_t best_len = 0;
    DNumber best_amount;
    for (int x : violated_basics_) {
        if (!tableau_.is_basic(x)) {
            scratch_vars_.push_back(x);
            continue;
        }
        const VariableBounds& vb = var_bounds_.at(x);
        const DNumber& val = beta.at(x);
        const bool below = val < vb.lower();
        const bool above = !below && val > vb.upper();
        if (!below && !above) {
            if (greedy) scratch_vars_.push_back(x);
            continue;
        }
        if (!greedy) {
            if (best < 0 || x < best) best = x;
            continue;
        }
        const std::size_t len = tableau_.get_row(x).size();
        // A longer row cannot win, so its violation need not be computed. Among rows of lengths 3,
        // 3 and 5 with violations 2, 1/2 and 1/10, the second is chosen: length counts before
        // amount.
        if (best >= 0 && len > best_len) continue;
        DNumber amount = below ? vb.lower() - val : val - vb.upper();
        if (best < 0 || len < best_len || amount < best_amount ||
            (amount == best_amount && x < best)) {
            best = x;
            best_len = len;
            best_amount = std::move(amount);
        }
    }
    // Past the threshold only the stale ids below the choice go (those an in-order scan passes),
    // so the set's contents never depend on its order either.
    for (int x : scratch_vars_) {
        if (greedy || best < 0 || x < best) violated_basics_.erase(x);
    }
    return best;
}

// Looks in the row of x for a non-basic variable that can move x the required way. A result of -1
// means that all of them are blocked, which do_check turns into a conflict.
int Solver::get_nonbasic_for_pivoting(Beta& beta, int x, bool increase, std::size_t iteration) {
    const std::size_t threshold =
        pivoting_greedy_threshold_ != 0 ? pivoting_greedy_threshold_ : greedy_threshold_;
    const bool greedy = iteration < threshold;
    const Equation& row = tableau_.get_row(x);
    int best = -1;
    std::size_t best_col = 0;
    for (const Equation::VarCoeff& vc : row) {
        const int y = vc.var;
        if (y == x) continue;
        if (tableau_.is_basic(y)) report_basic_in_row(y);
        const VariableBounds& vb = var_bounds_.at(y);
        const DNumber& val = beta.at(y);
        // To raise x, a variable with a positive coefficient goes up and one with a negative
        // coefficient goes down; to lower x it is the other way round. For x = 2y - 3z that must
        // grow, y needs room above or z needs room below.
        const bool up = increase == vc.coeff.is_pos();
        const bool can_move = up ? val < vb.upper() : val > vb.lower();
        if (!can_move) continue;
        // Past the threshold the first usable variable in row order is taken. Before it, the one
        // occurring in the fewest rows wins, which keeps the pivot cheap, and ties go to the
        // earlier one.
        if (!greedy) return y;
        const std::size_t col = tableau_.column(y).size();
        if (best < 0 || col < best_col) {
            best = y;
            best_col = col;
        }
    }
    return best;
}

// Moves a non-basic variable and keeps every row true by shifting the basic variables of its
// column. If y goes from 1 to 4 and has coefficient -2 in the row of b, then b changes by -6. The
// bounds of y itself are not tested; the new value is the caller's responsibility.
void Solver::update(int y, const DNumber& v, Beta& beta) {
    if (verbosity_ > 1) trace() << "LA - update: " << y << ", " << v.to_str() << endlog;
    DNumber diff = v - beta.at(y);
    for (int b : tableau_.column(y)) {
        beta.at(b).add_mul(diff, tableau_.get_row(b).get_coeff(y));
        // Each variable touched is logged, since check() commits or restores exactly the logged
        // ones.
        changed_vars_.push_back(b);
        mark_violation(b, beta);
    }
    beta.at(y) = v;
    changed_vars_.push_back(y);
}

void Solver::pivot_and_update(int x, int y, const DNumber& v, Beta& beta) {
    ++num_pivots_;
    if (verbosity_ > 1) {
        trace() << "LA - pivot_and_update: " << x << ", " << y << ", " << v.to_str() << endlog;
    }
    // The coefficient has to be read before the pivot, which rewrites this row.
    pivot_inverse_ = tableau_.get_row(x).get_coeff(y);
    pivot_inverse_ = pivot_inverse_.inv();
    DNumber diff = v - beta.at(x);
    // theta is the step y must take for x to reach its target. With x = 2y + z and x going from 1
    // to 5, the difference 4 divided by 2 moves y by 2.
    DNumber theta(0, 0);
    theta.add_mul(diff, pivot_inverse_);
    beta.at(x) = v;
    changed_vars_.push_back(x);
    beta.at(y).add_mul(theta, QNumber(1));
    changed_vars_.push_back(y);
    // The pivot hands back y's other rows with y's coefficients: one search per row, not two.
    tableau_.pivot(x, y, &pivot_column_);
    for (const auto& bc : pivot_column_) {
        const int b = bc.first;
        beta.at(b).add_mul(theta, bc.second);
        changed_vars_.push_back(b);
        mark_violation(b, beta);
    }
}

// Explains why x cannot get back within its bounds. With x = 2y - z, x >= 10, y <= 3 and z >= 0,
// the row reaches at most 6, so the three bounds together are contradictory. The proof adds them
// with weights 1, 2 and 1, the absolute values of the coefficients.
void Solver::build_conflict_set(int x, const DNumber& value, Beta& beta) {
    conflict_set_.clear();
    const Equation& row = tableau_.get_row(x);
    const bool below = value < var_bounds_.at(x).lower();
    conflict_set_.push_back(var_bounds_.at(x).bound_constraint(!below));
    proof::Proof* chain = nullptr;
    if (proofs_enabled_) chain = get_or_create_hyp_proof(conflict_set_[0], below);
    for (const Equation::VarCoeff& vc : row) {
        const int y = vc.var;
        if (y == x) continue;
        const bool pos = vc.coeff.is_pos();
        // Below the lower bound: the row cannot grow, so positive terms sit at their upper
        // bounds and negative ones at their lower bounds; the mirror image above.
        const bool upper = below == pos;
        const int c = var_bounds_.at(y).bound_constraint(upper);
        assert(c >= 0);
        // The set may leave out a bound that should_add_to_conflict turns down, while the proof
        // below takes in every term of the row so that the variables cancel.
        if (should_add_to_conflict(y, beta, upper, pos)) conflict_set_.push_back(c);
        if (proofs_enabled_) {
            // The node owns this copy. Weights must be non-negative, and the direction of the term
            // is already expressed by which bound is used.
            QNumber* f = new QNumber(vc.coeff);
            if (f->is_neg()) f->self_neg();
            chain = new LaComb(nullptr, chain, f, get_or_create_hyp_proof(c, !upper),
                               below ? 1 : 2, pos ? 1 : -1, beta.at(y).get_r().sign() != 0
                                                                ? beta.at(y).get_r().sign()
                                                                : beta.at(y).get_k().sign());
        }
    }
    if (proofs_enabled_) set_conflict_proof(chain);
}

bool Solver::check(bool approx) {
    clear_abstract_value_cache();
    bool r = do_check(cur_beta_);
    // The disequality check runs after a successful simplex, when there are disequalities and an
    // exact answer is wanted. Its result goes into r, so a failure there leads to the rollback
    // below.
    if (r && (diseqs_.empty() || approx || (r = do_check_disequalities()))) {
        if (deduction_level_ != 0) {
            for (int v : touched_vars_.items()) {
                // Deduction can itself uncover a conflict, in which case the assignment just found
                // is rolled back as well. Variables that have become non-basic since being noted
                // have no row and are skipped.
                if (tableau_.is_basic(v) && !try_range_implications(v)) {
                    r = false;
                    break;
                }
            }
        }
    }
    if (r) {
        // Success makes the current values the committed ones, which a later failing check falls
        // back to.
        for (int v : changed_vars_) {
            saved_beta_[v] = cur_beta_.at(v);
            if (model_is_integral_) {
                const DNumber& s = saved_beta_.at(v);
                if (!s.get_k().is_zero() || !s.get_r().is_integer()) model_is_integral_ = false;
            }
        }
    } else {
        for (int v : changed_vars_) cur_beta_[v] = saved_beta_.at(v);
        // The saved values met the bounds of the last successful check only: a bound pushed
        // since then may survive the next pop, so a restored non-basic variable is put back
        // inside its bounds (its basic variables follow) and a restored basic one is marked.
        column_buf_.swap(changed_vars_);
        // The swap left the old contents of column_buf_ in the log, so they are discarded. The log
        // is set aside because update() appends to changed_vars_ during the loop. Whatever it
        // appends stays there for the next check to commit or undo.
        changed_vars_.clear();
        for (int v : column_buf_) {
            if (!out_of_bounds(v, cur_beta_)) continue;
            if (tableau_.is_basic(v)) {
                violated_basics_.insert(v);
            } else {
                const VariableBounds& vb = var_bounds_.at(v);
                DNumber t = cur_beta_.at(v) < vb.lower() ? vb.lower() : vb.upper();
                update(v, t, cur_beta_);
            }
        }
        column_buf_.clear();
        touched_vars_.clear();
        if (!approx) additional_optimization_steps(r);
        return r;
    }
    changed_vars_.clear();
    touched_vars_.clear();
    if (!approx) additional_optimization_steps(r);
    return r;
}

// ---------------------------------------------------------------- implications

std::vector<int>& Solver::push_implication(int c, std::size_t level) {
    // Slots beyond num_implications_ are left over from popped implications. Reusing one means its
    // reason list must be emptied first. The caller fills the returned list before the next
    // implication is added.
    if (num_implications_ < implications_.size()) {
        auto& slot = implications_[num_implications_];
        slot.first = c;
        slot.second.reason.clear();
        slot.second.level = level;
    } else {
        implications_.emplace_back(c, ImplInfo());
        implications_.back().second.level = level;
    }
    return implications_[num_implications_++].second.reason;
}

namespace {

// Of the bits in 0x30, exactly INACTIVE must be set, so a constraint that is already in force does
// not qualify. With deduction on, one already marked as implied is left out too, which prevents a
// second report.
bool is_candidate(const RangeConstraint& r, int deduction_level) {
    if ((r.flags & 0x30) != RangeConstraint::INACTIVE) return false;
    return deduction_level == 0 || !r.has(RangeConstraint::IMPLIED);
}

}  // namespace

// Compares the constraint just pushed with the others on the same variable, without using any row.
// Pushing x >= 5 implies x >= 3 and x != 2, but not x != 5, which is why the tests against
// disequalities are strict.
void Solver::try_trivial_implications(int c, const RangeConstraint& r, bool is_upper) {
    const int v = r.var;
    const int f = r.kind();
    if (f == RangeConstraint::DISEQ) return;
    const DNumber& cb = r.bound;
    const std::vector<int>& list = var_constraints_[v];
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int d = list[i];
        if (d == c) continue;
        RangeConstraint& rd = range_constraints_.at(d);
        if (!is_candidate(rd, deduction_level_)) continue;
        const int g = rd.kind();
        if (proofs_enabled_) {
            // A proof reads the equality on the side just pushed; equalities and
            // disequalities are never reported.
            if (g == RangeConstraint::EQUAL || g == RangeConstraint::DISEQ) continue;
            if (f == RangeConstraint::EQUAL && g != (is_upper ? RangeConstraint::LOWER
                                                              : RangeConstraint::UPPER)) {
                continue;
            }
        }
        const DNumber& db = rd.bound;
        bool implied = false;
        if (f == RangeConstraint::LOWER) {
            implied = (g == RangeConstraint::LOWER && cb >= db) || (g == RangeConstraint::DISEQ && cb > db);
        } else if (f == RangeConstraint::UPPER) {
            implied = (g == RangeConstraint::UPPER && cb <= db) || (g == RangeConstraint::DISEQ && cb < db);
        } else if (f == RangeConstraint::EQUAL) {
            // An equality decides constraints of each kind: x = 4 implies x >= 4, x <= 6, another
            // x = 4 and x != 5.
            implied = (g == RangeConstraint::LOWER && cb >= db) ||
                      (g == RangeConstraint::EQUAL && cb == db) ||
                      (g == RangeConstraint::UPPER && cb <= db) ||
                      (g == RangeConstraint::DISEQ && cb != db);
        }
        if (!implied) continue;
        if (verbosity_ > 0) {
            trace() << "LA - try_trivial_implications: " << c << " -> " << d << endlog;
        }
        push_implication(d, constraint_stack_.size()).push_back(c);
        // The mark keeps the constraint from being reported again and lets push_bound skip its
        // bound if it is pushed later.
        rd.set(RangeConstraint::IMPLIED);
        if (proofs_enabled_) {
            // With proofs on, an equality gets here from its upper push for lower constraints and
            // from its lower push for upper ones, so is_upper selects the reading that fits. For a
            // plain bound it has no effect.
            implication_proofs_.emplace_back(
                d, new LaCombImp(d, 0, get_or_create_hyp_proof(c, is_upper)));
        }
    }
}

// Computes the interval that the bounds of the other variables leave for x. For x = 2y - z with y
// in [0, 3] and z in [1, 4] it is [-4, 5], so x <= 7 is implied. Returns false when an implied
// constraint contradicts a bound x already has; otherwise true, whether or not anything was found.
bool Solver::try_range_implications(int x) {
    const Equation& row = tableau_.get_row(x);
    DNumber U(0, 0), L(0, 0);
    bool u_inf = false, l_inf = false;
    bool other_term = false;
    for (const Equation::VarCoeff& vc : row) {
        if (vc.var == x) continue;
        other_term = true;
        const VariableBounds& vb = var_bounds_.at(vc.var);
        const bool pos = vc.coeff.is_pos();
        // The bound that makes the term largest: the upper one for a positive coefficient, the
        // lower one for a negative coefficient. The next line picks the opposite bound for the
        // smallest value.
        const DNumber& ub = pos ? vb.upper() : vb.lower();
        const DNumber& lb = pos ? vb.lower() : vb.upper();
        if (!u_inf) {
            if (ub.is_inf()) {
                u_inf = true;
            } else {
                U.add_mul(ub, vc.coeff);
            }
        }
        if (!l_inf) {
            if (lb.is_inf()) {
                l_inf = true;
            } else {
                L.add_mul(lb, vc.coeff);
            }
        }
        // One unbounded term on each side leaves x unrestricted by the row, so nothing can follow
        // from it.
        if (u_inf && l_inf) return true;
    }
    // A row without other terms bounds x by 0 on both sides.
    if (!other_term) trace() << "ERROR: Equation is: " << row.to_str(true) << endlog;
    if (u_inf) U = DNumber::plus_inf;
    if (l_inf) L = DNumber::minus_inf;
    if (verbosity_ > 0) {
        trace() << "LA - try_range_implications, bounds on " << x << ": lower: " << L.to_str()
                << ", upper: " << U.to_str() << endlog;
    }
    if (!var_constraints_.has(x)) return true;
    const std::vector<int>& list = var_constraints_[x];
    if (list.empty()) return true;
    const VariableBounds& xb = var_bounds_.at(x);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int d = list[i];
        RangeConstraint& rd = range_constraints_.at(d);
        if (!is_candidate(rd, deduction_level_)) continue;
        const DNumber& db = rd.bound;
        int type = 0;
        int crossed = -1;
        switch (rd.kind()) {
            case RangeConstraint::LOWER:
                if (L >= db) {
                    type = 1;
                    // The row forces x to be at least db while x is bounded below db. For L = 6, x
                    // >= 5 and a current x <= 4, the constraint behind x <= 4 is the one crossed.
                    if (db > xb.upper()) crossed = xb.bound_constraint(true);
                }
                break;
            case RangeConstraint::UPPER:
                if (U <= db) {
                    type = 3;
                    if (db < xb.lower()) crossed = xb.bound_constraint(false);
                }
                break;
            case RangeConstraint::EQUAL:
                if (L == db && U == db) {
                    type = 2;
                    if (db < xb.lower()) {
                        crossed = xb.bound_constraint(false);
                    } else if (db > xb.upper()) {
                        crossed = xb.bound_constraint(true);
                    }
                }
                break;
            default:
                // A disequality follows when the whole interval lies strictly on one side of the
                // excluded value, so the reason needs the bounds of that one side.
                if (L > db && L <= xb.lower()) {
                    type = 1;
                } else if (U < db && U >= xb.upper()) {
                    type = 3;
                }
                break;
        }
        if (type == 0) continue;
        if (proofs_enabled_ && (rd.kind() == RangeConstraint::EQUAL ||
                                rd.kind() == RangeConstraint::DISEQ)) {
            continue;
        }
        if (crossed >= 0) {
            proof::Proof* p = nullptr;
            // The conflict consists of the bounds that force the implied constraint plus the bound
            // of x they contradict.
            build_range_implication_reason(row, type, &conflict_set_, &p);
            conflict_set_.push_back(crossed);
            if (proofs_enabled_) {
                // The reason bounds the row past the crossed bound of x: its own proof.
                proof::Proof* h = get_or_create_hyp_proof(crossed, type == 3);
                // If no bound contributed a proof, the crossed bound stands alone; otherwise the
                // two are added with factor one.
                set_conflict_proof(p ? new LaComb(nullptr, p, nullptr, h, 0, 0, 0) : h);
            }
            if (verbosity_ > 0) {
                trace() << "LA - try_range_implications found a conflict: " << d
                        << " is implied by equation " << row.to_str(true)
                        << ", but is inconsistent with this state" << endlog;
            }
            in_conflict_ = true;
            return false;
        }
        proof::Proof* p = nullptr;
        std::vector<int>& reason = push_implication(d, constraint_stack_.size());
        // Fills the list inside the implication entry directly. p stays null when proofs are off.
        build_range_implication_reason(row, type, &reason, &p);
        rd.set(RangeConstraint::IMPLIED);
        if (verbosity_ > 0) {
            Logger& l = trace();
            l << "LA - try_range_implications, constraint " << d << " is implied by: ";
            for (int id : reason) l << id << " ";
            l << "\nEquation used: " << row.to_str(true) << "\ncur_l: " << L.to_str()
              << ", cur_u: " << U.to_str() << ", x_lower: " << xb.lower().to_str()
              << ", x_upper: " << xb.upper().to_str() << endlog;
        }
        if (proofs_enabled_) implication_proofs_.emplace_back(d, new LaCombImp(d, 0, p));
    }
    return true;
}

// Collects the constraints behind the interval of the row: type 1 explains its lower end, type 3
// its upper end and type 2 both. The result replaces whatever the reason list held before.
void Solver::build_range_implication_reason(const Equation& row, int type,
                                            std::vector<int>* reason, proof::Proof** proof) {
    reason->clear();
    const int x = row.get_basic_var();
    const bool with_proof = proofs_enabled_ && proof != nullptr;
    const QNumber* factor = nullptr;
    auto add = [this, reason, with_proof, &factor](int c, bool lower) {
        // An equality can supply both bounds of a variable, and with type 2 both are asked for, so
        // the seen set keeps it from being listed twice. Ids that are not positive name no
        // constraint and are ignored.
        if (c > 0 && reason_seen_.insert(c)) {
            reason->push_back(c);
            if (with_proof) {
                QNumber f = *factor;
                if (f.is_neg()) f.self_neg();
                proof_parts_.emplace_back(f, get_or_create_hyp_proof(c, lower));
            }
        }
    };
    for (const Equation::VarCoeff& vc : row) {
        if (vc.var == x) continue;
        const VariableBounds& vb = var_bounds_.at(vc.var);
        const bool pos = vc.coeff.is_pos();
        // The lambda above reads the coefficient through this pointer, so it must be set before
        // add is called for the term.
        factor = &vc.coeff;
        if (type == 1) {
            // The smallest value of the row needs the lower bound where the coefficient is
            // positive and the upper bound where it is negative. Type 3 mirrors this.
            if (pos) {
                add(vb.bound_constraint(false), true);
            } else if (!vb.upper().is_inf()) {
                add(vb.bound_constraint(true), false);
            }
        } else if (type == 3) {
            if (pos) {
                add(vb.bound_constraint(true), false);
            } else if (!vb.lower().is_inf()) {
                add(vb.bound_constraint(false), true);
            }
        } else {
            if (pos) {
                add(vb.bound_constraint(false), true);
                add(vb.bound_constraint(true), false);
            } else {
                if (!vb.upper().is_inf()) add(vb.bound_constraint(true), false);
                if (!vb.lower().is_inf()) add(vb.bound_constraint(false), true);
            }
        }
    }
    // The seen set is shared between calls and must be empty at the start of each; removing just
    // the ids added here restores that.
    for (int c : *reason) reason_seen_.erase(c);
    if (with_proof) *proof = combine(proof_parts_);
}

}  // namespace la
}  // namespace tarn
