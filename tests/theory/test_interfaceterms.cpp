// Interface terms: which terms a told atom makes shared between the EUF group and the other
// solvers, who is notified, and how retraction and backtrack points take the record back.
#include <algorithm>

#include "combinationfixture.h"

namespace tarn {
namespace {

struct InterfaceTerms : CombinationFixture {
    bool has_pos(Term_ const* t, Symbol const* s, int pos) {
        const TheoryManager::ArgPosSet* ps = mgr->get_arg_positions(t);
        return ps && ps->find(TheoryManager::ArgPos{s, pos}) != ps->end();
    }
};

TEST_F(InterfaceTerms, AlienApplicationAndItsArguments) {
    build_la();
    Term_ const* fx = app(f, i[0]);
    var(leq(fx, tm.make_number(1)));
    // Found in this order and told to every enabled solver in that order.
    EXPECT_EQ((std::vector<Term_ const*>{fx, i[0]}), la->notified);
    EXPECT_TRUE(mgr->is_interface_term(fx));
    EXPECT_TRUE(mgr->is_interface_term(i[0]));
    EXPECT_TRUE(has_log("child " + fx->to_str() + " is alien, so it is an interface term"));
    EXPECT_TRUE(has_pos(i[0], f, 0));

    // Known terms notify nobody again.
    var(leq(tm.make_number(2), fx));
    EXPECT_EQ(2u, la->notified.size());
}

TEST_F(InterfaceTerms, ConstantEqualitiesCarryGroups) {
    build_la();
    Term_ const* fx = app(f, i[0]);
    Term_ const* c = i[1];
    Term_ const* e = eq(fx, c);
    var(e);
    EXPECT_EQ(1u, mgr->get_term_owners(c).mask);
    EXPECT_EQ(1u, mgr->get_term_owners(i[0]).mask);
    EXPECT_EQ(1u, mgr->get_term_owners(fx).mask);  // copied from c along the equality
    EXPECT_TRUE(has_pos(i[0], f, 0));
    EXPECT_TRUE(has_pos(c, f, -1));
    EXPECT_TRUE(mgr->is_const_eq(e));
    EXPECT_TRUE(has_log("considering extra const eq " + e->to_str()));
    EXPECT_TRUE(interface_terms().empty());

    // c under arithmetic: c, then f(x) through the equality, become interface terms.
    var(leq(c, tm.make_number(1)));
    EXPECT_EQ((std::vector<Term_ const*>{c, fx}), la->notified);
    EXPECT_EQ(3u, mgr->get_term_owners(fx).mask);
}

TEST_F(InterfaceTerms, EqualityOfConstantsSharesBothGroups) {
    build_la();
    var(leq(i[0], tm.make_number(1)));
    var(app(p, i[1]));
    EXPECT_TRUE(interface_terms().empty());
    Term_ const* e = eq(i[0], i[1]);
    var(e);
    EXPECT_TRUE(mgr->is_const_eq(e));
    for (Term_ const* t : {i[0], i[1]}) {
        EXPECT_EQ(3u, mgr->get_term_owners(t).mask) << t->to_str();
        EXPECT_TRUE(mgr->is_interface_term(t));
    }
}

TEST_F(InterfaceTerms, FiniteDomainArgumentsAndMixedEqualities) {
    build_la();
    Type const* bv8 = tm.get_bv_type(8);
    Term_ const* w = tm.make_constant(tm.make_symbol("w", bv8));
    Symbol const* q = tm.make_symbol("q", tm.get_function_type({bv8}, tm.get_bool_type()));
    var(app(q, w));
    EXPECT_EQ(std::vector<Term_ const*>{w}, la->notified);

    // No group sees both sides of i0 + i1 = g(i2) (g: Int -> Real, both sides non-constant):
    // a mixed equality.
    Symbol const* g = tm.make_symbol("g", tm.get_function_type({int_t}, tm.get_real_type()));
    la->alien = [](Term_ const*) { return true; };
    Term_ const* sum = tm.make_plus(i[0], i[1]);
    Term_ const* gi = app(g, i[2]);
    Term_ const* e = eq(sum, gi);
    var(e);
    EXPECT_TRUE(
        has_log(e->to_str() + " is a mixed equality, so both children are interface terms"));
    EXPECT_TRUE(mgr->is_interface_term(sum));
    EXPECT_TRUE(mgr->is_interface_term(gi));
}

TEST_F(InterfaceTerms, RetractionAndPopRestoreTheRecord) {
    build_la();
    Term_ const* fx = app(f, i[0]);
    var(eq(fx, i[1]));
    const std::size_t trail = mgr->tcomb_trail_size();
    const std::vector<Term_ const*> before = interface_terms();

    engine->push_backtrack_point();
    var(leq(i[1], tm.make_number(1)));
    var(leq(app(f, i[2]), i[3]));
    EXPECT_LT(trail, mgr->tcomb_trail_size());
    engine->pop_backtrack_point();

    EXPECT_EQ(trail, mgr->tcomb_trail_size());
    EXPECT_EQ(before, interface_terms());
    EXPECT_EQ(1u, mgr->get_term_owners(fx).mask);
    EXPECT_EQ(0u, mgr->get_term_owners(i[2]).mask);
    EXPECT_EQ(nullptr, mgr->get_arg_positions(i[2]));
    // Every term that joined was retracted again, from every solver.
    std::vector<Term_ const*> joined = la->notified, left = la->unnotified;
    std::sort(joined.begin(), joined.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(joined, left);
    EXPECT_EQ(4u, joined.size());

    // Retracting the atom itself (its marker) undoes the const equality too.
    mgr->retract_atom(eq(fx, i[1]), engine->proxy_for_term(eq(fx, i[1])));
    EXPECT_FALSE(mgr->is_const_eq(eq(fx, i[1])));
    EXPECT_EQ(nullptr, mgr->get_arg_positions(i[1]));
    EXPECT_EQ(0u, mgr->get_term_owners(i[1]).mask);
}

TEST_F(InterfaceTerms, DetectedTermsAreWalkedAgainOnlyAfterTheirRecordIsUndone) {
    build_la();
    std::vector<Term_ const*> asked;
    la->alien = [this, &asked](Term_ const* t) {
        asked.push_back(t);
        return arith_alien(tm, t);
    };
    Term_ const* fx = app(f, i[0]);
    Term_ const* ffx = app(f, fx);
    auto asked_about = [&asked](Term_ const* t) {
        return std::count(asked.begin(), asked.end(), t);
    };
    var(leq(ffx, tm.make_number(1)));
    EXPECT_LT(0, asked_about(fx));
    const std::vector<Term_ const*> record = interface_terms();

    // A new atom over known terms walks only its own new terms (whose visits ask about their
    // children, here f(f(i0)), but no deeper).
    asked.clear();
    var(leq(tm.make_number(2), ffx));
    EXPECT_EQ(0, asked_about(fx));
    EXPECT_EQ(0, asked_about(i[0]));

    // Terms first seen inside a backtrack point leave the record with the pop and are walked
    // again afterwards, restoring the same record.
    engine->push_backtrack_point();
    Term_ const* fy = app(f, i[1]);
    var(leq(app(f, fy), i[2]));
    engine->pop_backtrack_point();
    EXPECT_EQ(record, interface_terms());
    EXPECT_EQ(nullptr, mgr->get_arg_positions(i[1]));
    asked.clear();
    var(eq(fy, i[3]));
    EXPECT_LT(0, asked_about(fy));
    EXPECT_TRUE(mgr->is_const_eq(eq(fy, i[3])));
    EXPECT_TRUE(has_pos(i[1], f, 0));
}

TEST_F(InterfaceTerms, AtomsOfLemmasAreDetectedWhenNamedAgain) {
    build_la();
    Term_ const* fx = app(f, i[0]);
    Term_ const* a = leq(fx, tm.make_number(1));
    TheorySolver::LemmaInfo info;
    info.flags = TheorySolver::LEMMA_PROBLEM | TheorySolver::LEMMA_NO_IE_DETECT;
    la->lemmas.emplace_back(std::vector<TheoryLit>{TheoryLit(a, false)}, info);
    std::vector<dpll::Lit> out;
    bool first, second;
    ASSERT_TRUE(mgr->has_lemmas());
    mgr->get_lemma(out, &first, &second);
    EXPECT_TRUE(interface_terms().empty());

    // An assertion naming the lemma's atom inside a backtrack point records its terms there;
    // the pop takes them back, and naming it again records them again.
    engine->push_backtrack_point();
    var(a);
    EXPECT_EQ((std::vector<Term_ const*>{fx, i[0]}), la->notified);
    EXPECT_TRUE(mgr->is_interface_term(fx));
    engine->pop_backtrack_point();
    EXPECT_TRUE(interface_terms().empty());
    var(a);
    EXPECT_TRUE(mgr->is_interface_term(fx));
    EXPECT_TRUE(mgr->is_interface_term(i[0]));
}

TEST_F(InterfaceTerms, NothingIsRecordedWithOneGroupEmpty) {
    cfg.theory.arr.enabled = false;
    cfg.theory.bv.enabled = false;  // an EUF extension of its own
    cfg.theory.fp.enabled = false;  // likewise
    for (bool la_on : {false, true}) {
        cfg.theory.la.enabled = la_on;
        cfg.theory.euf.enabled = !la_on;
        build_la();
        var(leq(app(f, i[0]), tm.make_number(1)));
        EXPECT_TRUE(interface_terms().empty());
        EXPECT_TRUE(la->notified.empty());
        EXPECT_TRUE(
            has_log("theory combination not needed because some theory solvers are not "
                    "enabled, not collecting interface terms"));
        log_text.str("");
    }
}

}  // namespace
}  // namespace tarn
