/*
 * Exercises the difference-logic graph: edges are filed with tell_edge or tell_bi_edge, queued
 * with push_edge and made active by check, which either settles new potentials or leaves a
 * negative cycle in cur_conflict. Constraint c has the edge indexes 2 * c and, for a pair, 2 * c +
 * 1. The lists in pending, pushed, notified and cur_conflict hold such indexes, while
 * get_conflict_set gives constraint ids. An inactive edge is listed under notified at its source
 * node, an active one under pushed, and popping moves it back.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dlfixture.h"
#include "theories/dl/graph.h"

namespace tarn {
namespace {

using dl::Edge;
using dl::Graph;
using la::DNumber;

// g is given the addresses of env.mapper and env.tm, so env must stay declared before it: it is
// then built first and destroyed last.
struct GraphTest : ::testing::Test {
    dltest::Env env;
    Graph g{env.la_config(), &env.mapper, &env.tm};

    // The weight r + k * eps, with eps a positive amount below every positive rational. A negative
    // k makes a bound strict: x < 3 is x <= 3 - eps.
    static DNumber w(int r, int k = 0) { return DNumber(r, k); }
    // Files a single edge under constraint c and pushes it.
    void push(int c, int s, int t, const DNumber& weight) {
        g.tell_edge(c, Edge(s, t, weight, c));
        g.push_edge(c);
    }
    // After a failed check the working potentials must be back at the saved ones. A failing ASSERT
    // leaves this helper but not the calling test.
    void expect_potentials_agree() {
        for (std::size_t n = 0; n < g.saved_beta().size(); ++n) {
            const int id = static_cast<int>(n);
            ASSERT_EQ(g.saved_beta().has(id), g.cur_beta().has(id));
            if (g.saved_beta().has(id)) {
                EXPECT_EQ(g.saved_beta().at(id), g.cur_beta().at(id)) << n;
            }
        }
    }
};

// The text gives the sign of the eps part but not its size, so 7 - 2 eps prints as 7 - eps.
TEST(DlEdge, Texts) {
    struct Case {
        DNumber weight;
        const char* text;
    } cases[] = {
        {DNumber(3, 0), "x0 -[3]-> x5 [id: 2]"},
        {DNumber(QNumber(3, 2), -1), "x0 -[3/2 - eps]-> x5 [id: 2]"},
        {DNumber(1, 1), "x0 -[1 + eps]-> x5 [id: 2]"},
        {DNumber(7, -2), "x0 -[7 - eps]-> x5 [id: 2]"},
        {DNumber(-4, 0), "x0 -[-4]-> x5 [id: 2]"},
    };
    for (const Case& c : cases) {
        Edge e(0, 5, c.weight, 2);
        EXPECT_EQ(c.text, e.to_str());
        std::ostringstream os;
        os << e;
        EXPECT_EQ(c.text, os.str());
    }
    Edge d;
    EXPECT_EQ(-1, d.source);
    EXPECT_EQ(-1, d.target);
    EXPECT_EQ(-1, d.id);
    EXPECT_EQ(DNumber(), d.weight);
}

TEST_F(GraphTest, FilingPushPopAndRetract) {
    g.tell_edge(1, Edge(0, 5, w(3), 1));
    EXPECT_TRUE(g.var_is_known(0));
    EXPECT_TRUE(g.var_is_known(5));
    EXPECT_EQ(DNumber(), g.saved_beta().at(5));
    EXPECT_EQ(std::vector<int>{2}, g.node(0).notified);

    g.tell_bi_edge(2, Edge(5, 6, w(1), 2), Edge(6, 5, w(-1), 2));
    g.push_edge(1);
    g.push_edge(2);
    // Constraint 2 queues both its edges, 4 and 5, behind edge 2, in push order.
    EXPECT_EQ((std::vector<int>{2, 4, 5}), g.pending());

    // A pending index leaves only the queue.
    g.pop_edge(2);
    EXPECT_EQ(std::vector<int>{2}, g.pending());
    EXPECT_EQ(std::vector<int>{4}, g.node(5).notified);
    EXPECT_TRUE(g.node(5).pushed.empty());

    g.push_edge(2);
    // Potentials start at 0, so edges 2 and 4 already hold. Edge 5 needs beta(5) <= beta(6) - 1
    // and lowers node 5 to -1; edge 4 still holds then, as 0 <= -1 + 1.
    ASSERT_TRUE(g.check(false));
    EXPECT_TRUE(g.pending().empty());
    EXPECT_EQ(std::vector<int>{4}, g.node(5).pushed);
    EXPECT_EQ(std::vector<int>{5}, g.node(6).pushed);
    EXPECT_TRUE(g.node(6).notified.empty());
    EXPECT_EQ(5, g.node(5).pred);  // 6 -> 5 (weight -1) lowered node 5 last

    // An active pair goes back second edge first, and a pred naming it is cleared.
    g.pop_edge(2);
    EXPECT_TRUE(g.node(5).pushed.empty());
    EXPECT_TRUE(g.node(6).pushed.empty());
    EXPECT_EQ(std::vector<int>{4}, g.node(5).notified);
    EXPECT_EQ(std::vector<int>{5}, g.node(6).notified);
    EXPECT_EQ(-1, g.node(5).pred);
    EXPECT_EQ(-1, g.node(6).pred);

    // The pair is inactive again by now, so retracting has to clear it from the notified lists
    // too.
    g.retract_edge(2);
    EXPECT_FALSE(g.has_edge(4));
    EXPECT_FALSE(g.has_edge(5));
    EXPECT_TRUE(g.node(5).notified.empty());
    EXPECT_TRUE(g.var_is_known(6));  // nodes stay
    g.push_edge(2);                  // an unfiled index is queued without a test
    EXPECT_EQ(std::vector<int>{4}, g.pending());
}

TEST_F(GraphTest, ResetWithAndWithoutPotentials) {
    push(1, 0, 3, w(-2));
    ASSERT_TRUE(g.check(false));
    EXPECT_EQ(w(-2), g.saved_beta().at(3));
    // reset(false) forgets the node records but keeps the potentials, and filing an edge on node 3
    // again must not put the kept -2 back to 0. After reset(true) the same call starts the node at
    // 0.
    g.reset(false);
    EXPECT_FALSE(g.var_is_known(3));
    EXPECT_EQ(w(-2), g.saved_beta().at(3));
    // A node without a record is shown with empty lists.
    std::ostringstream os;
    g.dump_debug_status(os);
    EXPECT_NE(std::string::npos, os.str().find("nodes_[3] - pushed: { }, notified: { }\n"));
    g.tell_edge(1, Edge(0, 3, w(5), 1));
    EXPECT_EQ(w(-2), g.saved_beta().at(3));
    g.reset(true);
    g.tell_edge(1, Edge(0, 3, w(5), 1));
    EXPECT_EQ(DNumber(), g.saved_beta().at(3));
    EXPECT_TRUE(g.var_is_known(3));
}

TEST_F(GraphTest, EdgeTermsAndNegatedPaths) {
    Term_ const* x = env.constant("x", true);
    const int v = env.var(x);
    TermManager& tm = env.tm;
    Term_ const* zero = tm.make_number(0);
    // An edge s -> t of weight r stands for t <= s + r, with node 0 written as the numeral 0. The
    // strict x < 0 - 3 is expressed as not (0 - 3 <= x).
    EXPECT_EQ(tm.make_leq(x, tm.make_plus(zero, tm.make_number(-3))),
              g.do_make_edge_term(0, v, w(-3)));
    EXPECT_EQ(tm.make_not(tm.make_leq(tm.make_plus(zero, tm.make_number(-3)), x)),
              g.do_make_edge_term(0, v, w(-3, -1)));
    EXPECT_EQ(tm.make_leq(zero, tm.make_plus(x, tm.make_number(4))),
              g.do_make_edge_term(v, 0, w(4)));

    EXPECT_EQ(nullptr, g.do_make_not_and_constraints({}));
    Term_ const* a = tm.make_leq(x, tm.make_number(1));
    Term_ const* b = tm.make_leq(x, tm.make_number(2));
    la::LinearTerm lt;
    const int ca = env.mapper.map_term(a, false, &lt, true);
    const int cb = env.mapper.map_term(b, true, &lt, true);
    g.tell_edge(ca, Edge(0, v, w(1), ca));
    // not (x <= 2) means 0 - x < -2, hence the edge from x to 0 of weight -2 - eps.
    g.tell_edge(cb, Edge(v, 0, w(-2, -1), cb));
    // The arguments are edge indexes, not constraint ids. One index gives the bare negated
    // literal, two give a disjunction.
    EXPECT_EQ(tm.make_not(a), g.do_make_not_and_constraints({2 * ca}));
    EXPECT_EQ(tm.make_or(tm.make_not(a), tm.make_not(tm.make_not(b))),
              g.do_make_not_and_constraints({2 * ca, 2 * cb}));
}

TEST_F(GraphTest, TwoEdgeCycleIsAConflictInCycleOrder) {
    push(1, 1, 2, w(-3));
    ASSERT_TRUE(g.check(true));
    EXPECT_EQ(w(-3), g.saved_beta().at(2));
    push(2, 2, 1, w(2));
    EXPECT_FALSE(g.check(true));
    // The cycle weighs -3 + 2 = -1. The conflict starts with the closing edge 4 and goes on with
    // edge 2, which leaves node 1, the target of edge 4.
    EXPECT_EQ((std::vector<int>{4, 2}), g.cur_conflict());
    // The preset 99 must be gone afterwards: the vector is replaced, not extended.
    std::vector<int> ids{99};
    EXPECT_TRUE(g.get_conflict_set(&ids));
    EXPECT_EQ((std::vector<int>{2, 1}), ids);
    EXPECT_EQ(nullptr, g.get_conflict_proof());
    EXPECT_EQ(1u, g.num_conflicts());
    expect_potentials_agree();
    EXPECT_EQ(w(-3), g.saved_beta().at(2));
    EXPECT_EQ(std::vector<int>{2}, g.node(1).pushed);
    EXPECT_EQ(std::vector<int>{4}, g.node(2).notified);
    // The failing edge stays pending: the same cycle again.
    EXPECT_FALSE(g.check(true));
    EXPECT_EQ((std::vector<int>{4, 2}), g.cur_conflict());
    EXPECT_EQ(2u, g.num_conflicts());
}

TEST_F(GraphTest, SelfLoopsAndZeroCycles) {
    struct Case {
        DNumber weight;
        bool ok;
    } loops[] = {{w(-1), false}, {w(0, -1), false}, {w(0), true}, {w(2), true}};
    int c = 1;
    // A self-loop demands 0 <= weight, so -1 and -eps fail while 0 and 2 hold. A failing loop is
    // popped, or it would stay pending and fail the next check too.
    for (const Case& k : loops) {
        push(c, 7, 7, k.weight);
        EXPECT_EQ(k.ok, g.check(false)) << k.weight.to_str();
        if (!k.ok) {
            EXPECT_EQ(std::vector<int>{2 * c}, g.cur_conflict());
            g.pop_edge(c);
        }
        EXPECT_EQ(DNumber(), g.saved_beta().at(7));
        ++c;
    }
    // A cycle of weight 0 is accepted; one of weight -delta is not.
    push(10, 1, 2, w(1));
    push(11, 2, 1, w(-1));
    EXPECT_TRUE(g.check(false));
    push(12, 3, 4, w(0, -1));
    push(13, 4, 3, w(0));
    EXPECT_FALSE(g.check(false));
    EXPECT_EQ((std::vector<int>{26, 24}), g.cur_conflict());
}

TEST_F(GraphTest, FailingEdgeKeepsTheRestPending) {
    push(1, 1, 2, w(1));   // a
    push(2, 2, 1, w(-2));  // b: closes 1 -> 2 -> 1 of weight -1
    push(3, 5, 6, w(1));   // c
    EXPECT_FALSE(g.check(false));
    // The queue is worked through in order: a becomes active, b fails and c is not reached, so 4
    // and 6 remain.
    EXPECT_EQ((std::vector<int>{4, 6}), g.pending());
    EXPECT_EQ(std::vector<int>{2}, g.node(1).pushed);
    EXPECT_TRUE(g.node(5).pushed.empty());
    expect_potentials_agree();
    EXPECT_FALSE(g.has_negative_cycle(g.saved_beta()));
}

TEST_F(GraphTest, PairWithNegativeSumListsItsIdTwice) {
    // Both edges lie on the cycle of weight 1 - 2 = -1, and each is mapped to id 4 without
    // removing repeats.
    g.tell_bi_edge(4, Edge(1, 2, w(1), 4), Edge(2, 1, w(-2), 4));
    g.push_edge(4);
    EXPECT_FALSE(g.check(false));
    std::vector<int> ids;
    g.get_conflict_set(&ids);
    EXPECT_EQ((std::vector<int>{4, 4}), ids);
}

TEST_F(GraphTest, NegativeCycleTestOnAssignments) {
    EXPECT_TRUE(g.check(false));
    push(1, 1, 2, w(3));
    ASSERT_TRUE(g.check(false));
    // has_negative_cycle tells whether the given potentials break an edge, so it can be true
    // without any cycle. Nodes missing from the map count as 0: edge 1 -> 2 holds, as 0 <= 0 + 3,
    // but 2 -> 3 does not, as 0 > 0 - 1.
    Graph::Beta empty;
    EXPECT_FALSE(g.has_negative_cycle(empty));
    push(2, 2, 3, w(-1));
    ASSERT_TRUE(g.check(false));
    EXPECT_TRUE(g.has_negative_cycle(empty));
    EXPECT_FALSE(g.has_negative_cycle(g.saved_beta()));
    Graph::Beta beta;
    beta[3] = w(5);
    EXPECT_TRUE(g.has_negative_cycle(beta));
}

TEST_F(GraphTest, StatisticsTexts) {
    std::ostringstream fresh;
    g.print_stats(fresh);
    EXPECT_EQ(
        "DL - Conflicts: 0\nDL - TLemma Searches: 0\nDL - Short TLemmas: 0\n"
        "DL - Long TLemmas: 0\nDL - Dup Short TLemmas: 0\nDL - Dup Long TLemmas: 0\n",
        fresh.str());
    std::vector<std::pair<std::string, std::string>> pairs;
    g.get_stats(pairs);
    // The three averages are left out while the counters are 0.
    ASSERT_EQ(6u, pairs.size());
    EXPECT_EQ("dl conflicts", pairs[0].first);
    EXPECT_EQ("dl dup long tlemmas", pairs[5].first);

    // Four conflicts, two searches, three short lemmas and no long ones give 2 / 4 = 0.50, 3 / 2 =
    // 1.50 and 0 / 2 = 0.00. The stream's own precision and notation must survive the printing.
    g.set_counters(4, 2, 3, 0);
    std::ostringstream os;
    os.precision(9);
    os.setf(std::ios::scientific, std::ios::floatfield);
    g.print_stats(os);
    EXPECT_NE(std::string::npos, os.str().find("DL - Avg. Searches for Conflicts: 0.50\n"));
    EXPECT_NE(std::string::npos, os.str().find("DL - Avg. Short TLemmas for search: 1.50\n"));
    EXPECT_NE(std::string::npos, os.str().find("DL - Avg. Long TLemmas for search: 0.00\n"));
    EXPECT_EQ(9, os.precision());
    EXPECT_EQ(std::ios::scientific, os.flags() & std::ios::floatfield);
    pairs.clear();
    g.get_stats(pairs);
    ASSERT_EQ(9u, pairs.size());
    EXPECT_EQ(std::make_pair(std::string("dl avg searches for conflicts"), std::string("0.50")),
              pairs[6]);
    EXPECT_EQ("1.50", pairs[7].second);
    EXPECT_EQ("dl avg long tlemmas for search", pairs[8].first);
    EXPECT_EQ("0.00", pairs[8].second);
}

TEST_F(GraphTest, DebugDumps) {
    push(1, 0, 1, w(5, -1));
    // Filed but not pushed, so the dump shows it under notified. The pushed weights are positive,
    // which leaves the potentials at 0.
    g.tell_edge(2, Edge(1, 2, DNumber(QNumber(3, 2), 0), 2));
    ASSERT_TRUE(g.check(false));
    push(3, 1, 0, w(1));
    ASSERT_TRUE(g.check(false));
    std::ostringstream os;
    g.dump_debug_status(os);
    EXPECT_EQ(
        "DL - Saved Beta:\nsaved_beta_[0]: <0,0>\nsaved_beta_[1]: <0,0>\nsaved_beta_[2]: <0,0>\n"
        "DL - Current Beta:\ncur_beta_[0]: <0,0>\ncur_beta_[1]: <0,0>\ncur_beta_[2]: <0,0>\n"
        "DL - Graph:\n"
        "nodes_[0] - pushed: { x0 -[5 - eps]-> x1 [id: 1], }, notified: { }\n"
        "nodes_[1] - pushed: { x1 -[1]-> x0 [id: 3], }, notified: { x1 -[3/2]-> x2 [id: 2], }\n"
        "nodes_[2] - pushed: { }, notified: { }\n",
        os.str());
    g.reset(true);
    push(1, 0, 1, w(5, -1));
    push(2, 0, 2, DNumber(QNumber(-3, 2), 0));
    ASSERT_TRUE(g.check(false));
    std::ostringstream beta;
    g.dump_debug_status(beta);
    EXPECT_NE(std::string::npos, beta.str().find("saved_beta_[1]: <0,0>\n"));
    EXPECT_NE(std::string::npos, beta.str().find("saved_beta_[2]: <-3/2,0>\n"));
    EXPECT_NE(std::string::npos, beta.str().find("cur_beta_[2]: <-3/2,0>\n"));

    std::ostringstream lists;
    // With false the list prints bare indexes, so 9 needs no filed edge; with true, index 2 is
    // looked up and printed as an edge.
    g.dump_edge_list({}, lists, false);
    g.dump_edge_list({4, 9}, lists, false);
    g.dump_edge_list({2}, lists, true);
    EXPECT_EQ("{ }{ 4, 9 }{ x0 -[5 - eps]-> x1 [id: 1] }", lists.str());
}

}  // namespace
}  // namespace tarn
