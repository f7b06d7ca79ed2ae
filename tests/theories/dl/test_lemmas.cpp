#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dlfixture.h"
#include "theories/dl/graph.h"
#include "util/logger.h"

namespace tarn {
namespace {

using dl::Edge;
using dl::Graph;
using la::DNumber;

// Nodes are LA variables of integer constants; every edge a -> b of weight r is the atom
// x_b - x_a <= r under its own constraint id, so lemmas have literals.
struct LemmaTest : ::testing::Test {
    dltest::Env env;
    std::unique_ptr<Graph> gp{new Graph(env.la_config(), &env.mapper, &env.tm)};
    Graph* g = gp.get();
    std::map<std::tuple<int, int, int>, int> told;  // (a, b, r) -> id, for this graph
    std::vector<Term_ const*> x;
    std::vector<int> v;
    Logger logger;
    std::ostringstream log;

    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            x.push_back(env.constant("n" + std::to_string(i), true));
            v.push_back(env.var(x.back()));
        }
        logger.set_stream(log);
        logger.enable_section("DL");
        logger.set_verbosity(2);
        g->set_logger(&logger);
    }
    void new_graph() {
        gp.reset(new Graph(env.la_config(), &env.mapper, &env.tm));
        g = gp.get();
        g->set_logger(&logger);
        told.clear();
    }
    // Pushes the edge n_a -> n_b of weight r, told once per graph; its constraint id.
    int push(int a, int b, int r) {
        int& c = told[std::make_tuple(a, b, r)];
        if (c == 0) {
            Term_ const* atom = env.tm.make_leq(env.diff(x[b], x[a]), env.tm.make_number(r));
            la::LinearTerm lt;
            c = env.mapper.map_term(atom, false, &lt, true);
            g->tell_edge(c, Edge(v[a], v[b], DNumber(r, 0), c));
        }
        g->push_edge(c);
        return c;
    }
    // Pushes a chain of edges; false when the last check fails.
    bool chain(std::initializer_list<std::pair<int, int>> edges, std::initializer_list<int> w,
               std::vector<int>* ids) {
        auto wi = w.begin();
        for (const auto& e : edges) ids->push_back(push(e.first, e.second, *wi++));
        return g->check(false);
    }
    void pop_all(std::vector<int>* ids) {
        for (auto it = ids->rbegin(); it != ids->rend(); ++it) g->pop_edge(*it);
        ids->clear();
    }
    // Every queued lemma holds: its path constraints with the negated edge are infeasible.
    std::vector<Graph::Lemma> drain_checked() {
        std::vector<Graph::Lemma> out;
        while (g->has_lemmas()) {
            Graph::Lemma l = g->get_next_lemma();
            std::vector<TheoryLit> neg;
            for (Term_ const* t : l.second) {
                bool negated = false;
                while (t->get_symbol() == env.tm.get_not_symbol()) {
                    t = t->get_child(0);
                    negated = !negated;
                }
                neg.push_back(TheoryLit(t, !negated));
            }
            EXPECT_FALSE(dltest::fresh_feasible(&env.tm, neg)) << l.first->to_str();
            out.push_back(std::move(l));
        }
        return out;
    }
    // P = (b -> s, s -> a, a -> y, y -> b), then C = the same through x with a lower weight.
    void two_paths() {
        enum { A = 1, X = 2, Y = 3, B = 4, S = 5 };
        std::vector<int> ids;
        EXPECT_FALSE(chain({{B, S}, {S, A}, {A, Y}, {Y, B}}, {0, 0, -1, 0}, &ids));
        pop_all(&ids);
        EXPECT_FALSE(chain({{B, S}, {S, A}, {A, X}, {X, B}}, {0, 0, -2, 0}, &ids));
        pop_all(&ids);
    }
};

TEST_F(LemmaTest, PathsThatPartAndMeetGiveShortAndLongLemmas) {
    two_paths();
    EXPECT_EQ(2u, g->num_conflicts());
    EXPECT_EQ(1u, g->num_searches());
    EXPECT_EQ(2u, g->num_short_lemmas());
    EXPECT_EQ(1u, g->num_long_lemmas());
    const std::string text = log.str();
    const std::string s = "DL(graph) - found short interpolant: x" + std::to_string(v[1]) +
                          " -[<-1,0>]-> x" + std::to_string(v[4]) + "\n";
    const std::string l = "DL(graph) - found long interpolant: x" + std::to_string(v[4]) +
                          " -[<0,0>]-> x" + std::to_string(v[1]) + "\n";
    EXPECT_EQ(s + l, text);
    std::vector<Graph::Lemma> lemmas = drain_checked();
    ASSERT_EQ(3u, lemmas.size());
    // The C lemma (through x) first, then the P lemma, then the stretch b -> s -> a.
    EXPECT_EQ(3u, lemmas[0].second.size());
    EXPECT_EQ(lemmas[0].second.back(), lemmas[1].second.back());
    EXPECT_NE(lemmas[0].first, lemmas[1].first);
    EXPECT_EQ(g->do_make_edge_term(v[1], v[4], DNumber(-1, 0)), lemmas[0].second.back());
    EXPECT_EQ(g->do_make_edge_term(v[4], v[1], DNumber(0, 0)), lemmas[2].second.back());
    EXPECT_EQ(3u, lemmas[2].second.size());
}

