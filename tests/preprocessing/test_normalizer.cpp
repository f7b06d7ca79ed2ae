// The preprocessing normalizations: the bit-vector rule catalogue (spelling, guards, soundness
// by the rule harness in both division-by-zero modes), the engine a simplification value
// builds, and the global rules on conjunctions against truth tables.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../rewriting/rulesoundness.h"
#include "preprocessing/normalizer.h"
#include "preprocessing/pbitesum.h"
#include "propfixture.h"
#include "termeval.h"

namespace tarn {
namespace {

using Rules = std::vector<std::unique_ptr<TermNormalizer::norm_fun>>;

// Collects the rules as raw pointers and hands them to unique_ptrs, so the returned vector deletes
// them. The rules are created from the settings pointer, so callers declare the Configuration
// before the rules, and it is destroyed after them.
Rules bv_rules(const Configuration::Theory::Bv* settings) {
    std::vector<TermNormalizer::norm_fun*> raw;
    norm::create_bv_preprocessing_rules(raw, settings);
    return Rules(raw.begin(), raw.end());
}

// Catalogue entry i and created rule i must describe the same rule, because the soundness test
// below pairs them by index. Positions count from 1, so rules[33] is position 34 and rules[34] is
// position 35.
TEST(PreprocessingRules, CatalogueSpellingAndGuards) {
    const auto& cat = norm::bv_preprocessing_rule_catalogue();
    ASSERT_EQ(cat.size(), 36u);
    Configuration cfg;
    Rules rules = bv_rules(&cfg.theory.bv);
    std::set<int> guarded;
    for (std::size_t i = 0; i < cat.size(); ++i) {
        EXPECT_EQ(cat[i].position, static_cast<int>(i) + 1);
        EXPECT_EQ(cat[i].name, rules::spell_rule_name(cat[i].text)) << cat[i].position;
        EXPECT_EQ(rules[i]->get_signature(), cat[i].text);
        EXPECT_EQ(rules[i]->get_group(), TermNormalizer::GROUP_BV_FP);
        if (cat[i].guarded) guarded.insert(cat[i].position);
    }
    // The guarded positions are written out by hand, so adding, removing or moving a rule means
    // updating this set. The soundness test expects exactly the rules flagged here to stay silent
    // in division mode 1.
    EXPECT_EQ(guarded, (std::set<int>{5, 13, 14, 16, 20, 21, 23}));
    EXPECT_EQ(rules[33]->get_applicant(), SymbolTag::EQ);
    EXPECT_EQ(rules[34]->get_applicant(), SymbolTag::ITE);
}

// Runs the whole catalogue through the soundness harness once per division mode. The fire counts
// matter as much as the soundness check: a rule that never fires would pass without having been
// tested.
TEST(PreprocessingRules, SoundInBothDivisionModes) {
    using namespace testing_rw;
    for (int mode : {0, 1}) {
        TermManager tm;
        Configuration cfg;
        // The mode is set before the rules are created from these settings, so it holds however a
        // rule looks at it.
        cfg.theory.bv.div_by_zero_mode = mode;
        Rules rules = bv_rules(&cfg.theory.bv);
        const auto& cat = norm::bv_preprocessing_rule_catalogue();
        std::vector<RuleUnderTest> under;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            // The harness gets a borrowed pointer, while `rules` stays the owner and outlives the
            // call. The position and text come from the catalogue entry at the same index.
            under.push_back({rules[i].get(), cat[i].position, cat[i].text});
        }
        std::vector<long> fires = check_rule_soundness(tm, under, soundness_options_from_env());
        for (std::size_t i = 0; i < fires.size(); ++i) {
            // In mode 1 a guarded rule must not fire at all. In every other combination the count
            // must be above zero.
            if (mode == 1 && cat[i].guarded) {
                EXPECT_EQ(fires[i], 0) << cat[i].text;
            } else {
                EXPECT_GT(fires[i], 0) << cat[i].text;
            }
        }
    }
}

// Base fixture for the engine tests. Expected results are compared by pointer, which relies on the
// term manager giving back the same node for the same structure.
struct NormalizerTest : PropFixture {
    Configuration cfg;
    std::unique_ptr<TermNormalizer> engine;

