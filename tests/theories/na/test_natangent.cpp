// The non-linear solver over a real linear solver: the searches that place tangent points
// (pushing away from the frontier of earlier points, or into the grid of used coordinates),
// the external proofs of the lemmas it queues, and the statistics of its transcendental part.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "config/configuration.h"
#include "nafixture.h"
#include "sat/externalproof.h"
#include "sat/proof.h"
#include "theories/la/lasolverinterface.h"
#include "theories/na/nasolverinterface.h"
#include "util/logger.h"

using namespace tarn;
using namespace tarn::natest;

namespace {

struct NaOverLa : ::testing::Test {
    TermManager tm;
    Configuration cfg;
    std::unique_ptr<LaSolverInterface> la;
    std::unique_ptr<NaSolverInterface> na;
    Logger logger;
    std::ostringstream log_text;
    Term_ const* x = real("x");
    Term_ const* y = real("y");
    Term_ const* p = tm.make_times(x, y);

    Term_ const* real(const char* n) {
        return tm.make_constant(tm.make_symbol(n, tm.get_real_type()));
    }
    Term_ const* num(const QNumber& q) { return tm.make_number(q); }
    // Builds both solvers (after the configuration is final) with a logger at level 2.
    void make() {
        la.reset(new LaSolverInterface(&cfg.theory.la, &tm));
        na.reset(new NaSolverInterface(&cfg.theory.na, &tm, la.get()));
        logger.set_stream(log_text);
        logger.set_verbosity(2);
        logger.enable_section("NA");
        na->set_logger(&logger);
        la->new_decision_level();
        na->new_decision_level();
    }
    void assume(Term_ const* atom, bool negated = false) {
        la->tell_atom(atom);
        na->tell_atom(atom);
        la->assume(TheoryLit(atom, negated));
        na->assume(TheoryLit(atom, negated));
    }
    // Fixes t to v in the linear model.
    void fix(Term_ const* t, const QNumber& v) {
        assume(tm.make_leq(t, num(v)));
        assume(tm.make_leq(num(v), t));
    }
    // The model (X, Y, vp) of x, y and x*y.
    void model(const QNumber& X, const QNumber& Y, const QNumber& vp) {
        make();
        fix(x, X);
        fix(y, Y);
        fix(p, vp);
        ASSERT_TRUE(la->check(false));
        la->build_model();
    }
    // Every queued lemma holds at random points with exact products.
    void expect_pending_valid() {
        std::mt19937_64 rng(5);
        for (int pt = 0; pt < 200; ++pt) {
            std::map<Term_ const*, QNumber> point{{x, pick(rng)}, {y, pick(rng)}};
            for (const na::Clause& c : na->get_pending_lemmas())
                ASSERT_TRUE(eval_clause(&tm, c, point)) << clause_str(c);
        }
    }
};

using Q = QNumber;

// The frontier push, case by case: the model point, the frontier's box, and where the push
// ends. The first row is the worked example: from (3, 5) the candidates (7, 11) (no cut),
// (6, 9) (cut), (13, 19), (10, 15), (9, 13), (8, 12) and (8, 11) five times, ending at (6, 9).
TEST_F(NaOverLa, FrontierPushes) {
    struct Row {
        Q X, Y, vp;
        std::vector<std::pair<Q, Q>> box;  // points recorded in the frontier
        bool moved;
        Q nx, ny;
        int quadrant;
    };
    const std::vector<Row> rows = {
        {3, 5, 0, {{0, 0}}, true, 6, 9, 1},
        {3, -5, 0, {{0, 0}}, true, 6, -8, 2},
        {-3, -5, 0, {{0, 0}}, true, -6, -9, 3},
        // Centres floor(2 + (4 - 2)/2) = 3 in both coordinates.
        {6, 7, 0, {{2, 2}, {4, 4}}, true, 10, 12, 1},
        // On the surface no plane cuts: the point stays.
        {3, 5, 15, {{0, 0}}, false, 3, 5, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.X.to_str() + ", " + r.Y.to_str() + ", " + r.vp.to_str());
        model(r.X, r.Y, r.vp);
        Q X = r.X, Y = r.Y;
        EXPECT_FALSE(na->adjust_frontier(p, X, Y));  // no frontier yet
        for (const auto& b : r.box) na->update_tangent_frontier(p, b.first, b.second);
        log_text.str("");
        EXPECT_EQ(na->adjust_frontier(p, X, Y), r.moved);
        EXPECT_EQ(X, r.nx);
        EXPECT_EQ(Y, r.ny);
        if (r.moved) {
            EXPECT_NE(
                log_text.str().find("pushed frontier of quadrant " + std::to_string(r.quadrant) +
                                    " from (" + r.X.to_str() + ", " + r.Y.to_str() + ") to (" +
                                    r.nx.to_str() + ", " + r.ny.to_str() + ")"),
                std::string::npos)
                << log_text.str();
        }
    }
}

// Without a frontier nothing is pushed; the first cover from one point emits the lemmas of
// that point four times and makes the box of the point; the worked example then places its
// lemmas at (6, 9) and grows the box to it.
TEST_F(NaOverLa, FrontierGrowsWithTheLemmas) {
    model(3, 5, 0);
    Q X = 3, Y = 5;
    EXPECT_FALSE(na->adjust_frontier(p, X, Y));
    EXPECT_EQ(X, Q(3));
    na->cover_tangent_frontier(p, {{Q(0), Q(0)}});
    const std::size_t four = na->get_pending_lemmas().size();
    EXPECT_EQ(four % 4, 0u);
    EXPECT_GT(four, 0u);
    for (std::size_t i = 0; i < four / 4; ++i) {
        EXPECT_EQ(na->get_pending_lemmas()[i], na->get_pending_lemmas()[i + 3 * four / 4]);
    }
    auto box = [&]() {
        const auto& F = na->get_tangent_frontiers().find(p)->second;
        return std::vector<Q>{F.min_x, F.max_x, F.min_y, F.max_y};
    };
    EXPECT_EQ(box(), (std::vector<Q>{0, 0, 0, 0}));
    const std::uint64_t n = na->add_tangent_mul_lemmas(p);
    EXPECT_EQ(n, na->get_pending_lemmas().size() - four);
    EXPECT_EQ(box(), (std::vector<Q>{0, 6, 0, 9}));
    // The first new lemma is at (6, 9) and the model point violates it.
    const na::Clause& first = na->get_pending_lemmas()[four];
    const std::map<Term_ const*, QNumber> at_model{{x, Q(3)}, {y, Q(5)}, {p, Q(0)}};
    EXPECT_FALSE(eval_clause(&tm, first, at_model)) << clause_str(first);
    bool names_six = false, names_nine = false;
    for (TheoryLit l : first) {
        for (Term_ const* c : *l.atom()) {
            Q v;
            names_six = names_six || (tm.is_number(c->get_symbol(), &v) && v == Q(6));
            names_nine = names_nine || (tm.is_number(c->get_symbol(), &v) && v == Q(9));
        }
    }
    EXPECT_TRUE(names_six || names_nine) << clause_str(first);
    expect_pending_valid();
}

// Points inside the frontier's band: with both coordinates on the grid of used coordinates the
// model point itself is tried first; with one on the grid the corridor search starts at
// (X, mid) or (mid, Y), mid halfway between the neighbours on that grid.
TEST_F(NaOverLa, InnerPushes) {
    struct Row {
        Q X, Y, vp;
        bool moved;
        Q nx, ny;
    };
    const std::vector<Row> rows = {
        {2, 2, 1, true, 2, 2},        // both on the grid {0, 2, 4}
        {2, 2, 4, false, 2, 2},       // on the surface: none of the fourteen cuts
        {0, Q(1, 2), 3, true, 0, 1},  // x on the grid: lo 0, hi 2, mid 1
        {0, Q(1, 2), 0, false, 0, Q(1, 2)},
        {Q(1, 2), 0, -4, true, 1, 0},  // y on the grid
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.X.to_str() + ", " + r.Y.to_str() + ", " + r.vp.to_str());
        model(r.X, r.Y, r.vp);
        // Grid {0, 2, 4} in both coordinates and the box [0, 4] x [0, 4].
        for (int c : {0, 2, 4}) na->cover_tangent_frontier(p, {{Q(c), Q(c)}});
        Q X = r.X, Y = r.Y;
        log_text.str("");
        EXPECT_EQ(na->adjust_frontier(p, X, Y), r.moved);
        EXPECT_EQ(X, r.nx);
        EXPECT_EQ(Y, r.ny);
        if (r.moved) {
            EXPECT_NE(log_text.str().find("pushed inner point from (" + r.X.to_str() + ", " +
                                          r.Y.to_str() + ") to (" + r.nx.to_str() + ", " +
                                          r.ny.to_str() + ")"),
                      std::string::npos)
                << log_text.str();
        }
    }
}

