// LA interpolation on hand-made proofs: the id mapper, right-hand sides, inequality terms, the
// merge of summaries, the lemma tables, LA(Z) projections and tightening, external proof
// rules, debug output and the splitting of proofs over a mixed equality. The sides come from a
// theory atom classifier filled directly with A and B atoms.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "interpolation/eqitpmap.h"
#include "interpolation/itpfixture.h"
#include "interpolation/lainterpolator.h"
#include "interpolation/tclassifier.h"
#include "rewriting/iesimplifier.h"
#include "sat/externalproof.h"
#include "terms/termmanager.h"
#include "theories/laz/lazproof.h"
#include "theory/theorysolver.h"

namespace tarn {
namespace {

using la::Equation;
using la::Interpolator;

// Fixture with one term mapper, one classifier and a replaceable interpolator. The member order
// matters: the id mapper is built over ltm and ieqs, so both must be declared before it. Entries
// put into ieqs later are visible to the mapper.
struct LaItp : itptest::ItpFixture {
    la::LinearTermMapper ltm{&tm};
    hsh::HashMap<int, TheoryEq*> ieqs;
    la::LaItpMapper mapper{&tm, &ltm, ieqs};
    itp::TheoryAtomClassifier tc{&cls};
    Term_ const *x, *y, *z, *i, *j;
    std::unique_ptr<Interpolator> itp;

