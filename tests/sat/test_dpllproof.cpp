// Proof logging in the SAT engine: every unsatisfiable run must leave a refutation that the
// independent replay (`check_unsat_proof`) accepts, under every setting that changes the search,
// under assumptions and backtrack points; and the replay must reject broken proofs.
#include <functional>
#include <sstream>
#include <string>

#include "mocktheory.h"
#include "sat/dpllproof.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::neg;
using dpll::proof::AssumptionHyp;
using dpll::proof::BooleanResolutionChain;
using dpll::proof::ClauseHyp;

// Settings that change how clauses are learnt, kept and removed.
const std::vector<std::pair<std::string, std::function<void(Configuration&)>>> settings = {
    {"default", [](Configuration&) {}},
    {"restart-often",
     [](Configuration& c) {
         // Strategy 1 is the Luby sequence, whose unit is the initial limit: with 2, the passes
         // end after 2, 2, 4, 2, 2, 4, 8 conflicts, so even the small formulas below restart
         // during their search.
         c.dpll.restart_strategy = 1;
         c.dpll.restart_initial = 2;
     }},
    {"no-minimisation", [](Configuration& c) { c.dpll.learnt_minimization = false; }},
    {"store-tlemmas", [](Configuration& c) { c.dpll.store_tlemmas = true; }},
    {"glucose",
     [](Configuration& c) {
         c.dpll.glucose_var_activity = true;
         c.dpll.glucose_learnt_minimization = true;
         c.dpll.restart_strategy = 3;
     }},
    {"keep-satisfied", [](Configuration& c) { c.dpll.remove_satisfied_clauses = false; }},
};

// The literal put into `derived` beforehand has to be gone afterwards: the replay must overwrite
// the vector with the clause it derived, which for a refutation is the empty one. A check that
// returned true without writing its result would fail here.
bool replays(const DpllSolver& s) {
    std::vector<Lit> derived{mk_lit(0)};
    const bool ok = s.check_unsat_proof(const_cast<DpllSolver&>(s).get_unsat_proof(), &derived);
    return ok && derived.empty();
}

TEST(DpllProof, RandomUnsatisfiableSetsYieldRefutationsTheReplayAccepts) {
    int unsat = 0;
    for (const auto& setting : settings) {
        for (std::uint32_t seed = 0; seed < 80; ++seed) {
            // Seeds cycle through 8, 12, ..., 36 variables. At about five ternary clauses per
            // variable, above the random 3-SAT threshold near 4.27, most formulas are
            // unsatisfiable, which is the case that yields proofs.
            const int vars = 8 + static_cast<int>(seed % 8) * 4;
            Configuration conf;
            conf.proof_generation = true;
            setting.second(conf);
            DpllSolver s(&conf.dpll, nullptr);
            new_vars(s, vars);
            Cnf cnf = random_ksat(vars, vars * 5 + static_cast<int>(seed % 7), 3, seed);
            // One seed in five also gets binary clauses, so that those proofs mix clause lengths.
            if (seed % 5 == 0) {
                Cnf more = random_ksat(vars, vars, 2, seed + 1000);
                cnf.insert(cnf.end(), more.begin(), more.end());
            }
            add_all(s, cnf);
            const bool sat = s.solve();
            // Brute force tries up to 2^16 assignments here. Larger formulas rely on the replay
            // for their unsatisfiable answers.
            if (vars <= 16) {
                ASSERT_EQ(brute_force(cnf, vars), sat) << setting.first << seed;
            }
            if (sat) {
                EXPECT_EQ(nullptr, s.get_unsat_proof());
                continue;
            }
            ++unsat;
            ASSERT_NE(nullptr, s.get_unsat_proof()) << setting.first << " seed " << seed;
            EXPECT_TRUE(replays(s)) << setting.first << " seed " << seed;
        }
    }
    // Six settings with 80 seeds make 480 runs. The bound keeps the test from passing on formulas
    // that were mostly satisfiable and so left no proof to replay.
    EXPECT_GT(unsat, 300);
}

