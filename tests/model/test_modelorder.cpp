// The representative order of the model solver, its weights on shared terms, and the shared sort
// under comparators that are not strict weak orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/modelrootselector.h"
#include "theories/euf/euf_terms.h"
#include "util/sort.h"

namespace tarn {
namespace {

TEST(ModelOrder, SortStaysInsideTheRangeForAnyComparator) {
    std::mt19937 rng(7);
    std::vector<int> base(10000);
    for (int& x : base) x = static_cast<int>(rng() % 1000);
    std::vector<int> sorted_base = base;
    std::sort(sorted_base.begin(), sorted_base.end());
    struct Named {
        const char* what;
        std::function<bool(int, int)> lt;
    } comparators[] = {
        {"always", [](int, int) { return true; }},
        {"random", [&rng](int, int) { return (rng() & 1) != 0; }},
        {"cyclic", [](int a, int b) { return (a - b + 1000) % 1000 < 500 && a != b; }},
    };
    for (const auto& c : comparators) {
        std::vector<int> v = base;
        sortimpl::sort(v.data(), v.size(), c.lt);
        std::sort(v.begin(), v.end());
        EXPECT_EQ(sorted_base, v) << c.what;  // a permutation of the input
    }
    // A strict weak order still sorts.
    std::vector<int> v = base;
    sortimpl::sort(v.data(), v.size(), [](int a, int b) { return a < b; });
    EXPECT_EQ(sorted_base, v);
}

struct OrderTest : ::testing::Test {
    euftest::Vocabulary v;
    TermManager& tm = v.tm;
    euf::Solver solver{&tm};
    ModelRootSelector sel{&tm, &solver};
};

TEST_F(OrderTest, PreferenceChain) {
    Symbol const* fi = tm.make_symbol("fi", tm.get_function_type({tm.get_int_type()},
                                                                 tm.get_int_type()));
    auto app = [&](Term_ const* t) { return tm.make_uninterpreted_function(fi, {t}); };
    Term_ const* ite = tm.make_term_ite(v.konst("cond", tm.get_bool_type()), v.x, v.y);
    struct Case {
        const char* what;
        Term_ const* smaller;
        Term_ const* larger;
    } cases[] = {
        {"value first", v.num(5), v.x},
        {"x before f(x)", v.a, v.f(v.a)},
        {"constant before if-then-else", v.z, ite},
        {"if-then-else inside the other term", ite, app(ite)},
        {"f(1) before f(2)", app(v.num(1)), app(v.num(2))},
        {"numeral argument first", app(v.num(7)), app(v.z)},
        {"equalities by their differing side", v.eq(v.a, v.b), v.eq(v.a, v.f(v.b))},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sel.is_smaller(c.smaller, c.larger)) << c.what;
        EXPECT_FALSE(sel.is_smaller(c.larger, c.smaller)) << c.what;
    }
    // Equalities come last in the processing order.
    Model_lt lt{&tm, &sel};
    EXPECT_TRUE(lt(v.f(v.f(v.a)), v.eq(v.a, v.b)));
    EXPECT_FALSE(lt(v.eq(v.a, v.b), v.f(v.f(v.a))));
}

TEST_F(OrderTest, WeightOfSharedTermsSaturates) {
    Term_ const* t = v.a;
    for (int i = 0; i < 70; ++i) t = v.g(t, t);
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), sel.weight(t));
    Term_ const* u = v.a;
    for (int i = 0; i < 10; ++i) u = v.g(u, u);
    EXPECT_EQ((std::uint64_t(1) << 11) - 1, sel.weight(u));
}

// The order skips containment walks it can decide otherwise; it must answer exactly as walking
// both ways first would, on terms whose ids disagree with their sizes and classes that merge
// terms of different shapes.
TEST_F(OrderTest, SameAnswersAsWalkingBothWaysFirst) {
    std::mt19937 rng(11);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<Term_ const*> terms = {v.a, v.b, v.c, v.d, v.e};
    for (int i = 0; i < 300; ++i) {
        Term_ const* s = terms[pick(terms.size())];
        Term_ const* t = terms[pick(terms.size())];
        terms.push_back((rng() & 1) ? v.f(s) : v.g(s, t));
    }
    // Long chains made after the shorter terms above, so that ids and sizes disagree.
    Term_ const* deep = v.b;
    for (int i = 0; i < 40; ++i) terms.push_back(deep = v.f(deep));
    for (Term_ const* t : terms) {
        if (!solver.has_node(t)) solver.tell_atom(t);
    }
    auto reference_occurs = [&](Term_ const* t1, Term_ const* t2) {
        if (t1->get_id() > t2->get_id()) return false;
        std::vector<Term_ const*> stack{t2};
        std::vector<Term_ const*> seen;
        while (!stack.empty()) {
            Term_ const* u = stack.back();
            stack.pop_back();
            if (u == t1) return true;
            if (u->get_id() <= t1->get_id()) continue;
            if (std::find(seen.begin(), seen.end(), u) != seen.end()) continue;
            seen.push_back(u);
            for (Term_ const* c : *u) {
                stack.push_back(solver.has_node(c) ? solver.get_representative(c) : c);
            }
        }
        return false;
    };
    auto reference = [&](Term_ const* t1, Term_ const* t2) {
        if (reference_occurs(t1, t2)) return true;
        if (reference_occurs(t2, t1)) return false;
        return sel.by_size(t1, t2);
    };
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 400; ++k) {
            Term_ const* t1 = terms[pick(terms.size())];
            Term_ const* t2 = terms[pick(terms.size())];
            ASSERT_EQ(reference(t1, t2), sel.is_smaller(t1, t2))
                << "round " << round << ": " << t1->to_str() << " vs " << t2->to_str();
        }
        // Merge a few classes; the comparisons then walk modulo the new representatives.
        for (int k = 0; k < 8; ++k) {
            Term_ const* eq = v.eq(terms[pick(terms.size())], terms[pick(terms.size())]);
            if (!solver.has_node(eq)) solver.tell_atom(eq);
            solver.push_constraint(eq, true);
            ASSERT_TRUE(solver.check());
        }
    }
}

// Constants alone are sorted by a key per term: the same permutation as the shared sort under
// `Model_lt` (which also answers that a constant without a value precedes itself), from any
// starting order, over values, "@" names, interpreted constants and plain ones.
TEST_F(OrderTest, ConstantsSortByKeyAsByTheComparator) {
    std::vector<Term_ const*> pool = {v.a, v.b, v.c, v.x, v.y, v.z, v.num(3), v.num(-1),
                                      tm.make_true(), tm.make_false(), tm.make_pi()};
    for (const char* name : {"@0.U", "@_arr_zero_U", "@1.U", "@2"}) pool.push_back(v.konst(name));
    for (int i = 0; i < 40; ++i) pool.push_back(v.konst("k" + std::to_string(i)));
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        std::vector<Term_ const*> terms;
        for (std::size_t n = rng() % 60; n > 0; --n) terms.push_back(pool[rng() % pool.size()]);
        std::sort(terms.begin(), terms.end());
        terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
        std::shuffle(terms.begin(), terms.end(), rng);
        std::vector<Term_ const*> expected = terms;
        sortimpl::sort(expected.data(), expected.size(), Model_lt{&tm, &sel});
        ASSERT_TRUE(sel.sort_constants(terms));
        ASSERT_EQ(expected, terms) << "round " << round;
    }
    std::vector<Term_ const*> mixed = {v.a, v.f(v.a)};
    EXPECT_FALSE(sel.sort_constants(mixed));
}

}  // namespace
}  // namespace tarn
