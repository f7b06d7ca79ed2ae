// The LA solver's questions to the interpolation classifier during search: an equality over
// symbols of two groups is not split into inequalities (the split's atoms would be mixed),
// mixed integer equalities can be kept deferred, and a branch-and-bound cut over symbols of no
// single group gives way to the defining-constraint lemma.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "interpolation/classifier.h"
#include "sat/dpllsolver.h"
#include "terms/termmanager.h"
#include "theories/la/lasolverinterface.h"
#include "theories/laz/lazsolver.h"

namespace tarn {
namespace {

struct LaSearchHooks : ::testing::Test {
    Configuration cfg;
    TermManager tm;
    std::unique_ptr<DpllSolver> engine;
    std::unique_ptr<itp::AtomClassifier> cls;
    std::unique_ptr<LaSolverInterface> la;

    Term_ const* konst(const std::string& name, bool integer) {
        return tm.make_constant(
            tm.make_symbol(name, integer ? tm.get_int_type() : tm.get_real_type()));
    }
    Term_ const* n(int a) { return tm.make_number(a); }
    Term_ const* times(int a, Term_ const* t) { return tm.make_times(n(a), t); }
    // A fresh solver; with `itp`, a classifier whose group 0 holds `a_atoms` and group 1
    // `b_atoms`.
    void make(bool itp, const std::vector<Term_ const*>& a_atoms,
              const std::vector<Term_ const*>& b_atoms) {
        la.reset();
        cls.reset();
        engine.reset(new DpllSolver(&cfg.dpll, &tm));
        la.reset(new LaSolverInterface(&cfg.theory.la, &tm));
        if (!itp) return;
        cls.reset(new itp::AtomClassifier);
        cls->dpll_solver = engine.get();
        cls->new_group_index();
        cls->new_group_index();
        for (int g = 0; g < 2; ++g) {
            for (Term_ const* a : g == 0 ? a_atoms : b_atoms) {
                int v;
                engine->make_proxy(a, &v);
                cls->add_atom(v, g);
            }
        }
        cls->set_A_groups({0});
        la->set_classifier(cls.get());
    }
    // Tells the atoms and assumes the literals at a new level; the complete check's answer.
    bool assume(const std::vector<TheoryLit>& lits) {
        for (TheoryLit l : lits) la->tell_atom(l.atom());
        la->push_backtrack_point();
        la->new_decision_level();
        bool ok = true;
        for (TheoryLit l : lits) ok = ok && la->assume(l);
        return ok && la->check(false);
    }
    // The pending split lemma's equality, or null.
    Term_ const* split_lemma() {
        if (!la->has_lemmas()) return nullptr;
        std::vector<TheoryLit> clause;
        TheorySolver::LemmaInfo info = la->get_lemma(clause);
        return clause.size() == 3 ? info.term : nullptr;
    }
};

// x is A's, y is B's and z is shared: x = y is mixed, x = z and y = z are not.
TEST_F(LaSearchHooks, MixedEqualitiesAreNotSplit) {
    for (bool integer : {false, true}) {
        Term_ const* x = konst(integer ? "xi" : "x", integer);
        Term_ const* y = konst(integer ? "yi" : "y", integer);
        Term_ const* z = konst(integer ? "zi" : "z", integer);
        const std::vector<Term_ const*> A{tm.make_leq(x, z)}, B{tm.make_leq(y, z)};
        struct Row {
            Term_ const* eq;
            bool itp;
            bool split;
        } rows[] = {
            {tm.make_equal(x, y), false, true},
            {tm.make_equal(x, y), true, false},
            {tm.make_equal(x, z), true, true},
            {tm.make_equal(y, tm.make_plus(z, n(1))), true, true},
        };
        for (const Row& r : rows) {
            make(r.itp, A, B);
            // The equality is assumed false: a split equality answers with its lemma, a kept
            // one is a disequality of the simplex.
            EXPECT_TRUE(assume({TheoryLit(r.eq, true)}));
            EXPECT_EQ(split_lemma(), r.split ? r.eq : nullptr)
                << r.eq->to_str() << " itp " << r.itp << " int " << integer;
        }
    }
}

// A mixed integer equality waits in the deferred list; check_split_eqs moves it to splitting
// unless theory.la.interpolation_laz_split_mixed_eq is off.
TEST_F(LaSearchHooks, MixedIntegerEqualitiesStayDeferredWhenAsked) {
    cfg.theory.la.split_rat_eq = false;
    Term_ const* x = konst("x", true);
    Term_ const* y = konst("y", true);
    Term_ const* z = konst("z", true);
    Term_ const* e = tm.make_equal(x, y);
    for (bool split_mixed : {true, false}) {
        cfg.theory.la.interpolation_laz_split_mixed_eq = split_mixed;
        make(true, {tm.make_leq(x, z)}, {tm.make_leq(y, z)});
        la->notify_interface_term(x);
        la->tell_atom(e);
        EXPECT_FALSE(split_lemma());
        // Two complete checks: the first moves deferred equalities, the second queues them.
        EXPECT_TRUE(assume({TheoryLit(tm.make_leq(x, z), false)}));
        EXPECT_TRUE(la->check(false));
        EXPECT_EQ(split_lemma(), split_mixed ? e : nullptr) << split_mixed;
    }
}

// Branch and bound in cut mode 1 with a classifier. 1 <= 3x - 3y <= 2 (one group) has no
// integer point and its cut, over x - y, fits the group: the cut is split. x + 2z = 1 (A) and
// x + 2y = 0 (B), as pairs of bounds, give the cut 2z - 2y = 1 over z of A and y of B, which
// no group takes: the lemma is the defining constraint's, over one side's own term.
TEST_F(LaSearchHooks, CutOverTwoGroupsGivesTheDefiningConstraintLemma) {
    cfg.theory.la.laz_internal_branch_and_bound = false;
    Term_ const* x = konst("x", true);
    Term_ const* y = konst("y", true);
    Term_ const* z = konst("z", true);
    Term_ const* d = tm.make_plus(times(3, x), times(-3, y));
    Term_ const* xz = tm.make_plus(x, times(2, z));
    Term_ const* xy = tm.make_plus(x, times(2, y));
    const std::vector<Term_ const*> one{tm.make_leq(n(1), d), tm.make_leq(d, n(2))};
    const std::vector<Term_ const*> a{tm.make_leq(n(1), xz), tm.make_leq(xz, n(1))};
    const std::vector<Term_ const*> b{tm.make_leq(n(0), xy), tm.make_leq(xy, n(0))};
    for (bool same_group : {true, false}) {
        cfg.theory.la.laz_cuts_from_proofs_mode = 0;
        std::vector<TheoryLit> lits;
        if (same_group) {
            make(true, one, {tm.make_leq(x, n(9))});
            for (Term_ const* t : one) lits.push_back(TheoryLit(t, false));
        } else {
            make(true, a, b);
            for (Term_ const* t : a) lits.push_back(TheoryLit(t, false));
            for (Term_ const* t : b) lits.push_back(TheoryLit(t, false));
        }
        ASSERT_TRUE(assume(lits));
        laz::Solver* s = la->get_laz_solver();
        ASSERT_NE(s, nullptr);
        cfg.theory.la.laz_cuts_from_proofs_mode = 1;
        hsh::HashSet<TheoryLit> ignore;
        ASSERT_TRUE(s->branch_and_bound(ignore, cls.get()));
        std::vector<Term_ const*> clause;
        bool extended = false;
        ASSERT_TRUE(s->get_branch_and_bound_clause(&clause, &extended));
        EXPECT_TRUE(extended);
        EXPECT_EQ(clause.size(), same_group ? 2u : 3u) << same_group;
        for (Term_ const* l : clause) EXPECT_FALSE(cls->term_is_mixed(l)) << l->to_str();
        // Without the classifier the cut is split whatever its symbols.
        if (!same_group) {
            make(false, {}, {});
            cfg.theory.la.laz_cuts_from_proofs_mode = 0;
            ASSERT_TRUE(assume(lits));
            cfg.theory.la.laz_cuts_from_proofs_mode = 1;
            ASSERT_TRUE(la->get_laz_solver()->branch_and_bound(ignore, nullptr));
            ASSERT_TRUE(la->get_laz_solver()->get_branch_and_bound_clause(&clause, &extended));
            EXPECT_EQ(clause.size(), 2u);
        }
    }
}

}  // namespace
}  // namespace tarn