    // Builds a fresh engine for the given simplification bits and replaces the previous one. The
    // returned reference is therefore valid only until the next make(), and settings such as the
    // division mode have to be in place before the call.
    TermNormalizer& make(int bits) {
        cfg.preprocessor.simplification = bits;
        engine = std::make_unique<TermNormalizer>(&tm);
        register_preprocessing_normalizations(&cfg, engine.get(), &stack);
        return *engine;
    }
    Term_ const* leq(Term_ const* a, Term_ const* b) { return tm.make_leq(a, b); }
    Term_ const* ite(Term_ const* c, Term_ const* a, Term_ const* b) {
        return tm.make_term_ite(c, a, b);
    }
};

// Checks exact results of the bit-vector rules inside an equation, including how division by the
// numeral zero depends on the mode.
TEST_F(NormalizerTest, BitVectorShapes) {
    Term_ const* p = var("p", Bool);
    Term_ const* q = var("q", Bool);
    Term_ const* a = bv("a", 8);
    Term_ const* b = bv("b", 8);
    Term_ const* w = bv("w", 8);
    Term_ const* z = bv("z", 8);
    struct Case {
        Term_ const* in;
        Term_ const* out;
        int mode;
    };
    // Both terms divide by a literal zero. In mode 0 the quotient becomes 255, all ones in 8 bits,
    // and the remainder becomes the dividend a; in mode 1 both stay as they are.
    Term_ const* udiv0 = raw([&] { return tm.make_bv_udiv(a, bvnum(0, 8)); });
    Term_ const* urem0 = raw([&] { return tm.make_bv_urem(a, bvnum(0, 8)); });
    // Examples: 3 + ite(p, 1, 2) becomes ite(p, 4, 5). The 16-bit 0x1234 compared with a
    // concatenation splits into 0x12 for the high part a and 0x34 for the low part b. In the last
    // case the addition moves into the inner ite, where 1 + 2 folds to 3 and 1 + z stays a sum.
    std::vector<Case> cases{
        {eq(raw([&] { return tm.make_bv_add(bvnum(3, 8), ite(p, bvnum(1, 8), bvnum(2, 8))); }), a),
         eq(ite(p, bvnum(4, 8), bvnum(5, 8)), a), 0},
        {eq(tm.make_bv_concat(a, b), bvnum(0x1234, 16)),
         And(eq(a, bvnum(0x12, 8)), eq(b, bvnum(0x34, 8))), 0},
        {eq(udiv0, b), eq(bvnum(255, 8), b), 0},
        {eq(urem0, b), eq(a, b), 0},
        {eq(udiv0, b), eq(udiv0, b), 1},
        {eq(urem0, b), eq(urem0, b), 1},
        {eq(raw([&] { return ite(q, tm.make_bv_add(bvnum(1, 8), ite(p, bvnum(2, 8), z)), w); }), a),
         eq(ite(q, ite(p, bvnum(3, 8), tm.make_bv_add(bvnum(1, 8), z)), w), a), 0},
    };
    for (const Case& c : cases) {
        cfg.theory.bv.div_by_zero_mode = c.mode;
        // 55 is 32 + 16 + 4 + 2 + 1, so of the six lowest bits just 8 is off, the one the global
        // conjunction tests switch on by themselves.
        EXPECT_EQ(make(55)(c.in), c.out) << c.in->to_shallow_str();
    }
}

// Fixes the exact output of the conjunction rules, including the cases they leave alone and the
// order in which the rebuilt conjuncts appear.
TEST_F(NormalizerTest, GlobalRulesExactShapes) {
    Term_ const* p = var("p", Bool);
    Term_ const* u = var("u", Bool);
    Term_ const* v = var("v", Bool);
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    Term_ const* z = var("z", Int);
    Term_ const* uv = And(u, v);
    // Builds the left-nested (a and b) and c through raw, so that the conjuncts reach the engine
    // in this order.
    auto and3 = [&](Term_ const* a, Term_ const* b, Term_ const* c) {
        return raw([&] { return tm.make_and(tm.make_and(a, b), c); });
    };
    struct Case {
        Term_ const* in;
        Term_ const* out;
    };
    // The first case needs both flattening and stripping of double negations: p sits outside while
    // the triple negation of p, which is Not(p), is nested. For the compound uv the order counts:
    // Not(uv) before uv gives false, uv before Not(uv) is left alone. The pair x <= y, y <= x
    // turns into x = y, placed last, and leaves a `true` where the pair stood. With x <= y and x
    // <= z there is no opposite pair, so nothing changes.
    std::vector<Case> cases{
        {And(p, And(u, Not(Not(Not(p))))), tm.make_false()},
        {And(p, Not(u)), And(p, Not(u))},
        {raw([&] { return tm.make_and(uv, Not(uv)); }), raw([&] { return tm.make_and(uv, Not(uv)); })},
        {raw([&] { return tm.make_and(Not(uv), uv); }), tm.make_false()},
        {and3(leq(x, y), leq(y, x), p), And(And(tm.make_true(), p), eq(x, y))},
        {And(leq(x, y), leq(x, z)), And(leq(x, y), leq(x, z))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make(8)(c.in), c.out) << c.in->to_shallow_str();
    }
    // The unpaired inequality is added back last.
    Term_ const* r = make(8)(and3(leq(x, y), leq(y, x), leq(x, z)));
    EXPECT_EQ(r->get_child(1), leq(x, z));
}

// Random conjunctions must keep their truth value under bit 8. The exact shapes are covered by the
// test above, so a different but equivalent result passes here.
TEST_F(NormalizerTest, GlobalRulesKeepTheTruthTable) {
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    // The atoms are few and related on purpose: x and y bound each other, and x is bounded by 0
    // from both sides, so contradictions and opposite inequalities turn up often.
    std::vector<Term_ const*> atoms{var("p", Bool), var("q", Bool), leq(x, y), leq(y, x),
                                    leq(x, num(0)), leq(num(0), x)};
    // The fixed seed makes a failing formula come back on the next run.
    std::mt19937 rng(5);
    TermEval ev(tm);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    auto literal = [&] {
        Term_ const* a = atoms[pick(atoms.size())];
        // One literal in three is negated.
        return pick(3) == 0 ? Not(a) : a;
    };
    for (int i = 0; i < 300; ++i) {
        Term_ const* f = literal();
        // The loop body runs one to five times and adds one or two literals each time, so a
        // formula has between 2 and 11 literals.
        for (int k = pick(5); k >= 0; --k) {
            Term_ const* g = pick(4) == 0 ? And(literal(), literal()) : literal();
            // The new part goes on a random side, which produces nests leaning left, right and
            // both ways instead of only the left-nested shape.
            f = raw([&] { return pick(2) ? tm.make_and(f, g) : tm.make_and(g, f); });
        }
        Term_ const* r = make(8)(f);
        EXPECT_TRUE(ev.for_all(ev.constants({f}), 2, [&] { return ev.holds(f) == ev.holds(r); }))
            << f->to_shallow_str();
    }
}

// Each bit must switch on its own family and no other. Bit 2 moves the negation into the ite but
// leaves the contradiction p and Not(p); bit 8 does the reverse; bit 1 leaves the bit-vector term
// alone.
TEST_F(NormalizerTest, BitsChooseTheFamilies) {
    Term_ const* p = var("p", Bool);
    Term_ const* a = bv("a", 4);
    Term_ const* contradiction = And(p, And(eq(a, bvnum(1, 4)), Not(p)));
    Term_ const* pushed = raw([&] { return tm.make_bv_neg(ite(p, a, bvnum(1, 4))); });
    Term_ const* f = eq(pushed, a);
    EXPECT_EQ(make(2)(contradiction), contradiction);
    EXPECT_NE(make(2)(f), f);
    EXPECT_EQ(make(8)(contradiction), tm.make_false());
    EXPECT_EQ(make(8)(f), f);
    EXPECT_EQ(make(1)(f), f);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Adds products and sums built through raw, so the grouping written in a test is the grouping the
// engine receives.
struct ChainTest : NormalizerTest {
    Term_ const* times(Term_ const* a, Term_ const* b) {
        return raw([&] { return tm.make_times(a, b); });
    }
    Term_ const* plus(Term_ const* a, Term_ const* b) {
        return raw([&] { return tm.make_plus(a, b); });
    }
};

// Products are flattened, their numerals multiplied together and the remaining factors sorted and
// regrouped evenly, so different groupings of the same factors end in one term.
TEST_F(ChainTest, CanonicalShapes) {
    Term_ const* a = var("a", Int);
    Term_ const* b = var("b", Int);
    Term_ const* c = var("c", Int);
    Term_ const* d = var("d", Int);
    Term_ const* x = var("x", Int);
    // The expected shapes list the factors by ascending id, so the test is meaningful only if the
    // constants were created in the order a, b, c, d.
    ASSERT_TRUE(a->get_id() < b->get_id() && b->get_id() < c->get_id() && c->get_id() < d->get_id());
    Term_ const* xx = tm.make_times(x, x);
    struct Case {
        Term_ const* in;
        Term_ const* out;
    };
    // ((c*a)*d)*b becomes (a*b)*(c*d). Numerals collapse to one leading coefficient, 2*(x*3) to
    // 6*x, and a purely numeric product to a number, 2*(5*3) to 30. Both ways of writing the
    // fourth power of x give xx*xx with one shared square. The last case has no product and must
    // come back unchanged.
    std::vector<Case> cases{
        {eq(times(times(times(c, a), d), b), num(0)),
         eq(tm.make_times(tm.make_times(a, b), tm.make_times(c, d)), num(0))},
        {eq(times(num(2), times(x, num(3))), a), eq(tm.make_times(num(6), x), a)},
        {eq(times(num(2), times(num(5), num(3))), a), eq(num(30), a)},
        {eq(times(x, times(x, times(x, x))), a), eq(tm.make_times(xx, xx), a)},
        {eq(times(times(x, x), times(x, x)), a), eq(tm.make_times(xx, xx), a)},
        {leq(a, plus(b, c)), leq(a, plus(b, c))},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(make(16)(k.in), k.out) << k.in->to_shallow_str();
    }
}

// Random products and sums over a few Int constants keep their value, and a product written in
// two groupings becomes one term.
TEST_F(ChainTest, ProductsKeepTheirValue) {
    std::vector<Term_ const*> vars{var("a", Int), var("b", Int), var("c", Int)};
    std::mt19937 rng(3);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    // Receives the leaves of the term under construction from left to right, those under sums
    // included. The second half of the test builds its own products from them.
    std::vector<Term_ const*> leaves;
    // A std::function rather than auto, because the lambda has to call itself.
    std::function<Term_ const*(int)> term = [&](int depth) -> Term_ const* {
        if (depth == 0 || pick(4) == 0) {
            // Three leaves in four are variables; the others are numerals from -2 to 2, so zero
            // and negative coefficients occur too.
            Term_ const* l = pick(4) ? vars[pick(3)] : num(pick(5) - 2);
            leaves.push_back(l);
            return l;
        }
        // The two sides are built in separate statements because the evaluation order of call
        // arguments is not fixed; this way the seed gives the same terms and leaf order
        // everywhere.
        Term_ const* l = term(depth - 1);
        Term_ const* r = term(depth - 1);
        return pick(3) ? times(l, r) : plus(l, r);
    };
    TermEval ev(tm);
    for (int i = 0; i < 150; ++i) {
        // Without this the leaves of earlier rounds would pile up in the products below.
        leaves.clear();
        Term_ const* t = term(4);
        Term_ const* f = leq(t, num(pick(7) - 3));
        Term_ const* r = make(16)(f);
        EXPECT_TRUE(ev.for_all(vars, 2, [&] { return ev.holds(f) == ev.holds(r); }))
            << f->to_shallow_str();
        // The same factors multiplied left to right and right to left.
        std::vector<Term_ const*> fs;
        for (Term_ const* l : leaves) {
            // Numerals are dropped, so the two regrouped products consist of variables only and
            // are unrelated to the value of t.
            if (!tm.is_number(l->get_symbol())) fs.push_back(l);
        }
        // With fewer than two factors there is no second grouping to compare.
        if (fs.size() < 2) continue;
        Term_ const* left = fs[0];
        for (std::size_t k = 1; k < fs.size(); ++k) left = times(left, fs[k]);
        Term_ const* right = fs.back();
        // The condition tests k and then decrements it, so the body sees size - 2 down to 0 and
        // the unsigned index never wraps inside it. For three factors this gives f0*(f1*f2),
        // against (f0*f1)*f2 on the left.
        for (std::size_t k = fs.size() - 1; k-- > 0;) right = times(fs[k], right);
        EXPECT_EQ(make(16)(eq(left, num(1))), make(16)(eq(right, num(1))));
    }
}

TEST_F(ChainTest, DistributivityIsBounded) {
    // Expansions feed each other, so a product is expanded only up to 4096 summand pairs.
    auto sum_of = [&](const std::string& base, int n) {
        Term_ const* s = var(base + "0", Int);
        for (int i = 1; i < n; ++i) s = plus(s, var(base + std::to_string(i), Int));
        return s;
    };
    // The two sizes sit on either side of the limit: 64 * 64 is exactly 4096 pairs and is
    // expanded, while 65 * 65 is 4225 and is not.
    for (int n : {64, 65}) {
        Term_ const* f = eq(times(sum_of("u", n), sum_of("v", n)), num(0));
        std::vector<Term_ const*> todo{make(16)(f)};
        // Shared subterms are counted once. The formula as built has around 260 nodes for either
        // size, so a count above 4096 can come only from expansion.
        hsh::HashSet<Term_ const*> seen;
        while (!todo.empty()) {
            Term_ const* u = todo.back();
            todo.pop_back();
            if (!seen.insert(u).second) continue;
            for (Term_ const* k : *u) todo.push_back(k);
        }
        // Expanded: one product node per monomial.
        EXPECT_EQ(seen.size() > 4096, n == 64) << n << " " << seen.size();
    }
    // A small product of sums is expanded and keeps its value.
    Term_ const* a = var("a", Int);
    Term_ const* b = var("b", Int);
    // Two summands times two summands are far below the limit. The inequality below shows that the
    // rule fired, and the evaluation that (a + 1) * (b + a) kept its value.
    Term_ const* f = eq(times(plus(a, num(1)), plus(b, a)), num(2));
    Term_ const* g = make(16)(f);
    EXPECT_NE(g, f);
    TermEval ev(tm);
    EXPECT_TRUE(ev.for_all({a, b}, 3, [&] { return ev.holds(f) == ev.holds(g); }));
}

// A nest 100000 products deep, which would exhaust the call stack if the engine recursed once per
// level. The test asks only that the call returns a term; the result is not evaluated.
TEST_F(ChainTest, DeepProductNest) {
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    Term_ const* t = x;
    for (int i = 0; i < 100000; ++i) t = times(t, i % 3 ? x : y);
    Term_ const* r = make(16)(leq(t, num(0)));
    EXPECT_NE(r, nullptr);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Array terms plus a small evaluator for them. The member initializers run in declaration order
// after the base fixture is built, so AI has to stay above A and B, which use it.
struct ArrayRuleTest : NormalizerTest {
    Type const* AI = tm.get_array_type(Int, Int);
    Term_ const* A = var("A", AI);
    Term_ const* B = var("B", AI);
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    Term_ const* z = var("z", Int);
    Term_ const* i = var("i", Int);
    Term_ const* p = var("p", Bool);
    Term_ const* C = nullptr;  // Boolean elements, made by the tests that allow them
    Term_ const* D = nullptr;
    Term_ const* wr(Term_ const* a, Term_ const* k, Term_ const* v) {
        return raw([&] { return tm.make_array_write(a, k, v); });
    }
    Term_ const* rd(Term_ const* a, Term_ const* k) {
        return raw([&] { return tm.make_array_read(a, k); });
    }

    // Value of an Int or Bool term over A[k] = 10 + k, B[k] = 20 + k, C[k] = k odd, D[k] = k < 2
    // and the assignment.
    std::map<Term_ const*, long> env;
    // Evaluates a term recursively, with truth values as 0 and 1. Numerals and the two truth
    // constants are handled before the tag switch; anything the switch doesn't know must be a
    // constant listed in env, or at() throws.
    long val(Term_ const* t) {
        QNumber q;
        if (tm.is_number(t->get_symbol(), &q)) return q.get_long();
        if (t == tm.make_true()) return 1;
        if (t == tm.make_false()) return 0;
        switch (tm.get_tag(t->get_symbol())) {
            case SymbolTag::ARRAY_READ:
                return read(t->get_child(0), val(t->get_child(1)));
            case SymbolTag::ITE:
                return val(t->get_child(0)) ? val(t->get_child(1)) : val(t->get_child(2));
            case SymbolTag::EQ:
                return val(t->get_child(0)) == val(t->get_child(1));
            case SymbolTag::AND:
                return val(t->get_child(0)) && val(t->get_child(1));
            case SymbolTag::OR:
                return val(t->get_child(0)) || val(t->get_child(1));
            case SymbolTag::IFF:
                return val(t->get_child(0)) == val(t->get_child(1));
            case SymbolTag::NOT:
                return !val(t->get_child(0));
            case SymbolTag::LEQ:
                return val(t->get_child(0)) <= val(t->get_child(1));
            default:
                return env.at(t);
        }
    }
    // Gives element k of an array term by walking down it. A write whose index evaluates to k
    // supplies its value, any other write is skipped, and an ite follows the branch its condition
    // selects. For example, element 2 of A with x written at 1 is A[2] = 12.
    long read(Term_ const* a, long k) {
        if (a == A) return 10 + k;
        if (a == B) return 20 + k;
        // The tests read at indices 0 to 3 only; for a negative k the remainder could be -1, which
        // is not a truth value.
        if (a == C) return k % 2;
        if (a == D) return k < 2;
        if (tm.is_array_write(a->get_symbol())) {
            return val(a->get_child(1)) == k ? val(a->get_child(2)) : read(a->get_child(0), k);
        }
        if (tm.is_term_ite(a->get_symbol())) {
            return val(a->get_child(0)) ? read(a->get_child(1), k) : read(a->get_child(2), k);
        }
        throw std::logic_error("no array value");
    }
};

// Exact results for writes and reads. Two indices count as different only when both are distinct
// numerals, so writes at k and j are kept.
TEST_F(ArrayRuleTest, Shapes) {
    Term_ const* k = var("k", Int);
    Term_ const* j = var("j", Int);
    Symbol const* f = tm.make_symbol("f", tm.get_function_type({AI}, Int));
    // Placing the array under an uninterpreted function shows what happens to a chain of writes by
    // itself, outside any read or array equation.
    auto F = [&](Term_ const* a) { return raw([&] { return tm.make_uninterpreted_function(f, {a}); }); };
    struct Case {
        Term_ const* in;
        Term_ const* out;
    };
    // Writes 1, 2, 1 over A lose the innermost one, since the outer write at 1 hides it and 2 is a
    // different numeral. A read at the symbolic i becomes nested ites that test the outermost
    // write first: i = 2 gives y, then i = 1 gives x, then A[i]. A read at k of a write at k gives
    // the value, although k is symbolic; a read at i of a write at k stays.
    std::vector<Case> cases{
        {eq(wr(A, num(1), x), wr(A, num(1), y)), eq(x, y)},
        {eq(wr(wr(A, num(1), x), num(1), y), B), eq(tm.make_array_write(A, num(1), y), B)},
        {eq(F(wr(wr(wr(A, num(1), x), num(2), y), num(1), z)), x),
         eq(tm.make_uninterpreted_function(f, {tm.make_array_write(tm.make_array_write(A, num(2), y), num(1), z)}), x)},
        {eq(F(wr(wr(A, k, x), j, y)), x), eq(F(wr(wr(A, k, x), j, y)), x)},
        {eq(rd(wr(wr(A, num(1), x), num(2), y), num(1)), z), eq(x, z)},
        {eq(rd(wr(A, num(2), y), num(1)), z), eq(tm.make_array_read(A, num(1)), z)},
        {eq(rd(wr(wr(A, num(1), x), num(2), y), i), z),
         eq(tm.make_term_ite(eq(i, num(2)), y,
                             tm.make_term_ite(eq(i, num(1)), x, tm.make_array_read(A, i))),
            z)},
        {eq(rd(tm.make_term_ite(p, wr(A, num(1), x), B), i), z),
         eq(tm.make_term_ite(p, tm.make_term_ite(eq(i, num(1)), x, tm.make_array_read(A, i)),
                             tm.make_array_read(B, i)),
            z)},
        {eq(rd(wr(A, k, x), k), z), eq(x, z)},
        {eq(rd(wr(A, k, x), i), z), eq(rd(wr(A, k, x), i), z)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make(4)(c.in), c.out) << c.in->to_shallow_str();
    }
    // Each replaced read is recorded; while recording is paused (model queries), none is.
    const std::size_t before = steps();
    Term_ const* q = eq(rd(wr(B, num(3), x), num(3)), y);
    {
        // The pause lasts for this inner block only. The rewriting itself still has to happen, as
        // the comparison with x = y shows.
        RewriteStack::Paused quiet(&stack);
        EXPECT_EQ(make(4)(q), eq(x, y));
    }
    EXPECT_EQ(steps(), before);
    // The same term goes through a new engine, so the step recorded here can't be hidden by a
    // result kept from the paused run.
    make(4)(q);
    EXPECT_EQ(steps(), before + 1);
}

// Random chains of writes and ites are read before and after rewriting, and the evaluator compares
// the two over a grid of assignments.
TEST_F(ArrayRuleTest, RandomChainsKeepTheirValue) {
    std::mt19937 rng(9);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    // A third of the indices are the symbolic i, the rest 0, 1 or 2. Since i runs from 0 to 3
    // below, it can hit any written index or, at 3, miss them all.
    auto index = [&]() -> Term_ const* { return pick(3) == 0 ? i : num(pick(3)); };
    auto value = [&]() -> Term_ const* { return pick(2) ? x : num(pick(4)); };
    std::function<Term_ const*(int)> array = [&](int depth) -> Term_ const* {
        if (depth == 0) return pick(2) ? A : B;
        if (pick(4) == 0) return raw([&] { return tm.make_term_ite(p, array(depth - 1), array(depth - 1)); });
        return wr(array(depth - 1), index(), value());
    };
    for (int n = 0; n < 200; ++n) {
        Term_ const* f = eq(rd(array(1 + pick(4)), index()), pick(2) ? rd(array(2), index()) : y);
        Term_ const* g = make(4)(f);
        for (long vi = 0; vi <= 3; ++vi) {
            for (long vx = 0; vx <= 2; ++vx) {
                for (long vp = 0; vp <= 1; ++vp) {
                    // 11 is A[1] and 21 is B[1], so the equation can also be true when the read
                    // falls through every write to a base array; 0 can match a written value.
                    for (long vy : {0L, 11L, 21L}) {
                        env = {{i, vi}, {x, vx}, {p, vp}, {y, vy}};
                        ASSERT_EQ(val(f), val(g)) << f->to_shallow_str();
                    }
                }
            }
        }
    }
}

TEST_F(ArrayRuleTest, BooleanElementReadsAreFormulas) {
    // Over Boolean elements a read of a write or of an if-then-else becomes a formula (no term
    // if-then-else is Boolean) with the read's truth value.
    tm.set_forbid_bool_args(false);
    // Stored in the fixture members, not in locals, because read() recognizes the base arrays by
    // these pointers.
    C = var("C", tm.get_array_type(Int, Bool));
    D = var("D", tm.get_array_type(Int, Bool));
    std::mt19937 rng(5);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    Term_ const* q = var("q", Bool);
    auto index = [&]() -> Term_ const* { return pick(3) == 0 ? i : num(pick(3)); };
    auto value = [&]() -> Term_ const* {
        return pick(3) == 0 ? q : (pick(2) ? tm.make_true() : tm.make_false());
    };
    std::function<Term_ const*(int)> array = [&](int depth) -> Term_ const* {
        if (depth == 0) return pick(2) ? C : D;
        if (pick(2) == 0) {
            Term_ const* c = pick(2) ? p : q;
            return raw([&] { return tm.make_term_ite(c, array(depth - 1), array(depth - 1)); });
        }
        return wr(array(depth - 1), index(), value());
    };
    for (int n = 0; n < 200; ++n) {
        Term_ const* f = rd(array(1 + pick(4)), index());
        if (pick(2)) f = tm.make_iff(f, rd(array(2), index()));
        Term_ const* g = make(4)(f);
        for (long vi = 0; vi <= 3; ++vi) {
            for (long vp = 0; vp <= 1; ++vp) {
                for (long vq = 0; vq <= 1; ++vq) {
                    env = {{i, vi}, {p, vp}, {q, vq}};
                    ASSERT_EQ(val(f), val(g)) << f->to_shallow_str();
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Builds sums of ite(c, 1, 0) terms, which count how many of the conditions hold.
struct PbTest : NormalizerTest {
    Term_ const* one(Term_ const* c) {
        return raw([&] { return tm.make_term_ite(c, num(1), num(0)); });
    }
    // A left-nested sum with one summand per condition; the list must not be empty, because the
    // first element starts the sum.
    Term_ const* sum(const std::vector<Term_ const*>& cs) {
        Term_ const* s = one(cs[0]);
        for (std::size_t i = 1; i < cs.size(); ++i) {
            s = raw([&] { return tm.make_plus(s, one(cs[i])); });
        }
        return s;
    }
    Term_ const* rawleq(Term_ const* a, Term_ const* b) {
        return raw([&] { return tm.make_leq(a, b); });
    }
};

// Compares the rewritten formula with the count for 1 to 10 conditions, with the bound on either
// side. The rule is called directly rather than through an engine.
TEST_F(PbTest, NetworksAgreeWithCounting) {
    std::vector<Term_ const*> conds;
    for (int i = 0; i < 10; ++i) conds.push_back(var("c" + std::to_string(i), Bool));
    norm::RewriteRule_pb_ite_sum rule;
    TermEval ev(tm);
    for (std::size_t n = 1; n <= conds.size(); ++n) {
        std::vector<Term_ const*> cs(conds.begin(), conds.begin() + n);
        Term_ const* s = sum(cs);
        // The bound runs from -2 to n + 2, so it also covers atoms that are true or false for
        // every assignment, such as a sum <= -1 or a sum <= n + 1.
        for (long k = -2; k <= static_cast<long>(n) + 2; ++k) {
            for (bool sum_left : {true, false}) {
                // The sum on the left says "at most k hold", the sum on the right "at least k
                // hold".
                Term_ const* atom = sum_left ? rawleq(s, num(k)) : rawleq(num(k), s);
                Term_ const* r = nullptr;
                ASSERT_TRUE(rule(&tm, atom, &r));
                EXPECT_TRUE(ev.for_all(cs, 0, [&] { return ev.holds(atom) == ev.holds(r); }))
                    << n << " " << k << " " << sum_left;
            }
        }
    }
}

TEST_F(PbTest, Shapes) {
    Term_ const* a = var("a", Bool);
    Term_ const* b = var("b", Bool);
    Term_ const* c = var("c", Bool);
    Term_ const* x = var("x", Int);
    Term_ const* s2 = sum({a, b});
    Term_ const* s3 = sum({a, b, c});
    norm::RewriteRule_pb_ite_sum rule;
    struct Case {
        Term_ const* in;
        Term_ const* out;  // null: not rewritten
    };
    // A coefficient other than 1, which the rule must refuse.
    Term_ const* two_a = raw([&] { return tm.make_term_ite(a, num(2), num(0)); });
    // A sum <= 0 forbids each condition, last one first. The bound 1L << 32 has only zeros in its
    // low 32 bits, so cutting it down to an int would turn a true atom into "none holds". The
    // fractional bound 3/2, the plain summand x and the coefficient 2 must leave the atom alone.
    std::vector<Case> cases{
        {rawleq(s2, num(0)), And(Not(b), Not(a))},
        {rawleq(s3, num(-1)), tm.make_false()},
        {rawleq(s3, num(7)), tm.make_true()},
        {rawleq(num(0), s3), tm.make_true()},
        {rawleq(s3, tm.make_number(QNumber(1L << 32))), tm.make_true()},
        {rawleq(s3, tm.make_number(QNumber(3, 2))), nullptr},
        {rawleq(raw([&] { return tm.make_plus(one(a), x); }), num(1)), nullptr},
        {rawleq(raw([&] { return tm.make_plus(one(a), two_a); }), num(1)), nullptr},
    };
    for (const Case& k : cases) {
        Term_ const* r = nullptr;
        // The return value says whether the atom was rewritten, and r is compared only in that
        // case.
        EXPECT_EQ(rule(&tm, k.in, &r), k.out != nullptr) << k.in->to_shallow_str();
        if (k.out) {
            EXPECT_EQ(r, k.out) << k.in->to_shallow_str();
        }
    }
}

}  // namespace
}  // namespace tarn
