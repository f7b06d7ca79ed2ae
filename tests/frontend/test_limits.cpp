// How soon the search sees a firing limit or a SIGINT when conflicts are rare, and the rule that
// a run ends with one outcome: its answer or the interruption, never both.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <vector>

#include "config/configuration.h"
#include "frontend/toplevelinterface.h"
#include "sat/dpllsolver.h"

namespace tarn {
namespace {

// Random 3-SAT far below the threshold behind three clauses that force a conflict or two
// early: after them the search decides and propagates for a long time without conflicts.
void add_rare_conflict_instance(DpllSolver& engine) {
    const int n = 60000;
    for (int i = 0; i < n; ++i) engine.new_var();
    std::vector<dpll::Lit> c;
    auto add = [&](std::initializer_list<dpll::Lit> lits) {
        c.assign(lits);
        engine.add_clause_inplace(c, false, false);
    };
    using dpll::mk_lit;
    add({mk_lit(0), mk_lit(1)});
    add({mk_lit(0), mk_lit(1, true)});
    add({mk_lit(0, true), mk_lit(1, true)});
    std::mt19937 rng(11);
    for (int i = 0; i < 156000; ++i) {
        int v[3];
        do {
            for (int& x : v) x = 2 + static_cast<int>(rng() % (n - 2));
        } while (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]);
        add({mk_lit(v[0], rng() & 1), mk_lit(v[1], rng() & 1), mk_lit(v[2], rng() & 1)});
    }
}

std::uint64_t work(const DpllSolver& engine) {
    const DpllSolver::Stats s = engine.get_stats();
    return s.propagations + s.decisions;
}

// Once the search has had its first conflict, this test makes the stop condition true right
// after one poll returns (a limit passed, or SIGINT arriving between two polls) and records the
// search work done at that moment; the next poll must stop the search.
class StopAfterFirstConflict : public TerminationTest {
  public:
    StopAfterFirstConflict(const DpllSolver& engine, bool by_signal)
        : engine(engine), by_signal(by_signal) {}

    void operator()() const override {
        if (raised) {
            if (!by_signal) throw TerminationTest::terminated("timeout");
            limits(); // polls the interrupt flag
            return;
        }
        limits();
        if (engine.get_stats().conflicts == 0) return;
        raised = true;
        work_at_raise = work(engine);
        if (by_signal) std::raise(SIGINT);
    }

    mutable bool raised = false;
    mutable std::uint64_t work_at_raise = 0;

  private:
    const DpllSolver& engine;
    bool by_signal;
    ToplevelInterface::TimeMemLimitTest limits{0, 0};
};

TEST(Limits, RareConflictsDoNotDelayAStop) {
    for (const bool by_signal : {false, true}) {
        Configuration config;
        DpllSolver engine(&config.dpll, nullptr);
        add_rare_conflict_instance(engine);
        StopAfterFirstConflict test(engine, by_signal);
        engine.set_termination_test(&test);
        if (by_signal) {
            ASSERT_TRUE(install_interrupt_handler());
        }
        bool stopped = false;
        try {
            engine.solve(std::vector<dpll::Lit>(), false);
        } catch (TerminationTest::terminated&) {
            stopped = !by_signal;
        } catch (InterruptedException& e) {
            stopped = by_signal && e.get_signal() == SIGINT;
        }
        if (by_signal) {
            restore_interrupt_default();
            reset_interrupt_state();
        }
        ASSERT_TRUE(test.raised) << "the instance made no conflict";
        EXPECT_TRUE(stopped) << (by_signal ? "signal" : "limit") << " never seen";
        EXPECT_LT(engine.get_stats().conflicts, 100u);
        // Seen within one polling interval of work (plus one propagation pass).
        EXPECT_LT(work(engine) - test.work_at_raise, 20000u);
    }
}

TEST(Limits, CommittedAnswerIgnoresLaterSignals) {
    ASSERT_TRUE(install_interrupt_handler());
    std::raise(SIGINT);
    EXPECT_THROW(commit_answer(), InterruptedException);  // before the answer: no answer
    reset_interrupt_state();
    commit_answer();
    std::raise(SIGINT);  // after the answer: it stands
    EXPECT_EQ(0, interrupt_pending());
    EXPECT_NO_THROW(poll_interrupt());
    restore_interrupt_default();
    reset_interrupt_state();
}

}  // namespace
}  // namespace tarn