    // The rational constants x, y, z and the integer constants i, j exist in every test, but none
    // has a side until a test adds atoms to a classifier. Tests that need another mode or form
    // call make again.
    LaItp() {
        x = num_const("lx", false);
        y = num_const("ly", false);
        z = num_const("lz", false);
        i = num_const("li", true);
        j = num_const("lj", true);
        make(Interpolator::SINGLE_A, true);
    }
    ~LaItp() override {
        // The table holds raw pointers, so a TheoryEq that a test puts into ieqs is freed here and
        // must not be deleted by the test.
        for (auto& kv : ieqs) delete kv.second;
    }
    Term_ const* num_const(const char* n, bool integer) {
        Term_ const* t =
            tm.make_constant(tm.make_symbol(n, integer ? tm.get_int_type() : tm.get_real_type()));
        // Passing the constant through the linear mapper at once gives it a variable id, which
        // var() later looks up.
        ltm.variable(t, false);
        return t;
    }
    // Replaces the current interpolator, which is destroyed, so a reference returned by an earlier
    // call must not be used afterwards. A classifier set through the old one has to be set again
    // by a new request.
    Interpolator& make(Interpolator::Mode m, bool floor) {
        itp.reset(new Interpolator(&tm, nullptr, &mapper, m, floor));
        return *itp;
    }
    Term_ const* n(int k) { return tm.make_number(k); }
    Term_ const* times(int k, Term_ const* t) { return tm.make_times(n(k), t); }
    // The constraint id of a literal (the literal recorded for it).
    int id(Term_ const* atom, bool negated = false) {
        // map_term also fills the linear term; only the returned id matters here.
        la::LinearTerm lt;
        return ltm.map_term(atom, negated, &lt, true);
    }
    // One equation: constant, then (variable, coefficient) pairs.
    Equation* eq(int k, std::vector<std::pair<int, int>> vc) {
        Equation* e = new Equation();
        // A zero constant is left out, so eq(0, {}) is an equation with no entry at all. The pairs
        // give the variable first, while add_var takes the coefficient first. Variable -1 stands
        // for epsilon.
        if (k) e->add_const(QNumber(k));
        for (auto& p : vc) e->add_var(QNumber(p.second), p.first);
        // The fixture keeps ownership, so callers may pass the pointer on but never delete it.
        owned.emplace_back(e);
        return e;
    }
    int var(Term_ const* t) { return ltm.variable(t, true); }
    // Returns the message of a thrown Exception, or an empty string when f returns normally. Other
    // exception types pass through and fail the test.
    std::string error_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
    // The solver's constraint of an atom or negated atom, scaled to a first coefficient of 1.
    std::string norm(Term_ const* t) {
        // A one-conjunct interpolant of the multiple-summaries mode.
        if (t->get_symbol() == tm.get_and_symbol() && t->get_child(0) == tm.make_true()) {
            t = t->get_child(1);
        }
        // The negation is stripped from the term and handed to make_linear as a flag, since it
        // takes an atom and a sign.
        const bool neg = t->get_symbol() == tm.get_not_symbol();
        la::LinearTerm lt = ltm.make_linear(neg ? t->get_child(0) : t, neg);
        // Dividing by the absolute value of the first coefficient keeps the direction of an
        // inequality: -2*i + 6 becomes -1*i + 3, while dividing by -2 would flip it. A constraint
        // without variables has no first coefficient and stays as it is.
        if (!lt.linear.empty()) {
            const QNumber f = abs(lt.linear[0].coeff).inv();
            lt.linear.mult(f);
            lt.constant *= f;
        }
        return lt.to_str();
    }
    // Equations made by eq(), freed with the fixture.
    std::vector<std::unique_ptr<Equation>> owned;
};

// Fake ids for terms and literals count down from -2, because -1 is epsilon and maps to no term
// and to the undefined literal. The expected numbers depend on the order of the requests, so
// inserting a call here shifts them.
TEST_F(LaItp, MapperIdsFakesAndInterfaceEqualities) {
    Term_ const* w = tm.make_plus(x, y);
    // Asked before a fake id exists, so the answer is 0, the value for an unknown term.
    EXPECT_EQ(mapper.to_variable(w, true), 0);
    EXPECT_EQ(mapper.get_fake_variable(w), -2);
    Term_ const* w2 = tm.make_plus(x, z);
    EXPECT_EQ(mapper.get_fake_variable(w2), -3);
    EXPECT_EQ(mapper.get_fake_variable(w), -2);
    // The flag decides whether fake ids count: with false the term is still unknown, with true the
    // -2 made above is returned.
    EXPECT_EQ(mapper.to_variable(w, false), 0);
    EXPECT_EQ(mapper.to_variable(w, true), -2);
    EXPECT_EQ(mapper.to_term(-3), w2);
    const TheoryLit l(tm.make_leq(x, y), false);
    EXPECT_EQ(mapper.new_fake_constraint(l), -2);
    // Unlike fake variables, fake constraints are not reused: the same literal gets a second id.
    // The way back from the literal gives the first one, -2.
    EXPECT_EQ(mapper.new_fake_constraint(l), -3);
    EXPECT_EQ(mapper.to_lit(-2), l);
    EXPECT_EQ(mapper.to_lit(-3), l);
    EXPECT_EQ(mapper.to_constraint(l), -2);
    EXPECT_EQ(mapper.to_term(-1), nullptr);
    EXPECT_EQ(mapper.to_lit(-1), tlit_Undef);
    // Takes the next free constraint id by hand and binds it to an interface equality. The mapper
    // must then answer from ieqs, while c + 1 is in no table and has to raise the error.
    const int c = ltm.next_constraint_id++;
    ieqs[c] = new TheoryEq(x, y);
    EXPECT_EQ(mapper.to_lit(c), TheoryLit(make_interface_equality(&tm, x, y), false));
    EXPECT_EQ(mapper.linear_term(c).relation, la::LinearTerm::EQ);
    EXPECT_EQ(error_of([&] { mapper.linear_term(c + 1); }), "unknown constraint in the ItpMapper");
}

TEST_F(LaItp, RightHandSidesOfEveryRelation) {
    // x <= 3, x < 3, x = 3, x != 3 as 0 <= E: (constant, coefficient of x, of epsilon).
    struct Case {
        // The direction is 0 for an inequality. An equality or disequality has two halves, chosen
        // by -1 and 1: for x = 3 these are 0 <= 3 - x and 0 <= x - 3. Strictness shows as a
        // coefficient of -1 on epsilon, so x != 3 with -1 reads 0 <= 3 - x - epsilon, that is x <
        // 3.
        Term_ const* atom;
        bool negated;
        int dir;
        int k, cx, ceps;
    } cases[] = {
        {tm.make_leq(x, n(3)), false, 0, 3, -1, 0},    {tm.make_leq(n(3), x), true, 0, 3, -1, -1},
        {tm.make_equal(x, n(3)), false, -1, 3, -1, 0}, {tm.make_equal(x, n(3)), false, 1, -3, 1, 0},
        {tm.make_equal(x, n(3)), true, -1, 3, -1, -1}, {tm.make_equal(x, n(3)), true, 1, -3, 1, -1},
    };
    for (const Case& c : cases) {
        Equation* e = itp->get_as_rhs(id(c.atom, c.negated), c.dir);
        // The mapper may scale the constraint: compare up to a positive factor.
        const QNumber f = QNumber(c.cx) / e->get_coeff(var(x));
        EXPECT_TRUE(f.is_pos()) << c.atom->to_str();
        EXPECT_EQ(e->get_const() * f, QNumber(c.k)) << c.atom->to_str() << " " << c.dir;
        // Only the sign of the epsilon coefficient is compared, because its size has no meaning
        // beyond strictness and may be scaled.
        EXPECT_EQ(e->get_coeff(-1).sign(), c.ceps) << c.atom->to_str() << " " << c.dir;
    }
    // Constraint id -1 stands for no constraint and yields the shared zero equation itself, so
    // pointers are compared.
    EXPECT_EQ(itp->get_as_rhs(-1, 0), itp->get_zero());
}

TEST_F(LaItp, InequalityTermsOfEquations) {
    const int vx = var(x);
    Term_ const* sum = nullptr;
    {
        TermManager::SettingsScope s(&tm);
        // Terms are compared by pointer, so the expected sum must have exactly the shape that the
        // interpolator builds, -1*x + 2. With simplification on, make_plus could rewrite it and
        // the comparison would fail.
        tm.set_term_simplification(false);
        sum = tm.make_plus(tm.make_times(n(-1), x), n(2));
    }
    struct Case {
        Equation* e;
        // The atom is the result when the second argument is true, the value the bare term when it
        // is false. A null value means that the second form is not checked.
        Term_ const* atom;
        Term_ const* value;
    } cases[] = {
        {eq(2, {{vx, -1}}), tm.make_leq(n(0), sum), sum},
        {eq(2, {{-1, -1}, {vx, -1}}), tm.make_not(tm.make_leq(sum, n(0))), nullptr},
        {eq(0, {{-1, -1}}), tm.make_false(), nullptr},
        {eq(0, {{-1, 1}}), tm.make_true(), nullptr},
        {eq(1, {{-1, -1}}), tm.make_not(tm.make_leq(n(1), n(0))), nullptr},
        {eq(0, {}), tm.make_true(), n(0)},
    };
    // An epsilon of -1 makes the inequality strict: 0 < sum is written as not (sum <= 0). With
    // epsilon alone the sign decides, so 0 <= -epsilon is false and 0 <= epsilon is true. The
    // constant row 0 < 1 stays an atom, not (1 <= 0), and is not folded to true.
    for (const Case& c : cases) {
        EXPECT_EQ(itp->build_leq_term(c.e, true), c.atom) << c.e->to_str(false);
        if (c.value) {
            EXPECT_EQ(itp->build_leq_term(c.e, false), c.value);
        }
    }
}

// A summary is a list of equations read as a conjunction. Two of them are added only when that
// removes a variable outside the given set; variables in the set may stay in the interpolant, so
// their equations remain apart.
TEST_F(LaItp, MergeJoinsEquationsOnlyOverALocalVariables) {
    const int vx = var(x);
    // The two lists say 0 <= x - 1 and 0 <= -x. Their sum cancels x and leaves 0 <= -1, a
    // contradiction.
    Interpolator::Summary l1{{nullptr, eq(-1, {{vx, 1}})}}, l2{{nullptr, eq(0, {{vx, -1}})}};
    Interpolator::TermSet none, bx;
    bx.insert(x);
    Interpolator::Summary out;
    itp->combine_eq_coeff_lists(l1, l2, &out, none);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].coeff, nullptr);
    EXPECT_TRUE(out[0].eq->empty());
    EXPECT_EQ(out[0].eq->get_const(), QNumber(-1));
    out.clear();
    // Now x is in the set, so there is no need to eliminate it and both equations survive as
    // separate conjuncts.
    itp->combine_eq_coeff_lists(l1, l2, &out, bx);
    EXPECT_EQ(out.size(), 2u);
    out.clear();
    Interpolator::Summary zs{{nullptr, itp->get_zero()}};
    // The zero equation is neutral: it disappears next to another entry, whose equation is passed
    // on by pointer and not copied. Two zeros give one zero, so the result is not an empty list.
    itp->combine_eq_coeff_lists(zs, l1, &out, none);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].eq, l1[0].eq);
    out.clear();
    itp->combine_eq_coeff_lists(zs, zs, &out, none);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].eq, itp->get_zero());
}

