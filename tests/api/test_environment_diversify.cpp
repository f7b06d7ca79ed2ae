// Diversification: distinct models until unsatisfiable, the hook's stop, refusals, and models
// that respect open backtrack points.
#include <set>
#include <string>
#include <vector>

#include "api/envfixture.h"
#include "terms/termmanager.h"

namespace tarn {
namespace envtest {
namespace {

// Records the value of `watched` in each model.
struct Values : Environment::ModelFoundHook {
    Environment* env = nullptr;
    Term_ const* watched = nullptr;
    mutable std::vector<std::string> seen;
    bool operator()(ModelStore::ModelIterator, ModelStore::ModelIterator) const override {
        seen.push_back(env->get_model_value(watched)->to_shallow_str());
        return true;
    }
};

struct Diversify : EnvFixture {
    Term_ const* x_is(int n) { return tm.make_equal(v.x, v.num(n)); }
};

TEST_F(Diversify, EnumeratesDistinctValues) {
    for (bool shallow : {false, true}) {
        cfg.model_generation = true;
        cfg.shallow_incrementality = shallow;
        make();
        Values hook;
        hook.env = env.get();
        hook.watched = v.x;
        env->assert_formula(lor(x_is(1), lor(x_is(2), x_is(3))));
        env->push_backtrack_point();
        env->assert_formula(lnot(x_is(2)));
        EXPECT_EQ(env->diversify(hook, {v.x}), 2) << shallow;
        EXPECT_EQ(std::set<std::string>(hook.seen.begin(), hook.seen.end()),
                  (std::set<std::string>{"1", "3"}))
            << shallow;
        env->pop_backtrack_point();
        hook.seen.clear();
        EXPECT_EQ(env->diversify(hook, {v.x}), 3) << shallow;
        EXPECT_EQ(std::set<std::string>(hook.seen.begin(), hook.seen.end()).size(), 3u);
    }
}

TEST_F(Diversify, EmptyListStopAndRefusals) {
    cfg.model_generation = true;
    make();
    env->assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(env->diversify(Environment::ModelFoundHook(), {}), 1);

    struct Stop : Environment::ModelFoundHook {
        bool operator()(ModelStore::ModelIterator, ModelStore::ModelIterator) const override {
            return false;
        }
    };
    make();
    env->assert_formula(lor(b[0], b[1]));
    EXPECT_EQ(env->diversify(Stop(), {b[0], b[1]}), 1);
    EXPECT_EQ(env->check(), 1);

    // A value that is no number cannot be blocked: the models so far were reported.
    make();
    env->assert_formula(tm.make_equal(v.a, v.b));
    Values hook;
    hook.env = env.get();
    hook.watched = v.a;
    try {
        env->diversify(hook, {v.a});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.get_msg().rfind("bad model value for diversifier: ", 0), 0u) << e.get_msg();
    }
    EXPECT_EQ(hook.seen.size(), 1u);

    const std::vector<std::pair<bool, std::string>> refusals = {
        {true, "diversification is not compatible with proof generation"},
        {false, "model generation must be enabled for diversification"}};
    for (const auto& r : refusals) {
        cfg.proof_generation = r.first;
        cfg.model_generation = r.first;
        make();
        try {
            env->diversify(Environment::ModelFoundHook(), {b[0]});
            FAIL() << r.second;
        } catch (const Environment::error& e) {
            EXPECT_EQ(e.get_msg(), r.second);
        }
    }
}

}  // namespace
}  // namespace envtest
}  // namespace tarn
