// Interface equalities on a total assignment: the pairs the solvers' models disagree on, the
// filters, batches, policies, equalities that exist already, and the counters.
#include <string>

#include "combinationfixture.h"
#include "preprocessing/polaritychecker.h"
#include "rewriting/iesimplifier.h"

namespace tarn {
namespace {

// Checks which equalities the theory manager adds between shared terms once the Boolean assignment
// is total. A test that changes the configuration does so before build_la(), then makes terms
// shared and sets the hooks of la, which decide what its model says about them. A call of
// boolean_model_found() does the work; the outcome is read from the equality's proxy, the counters
// necessary() and extra(), and the log. The call returns -1 when no backtrack is asked for and a
// level otherwise.
struct InterfaceEqualities : CombinationFixture {
    int equal_calls = 0;
    // The stand-in finds every pair equal.
    void all_equal() {
        la->equal = [this](Term_ const*, Term_ const*) {
            ++equal_calls;
            return l_True;
        };
    }
    Term_ const* ie(Term_ const* a, Term_ const* b) { return make_interface_equality(&tm, a, b); }
};

// Policy off adds no equality; where the lazy policy would add one (the models disagree on a
// shared pair), the complete check refuses the assignment instead of a wrong sat.
TEST_F(InterfaceEqualities, PolicyOffAddsNoEqualityAndRefusesDisagreeingModels) {
    cfg.theory.interface_eq_policy = 3;
    build_la();
    share(i[0]);
    share(i[1]);
    all_equal();
    EXPECT_EQ(-1, mgr->boolean_model_found());
    // Here -1 means that the term has no proxy variable, so the equality never reached the engine.
    EXPECT_EQ(-1, engine->proxy_for_term(ie(i[0], i[1])));
    EXPECT_TRUE(
        has_log("not generating interface equalities because policy is OFF in the "
                "configuration"));
    try {
        // boolean_model_found() lets the disagreement pass with -1, so the refusal rests on this
        // call.
        mgr->check_complete();
        ADD_FAILURE() << "accepted";
    } catch (const TheorySolver::error& e) {
        EXPECT_STREQ(
            "with theory.interface_eq_policy=3 no interface equalities combine the theories",
            e.what());
    }
    // Models that agree: the assignment stands.
    la->equal = [](Term_ const*, Term_ const*) { return l_False; };
    EXPECT_EQ(-1, mgr->boolean_model_found());
    EXPECT_NO_THROW(mgr->check_complete());
}

TEST_F(InterfaceEqualities, OneDisagreementGivesOneNecessaryEquality) {
    build_la();
    for (int k = 0; k < 3; ++k) share(i[k]);
    la->equal = [this](Term_ const* a, Term_ const* b) {
        // Both orders are accepted because the test does not fix in which order the manager asks
        // about a pair.
        return (a == i[0] && b == i[1]) || (a == i[1] && b == i[0]) ? l_True : l_False;
    };
    EXPECT_EQ(-1, mgr->boolean_model_found());
    const int v = engine->proxy_for_term(ie(i[0], i[1]));
    ASSERT_GE(v, 0);
    EXPECT_TRUE(mgr->is_ie_var(v));
    EXPECT_EQ(0, engine->get_phase(v));  // true first
    EXPECT_EQ(1u, necessary());
    EXPECT_TRUE(has_log("added interface equality: " + ie(i[0], i[1])->to_str() + "\n"));
    EXPECT_TRUE(has_log("generated 1 interface equalities"));
    // The log keeps growing, so this absence can be checked only before the second call below.
    EXPECT_FALSE(has_log("checking cardinality"));  // skipped after adding

    // The equality exists now: nothing new, and the cardinality check runs.
    EXPECT_EQ(-1, mgr->boolean_model_found());
    EXPECT_EQ(1u, necessary());
    EXPECT_TRUE(has_log("checking cardinality"));
}

TEST_F(InterfaceEqualities, BatchesEndAfterLimitPlusOne) {
    cfg.theory.interface_eq_batch_size = 1;
    build_la();
    for (int k = 0; k < 4; ++k) share(i[k]);
    all_equal();
    mgr->boolean_model_found();
    // Four terms that are all equal give six pairs; with a limit of 1 the batch stops at the
    // second.
    EXPECT_EQ(2u, necessary());
}

TEST_F(InterfaceEqualities, NumeralsAndUnrelatedTypesAreNeverPaired) {
    // The numerals are arguments of p and x is one of pr, so the pairwise filter would reject the
    // very pairs this test expects.
    cfg.theory.pairwise_interface_eq = false;
    // Lazy generation counts necessary equalities, eager generation extra ones.
    for (int policy : {0, 1}) {
        cfg.theory.interface_eq_policy = policy;
        build_la();
        Term_ const* one = tm.make_number(1);
        Term_ const* two = tm.make_number(2);
        Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_real_type()));
        Type const* bv8 = tm.get_bv_type(8);
        Term_ const* w = tm.make_constant(tm.make_symbol("w", bv8));
        Symbol const* q = tm.make_symbol("q", tm.get_function_type({bv8}, tm.get_bool_type()));
        Symbol const* pr =
            tm.make_symbol("pr", tm.get_function_type({tm.get_real_type()}, tm.get_bool_type()));
        var(app(p, one));
        var(app(p, two));
        var(app(q, w));
        share(x, pr);
        // Four terms give six pairs. The two numerals are not paired with each other, nor the
        // bit-vector w with any of the other three, which leaves 1 with x and 2 with x.
        for (Term_ const* t : {one, two, w, x}) ASSERT_TRUE(mgr->is_interface_term(t));
        all_equal();
        mgr->boolean_model_found();
        // Only an Int numeral with the Real constant.
        EXPECT_EQ(policy == 0 ? 2u : 0u, necessary()) << policy;
        EXPECT_EQ(policy == 1 ? 2u : 0u, extra()) << policy;
        EXPECT_GE(engine->proxy_for_term(ie(one, x)), 0);
        EXPECT_GE(engine->proxy_for_term(ie(two, x)), 0);
    }
}