TEST_F(LaItp, SplitLemmaTable) {
    Term_ const* e = tm.make_equal(x, y);
    Term_ const* p = tm.make_leq(x, y);
    Term_ const* q = tm.make_leq(y, x);
    // The lemma is the clause e or not p or not q, so the conflict to interpolate is x != y, x <=
    // y and y <= x, divided by the sides of the three atoms.
    la::LaEqSplitLemma lemma(e, p, q);
    Term_ const* f = tm.make_false();
    Term_ const* t = tm.make_true();
    // Sides of (e, p, q), 1 for A, and the interpolant.
    const std::pair<int, Term_ const*> table[] = {{7, f},
                                                  {6, tm.make_not(q)},
                                                  {5, tm.make_not(p)},
                                                  {4, tm.make_not(e)},
                                                  {3, e},
                                                  {2, p},
                                                  {1, q},
                                                  {0, t}};
    for (auto& row : table) {
        // A fresh classifier per row, since the same three atoms change sides from row to row.
        itp::TheoryAtomClassifier c(&cls);
        Term_ const* atoms[3] = {e, p, q};
        for (int k = 0; k < 3; ++k) {
            // Bit 2 is e, bit 1 is p and bit 0 is q, so the binary digits read in the order of the
            // atoms array.
            if ((row.first >> (2 - k)) & 1) {
                c.add_A_atom(atoms[k]);
            } else {
                c.add_B_atom(atoms[k]);
            }
        }
        EXPECT_EQ(itp->get_interpolant(&c, &lemma), row.second) << row.first;
    }
}

// With a single literal in A the interpolant is that literal's negation; with a single literal in
// B it is that literal itself. The second literal is stored negated, so its rows show a[1] where
// the others show a negation, and the reverse: BA gives a[1], ABA gives not a[1].
TEST_F(LaItp, BranchAndBoundLemmaTable) {
    Term_ const* a[3] = {tm.make_leq(i, n(0)), tm.make_leq(n(1), i), tm.make_leq(j, n(2))};
    const TheoryLit l1(a[0], false), l2(a[1], true), l3(a[2], false);
    struct Row {
        const char* sides;  // A/B per literal
        Term_ const* itp;
    } rows[] = {
        {"AA", tm.make_false()},    {"BB", tm.make_true()},
        {"AB", tm.make_not(a[0])},  {"BA", a[1]},
        {"ABB", tm.make_not(a[0])}, {"BAB", a[1]},
        {"BBA", tm.make_not(a[2])}, {"AAB", a[2]},
        {"ABA", tm.make_not(a[1])}, {"BAA", a[0]},
        {"AAA", tm.make_false()},   {"BBB", tm.make_true()},
    };
    for (const Row& r : rows) {
        const std::string s = r.sides;
        itp::TheoryAtomClassifier c(&cls);
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (s[k] == 'A') {
                c.add_A_atom(a[k]);
            } else {
                c.add_B_atom(a[k]);
            }
        }
        // Rows with two letters build the lemma without a third literal, marked by the undefined
        // one.
        laz::LaZBBLemma lemma(l1, l2, s.size() == 3 ? l3 : tlit_Undef);
        EXPECT_EQ(itp->get_interpolant(&c, &lemma), r.itp) << s;
    }
}

// Takes the remainder from QNumber itself, so the expected congruence follows the same convention
// for negative numbers as the library and does not fix one here.
QNumber rem(int a, int b) {
    QNumber q, r;
    QNumber(a).divmod(QNumber(b), q, r);
    return r;
}

TEST_F(LaItp, ProjectionsOfIntegerEquations) {
    const int vi = var(i), vj = var(j);
    itp::TheoryAtomClassifier c(&cls);
    // These atoms only give the variables their sides: i occurs in A alone and j in B alone. The
    // projection removes i and may keep j.
    c.add_A_atom(tm.make_leq(i, n(0)));
    c.add_B_atom(tm.make_leq(j, n(0)));
    itp->get_interpolant(&c, itp->get_zero_proof());  // sets the classifier
    // In the last row 4*i + 2*j + 3 = 0 loses i: 4*i can be any multiple of 4, so what remains is
    // 2*j congruent to -3 modulo 4. With j alone nothing is removed and the equation stays.
    // Without variables the constant decides: 0 = 0 is true, 5 = 0 is false.
    struct Case {
        Equation* e;
        Term_ const* itp;
    } cases[] = {
        {eq(4, {{vi, 2}}), tm.make_true()},   // 2i + 4 = 0 has the solution i = -2
        {eq(3, {{vi, 2}}), tm.make_false()},  // 2i + 3 = 0 has none
        {eq(0, {}), tm.make_true()},
        {eq(5, {}), tm.make_false()},
        {eq(3, {{vj, 2}}), tm.make_equal(times(2, j), n(-3))},
        {eq(3, {{vi, 4}, {vj, 2}}),
         tm.make_int_modular_congruence(QNumber(4), times(2, j), tm.make_number(rem(-3, 4)))},
    };
    for (const Case& k : cases) {
        Term_ const* r = itp->build_laz_mod_eq_term(k.e);
        EXPECT_EQ(r, k.itp) << k.e->to_str(false) << " " << r->to_str() << " " << k.itp->to_str();
    }
}

