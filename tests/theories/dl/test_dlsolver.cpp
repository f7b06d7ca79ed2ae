/*
 * Drives the difference-logic solver through its calls and checks the graph, answers, conflicts,
 * lemmas and log text. Bounds are first told under a constraint id, which stores them as weighted
 * edges; pushing an id makes its edges count, and check looks for a cycle of negative weight.
 * Popping undoes a push but keeps the constraint, while retracting forgets it. The steps of a test
 * share one log, which is emptied between them to tie text to a single step.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dlfixture.h"
#include "theories/dl/dlsolver.h"
#include "util/exception.h"
#include "util/logger.h"

namespace tarn {
namespace {

using dl::Edge;
using la::DNumber;

struct DlSolverTest : ::testing::Test {
    dltest::Env env;
    dl::Solver dl{env.la_config(), &env.mapper, &env.tm};
    Logger logger;
    std::ostringstream log;

    void SetUp() override {
        logger.set_stream(log);
        logger.enable_section("DL");
        logger.set_verbosity(4);
        dl.set_logger(&logger);
    }
    // Items are {variable, coefficient}, the reverse of add_var's argument order: {{3, 1}, {4,
    // -1}} is x3 - x4.
    static la::Equation row(std::initializer_list<std::pair<int, int>> items) {
        la::Equation e;
        for (const auto& it : items) e.add_var(QNumber(it.second), it.first);
        return e;
    }
    std::string take_log() {
        std::string s = log.str();
        log.str("");
        return s;
    }
    const dl::Graph& graph() const { return dl.get_graph(); }
};

TEST_F(DlSolverTest, BoundsBecomeEdges) {
    const la::Equation xy = row({{3, 1}, {4, -1}});
    const la::Equation yx = row({{3, -1}, {4, 1}});
    // An upper bound x3 - x4 <= w is the edge x4 -> x3 of weight w; a bound on one variable uses
    // x0 as the other end. Lower bounds flip the sign: -x3 + x4 >= 2 + eps becomes x3 - x4 <= -2 -
    // eps, again x4 -> x3. An equality needs both edges. When a row is given, the variable
    // argument 7 does not appear in the edge.
    struct Case {
        int kind;  // 1 lower, 2 equal, 3 upper
        const la::Equation* row;
        DNumber bound;
        Edge first, second;
    } cases[] = {
        {3, nullptr, DNumber(5, 0), Edge(0, 7, DNumber(5, 0), 1), Edge()},
        {1, nullptr, DNumber(5, 0), Edge(7, 0, DNumber(-5, 0), 2), Edge()},
        {3, &xy, DNumber(2, -1), Edge(4, 3, DNumber(2, -1), 3), Edge()},
        {1, &yx, DNumber(2, 1), Edge(4, 3, DNumber(-2, -1), 4), Edge()},
        {2, &xy, DNumber(3, 0), Edge(4, 3, DNumber(3, 0), 5), Edge(3, 4, DNumber(-3, 0), 5)},
    };
    int id = 1;
    for (const Case& c : cases) {
        switch (c.kind) {
            case 1:
                dl.tell_lower_bound(id, 7, c.row, c.bound);
                break;
            case 2:
                dl.tell_equal_bound(id, 7, c.row, c.bound);
                break;
            default:
                dl.tell_upper_bound(id, 7, c.row, c.bound);
                break;
        }
        EXPECT_TRUE(dl.has_constraint(id));
        // Constraint id owns the edges 2 * id and 2 * id + 1, the second used only for an
        // equality. The default Edge has a negative source, which marks it as absent here.
        EXPECT_EQ(c.first.to_str(), graph().get_edge(2 * id).to_str()) << id;
        EXPECT_EQ(c.second.source >= 0, graph().has_edge(2 * id + 1)) << id;
        if (c.second.source >= 0) {
            EXPECT_EQ(c.second.to_str(), graph().get_edge(2 * id + 1).to_str());
        }
        ++id;
    }
    const std::string text = take_log();
    EXPECT_NE(std::string::npos, text.find("DL - tell constraint: 1 -- x0 -[5]-> x7 [id: 1]\n"));
    EXPECT_NE(std::string::npos,
              text.find("DL - tell constraint: 3 -- x4 -[2 - eps]-> x3 [id: 3]\n"));
    EXPECT_NE(std::string::npos,
              text.find("tell constraint: 5 -- x4 -[3]-> x3 [id: 5], x3 -[-3]-> x4 [id: 5]\n"));
}

TEST_F(DlSolverTest, NonDifferenceBoundsAreNotTold) {
    const la::Equation scaled = row({{3, 2}, {4, -3}});
    const la::Equation same_sign = row({{3, 1}, {4, 1}});
    const la::Equation three = row({{3, 1}, {4, -1}, {5, 1}});
    const la::Equation xy = row({{3, 1}, {4, -1}});
    dl.tell_upper_bound(1, 9, &scaled, DNumber(1, 0));
    dl.tell_upper_bound(2, 9, &same_sign, DNumber(1, 0));
    dl.tell_upper_bound(3, 9, &three, DNumber(1, 0));
    dl.tell_diseq_bound(4, 9, &xy, DNumber(2, 0));
    dl.tell_diseq_bound(5, 7, nullptr, DNumber(2, 0));
    dl.tell_upper_bound(0, 7, nullptr, DNumber(1, 0));
    // Doubling 1 << 30 for the edge number would overflow a 32-bit int, so such an id has to be
    // turned away.
    dl.tell_upper_bound(1 << 30, 7, nullptr, DNumber(1, 0));
    for (int id : {0, 1, 2, 3, 4, 5, 1 << 30}) EXPECT_FALSE(dl.has_constraint(id)) << id;
    // Untold ids: push, pop and retract change nothing and log nothing.
    EXPECT_TRUE(dl.push_constraint(4));
    dl.pop_constraint(4);
    dl.retract_bound(4);
    EXPECT_TRUE(graph().pending().empty());
    // The log was not emptied after the tells, so this also shows that refused bounds are not
    // reported.
    EXPECT_EQ("", take_log());
}

TEST_F(DlSolverTest, CheckConflictFlagAndLogs) {
    EXPECT_TRUE(dl.initialize());
    EXPECT_TRUE(dl.check(true));
    EXPECT_EQ("DL - check: sat\n", take_log());
    dl.tell_upper_bound(3, 1, nullptr, DNumber(-1, 0));  // 0 -> x1, -1
    dl.tell_lower_bound(7, 1, nullptr, DNumber(0, 0));   // x1 -> 0, 0
    dl.tell_upper_bound(8, 2, nullptr, DNumber(4, 0));
    take_log();
    // Push returns true although x1 <= -1 and x1 >= 0 contradict each other: the cycle x0 -> x1 ->
    // x0 weighs -1 + 0, and check is what finds it. Id 8 is told but not pushed, so it must stay
    // out of the conflict.
    for (int id : {3, 7}) EXPECT_TRUE(dl.push_constraint(id));
    EXPECT_EQ("DL - push constraint: 3\nDL - push constraint: 7\n", take_log());
    EXPECT_FALSE(dl.check(false));
    EXPECT_TRUE(dl.is_unsat());
    EXPECT_EQ("DL - check: unsat\n", take_log());
    std::vector<int> ids;
    EXPECT_TRUE(dl.get_conflict_set(&ids));
    EXPECT_EQ((std::vector<int>{7, 3}), ids);
    EXPECT_EQ("DL - conflict set: { 7 3 }\n", take_log());
    EXPECT_EQ(nullptr, dl.get_conflict_proof());

    // A pop of the failing id clears the flag; the edge only leaves the queue.
    EXPECT_FALSE(dl.check(false));
    take_log();
    dl.pop_constraint(7);
    EXPECT_FALSE(dl.is_unsat());
    EXPECT_EQ("DL - pop constraint: 7\n", take_log());
    EXPECT_TRUE(graph().pending().empty());
    // Constraint 3 alone is satisfiable. 7 is still told, just not active, until the retraction
    // below removes it.
    EXPECT_TRUE(dl.check(false));
    dl.pop_constraint(3);
    dl.retract_bound(7);
    EXPECT_FALSE(dl.has_constraint(7));
    EXPECT_NE(std::string::npos, take_log().find("DL - retract constraint: 7\n"));

    std::ostringstream os;
    dl.dump_debug_status(os);
    EXPECT_EQ(0u, os.str().find("DL - last status: sat\nDL - Saved Beta:\n"));
    EXPECT_EQ(0, dl.get_next_implied());
    std::vector<int> expl;
    EXPECT_THROW(dl.get_explanation(&expl, 3), Exception);
    std::vector<std::pair<std::string, std::string>> stats;
    dl.get_stats(stats);
    EXPECT_EQ("2", stats[0].second);
}

TEST_F(DlSolverTest, NoTextWithoutLoggerOrLevel) {
    logger.set_verbosity(2);
    dl.tell_upper_bound(1, 1, nullptr, DNumber(1, 0));
    dl.push_constraint(1);
    dl.check(false);
    EXPECT_EQ("DL - tell constraint: 1 -- x0 -[1]-> x1 [id: 1]\n", take_log());
    dl.set_logger(nullptr);
    dl.tell_upper_bound(2, 1, nullptr, DNumber(1, 0));
    // The logger is still set to a level that prints tell lines, so an empty log shows that the
    // solver no longer uses it.
    EXPECT_EQ("", take_log());
}

TEST_F(DlSolverTest, LemmaLiteralsAndFlags) {
    env.cfg.theory.la.dl_tlemma_min_overlap = 0.3f;
    Term_ const* x[4];
    int v[4];
    for (int i = 1; i <= 3; ++i) {
        x[i] = env.constant("x" + std::to_string(i), true);
        v[i] = env.var(x[i]);
    }
    TermManager& tm = env.tm;
    // The edge a -> b of weight r (x_b - x_a <= r) under a new constraint id: the atom itself,
    // or the negation of the atom x_a - x_b <= -r - 1.
    auto tell = [&](int a, int b, int r, bool negated) {
        // The negated form needs integer variables: not (x_a - x_b <= -r - 1) is x_a - x_b >= -r,
        // that is x_b - x_a <= r. For tell(3, 2, 0, true) the atom is x3 - x2 <= -1 and its
        // negation is x2 - x3 <= 0.
        Term_ const* atom = negated ? tm.make_leq(env.diff(x[a], x[b]), tm.make_number(-r - 1))
                                    : tm.make_leq(env.diff(x[b], x[a]), tm.make_number(r));
        la::LinearTerm lt;
        const int c = env.mapper.map_term(atom, negated, &lt, true);
        const la::Equation e = row({{v[b], 1}, {v[a], -1}});
        dl.tell_upper_bound(c, 0, &e, DNumber(r, 0));
        return c;
    };
    const int c12 = tell(1, 2, 0, false);
    const int c21 = tell(2, 1, -1, false);
    const int c13 = tell(1, 3, -1, false);
    const int c32 = tell(3, 2, 0, true);
    // P = (x2 -> x1, x1 -> x2), then C = (x2 -> x1, x1 -> x3, x3 -> x2): the paths from x1
    // to x2 part and meet again.
    dl.push_constraint(c12);
    dl.push_constraint(c21);
    EXPECT_FALSE(dl.check(false));
    // The first conflict alone yields no lemma; they come after the second, which shares the edge
    // x2 -> x1 with it.
    EXPECT_FALSE(dl.has_lemmas());
    dl.pop_constraint(c21);
    dl.pop_constraint(c12);
    // c12 stays told but is not pushed again, so the only active cycle is x1 -> x3 -> x2 -> x1, of
    // weight -1 + 0 - 1 = -2.
    for (int c : {c13, c32, c21}) dl.push_constraint(c);
    EXPECT_FALSE(dl.check(false));
    ASSERT_TRUE(dl.has_lemmas());
    std::vector<TheoryLit> clause;
    TheorySolver::LemmaInfo info = dl.get_lemma(clause);
    EXPECT_EQ(11, info.flags);
    EXPECT_EQ(nullptr, info.term);
    EXPECT_NE(nullptr, info.data);
    EXPECT_EQ(nullptr, dl.get_lemma_proof(info.data));
    ASSERT_EQ(3u, clause.size());
    // A negated atom on the path comes back as the atom itself.
    EXPECT_EQ(TheoryLit(env.mapper.constraint_to_lit(c13).atom(), true), clause[0]);
    EXPECT_EQ(TheoryLit(env.mapper.constraint_to_lit(c32).atom(), false), clause[1]);
    // The direct path from x1 to x2 weighs 0 and the one through x3 weighs -1. The literal carries
    // the weaker bound 0, which both paths imply and which still closes a cycle of weight -1 with
    // c21.
    EXPECT_EQ(TheoryLit(tm.make_leq(x[2], tm.make_plus(x[1], tm.make_number(0))), false),
              clause[2]);
    std::vector<TheoryLit> negated;
    for (TheoryLit l : clause) negated.push_back(~l);
    // A clause is valid when its negation has no model: x3 <= x1 - 1, x2 <= x3 and x2 > x1 cannot
    // hold together. The fresh simplex decides this independently of the graph under test.
    EXPECT_FALSE(dltest::fresh_feasible(&tm, negated));
    // The P lemma: the single edge x1 -> x2 implies the same edge.
    ASSERT_TRUE(dl.has_lemmas());
    dl.get_lemma(clause);
    ASSERT_EQ(2u, clause.size());
    EXPECT_EQ(TheoryLit(env.mapper.constraint_to_lit(c12).atom(), true), clause[0]);
    EXPECT_FALSE(dl.has_lemmas());
}

}  // namespace
}  // namespace tarn