TEST(DpllProof, HardInstancesReplay) {
    for (int holes = 4; holes <= 6; ++holes) {
        Configuration conf;
        conf.proof_generation = true;
        DpllSolver s(&conf.dpll, nullptr);
        // One variable for each pair of pigeon and hole: 20, 30 and 42 variables in the three
        // rounds.
        new_vars(s, (holes + 1) * holes);
        add_all(s, pigeonhole(holes + 1, holes));
        ASSERT_FALSE(s.solve());
        EXPECT_TRUE(replays(s)) << holes;
    }
    Configuration conf;
    conf.proof_generation = true;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 200);
    add_all(s, random_ksat(200, 1000, 3, 7));
    ASSERT_FALSE(s.solve());
    // Guards the purpose of this instance: the replay is meant to see a proof drawn from a long
    // search, so a quick answer would make the next check worth little.
    EXPECT_GT(s.get_stats().conflicts, 1000u);
    EXPECT_TRUE(replays(s));
}

// Pins down the shape of the smallest chain: it starts from the clause that became false, (~x),
// and its single step resolves on x with the clause (x) that had forced the variable.
TEST(DpllProof, UnitClauseAndItsNegation) {
    Configuration conf;
    conf.proof_generation = true;
    DpllSolver s(&conf.dpll, nullptr);
    s.new_var();
    const Lit x = mk_lit(0);
    std::vector<Lit> a{x}, b{neg(x)};
    s.add_clause_inplace(a, false, false);
    const dpll::Clause* first = s.get_clauses().at(0);
    s.add_clause_inplace(b, false, false);
    const dpll::Clause* second = s.get_clauses().at(1);
    EXPECT_FALSE(s.solve());

    const auto* chain = dynamic_cast<const BooleanResolutionChain*>(s.get_unsat_proof());
    ASSERT_NE(nullptr, chain);
    const auto* start = dynamic_cast<const ClauseHyp*>(chain->get_start());
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(second, start->get_clause());  // the falsified one
    ASSERT_EQ(1u, chain->get_steps().size());
    EXPECT_EQ(x, chain->get_steps()[0].pivot);
    const auto* step = dynamic_cast<const ClauseHyp*>(chain->get_steps()[0].proof);
    ASSERT_NE(nullptr, step);
    EXPECT_EQ(first, step->get_clause());
    EXPECT_TRUE(replays(s));

    std::ostringstream out;
    s.print_proof(out);
    EXPECT_EQ("TODO\n", out.str());
}

TEST(DpllProof, WithoutLoggingThereIsNoRefutation) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    s.new_var();
    add_all(s, {{mk_lit(0)}, {neg(mk_lit(0))}});
    EXPECT_FALSE(s.solve());
    EXPECT_EQ(nullptr, s.get_unsat_proof());
    // A null proof must be rejected, not taken as an empty derivation. The second argument may be
    // null when the caller does not want the derived clause.
    EXPECT_FALSE(s.check_unsat_proof(nullptr, nullptr));
    std::ostringstream out;
    s.print_proof(out);
    EXPECT_EQ("ERROR, NO UNSAT PROOF!\n", out.str());
}

TEST(DpllProof, EmptyInputClauseIsItsOwnRefutation) {
    Configuration conf;
    conf.proof_generation = true;
    DpllSolver s(&conf.dpll, nullptr);
    s.new_var();
    std::vector<Lit> empty;
    // The clause has no literal to resolve on, so the replay has to reach the empty clause without
    // any resolution step.
    s.add_clause_inplace(empty, false, false);
    EXPECT_FALSE(s.solve());
    EXPECT_TRUE(replays(s));
}

// Counts the assumption leaves of a proof (no recursion needed for these small proofs).
int assumption_leaves(const proof::Proof* p, std::vector<Lit>* units) {
    if (const auto* a = dynamic_cast<const AssumptionHyp*>(p)) {
        units->push_back((*a->get_clause())[0]);
        return 1;
    }
    const auto* ch = dynamic_cast<const BooleanResolutionChain*>(p);
    // Any other leaf, such as an input clause or a theory lemma, counts as zero.
    if (!ch) return 0;
    // The walk does recurse, and it keeps no record of visited nodes: a subproof used twice adds
    // its units twice, which would show in the exact comparison made by the caller.
    int n = assumption_leaves(ch->get_start(), units);
    for (const auto& s : ch->get_steps()) n += assumption_leaves(s.proof, units);
    return n;
}