TEST_F(LaItp, AllATighteningDividesByTheGcd) {
    // -2i + 7 >= 0 tightened by 2: -i + 3 >= 0, that is i <= 3.
    Term_ const* atom = tm.make_leq(times(2, i), n(7));
    const int c = id(atom);
    itp::TheoryAtomClassifier cl(&cls);
    cl.add_A_atom(atom);
    // The last id in the list is the inequality to tighten. Equations would stand before it with
    // their coefficients in the second list, which is empty here. The divisor is 2.
    laz::LaZTighteningProof* t = new laz::LaZTighteningProof({c}, {}, QNumber(2), 1000);
    // With no B part there is nothing to keep apart, so both forms must give the plain rounded
    // bound, 7/2 down to 3.
    for (bool floor : {false, true}) {
        make(Interpolator::SINGLE_A, floor);
        Term_ const* r = itp->get_interpolant(&cl, t);
        EXPECT_EQ(norm(r), norm(tm.make_leq(i, n(3)))) << floor << " " << r->to_str();
    }
    // A request does not consume the proof: the same one serves both interpolators and is released
    // once, by the test.
    proof::release(t);
}

TEST_F(LaItp, FarkasProofsInTheThreeModes) {
    // A: x <= y, y <= 0; B: 1 <= x.  f * H + 0 * H scales H by f.
    Term_ const* a1 = tm.make_leq(x, y);
    Term_ const* a2 = tm.make_leq(y, n(0));
    Term_ const* b1 = tm.make_leq(n(1), x);
    itp::TheoryAtomClassifier cl(&cls);
    cl.add_A_atom(a1);
    cl.add_A_atom(a2);
    cl.add_B_atom(b1);
    // Each call makes a new hypothesis node holding one reference, which passes to the combination
    // that receives it.
    auto hyp = [&](Term_ const* t) { return new la::LaHyp(id(t), 0); };
    // Kept in a variable because the next combination uses it twice. The second use needs
    // proof::share, or releasing the tree would drop a reference that was never taken.
    la::LaHyp* h2 = hyp(a2);
    proof::Proof* scaled_h2 =
        new la::LaComb(new QNumber(2), h2, new QNumber(0), proof::share(h2), 0, 0, 0);
    // A null coefficient counts as 1. The sum is 2*((y - x) + (x - 1)) + 2*(-y) = -2, so the root
    // says 0 <= -2.
    proof::Proof* p =
        new la::LaComb(new QNumber(2), new la::LaComb(nullptr, hyp(a1), nullptr, hyp(b1), 0, 0, 0),
                       nullptr, scaled_h2, 0, 0, 0);
    // The A hypotheses alone add up to 2*(y - x) - 2*y = -2*x, that is x <= 0, which the first two
    // modes return. The third negates what B contributes, 1 <= x, and gets the weaker x < 1. The
    // factor 2 vanishes in norm.
    Term_ const* expected[3] = {tm.make_leq(x, n(0)), tm.make_leq(x, n(0)),
                                tm.make_not(tm.make_leq(n(1), x))};
    for (int m = 0; m < 3; ++m) {
        make(Interpolator::Mode(m), true);
        Term_ const* r = itp->get_interpolant(&cl, p);
        EXPECT_EQ(norm(r), norm(expected[m])) << m << " " << r->to_str();
    }
    proof::release(p);
}

TEST_F(LaItp, WalkErrorsAndRootOnlyRules) {
    Term_ const* a = tm.make_leq(x, n(0));
    Term_ const* b = tm.make_leq(n(1), x);
    Term_ const* d = tm.make_equal(x, y);
    // The atoms fix the sides: x and y occur in both groups, z only in B and i only in A. An atom
    // over i and z is therefore mixed, while d over x and y is not.
    itp::TheoryAtomClassifier cl(&cls);
    cl.add_A_atom(a);
    cl.add_A_atom(tm.make_leq(y, n(5)));
    cl.add_B_atom(b);
    cl.add_B_atom(tm.make_leq(z, n(5)));
    cl.add_B_atom(tm.make_leq(n(7), y));
    cl.add_A_atom(tm.make_leq(i, n(0)));
    struct Case {
        proof::Proof* p;
        std::string msg;
    };
    std::vector<Case> cases;
    cases.push_back({nullptr, "Unrecognized proof rule: "});
    // A disequality step is accepted at the root only. Here it sits below a combination, so the
    // walk must refuse it; the next case does the same with the split lemma.
    cases.push_back(
        {new la::LaComb(
             nullptr, new la::LaNeq(id(d, true), new la::LaHyp(id(a), 0), new la::LaHyp(id(b), 0)),
             nullptr, new la::LaHyp(id(b), 0), 0, 0, 0),
         "Unrecognized proof rule: "});
    cases.push_back({new la::LaComb(nullptr, new la::LaEqSplitLemma(d, a, b), nullptr,
                                    new la::LaHyp(id(b), 0), 0, 0, 0),
                     "Unrecognized proof rule: "});
    // The id is in no table, so the error comes from looking up the constraint, before its sides
    // are considered.
    cases.push_back({new la::LaHyp(12345, 0), "unknown constraint in LaHyp"});
    // This constraint is known to the linear mapper, but no side owns both of its variables.
    cases.push_back({new la::LaHyp(id(tm.make_leq(i, z)), 0), "AB-mixed term in LaHyp"});
    cases.push_back(
        {new la::LaUnitLemma(TheoryLit(tm.make_leq(i, z), false)), "AB-mixed term in LaUnitLemma"});
    cases.push_back({new laz::LaZConflict({id(a)}), "Unrecognized proof rule: "});
    for (Case& c : cases) {
        const std::string got = error_of([&] { itp->get_interpolant(&cl, c.p); });
        // Only the start of the message is compared, since text describing the rule may follow the
        // colon.
        EXPECT_EQ(got.substr(0, c.msg.size()), c.msg);
        proof::release(c.p);
    }
    // A unit lemma's conflict is its negated literal; the request after an error is clean.
    la::LaUnitLemma ua(TheoryLit(a, false)), ub(TheoryLit(b, false));
    EXPECT_EQ(itp->get_interpolant(&cl, &ua), tm.make_false());
    EXPECT_EQ(itp->get_interpolant(&cl, &ub), tm.make_true());
}

