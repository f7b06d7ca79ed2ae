// The store's debugging aids: the log of a formula the model does not satisfy (the class dump
// before it writes nothing), and the completion structures made without a collected model.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "api/envfixture.h"
#include "model/modelstore.h"
#include "terms/symboltag.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

struct ModelDebug : envtest::EnvFixture {
    // A store of the model of b0 (a new reference, released by `ModelRef`).
    ModelRef model_of_b0(bool compute) {
        make();
        env->assert_formula(b[0]);
        EXPECT_EQ(1, env->check());
        return ModelRef(env->get_model(compute));
    }
};

// Only a shown level-2 line names the formula; the class dump ahead of it adds nothing, and
// the store stays usable.
TEST_F(ModelDebug, FormulaNotSatisfiedIsLoggedAlone) {
    cfg.model_generation = true;
    ModelRef m = model_of_b0(true);
    ASSERT_EQ(tm.make_true(), m->get_value(b[0]));
    m->add_formula(lnot(b[0]));
    for (int verbosity : {1, 2}) {
        env->get_logger().set_verbosity(verbosity);
        log.str("");
        EXPECT_FALSE(m->debug_check());
        EXPECT_EQ(verbosity == 1 ? "" : "MODELSTORE - Not satsfied: (`not` _)\n", log.str());
    }
    std::ostringstream direct;
    m->dump_congruence_classes(direct);
    EXPECT_EQ("", direct.str());
    EXPECT_EQ(tm.make_true(), m->get_value(b[0]));
}

// The completion structures come without collection; a Boolean-only store has none. Either
// store then counts as built, and making them again changes nothing.
TEST_F(ModelDebug, CompletionStructuresWithoutCollection) {
    for (bool theory : {true, false}) {
        cfg.model_generation = theory;
        cfg.bool_model_generation = !theory;
        ModelRef m = model_of_b0(false);
        ASSERT_TRUE(m);
        ASSERT_EQ(0, m->get_state());
        m->test_init_aux_structures();
        EXPECT_EQ(2, m->get_state());
        EXPECT_EQ(theory, m->get_ad_hoc_rule(SymbolTag::AND) != nullptr);
        EXPECT_EQ(theory, m->get_ad_hoc_rule(SymbolTag::BV_XOR) != nullptr);
        EXPECT_NO_THROW(m->test_init_aux_structures());
        EXPECT_EQ(2, m->get_state());
    }
}

}  // namespace
}  // namespace tarn
