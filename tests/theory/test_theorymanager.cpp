#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "managerfixture.h"
#include "parser/smtlibtermprinter.h"
#include "preprocessing/polaritychecker.h"
#include "sat/dpllproof.h"
#include "theories/euf/cardinalitychecker.h"
#include "theories/euf/eufsolverinterface.h"
#include "theory/theoryeqpropagator.h"

namespace tarn {
namespace {

using dpll::mk_lit;

struct Manager : ManagerFixture {};

TEST_F(Manager, SolverSlotsSetUpAndStatistics) {
    cfg.theory.fp.enabled = false;
    cfg.theory.bv.enabled = false;
    cfg.theory.arr.enabled = false;
    cfg.theory.na.enabled = false;
    build();
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    ScriptedSolver* euf = install(TheoryManager::EUF, "euf");
    ScriptedSolver* fp = install(TheoryManager::FP, "fp");
    mgr->set_logger(&logger);
    EXPECT_EQ(&logger, fp->seen_logger);
    // Subscribed in slot order whatever the installation order; a disabled solver is not.
    EXPECT_EQ((std::vector<TheorySolver*>{euf, la}), mgr->get_eq_propagator()->get_subscribers());
    EXPECT_EQ(la, mgr->get_tsolver("la"));
    EXPECT_EQ(nullptr, mgr->get_tsolver("fp"));
    EXPECT_EQ(nullptr, mgr->get_tsolver("bv"));

    la->own_stats = {{"pivots", "7"}};
    mgr->check_complete();
    const TheoryManager::StatsReport report = mgr->get_stats();
    ASSERT_EQ(3u, report.size());
    EXPECT_EQ("", report[0].first);
    EXPECT_EQ((TheorySolver::Stats{{"necessary interface equalities", "0"},
                                   {"extra interface equalities", "0"}}),
              report[0].second);
    EXPECT_EQ("euf", report[1].first);
    EXPECT_EQ("la", report[2].first);
    EXPECT_EQ((TheorySolver::Stats{{"total calls", "1"},
                                   {"complete calls", "1"},
                                   {"conflicts", "0"},
                                   {"implications", "0"},
                                   {"explanations", "0"},
                                   {"pivots", "7"}}),
              report[2].second);
    EXPECT_EQ(0, fp->checks);

    cfg.theory.eq_propagation = false;
    build();
    EXPECT_EQ(nullptr, mgr->get_eq_propagator());
}

TEST_F(Manager, AtomsReachTheirOwnersAndGrowTheArrays) {
    cfg.theory.na.enabled = false;  // it claims every atom
    build();
    ScriptedSolver* euf = install(TheoryManager::EUF, "euf");
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    euf->takes = [](Term_ const*) { return false; };

    // Purely Boolean terms reach no solver.
    Term_ const* p = tm.make_constant(tm.make_symbol("p", tm.get_bool_type()));
    for (Term_ const* t : {p, tm.make_true(), tm.make_and(p, atom(0)), tm.make_not(atom(0))}) {
        const int v = var(t);
        EXPECT_EQ(TheoryManager::AtomKind::Boolean, mgr->atom_kind(v));
    }
    EXPECT_TRUE(euf->told.empty());
    EXPECT_TRUE(la->told.empty());

    const int v = var(atom(1));
    EXPECT_EQ(TheoryManager::AtomKind::Theory, mgr->atom_kind(v));
    EXPECT_EQ(1u << TheoryManager::LA, mgr->owner_mask(v));
    EXPECT_EQ(std::vector<Term_ const*>{atom(1)}, euf->told);
    mgr->do_assume(mk_lit(v, true), false);
    EXPECT_TRUE(euf->assumed.empty());
    EXPECT_EQ(std::vector<TheoryLit>{tl(1, true)}, la->assumed);

    // Retraction: EUF forgets every theory atom, the others only what they took.
    mgr->retract_atom(atom(1), v);
    EXPECT_EQ(std::vector<Term_ const*>{atom(1)}, euf->retracted);
    EXPECT_EQ(std::vector<Term_ const*>{atom(1)}, la->retracted);
    EXPECT_EQ(static_cast<std::size_t>(v), mgr->num_tracked_vars());
    mgr->retract_atom(p, 0);
    EXPECT_EQ(1u, euf->retracted.size());
    EXPECT_EQ(0u, mgr->num_tracked_vars());

    // Growth: at least doubling, at least up to the variable.
    for (int far : {100, 12}) {
        build();
        mgr->tell_atom(p, 9);
        EXPECT_EQ(10u, mgr->num_tracked_vars());
        mgr->tell_atom(p, far);
        EXPECT_EQ(far == 100 ? 101u : 20u, mgr->num_tracked_vars());
        EXPECT_EQ(TheoryManager::AtomKind::Boolean, mgr->atom_kind(far - 1));
    }
    EXPECT_EQ(TheoryManager::AtomKind::Outside, mgr->atom_kind(20));
}

TEST_F(Manager, ConflictStopsAssumptionsUntilBacktrack) {
    build();
    ScriptedSolver* euf = install(TheoryManager::EUF, "euf");
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    const int v0 = var(atom(0)), v1 = var(atom(1));
    euf->assume_answer = false;
    mgr->do_assume(mk_lit(v0), false);
    EXPECT_TRUE(mgr->conflict());
    EXPECT_TRUE(la->assumed.empty());
    mgr->do_assume(mk_lit(v1), false);
    EXPECT_EQ(1u, euf->assumed.size());
    EXPECT_TRUE(la->assumed.empty());
    EXPECT_FALSE(mgr->check_approx());
    EXPECT_EQ(0, la->checks);
    EXPECT_EQ(1u, mgr->get_solver_stats(TheoryManager::EUF).conflicts);

    mgr->cancel_until(0);
    EXPECT_FALSE(mgr->conflict());
    EXPECT_EQ(std::vector<int>{0}, la->cancels);
    euf->assume_answer = true;
    mgr->do_assume(mk_lit(v1), false);
    EXPECT_EQ(std::vector<TheoryLit>{tl(1)}, la->assumed);

    // Conflicts come back as engine literals, and are logged.
    mgr->set_logger(&logger);
    la->check_answer = false;
    for (int i = 2; i <= 5; ++i) var(atom(i));
    log_text.str("");
    la->conflict = {tl(3, true), tl(5)};
    EXPECT_FALSE(mgr->check_complete());
    std::vector<dpll::Lit> out{42};
    mgr->get_conflict(out);
    EXPECT_EQ((std::vector<dpll::Lit>{mk_lit(3, true), mk_lit(5)}), out);
    EXPECT_EQ("TMANAGER - Conflict: ~3 5 ..\n", log_text.str());
}

TEST_F(Manager, LowPriorityChecksEufLast) {
    cfg.theory.euf.low_priority = true;
    build();
    ScriptedSolver* euf = install(TheoryManager::EUF, "euf");
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    ScriptedSolver* bv = install(TheoryManager::BV, "bv");
    EXPECT_TRUE(mgr->check_approx());
    EXPECT_EQ(1, euf->checks);
    EXPECT_EQ(2, la->checks);
    EXPECT_EQ(2u, mgr->get_solver_stats(TheoryManager::BV).total_calls);
    EXPECT_EQ(0u, mgr->get_solver_stats(TheoryManager::BV).complete_calls);

    // A conflict in the first pass ends both passes.
    la->check_answer = false;
    EXPECT_FALSE(mgr->check_approx());
    EXPECT_EQ(1, euf->checks);
    EXPECT_EQ(2, bv->checks);

    // Implications are collected from slot 1 on: EUF's are never asked for.
    mgr->cancel_until(0);
    euf->implied = {tl(0)};
    var(atom(0));
    mgr->check_complete();
    EXPECT_EQ(dpll::lit_Undef, mgr->get_next_implied());
    EXPECT_EQ(1u, euf->implied.size());
}

TEST_F(Manager, ImplicationsAndExplanations) {
    build();
    ScriptedSolver* euf = install(TheoryManager::EUF, "euf");
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    for (int i = 0; i < 5; ++i) var(atom(i));
    std::vector<dpll::Lit> unit{mk_lit(1)};
    engine->add_clause_inplace(unit, false, false);  // x1 <= x2 now holds at the root

    euf->implied = {tl(1), tl(2, true), tl(1, true)};
    la->implied = {tl(3)};
    mgr->check_approx();
    // The assigned literal is dropped and the same solver asked again.
    EXPECT_EQ(mk_lit(2, true), mgr->get_next_implied());
    EXPECT_EQ(mk_lit(3), mgr->get_next_implied());
    EXPECT_TRUE(euf->implied.empty());
    EXPECT_EQ(dpll::lit_Undef, mgr->get_next_implied());
    la->implied = {tl(4)};
    EXPECT_EQ(dpll::lit_Undef, mgr->get_next_implied());
    mgr->check_approx();
    EXPECT_EQ(mk_lit(4), mgr->get_next_implied());
    EXPECT_EQ(1u, mgr->get_solver_stats(TheoryManager::EUF).implications);
    EXPECT_EQ(2u, mgr->get_solver_stats(TheoryManager::LA).implications);

    // Explanations are asked of the implying solver; a declined one counts nothing.
    euf->explanations = {{tl(2, true), {tl(0), tl(1)}}};
    euf->decline_unrequired = true;
    std::vector<dpll::Lit> out{7};
    EXPECT_FALSE(mgr->get_explanation(mk_lit(2, true), false, out));
    EXPECT_EQ(std::vector<dpll::Lit>{7}, out);
    EXPECT_TRUE(mgr->get_explanation(mk_lit(2, true), true, out));
    EXPECT_EQ((std::vector<dpll::Lit>{mk_lit(0), mk_lit(1)}), out);
    EXPECT_EQ(1u, mgr->get_solver_stats(TheoryManager::EUF).explanations);
    EXPECT_TRUE(mgr->get_explanation(mk_lit(4), false, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(1u, mgr->get_solver_stats(TheoryManager::LA).explanations);
}

TEST_F(Manager, LemmaIdsAndFlags) {
    cfg.model_generation = true;
    build();
    PolarityChecker pc(&tm);
    mgr->set_polarity_checker(&pc);
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    const int existing = var(atom(0));
    int handles[8];
    auto lemma = [&](int flags, std::vector<TheoryLit> lits, int handle) {
        TheorySolver::LemmaInfo info;
        info.data = &handles[handle];
        info.flags = flags;
        la->lemmas.emplace_back(std::move(lits), info);
    };
    auto take = [&](bool* first, bool* second, std::vector<dpll::Lit>* out) {
        EXPECT_TRUE(mgr->has_lemmas());
        return mgr->get_lemma(*out, first, second);
    };

    struct FlagCase {
        int flags;
        bool first, second;
    };
    const FlagCase flag_cases[] = {{19, true, false}, {1, true, true}, {2, false, false}};
    std::vector<dpll::Lit> out;
    bool first, second;
    unsigned expected_id = 1;
    for (const FlagCase& k : flag_cases) {
        lemma(k.flags, {tl(0, true), tl(1)}, 0);
        EXPECT_EQ(expected_id++, take(&first, &second, &out));
        EXPECT_EQ(k.first, first) << k.flags;
        EXPECT_EQ(k.second, second) << k.flags;
    }
    const int v1 = engine->proxy_for_term(atom(1));
    EXPECT_EQ((std::vector<dpll::Lit>{mk_lit(existing, true), mk_lit(v1)}), out);
    EXPECT_EQ(POLARITY_NEGATIVE, pc(atom(0)));
    EXPECT_EQ(POLARITY_POSITIVE, pc(atom(1)));
    EXPECT_FALSE(mgr->has_lemmas());

    // Ids are reused last freed first.
    mgr->retract_lemma(2);
    mgr->retract_lemma(1);
    EXPECT_EQ((std::vector<void*>{&handles[0], &handles[0]}), la->retracted_lemmas);
    lemma(0, {tl(2)}, 1);
    lemma(0, {tl(3)}, 2);
    lemma(0, {tl(4)}, 3);
    EXPECT_EQ(1u, take(&first, &second, &out));
    EXPECT_EQ(2u, take(&first, &second, &out));
    EXPECT_EQ(4u, take(&first, &second, &out));
    mgr->retract_lemma(4);
    EXPECT_EQ(&handles[3], la->retracted_lemmas.back());

    // The variables of a lemma with flag 32 become problem variables, existing ones too (an
    // interface equality a premise reuses enters the model like a new atom).
    EXPECT_FALSE(engine->is_problem_var(existing));
    lemma(32, {tl(0), tl(5)}, 4);
    take(&first, &second, &out);
    EXPECT_TRUE(engine->is_problem_var(existing));
    EXPECT_TRUE(engine->is_problem_var(engine->proxy_for_term(atom(5))));

    // An existing atom the search does not decide (an extra interface equality) is decided
    // once a problem lemma names it; a lemma that is not one, or whose atoms follow a term's
    // flag, leaves it as it is.
    struct DecideCase {
        int flags;
        bool decided;
    };
    const DecideCase decide_cases[] = {
        {1, true},
        {2, false},
        {TheorySolver::LEMMA_PROBLEM | TheorySolver::LEMMA_DECISION_DEP, false}};
    for (const DecideCase& k : decide_cases) {
        const int v = var(atom(6));
        engine->set_decision_var(v, false);
        lemma(k.flags, {tl(6), tl(7)}, 5);
        la->lemmas.back().second.term = atom(6);
        take(&first, &second, &out);
        EXPECT_EQ(k.decided, engine->is_decision_var(v)) << k.flags;
    }
}

TEST_F(Manager, ModelValuesAcrossSolvers) {
    cfg.theory.euf.enabled = false;
    build();
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    ScriptedSolver* bv = install(TheoryManager::BV, "bv");
    Term_ const* one = tm.make_number(1);
    // Without EUF: the last solver giving a value wins, else the term itself.
    la->values = [&](Term_ const* t) { return t == x[0] ? one : nullptr; };
    EXPECT_EQ(one, mgr->get_model_value(x[0]));
    EXPECT_EQ(x[1], mgr->get_model_value(x[1]));
    mgr->build_model();
    EXPECT_EQ(1, la->models);
    EXPECT_EQ(1, bv->models);

    // With EUF: its class term, unless another solver values the class term.
    cfg.theory.euf.enabled = true;
    build();
    ScriptedSolver* euf = install(TheoryManager::EUF, "euf");
    la = install(TheoryManager::LA, "la");
    // Only interface terms and terms with an owner record are asked of the other group: a
    // value it holds for any other term need not agree with the EUF classes.
    euf->values = [&](Term_ const* t) { return t == x[2] ? x[1] : t; };
    la->values = [&](Term_ const*) { return one; };
    EXPECT_EQ(x[1], mgr->get_model_value(x[2]));
    EXPECT_EQ(nullptr, mgr->do_get_model_value(x[2]));
    EXPECT_EQ(x[0], mgr->get_model_value(x[0]));

    // An array without a record (in practice an application such as (h x)) is asked of the EUF
    // group, where the array solver holds its reads.
    ScriptedSolver* arr = install(TheoryManager::ARR, "arr");
    arr->euf_extension = true;
    Type const* at = tm.get_array_type(tm.get_int_type(), tm.get_int_type());
    Term_ const* h = tm.make_constant(tm.make_symbol("h", at));
    Term_ const* hv = tm.make_array_const(at, tm.make_number(2));
    arr->values = [&](Term_ const* t) { return t == h ? hv : nullptr; };
    EXPECT_EQ(hv, mgr->do_get_model_value(h));
    EXPECT_EQ(nullptr, mgr->do_get_model_value(x[0]));
}

TEST_F(Manager, EufIsBuiltInWithTheCardinalityChecker) {
    build();
    auto* euf = dynamic_cast<EufSolverInterface*>(mgr->get_euf());
    ASSERT_NE(nullptr, euf);
    EXPECT_EQ(euf, mgr->get_tsolver("euf"));
    TheorySolver* la_builtin = mgr->get_tsolver("la");
    ASSERT_NE(nullptr, la_builtin);
    TheorySolver* bv_builtin = mgr->get_tsolver("bv");
    ASSERT_NE(nullptr, bv_builtin);
    TheorySolver* fp_builtin = mgr->get_tsolver("fp");
    ASSERT_NE(nullptr, fp_builtin);
    TheorySolver* arr_builtin = mgr->get_tsolver("arr");
    ASSERT_NE(nullptr, arr_builtin);
    TheorySolver* na_builtin = mgr->get_tsolver("na");
    ASSERT_NE(nullptr, na_builtin);
    EXPECT_EQ((std::vector<TheorySolver*>{euf, la_builtin, bv_builtin, fp_builtin, arr_builtin,
                                          na_builtin}),
              mgr->get_eq_propagator()->get_subscribers());
    EXPECT_NE(nullptr, dynamic_cast<CardinalityChecker*>(mgr->get_cardinality_checker()));

    // Disabled, EUF still exists but takes part in nothing; there is no checker.
    cfg.theory.euf.enabled = false;
    build();
    mgr->set_logger(&logger);
    EXPECT_NE(nullptr, mgr->get_euf());
    EXPECT_EQ(nullptr, mgr->get_tsolver("euf"));
    EXPECT_EQ(nullptr, mgr->get_cardinality_checker());
    EXPECT_EQ((std::vector<TheorySolver*>{mgr->get_tsolver("la"), mgr->get_tsolver("bv"),
                                          mgr->get_tsolver("fp"), mgr->get_tsolver("arr"),
                                          mgr->get_tsolver("na")}),
              mgr->get_eq_propagator()->get_subscribers());
    EXPECT_EQ(-1, mgr->boolean_model_found());
    EXPECT_EQ(
        "TMANAGER - not generating interface equalities because the EUF solver is not enabled\n",
        log_text.str());

    // A stand-in replaces the built-in solver, and the checker goes with it.
    cfg.theory.euf.enabled = true;
    build();
    ScriptedSolver* standin = install(TheoryManager::EUF, "euf");
    EXPECT_EQ(nullptr, mgr->get_euf());
    EXPECT_EQ(nullptr, mgr->get_cardinality_checker());
    EXPECT_EQ(standin, mgr->get_tsolver("euf"));
}

// A theory whose solver is switched off decides nothing but what EUF decides for it (values,
// their equalities, applications of uninterpreted functions): a complete check right after
// boolean_model_found refuses the assignment while a told atom needs the solver, naming the
// switch. Any change in between, the atom's retraction or the switch on lets the check pass.
TEST_F(Manager, SwitchedOffTheoriesRefuseTheAssignment) {
    Type const* U = tm.get_simple_type("U", false);
    auto konst = [&](const char* n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    };
    Type const* bv4 = tm.get_bv_type(4);
    Term_ const* b = konst("b", bv4);
    Term_ const* f = konst("f", tm.get_fp_type(8, 24));
    Type const* at = tm.get_array_type(U, U);
    Term_ const* a = konst("a", at);
    Term_ const* u = konst("u", U);
    Term_ const* i = konst("i", tm.get_int_type());
    const std::string la =
        "with theory.la.enabled off no solver decides integer or real arithmetic";
    const std::string bv = "with theory.bv.enabled off no solver decides bit-vectors";
    const std::string fp =
        "with theory.fp.enabled off no solver decides floating-point numbers or rounding modes";
    const std::string arr = "with theory.arr.enabled off no solver decides arrays";
    struct Case {
        bool* option;
        bool euf;
        Term_ const* atom;
        std::string refusal;  // empty: EUF decides the atom
    };
    const std::vector<Case> cases = {
        {&cfg.theory.la.enabled, true, atom(0), la},
        {&cfg.theory.la.enabled, true, tm.make_equal(i, tm.make_number(QNumber(5, 2))), la},
        {&cfg.theory.la.enabled, true, tm.make_equal(i, tm.make_number(2)), ""},
        {&cfg.theory.la.enabled, false, tm.make_equal(i, tm.make_number(2)), la},
        {&cfg.theory.bv.enabled, true, tm.make_bv_ult(b, tm.make_bv_number(QNumber(3), 4)), bv},
        {&cfg.theory.bv.enabled, true, tm.make_equal(b, konst("c", bv4)), ""},
        {&cfg.theory.bv.enabled, false, tm.make_equal(b, konst("c", bv4)), bv},
        {&cfg.theory.fp.enabled, true, tm.make_fp_lt(f, f), fp},
        {&cfg.theory.fp.enabled, true,
         tm.make_equal(f, konst("g", f->get_symbol()->get_output_type())), fp},
        {&cfg.theory.arr.enabled, true, tm.make_equal(a, konst("a2", at)), arr},
        {&cfg.theory.arr.enabled, true,
         tm.make_equal(tm.make_array_read(tm.make_array_write(a, u, u), u), u), arr},
        {&cfg.theory.arr.enabled, true, tm.make_equal(tm.make_array_read(a, u), u), ""},
        {&cfg.theory.arr.enabled, true,
         tm.make_leq(tm.make_array_read(konst("ai", tm.get_array_type(U, tm.get_int_type())), u),
                     i),
         arr},
    };
    for (const Case& c : cases) {
        const std::string name = c.atom->to_str() + (c.euf ? "" : " without EUF");
        for (bool on : {false, true}) {
            *c.option = on;
            cfg.theory.euf.enabled = c.euf;
            build();
            const int v = var(c.atom);
            mgr->boolean_model_found();
            if (on || c.refusal.empty()) {
                EXPECT_NO_THROW(mgr->check_complete()) << name;
                continue;
            }
            try {
                mgr->check_complete();
                ADD_FAILURE() << name;
            } catch (const TheorySolver::error& e) {
                EXPECT_EQ(c.refusal, e.what()) << name;
            }
            // Refused once: the next check passes unless boolean_model_found comes again.
            EXPECT_NO_THROW(mgr->check_complete());
            mgr->boolean_model_found();
            mgr->new_decision_level();
            EXPECT_NO_THROW(mgr->check_complete());
            mgr->retract_atom(c.atom, v);
            mgr->boolean_model_found();
            EXPECT_NO_THROW(mgr->check_complete()) << name;
        }
        *c.option = true;
    }
    cfg.theory.euf.enabled = true;
}

// Array reads and writes earn EUF's dynamic Ackermann lemmas only with arrays enabled.
TEST_F(Manager, ArraysEarnDynamicAckermannLemmas) {
    Type const* U = tm.get_simple_type("U", false);
    Term_ const* i = tm.make_constant(tm.make_symbol("i", U));
    Term_ const* j = tm.make_constant(tm.make_symbol("j", U));
    Term_ const* A = tm.make_constant(tm.make_symbol("A", tm.get_array_type(U, U)));
    Term_ const* same_index = tm.make_equal(i, j);
    Term_ const* same_read = tm.make_equal(tm.make_array_read(A, i), tm.make_array_read(A, j));
    for (bool arrays : {false, true}) {
        cfg.theory.arr.enabled = arrays;
        cfg.theory.euf.dyn_ack = 2;
        build();
        auto* euf = dynamic_cast<EufSolverInterface*>(mgr->get_euf());
        euf->tell_atom(same_index);
        euf->tell_atom(same_read);
        // A congruence counts when a later failing check follows its explanation.
        for (int round = 0; round < 2; ++round) {
            euf->new_decision_level();
            euf->assume(TheoryLit(same_index, false));
            euf->assume(TheoryLit(same_read, true));
            EXPECT_FALSE(euf->check(true));
            std::vector<TheoryLit> conflict;
            euf->get_conflict(conflict);
            euf->cancel_until(0);
        }
        EXPECT_EQ(arrays, euf->has_lemmas());
    }
}

TEST_F(Manager, ProofsNameTheirSolver) {
    build();
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    la->proof = new proof::Proof();
    for (int i = 0; i < 3; ++i) var(atom(i));
    auto expect_wrapped = [&](dpll::proof::TheoryProof* p) {
        EXPECT_EQ(la, p->get_solver());
        EXPECT_EQ(la->proof, p->get_proof());
        EXPECT_EQ(2, la->proof->refs());
        proof::release(p);
        EXPECT_EQ(1, la->proof->refs());
    };
    la->check_answer = false;
    EXPECT_FALSE(mgr->check_approx());
    expect_wrapped(mgr->get_conflict_proof());

    mgr->cancel_until(0);
    la->check_answer = true;
    la->implied = {tl(1, true)};
    mgr->check_approx();
    const dpll::Lit implied = mgr->get_next_implied();
    expect_wrapped(mgr->get_implied_proof(implied));
    EXPECT_EQ(std::vector<TheoryLit>{tl(1, true)}, la->proved_implied);

    int handle;
    TheorySolver::LemmaInfo info;
    info.data = &handle;
    la->lemmas.push_back({{tl(2)}, info});
    std::vector<dpll::Lit> out;
    bool first, second;
    ASSERT_TRUE(mgr->has_lemmas());
    expect_wrapped(mgr->get_lemma_proof(mgr->get_lemma(out, &first, &second)));
    EXPECT_EQ(std::vector<void*>{&handle}, la->proved_lemmas);
    proof::release(la->proof);
}

// Classes of a finite sort that outnumber its values: the check on a total assignment queues
// value lemmas, handed out by the manager as the checker's (no solver, flags 11).
TEST_F(Manager, CardinalityLemmasAtTotalAssignments) {
    cfg.proof_generation = true;
    build();
    mgr->set_logger(&logger);
    Type const* color = tm.get_enum_type("Color", {"red", "green"});
    std::vector<Term_ const*> k;
    for (int i = 0; i < 3; ++i)
        k.push_back(tm.make_constant(tm.make_symbol("k" + std::to_string(i), color)));
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j)
            mgr->do_assume(mk_lit(var(tm.make_equal(k[i], k[j])), true), false);
    }
    EXPECT_TRUE(mgr->check_approx());
    EXPECT_FALSE(mgr->has_lemmas());
    EXPECT_EQ(-1, mgr->boolean_model_found());
    EXPECT_NE(std::string::npos,
              log_text.str().find("TMANAGER - checking cardinality...\nTMANAGER -     FOUND\n"));

    std::vector<dpll::Lit> out;
    bool first = false, second = false;
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(mgr->has_lemmas());
        // Retracted ids are reused: every lemma gets id 1.
        const unsigned id = mgr->get_lemma(out, &first, &second);
        EXPECT_EQ(1u, id);
        EXPECT_TRUE(first && second);
        ASSERT_EQ(2u, out.size());
        Term_ const* eq = engine->term_for_proxy(dpll::var(out[0]));
        dpll::proof::TheoryProof* p = mgr->get_lemma_proof(id);
        EXPECT_EQ(nullptr, p->get_solver());
        auto* value = dynamic_cast<CardinalityChecker::CardValueProof*>(p->get_proof());
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(eq->get_child(0), value->term);
        proof::release(p);
        mgr->retract_lemma(id);
    }
    EXPECT_FALSE(mgr->has_lemmas());
    // Each term gets one value lemma.
    EXPECT_EQ(-1, mgr->boolean_model_found());
    EXPECT_FALSE(mgr->has_lemmas());
    EXPECT_NE(std::string::npos, log_text.str().find("TMANAGER -     no violation\n"));
}

// Runs each test case in a fresh directory so dumps do not meet each other.
struct Dumps : Manager {
    std::string dir, old;
    void SetUp() override {
        char buf[4096];
        old = getcwd(buf, sizeof buf);
        char tmpl[] = "/tmp/tarn_dumps_XXXXXX";
        dir = mkdtemp(tmpl);
        ASSERT_EQ(0, chdir(dir.c_str()));
    }
    void TearDown() override {
        EXPECT_EQ(0, chdir(old.c_str()));
        EXPECT_EQ(0, std::system(("rm -rf " + dir).c_str()));
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(Dumps, ConflictsExplanationsAndLemmasAreNumberedFiles) {
    cfg.debug.dump_theory_lemmas = true;
    build();
    ScriptedSolver* la = install(TheoryManager::LA, "la");
    for (int i = 0; i < 3; ++i) var(atom(i));
    la->check_answer = false;
    la->conflict = {tl(0), tl(1, true)};
    mgr->check_approx();
    std::vector<dpll::Lit> out;
    mgr->get_conflict(out);
    // Each dump is a runnable script: the script printer's document, then (check-sat).
    auto script = [&](Term_ const* f) {
        std::ostringstream text;
        SmtLib2TermPrinter printer(&tm, nullptr, "", "", true, nullptr);
        printer.print_formula(text, f);
        return text.str() + "(check-sat)\n";
    };
    Term_ const* conj = tm.make_and(tm.make_and(tm.make_true(), atom(0)), tm.make_not(atom(1)));
    EXPECT_EQ(script(conj), read("tlemma_1.smt2"));

    la->lemmas.push_back({{tl(0), tl(1, true)}, TheorySolver::LemmaInfo()});
    bool first, second;
    ASSERT_TRUE(mgr->has_lemmas());
    mgr->get_lemma(out, &first, &second);
    Term_ const* negs = tm.make_and(tm.make_and(tm.make_true(), tm.make_not(atom(0))), atom(1));
    EXPECT_EQ(script(negs), read("tlemma_2.smt2"));

    // A planted link is not followed; the dump is reported and skipped.
    ASSERT_EQ(0, symlink("target", "tlemma_3.smt2"));
    mgr->set_logger(&logger);
    mgr->get_conflict(out);
    EXPECT_NE(std::string::npos, log_text.str().find("TMANAGER - can't write tlemma_3.smt2"));
    EXPECT_EQ("", read("target"));

    // A new manager starts again at 1 and replaces the file.
    build();
    la = install(TheoryManager::LA, "la");
    var(atom(2));
    la->check_answer = false;
    la->conflict = {tl(2)};
    mgr->check_approx();
    mgr->get_conflict(out);
    EXPECT_EQ(script(tm.make_and(tm.make_true(), atom(2))), read("tlemma_1.smt2"));
}

}  // namespace
}  // namespace tarn