// Internal branch-and-bound trees: the side of the branch atoms joins the interpolants of the
// two branches (both B or both shared: conjunction; both A: disjunction; a branch atom the
// classifier knows decides alone), and the three ways a branch atom can fail. The leaves are
// unit lemmas with known interpolants: false for an A literal, true for a B literal.
TEST_F(LaItp, InternalBranchAndBoundTrees) {
    // Registered as a variable but used in no atom of the classifier, so a branch over it has no
    // side.
    Term_ const* k = num_const("lk", true);  // in no atom
    Term_ const* ai = tm.make_leq(i, n(5));
    Term_ const* bj = tm.make_leq(j, n(5));
    itp::TheoryAtomClassifier cl(&cls);
    cl.add_A_atom(ai);
    cl.add_B_atom(bj);
    // This atom and the next put x on both sides, which makes it the shared variable of the table.
    cl.add_A_atom(tm.make_leq(x, n(1)));
    cl.add_B_atom(tm.make_leq(n(2), x));
    Term_ const* T = tm.make_true();
    Term_ const* F = tm.make_false();
    // The branch t <= c (or t >= c, or t = c) over one variable, and the atom the interpolator
    // makes of it.
    auto branch = [&](Term_ const* t, la::LinearTerm::op rel, int c) {
        la::LinearTerm lt;
        lt.relation = rel;
        lt.linear.add_var(QNumber(1), var(t));
        lt.constant = QNumber(c);
        return lt;
    };
    auto atom_of = [&](Term_ const* t, int c) {
        return tm.make_leq(tm.make_plus(n(0), tm.make_times(n(1), t)), n(c));
    };
    int next_id = 900;
    auto node = [&](proof::Proof* p1, proof::Proof* p2, Term_ const* t1, Term_ const* t2,
                    la::LinearTerm::op rel1 = la::LinearTerm::LE, int c = 0) {
        // Each node takes two new constraint ids for its branches, so nested nodes never share
        // one. By default the branches are t1 <= 0 and t2 >= 1, which leave no integer out when
        // both are over the same variable.
        const int b1 = next_id++, b2 = next_id++;
        return new laz::LaZInternalBBProof(p1, p2, b1, b2, branch(t1, rel1, c),
                                           branch(t2, la::LinearTerm::GE, c + 1));
    };
    // The leaves give false for A and true for B, and the expected terms keep the order of the
    // branches. A wrong connective or swapped branches would therefore change the term.
    auto leaf_a = [&] { return new la::LaUnitLemma(TheoryLit(ai, false)); };
    auto leaf_b = [&] { return new la::LaUnitLemma(TheoryLit(bj, false)); };
    struct Case {
        const char* what;
        proof::Proof* p;
        Term_ const* itp;  // null: the error
        std::string error;
    };
    // In the nested case the inner node branches on j from B and joins its leaves as and(true,
    // false). The outer node branches on i from A and joins that with false by or.
    std::vector<Case> cases = {
        {"A variable", node(leaf_a(), leaf_b(), i, i), tm.make_or(F, T), ""},
        {"B variable", node(leaf_a(), leaf_b(), j, j), tm.make_and(F, T), ""},
        {"shared variable", node(leaf_a(), leaf_b(), x, x), tm.make_and(F, T), ""},
        {"nested", node(node(leaf_b(), leaf_a(), j, j), leaf_a(), i, i),
         tm.make_or(tm.make_and(T, F), F), ""},
        {"A and B variables", node(leaf_a(), leaf_b(), i, j), nullptr,
         "incompatible BB constraints in LaZInternalBBProof"},
        {"unknown variable", node(leaf_a(), leaf_b(), k, k), nullptr,
         "impossible to classify BB constraint in LaZInternalBBProof"},
        {"equality branch", node(leaf_a(), leaf_b(), i, i, la::LinearTerm::EQ), nullptr,
         "unsupported BB constraint in LaZInternalBBProof"},
    };
    // A branch atom the classifier knows decides alone: an A atom over a shared variable.
    cl.add_A_atom(atom_of(x, 7));
    cases.push_back({"known A atom", node(leaf_a(), leaf_b(), x, x, la::LinearTerm::LE, 7),
                     tm.make_or(F, T), ""});
    for (Case& c : cases) {
        // A null interpolant marks the rows that must fail, and then the whole message is
        // compared.
        if (c.itp) {
            EXPECT_EQ(itp->get_interpolant(&cl, c.p), c.itp) << c.what;
        } else {
            EXPECT_EQ(error_of([&] { itp->get_interpolant(&cl, c.p); }), c.error) << c.what;
        }
        proof::release(c.p);
    }
    // The request after an error is clean.
    la::LaUnitLemma u(TheoryLit(bj, false));
    EXPECT_EQ(itp->get_interpolant(&cl, &u), T);
}

TEST_F(LaItp, ExternalProofRules) {
    ProofManager pm(&tm, &engine, nullptr, nullptr);
    Term_ const* a = tm.make_leq(i, n(0));
    Term_ const* e = tm.make_equal(i, j);
    const int ca = id(a), ce = id(e);
    // The arity counts the arguments of the external rule. An equality hypothesis has one more
    // than an inequality, for its direction; the la-dioph row has two ids and two coefficients, so
    // 4; the branch-and-bound lemma has 2 because its third literal is undefined. An implied
    // constraint is also exported as la-comb.
    struct Case {
        proof::Proof* p;
        const char* rule;
        std::size_t arity;
    } cases[] = {
        {new la::LaHyp(ca, 0), "la-hyp", 1},
        {new la::LaHyp(ce, -1), "la-hyp-eq", 2},
        {new la::LaComb(nullptr, new la::LaHyp(ca, 0), nullptr, new la::LaHyp(ce, 1), 0, 0, 0),
         "la-comb", 4},
        {new la::LaCombImp(ce, 1, new la::LaHyp(ca, 0)), "la-comb", 4},
        {new la::LaNeq(id(e, true), new la::LaHyp(ca, 0), new la::LaHyp(ce, 1)), "la-neq", 3},
        {new la::LaEqSplitLemma(e, a, a), "la-spliteq", 3},
        {new la::LaUnitLemma(TheoryLit(a, true)), "la-unit", 1},
        {new laz::LaZBBLemma(TheoryLit(a, false), TheoryLit(e, true), tlit_Undef),
         "la-branch-and-bound-lemma", 2},
        {new laz::LaZEqSubProof({ce, ce}, {QNumber(1), QNumber(-2)}), "la-dioph", 4},
        {new laz::LaZTighteningProof({ce, ca}, {QNumber(3)}, QNumber(2), 77), "la-tight", 5},
        {new laz::LaZInternalBBProof(new la::LaHyp(ca, 0), new la::LaHyp(ca, 0), 500, 501,
                                     ltm.make_linear(a, false), ltm.make_linear(a, true)),
         "la-branch-and-bound", 4},
    };
    for (const Case& c : cases) {
        ExternalProof* x = itp->get_external_proof(&pm, c.p);
        ASSERT_NE(x, nullptr) << c.rule;
        EXPECT_STREQ(x->get_name(), c.rule);
        EXPECT_EQ(x->get_arity(), c.arity) << c.rule;
        // The second request must return the same object, and it has to come before the proof is
        // released.
        EXPECT_EQ(itp->get_external_proof(&pm, c.p), x);  // cached
        proof::release(c.p);
    }
    // One premise without an external rule makes the whole translation null, not just that
    // premise.
    proof::Proof* bad =
        new la::LaComb(nullptr, new la::LaHyp(ca, 0), nullptr, new laz::LaZConflict({ca}), 0, 0, 0);
    EXPECT_EQ(itp->get_external_proof(&pm, bad), nullptr);
    proof::release(bad);
}

