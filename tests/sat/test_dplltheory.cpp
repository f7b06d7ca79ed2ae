// The SAT engine driving a theory through the theory-manager interface, with a small mock
// theory in place of the real manager.
#include <algorithm>

#include "satfixture.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;

// A theory over the variables below `atoms` that forbids some pairs of atoms from being true
// together, may imply one literal from another (explaining only when forced), and hands out
// queued lemmas.
class MockTheory : public dpll::TheoryManagerInterface {
  public:
    explicit MockTheory(DpllSolver& s, int atoms) : s(s), atoms(atoms) {}

    std::vector<std::pair<Lit, Lit>> forbidden;  // not both true
    std::vector<std::pair<Lit, Lit>> implies;    // first true -> second true
    std::vector<std::vector<Lit>> lemma_queue;
    int model_found_backjumps = 0;  // how often boolean_model_found sends back

    std::vector<std::pair<Lit, int>> assumed;  // literal, decision level when assumed
    std::vector<std::pair<const Term_*, int>> told, retracted;
    std::vector<unsigned> retracted_lemmas;
    int forced_explanations = 0, declined_explanations = 0, model_found_calls = 0;
    unsigned next_lemma = 1;

    AtomKind atom_kind(int var) const override {
        return var < atoms ? AtomKind::Theory : AtomKind::Boolean;
    }
    void tell_atom(const Term_* t, int var) override { told.emplace_back(t, var); }
    void retract_atom(const Term_* t, int var) override { retracted.emplace_back(t, var); }
    void new_decision_level() override {}
    void cancel_until(int level) override {
        while (!assumed.empty() && assumed.back().second > level) assumed.pop_back();
        in_conflict = false;
    }
    void do_assume(Lit lit, bool) override {
        assumed.emplace_back(lit, s.get_level(dpll::var(lit)));
        for (const auto& f : forbidden) {
            if (holds(f.first) && holds(f.second)) {
                in_conflict = true;
                conflict_lits = {f.first, f.second};
            }
        }
    }
    bool check_approx() override { return !in_conflict; }
    bool check_complete() override { return !in_conflict; }
    bool conflict() override { return in_conflict; }
    void get_conflict(std::vector<Lit>& out) override { out = conflict_lits; }
    Lit get_next_implied() override {
        for (const auto& im : implies) {
            if (holds(im.first) && s.value_lit(im.second) == l_Undef) return im.second;
        }
        return dpll::lit_Undef;
    }
    bool get_explanation(Lit lit, bool required, std::vector<Lit>& out) override {
        if (!required) {
            ++declined_explanations;
            return false;
        }
        ++forced_explanations;
        for (const auto& im : implies) {
            if (im.second == lit) out.push_back(im.first);
        }
        return true;
    }
    bool has_lemmas() override { return !lemma_queue.empty(); }
    unsigned get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) override {
        out = lemma_queue.front();
        lemma_queue.erase(lemma_queue.begin());
        *ghost = false;
        *permanent = false;
        return next_lemma++;
    }
    void retract_lemma(unsigned id) override { retracted_lemmas.push_back(id); }
    dpll::proof::TheoryProof* get_conflict_proof() override { return nullptr; }
    dpll::proof::TheoryProof* get_implied_proof(Lit) override { return nullptr; }
    dpll::proof::TheoryProof* get_lemma_proof(unsigned) override { return nullptr; }
    int boolean_model_found() override {
        ++model_found_calls;
        return model_found_backjumps-- > 0 ? 0 : -1;
    }
    void build_model() override {}
    void push_backtrack_point() override {}
    void pop_backtrack_point() override {}

  private:
    bool holds(Lit l) const {
        for (const auto& a : assumed) {
            if (a.first == l) return true;
        }
        return false;
    }

    DpllSolver& s;
    int atoms;
    bool in_conflict = false;
    std::vector<Lit> conflict_lits;
};

const dpll::Clause* find_theory_clause(const DpllSolver& s, std::vector<Lit> lits) {
    std::sort(lits.begin(), lits.end());
    for (const auto* list : {&s.get_learnts(), &s.get_clauses(), &s.get_stored_tlemmas()}) {
        for (const dpll::Clause* c : *list) {
            std::vector<Lit> cl(c->begin(), c->end());
            std::sort(cl.begin(), cl.end());
            if (c->theory() && cl == lits) return c;
        }
    }
    return nullptr;
}

TEST(DpllTheory, ForbiddenPairBecomesALearntTheoryConflict) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    MockTheory th(s, 2);
    s.set_theory_manager(&th);
    new_vars(s, 3);
    const Lit a = mk_lit(0), b = mk_lit(1), x = mk_lit(2);
    th.forbidden.emplace_back(a, b);
    Cnf cnf = {{a, x}, {b, x}};
    add_all(s, cnf);
    s.set_polarity(0, l_True);
    s.set_polarity(1, l_True);
    s.set_polarity(2, l_False);

    ASSERT_TRUE(s.solve());
    EXPECT_GE(s.get_stats().theory_conflicts, 1u);
    EXPECT_NE(nullptr, find_theory_clause(s, {neg(a), neg(b)}));
    EXPECT_FALSE(s.get_model_value(0) == l_True && s.get_model_value(1) == l_True);
    EXPECT_TRUE(model_satisfies(s, cnf));

    // Both atoms forced: the theory conflict lies at level 0.
    Cnf units = {{a}, {b}};
    add_all(s, units);
    EXPECT_FALSE(s.solve());
    EXPECT_EQ(0, s.get_unsat_depth());
}

