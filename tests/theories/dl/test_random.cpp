// Random difference constraints told through the LA constraint mapper to a simplex and the
// difference-logic solver together, pushed and popped in stack order with checks between.
// Every answer is compared with a fresh simplex over the pushed literals; every conflict must
// be a closed cycle of pushed edges that is infeasible alone; every lemma must be valid; a
// consistent check must leave potentials that satisfy every active edge.
//
// TARN_DL_ROUNDS sets the number of rounds (default 300), TARN_DL_SEED the first seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dlfixture.h"

namespace tarn {
namespace {

// Totals over all rounds, passed by reference so that the closing expectations judge the run as a
// whole.
struct Counts {
    unsigned long checks = 0, unsat = 0, lemmas = 0, searches = 0;
};

// Text without leading digits reads as 0, because strtoul reports no error here.
unsigned long env_number(const char* name, unsigned long fallback) {
    const char* s = std::getenv(name);
    return s != nullptr ? std::strtoul(s, nullptr, 10) : fallback;
}

// One random scenario. ids holds the told constraints in order of telling and stack the pushed
// ones in push order. The answers of dl are judged against stack, so each push or pop must change
// both together.
class Round {
  public:
    explicit Round(unsigned long seed) : rng(seed) {
        Configuration::Theory::La& la = env.cfg.theory.la;
        // Mode 0 is not drawn, since it does no lemma searches and the round would then test no
        // lemmas.
        la.dl_tlemma_mode = pick(1, 3);
        la.dl_tlemma_min_overlap = pick(0, 2) == 0 ? 0.0f : 0.5f;
        la.dl_tlemma_skip_duplicates = pick(0, 1) == 1;
        is_int = pick(0, 1) == 1;
        const int n = pick(4, 30);
        for (int i = 0; i < n; ++i) {
            nodes.push_back(env.constant("v" + std::to_string(i), is_int));
        }
        dl.reset(new dl::Solver(env.la_config(), &env.mapper, &env.tm));
    }

    void run(Counts& counts) {
        const int atoms = static_cast<int>(nodes.size()) * pick(1, 4) + pick(0, 10);
        for (int i = 0; i < atoms; ++i) tell_random_atom();
        const int steps = pick(20, 200);
        // A failing ASSERT in a helper returns from that helper alone, so the loop has to look for
        // the failure itself.
        for (int s = 0; s < steps && !::testing::Test::HasFatalFailure(); ++s) {
            // Draws 0 to 5 push, 6 and 7 pop, 8 and 9 check. When every told constraint is already
            // pushed, a push draw falls through to popping, or to a check if the stack is empty as
            // well.
            const int op = pick(0, 9);
            if (op < 6 && !unpushed().empty()) {
                const std::vector<int> free = unpushed();
                const int c =
                    free[static_cast<std::size_t>(pick(0, static_cast<int>(free.size()) - 1))];
                stack.push_back(c);
                dl->push_constraint(c);
            } else if (op < 8 && !stack.empty()) {
                const int k = pick(1, std::min(4, static_cast<int>(stack.size())));
                for (int i = 0; i < k; ++i) {
                    dl->pop_constraint(stack.back());
                    stack.pop_back();
                }
            } else {
                check(counts);
            }
        }
        check(counts);
        counts.searches += dl->get_graph().num_searches();
        // Retraction, newest first, forgets every told id.
        while (!stack.empty()) {
            dl->pop_constraint(stack.back());
            stack.pop_back();
        }
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
            cm.retract_constraint(&simplex, *it, dl.get());
            EXPECT_FALSE(dl->has_constraint(*it));
        }
    }

  private:
    // Both bounds are inclusive. The random choices of a round share rng, so adding or reordering
    // a call changes what the later draws give for the same seed.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    QNumber weight() {
        const int r = pick(-6, 6);
        // Integer rounds use whole weights. Otherwise about one weight in three is a fraction with
        // denominator 2 to 4, such as 5/3.
        return is_int || pick(0, 2) > 0 ? QNumber(r) : QNumber(r, pick(2, 4));
    }

