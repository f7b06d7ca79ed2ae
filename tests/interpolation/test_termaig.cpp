/*
 * Sends Boolean formulas through TermAigSimplifier and checks what comes back: exact terms for
 * small local rules, variable numbers that hold over several calls, equal truth values for random
 * formulas, and a result at all for a very deep one. Formulas and expected results are built in
 * the one term manager of the fixture's vocabulary, so exact results are compared by pointer. A
 * simplifier keeps its variable numbering between calls, and that numbering decides the operand
 * order of its results.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "interpolation/itpcheck.h"
#include "interpolation/termaig.h"
#include "theories/euf/euf_terms.h"

namespace tarn {
namespace {

struct TermAig : ::testing::Test {
    euftest::Vocabulary v;
    TermManager& tm = v.tm;
    std::vector<Term_ const*> b;
    TermAig() {
        for (int i = 0; i < 12; ++i) {
            b.push_back(
                tm.make_constant(tm.make_symbol("b" + std::to_string(i), tm.get_bool_type())));
        }
    }
    Term_ const* AND(Term_ const* x, Term_ const* y) { return tm.make_and(x, y); }
    Term_ const* OR(Term_ const* x, Term_ const* y) { return tm.make_or(x, y); }
    Term_ const* NOT(Term_ const* x) { return tm.make_not(x); }
    // Descends only through and, or and not; an iff inside a theory atom or a term if-then-else is
    // not found. Shared sub-terms are walked again on each path, which is affordable only for
    // small formulas.
    bool has_iff(Term_ const* f) {
        std::vector<Term_ const*> stack{f};
        while (!stack.empty()) {
            Term_ const* t = stack.back();
            stack.pop_back();
            if (t->get_symbol() == tm.get_iff_symbol()) return true;
            if (t->get_symbol() == tm.get_and_symbol() || t->get_symbol() == tm.get_or_symbol() ||
                t->get_symbol() == tm.get_not_symbol()) {
                for (Term_ const* c : *t) stack.push_back(c);
            }
        }
        return false;
    }
};

TEST_F(TermAig, LocalRulesAndShapes) {
    Term_ const *x = b[0], *a = b[1], *c = b[2];
    Term_ const* T = tm.make_true();
    Term_ const* F = tm.make_false();
    // A theory atom and a term if-then-else inside an atom are leaves: the same objects.
    Term_ const* atom = v.eq(v.f(v.a), v.b);
    Term_ const* ite_atom = v.p(tm.make_term_ite(AND(a, c), v.a, v.b));
    struct Row {
        Term_ const* in;
        Term_ const* out;
    } rows[] = {
        {T, T},
        {F, F},
        {AND(x, F), F},
        {OR(x, T), T},
        {NOT(NOT(x)), x},
        {AND(x, x), x},
        {OR(x, x), x},
        {AND(atom, NOT(NOT(atom))), atom},
        {OR(ite_atom, F), ite_atom},
        {AND(x, NOT(x)), F},
    };
    for (const Row& r : rows) {
        // A new simplifier for each row keeps the numbering of one row from changing the operand
        // order of the next.
        TermAigSimplifier s(&tm, nullptr);
        EXPECT_EQ(s(r.in), r.out) << r.in->to_str();
    }
    // The operands follow the graph's node order: the last child is translated first.
    TermAigSimplifier s(&tm, nullptr);
    EXPECT_EQ(s(NOT(AND(NOT(a), NOT(c)))), OR(c, a));
    // With operands that are not negated, the negated conjunction stays a not over an and; it is
    // not turned into an or of negations.
    Term_ const* nand = s(NOT(AND(a, c)));
    ASSERT_EQ(nand->get_symbol(), tm.get_not_symbol());
    EXPECT_EQ(nand->get_child(0)->get_symbol(), tm.get_and_symbol());
}

TEST_F(TermAig, VariablesAreNumberedOnceAcrossCalls) {
    TermAigSimplifier s(&tm, nullptr);
    const unsigned long e = s.aig_var(b[3]);
    EXPECT_EQ(s.aig_var(b[3]), e);
    // b3 already has variable 1 from the direct call, so this formula only adds b4 as variable 2.
    s(AND(b[4], b[3]));
    EXPECT_EQ(s.aig_var(b[3]), e);
    EXPECT_EQ(s.aig_term(1), b[3]);
    EXPECT_EQ(s.aig_term(2), b[4]);
    EXPECT_EQ(s.term2aig(AND(b[4], b[3])), s.term2aig(AND(b[3], b[4])));
    EXPECT_NE(s.aig2str(e).find("1 --> b3"), std::string::npos) << s.aig2str(e);
}

// Random formulas come back equivalent (by truth table) and without iff.
TEST_F(TermAig, RandomFormulasKeepTheirMeaning) {
    std::mt19937 rng(7);
    itptest::Evaluator eval(tm, b);
    std::function<Term_ const*(int)> gen = [&](int depth) -> Term_ const* {
        if (depth == 0 || rng() % 4 == 0) {
            const unsigned k = rng() % 14;
            // Values 0 to 11 fold onto b0 to b4, so at most five constants occur; 12 and 13 give
            // the two truth constants.
            return k == 12 ? tm.make_true() : k == 13 ? tm.make_false() : b[k % 5];
        }
        // Drawn in its own statement: two gen calls as arguments of one call have no fixed order,
        // and the formulas of a seed could then differ between compilers.
        Term_ const* x = gen(depth - 1);
        switch (rng() % 4) {
            case 0:
                return NOT(x);
            case 1:
                return AND(x, gen(depth - 1));
            case 2:
                return OR(x, gen(depth - 1));
            default:
                return tm.make_iff(x, gen(depth - 1));
        }
    };
    for (int i = 0; i < 300; ++i) {
        Term_ const* f = gen(5);
        TermAigSimplifier s(&tm, nullptr);
        Term_ const* g = s(f);
        EXPECT_EQ(eval(g), eval(f)) << f->to_str() << " became " << g->to_str();
        EXPECT_FALSE(has_iff(g)) << g->to_str();
    }
}

TEST_F(TermAig, DeepFormulasNeedNoDeepStack) {
    Term_ const* f = b[0];
    // The nested formula is the second child at even steps and the first at odd ones, so the depth
    // runs through both operand positions: b0, then OR(b1, b0), then AND(OR(b1, b0), b2).
    for (int i = 0; i < 200000; ++i) f = i % 2 ? AND(f, b[1 + i % 7]) : OR(b[1 + i % 7], f);
    TermAigSimplifier s(&tm, nullptr);
    Term_ const* g = s(f);
    EXPECT_NE(g, nullptr);
}

}  // namespace
}  // namespace tarn
