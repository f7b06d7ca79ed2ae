/*
 * Checks the way from arithmetic atoms to solver constraints, stage by stage. An atom is first
 * turned into a linear form of coefficients, relation and constant, with variable ids handed out
 * on the way; the form is then told to the solver as a bound on one variable or on a slack defined
 * by a row. Many expectations name concrete ids or printed forms, so the order in which terms are
 * mapped and retracted is part of the test. DNumber(a, b) is a plus b infinitesimals, which is how
 * strict bounds are expressed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terms/termmanager.h"
#include "theories/la/constraintmapper.h"
#include "theories/la/lasolver.h"
#include "theories/la/termmapper.h"

namespace tarn {
namespace la {
namespace {

struct Terms : ::testing::Test {
    TermManager tm;
    LinearTermMapper ltm{&tm};
    Term_ const* konst(const char* name, bool integer) {
        return tm.make_constant(
            tm.make_symbol(name, integer ? tm.get_int_type() : tm.get_real_type()));
    }
    Term_ const* num(const QNumber& q) { return tm.make_number(q); }
};

TEST(LaLinearTerm, TruthOfConstantForms) {
    // With no variables the left side counts as 0, so the form reads 0 relation k: for k = -1, 0
    // >= -1 holds and 0 <= -1 does not.
    struct Case {
        int k;
        LinearTerm::op op;
        bool is_true;
    } cases[] = {{0, LinearTerm::LE, true},  {0, LinearTerm::EQ, true},  {0, LinearTerm::GE, true},
                 {0, LinearTerm::LT, false}, {0, LinearTerm::NE, false}, {0, LinearTerm::GT, false},
                 {-1, LinearTerm::NE, true}, {-1, LinearTerm::GE, true}, {-1, LinearTerm::GT, true},
                 {-1, LinearTerm::LT, false}, {-1, LinearTerm::LE, false}, {-1, LinearTerm::EQ, false}};
    for (const Case& c : cases) {
        LinearTerm t;
        t.relation = c.op;
        t.constant = c.k;
        EXPECT_EQ(c.is_true, t.is_true()) << c.k << " " << c.op;
        EXPECT_EQ(!c.is_true, t.is_false()) << c.k << " " << c.op;
        // One variable leaves the truth open, so both answers must turn false although relation
        // and constant are unchanged.
        t.linear.add_var(1, 3);
        EXPECT_FALSE(t.is_true() || t.is_false());
    }
    LinearTerm none;
    EXPECT_FALSE(none.is_true() || none.is_false());
}

TEST(LaLinearTerm, DifferenceShapeAndOperators) {
    // Pairs are (variable, coefficient), the reverse of add_var's argument order. A difference
    // form has one variable with coefficient 1 or -1, or two with 1 and -1; the empty form is not
    // one.
    struct Case {
        std::vector<std::pair<int, int>> terms;
        bool dl;
    } cases[] = {{{{3, 1}}, true},           {{{3, -1}}, true},          {{{3, 2}}, false},
                 {{{3, 1}, {5, -1}}, true},  {{{3, -1}, {5, 1}}, true},  {{{3, 1}, {5, 1}}, false},
                 {{{3, 1}, {5, -2}}, false}, {{{1, 1}, {2, -1}, {3, 1}}, false}, {{}, false}};
    for (const Case& c : cases) {
        LinearTerm t;
        for (auto& p : c.terms) t.linear.add_var(p.second, p.first);
        EXPECT_EQ(c.dl, t.is_dl()) << t.to_str();
    }
    // Relies on the six relations being numbered 0 to 5. Applying either operator twice must give
    // the relation back.
    for (int o = 0; o <= 5; ++o) {
        auto op = static_cast<LinearTerm::op>(o);
        EXPECT_EQ(op, LinearTerm::invert_op(LinearTerm::invert_op(op)));
        EXPECT_EQ(op, LinearTerm::flip_op(LinearTerm::flip_op(op)));
    }
    LinearTerm t;
    t.linear.add_var(1, 3);
    t.linear.add_var(-2, 5);
    t.relation = LinearTerm::LE;
    t.constant = QNumber(7, 2);
    EXPECT_EQ("1*x3 + -2*x5 <= 7/2", t.to_str());
    LinearTerm u;
    u.linear.add_var(1, 4);
    u.relation = LinearTerm::NE;
    EXPECT_EQ("!(1*x4 = 0)", u.to_str());
}

TEST_F(Terms, AtomsBecomeLinearForms) {
    Term_ const* x = konst("x", true);
    Term_ const* y = konst("y", true);
    // Right side first: y gets the first id.
    LinearTerm t = ltm.make_linear(tm.make_leq(tm.make_plus(x, num(2)), y), false);
    EXPECT_EQ(1, ltm.variable(y, true));
    EXPECT_EQ(2, ltm.variable(x, true));
    EXPECT_EQ("-1*x1 + 1*x2 <= -2", t.to_str());
    // Negating x + 2 <= y gives x - y > -2. Both variables are integers, so this becomes x - y >=
    // -1 and no strict relation is left.
    LinearTerm n = ltm.make_linear(tm.make_leq(tm.make_plus(x, num(2)), y), true);
    EXPECT_EQ("-1*x1 + 1*x2 >= -1", n.to_str());

    // Over the integers the constant is rounded to the nearest feasible value: 2x <= 7/2 becomes
    // 2x <= 3, and the negation of x <= 5/2 becomes x >= 3. In the last case scaling by 2 gives x
    // <= 3/2 and then x <= 1, where rounding 3/4 first would give x <= 0.
    struct Case {
        Term_ const* atom;
        bool negated;
        const char* text;
    } cases[] = {
        {tm.make_leq(tm.make_times(num(2), x), num(QNumber(7, 2))), false, "2*x2 <= 3"},
        {tm.make_leq(x, num(QNumber(5, 2))), false, "1*x2 <= 2"},
        {tm.make_leq(x, num(QNumber(5, 2))), true, "1*x2 >= 3"},
        {tm.make_leq(x, num(3)), true, "1*x2 >= 4"},
        {tm.make_equal(x, num(2)), true, "!(1*x2 = 2)"},
        // Fractional coefficients are cleared before rounding: x = 1 stays feasible.
        {tm.make_leq(tm.make_times(num(QNumber(1, 2)), x), num(QNumber(3, 4))), false, "1*x2 <= 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, ltm.make_linear(c.atom, c.negated).to_str());
}

TEST_F(Terms, OpaqueProductsDivisionsAndSharedSums) {
    Term_ const* x = konst("x", false);
    Term_ const* y = konst("y", false);
    // The product x*y becomes one opaque variable with id 1. Its factors get no ids of their own,
    // so x still reads as 0, the answer for an unmapped term.
    LinearTerm p = ltm.make_linear(tm.make_leq(tm.make_times(x, y), num(1)), false);
    EXPECT_EQ(1u, ltm.nonlinear_vars.size());
    EXPECT_EQ(0, ltm.variable(x, true));
    EXPECT_EQ("1*x1 <= 1", p.to_str());
    ltm.make_linear(tm.make_leq(tm.make_times(x, y), num(2)), false);
    EXPECT_EQ(1u, ltm.nonlinear_vars.size());

    LinearTerm d = ltm.make_linear(tm.make_leq(tm.make_divide(x, num(2)), num(1)), false);
    EXPECT_EQ("1/2*x2 <= 1", d.to_str());

    // The coefficients 1 and -1 cancel and the entry must vanish, which leaves the constant form 0
    // <= 3.
    LinearTerm c = ltm.make_linear(tm.make_leq(tm.make_plus(x, tm.make_times(num(-1), x)), num(3)), false);
    EXPECT_TRUE(c.linear.empty());
    EXPECT_EQ(QNumber(3), c.constant);

    // (+ t t) nested 60 deep is mapped in one pass.
    Term_ const* s = x;
    // Each step uses the same subterm twice, so walking s as a tree would take about 2^60 visits;
    // the coefficient of x doubles each time and ends at 2^60.
    for (int i = 0; i < 60; ++i) s = tm.make_plus(s, s);
    LinearTerm big = ltm.make_linear(tm.make_leq(s, num(0)), false);
    ASSERT_EQ(1u, big.linear.size());
    QNumber two60(1);
    for (int i = 0; i < 60; ++i) two60 *= 2;
    EXPECT_EQ(two60, big.linear[0].coeff);

    // get_linear over an unknown term gives the ids back.
    const int before = ltm.next_var_id;
    LinearTerm out;
    EXPECT_FALSE(ltm.get_linear(tm.make_plus(x, konst("z", false)), out));
    EXPECT_EQ(before, ltm.next_var_id);
    EXPECT_TRUE(ltm.get_linear(tm.make_plus(x, num(1)), out));
}

TEST_F(Terms, RefusalsNameTermsAsScriptsWriteThem) {
    Term_ const* x = konst("x", true);
    Type const* u = tm.get_simple_type("U", false);
    Term_ const* a = tm.make_constant(tm.make_symbol("a", tm.get_array_type(tm.get_int_type(), u)));
    // The right side is visited first.
    Term_ const* e =
        tm.make_equal(tm.make_constant(tm.make_symbol("e", u)), tm.make_array_read(a, x));
    Term_ const* f = tm.make_constant(tm.make_symbol("f", tm.get_fp_type(8, 23)));
    struct Case {
        Term_ const* atom;
        const char* text;
    } cases[] = {
        {e, "unknown term type: (select a x)"},
        {tm.make_fp_isnan(f), "unsupported symbol: fp.isNaN"},
    };
    for (const Case& c : cases) {
        try {
            ltm.make_linear(c.atom, false);
            ADD_FAILURE() << c.text;
        } catch (const LinearTermMapper::error& err) {
            EXPECT_STREQ(c.text, err.what());
        }
    }
}

TEST_F(Terms, ConstraintIdsAndLiterals) {
    Term_ const* x = konst("x", false);
    Term_ const* a = tm.make_leq(x, num(3));
    const int c1 = ltm.map_term(a, false, nullptr, true);
    EXPECT_EQ(c1, ltm.map_term(a, false, nullptr, true));
    // An atom and its negation are separate constraints with separate ids, while asking again for
    // the same literal returns the id it already has.
    const int c2 = ltm.map_term(a, true, nullptr, true);
    EXPECT_NE(c1, c2);
    EXPECT_EQ(TheoryLit(a, true), ltm.constraint_to_lit(c2));
    EXPECT_EQ(tlit_Undef, ltm.constraint_to_lit(100));
    // After unmapping, the literal reads as 0, meaning no constraint, and mapping the atom again
    // hands out the same first id.
    ltm.unmap_term(a);
    EXPECT_EQ(0, ltm.lit_to_constraint(TheoryLit(a, false)));
    EXPECT_FALSE(ltm.is_mapped(a));
    EXPECT_EQ(c1, ltm.map_term(a, false, nullptr, true));
    EXPECT_THROW(ltm.make_linear(tm.make_and(a, a), false), LinearTermMapper::error);
}

// ---------------------------------------------------------------- constraint mapper

struct Mapper : ::testing::Test {
    TermManager tm;
    LinearTermMapper ltm{&tm};
    ConstraintMapper cm{&ltm};
    Solver s{false, 0};
    // These tests write linear forms directly, so ids 1 and 2 are reserved by hand; the first
    // slack is therefore 3.
    Mapper() { ltm.next_var_id = 3; }  // x = 1, y = 2

    LinearTerm term(std::vector<std::pair<int, int>> coeffs, LinearTerm::op op, QNumber k) {
        LinearTerm t;
        for (auto& p : coeffs) t.linear.add_var(p.second, p.first);
        t.relation = op;
        t.constant = k;
        return t;
    }
};

TEST_F(Mapper, SlacksSharedByContentAndNegation) {
    cm.tell_constraint(&s, 1, term({{1, 1}, {2, -1}}, LinearTerm::LE, 3), false, nullptr);
    // The row -x + y is the negation of the slack s = x - y, so -x + y <= 5 is told as s >= -5 on
    // the same slack instead of opening a second row.
    cm.tell_constraint(&s, 2, term({{1, -1}, {2, 1}}, LinearTerm::LE, 5), false, nullptr);
    EXPECT_EQ(1u, cm.get_all_equation_vars().size());
    EXPECT_EQ(3, s.get_range_constraint(2)->var);
    EXPECT_EQ(DNumber(-5, 0), s.get_range_constraint(2)->bound);
    EXPECT_EQ(RangeConstraint::LOWER, s.get_range_constraint(2)->kind());
    // Rows are matched up to sign but not up to other factors: 2x + 2y and x + y each open their
    // own, three in total.
    cm.tell_constraint(&s, 3, term({{1, 2}, {2, 2}}, LinearTerm::LE, 4), false, nullptr);
    cm.tell_constraint(&s, 4, term({{1, 1}, {2, 1}}, LinearTerm::LE, 2), false, nullptr);
    EXPECT_EQ(3u, cm.get_all_equation_vars().size());
    EXPECT_FALSE(cm.tell_constraint(&s, 4, term({{1, 1}}, LinearTerm::LE, 2), false, nullptr));
    // Retracting in reverse order gives the equation and variable ids back.
    for (int id : {4, 3, 2, 1}) cm.retract_constraint(&s, id, nullptr);
    EXPECT_EQ(3, ltm.next_var_id);
    cm.tell_constraint(&s, 1, term({{1, 1}, {2, 1}}, LinearTerm::LE, 2), false, nullptr);
    EXPECT_EQ(3, cm.get_all_equation_vars()[0]);
    EXPECT_EQ(-1, cm.get_constraint(3));
}

TEST_F(Mapper, BoundsByRelation) {
    // A negative coefficient turns the side: -x < 3 is x > -3, a lower bound of -3 plus one
    // infinitesimal, or of -2 over the integers.
    struct Case {
        std::vector<std::pair<int, int>> coeffs;
        LinearTerm::op op;
        QNumber k;
        bool is_int;
        int kind;
        DNumber bound;
    } cases[] = {
        {{{1, -1}}, LinearTerm::LT, 3, false, RangeConstraint::LOWER, DNumber(-3, 1)},
        {{{1, -1}}, LinearTerm::LT, 3, true, RangeConstraint::LOWER, DNumber(-2, 0)},
        {{{1, 1}, {2, 1}}, LinearTerm::LT, 5, true, RangeConstraint::UPPER, DNumber(4, 0)},
        {{{1, 1}, {2, 1}}, LinearTerm::GT, 5, true, RangeConstraint::LOWER, DNumber(6, 0)},
        // A fractional constant over the integers: x < 3/2 is x <= 1, x > 3/2 is x >= 2.
        {{{1, 1}}, LinearTerm::LT, QNumber(3, 2), true, RangeConstraint::UPPER, DNumber(1, 0)},
        {{{1, 1}}, LinearTerm::GT, QNumber(3, 2), true, RangeConstraint::LOWER, DNumber(2, 0)},
        {{{1, 1}}, LinearTerm::NE, 4, false, RangeConstraint::DISEQ, DNumber(4, 0)},
    };
    int id = 1;
    for (const Case& c : cases) {
        Solver fresh(false, 0);
        ConstraintMapper m(&ltm);
        m.tell_constraint(&fresh, id, term(c.coeffs, c.op, c.k), c.is_int, nullptr);
        const RangeConstraint* r = fresh.get_range_constraint(id);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(c.kind, r->kind()) << id;
        EXPECT_EQ(c.bound, r->bound) << id;
        m.retract_constraint(&fresh, id, nullptr);
        ++id;
    }
}

TEST_F(Mapper, ProofLoggingKeepsEqualitiesOnSlacks) {
    cm.set_proof_logging(true);
    // With proof logging on, x = 3 is put on a fresh slack and not on x itself, while x <= 3 still
    // goes straight to variable 1.
    cm.tell_constraint(&s, 1, term({{1, 1}}, LinearTerm::EQ, 3), false, nullptr);
    cm.tell_constraint(&s, 2, term({{1, 1}}, LinearTerm::LE, 3), false, nullptr);
    EXPECT_EQ(3, s.get_range_constraint(1)->var);
    EXPECT_EQ(1, s.get_range_constraint(2)->var);
    // An empty linear part gets one slack fixed to 0 by its row.
    cm.tell_constraint(&s, 3, term({}, LinearTerm::LE, 2), false, nullptr);
    cm.tell_constraint(&s, 4, term({}, LinearTerm::GE, 1), false, nullptr);
    EXPECT_EQ(s.get_range_constraint(3)->var, s.get_range_constraint(4)->var);
    // Both pushes succeed, since at most 2 and at least 1 agree as bounds on the slack. That the
    // row fixes the slack to 0 comes in with check().
    EXPECT_TRUE(s.push_constraint(3));
    EXPECT_TRUE(s.push_constraint(4));
    EXPECT_FALSE(s.check(true));
}

TEST_F(Mapper, RowToldInConflictIsUsedLater) {
    cm.tell_constraint(&s, 1, term({{1, 1}}, LinearTerm::GE, 1), false, nullptr);
    cm.tell_constraint(&s, 2, term({{1, 1}}, LinearTerm::LE, 0), false, nullptr);
    EXPECT_TRUE(s.push_constraint(1));
    EXPECT_FALSE(s.push_constraint(2));
    // While in conflict, a new row arrives; after the pop it must still bind x + y.
    cm.tell_constraint(&s, 3, term({{1, 1}, {2, 1}}, LinearTerm::LE, 0), false, nullptr);
    cm.tell_constraint(&s, 4, term({{2, 1}}, LinearTerm::GE, 0), false, nullptr);
    // The pop drops x <= 0 and keeps x >= 1. With y >= 0 the sum is at least 1, against x + y <=
    // 0. Had the row been lost, nothing would tie the slack to x and y and the check would pass.
    s.pop_constraint();
    EXPECT_TRUE(s.push_constraint(3));
    EXPECT_TRUE(s.push_constraint(4));
    EXPECT_FALSE(s.check(false));
}

}  // namespace
}  // namespace la
}  // namespace tarn
