// The SAT engine driving a theory through the theory-manager interface, with a small mock
// theory in place of the real manager.
#include <algorithm>
#include <functional>
#include <string>

#include "mocktheory.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;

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

TEST(DpllTheory, SingleLiteralTheoryConflictIsAFactNeverAttached) {
    for (const bool proofs : {false, true}) {
        Configuration conf;
        conf.proof_generation = proofs;
        DpllSolver s(&conf.dpll, nullptr);
        MockTheory th(s, 1);
        s.set_theory_manager(&th);
        new_vars(s, 2);
        const Lit a = mk_lit(0), x = mk_lit(1);
        th.forbidden.emplace_back(a, a);  // the theory refutes a on its own
        s.set_polarity(0, l_True);
        add_all(s, {{a, x}});
        ASSERT_TRUE(s.solve()) << proofs;
        EXPECT_EQ(1u, s.get_stats().theory_conflicts);
        EXPECT_EQ(l_False, s.get_model_value(0));
        EXPECT_EQ(0, s.get_level(0));
        EXPECT_TRUE(s.get_learnts().empty());
        const dpll::Clause* unit = s.get_reason(0);
        if (!proofs) {
            EXPECT_EQ(nullptr, unit);
            continue;
        }
        // Held by the proof-only list and by its proof, nothing else.
        ASSERT_NE(nullptr, unit);
        EXPECT_EQ(1u, unit->size());
        EXPECT_EQ(2u, unit->refs());
        add_all(s, {{a}});
        EXPECT_FALSE(s.solve());
        EXPECT_TRUE(s.check_unsat_proof(s.get_unsat_proof(), nullptr));
    }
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

TEST(DpllTheory, LemmaGuardIsThePointOfItsNewestVariableOrTheNewestForGhostLemmas) {
    struct Case {
        bool filter, ghost_flag, old_vars_only;
        int guard;  // index of the guarding point, -1 for none
    };
    const Case cases[] = {
        {false, false, false, 1}, {true, false, false, 1},  {false, true, false, 1},
        {true, true, false, 2},   {false, false, true, -1}, {true, true, true, 2},
    };
    for (const Case& c : cases) {
        Configuration conf;
        conf.dpll.ghost_filtering = c.filter;
        DpllSolver s(&conf.dpll, nullptr);
        MockTheory th(s, 100);
        s.set_theory_manager(&th);
        th.lemma_ghost = c.ghost_flag;
        const int a = s.new_var(), a2 = s.new_var();
        std::vector<int> points;
        points.push_back(s.push_backtrack_point());
        points.push_back(s.push_backtrack_point());
        const int b = s.new_var();
        points.push_back(s.push_backtrack_point());
        const std::vector<Lit> lemma = {mk_lit(a), mk_lit(c.old_vars_only ? a2 : b, true)};
        th.lemma_queue.push_back(lemma);
        ASSERT_TRUE(s.solve());
        std::vector<Lit> expected = lemma;
        if (c.guard >= 0) expected.push_back(neg(mk_lit(points[c.guard])));
        EXPECT_NE(nullptr, find_theory_clause(s, expected))
            << c.filter << c.ghost_flag << c.old_vars_only;
    }
}

// Hands its late lemmas out at the given complete check.
struct LateLemmaTheory : MockTheory {
    using MockTheory::MockTheory;
    int complete_checks = 0, at = 0;
    std::vector<std::vector<Lit>> late;
    bool check_complete() override {
        if (++complete_checks == at) lemma_queue = late;
        return MockTheory::check_complete();
    }
};

TEST(DpllTheory, LemmaRefutationAtTheLastCompleteCheckWinsOverAPendingUnit) {
    // The second complete check of a full assignment yields a unit lemma and then a lemma that
    // refutes the clause set at level 0 (false there, or empty). The search first asserts the
    // pending unit; it must still answer unsatisfiable before deciding anything, although the
    // refuting lemma is never propagated again.
    const Lit x = mk_lit(0), z = mk_lit(1), y = mk_lit(2);
    for (const std::vector<Lit>& refutation : {std::vector<Lit>{neg(x), neg(z)}, {}}) {
        Configuration conf;
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, 4);
        LateLemmaTheory th(s, 4);
        s.set_theory_manager(&th);
        add_all(s, {{x}, {z}});
        th.at = 2;
        th.late = {{y}, refutation};
        EXPECT_FALSE(s.solve()) << refutation.size();
        EXPECT_EQ(0, s.get_unsat_depth());
        EXPECT_EQ(2, th.complete_checks);
    }
}

TEST(DpllTheory, RandomTheoriesAgreeWithBruteForceUnderEverySetting) {
    // A theory forbidding random pairs is the same as the binary clauses (~a ~b), and one
    // implying b from a (explained lazily) the same as (~a b): compare.
    const std::vector<std::pair<std::string, std::function<void(Configuration&)>>> settings = {
        {"plain", [](Configuration&) {}},
        {"store-tlemmas", [](Configuration& c) { c.dpll.store_tlemmas = true; }},
        {"proofs", [](Configuration& c) { c.proof_generation = true; }},
        {"ghost-filtering", [](Configuration& c) { c.dpll.ghost_filtering = true; }},
    };
    int unassigned_ghosts = 0;
    for (const auto& setting : settings) {
        std::mt19937 rng(3);
        for (std::uint32_t seed = 0; seed < 80; ++seed) {
            const int vars = 10;
            Cnf cnf = random_ksat(vars, 25, 3, seed);
            Configuration conf;
            setting.second(conf);
            DpllSolver s(&conf.dpll, nullptr);
            MockTheory th(s, vars);
            s.set_theory_manager(&th);
            new_vars(s, vars);
            add_all(s, cnf, true);
            // Ghost atoms stay unassigned and no theory sees them: the theory must accept any
            // value for them, as real theories do. Constraints over positive atoms only can
            // always take an unassigned atom as false.
            const bool any_sign = !conf.dpll.ghost_filtering;
            Cnf with_theory = cnf;
            for (int k = 0; k < 8; ++k) {
                Lit a = mk_lit(rng() % vars, any_sign && (rng() & 1));
                Lit b = mk_lit(rng() % vars, any_sign && (rng() & 1));
                if (dpll::var(a) == dpll::var(b)) continue;
                if (k % 4 == 3) {
                    th.implies.emplace_back(a, b);
                    th.forbidden.emplace_back(a, neg(b));
                    with_theory.push_back({neg(a), b});
                } else {
                    th.forbidden.emplace_back(a, b);
                    with_theory.push_back({neg(a), neg(b)});
                }
            }
            const bool sat = s.solve();
            ASSERT_EQ(brute_force(with_theory, vars), sat) << setting.first << " seed " << seed;
            if (sat) {
                // Ghost atoms may stay unassigned: the model is partial.
                ASSERT_TRUE(model_completes(s, with_theory, vars)) << setting.first << seed;
                for (int v = 0; v < vars; ++v) unassigned_ghosts += s.get_model_value(v).is_undef();
            } else if (conf.proof_generation) {
                ASSERT_TRUE(s.check_unsat_proof(s.get_unsat_proof(), nullptr)) << seed;
            }
        }
    }
    EXPECT_GT(unassigned_ghosts, 0);
}

}  // namespace
}  // namespace tarn
