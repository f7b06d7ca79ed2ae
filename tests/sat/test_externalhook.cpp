// The external-engine hook driven by a plain DPLL engine with the mock theory, against brute
// force under frames and assumptions; the deferred backtrack of a callback; the refusal of
// proofs.
#include <algorithm>
#include <random>

#include "mocktheory.h"
#include "sat/externaldpllenginehook.h"
#include "sat/plaindpllengine.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;
using dpll::var;

// Delivers each implied literal once per assignment, as the theory manager does.
class OnceTheory : public MockTheory {
  public:
    using MockTheory::MockTheory;
    Lit get_next_implied() override {
        for (;;) {
            const Lit l = MockTheory::get_next_implied();
            if (l == dpll::lit_Undef) return l;
            if (std::find(delivered.begin(), delivered.end(), l) == delivered.end()) {
                delivered.push_back(l);
                return l;
            }
            // Already passed down and not yet back as an assignment: look no further.
            return dpll::lit_Undef;
        }
    }
    void cancel_until(int level) override {
        MockTheory::cancel_until(level);
        delivered.clear();
    }
    std::vector<Lit> delivered;
};

TEST(ExternalHook, AgreesWithBruteForceUnderFramesAndAssumptions) {
    int answers[2] = {0, 0};
    std::uint64_t conflicts = 0;
    for (std::uint32_t round = 0; round < 60; ++round) {
        std::mt19937 rng(round * 17 + 3);
        Configuration conf;
        ExternalDpllEngineHook s(&conf.dpll, nullptr);
        PlainDpllEngine engine;
        s.set_dpll_engine_interface(&engine);
        const int atoms = 6, base = 9;
        OnceTheory th(s, atoms);
        const bool theory = round % 2 == 0;
        if (theory) s.set_theory_manager(&th);
        new_vars(s, base);
        Cnf theory_clauses;
        if (theory) {
            for (int k = 0; k < 2; ++k) {
                const Lit a = mk_lit(rng() % atoms), b = mk_lit(rng() % atoms, rng() & 1);
                if (var(a) == var(b)) continue;
                th.forbidden.emplace_back(a, b);
                theory_clauses.push_back({neg(a), neg(b)});
            }
        }
        std::vector<Cnf> frames(1);
        for (int step = 0; step < 10; ++step) {
            const unsigned op = rng() % 5;
            if (op == 0 && frames.size() < 3) {
                s.push_backtrack_point();
                frames.emplace_back();
            } else if (op == 1 && frames.size() > 1) {
                s.pop_backtrack_point();
                frames.pop_back();
            } else {
                Cnf more = random_ksat(base, 2 + rng() % 5, 2 + rng() % 2, rng());
                add_all(s, more);
                frames.back().insert(frames.back().end(), more.begin(), more.end());
            }
            Cnf all = theory_clauses;
            for (const Cnf& f : frames) all.insert(all.end(), f.begin(), f.end());
            std::vector<Lit> assumps;
            if (rng() % 3 == 0) assumps.push_back(mk_lit(rng() % base, rng() & 1));
            const bool expect = brute_force(all, base, assumps);
            const bool got = s.solve(assumps);
            const std::string where =
                "round " + std::to_string(round) + " step " + std::to_string(step);
            ASSERT_EQ(expect, got) << where;
            ++answers[got];
            if (!got) continue;
            s.build_model();
            std::vector<bool> a(base);
            for (int v = 0; v < base; ++v) a[v] = s.get_model_value(v) == l_True;
            ASSERT_TRUE(satisfied_by(all, a)) << where;
            for (Lit l : assumps) ASSERT_EQ(a[var(l)], !dpll::sign(l)) << where;
        }
        conflicts += s.get_stats().theory_conflicts;
    }
    EXPECT_GT(conflicts, 10u);
    EXPECT_GT(answers[0], 20);
    EXPECT_GT(answers[1], 20);
}

// An implied literal is passed down, explained when the engine asks, and holds in the model.
TEST(ExternalHook, ImpliedLiteralsAreExplained) {
    Configuration conf;
    ExternalDpllEngineHook s(&conf.dpll, nullptr);
    PlainDpllEngine engine;
    s.set_dpll_engine_interface(&engine);
    OnceTheory th(s, 3);
    s.set_theory_manager(&th);
    new_vars(s, 4);
    th.implies.emplace_back(mk_lit(0), mk_lit(1));
    add_all(s, {{mk_lit(0)}, {mk_lit(2), mk_lit(3)}});
    ASSERT_TRUE(s.solve());
    EXPECT_GT(th.forced_explanations, 0);
    s.build_model();
    EXPECT_EQ(l_True, s.get_model_value(1));
    add_all(s, {{mk_lit(1, true), mk_lit(3)}});
    s.push_backtrack_point();
    add_all(s, {{mk_lit(3, true)}});
    EXPECT_FALSE(s.solve());
    s.pop_backtrack_point();
    EXPECT_TRUE(s.solve());
}

// A backtrack asked during a callback waits for its end; a request to a higher level keeps the
// lower one, one to a lower level replaces it and drops the assignments recorded so far.
TEST(ExternalHook, DeferredBacktrack) {
    Configuration conf;
    ExternalDpllEngineHook s(&conf.dpll, nullptr);
    PlainDpllEngine engine;
    s.set_dpll_engine_interface(&engine);
    new_vars(s, 6);
    dpll::DpllCallbackEvents ev(&s);
    for (int v = 1; v <= 4; ++v) {
        ev.inform_hook_of_new_level();
        ev.inform_hook_of_assignment(v);
    }
    ASSERT_EQ(4, s.decision_level());
    s.set_incallback();
    ev.inform_hook_of_backtrack(2);
    ev.inform_hook_of_assignment(-5);
    ev.inform_hook_of_backtrack(3);  // higher: ignored, -5 stays recorded
    EXPECT_EQ(4, s.decision_level());
    s.unset_incallback();
    EXPECT_EQ(2, s.decision_level());
    EXPECT_EQ(l_False, s.value(4));
    EXPECT_TRUE(s.value(2).is_undef());
    EXPECT_EQ(l_True, s.value(1));

    s.set_incallback();
    ev.inform_hook_of_assignment(6);
    ev.inform_hook_of_backtrack(1);
    ev.inform_hook_of_assignment(-3);
    ev.inform_hook_of_backtrack(0);  // lower: replaces, -3 dropped
    s.unset_incallback();
    EXPECT_EQ(0, s.decision_level());
    EXPECT_TRUE(s.value(2).is_undef());
    EXPECT_TRUE(s.value(0).is_undef());

    Configuration proofs;
    proofs.proof_generation = true;
    try {
        ExternalDpllEngineHook h(&proofs.dpll, nullptr);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ("proof generation is not compatible with external SAT solvers", e.get_msg());
    }
}

}  // namespace
}  // namespace tarn
