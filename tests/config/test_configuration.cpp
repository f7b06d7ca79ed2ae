/*
 * Pins the default values of a Configuration and checks that copies of it stand on their own. The
 * record is a tree whose parts hold a parent link, so a copy has to carry over the values while
 * its links lead into the copy and not into the source. One helper checks the links of a fresh
 * record and of the records made by copy_to, assignment and copy construction. A last test copies
 * a single engine record between two different places in two trees.
 */
#include <gtest/gtest.h>

#include <memory>

#include "config/configuration.h"

namespace tarn {
namespace {

TEST(ConfigurationTest, Defaults) {
    const Configuration c;
    EXPECT_EQ(c.random_seed, 91648253);
    EXPECT_EQ(c.unsat_core_generation, 0);
    // The default is a list with one empty name, which is not the same as an empty list.
    EXPECT_EQ(c.debug.log_sections, std::vector<std::string>{""});
    EXPECT_TRUE(c.debug.api_call_trace_dump_config);
    EXPECT_EQ(c.preprocessor.simplification, 55);
    EXPECT_EQ(c.preprocessor.ite_minimization_call_limit, 150000);

    // The growth factors are quotients, so they are compared with a tolerance of a few units in
    // the last place; the plain literals below are compared exactly.
    EXPECT_DOUBLE_EQ(c.dpll.var_activity_growth, 1 / 0.95);
    EXPECT_DOUBLE_EQ(c.dpll.clause_activity_growth, 1 / 0.999);
    EXPECT_EQ(c.dpll.branching_random_frequency, 0.001);
    EXPECT_EQ(c.dpll.branching_cache_phase, 2);
    EXPECT_TRUE(c.dpll.remove_satisfied_clauses);
    EXPECT_EQ(c.dpll.preprocessor.subsumption_size_limit, 1000);
    EXPECT_EQ(c.dpll.preprocessor.elimination_phase, 1);

    EXPECT_EQ(c.theory.interface_eq_policy, 2);
    EXPECT_FALSE(c.theory.euf.take_all_atoms);
    EXPECT_EQ(c.theory.la.eps_exponent, 6);
    EXPECT_EQ(c.theory.la.inf_exponent, 9);
    EXPECT_EQ(c.theory.la.laz_cuts_from_proofs_mode, 3);
    EXPECT_EQ(c.theory.la.dl_tlemma_mode, 3);
    EXPECT_EQ(c.theory.la.dl_tlemma_min_overlap, 0.5f);
    EXPECT_EQ(c.theory.na.div_by_zero_mode, 1);
    EXPECT_EQ(c.theory.fp.minmax_zero_mode, 4);
    EXPECT_EQ(c.theory.fp.to_bv_overflow_mode, 1);

    // The three SAT engines differ in their defaults.
    const Configuration::Dpll& bv = c.theory.bv.lazydpll;
    const Configuration::Dpll& fp = c.theory.fp.bv.lazydpll;
    EXPECT_EQ(c.theory.bv.bit_blast_mode, 1);
    EXPECT_EQ(bv.branching_random_frequency, 0.0);
    EXPECT_EQ(bv.restart_strategy, 0);
    EXPECT_EQ(bv.branching_cache_phase, 2);
    EXPECT_FALSE(bv.glucose_var_activity);
    EXPECT_EQ(c.theory.fp.bv.bit_blast_mode, 2);
    EXPECT_EQ(fp.restart_strategy, 3);
    EXPECT_EQ(fp.branching_random_frequency, 0.01);
    EXPECT_EQ(fp.branching_cache_phase, 1);
    EXPECT_TRUE(fp.glucose_var_activity);
    EXPECT_TRUE(fp.glucose_learnt_minimization);
    EXPECT_EQ(fp.restart_initial, 200);
    EXPECT_EQ(fp.agility_low, 0.15);

    EXPECT_TRUE(c.theory.bv.optimization_phase);
    EXPECT_FALSE(c.theory.bv.optimization_branching);
    EXPECT_EQ(c.optimization.setting_3, 127);
    EXPECT_EQ(c.optimization.dpll.search_strategy, 1);
    EXPECT_EQ(c.optimization.dpll.unsat_pivot_limit, 1);
    EXPECT_EQ(c.optimization.dpll.pivot_ratio, QNumber(1L, 2L));
    EXPECT_EQ(c.optimization.dpll.abs_threshold, QNumber(0));
    EXPECT_EQ(c.printer.fp_number_format, 1);
}

// Every parent link of `c` must lead into `c` itself.
void expect_links_into(Configuration& c) {
    EXPECT_EQ(c.debug.parent.get(), &c);
    EXPECT_EQ(c.preprocessor.parent.get(), &c);
    EXPECT_EQ(c.dpll.parent.get(), &c);
    EXPECT_EQ(c.dpll.preprocessor.parent.get(), &c.dpll);
    EXPECT_EQ(c.theory.parent.get(), &c);
    EXPECT_EQ(c.theory.euf.parent.get(), &c.theory);
    EXPECT_EQ(c.theory.la.parent.get(), &c.theory);
    EXPECT_EQ(c.theory.arr.parent.get(), &c.theory);
    EXPECT_EQ(c.theory.bv.parent.get(), &c.theory);
    EXPECT_EQ(c.theory.fp.parent.get(), &c.theory);
    EXPECT_EQ(c.theory.na.parent.get(), &c.theory);
    // The links do not simply follow the nesting: theory.fp.bv has the theory record as its
    // parent, not theory.fp, and both lazydpll records link straight to the root. Only the
    // preprocessor of an engine links to that engine.
    EXPECT_EQ(c.theory.fp.bv.parent.get(), &c.theory);
    EXPECT_EQ(c.theory.bv.lazydpll.parent.get(), &c);
    EXPECT_EQ(c.theory.bv.lazydpll.preprocessor.parent.get(), &c.theory.bv.lazydpll);
    EXPECT_EQ(c.theory.fp.bv.lazydpll.parent.get(), &c);
    EXPECT_EQ(c.theory.fp.bv.lazydpll.preprocessor.parent.get(), &c.theory.fp.bv.lazydpll);
    EXPECT_EQ(c.printer.parent.get(), &c);
    EXPECT_EQ(c.optimization.parent.get(), &c);
    EXPECT_EQ(c.optimization.dpll.parent.get(), &c.optimization);
    EXPECT_EQ(c.optimization.max_dpll.parent.get(), &c.optimization);
}

TEST(ConfigurationTest, CopiesNeverPointIntoTheirSource) {
    // The source lives on the heap so that it can be destroyed before the copies are checked.
    auto src = std::make_unique<Configuration>();
    expect_links_into(*src);
    // The changed fields lie at different depths and include a string, a list and a number object,
    // so a copy that misses a nested part is noticed.
    src->theory.la.split_rat_eq = false;
    src->debug.log_sections = {"DPLL", "EUF"};
    src->theory.fp.bv.lazydpll.preprocessor.mode = 2;
    src->printer.defines_prefix = "p_";
    src->optimization.dpll.abs_threshold = QNumber(7L, 3L);

    Configuration by_copy_to;
    src->copy_to(&by_copy_to);
    Configuration by_assignment;
    by_assignment = *src;
    Configuration by_construction(*src);
    // From here on a link that still led into the source would dangle, so the links are compared
    // by address before anything is read through them.
    src.reset();

    for (Configuration* c : {&by_copy_to, &by_assignment, &by_construction}) {
        expect_links_into(*c);
        EXPECT_FALSE(c->theory.la.split_rat_eq);
        EXPECT_EQ(c->debug.log_sections, (std::vector<std::string>{"DPLL", "EUF"}));
        EXPECT_EQ(c->theory.fp.bv.lazydpll.preprocessor.mode, 2);
        EXPECT_EQ(c->printer.defines_prefix, "p_");
        EXPECT_EQ(c->optimization.dpll.abs_threshold, QNumber(7L, 3L));
        // Reads a field of the root by going up from la through theory, which works only if both
        // links lead to live records.
        EXPECT_FALSE(c->theory.la.parent->parent->proof_generation);
    }
}

// Copying an engine takes its values but not its place in the tree: the destination stays attached
// to its own root.
TEST(ConfigurationTest, EngineCopyKeepsDestinationParent) {
    Configuration src;
    Configuration dst;
    Configuration::Dpll& inner = src.theory.bv.lazydpll;
    inner.restart_strategy = 2;
    inner.branching_initial_phase = 1;
    inner.preprocessor.clause_size_limit = 7;
    inner.copy_to(&dst.dpll);
    EXPECT_EQ(dst.dpll.restart_strategy, 2);
    EXPECT_EQ(dst.dpll.branching_initial_phase, 1);
    // This field was not changed above. 0.0 is the default of the BV engine while the main engine
    // starts with 0.001, so the value shows that untouched fields are copied as well.
    EXPECT_EQ(dst.dpll.branching_random_frequency, 0.0);
    EXPECT_EQ(dst.dpll.preprocessor.clause_size_limit, 7);
    EXPECT_EQ(dst.dpll.parent.get(), &dst);
    EXPECT_EQ(dst.dpll.preprocessor.parent.get(), &dst.dpll);
}

}  // namespace
}  // namespace tarn