// With proofs on, every lemma handed out comes with its proof, and the external proof names
// the lemma's rule and has the clause's literals as its premises, in order.
TEST_F(NaOverLa, ExternalProofsOfQueuedLemmas) {
    cfg.proof_generation = true;
    for (int round = 0; round < 4; ++round) {
        make();
        if (round == 0) {
            // x*x <= -1: product lemmas of whatever pass finds them first.
            assume(tm.make_leq(tm.make_times(x, x), num(-1)));
        } else if (round == 1) {
            // The worked example's tangents.
            fix(x, 3);
            fix(y, 5);
            fix(p, 0);
        } else if (round == 2) {
            // exp(x) < 0: the initial lemma of exp.
            assume(tm.make_leq(num(0), tm.make_exp(x)), true);
        } else {
            // sin(y) >= 2: pi (0 in the linear model) is refined first.
            assume(tm.make_leq(num(2), tm.make_sin(y)));
        }
        ASSERT_TRUE(la->check(false));
        na->build_abstract_model();
        if (round == 1) {
            la->build_model();
            na->update_tangent_frontier(p, 0, 0);
            ASSERT_GT(na->add_tangent_mul_lemmas(p), 0u);
        } else {
            ASSERT_TRUE(na->check(false));
        }
        ASSERT_TRUE(na->has_lemmas()) << round;
        ProofManager pm(&tm, nullptr, nullptr, nullptr);
        std::set<std::string> seen;
        while (na->has_lemmas()) {
            std::vector<TheoryLit> clause;
            // The proof travels with its lemma, through the lemma's handle.
            const TheorySolver::LemmaInfo info = na->get_lemma(clause);
            proof::Proof* pr = na->get_lemma_proof(info.data);
            ASSERT_NE(pr, nullptr);
            ExternalProof* e = na->get_external_proof(&pm, pr);
            ASSERT_NE(e, nullptr);
            seen.insert(e->get_name());
            ASSERT_EQ(e->get_arity(), clause.size());
            for (std::size_t i = 0; i < clause.size(); ++i) {
                Term_ const* want =
                    clause[i].negated() ? tm.make_not(clause[i].atom()) : clause[i].atom();
                EXPECT_EQ(e->get_child(i)->get_term(), want) << e->get_name() << " " << i;
            }
            // Product lemmas are valid: they hold at random points.
            if (round < 2) {
                std::mt19937_64 rng(round);
                for (int pt = 0; pt < 100; ++pt) {
                    std::map<Term_ const*, QNumber> point{{x, pick(rng)}, {y, pick(rng)}};
                    ASSERT_TRUE(eval_clause(&tm, clause, point)) << clause_str(clause);
                }
            }
            proof::release(pr);
        }
        if (round == 0) {
            const std::set<std::string> products = {
                "na-mul-sign",  "na-mul-zero",    "na-mul-neutral",     "na-mul-proportionality",
                "na-mul-bound", "na-mul-tangent", "na-mul-monotonicity"};
            for (const std::string& r : seen) EXPECT_EQ(products.count(r), 1u) << r;
        } else {
            const char* only[] = {"", "na-mul-tangent", "na-exp", "na-pi-bound"};
            EXPECT_EQ(seen, std::set<std::string>{only[round]}) << round;
        }
        // A proof of another kind converts to nothing.
        proof::Proof* other = new proof::Proof();
        EXPECT_EQ(na->get_external_proof(&pm, other), nullptr);
        proof::release(other);
    }
}