TEST_F(LaItp, DebugDumpAndCheckFiles) {
    Term_ const* a = tm.make_leq(x, n(0));
    Term_ const* b = tm.make_leq(n(1), x);
    itp::TheoryAtomClassifier cl(&cls);
    cl.add_A_atom(a);
    cl.add_B_atom(b);
    la::LaComb* p =
        new la::LaComb(nullptr, new la::LaHyp(id(a), 0), nullptr, new la::LaHyp(id(b), 0), 0, 0, 0);
    // Comes first because it gives the interpolator the classifier; the dump calls below receive
    // only the proof and the interpolant.
    Term_ const* r = itp->get_interpolant(&cl, p);
    std::ostringstream captured;
    // The dump writes to std::cout, so its buffer is swapped for the duration of the call. It is
    // put back before the checks, because captured ends with this test.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    itp->debug_dump(p);
    std::cout.rdbuf(old);
    // rfind with position 0 tests for a prefix. The null coefficients of the combination are
    // printed as 1.
    EXPECT_EQ(captured.str().rfind("(LACOMB: 1 1\n (LAHYP: ", 0), 0u) << captured.str();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarn_la_itp_check";
    std::filesystem::create_directories(dir);
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The check files are written to the current directory, so the test moves into its own
    // temporary one and returns before it looks at the results.
    std::filesystem::current_path(dir);
    itp->debug_dump_interpolation_check(p, r);
    // The second call must not overwrite the first: the number in the file names goes up, and the
    // list below looks for one file ending in 002.
    itp->debug_dump_interpolation_check(p, r);
    std::filesystem::current_path(cwd);
    for (const char* f : {"la_a_imp_itp.001.smt2", "la_b_and_itp.001.smt2", "la_a.001.smt2",
                          "la_b.001.smt2", "la_itp.001.smt2", "la_b_and_itp.002.smt2"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
    }
    std::ifstream in(dir / "la_a_imp_itp.001.smt2");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("(check-sat)\n"), std::string::npos);
    std::filesystem::remove_all(dir);
    proof::release(p);
}

// The tree printer's other node kinds, one level deeper per premise.
TEST_F(LaItp, DebugDumpOfEveryNodeKind) {
    Term_ const* a = tm.make_leq(x, n(0));
    Term_ const* e = tm.make_equal(x, y);
    const int ca = id(a), ce = id(e, true);
    itp::TheoryAtomClassifier cl(&cls);
    cl.add_A_atom(a);
    // The equality brings x into B as well, so the hypothesis over x alone is printed as AB_COMMON
    // although it was added as an A atom.
    cl.add_B_atom(e);
    itp->get_interpolant(&cl, itp->get_zero_proof());  // sets the classifier
    // This equation goes to the fake hypothesis below and is not registered in owned, unlike those
    // made by eq().
    Equation* row = new Equation();
    row->add_var(QNumber(2), var(x));
    row->add_const(QNumber(-3));
    // A node kind that the printer does not know, expected as UNKNOWN in the output.
    laz::LaZConflict* other = new laz::LaZConflict({ca});
    // The tree reaches three levels below the root, and each level adds one space of indentation.
    // The tightening step lists ce before ca but prints the inequality ca first, then 3 times ce.
    la::LaNeq* root = new la::LaNeq(
        ce,
        new la::LaComb(new QNumber(1, 2), new la::LaCombImp(ca, 0, new la::LaHyp(ca, 0)),
                       nullptr, new laz::LaZTighteningProof({ce, ca}, {QNumber(3)}, QNumber(2), 7),
                       0, 0, 0),
        new la::LaComb(nullptr, new la::LaFakeHyp(-5, 1, row), nullptr, other, 0, 0, 0));
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    itp->debug_dump(root);
    std::cout.rdbuf(old);
    const std::string text = captured.str();
    // The lines in order, each after its indentation.
    const std::vector<std::string> lines = {
        "(LANEQ: " + std::to_string(ce) + "\n",
        " (LACOMB: 1/2 1\n",
        "  (LACOMBIMP: " + std::to_string(ca) + " 0 -> ",
        "   (LAHYP: " + std::to_string(ca) + " 0 -> ",
        " AB_COMMON))\n",
        "  (LATIGHTHYP: " + std::to_string(ca) + " 3*" + std::to_string(ce) + " ))",
        " (LACOMB: 1 1\n",
        "  (LAFAKEHYP: -5 1 2*x" + std::to_string(var(x)) + " + -3 = 0)\n",
        "  (UNKNOWN: ",
        ")))\n",
    };
    // The search continues after the previous match, so the lines must appear in this order. The
    // text between them, such as the constraint printed after an arrow, is not compared.
    std::size_t at = 0;
    for (const std::string& l : lines) {
        const std::size_t found = text.find(l, at);
        ASSERT_NE(found, std::string::npos) << "no " << l << " after " << at << " in\n" << text;
        at = found + l.size();
    }
    proof::release(root);
}

