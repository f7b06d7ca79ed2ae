/*
 * Checks two negation normal forms by expected terms, truth tables and very deep input. The full
 * form pushes negations down to the atoms and expands equivalences; the partial form keeps an
 * equivalence that is reached from the top through conjunctions alone and has a constant on one
 * side. Expected terms are compared by pointer, which relies on equal terms being shared, and
 * random formulas are compared with their results under all 32 assignments of five atoms.
 */
#include <functional>
#include <vector>

#include "boolfixture.h"
#include "preprocessing/nnfgenerator.h"
#include "randomformulas.h"

namespace tarn {
namespace {

struct Nnf : BoolFixture {
    NNFGenerator nnf{&tm};

    // The expansion of (iff l r) in normal form, given the normal forms of (not l), (not r).
    Term_ const* Expanded(Term_ const* l, Term_ const* r, Term_ const* nl, Term_ const* nr) {
        // The negated sides come in ready-made, because the normal form of (not r) is not Not(r)
        // when r is a connective: for r = (and c d) it is Or(Not(c), Not(d)).
        return And(Or(nl, r), Or(nr, l));
    }
    Term_ const* Expanded(Term_ const* l, Term_ const* r) { return Expanded(l, r, Not(l), Not(r)); }
    // Whether every `not` sits on a leaf and no `iff` is left among the connectives.
    bool in_nnf(Term_ const* t) {
        // The walk ends at anything that is not a connective, so a negated conjunction inside an
        // atom is allowed.
        std::vector<Term_ const*> todo{t};
        while (!todo.empty()) {
            Term_ const* n = todo.back();
            todo.pop_back();
            Symbol const* s = n->get_symbol();
            if (s == tm.get_iff_symbol()) return false;
            if (s == tm.get_not_symbol()) {
                Symbol const* cs = n->get_child(0)->get_symbol();
                if (cs == tm.get_and_symbol() || cs == tm.get_or_symbol() ||
                    cs == tm.get_not_symbol() || cs == tm.get_iff_symbol())
                    return false;
            } else if (s == tm.get_and_symbol() || s == tm.get_or_symbol()) {
                todo.push_back(n->get_child(0));
                todo.push_back(n->get_child(1));
            }
        }
        return true;
    }
};

TEST_F(Nnf, BothFormsOnTheListedShapes) {
    // The negated conjunction sits in the condition of a term inside an atom. Both forms work only
    // on the connectives around atoms, so it must come through untouched.
    Term_ const* ite_atom = tm.make_equal(tm.make_term_ite(Not(And(a, Not(b))), x, x), x);
    struct Case {
        Term_ const* in;
        Term_ const* partial;
        Term_ const* full;
    } cases[] = {
        {Not(And(a, Not(b))), Or(Not(a), b), Or(Not(a), b)},
        {Not(Not(a)), a, a},
        {Iff(a, b), Iff(a, b), Expanded(a, b)},
        {Or(Iff(a, b), c), Or(Expanded(a, b), c), Or(Expanded(a, b), c)},
        {And(Iff(a, And(c, d)), e), And(Iff(a, And(c, d)), e),
         And(Expanded(a, And(c, d), Not(a), Or(Not(c), Not(d))), e)},
        {Iff(And(a, b), Or(c, d)),
         Expanded(And(a, b), Or(c, d), Or(Not(a), Not(b)), And(Not(c), Not(d))),
         Expanded(And(a, b), Or(c, d), Or(Not(a), Not(b)), And(Not(c), Not(d)))},
        // A top-level equivalence keeps its constant side, its other side is normalised.
        {Iff(Not(Or(c, d)), a), Iff(And(Not(c), Not(d)), a),
         Expanded(And(Not(c), Not(d)), a, Or(c, d), Not(a))},
        // Below a negation the mark is lost.
        {Not(Iff(a, b)), Or(And(a, Not(b)), And(b, Not(a))), Or(And(a, Not(b)), And(b, Not(a)))},
        {ite_atom, ite_atom, ite_atom},
        {Not(ite_atom), Not(ite_atom), Not(ite_atom)},
        {Not(tm.make_true()), Not(tm.make_true()), Not(tm.make_true())},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.in->to_str());
        EXPECT_EQ(k.partial, nnf.apply_partial(k.in));
        EXPECT_EQ(k.full, nnf(k.in));
    }
}

TEST_F(Nnf, KeptEquivalenceSharedUnderANegation) {
    // The kept (iff a b) is also used negated; the negative occurrence must be expanded.
    Term_ const* i = Iff(a, b);
    // Both uses of i are the same shared term, so a result remembered for the term alone would be
    // wrong for one of them.
    Term_ const* f = And(Or(Not(i), c), i);
    Term_ const* r = nnf.apply_partial(f);
    EXPECT_EQ(And(Or(Or(And(a, Not(b)), And(b, Not(a))), c), i), r);
}

TEST_F(Nnf, RandomFormulasKeepTheirTruthTable) {
    std::vector<Term_ const*> atoms{a, b, c, d, e};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomFormulas gen(tm, atoms, seed);
        Term_ const* f = gen.make(6);
        // Every third formula gets two equivalences that the partial form may keep, one with the
        // constant on the left and one with it on the right.
        if (seed % 3 == 0) f = And(Iff(a, gen.make(4)), And(f, Iff(gen.make(3), b)));
        Term_ const* full = nnf(f);
        Term_ const* part = nnf.apply_partial(f);
        ASSERT_TRUE(in_nnf(full)) << f->to_str();
        for (unsigned m = 0; m < 32; ++m) {
            const bool want = gen.eval(f, m);
            ASSERT_EQ(want, gen.eval(full, m)) << f->to_str();
            ASSERT_EQ(want, gen.eval(part, m)) << f->to_str();
        }
    }
}

TEST_F(Nnf, DeepFormulasNeedNoCallStack) {
    Term_ const* conj = a;
    Term_ const* negs = b;
    for (int i = 0; i < 1000000; ++i) {
        conj = And(conj, i % 2 ? c : Not(Iff(d, e)));
        if (i < 200000) negs = Not(Or(negs, c));
    }
    Term_ const* r = nnf.apply_partial(conj);
    EXPECT_EQ(tm.get_and_symbol(), r->get_symbol());
    EXPECT_EQ(c, r->get_child(1));
    // 200000 negations: an even count, so the innermost b stays positive.
    Term_ const* n = nnf(negs);
    for (int i = 0; i < 200000; ++i) {
        // The outermost negation turns its disjunction into a conjunction, the next one cancels
        // out for the level below, and so the connectives alternate.
        ASSERT_EQ(i % 2 ? tm.get_or_symbol() : tm.get_and_symbol(), n->get_symbol());
        n = n->get_child(0);
    }
    EXPECT_EQ(b, n);
}

}  // namespace
}  // namespace tarn