TEST_F(InterfaceEqualities, PairwiseFilterWantsACommonArgumentPosition) {
    build_la();
    Symbol const* p2 = tm.make_symbol("p2", tm.get_function_type({int_t}, tm.get_bool_type()));
    // Both terms stand at position 0 but under different predicates, which is not a common
    // position; p(i1) further down provides one.
    share(i[0], p);
    share(i[1], p2);
    all_equal();
    mgr->boolean_model_found();
    EXPECT_EQ(0u, necessary());
    var(app(p, i[1]));
    mgr->boolean_model_found();
    EXPECT_EQ(1u, necessary());
    EXPECT_TRUE(has_log("terms " + i[0]->to_str() + " and " + i[1]->to_str() +
                        " arguments of p in position 0"));
}

TEST_F(InterfaceEqualities, HeuristicExtrasOnlyAfterRetraction) {
    build_la();
    for (int k = 0; k < 2; ++k) share(i[k]);
    la->interesting = [](Term_ const*, Term_ const*) { return true; };
    mgr->boolean_model_found();  // at the start
    const int v = engine->proxy_for_term(ie(i[0], i[1]));
    ASSERT_GE(v, 0);
    EXPECT_EQ(1u, extra());
    EXPECT_FALSE(engine->is_decision_var(v));
    EXPECT_TRUE(has_log("added interface equality: " + ie(i[0], i[1])->to_str() + " - " +
                        std::to_string(v)));

    engine->push_backtrack_point();
    share(i[2]);
    mgr->boolean_model_found();  // nothing retracted since
    EXPECT_EQ(1u, extra());
    engine->pop_backtrack_point();
    // The pop has taken i2 back, so it is shared anew. Its pairs with i0 and i1 bring the count
    // from 1 to 3.
    share(i[2]);
    mgr->boolean_model_found();
    EXPECT_EQ(3u, extra());
}

TEST_F(InterfaceEqualities, EscapedAssignmentAsksForABacktrack) {
    cfg.theory.pure_literal_filtering = true;
    build_la();
    PolarityChecker pc(&tm);
    mgr->set_polarity_checker(&pc);
    share(i[0]);
    share(i[1]);
    Term_ const* e = ie(i[0], i[1]);
    pc.add_literal(e, true);  // occurs only negatively
    const int v = var(e);
    for (int l = 0; l < 3; ++l) open->new_decision_level();
    open->unchecked_enqueue(dpll::mk_lit(v), nullptr);  // true at level 3, never assumed
    la->equal = [](Term_ const*, Term_ const*) { return l_True; };
    // The equality became true at level 3, so level 2 is the highest one at which it is unassigned
    // again. It already has a proxy, so nothing counts as newly added.
    EXPECT_EQ(2, mgr->boolean_model_found());
    EXPECT_TRUE(engine->is_decision_var(v));
    EXPECT_EQ(0u, necessary());
}

TEST_F(InterfaceEqualities, ManyCandidatesArePairedThroughModelValues) {
    build_la();
    std::vector<Term_ const*> c;
    for (int k = 0; k < 501; ++k) {
        c.push_back(tm.make_constant(tm.make_symbol("c" + std::to_string(k), int_t)));
        share(c.back());
    }
    // Installed to count calls: the expected 0 shows that the pairs come from model values and not
    // from asking about each of the 125250 possible pairs.
    all_equal();
    Term_ const* zero = tm.make_number(0);
    Term_ const* one = tm.make_number(1);
    la->values = [&](Term_ const* t) { return t->get_id() % 2 ? one : zero; };
    mgr->boolean_model_found();
    EXPECT_EQ(0, equal_calls);
    // Two values over 501 terms leave at least 62500 equal pairs, so it is the batch limit that
    // ends the round; 101 is a limit of 100 plus one.
    EXPECT_EQ(101u, necessary());  // one full batch
    EXPECT_LE(1, la->models);
}

}  // namespace
}  // namespace tarn