// exp gives up (unknown) only where its enclosures get dear or too coarse: at a model argument
// beyond 128 or below -32, or at a secant that needs a new point q^2 beyond 1024 (from q beyond
// 32). Tangents below the curve at 40 and -30, and a secant above it at 20, are drawn.
TEST_F(NaOverLa, ExpGivesUpOnlyBeyondItsReach) {
    struct Row {
        Q arg, value;
        bool gives_up;
    };
    const Q big = Q(1000000000000000) * Q(1000000000000000);  // 1e30
    const Row rows[] = {{Q(40), Q(42), false},  {Q(-30), big.inv(), false}, {Q(20), big, false},
                        {Q(40), big, true},     {Q(-40), Q(1, 2), true},    {Q(200), Q(202), true}};
    for (const Row& r : rows) {
        make();
        Term_ const* e = tm.make_exp(x);
        fix(x, r.arg);
        fix(e, r.value);
        ASSERT_TRUE(la->check(false));
        la->build_model();
        na->build_abstract_model();
        if (r.gives_up) {
            EXPECT_THROW(na->check(false), TheorySolver::incomplete) << r.arg << " " << r.value;
        } else {
            EXPECT_TRUE(na->check(false)) << r.arg << " " << r.value;
            EXPECT_TRUE(na->has_lemmas()) << r.arg << " " << r.value;
        }
    }
}