TEST(DpllTheory, LazyExplanationIsBuiltWhenAnalysisNeedsIt) {
    Configuration conf;
    conf.dpll.store_tlemmas = true;  // keeps the explanation after level-0 simplification
    DpllSolver s(&conf.dpll, nullptr);
    MockTheory th(s, 2);
    s.set_theory_manager(&th);
    new_vars(s, 3);
    const Lit a = mk_lit(0), c = mk_lit(1), d = mk_lit(2);
    th.implies.emplace_back(a, c);
    Cnf cnf = {{neg(c), d}, {neg(c), neg(d), neg(a)}};
    add_all(s, cnf);
    s.set_polarity(0, l_True);

    ASSERT_TRUE(s.solve());
    EXPECT_EQ(l_False, s.get_model_value(0));
    EXPECT_GE(s.get_stats().theory_propagations, 1u);
    EXPECT_GE(th.declined_explanations, 1);
    EXPECT_GE(th.forced_explanations, 1);
    EXPECT_NE(nullptr, find_theory_clause(s, {c, neg(a)}));
}

TEST(DpllTheory, LemmasAndAtomsLeaveWithTheirFrame) {
    TermManager tm;
    Configuration conf;
    DpllSolver s(&conf.dpll, &tm);
    MockTheory th(s, 1000);
    s.set_theory_manager(&th);
    const Term_* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    const Term_* q = tm.make_constant(tm.make_symbol("q", tm.get_bool_type()));

    int vp = -1, again = -1;
    EXPECT_TRUE(s.make_proxy(p, &vp));
    EXPECT_FALSE(s.make_proxy(p, &again));
    EXPECT_EQ(vp, again);
    EXPECT_EQ(1u, th.told.size());
    EXPECT_EQ(vp, s.proxy_for_term(p));
    EXPECT_EQ(p, s.term_for_proxy(vp));

    const int point = s.push_backtrack_point();
    int vq = -1;
    s.make_proxy(q, &vq);
    EXPECT_GT(vq, point);
    // A lemma over an atom of the frame is guarded by the frame's point.
    th.lemma_queue.push_back({mk_lit(vp), mk_lit(vq)});
    th.model_found_backjumps = 1;
    ASSERT_TRUE(s.solve());
    EXPECT_GE(th.model_found_calls, 2);
    const dpll::Clause* lemma = find_theory_clause(s, {mk_lit(vp), mk_lit(vq), neg(mk_lit(point))});
    ASSERT_NE(nullptr, lemma);
    EXPECT_TRUE(lemma->learnt());

    s.pop_backtrack_point();
    EXPECT_EQ(std::vector<unsigned>{1}, th.retracted_lemmas);
    ASSERT_EQ(1u, th.retracted.size());
    EXPECT_EQ(q, th.retracted[0].first);
    EXPECT_EQ(-1, s.proxy_for_term(q));
    EXPECT_EQ(vp, s.proxy_for_term(p));
    EXPECT_EQ(point, s.next_var());

    // Without a frame a lemma needs no guard.
    th.lemma_queue.push_back({neg(mk_lit(vp))});
    ASSERT_TRUE(s.solve());
    EXPECT_EQ(l_False, s.get_model_value(vp));
}

TEST(DpllTheory, RandomTheoryConflictsAgreeWithBruteForce) {
    // A theory forbidding random pairs is the same as the binary clauses (~a ~b): compare.
    std::mt19937 rng(3);
    for (std::uint32_t seed = 0; seed < 80; ++seed) {
        const int vars = 10;
        Cnf cnf = random_ksat(vars, 25, 3, seed);
        Configuration conf;
        conf.dpll.store_tlemmas = seed % 2 == 1;
        DpllSolver s(&conf.dpll, nullptr);
        MockTheory th(s, vars);
        s.set_theory_manager(&th);
        new_vars(s, vars);
        add_all(s, cnf);
        Cnf with_pairs = cnf;
        for (int k = 0; k < 6; ++k) {
            Lit a = mk_lit(rng() % vars, rng() & 1), b = mk_lit(rng() % vars, rng() & 1);
            if (dpll::var(a) == dpll::var(b)) continue;
            th.forbidden.emplace_back(a, b);
            with_pairs.push_back({neg(a), neg(b)});
        }
        const bool sat = s.solve();
        ASSERT_EQ(brute_force(with_pairs, vars), sat) << "seed " << seed;
        if (sat) {
            ASSERT_TRUE(model_satisfies(s, with_pairs)) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace tarn
