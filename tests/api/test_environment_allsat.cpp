// All-SAT through the context: counts, the hook's models, the state afterwards (the blocking
// clauses go with the enumeration), refusals and the enforcement of open backtrack points.
#include <algorithm>
#include <string>
#include <vector>

#include "api/envfixture.h"
#include "sat/allsathook.h"

namespace tarn {
namespace envtest {
namespace {

// Records each model as a string of 0/1 over `atoms` ('-' when the model leaves one out).
struct Recorder : AllSatModelFoundHook {
    std::vector<Term_ const*> atoms;
    mutable std::vector<std::string> models;
    bool operator()(const std::vector<TheoryLit>& model) const override {
        std::string m(atoms.size(), '-');
        for (const TheoryLit& l : model) {
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                if (l.atom() == atoms[i]) m[i] = l.negated() ? '0' : '1';
            }
        }
        models.push_back(m);
        return true;
    }
};

struct AllSat : EnvFixture {
    Recorder hook;
    int run(const std::vector<Term_ const*>& important) {
        return env->allsat(hook, important, lbool());
    }
};

TEST_F(AllSat, CountsModels) {
    make();
    hook.atoms = {b[0], b[1]};
    env->push_backtrack_point();
    env->assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(run({b[0], lnot(lnot(b[1]))}), 3);
    std::vector<std::string> got = hook.models;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"01", "10", "11"}));
    env->pop_backtrack_point();
    env->assert_formula(b[0]);
    EXPECT_EQ(env->check(), 1);
}

// After an enumeration the context answers as before it, at depth 0 (no internal point) and
// inside a level, with and without activation constants: checks, checks under assumptions,
// models, a second enumeration, and a level pushed and popped on top. Only an enumeration
// without models pins unsat at its depth, until the pop.
TEST_F(AllSat, BlockingClausesGoWithTheEnumeration) {
    for (bool shallow : {false, true}) {
        for (int depth : {0, 1}) {
            const std::string at =
                std::string(shallow ? "shallow" : "deep") + " depth " + std::to_string(depth);
            cfg.shallow_incrementality = shallow;
            cfg.model_generation = true;
            make();
            for (int i = 0; i < depth; ++i) env->push_backtrack_point();
            env->assert_formula(lor(b[0], b[1]));
            hook.atoms = {b[0], b[1]};
            for (int round = 0; round < 2; ++round) {
                hook.models.clear();
                EXPECT_EQ(run({b[0], b[1]}), 3) << at << " round " << round;
                EXPECT_EQ(hook.models.size(), 3u) << at;
                EXPECT_EQ(env->get_status(), 1) << at;
                EXPECT_EQ(env->check(), 1) << at;
                EXPECT_EQ(env->check_with_assumptions({TheoryLit(b[0], true)}), 1) << at;
                EXPECT_EQ(env->get_model_value(b[1]), tm.make_true()) << at;
                env->push_backtrack_point();
                EXPECT_EQ(env->check(), 1) << at;
                env->pop_backtrack_point();
                EXPECT_EQ(env->check(), 1) << at;
            }
            // Unsat under assumptions, then an enumeration: no failed assumptions remain.
            EXPECT_EQ(env->check_with_assumptions({TheoryLit(b[0], true), TheoryLit(b[1], true)}),
                      0)
                << at;
            EXPECT_NE(env->unsat_assumptions_begin(), env->unsat_assumptions_end()) << at;
            EXPECT_EQ(run({b[0]}), 2) << at;
            EXPECT_THROW(env->unsat_assumptions_begin(), Environment::error) << at;
            // No model survives the enumeration.
            EXPECT_THROW(env->get_model_value(b[0]), Environment::error) << at;
            // Unsatisfiable at a level of its own: the enumeration finds nothing and the
            // level answers unsat until it is popped.
            env->push_backtrack_point();
            env->assert_formula(lnot(b[0]));
            env->assert_formula(lnot(b[1]));
            hook.models.clear();
            EXPECT_EQ(run({b[0], b[1]}), 0) << at;
            EXPECT_TRUE(hook.models.empty()) << at;
            EXPECT_EQ(env->get_status(), 0) << at;
            EXPECT_EQ(env->check(), 0) << at;
            env->pop_backtrack_point();
            EXPECT_EQ(env->check(), 1) << at;
            EXPECT_EQ(run({b[0], b[1]}), 3) << at;
        }
    }
}

TEST_F(AllSat, UnsatEmptyListAndUnknownAtom) {
    make();
    hook.atoms = {b[0], b[1]};
    env->assert_formula(land(b[0], lnot(b[0])));
    EXPECT_EQ(run({b[0]}), 0);
    EXPECT_TRUE(hook.models.empty());

    make();
    env->assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(run({}), 3);

    make();
    hook.models.clear();
    env->assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(run({b[0], b[1], b[2]}), 6);
    EXPECT_NE(log.str().find("WARNING: unknown allsat important symbol: b2, assuming it is "
                             "unconstrained"),
              std::string::npos)
        << log.str();
}

TEST_F(AllSat, OpenPointsAreEnforced) {
    for (bool shallow : {false, true}) {
        cfg.shallow_incrementality = shallow;
        make();
        hook.atoms = {b[0], b[1]};
        hook.models.clear();
        env->assert_formula(lor(b[0], b[1]));
        env->push_backtrack_point();
        env->assert_formula(lnot(b[0]));
        EXPECT_EQ(run({b[0], b[1]}), 1) << shallow;
        EXPECT_EQ(hook.models, std::vector<std::string>{"01"}) << shallow;
        env->pop_backtrack_point();
        EXPECT_EQ(run({b[0], b[1]}), 3) << shallow;
        EXPECT_EQ(env->check(), 1) << shallow;
    }
}

TEST_F(AllSat, Refusals) {
    cfg.proof_generation = true;
    make();
    try {
        run({b[0]});
        FAIL();
    } catch (const Environment::error& e) {
        EXPECT_EQ(e.get_msg(), "allsat is not compatible with proof generation");
    }
    cfg.proof_generation = false;
    cfg.debug.solver_enabled = false;
    make();
    EXPECT_EQ(run({b[0]}), -1);
}

TEST_F(AllSat, HookStopInterruptsAndRecovers) {
    struct Stop : AllSatModelFoundHook {
        bool operator()(const std::vector<TheoryLit>&) const override { return false; }
    } stop;
    make();
    env->assert_formula(lor(b[0], b[1]));
    EXPECT_ANY_THROW(env->allsat(stop, {b[0], b[1]}, lbool()));
    EXPECT_EQ(env->check(), 1);
    hook.atoms = {b[0], b[1]};
    EXPECT_EQ(run({b[0], b[1]}), 3);
}

}  // namespace
}  // namespace envtest
}  // namespace tarn