// The transcendental statistics follow the product ones while exp, sin or pi are tracked.
TEST_F(NaOverLa, TranscendentalStatistics) {
    make();
    EXPECT_EQ(na->get_stats().size(), 12u);
    Term_ const* e = tm.make_exp(x);
    assume(tm.make_leq(num(0), e), true);                // exp(x) < 0
    assume(tm.make_leq(num(2), tm.make_sin(y)), false);  // sin(y) >= 2
    ASSERT_TRUE(la->check(false));
    na->build_abstract_model();
    ASSERT_TRUE(na->check(false));
    ASSERT_TRUE(na->has_lemmas());
    const TheorySolver::Stats stats = na->get_stats();
    const std::vector<std::string> trans = {"trans_num_exp_terms",
                                            "trans_num_sin_terms",
                                            "trans_num_axiom_checks",
                                            "trans_num_sat_checks",
                                            "trans_exp_num_initial_lemmas",
                                            "trans_exp_num_tangent_lemmas",
                                            "trans_exp_num_secant_lemmas",
                                            "trans_exp_num_monotonicity_lemmas",
                                            "trans_pi_num_bound_lemmas",
                                            "trans_sin_num_initial_lemmas",
                                            "trans_sin_num_shift_initial_lemmas",
                                            "trans_sin_num_shift_invariant_lemmas",
                                            "trans_sin_num_shift_lemmas",
                                            "trans_sin_num_monotonicity_lemmas",
                                            "trans_sin_num_tangent_lemmas",
                                            "trans_sin_num_secant_lemmas",
                                            "trans_axiom_check_time",
                                            "trans_sat_check_time"};
    ASSERT_EQ(stats.size(), 12u + trans.size());
    std::map<std::string, std::string> value;
    for (std::size_t i = 0; i < trans.size(); ++i) {
        EXPECT_EQ(stats[12 + i].first, trans[i]);
        value[stats[12 + i].first] = stats[12 + i].second;
    }
    EXPECT_EQ(value["trans_num_exp_terms"], "1");
    EXPECT_EQ(value["trans_num_sin_terms"], "1");  // the shifted companion is not counted
    EXPECT_EQ(value["trans_num_axiom_checks"], "1");
    // pi, 0 in the linear model, is refined first and ends the pass.
    EXPECT_NE(value["trans_pi_num_bound_lemmas"], "0");
    EXPECT_EQ(value["trans_exp_num_initial_lemmas"], "0");
    for (const char* t : {"trans_axiom_check_time", "trans_sat_check_time"}) {
        const std::string& v = value[t];
        ASSERT_GE(v.size(), 5u) << t;
        EXPECT_EQ(v[v.size() - 4], '.') << t << " " << v;
    }
}

}  // namespace