// ~a from the first point forces b and c through the two base clauses, and (~b ~c) from the second
// point is then false. The conflict needs clauses of both frames, so the units of both points must
// appear as leaves.
TEST(DpllProof, RefutationUnderBacktrackPointsHasAssumptionLeaves) {
    Configuration conf;
    conf.proof_generation = true;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 3);
    const Lit a = mk_lit(0), b = mk_lit(1), c = mk_lit(2);
    add_all(s, {{a, b}, {a, c}});
    const int p1 = s.push_backtrack_point();
    add_all(s, {{neg(a)}});
    const int p2 = s.push_backtrack_point();
    add_all(s, {{neg(b), neg(c)}});
    EXPECT_FALSE(s.solve());
    EXPECT_TRUE(replays(s));
    std::vector<Lit> units;
    assumption_leaves(s.get_unsat_proof(), &units);
    std::sort(units.begin(), units.end());
    EXPECT_EQ((std::vector<Lit>{mk_lit(p1), mk_lit(p2)}), units);
    // The points hold as assumptions, so no clause may be left recorded as their reason once the
    // proof has been built.
    EXPECT_EQ(nullptr, s.get_reason(p1));
    EXPECT_EQ(nullptr, s.get_reason(p2));

    // The refutation outlives the frame whose clauses it mentions.
    const proof::Proof* kept = s.get_unsat_proof();
    s.pop_backtrack_point();
    EXPECT_TRUE(s.check_unsat_proof(kept, nullptr));
    // Without (~b ~c) the rest is satisfied by a false, b and c true. The new solve also has to
    // drop the stored refutation.
    EXPECT_TRUE(s.solve());
    EXPECT_EQ(nullptr, s.get_unsat_proof());
    s.pop_backtrack_point();
    EXPECT_TRUE(s.solve());
}

TEST(DpllProof, RandomFramesAndAssumptionsReplay) {
    std::mt19937 rng(11);
    int unsat = 0;
    for (std::uint32_t seed = 0; seed < 150; ++seed) {
        const int vars = 10;
        Configuration conf;
        conf.proof_generation = true;
        DpllSolver s(&conf.dpll, nullptr);
        new_vars(s, vars);
        Cnf all = random_ksat(vars, 25, 3, seed);
        add_all(s, all);
        for (int round = 0; round < 3; ++round) {
            s.push_backtrack_point();
            Cnf more = random_ksat(vars, 6, 2, seed * 7 + round);
            add_all(s, more);
            all.insert(all.end(), more.begin(), more.end());
            std::vector<Lit> assumptions;
            // The draws may repeat a literal or pick both x and ~x; the latter alone makes the
            // round unsatisfiable.
            for (int k = 0; k < 3; ++k) assumptions.push_back(mk_lit(rng() % vars, rng() & 1));
            const bool sat = s.solve(assumptions);
            ASSERT_EQ(brute_force(all, vars, assumptions), sat) << seed;
            if (!sat) {
                ++unsat;
                ASSERT_TRUE(replays(s)) << "seed " << seed << " round " << round;
            }
        }
        for (int round = 0; round < 3; ++round) s.pop_backtrack_point();
        // `all` has grown by the popped frames, so the base formula is generated again from its
        // seed for the comparison.
        ASSERT_EQ(brute_force(random_ksat(vars, 25, 3, seed), vars), s.solve()) << seed;
    }
    EXPECT_GT(unsat, 50);
}

TEST(DpllProof, LazyExplanationsEnterTheRefutationAsTheoryLemmas) {
    Configuration conf;
    conf.proof_generation = true;
    DpllSolver s(&conf.dpll, nullptr);
    MockTheory th(s, 1);  // variable 0 is the only theory atom
    s.set_theory_manager(&th);
    new_vars(s, 3);
    const Lit a = mk_lit(0), c = mk_lit(1), d = mk_lit(2);
    th.implies.emplace_back(a, c);  // explained only when forced
    // The theory derives c from a, and the two other clauses clash over d. Resolving on d leaves
    // ~c, and removing that needs the reason for c, which only the theory can give. Hence one
    // lemma, with c as its pivot.
    add_all(s, {{a}, {neg(c), d}, {neg(c), neg(d)}});
    EXPECT_FALSE(s.solve());
    EXPECT_GE(th.forced_explanations, 1);
    EXPECT_GE(th.proofs_asked, 1);
    const auto* chain = dynamic_cast<const BooleanResolutionChain*>(s.get_unsat_proof());
    ASSERT_NE(nullptr, chain);
    int lemmas = 0;
    for (const auto& step : chain->get_steps()) {
        if (const auto* l = dynamic_cast<const dpll::proof::TheoryLemma*>(step.proof)) {
            ++lemmas;
            EXPECT_NE(nullptr, l->get_theory_proof());
            EXPECT_EQ(c, step.pivot);
        }
    }
    EXPECT_EQ(1, lemmas);
    EXPECT_TRUE(replays(s));
}

}  // namespace
}  // namespace tarn