TEST_F(LemmaTest, DuplicateFilter) {
    for (bool skip : {false, true}) {
        env.cfg.theory.la.dl_tlemma_skip_duplicates = skip;
        new_graph();
        two_paths();
        two_paths();
        SCOPED_TRACE(skip);
        // Four conflicts, three searches: C/P, P/C (same paths the other way), C/P.
        EXPECT_EQ(3u, g->num_searches());
        if (skip) {
            EXPECT_EQ(2u, g->num_short_lemmas());
            EXPECT_EQ(1u, g->num_long_lemmas());
            EXPECT_EQ(4u, g->num_dup_short_lemmas());
            EXPECT_EQ(2u, g->num_dup_long_lemmas());
        } else {
            EXPECT_EQ(6u, g->num_short_lemmas());
            EXPECT_EQ(3u, g->num_long_lemmas());
            EXPECT_EQ(0u, g->num_dup_short_lemmas());
        }
        drain_checked();
    }
}

TEST_F(LemmaTest, OverlapThreshold) {
    // Six-cycles sharing 3 edges (ratio 0.5) are searched, sharing 2 are not.
    std::vector<int> ids;
    EXPECT_FALSE(
        chain({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}}, {0, 0, 0, 0, 0, -1}, &ids));
    pop_all(&ids);
    EXPECT_FALSE(
        chain({{1, 2}, {2, 3}, {3, 4}, {4, 7}, {7, 8}, {8, 1}}, {0, 0, 0, 0, 0, -1}, &ids));
    pop_all(&ids);
    EXPECT_EQ(1u, g->num_searches());
    EXPECT_FALSE(
        chain({{1, 2}, {2, 3}, {3, 7}, {7, 9}, {9, 5}, {5, 1}}, {0, 0, 0, 0, 0, -1}, &ids));
    pop_all(&ids);
    EXPECT_EQ(1u, g->num_searches());
    drain_checked();
}

TEST_F(LemmaTest, ModeZeroAndFirstConflictDoNotSearch) {
    std::vector<int> ids;
    EXPECT_FALSE(chain({{1, 2}, {2, 1}}, {0, -1}, &ids));
    EXPECT_EQ(0u, g->num_searches());
    pop_all(&ids);
    env.cfg.theory.la.dl_tlemma_mode = 0;
    EXPECT_FALSE(chain({{1, 2}, {2, 1}}, {0, -1}, &ids));
    EXPECT_EQ(0u, g->num_searches());
    EXPECT_FALSE(g->has_lemmas());
}

TEST_F(LemmaTest, SingleEdgeStretchAndModeBits) {
    env.cfg.theory.la.dl_tlemma_min_overlap = 0.0f;
    for (int mode : {1, 2}) {
        env.cfg.theory.la.dl_tlemma_mode = mode;
        std::vector<int> ids;
        const std::uint64_t short_before = g->num_short_lemmas();
        EXPECT_FALSE(chain({{1, 3}, {3, 4}, {4, 1}}, {-1, 0, 0}, &ids));
        pop_all(&ids);
        EXPECT_FALSE(chain({{1, 2}, {2, 4}, {4, 1}}, {-2, 0, 0}, &ids));
        pop_all(&ids);
        // The common stretch is the single edge 4 -> 1: no long lemma in either mode.
        EXPECT_EQ(0u, g->num_long_lemmas());
        EXPECT_EQ(mode == 1 ? 2u : 0u, g->num_short_lemmas() - short_before) << mode;
    }
    EXPECT_EQ(std::string::npos, log.str().find("long interpolant"));
    drain_checked();
}

TEST_F(LemmaTest, WalksWithoutStartOrProgressEnd) {
    env.cfg.theory.la.dl_tlemma_min_overlap = 0.0f;
    std::vector<int> ids;
    // The same cycle twice (a repeated check without a pop): no node to start from.
    EXPECT_FALSE(chain({{1, 2}, {2, 1}}, {0, -1}, &ids));
    EXPECT_FALSE(g->check(false));
    EXPECT_EQ(1u, g->num_searches());
    pop_all(&ids);
    // Cycles 1 -> 3 -> 2 -> 1 and 1 -> 2 -> 3 -> 1 share every node but no edge: from the
    // start both sides stand at different shared nodes at once.
    EXPECT_FALSE(chain({{1, 3}, {3, 2}, {2, 1}}, {0, 0, -3}, &ids));
    pop_all(&ids);
    EXPECT_EQ(2u, g->num_searches());
    drain_checked();
    EXPECT_FALSE(chain({{1, 2}, {2, 3}, {3, 1}}, {-3, 0, 0}, &ids));
    pop_all(&ids);
    EXPECT_EQ(3u, g->num_searches());
    EXPECT_FALSE(g->has_lemmas());
}

TEST_F(LemmaTest, BoundTexts) {
    g->do_learn_short_interpolant_lemmas(v[3], v[8], DNumber(5, -1), {}, {});
    g->do_learn_short_interpolant_lemmas(v[3], v[8], DNumber(4, 0), {}, {});
    const std::string a = std::to_string(v[3]), b = std::to_string(v[8]);
    EXPECT_EQ("DL(graph) - found short interpolant: x" + a + " -[<5,-1>]-> x" + b + "\n" +
                  "DL(graph) - found short interpolant: x" + a + " -[<4,0>]-> x" + b + "\n",
              log.str());
    EXPECT_EQ(4u, g->num_short_lemmas());
    // A strict bound gives the negated non-strict atom.
    Graph::Lemma l = g->get_next_lemma();
    EXPECT_EQ(env.tm.get_not_symbol(), l.first->get_symbol());
    // A stretch of one edge gives nothing and writes nothing.
    log.str("");
    g->do_learn_long_interpolant_lemmas(v[3], v[8], DNumber(4, 0), {2});
    EXPECT_EQ("", log.str());
}

}  // namespace
}  // namespace tarn
