/*
 * These tests pin down the data structures under the linear-arithmetic simplex: equations,
 * id-indexed containers and the tableau that stores rows. Equations are compared mostly through
 * their printed text, so term order and dropped zero terms are checked together with the values.
 * The container tests watch raw sizes and growth as well as membership, because compaction and
 * lazy clean-up are part of the expected behaviour. The tableau tests build rows with an explicit
 * basic variable, then eliminate, restore or pivot and check the rows and columns that result.
 * Random sequences use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "theories/la/lacontainers.h"
#include "theories/la/laequation.h"
#include "theories/la/tableau.h"

namespace tarn {
namespace la {
namespace {

// Takes pairs of variable and coefficient, while add_var wants the coefficient first, hence the
// swap. The basic variable is left to the caller, who sets it with set_basic_var where a test
// needs one.
Equation row(std::initializer_list<std::pair<int, QNumber>> terms) {
    Equation e;
    for (const auto& t : terms) e.add_var(t.second, t.first);
    return e;
}

TEST(LaEquation, AddVarKeepsSortedNonZeroTerms) {
    Equation e = row({{1, 5}, {2, -3}});
    // Adds 3 to the -3 that x2 already has; the sum is 0, so the whole term must disappear, not
    // stay as 0*x2.
    e.add_var(3, 2);
    EXPECT_EQ("5*x1 = 0", e.to_str(true));
    // A zero coefficient for a variable not yet present must not create a term.
    e.add_var(0, 7);
    EXPECT_EQ(1u, e.size());
    Equation f = row({{3, 1}, {5, 1}});
    f.add_var(2, 4);
    EXPECT_EQ("1*x3 + 2*x4 + 1*x5 = 0", f.to_str(true));
}

TEST(LaEquation, ConstantWord) {
    Equation e;
    // An added constant counts as present even when it is 0, unlike the pair below, where 2 and -2
    // cancel and has_const turns false again.
    e.add_const(0);
    EXPECT_TRUE(e.has_const());
    Equation g;
    g.add_const(2);
    g.add_const(-2);
    EXPECT_FALSE(g.has_const());
    // -1 stands for "no basic variable".
    EXPECT_EQ(-1, g.get_basic_var());
    Equation h = row({{1, 3}});
    h.add_const(-6);
    EXPECT_EQ("3*x1 + -6 = 0", h.to_str(true));
    // The copy needs its own constant: adding 1 to it gives -5 while h must still print -6. Both
    // sides are printed to catch a shared one.
    Equation copy = h;
    copy.add_const(1);
    EXPECT_EQ("3*x1 + -6 = 0", h.to_str(true));
    EXPECT_EQ("3*x1 + -5 = 0", copy.to_str(true));
    // Assigning from an equation without a constant must also clear the -5 that the target held.
    copy = g;
    EXPECT_FALSE(copy.has_const());
    EXPECT_EQ("EMPTY", Equation().to_str(true));
}

// Simple means a single term with coefficient 1 or -1. A coefficient of 2 or a second term rules
// it out, while a constant does not: the last case is 1*x7 + 4.
TEST(LaEquation, IsSimple) {
    struct Case {
        Equation e;
        bool simple;
    } cases[] = {{row({{7, -1}}), true},
                 {row({{7, 2}}), false},
                 {row({{1, 1}, {2, 1}}), false},
                 {row({{7, 1}}), true}};
    cases[3].e.add_const(4);
    for (const Case& c : cases) EXPECT_EQ(c.simple, c.e.is_simple()) << c.e.to_str(true);
}

TEST(LaEquation, ChangeBasicVarNormalises) {
    Equation e = row({{1, 2}, {2, 4}, {3, -6}});
    // The basic variable's coefficient is normalised to -1, so the row is divided by -4: 2 becomes
    // -1/2, 4 becomes -1 and -6 becomes 3/2. The row then reads x2 = -1/2*x1 + 3/2*x3.
    e.change_basic_var(2);
    EXPECT_EQ(2, e.get_basic_var());
    EXPECT_EQ(QNumber(-1, 2), e.get_coeff(1));
    EXPECT_EQ(QNumber(-1), e.get_coeff(2));
    EXPECT_EQ(QNumber(3, 2), e.get_coeff(3));
    // x2 already has coefficient -1, so a second call must leave the row as it is.
    e.change_basic_var(2);
    EXPECT_EQ(QNumber(-1, 2), e.get_coeff(1));
}

TEST(LaEquation, SubstituteVar) {
    // Reads as x2 = x1 + x4. In the second case 3*x2 - 3*x4 turns into 3*x1 + 3*x4 - 3*x4, so x4
    // cancels and must be reported as dropped. The replaced x2 is not reported, as the empty lists
    // of the other cases show.
    Equation def = row({{2, -1}, {1, 1}, {4, 1}});
    def.set_basic_var(2);
    struct Case {
        Equation e;
        const char* text;
        std::vector<int> dropped;
    } cases[] = {{row({{1, 2}, {2, 3}}), "5*x1 + 3*x4 = 0", {}},
                 {row({{2, 3}, {4, -3}}), "3*x1 = 0", {4}},
                 {row({{2, -1}, {5, 1}}), "-1*x1 + -1*x4 + 1*x5 = 0", {}}};
    for (Case& c : cases) {
        // x9 occurs in none of the rows; it only marks the basic variable so that the test can see
        // the substitution leave it alone.
        c.e.set_basic_var(9);
        std::vector<int> dropped;
        Equation::Coeffs scratch;
        const std::size_t old_size = c.e.size();
        c.e.substitute_var(2, def, &dropped, scratch);
        EXPECT_EQ(c.text, c.e.to_str(true));
        EXPECT_EQ(c.dropped, dropped);
        // The scratch buffer ends with as many entries as the row had before the substitution, not
        // after it.
        EXPECT_EQ(old_size, scratch.size());
        EXPECT_EQ(9, c.e.get_basic_var());
    }
}

TEST(LaEquation, TextWithAndWithoutBasic) {
    Equation e = row({{3, -1}, {5, 2}, {7, QNumber(1, 2)}});
    e.set_basic_var(3);
    EXPECT_EQ("-1*x3 + 2*x5 + 1/2*x7 = 0", e.to_str(true));
    EXPECT_EQ("2*x5 + 1/2*x7 = 0", e.to_str(false));
}

TEST(LaEquation, GuessBasicVar) {
    Equation e = row({{1, 1}, {2, 1}});
    // A guess that finds no candidate returns -1 and must not touch the coefficients. The later
    // successful guess picks x1 and scales the row by -1, which is why x2 goes from 1 to -1.
    EXPECT_EQ(-1, e.guess_basic_var(1));
    EXPECT_EQ(QNumber(1), e.get_coeff(1));
    EXPECT_EQ(1, e.guess_basic_var(0));
    EXPECT_EQ(QNumber(-1), e.get_coeff(2));
}

TEST(LaContainers, VarSetCompactsAndKeepsOrder) {
    VarSet s;
    for (int i : {9, 3, 7, 1, 5, 11, 13, 15}) s.insert(i);
    EXPECT_FALSE(s.insert(7).second);
    for (int i : {1, 3, 5, 7, 9, 11}) s.erase(i);
    EXPECT_EQ(8u, s.raw_size());  // two of eight live: not yet below a quarter
    // One live entry of eight is below a quarter, so the storage shrinks to the live entries and
    // raw_size falls from 8 to 1.
    s.erase(13);
    EXPECT_EQ(1u, s.size());
    EXPECT_EQ(1u, s.raw_size());
    // 3 was erased before the compaction, so it counts as new, and iteration must put it ahead of
    // the older 15.
    EXPECT_TRUE(s.insert(3).second);
    std::vector<int> got(s.begin(), s.end());
    EXPECT_EQ((std::vector<int>{3, 15}), got);
    VarSparseSet sp;
    EXPECT_TRUE(sp.insert(4).second);
    EXPECT_FALSE(sp.insert(4).second);
}

TEST(LaContainers, LazyIdSetSortsAndDropsErasedOnRead) {
    LazyIdSet s;
    for (int i : {9, 3, 7, 3, 1}) s.insert(i);
    EXPECT_EQ(4u, s.size());
    EXPECT_TRUE(s.erase(3));
    EXPECT_FALSE(s.erase(3));
    EXPECT_FALSE(s.erase(100));
    s.insert(3);  // re-inserted after an erase: listed once
    s.erase(9);
    EXPECT_FALSE(s.contains(9));
    EXPECT_EQ((std::vector<int>{1, 3, 7}), s.items());
    // Churn without reads keeps the list bounded and the answer exact.
    for (int round = 0; round < 1000; ++round) {
        // In the first round 5 is not a member yet, so this erase finds nothing; every round ends
        // with 5 inside.
        s.erase(5);
        s.insert(5);
    }
    EXPECT_EQ((std::vector<int>{1, 3, 5, 7}), s.items());
    for (int i : {1, 3, 5, 7}) s.erase(i);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.items().empty());
    s.insert(2);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.contains(2));
}

TEST(LaContainers, IdSparseSetMatchesASet) {
    // Random inserts and erases over a small id range (erasing from the middle moves the last
    // member into the hole), checked against std::set after every step.
    std::mt19937 rng(7);
    IdSparseSet s;
    std::set<int> ref;
    for (int step = 0; step < 3000; ++step) {
        const int id = static_cast<int>(rng() % 40);
        if (rng() % 3 == 0) {
            EXPECT_EQ(ref.erase(id) == 1, s.erase(id));
        } else {
            EXPECT_EQ(ref.insert(id).second, s.insert(id));
        }
        ASSERT_EQ(ref.size(), s.size());
        // Iteration order depends on which holes were filled, so the members are sorted before
        // they are compared with the ordered reference.
        std::vector<int> got(s.begin(), s.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(std::vector<int>(ref.begin(), ref.end()), got);
        EXPECT_EQ(ref.count(id) == 1, s.contains(id));
    }
    EXPECT_FALSE(s.contains(1000));
    EXPECT_FALSE(s.erase(1000));
    s.clear();
    EXPECT_TRUE(s.empty());
    // Clearing must also reset the per-id membership, not just the count; otherwise the insert of
    // 39 below would be taken for a duplicate.
    for (int id = 0; id < 40; ++id) EXPECT_FALSE(s.contains(id));
    EXPECT_TRUE(s.insert(39));
}

TEST(LaContainers, RangeConstraintTableSlots) {
    RangeConstraintTable t;
    for (int c : {-1, 0, 1, 100}) EXPECT_EQ(nullptr, t.find(c));
    RangeConstraint& r = t.slot(5);
    EXPECT_EQ(nullptr, t.find(5));  // a slot is free until it gets a kind
    r.var = 3;
    r.bound = DNumber(2, 0);
    r.flags = RangeConstraint::UPPER | RangeConstraint::INACTIVE;
    // Growing may move the records, so r is not used after this call and the checks go through
    // find and at.
    t.slot(40);  // growth keeps the told records
    ASSERT_NE(nullptr, t.find(5));
    EXPECT_EQ(3, t.at(5).var);
    EXPECT_EQ(DNumber(2, 0), t.at(5).bound);
    EXPECT_EQ(nullptr, t.find(4));
    t.erase(5);
    EXPECT_EQ(nullptr, t.find(5));
    // Asking for the erased slot again must give a blank record, without the UPPER and INACTIVE
    // flags set above.
    EXPECT_EQ(0, t.slot(5).flags);
}

TEST(LaContainers, BoundStackAndMapGrowth) {
    VarMap<VariableBounds, true, false> m;
    EXPECT_TRUE(m[5].lower().is_inf());
    EXPECT_EQ(6u, m.size());
    m[5].push_bounds(3, true, DNumber::minus_inf, DNumber(2, 0));
    EXPECT_EQ("{ <3,1,-INF,<2,0>> ; <-1,0,-INF,+INF> } ", m[5].to_str());
    m[5].pop();
    // One pop more than there were pushes: the unbounded bottom entry has to survive, so the depth
    // stays 1.
    m[5].pop();
    EXPECT_EQ(1u, m[5].depth());
    // Growth takes the larger of index + 1 and twice the old size: 6 entries become 21 here, and
    // the next access, at 21, doubles them to 42.
    m[20];
    EXPECT_EQ(21u, m.size());
    m[21];
    EXPECT_EQ(42u, m.size());
}

TEST(LaTableau, EliminationRestoreOrderAndText) {
    Tableau t(0);
    EXPECT_EQ("ROWS:\n\nCOLS:\n", t.to_str());
    // s5 = x1 + x2, s6 = x2 + x3; eliminating x1 and x3 keeps s5 and s6's rows apart.
    Equation a = row({{1, 1}, {2, 1}, {5, -1}});
    a.set_basic_var(5);
    Equation b = row({{2, 1}, {3, 3}, {6, -1}});
    b.set_basic_var(6);
    t.add_equation(a, false, nullptr);
    t.add_equation(b, false, nullptr);
    t.check();
    VarSet elim;
    elim.insert(1);
    elim.insert(3);
    elim.insert(4);  // in no row: stays
    t.eliminate_variables(elim);
    EXPECT_TRUE(t.is_eliminated(1));
    EXPECT_TRUE(t.is_eliminated(3));
    EXPECT_FALSE(t.is_eliminated(4));
    // Row b says x6 = x2 + 3*x3; solved for x3 this is 1/3*x6 - 1/3*x2, so the tableau has
    // fractions from here on.
    EXPECT_FALSE(t.is_integral());
    // A row over both eliminated variables brings the later one back first.
    Equation c = row({{1, 1}, {3, 1}, {7, -1}});
    c.set_basic_var(7);
    std::vector<int> restored;
    t.add_equation(c, true, &restored);
    EXPECT_EQ((std::vector<int>{3, 1}), restored);
    const Equation& r7 = t.get_row(7);
    // The new row must be expressed in nonbasic variables that are still in the tableau; x7 itself
    // is the one exception.
    for (const auto& vc : r7) {
        if (vc.var != 7) {
            EXPECT_FALSE(t.is_basic(vc.var));
            EXPECT_FALSE(t.is_eliminated(vc.var));
        }
    }
    EXPECT_FALSE(t.is_integral());
}

TEST(LaTableau, EliminationDoesNotFillRowsIn) {
    // Rows b = x + y or b = x - y over variables 1..n, slacks from n + 1. A cycle x_k - x_k+1
    // may be eliminated, but no row may grow past the cap; the pairs of a distinct (u_i - u_j
    // for every i < j) would only grow, so nothing is eliminated there.
    const int n = 200, m = 20;
    struct Case {
        const char* name;
        bool eliminates;
        std::vector<std::pair<int, int>> pairs;
    };
    Case cycle{"cycle", true, {}}, pairs{"pairs", false, {}};
    for (int k = 1; k <= n; ++k) cycle.pairs.emplace_back(k, k % n + 1);
    // This gives 190 rows over 20 variables, each variable in 19 of them, so replacing one would
    // spread its definition over many rows.
    for (int i = 1; i <= m; ++i) {
        for (int j = i + 1; j <= m; ++j) pairs.pairs.emplace_back(i, j);
    }
    for (const Case& c : {cycle, pairs}) {
        Tableau t(0);
        int b = n + 1;
        for (const auto& p : c.pairs) {
            Equation e = row({{p.first, 1}, {p.second, -1}, {b, -1}});
            e.set_basic_var(b++);
            t.add_equation(e, false, nullptr);
        }
        t.check();
        VarSet elim;
        for (int v = 1; v <= n; ++v) elim.insert(v);
        t.eliminate_variables(elim);
        std::size_t longest = 0, eliminated = 0;
        for (int r : t.get_basic_vars()) longest = std::max(longest, t.get_row(r).size());
        for (int v = 1; v <= n; ++v) eliminated += t.is_eliminated(v) ? 1 : 0;
        EXPECT_LE(longest, 32u) << c.name;
        if (c.eliminates) {
            EXPECT_GT(eliminated, static_cast<std::size_t>(n / 2)) << c.name;
        } else {
            EXPECT_EQ(0u, eliminated) << c.name;
            // Three terms are the untouched u_i, u_j and slack, so the rows did not change at all.
            EXPECT_EQ(3u, longest) << c.name;
        }
    }
}

TEST(LaTableau, PivotsKeepColumnsExact) {
    // Rows over few variables with coefficients +-1 and 2, so that substitutions often cancel
    // terms; after every pivot each column must be exactly the rows that mention its variable,
    // and the pivot reports the entering variable's other rows with their old coefficients.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        Tableau t(0);
        const int nvars = 6, nrows = 5;
        for (int b = nvars + 1; b <= nvars + nrows; ++b) {
            Equation e;
            for (int v = 1; v <= nvars; ++v) {
                const int pick = static_cast<int>(rng() % 4);
                // A pick of 0 leaves the variable out; 1, 2 and 3 stand for the coefficients 1, -1
                // and 2.
                if (pick != 0) e.add_var(QNumber(pick == 3 ? 2 : (pick == 1 ? 1 : -1)), v);
            }
            // If all six picks were 0 the row would hold nothing but its slack, so x1 is put in.
            if (e.empty()) e.add_var(QNumber(1), 1);
            e.add_var(QNumber(-1), b);
            e.set_basic_var(b);
            t.add_equation(e, false, nullptr);
        }
        t.check();
        for (int step = 0; step < 30; ++step) {
            std::vector<int> basics = t.get_basic_vars();
            const int x = basics[rng() % basics.size()];
            std::vector<int> candidates;
            for (const auto& vc : t.get_row(x)) {
                if (vc.var != x) candidates.push_back(vc.var);
            }
            if (candidates.empty()) continue;
            const int y = candidates[rng() % candidates.size()];
            // Taken before the pivot, since the pivot rewrites these coefficients. The leaving row
            // x is skipped because it becomes the row of y.
            Tableau::ColumnCoeffs want_column, got_column;
            for (int b : t.column(y)) {
                if (b != x) want_column.emplace_back(b, t.get_row(b).get_coeff(y));
            }
            t.pivot(x, y, &got_column);
            ASSERT_EQ(want_column, got_column);
            std::size_t nonempty = 0;
            for (int v = 1; v <= nvars + nrows; ++v) {
                std::vector<int> want;
                for (int b : t.get_basic_vars()) {
                    if (b != v && t.get_row(b).find(v) >= 0) want.push_back(b);
                }
                const VarSet& col = t.column(v);
                ASSERT_EQ(want, std::vector<int>(col.begin(), col.end())) << "var " << v;
                // A basic variable may occur in its own row alone, so its column has to be empty.
                ASSERT_TRUE(!t.is_basic(v) || want.empty());
                if (!want.empty()) ++nonempty;
            }
            // Counts the five basic variables plus the nonbasic ones that some row mentions; a
            // variable whose column is empty is not counted.
            ASSERT_EQ(static_cast<std::size_t>(nrows) + nonempty, t.get_num_variables());
        }
    }
}

}  // namespace
}  // namespace la
}  // namespace tarn