TEST_F(LaItp, SplitOverAMixedEquality) {
    // a = b mixes the sides (a A-local, b B-local): x <= a <= y on A, y <= b ... on B.
    Term_ const* a = num_const("la", false);
    Term_ const* b = num_const("lb", false);
    Term_ const* eab = tm.make_equal(a, b);
    Term_ const* la = tm.make_leq(a, n(0));
    Term_ const* lb = tm.make_leq(n(1), b);
    itp::TheoryAtomClassifier cl(&cls);
    cl.add_A_atom(la);
    cl.add_B_atom(lb);
    itp::EqItpMap map(&tm);
    // Without a map entry and without a mixed root the proof comes back as it is.
    la::LaHyp* ha = new la::LaHyp(id(la), 0);
    // The pair holds the rebuilt proof and, only after a split, a second one. Even when the input
    // comes back unchanged, the result carries its own reference; ha therefore survives the
    // release below and is used again in p1.
    auto plain = itp->split_mixed_proof(&cl, ha, map);
    EXPECT_EQ(plain.first, ha);
    EXPECT_EQ(plain.second, nullptr);
    proof::release(plain.first);
    // not(a = b) refuted on both sides: a < b with b <= ... and a > b with a <= 0 < 1 <= b.
    const int ce = id(eab, true);
    // The two premises of the disequality use its equality in opposite directions, 1 and -1. The
    // split has to replace both of these hypotheses.
    la::LaHyp* lower = new la::LaHyp(ce, 1);
    la::LaHyp* upper = new la::LaHyp(ce, -1);
    proof::Proof* p1 = new la::LaComb(
        nullptr, upper, nullptr,
        new la::LaComb(nullptr, ha, nullptr, new la::LaHyp(id(lb), 0), 0, 0, 0), 0, 0, 0);
    // ha already belongs to p1, so p2 takes a further reference. Releasing root at the end then
    // frees the whole input.
    proof::Proof* p2 = new la::LaComb(
        nullptr, lower, nullptr,
        new la::LaComb(nullptr, proof::share(ha), nullptr, new la::LaHyp(id(lb), 0), 0, 0, 0), 0, 0,
        0);
    la::LaNeq* root = new la::LaNeq(ce, p1, p2);
    auto parts = itp->split_mixed_proof(&cl, root, map);
    ASSERT_NE(parts.first, nullptr);
    ASSERT_NE(parts.second, nullptr);
    // The split leaves an entry for a = b in the map: the term of each side and a common term m,
    // which lets a = b be replaced by a = m on A and b = m on B.
    auto it = map.entries.find(eab);
    ASSERT_NE(it, map.entries.end());
    EXPECT_EQ(it->second.A_term, a);
    EXPECT_EQ(it->second.B_term, b);
    Term_ const* m = it->second.common_term;
    // This is what makes the two proofs usable: each half mentions m and a single local variable,
    // so neither is mixed.
    EXPECT_EQ(cl.classify_atom(make_interface_equality(&tm, a, m)),
              itp::TheoryAtomClassifier::A_LOCAL);
    EXPECT_EQ(cl.classify_atom(make_interface_equality(&tm, b, m)),
              itp::TheoryAtomClassifier::B_LOCAL);
    EXPECT_NE(dynamic_cast<la::LaNeq*>(parts.first), nullptr);
    proof::release(parts.first);
    proof::release(parts.second);
    // A later hypothesis on the split equality becomes the combination of its two halves.
    la::LaHyp* again = new la::LaHyp(id(eab), 1);
    // The map still holds the entry, so a hypothesis on a = b is rewritten even though this root
    // splits nothing and the second proof stays null.
    auto rebuilt = itp->split_mixed_proof(&cl, again, map);
    EXPECT_NE(dynamic_cast<la::LaComb*>(rebuilt.first), nullptr);
    EXPECT_EQ(rebuilt.second, nullptr);
    proof::release(rebuilt.first);
    proof::release(again);
    proof::release(root);
}

// Whether node occurs in the LA proof p (through combinations, implications and disequalities).
bool occurs(const proof::Proof* p, const proof::Proof* node) {
    std::vector<const proof::Proof*> stack{p};
    while (!stack.empty()) {
        const proof::Proof* q = stack.back();
        stack.pop_back();
        if (q == node) return true;
        if (auto* c = dynamic_cast<const la::LaComb*>(q)) {
            stack.push_back(c->proof1);
            stack.push_back(c->proof2);
        } else if (auto* m = dynamic_cast<const la::LaCombImp*>(q)) {
            stack.push_back(m->proof);
        } else if (auto* d = dynamic_cast<const la::LaNeq*>(q)) {
            stack.push_back(d->proof1);
            stack.push_back(d->proof2);
        }
    }
    return false;
}

