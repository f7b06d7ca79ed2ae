/*
 * Exercises the simplex solver from single bounds up to random systems. Rows and constraints are
 * told under ids first, then pushed and popped in stack order; check(true) is the approximate
 * test, check(false) also decides disequalities, and a rational model is built after a successful
 * complete check. The tests read and set solver fields directly, so they depend on how its state
 * is kept. The random part compares conflicts, implications and models with an oracle and
 * recomputes the proofs; the rest covers model mutation and the text written to the logger.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "laoracle.h"
#include "terms/termmanager.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"
#include "util/logger.h"

namespace tarn {
namespace la {
namespace {

// s = x + y (ids x 1, y 2, s 3), told under equation id -1 before initialisation.
struct RowFixture : ::testing::Test {
    Solver s{false, 0};
    // Rows sum to 0, so s = x + y is written as x + y - s = 0, with s as the basic variable.
    void SetUp() override {
        Equation row;
        row.add_var(1, 1);
        row.add_var(1, 2);
        row.add_var(-1, 3);
        row.set_basic_var(3);
        s.tell_equation(-1, row);
    }
};

TEST_F(RowFixture, ConflictWithoutPivot) {
    // At x = 1 and y = 0 the row gives s = 1, above its bound 0. Lowering s needs a smaller x or
    // y, but both sit at their lower bounds, so the row itself explains the conflict and no pivot
    // is made.
    s.tell_lower_bound(1, 1, DNumber(1, 0));
    s.tell_lower_bound(2, 2, DNumber(0, 0));
    s.tell_upper_bound(3, 3, DNumber(0, 0));
    for (int c : {1, 2, 3}) EXPECT_TRUE(s.push_constraint(c));
    EXPECT_FALSE(s.check(true));
    std::vector<int> got = s.conflict_set_;
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), got);
    EXPECT_EQ(0u, s.num_pivots_);
}

TEST_F(RowFixture, OnePivotRepairs) {
    // Here s has to drop from 1 to 0. x is stuck at its lower bound, but y may fall as far as -5,
    // so s and y swap roles once and y ends at -1.
    s.tell_lower_bound(1, 1, DNumber(1, 0));
    s.tell_lower_bound(2, 2, DNumber(-5, 0));
    s.tell_upper_bound(3, 3, DNumber(0, 0));
    for (int c : {1, 2, 3}) EXPECT_TRUE(s.push_constraint(c));
    EXPECT_TRUE(s.check(false));
    EXPECT_EQ(1u, s.num_pivots_);
    EXPECT_EQ(DNumber(-1, 0), s.cur_beta_[2]);
    EXPECT_EQ(DNumber(0, 0), s.cur_beta_[3]);
}

TEST_F(RowFixture, BoundStackPushesAndPops) {
    // Arguments are constraint id, variable and bound; all four bounds are on variable 1.
    // DNumber(3, -1) lies just below 3, so constraint 4 says x < 3.
    s.tell_upper_bound(1, 1, DNumber(5, 0));
    s.tell_upper_bound(2, 1, DNumber(7, 0));
    s.tell_lower_bound(3, 1, DNumber(3, 0));
    s.tell_upper_bound(4, 1, DNumber(3, -1));
    EXPECT_TRUE(s.push_constraint(1));
    EXPECT_TRUE(s.push_constraint(2));
    EXPECT_EQ(DNumber(5, 0), s.bounds_of(1).upper());
    // x <= 7 adds nothing to x <= 5. It still goes on the constraint stack, marked with -1, and
    // its pop must leave the bound 5 in place.
    EXPECT_EQ(std::make_pair(2, -1), s.constraint_stack_.back());
    EXPECT_EQ(2, s.pop_constraint());
    EXPECT_EQ(DNumber(5, 0), s.bounds_of(1).upper());
    EXPECT_TRUE(s.push_constraint(3));
    // x < 3 meets x >= 3 at the push, without check(). The failed constraint stays on the stack
    // and has to be popped to leave the conflict.
    EXPECT_FALSE(s.push_constraint(4));
    EXPECT_EQ((std::vector<int>{3, 4}), s.conflict_set_);
    EXPECT_EQ(4, s.pop_constraint());
    EXPECT_FALSE(s.in_conflict_);
}

TEST(Simplex, GreedyThreshold) {
    // The expected value follows the number of bounded variables, not the total, when that number
    // is large: 50 bounded out of 60 give 50, while 5 bounded give 20.
    struct Case {
        int vars, constrained;
        std::size_t threshold;
    } cases[] = {{7, 5, 20}, {60, 50, 50}};
    for (const Case& c : cases) {
        Solver s(false, 0);
        // One row over all variables so that every one is in the tableau.
        Equation row;
        for (int v = 1; v < c.vars; ++v) row.add_var(1, v);
        row.add_var(-1, c.vars);
        row.set_basic_var(c.vars);
        s.tell_equation(-1, row);
        for (int v = 1; v <= c.constrained; ++v) s.tell_lower_bound(v, v, DNumber(0, 0));
        s.initialize();
        EXPECT_EQ(c.threshold, s.greedy_threshold_);
    }
}

TEST(Simplex, TrivialImplications) {
    Solver s(false, 0);
    s.deduction_level_ = 2;
    s.tell_upper_bound(1, 1, DNumber(5, 0));
    s.tell_diseq_bound(2, 1, DNumber(4, 0));
    s.tell_lower_bound(3, 1, DNumber(2, 0));
    s.tell_upper_bound(4, 1, DNumber(3, 0));
    EXPECT_TRUE(s.push_constraint(4));
    // x <= 3 implies x <= 5 and x != 4, each with constraint 4 as its whole reason. It does not
    // imply x >= 2, so constraint 3 must not show up.
    ASSERT_EQ(2u, s.num_implications_);
    EXPECT_EQ(1, s.implications_[0].first);
    EXPECT_EQ(2, s.implications_[1].first);
    EXPECT_EQ(std::vector<int>{4}, s.implications_[0].second.reason);
    s.pop_constraint();
    EXPECT_EQ(0u, s.num_implications_);
}

TEST(Simplex, DisequalityConflictAndAdjustment) {
    {
        Solver s(false, 0);
        s.tell_lower_bound(1, 1, DNumber(3, 0));
        s.tell_upper_bound(2, 1, DNumber(3, 0));
        s.tell_diseq_bound(3, 1, DNumber(3, 0));
        for (int c : {1, 2, 3}) EXPECT_TRUE(s.push_constraint(c));
        // The approximate check leaves disequalities out and accepts x = 3 in spite of x != 3. The
        // complete check needs all three constraints to explain the conflict.
        EXPECT_TRUE(s.check(true));
        EXPECT_FALSE(s.check(false));
        EXPECT_EQ((std::vector<int>{1, 2, 3}), s.conflict_set_);
    }
    {
        Solver s(false, 0);
        s.tell_lower_bound(1, 1, DNumber(0, 0));
        s.tell_upper_bound(2, 1, DNumber(1, 0));
        s.tell_diseq_bound(3, 1, DNumber(0, 0));
        s.tell_diseq_bound(4, 1, DNumber(1, 0));
        for (int c : {1, 2, 3, 4}) EXPECT_TRUE(s.push_constraint(c));
        EXPECT_TRUE(s.check(false));
        // A passing check shows that a value off the disequalities exists but does not move x
        // there. The adjustment picks one strictly between 0 and 1 and must take back the bounds
        // it used, so the upper bound is 1 again.
        s.adjust_model_for_disequalities();
        EXPECT_GT(s.cur_beta_[1], DNumber(0, 0));
        EXPECT_LT(s.cur_beta_[1], DNumber(1, 0));
        EXPECT_EQ(DNumber(1, 0), s.bounds_of(1).upper());
        s.build_model({});
        QNumber v;
        ASSERT_TRUE(s.get_value(1, &v));
        EXPECT_TRUE(v > 0 && v < 1) << v.to_str();
    }
}

// The disequality search gives up with an error once backtracking would leave its first
// frame, and leaves the solver as it found it. After a consistent complete check the search
// always succeeds with its own step; a caller's step wider than the room left by the bounds
// (x in [0, 10], y in [0, 1], step 2) has no assignment, and the search must backtrack over
// every frame and end instead of looping.
TEST(Simplex, DisequalityAdjustmentEndsWhenNothingFits) {
    Solver s(false, 0);
    s.tell_lower_bound(1, 1, DNumber(0, 0));
    s.tell_upper_bound(2, 1, DNumber(10, 0));
    s.tell_diseq_bound(3, 1, DNumber(0, 0));
    s.tell_lower_bound(4, 2, DNumber(0, 0));
    s.tell_upper_bound(5, 2, DNumber(1, 0));
    s.tell_diseq_bound(6, 2, DNumber(0, 0));
    for (int c = 1; c <= 6; ++c) EXPECT_TRUE(s.push_constraint(c));
    EXPECT_TRUE(s.check(false));
    s.deduction_level_ = 2;
    // Bounds are kept in stacks; comparing depths also catches a leftover entry that has the same
    // value as the one below it.
    const std::size_t depth1 = s.bounds_of(1).depth(), depth2 = s.bounds_of(2).depth();
    std::vector<int> pushed;
    try {
        // With step 2, leaving y = 0 needs y >= 2 or y <= -2, and neither fits [0, 1]. Changing
        // the side of x does not help, as x <= -2 is below its lower bound.
        s.adjust_model_for_disequalities(pushed, DNumber(2, 0));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ("adjust_model_for_disequalities: no assignment off every disequality",
                     e.what());
    }
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(s.in_conflict_);
    EXPECT_EQ(2, s.deduction_level_);
    EXPECT_EQ(depth1, s.bounds_of(1).depth());
    EXPECT_EQ(depth2, s.bounds_of(2).depth());
    EXPECT_EQ(DNumber(0, 0), s.bounds_of(1).lower());
    EXPECT_EQ(DNumber(10, 0), s.bounds_of(1).upper());
    EXPECT_EQ(DNumber(1, 0), s.bounds_of(2).upper());
    // Still usable: the search with its own step moves both off their disequalities.
    EXPECT_TRUE(s.check(false));
    s.adjust_model_for_disequalities();
    EXPECT_NE(DNumber(0, 0), s.cur_beta_[1]);
    EXPECT_NE(DNumber(0, 0), s.cur_beta_[2]);
    EXPECT_EQ(DNumber(1, 0), s.bounds_of(2).upper());
}

TEST(Simplex, ModelDeltaSeparatesClasses) {
    Solver s(false, 0);
    // x (1) >= delta, y (2) = 1: delta 1 would make them collide.
    s.tell_lower_bound(1, 1, DNumber(0, 1));
    s.tell_equal_bound(2, 2, DNumber(1, 0));
    EXPECT_TRUE(s.push_constraint(1));
    EXPECT_TRUE(s.push_constraint(2));
    EXPECT_TRUE(s.check(false));
    // The infinitesimal gets one rational value for all variables. With 1/2, x becomes 0 + 1/2 and
    // stays different from y = 1.
    s.build_model({});
    QNumber x, y;
    ASSERT_TRUE(s.get_value(1, &x));
    ASSERT_TRUE(s.get_value(2, &y));
    EXPECT_EQ(QNumber(1, 2), x);
    EXPECT_EQ(QNumber(1), y);
    // The infinitesimal matters for the floor when the rational part is an integer: 3 minus it
    // gives 2, while 5/2 minus it gives 2 as 5/2 would. -5/2 goes down to -3, not towards zero.
    struct Case {
        DNumber v;
        QNumber floor;
    } cases[] = {{DNumber(3, -1), 2}, {DNumber(QNumber(5, 2), -1), 2}, {DNumber(QNumber(-5, 2), 0), -3}};
    for (const Case& c : cases) {
        s.cur_beta_[3] = c.v;
        QNumber f;
        s.get_floor_value(3, &f);
        EXPECT_EQ(c.floor, f);
    }
}

TEST(Simplex, StatisticsAndSmtDump) {
    Solver s(false, 0);
    EXPECT_EQ(2u, s.get_stats().size());
    // Rows of lengths 2, 3, 3.
    int id = -1;
    for (std::vector<int> vars : {std::vector<int>{1}, std::vector<int>{1, 2}, std::vector<int>{2, 3}}) {
        Equation row;
        for (int v : vars) row.add_var(1, v);
        // id runs through -1, -2 and -3, so the slacks are 11, 12 and 13, clear of the variables 1
        // to 3.
        const int slack = 10 - id;
        row.add_var(-1, slack);
        row.set_basic_var(slack);
        s.tell_equation(id--, row);
    }
    // No variable has a bound here, so the removal of unconstrained variables is switched off to
    // keep the rows. The average counts all three: (2 + 3 + 3) / 3 = 2.66667.
    s.remove_unconstrained_ = false;
    s.initialize();
    auto stats = s.get_stats();
    ASSERT_EQ(5u, stats.size());
    EXPECT_EQ("avg tableau row length", stats[2].first);
    EXPECT_EQ("2.66667", stats[2].second);

    Solver d(false, 0);
    Equation row;
    // The row 2*x5 - 1/2*x7 - x3 = 0 must be dumped solved for its basic variable x3. Fractions
    // and negative numbers appear as (/ n d) and (- n), and the infinitesimal of a bound as
    // epsilon.
    row.add_var(2, 5);
    row.add_var(QNumber(-1, 2), 7);
    row.add_var(-1, 3);
    row.set_basic_var(3);
    d.tell_equation(-1, row);
    d.tell_lower_bound(1, 5, DNumber(1, -1));
    d.remove_unconstrained_ = false;
    EXPECT_TRUE(d.push_constraint(1));
    std::ostringstream out;
    d.debug_dump_smtlib(out);
    EXPECT_NE(std::string::npos,
              out.str().find("(assert (= x3 (+ (* (/ 2 1) x5) (* (- (/ 1 2)) x7))))\n"));
    EXPECT_NE(std::string::npos,
              out.str().find("(assert (>= x5 (+ (/ 1 1) (* epsilon (- (/ 1 1))))))\n"));
}

// ---------------------------------------------------------------- random systems

struct RandomRun {
    std::mt19937 rng;
    TermManager tm;
    LinearTermMapper ltm{&tm};
    ConstraintMapper cm{&ltm};
    // Has to stay declared before s, which is constructed from it.
    bool proofs;
    Solver s;
    std::size_t n = 0;
    std::vector<oracle::Constraint> cons;  // index = id - 1
    // Mirrors the solver's constraint stack, including constraints whose push failed, so that each
    // pop can be compared with the last entry.
    std::vector<int> pushed;

    explicit RandomRun(unsigned seed) : rng(seed), proofs(seed % 3 == 0), s(proofs, 0) {
        cm.set_proof_logging(proofs);
    }

    // The Farkas sum of a proof over the problem variables: each leaf read as v - u <= 0
    // (upper) or l - v <= 0 (lower), slacks expanded through their rows, weighted by the
    // node factors. A refutation sums to c <= 0 with no variable left and c > 0.
    void farkas(const proof::Proof* p, const QNumber& w, std::vector<QNumber>& coef,
                DNumber& constant, std::vector<int>& leaves) {
        // For x >= 1 and x <= 0 with factors 1, the first leaf adds -1 to the coefficient of x and
        // 1 to the constant, the second adds 1 and 0. What is left is 1 <= 0 without x, a
        // refutation.
        if (auto* h = dynamic_cast<const LaHyp*>(p)) {
            const RangeConstraint* r = s.get_range_constraint(h->constraint);
            ASSERT_NE(nullptr, r);
            leaves.push_back(h->constraint);
            bool upper = r->kind() == RangeConstraint::UPPER;
            DNumber b = r->bound;
            // An equality or disequality can serve as either side, so the sign stored in the leaf
            // picks it: negative means upper. For a disequality the bound also moves one
            // infinitesimal off the value, since v != 4 is used as v < 4 or as v > 4.
            if (r->kind() == RangeConstraint::EQUAL || r->kind() == RangeConstraint::DISEQ) {
                upper = h->sign < 0;
                if (r->kind() == RangeConstraint::DISEQ) b = b + DNumber(0, upper ? -1 : 1);
            }
            const QNumber vw = upper ? w : -w;
            std::vector<std::pair<int, QNumber>> expansion;
            // A slack is replaced by the problem variables of its row, because coef has entries
            // for variables 1 to n and a slack id would index past its end.
            if (cm.is_equation_var(r->var)) {
                for (const auto& vc : *cm.get_equation(r->var)) expansion.emplace_back(vc.var, vc.coeff);
            } else {
                expansion.emplace_back(r->var, QNumber(1));
            }
            for (auto& e : expansion) coef[e.first - 1] += vw * e.second;
            // An upper leaf v - b contributes -w*b and a lower leaf b - v contributes w*b. vw
            // already carries the sign of v, so subtracting vw*b covers both.
            constant.add_mul(b, -vw);
        } else if (auto* c = dynamic_cast<const LaComb*>(p)) {
            // A combination scales everything below it, so the factors multiply on the way down to
            // the leaves.
            farkas(c->proof1, w * c->factor1(), coef, constant, leaves);
            farkas(c->proof2, w * c->factor2(), coef, constant, leaves);
        } else {
            ADD_FAILURE() << "unexpected node";
        }
    }
    void check_refutation(const proof::Proof* p, std::vector<int>& leaves) {
        // This node splits on a disequality. Each half must be refuted by a sum of its own, while
        // the leaves of both go into one list, where a constraint can then appear twice.
        if (auto* neq = dynamic_cast<const LaNeq*>(p)) {
            check_refutation(neq->proof1, leaves);
            check_refutation(neq->proof2, leaves);
            return;
        }
        std::vector<QNumber> coef(n, QNumber(0));
        DNumber constant(0, 0);
        farkas(p, QNumber(1), coef, constant, leaves);
        for (const QNumber& q : coef) EXPECT_TRUE(q.is_zero()) << "variable left in the sum";
        EXPECT_GT(constant, DNumber(0, 0)) << "sum is not a contradiction";
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::vector<oracle::Constraint> of(const std::vector<int>& ids) const {
        std::vector<oracle::Constraint> out;
        for (int id : ids) out.push_back(cons[id - 1]);
        return out;
    }
    // Evaluates the constraint over the solver's pairs, infinitesimals included, so strict
    // relations can be tested before a model is built. A variable without a value counts as 0.
    bool holds_abstract(const oracle::Constraint& c) {
        DNumber v(0, 0);
        for (std::size_t i = 0; i < n; ++i) {
            DNumber xv;
            if (!s.get_abstract_value(static_cast<int>(i) + 1, &xv)) xv = DNumber(0, 0);
            v.add_mul(xv, c.a[i]);
        }
        const int r = cmp(v, DNumber(c.k, 0));
        // Rows are the relations by number, columns the outcomes less, equal and greater. For
        // relation 1 (at most) with both sides equal, r is 0 and table[1][1] is true. The index
        // needs r to be -1, 0 or 1.
        static const bool table[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                         {1, 0, 1}, {0, 1, 1}, {0, 0, 1}};
        return table[c.rel][r + 1];
    }
    // The same test over rational values, so build_model() has to run first.
    bool holds_model(const oracle::Constraint& c) {
        QNumber v(0);
        for (std::size_t i = 0; i < n; ++i) {
            QNumber xv;
            if (!s.get_value(static_cast<int>(i) + 1, &xv)) xv = 0;
            v += xv * c.a[i];
        }
        const int r = v < c.k ? -1 : (v == c.k ? 0 : 1);
        static const bool table[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                         {1, 0, 1}, {0, 1, 1}, {0, 0, 1}};
        return table[c.rel][r + 1];
    }

    void make() {
        n = static_cast<std::size_t>(pick(2, 5));
        // Reserves ids 1 to n for the problem variables. Slacks come after them, which lets
        // farkas() use id - 1 as an index into coef.
        ltm.next_var_id = static_cast<int>(n) + 1;
        s.deduction_level_ = pick(0, 1) * 2;
        if (pick(0, 3) == 0) s.pivoting_greedy_threshold_ = 1;
        const int m = pick(3, 9);
        for (int id = 1; id <= m; ++id) {
            oracle::Constraint c;
            c.a.assign(n, QNumber(0));
            // At this point cons holds id - 1 entries, so id - 2 is the last valid index and the
            // first constraint has nothing to copy.
            if (id > 1 && pick(0, 3) == 0) {
                // The negation (or a copy) of an earlier row: shares its slack.
                c.a = cons[pick(0, id - 2)].a;
                if (pick(0, 1)) {
                    for (QNumber& q : c.a) q.self_neg();
                }
            } else {
                const int k = pick(1, static_cast<int>(n));
                // An index can be drawn twice and a coefficient can be 0, so rows with few or no
                // variables occur as well.
                for (int t = 0; t < k; ++t) c.a[pick(0, static_cast<int>(n) - 1)] = pick(-3, 3);
            }
            c.rel = pick(0, 5);
            c.k = QNumber(pick(-8, 8), pick(1, 2));
            cons.push_back(c);
            LinearTerm lt;
            // The cast needs the oracle's relation numbers and the enum to stay in step: 1 is at
            // most, 3 is not equal, 4 is at least.
            lt.relation = static_cast<LinearTerm::op>(c.rel);
            lt.constant = c.k;
            for (std::size_t i = 0; i < n; ++i) lt.linear.add_var(c.a[i], static_cast<int>(i) + 1);
            cm.tell_constraint(&s, id, lt, false, nullptr);
        }
        if (pick(0, 1)) s.initialize();
    }

    std::string dump() {
        std::ostringstream o;
        for (std::size_t i = 0; i < cons.size(); ++i) {
            o << "c" << i + 1 << ":";
            for (auto& q : cons[i].a) o << " " << q.to_str();
            o << " rel " << cons[i].rel << " k " << cons[i].k.to_str() << "\n";
        }
        o << "pushed:";
        for (int p : pushed) o << " " << p;
        o << "\n";
        s.dump_debug_status(o);
        return o.str();
    }

    // A conflict must consist of pushed constraints and be infeasible on its own according to the
    // oracle. It is not required to be minimal.
    void check_conflict() {
        std::vector<int> cs = s.conflict_set_;
        ASSERT_FALSE(cs.empty());
        for (int c : cs) {
            ASSERT_NE(pushed.end(), std::find(pushed.begin(), pushed.end(), c)) << c;
        }
        EXPECT_FALSE(oracle::feasible(of(cs), n));
        if (proofs) {
            proof::Proof* p = s.get_conflict_proof();
            ASSERT_NE(nullptr, p);
            std::vector<int> leaves;
            check_refutation(p, leaves);
            std::sort(leaves.begin(), leaves.end());
            // A split proof can use one constraint in both halves, so duplicates go first. The
            // proof must then rest on exactly the constraints of the conflict set, no more and no
            // fewer.
            leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
            std::sort(cs.begin(), cs.end());
            EXPECT_EQ(cs, leaves);
            proof::release(p);
        }
    }

    // An implication is right when its reasons and the negated constraint have no common solution:
    // x <= 3 implies x <= 5 because x <= 3 and x > 5 exclude each other.
    void check_implications() {
        for (std::size_t i = 0; i < s.num_implications_; ++i) {
            const int c = s.implications_[i].first;
            const std::vector<int>& reason = s.implications_[i].second.reason;
            for (int r : reason) {
                ASSERT_NE(pushed.end(), std::find(pushed.begin(), pushed.end(), r));
            }
            std::vector<oracle::Constraint> sys = of(reason);
            sys.push_back(oracle::negate(cons[c - 1]));
            EXPECT_FALSE(oracle::feasible(sys, n)) << "implied " << c;
        }
    }

    void run(int steps) {
        const int m = static_cast<int>(cons.size());
        // Pushes in the conflict state are not applied: like the search, backjump below the
        // failed push (or the top constraint of a failed check) before checking again.
        std::size_t failed_push = SIZE_MAX;
        // failed_push is the index in pushed of the entry that has to go to leave the conflict,
        // with SIZE_MAX for none. A failed check sets it to the top entry at that moment.
        bool failed_check = false;
        for (int step = 0; step < steps; ++step) {
            // About half the draws push, a fifth pop and the rest check. Once everything is
            // pushed, a push draw falls through to the pop branch; with nothing pushed, a pop draw
            // falls through to a check.
            const int op = pick(0, 9);
            const bool conflict = failed_push != SIZE_MAX || failed_check;
            if (op < 5 && static_cast<int>(pushed.size()) < m) {
                int id;
                do {
                    id = pick(1, m);
                } while (std::find(pushed.begin(), pushed.end(), id) != pushed.end());
                // Recorded before the outcome is known: check_conflict() looks for the failing id
                // among the pushed ones, and the solver keeps a failed push on its stack too.
                pushed.push_back(id);
                const bool ok = s.push_constraint(id);
                if (conflict) {
                    EXPECT_FALSE(ok) << failed_push << " " << failed_check << " " << s.in_conflict_
                                     << dump();
                }
                if (!ok && !conflict) {
                    check_conflict();
                    failed_push = pushed.size() - 1;
                }
            } else if (op < 7 && !pushed.empty()) {
                // After a failed push, backjump below it as the search does.
                do {
                    // Without a conflict the loop body runs once. With failed_push = 2 and five
                    // entries it pops down to two, so the entry at index 2 goes as well.
                    EXPECT_EQ(pushed.back(), s.pop_constraint());
                    pushed.pop_back();
                } while (failed_push != SIZE_MAX && pushed.size() > failed_push);
                failed_check = false;
                failed_push = SIZE_MAX;
            } else if (!conflict) {
                const bool approx = pick(0, 1) == 1;
                const bool ok = s.check(approx);
                if (!ok) {
                    check_conflict();
                    failed_check = true;
                    failed_push = pushed.size() - 1;
                    if (!approx) {
                        EXPECT_FALSE(oracle::feasible(of(pushed), n));
                    }
                    continue;
                }
                for (int id : pushed) {
                    const oracle::Constraint& c = cons[id - 1];
                    // The disequality test leaves the assignment as it found it; the model
                    // adjustment below moves off the disequalities.
                    if (c.rel == 3) continue;
                    EXPECT_TRUE(holds_abstract(c)) << "constraint " << id << " " << dump();
                }
                check_implications();
                // The approximate check says nothing about disequalities, so a model is built
                // after a complete one, and there the disequalities skipped above must hold too.
                if (!approx) {
                    s.build_model({});
                    for (int id : pushed) EXPECT_TRUE(holds_model(cons[id - 1])) << "model " << id;
                }
            }
            // A failed ASSERT_ in a helper returns from that helper alone, so the loop has to look
            // for recorded failures itself.
            if (::testing::Test::HasFailure()) return;
        }
    }
};

TEST(Simplex, RandomSystemsAgainstOracle) {
    // More rounds by hand: LA_RANDOM_ROUNDS=100000.
    const char* env = std::getenv("LA_RANDOM_ROUNDS");
    const unsigned rounds = env ? static_cast<unsigned>(std::atoi(env)) : 1500;
    for (unsigned seed = 1; seed <= rounds; ++seed) {
        // The seed fixes the whole run, so the one printed on failure repeats it. How
        // uniform_int_distribution draws is left to the standard library, so another one may give
        // a different system for the same seed.
        RandomRun r(seed);
        r.make();
        r.run(40);
        ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    }
}

// A conflict found by range implication hands out a proof of its own constraints, not the
// proof an earlier conflict left behind. After a successful check every basic variable is
// inside its bounds, so the crossing cannot follow check(); the test pushes a bound on the
// basic slack without checking and runs the range implication on it directly.
TEST(Simplex, RangeImplicationConflictCarriesItsOwnProof) {
    RandomRun r(3);  // proofs on
    ASSERT_TRUE(r.proofs);
    r.n = 2;
    r.ltm.next_var_id = 3;
    // Gives the same constraint to the oracle's list and to the solver. The id is the new size of
    // cons, which keeps the constraint with that id at index id - 1.
    auto add = [&r](std::vector<int> a, int rel, int k) {
        oracle::Constraint c;
        for (int q : a) c.a.push_back(QNumber(q));
        c.rel = rel;
        c.k = QNumber(k);
        r.cons.push_back(c);
        LinearTerm lt;
        lt.relation = static_cast<LinearTerm::op>(rel);
        lt.constant = c.k;
        for (std::size_t i = 0; i < a.size(); ++i) lt.linear.add_var(c.a[i], static_cast<int>(i) + 1);
        r.cm.tell_constraint(&r.s, static_cast<int>(r.cons.size()), lt, false, nullptr);
    };
    add({1, 0}, 4, 0);    // 1: x >= 0
    add({0, 1}, 4, 0);    // 2: y >= 0
    add({1, 1}, 1, -1);   // 3: x + y <= -1 (slack s)
    add({1, 1}, 4, 0);    // 4: x + y >= 0 (same slack)
    add({1, 0}, 1, -1);   // 5: x <= -1
    Solver& s = r.s;
    s.deduction_level_ = 0;

    // The earlier conflict: {1, 5}.
    EXPECT_TRUE(s.push_constraint(1));
    EXPECT_FALSE(s.push_constraint(5));
    {
        proof::Proof* p = s.get_conflict_proof();
        ASSERT_NE(nullptr, p);
        std::vector<int> leaves;
        r.check_refutation(p, leaves);
        std::sort(leaves.begin(), leaves.end());
        EXPECT_EQ((std::vector<int>{1, 5}), leaves);
        proof::release(p);
    }
    EXPECT_EQ(5, s.pop_constraint());
    EXPECT_EQ(1, s.pop_constraint());
    EXPECT_FALSE(s.in_conflict_);

    // Pushing s <= -1 succeeds although x and y are at least 0: a push compares bounds on one
    // variable and does not look at the row s = x + y.
    for (int c : {1, 2, 3}) EXPECT_TRUE(s.push_constraint(c));
    // Rows over x >= 0, y >= 0 give s >= 0, which implies the unpushed constraint 4 and
    // crosses the pushed s <= -1.
    s.deduction_level_ = 2;
    const int slack = s.get_range_constraint(3)->var;
    // Emptied so that the ids found afterwards come from this call and not from an earlier
    // conflict.
    s.conflict_set_.clear();
    EXPECT_FALSE(s.try_range_implications(slack));
    EXPECT_TRUE(s.in_conflict_);
    std::vector<int> cs = s.conflict_set_;
    std::sort(cs.begin(), cs.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), cs);
    proof::Proof* p = s.get_conflict_proof();
    ASSERT_NE(nullptr, p);
    std::vector<int> leaves;
    // The proof adds up -x, -y and x + y + 1, which leaves 1 <= 0.
    r.check_refutation(p, leaves);
    std::sort(leaves.begin(), leaves.end());
    leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
    EXPECT_EQ(cs, leaves);
    proof::release(p);
}

}  // namespace
}  // namespace la
}  // namespace tarn

#include "theories/la/lamutation.h"

namespace tarn {
namespace la {
namespace {

// Tells the mutation which variables must keep integer values; with an empty list none has to.
struct IntIds {
    std::vector<int> ids;
    bool operator()(int v) const { return std::find(ids.begin(), ids.end(), v) != ids.end(); }
};

TEST(ModelMutation, SpreadsSharedValues) {
    {
        // Two free variables at 3: the lower id moves below every value, the other is unique.
        Solver s(false, 0);
        // The two equalities are there to bring both variables to 3. Popping them after the check
        // leaves the values in place without the bounds, so both variables are free to move.
        s.tell_equal_bound(1, 1, DNumber(3, 0));
        s.tell_equal_bound(2, 2, DNumber(3, 0));
        s.tell_lower_bound(3, 3, DNumber(0, 0));
        s.tell_lower_bound(4, 4, DNumber(0, 0));
        s.remove_unconstrained_ = false;
        ASSERT_TRUE(s.push_constraint(1));
        ASSERT_TRUE(s.push_constraint(2));
        ASSERT_TRUE(s.check(false));
        s.pop_constraint();
        s.pop_constraint();
        s.interface_vars_.insert(1);
        s.interface_vars_.insert(2);
        s.do_model_mutation(IntIds{});
        EXPECT_EQ(DNumber(2, 0), s.cur_beta_[1]);
        EXPECT_EQ(DNumber(3, 0), s.cur_beta_[2]);
        EXPECT_EQ(DNumber(2, 0), s.saved_beta_[1]);
    }
    {
        // y = x / 2, both integer: x in [0, 2] skips 1 (y = 1/2) and moves to 2; a fixed
        // variable stays.
        Solver s(false, 0);
        s.remove_unconstrained_ = false;
        Equation row;
        row.add_var(QNumber(1, 2), 1);
        row.add_var(-1, 3);
        row.set_basic_var(3);
        s.tell_equation(-1, row);
        s.tell_lower_bound(1, 1, DNumber(0, 0));
        s.tell_upper_bound(2, 1, DNumber(2, 0));
        s.tell_equal_bound(3, 2, DNumber(0, 0));
        for (int c : {1, 2, 3}) ASSERT_TRUE(s.push_constraint(c));
        ASSERT_TRUE(s.check(false));
        s.interface_vars_.insert(1);
        s.interface_vars_.insert(2);
        // Variable 3 is not in the interface set, but it is integer and follows x through the row,
        // so a new value for x must keep it integral. x has to move because it shares the value 0
        // with the fixed variable 2.
        s.do_model_mutation(IntIds{{1, 3}});
        EXPECT_EQ(DNumber(2, 0), s.cur_beta_[1]);
        EXPECT_EQ(DNumber(1, 0), s.cur_beta_[3]);
        EXPECT_EQ(DNumber(0, 0), s.cur_beta_[2]);
    }
}

}  // namespace
}  // namespace la
}  // namespace tarn

namespace tarn {
namespace la {
namespace {

// The simplex's trace and error lines go to its logger, section "LA", never to standard
// output (where they would mix with the responses).
struct LaTraceLog {
    // Declared before logger, which is given this stream to write to, so that the stream is
    // destroyed after it.
    std::ostringstream text;
    Logger logger;
    LaTraceLog() {
        logger.set_stream(text);
        logger.enable_section("LA");
    }
};

TEST(Simplex, TraceLinesOnlyWithVerbosity) {
    for (int verbosity : {0, 1}) {
        Solver s(false, verbosity);
        LaTraceLog log;
        s.set_logger(&log.logger);
        s.tell_upper_bound(1, 1, DNumber(5, 0));
        s.tell_diseq_bound(2, 1, DNumber(4, 0));
        ::testing::internal::CaptureStdout();
        s.push_constraint(1);
        s.push_constraint(2);
        s.pop_constraint();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ("", out);
        // The whole text is compared, uneven spacing included, so rewording a trace line means
        // changing it here too. The pop names constraint 2, the last one pushed.
        EXPECT_EQ(verbosity ? "LA - push_upper_bound: 1\nLA- push_diseq_bound: 2\nLA - pop_constraint: 2\n"
                            : "",
                  log.text.str());
    }
    // Another section enabled only: nothing is written.
    Solver s(false, 1);
    std::ostringstream text;
    Logger other;
    other.set_stream(text);
    // LAZ begins with LA, so a section match by prefix would let the lines through; names have to
    // match in full.
    other.enable_section("LAZ");
    s.set_logger(&other);
    s.tell_upper_bound(1, 1, DNumber(5, 0));
    s.push_constraint(1);
    EXPECT_EQ("", text.str());
}

// The lines of a bound conflict, of range implications and of the disequality test, at
// trace level 2.
TEST(Simplex, TraceLinesOfConflictsImplicationsAndDisequalities) {
    // Each case drives a solver and lists fragments its log must contain. They are searched one by
    // one, so neither their order nor the text between them is tested.
    struct Case {
        const char* what;
        std::function<void(Solver&)> run;
        std::vector<std::string> lines;
    };
    auto row_s_xy = [](Solver& s) {
        Equation row;
        row.add_var(1, 1);
        row.add_var(1, 2);
        row.add_var(-1, 3);
        row.set_basic_var(3);
        s.tell_equation(-1, row);
    };
    const std::vector<Case> cases = {
        {"bound conflict",
         [](Solver& s) {
             s.tell_lower_bound(1, 1, DNumber(3, 0));
             s.tell_upper_bound(2, 1, DNumber(3, -1));
             EXPECT_TRUE(s.push_constraint(1));
             EXPECT_FALSE(s.push_constraint(2));
         },
         {"LA - push_upper_bound: 2, var: 1, bound: <3,-1>, old: +INF, value: <3,0>\n",
          "LA - push_upper_bound: conflict!\nvar: 1, c: <3,-1>, constraint_index: 2\n"
          "         l: <3,0>, stored constraint_index: 1\n"}},
        {"range implication",
         [&](Solver& s) {
             row_s_xy(s);
             s.deduction_level_ = 2;
             s.tell_lower_bound(1, 1, DNumber(0, 0));
             s.tell_upper_bound(2, 1, DNumber(1, 0));
             s.tell_lower_bound(3, 2, DNumber(0, 0));
             s.tell_upper_bound(4, 2, DNumber(2, 0));
             s.tell_upper_bound(5, 3, DNumber(3, 0));
             for (int c : {1, 2, 3, 4}) ASSERT_TRUE(s.push_constraint(c));
             // Marks the slack as touched so that the check examines its row. x <= 1 and y <= 2
             // give s <= 3, which is constraint 5, with constraints 2 and 4 as reasons.
             s.touched_vars_.insert(3);
             ASSERT_TRUE(s.check(false));
             ASSERT_EQ(1u, s.num_implications_);
         },
         {"LA - try_range_implications, bounds on 3: lower: <0,0>, upper: <3,0>\n",
          "LA - try_range_implications, constraint 5 is implied by: 2 4 \n"
          "Equation used: 1*x1 + 1*x2 + -1*x3 = 0\n"
          "cur_l: <0,0>, cur_u: <3,0>, x_lower: -INF, x_upper: +INF\n"}},
        {"disequality conflict",
         [](Solver& s) {
             s.tell_lower_bound(1, 1, DNumber(3, 0));
             s.tell_upper_bound(2, 1, DNumber(3, 0));
             s.tell_diseq_bound(3, 1, DNumber(3, 0));
             for (int c : {1, 2, 3}) ASSERT_TRUE(s.push_constraint(c));
             // The trace shows both sides being tried: just below 3 clashes with constraint 1,
             // just above 3 with constraint 2, and the bounds are restored in between. The
             // conflict is the union, 1 2 3.
             ASSERT_FALSE(s.check(false));
         },
         {"LA - do_check_disequalities:\n", "disequality is: 3, var: 1, bound: <3,0>\n",
          "constr: 3, push_upper_bound: <3,-1>\n",
          "conflict for upper bound: 1 3 \nvar_bounds[1]: <3,0>, <3,0>\n",
          "restored bounds: <3,0>, <3,0>\n", "constr: 3, push_lower_bound: <3,1>\n",
          "conflict for lower bound: 2 3 \nvar_bounds[1]: <3,0>, <3,0>\n",
          "LA - do_check_disequalities, conflict for disequality 3: 1 2 3 \n"}},
        {"disequality met",
         [](Solver& s) {
             s.tell_lower_bound(1, 1, DNumber(2, 0));
             s.tell_diseq_bound(2, 1, DNumber(3, 0));
             for (int c : {1, 2}) ASSERT_TRUE(s.push_constraint(c));
             // x is at 2, already off 3, so the disequality is met without trying either side.
             ASSERT_TRUE(s.check(false));
         },
         {"  OK, cur_beta_[1] = <2,0>, bound = <3,0>\n"}},
    };
    for (const Case& c : cases) {
        Solver s(false, 2);
        LaTraceLog log;
        s.set_logger(&log.logger);
        c.run(s);
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::string::npos, log.text.str().find(line))
                << c.what << ": no line " << line << " in\n"
                << log.text.str();
        }
    }
}

// A broken tableau is reported on the logger whatever the verbosity: a row without other
// terms, a row naming a basic variable.
TEST(Simplex, ErrorLinesOfABrokenTableau) {
    {
        Solver s(false, 0);
        LaTraceLog log;
        s.set_logger(&log.logger);
        Equation row;
        row.add_var(1, 1);
        row.add_var(-1, 3);
        row.set_basic_var(3);
        s.tell_equation(-1, row);
        s.tell_upper_bound(1, 3, DNumber(5, 0));
        s.remove_unconstrained_ = false;
        s.initialize();
        // Has to come after initialize(), which builds the tableau row that is changed here.
        s.tableau_.get_row(3).add_var(-1, 1);  // x3 = x1 - x1: no other term left
        s.deduction_level_ = 2;
        s.touched_vars_.insert(3);
        EXPECT_TRUE(s.check(false));
        EXPECT_NE(std::string::npos, log.text.str().find("ERROR: Equation is: -1*x3 = 0\n"))
            << log.text.str();
        // Bounded by 0 on both sides: x3 <= 5 is implied.
        EXPECT_EQ(1u, s.num_implications_);
    }
    {
        Solver s(false, 0);
        LaTraceLog log;
        s.set_logger(&log.logger);
        for (int b : {3, 4}) {
            Equation row;
            row.add_var(1, 1);
            row.add_var(1, 2);
            row.add_var(-1, b);
            row.set_basic_var(b);
            s.tell_equation(-b, row);
        }
        s.remove_unconstrained_ = false;
        s.initialize();
        // Puts the basic x4 into the row of x3, against the rule that the other terms of a row are
        // nonbasic. The pivot selection is then called directly to make it walk that row.
        s.tableau_.get_row(3).add_var(1, 4);
        s.get_nonbasic_for_pivoting(s.cur_beta_, 3, true, 1);
        // Position 0 means the error is the first text logged, ahead of the status dump that
        // follows it.
        EXPECT_EQ(0u, log.text.str().find("ERROR: x4 IS BASIC!\n\n\nLA SOLVER, BEGIN DEBUG STATUS"))
            << log.text.str();
    }
}

}  // namespace
}  // namespace la
}  // namespace tarn