    // x - y rel k, x rel k, or an equality; strict bounds through negated literals.
    void tell_random_atom() {
        Term_ const* x =
            nodes[static_cast<std::size_t>(pick(0, static_cast<int>(nodes.size()) - 1))];
        Term_ const* y =
            nodes[static_cast<std::size_t>(pick(0, static_cast<int>(nodes.size()) - 1))];
        // Two equal picks tell nothing, so a round may hold fewer atoms than run asked for.
        if (x == y) return;
        TermManager& tm = env.tm;
        // One atom in five bounds x alone; half of the other ones are turned round to y - x.
        Term_ const* lhs = pick(0, 4) == 0 ? x : env.diff(x, y);
        if (pick(0, 1) == 0 && lhs != x) lhs = env.diff(y, x);
        Term_ const* k = tm.make_number(weight());
        Term_ const* atom;
        switch (pick(0, 3)) {
            case 0:
                atom = tm.make_leq(lhs, k);
                break;
            case 1:
                atom = tm.make_leq(k, lhs);
                break;
            case 2:
                atom = tm.make_equal(lhs, k);
                break;
            default:
                atom = tm.make_leq(lhs, k);
                break;
        }
        for (bool negated : {false, true}) {
            // A negated inequality is a strict bound the other way: not (x - y <= 2) is y - x <
            // -2. A negated equality would be a disequality, which difference edges cannot
            // express.
            if (negated && tm.is_equality(atom->get_symbol())) continue;
            la::LinearTerm lt;
            const int c = env.mapper.map_term(atom, negated, &lt, true);
            // Trivial results and constraints told before are skipped. This keeps ids free of
            // duplicates, so that no constraint is pushed or retracted twice.
            if (lt.is_true() || lt.is_false() || simplex.has_constraint(c)) continue;
            ASSERT_TRUE(lt.is_dl());
            cm.tell_constraint(&simplex, c, lt, dl.get());
            ASSERT_TRUE(dl->has_constraint(c));
            ids.push_back(c);
        }
    }

    std::vector<int> unpushed() const {
        std::vector<int> out;
        for (int c : ids) {
            if (std::find(stack.begin(), stack.end(), c) == stack.end()) out.push_back(c);
        }
        return out;
    }

    std::vector<TheoryLit> literals(const std::vector<int>& cs) const {
        std::vector<TheoryLit> out;
        for (int c : cs) out.push_back(env.mapper.constraint_to_lit(c));
        return out;
    }

    void check(Counts& counts) {
        ++counts.checks;
        const bool ok = dl->check(pick(0, 1) == 1);
        // The simplex is built anew from the pushed literals and shares no search state with dl,
        // so it can judge the answer. Either value of the random flag above must lead to the same
        // result.
        const bool expected = dltest::fresh_feasible(&env.tm, literals(stack));
        ASSERT_EQ(expected, ok) << "pushed " << stack.size();
        ASSERT_EQ(!ok, dl->is_unsat());
        const dl::Graph& g = dl->get_graph();
        if (ok) {
            ASSERT_FALSE(g.has_negative_cycle(g.saved_beta()));
            return;
        }
        ++counts.unsat;
        // A closed cycle of pushed edges.
        const std::vector<int>& cycle = g.cur_conflict();
        ASSERT_FALSE(cycle.empty());
        for (std::size_t i = 0; i < cycle.size(); ++i) {
            const dl::Edge e = g.get_edge(cycle[i]);
            // The modulo pairs the last edge with the first, which closes the cycle. Halving an
            // index gives its constraint: 4 and 5 both belong to constraint 2.
            const dl::Edge next = g.get_edge(cycle[(i + 1) % cycle.size()]);
            ASSERT_EQ(e.target, next.source);
            ASSERT_NE(stack.end(), std::find(stack.begin(), stack.end(), cycle[i] / 2));
        }
        std::vector<int> conflict;
        dl->get_conflict_set(&conflict);
        ASSERT_FALSE(dltest::fresh_feasible(&env.tm, literals(conflict)));
        while (dl->has_lemmas()) {
            std::vector<TheoryLit> clause;
            dl->get_lemma(clause);
            // A clause is valid exactly when the negations of its literals are infeasible
            // together, so each literal is flipped before the simplex sees it.
            for (TheoryLit& l : clause) l = ~l;
            ASSERT_FALSE(dltest::fresh_feasible(&env.tm, clause));
            ++counts.lemmas;
        }
    }

    // Declaration order matters: rng is ready before the constructor body draws from it, and env
    // outlives cm and dl, which are given pointers into it.
    std::mt19937 rng;
    dltest::Env env;
    la::ConstraintMapper cm{&env.mapper};
    la::Solver simplex{false, 0};
    std::unique_ptr<dl::Solver> dl;
    bool is_int = false;
    std::vector<Term_ const*> nodes;
    std::vector<int> ids;
    std::vector<int> stack;
};

TEST(DlRandom, AgreesWithAFreshSimplex) {
    const unsigned long rounds = env_number("TARN_DL_ROUNDS", 300);
    const unsigned long seed = env_number("TARN_DL_SEED", 1);
    Counts counts;
    for (unsigned long r = 0; r < rounds; ++r) {
        // The trace names the round's own seed, so one failing round can be repeated by starting
        // from that seed with a single round.
        SCOPED_TRACE("seed " + std::to_string(seed + r));
        Round(seed + r).run(counts);
        if (::testing::Test::HasFatalFailure()) break;
    }
    // The rounds reach conflicts and lemmas, not only easy answers.
    EXPECT_GT(counts.unsat, rounds);
    EXPECT_GT(counts.lemmas, 0u);
    std::printf("dl random: %lu rounds, %lu checks, %lu unsat, %lu searches, %lu lemmas\n", rounds,
                counts.checks, counts.unsat, counts.searches, counts.lemmas);
}

}  // namespace
}  // namespace tarn