// The other roads of the split: a disequality root that is not mixed, implied constraints
// and fake hypotheses without splitting, a fake hypothesis inside a split, and the errors of
// implied constraints.
TEST_F(LaItp, SplitRebuildsFakeHypothesesImplicationsAndDisequalities) {
    itp::TheoryAtomClassifier cl(&cls);
    // One map serves the whole test. The entry made by the split over a = b is still there for the
    // later calls, and the refused implication depends on it.
    itp::EqItpMap map(&tm);
    Term_ const* lx = tm.make_leq(x, n(0));
    Term_ const* ly = tm.make_leq(n(1), y);
    cl.add_A_atom(lx);
    cl.add_B_atom(ly);
    // A disequality over A variables only, not yet an atom of the classifier: it becomes an
    // A atom, and the root a new disequality over the same premises.
    Term_ const* ex = tm.make_equal(x, n(0));
    la::LaHyp* hx = new la::LaHyp(id(lx), 0);
    la::LaHyp* hy = new la::LaHyp(id(ly), 0);
    la::LaNeq* plain_root = new la::LaNeq(id(ex, true), hx, hy);
    auto plain = itp->split_mixed_proof(&cl, plain_root, map);
    auto* plain_neq = dynamic_cast<la::LaNeq*>(plain.first);
    ASSERT_NE(plain_neq, nullptr);
    // The root is a new node while its premises are the very same ones, shared with the input.
    // Both trees must therefore be released.
    EXPECT_NE(plain.first, plain_root);
    EXPECT_EQ(plain_neq->proof1, hx);
    EXPECT_EQ(plain_neq->proof2, hy);
    EXPECT_EQ(plain.second, nullptr);
    // ex was never added by the test. Its classification comes from x, which occurs only in A.
    EXPECT_EQ(cl.classify_atom(ex), itp::TheoryAtomClassifier::A_LOCAL);
    proof::release(plain.first);

    // One split over a = b (as in the test above) fills the map and makes fake hypotheses.
    Term_ const* a = num_const("sa", false);
    Term_ const* b = num_const("sb", false);
    // not(eq) refuted on both sides; a_side and a_side2 are the A premises of the two sides.
    auto split_over = [&](Term_ const* eq, proof::Proof* a_side, Term_ const* b_atom,
                          proof::Proof* a_side2 = nullptr) {
        // Without a second A premise the first is used on both sides, with a reference of its own,
        // because each combination releases what it holds.
        if (!a_side2) a_side2 = proof::share(a_side);
        const int ce = id(eq, true);
        proof::Proof* p1 = new la::LaComb(
            nullptr, new la::LaHyp(ce, -1), nullptr,
            new la::LaComb(nullptr, a_side, nullptr, new la::LaHyp(id(b_atom), 0), 0, 0, 0), 0, 0,
            0);
        proof::Proof* p2 = new la::LaComb(
            nullptr, new la::LaHyp(ce, 1), nullptr,
            new la::LaComb(nullptr, a_side2, nullptr, new la::LaHyp(id(b_atom), 0), 0, 0, 0), 0, 0,
            0);
        return new la::LaNeq(ce, p1, p2);
    };
    Term_ const* eab = tm.make_equal(a, b);
    Term_ const* la = tm.make_leq(a, n(0));
    Term_ const* lb = tm.make_leq(n(1), b);
    cl.add_A_atom(la);
    cl.add_B_atom(lb);
    // The input proof stays owned by the test; its A premise moves into the tree and is not
    // released by itself.
    la::LaNeq* root = split_over(eab, new la::LaHyp(id(la), 0), lb);
    auto parts = itp->split_mixed_proof(&cl, root, map);
    auto* a_neq = dynamic_cast<la::LaNeq*>(parts.first);
    ASSERT_NE(a_neq, nullptr);
    ASSERT_NE(parts.second, nullptr);
    // Follows the shape built by split_over: the first premise of the root is a combination whose
    // first premise was the hypothesis on a = b. After the split a fake hypothesis stands in its
    // place. The pointer is borrowed and valid only while something holds a reference, here
    // parts.first.
    auto* fake = dynamic_cast<la::LaFakeHyp*>(static_cast<la::LaComb*>(a_neq->proof1)->proof1);
    ASSERT_NE(fake, nullptr);

    // Without splitting, each side is rebuilt: its fake hypotheses stay, on their side.
    for (proof::Proof* side : {parts.first, parts.second}) {
        auto again = itp->split_mixed_proof(&cl, side, map);
        EXPECT_NE(dynamic_cast<la::LaNeq*>(again.first), nullptr);
        EXPECT_EQ(again.second, nullptr);
        // Checked for the A side only, since fake was taken from that proof.
        if (side == parts.first) EXPECT_TRUE(occurs(again.first, fake));
        proof::release(again.first);
    }
    // An implied constraint is rebuilt over its rebuilt premise; one on the split equality is
    // refused.
    la::LaCombImp* imp = new la::LaCombImp(id(lx), 0, new la::LaHyp(id(la), 0));
    auto imp_again = itp->split_mixed_proof(&cl, imp, map);
    auto* imp_new = dynamic_cast<la::LaCombImp*>(imp_again.first);
    ASSERT_NE(imp_new, nullptr);
    EXPECT_NE(imp_new, imp);
    EXPECT_EQ(imp_new->constraint, imp->constraint);
    // The premise is a hypothesis outside the map, so rebuilding returns the same node and only
    // the implication itself is new.
    EXPECT_EQ(imp_new->proof, imp->proof);
    proof::release(imp_again.first);
    proof::release(imp);
    // Its constraint is a = b, which now has a map entry. An implied constraint cannot be replaced
    // by two halves the way a hypothesis is, so an error is expected.
    la::LaCombImp* on_split = new la::LaCombImp(id(eab), 0, new la::LaHyp(id(la), 0));
    EXPECT_EQ(error_of([&] { itp->split_mixed_proof(&cl, on_split, map); }),
              "constraint implied by LaCombImp is in the EqItpMap");
    proof::release(on_split);

    // A second split, one of whose sides rests on the first split's fake hypothesis: the fake
    // hypothesis reaches both sides; an implied constraint inside a split is refused.
    Term_ const* c = num_const("sc", false);
    Term_ const* d = num_const("sd", false);
    Term_ const* lc = tm.make_leq(c, n(0));
    Term_ const* ld = tm.make_leq(n(1), d);
    cl.add_A_atom(lc);
    cl.add_B_atom(ld);
    la::LaNeq* second =
        split_over(tm.make_equal(c, d), new la::LaHyp(id(lc), 0), ld, proof::share(fake));
    auto parts2 = itp->split_mixed_proof(&cl, second, map);
    ASSERT_NE(parts2.first, nullptr);
    ASSERT_NE(parts2.second, nullptr);
    // One side of the input held the fake hypothesis, yet it must occur in both results.
    EXPECT_TRUE(occurs(parts2.first, fake));
    EXPECT_TRUE(occurs(parts2.second, fake));
    proof::release(parts2.first);
    proof::release(parts2.second);
    Term_ const* e = num_const("se", false);
    Term_ const* f = num_const("sf", false);
    Term_ const* lf = tm.make_leq(n(1), f);
    cl.add_A_atom(tm.make_leq(e, n(0)));
    cl.add_B_atom(lf);
    // The same implication shape was rebuilt without trouble above, where nothing was split. Here
    // it lies below a mixed disequality and would have to be divided between the sides, which is
    // refused.
    la::LaNeq* with_imp = split_over(tm.make_equal(e, f),
                                     new la::LaCombImp(id(lx), 0, new la::LaHyp(id(la), 0)), lf);
    EXPECT_EQ(error_of([&] { itp->split_mixed_proof(&cl, with_imp, map); }),
              "can't split a LaCombImp");
    proof::release(with_imp);
    proof::release(second);
    // Every result and every input tree holds its own references, so each is released once. fake
    // must not be used after this point.
    proof::release(parts.first);
    proof::release(parts.second);
    proof::release(root);
    proof::release(plain_root);
}

}  // namespace
}  // namespace tarn
