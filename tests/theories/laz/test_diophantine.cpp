// Integer equations and the Diophantine system: texts, substitution, elimination with fresh
// variables, gcd conflicts with their proofs, popping and models.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "theories/laz/diophantine.h"
#include "theories/laz/lazequation.h"

namespace tarn {
namespace laz {
namespace {

// Checks integer linear equations, each read as a sum equal to zero, and a system that solves them
// by substitution. The tests build equations from literal pairs, feed them to the system under
// integer ids, and compare printed text, conflict proofs and models with exact values. A scripted
// variable source stands between test and system, so the numbers of fresh variables are
// predictable and their return can be observed. Equations leave the system in last-in, first-out
// order, and popping one also undoes its substitutions and fresh variables.
Equation eq(std::vector<std::pair<int, long>> pairs, long k) {
    Equation e;
    // Pairs are written variable first, coefficient second, while add_var takes the coefficient
    // first.
    for (auto& p : pairs) e.add_var(QNumber(p.second), p.first);
    if (k != 0) e.add_const(QNumber(k));
    return e;
}

// Hands out the ids scripted in `next` first, then counts up from 100, above the variable ids
// written in these tests. Freed ids are only recorded, in order, and are not handed out again.
struct ListProvider : FreshVarProvider {
    std::vector<int> next;
    std::vector<int> freed;
    int counter = 100;
    int new_var() override {
        if (!next.empty()) {
            int v = next.front();
            next.erase(next.begin());
            return v;
        }
        return counter++;
    }
    void free_var(int v) override { freed.push_back(v); }
};

TEST(LazEquation, TextsSubstitutionAndCombination) {
    EXPECT_EQ(eq({{1, 2}, {3, -1}}, 5).to_str(), "2*x1 + -1*x3 + 5 = 0");
    EXPECT_EQ(eq({}, 7).to_str(), "7 = 0");
    EXPECT_EQ(Equation().to_str(), "EMPTY");
    std::ostringstream os;
    os << eq({{2, 1}}, 0);
    EXPECT_EQ(os.str(), "1*x2 = 0");

    Equation r = eq({{2, 2}, {5, 1}}, 4);
    // The second argument defines x2 through its -1 coefficient: -x2 + 3*x4 + 1 = 0 means x2 =
    // 3*x4 + 1. Twice that is 6*x4 + 2, and the old constant 4 makes 6.
    r.substitute_var(2, eq({{2, -1}, {4, 3}}, 1));
    EXPECT_EQ(r.to_str(), "6*x4 + 1*x5 + 6 = 0");
    // A variable that does not occur changes nothing, constant included.
    r.substitute_var(9, eq({{9, -1}}, 3));
    EXPECT_EQ(r.to_str(), "6*x4 + 1*x5 + 6 = 0");

    Equation a = eq({{1, 2}, {2, 3}}, 4);
    a.comb_with(Equation(a), QNumber(-1));
    EXPECT_EQ(a.to_str(), "EMPTY");
    Equation b = eq({{1, 2}}, 1);
    // A zero factor still merges the variables, so x3 stays as an explicit 0*x3 term.
    b.comb_with(eq({{3, 5}}, 2), QNumber(0));
    EXPECT_EQ(b.to_str(), "2*x1 + 0*x3 + 1 = 0");
    Equation c = eq({{1, 1}}, 1);
    c.comb_with(QNumber(2), eq({{1, 1}, {2, 1}}, 0), QNumber(3));
    EXPECT_EQ(c.to_str(), "5*x1 + 3*x2 + 2 = 0");
}

TEST(Diophantine, GcdConflictsAndPops) {
    ListProvider p;
    {
        DiophantineSystem d(&p, false);
        // The coefficients 2 and 4 have gcd 2, which does not divide 1, so the equation alone has
        // no integer solution and is its own proof with factor 1.
        EXPECT_FALSE(d.add_equation(5, eq({{1, 2}, {2, 4}}, -1)));
        std::vector<int> ids;
        std::vector<QNumber> f;
        d.get_unsat_proof(&ids, &f);
        EXPECT_EQ(ids, std::vector<int>({5}));
        EXPECT_EQ(f, std::vector<QNumber>({QNumber(1)}));
    }
    DiophantineSystem d(&p, true);
    EXPECT_EQ(d.get_last_added_equation(), 0);
    EXPECT_TRUE(d.add_equation(1, eq({{1, 1}, {2, 1}}, -1)));
    EXPECT_TRUE(d.has_substitution(1) || d.has_substitution(2));
    EXPECT_FALSE(d.add_equation(2, eq({{1, 1}, {2, 1}}, -2)));
    std::vector<int> ids;
    std::vector<QNumber> f;
    d.get_unsat_proof(&ids, &f);
    // The failing equation comes first with factor 1. Subtracting equation 1 from it cancels both
    // variables and leaves -1 = 0.
    EXPECT_EQ(ids, std::vector<int>({2, 1}));
    EXPECT_EQ(f, std::vector<QNumber>({QNumber(1), QNumber(-1)}));
    // The stored failing equation keeps the system infeasible until it is popped.
    EXPECT_FALSE(d.check());
    EXPECT_EQ(d.pop_equation(), 2);
    EXPECT_EQ(d.get_last_added_equation(), 1);
    EXPECT_TRUE(d.check());
}

TEST(Diophantine, EliminationWithFreshVariables) {
    ListProvider p;
    p.next = {3, 4};
    DiophantineSystem d(&p, false);
    ASSERT_TRUE(d.add_equation(1, eq({{1, 3}, {2, 5}}, -1)));
    ASSERT_TRUE(d.check());
    d.build_model();
    Equation x, y;
    ASSERT_TRUE(d.get_model_value(1, &x));
    ASSERT_TRUE(d.get_model_value(2, &y));
    // The text is the value of x1, not a constraint: to_str appends "= 0" to any equation. With x4
    // = t, 3*(2 - 5t) + 5*(3t - 1) = 1 holds for every t, so x4 stays free and has no model value
    // of its own.
    EXPECT_EQ(x.to_str(), "-5*x4 + 2 = 0");
    EXPECT_EQ(y.to_str(), "3*x4 + -1 = 0");
    EXPECT_TRUE(d.has_substitution(1));
    EXPECT_TRUE(d.has_substitution(2));
    EXPECT_TRUE(d.has_substitution(3));
    EXPECT_FALSE(d.has_substitution(4));
    EXPECT_TRUE(d.is_artificial_var(3, false));
    EXPECT_TRUE(d.is_artificial_var(4, false));
    EXPECT_FALSE(d.get_model_value(4, &x));
    std::ostringstream os;
    d.dump_tableau(os);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(os.str().rfind("BEGIN DIOPHANTINE TABLEAU\nequations:\n", 0), 0u);
    EXPECT_NE(os.str().find("END DIOPHANTINE TABLEAU\n"), std::string::npos);
    d.reset();
    // Fresh variables go back in the reverse of the order they were taken.
    EXPECT_EQ(p.freed, std::vector<int>({4, 3}));
    EXPECT_FALSE(d.has_substitution(1));
}

TEST(Diophantine, PoppingGivesFreshVariablesBack) {
    ListProvider p;
    p.next = {7, 8};
    DiophantineSystem d(&p, true);
    ASSERT_TRUE(d.add_equation(1, eq({{1, 1}, {2, -1}}, 0)));  // coefficient 1: no fresh var
    EXPECT_TRUE(p.freed.empty());
    ASSERT_TRUE(d.add_equation(2, eq({{2, 3}, {3, 5}}, -1)));
    EXPECT_EQ(d.pop_equation(), 2);
    // This also proves that the first equation took no id: had it used 7, the second could not
    // have received both 7 and 8.
    EXPECT_EQ(p.freed, std::vector<int>({8, 7}));
    EXPECT_FALSE(d.is_artificial_var(7, false));
    EXPECT_FALSE(d.has_substitution(3));
    EXPECT_EQ(d.get_last_added_equation(), 1);
}

TEST(Diophantine, ApplySubstitution) {
    ListProvider p;
    DiophantineSystem d(&p, true);
    Equation out;
    std::vector<int> ids;
    QNumber g;
    // With no equations stored, only the division by the gcd 2 happens. The factor output may be
    // null.
    EXPECT_FALSE(d.apply_substitution(eq({{1, 4}, {2, 6}}, 2), &out, &ids, &g, nullptr));
    EXPECT_EQ(out.to_str(), "2*x1 + 3*x2 + 1 = 0");
    EXPECT_EQ(g, QNumber(2));
    EXPECT_TRUE(ids.empty());
    // x1 = 5 - x2 (id 3): 2*x1 + 4*x2 - 1 becomes 2*x2 + 9, gcd 2.
    ASSERT_TRUE(d.add_equation(3, eq({{1, 1}, {2, 1}}, -5)));
    Equation out2;
    std::vector<QNumber> f;
    EXPECT_TRUE(d.apply_substitution(eq({{1, 2}, {2, 4}}, -1), &out2, &ids, &g, &f));
    // The gcd is taken over the variable coefficients alone, so dividing 2*x2 + 9 by 2 leaves a
    // fractional constant.
    EXPECT_EQ(out2.to_str(), "1*x2 + 9/2 = 0");
    EXPECT_EQ(ids, std::vector<int>({3}));
}

// The split rounds toward zero and keeps q = n + r, so r has the sign of q: -5/3 gives -1 and
// -2/3, where rounding down would give -2 and 1/3.
TEST(Diophantine, TruncatingSplit) {
    struct Case {
        QNumber q;
        long n;
        QNumber r;
    };
    const Case cases[] = {{QNumber(5, 3), 1, QNumber(2, 3)},
                          {QNumber(-5, 3), -1, QNumber(-2, 3)},
                          {QNumber(4), 4, QNumber(0)},
                          {QNumber(-1, 2), 0, QNumber(-1, 2)}};
    for (const Case& c : cases) {
        QNumber n, r;
        truncate_split(c.q, n, r);
        EXPECT_EQ(n, QNumber(c.n)) << c.q;
        EXPECT_EQ(r, c.r) << c.q;
    }
}

}  // namespace
}  // namespace laz
}  // namespace tarn
