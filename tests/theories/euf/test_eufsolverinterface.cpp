/*
 * Drives the EUF solver interface directly, without a SAT core, and checks its answers step by
 * step. The usual path is to tell an atom so the engine builds its node, assume a literal, which
 * only queues it, and call check, which hands the queue to the engine. After a failed check the
 * tests fetch the conflict, and sometimes its proof, before cancelling levels. Other tests
 * exchange equalities with a second solver through a propagator, or read models, statistics and
 * dynamic Ackermann lemmas. Settings that must hold from the start are put in cfg before build
 * creates the solver.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "config/configuration.h"
#include "rewriting/iesimplifier.h"
#include "sat/dpllproof.h"
#include "theories/euf/euf_terms.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolverinterface.h"
#include "theory/theoryeqpropagator.h"
#include "util/logger.h"

namespace tarn {
namespace {

using L = TheoryLit;

class EufInterfaceTest : public ::testing::Test {
  protected:
    // The solver is given the addresses of cfg.theory.euf and of v.tm. Both are declared before
    // euf, so they are destroyed after it.
    euftest::Vocabulary v;
    Configuration cfg;
    std::unique_ptr<EufSolverInterface> euf;
    std::ostringstream log_text;
    Logger logger;

    EufInterfaceTest() {
        logger.set_stream(log_text);
        logger.enable_section("EUF");
        logger.set_verbosity(4);
    }
    // Kept out of the constructor so that a test can change cfg first. A second call replaces the
    // solver with one that has no atoms, levels or counts, while the terms in v stay valid and can
    // be reused.
    void build() {
        euf = std::make_unique<EufSolverInterface>(&cfg.theory.euf, &v.tm);
        euf->set_logger(&logger);
    }
    // Tells and assumes literals, then checks.
    bool assume_all(std::initializer_list<L> lits, bool approx = true) {
        // The second argument of a literal is its sign: L(atom, true) is the negated atom. The
        // result is false on a conflict, and the check also covers literals queued before this
        // call.
        for (L l : lits) {
            euf->tell_atom(l.atom());
            euf->assume(l);
        }
        return euf->check(approx);
    }
    // Conflicts and explanations are compared as sets because most tests do not fix the order of
    // the literals. A literal that occurs twice collapses into one here, so duplicates go
    // unnoticed.
    std::set<L, bool (*)(L, L)> set_of(const std::vector<L>& lits) {
        std::set<L, bool (*)(L, L)> s([](L a, L b) { return a.word() < b.word(); });
        s.insert(lits.begin(), lits.end());
        return s;
    }
};

TEST_F(EufInterfaceTest, TellAtomAnswersAndTellsEverything) {
    build();
    struct Row {
        Term_ const* atom;
        bool own;
        bool takes;
    };
    // The answers differ by atom: f(a) = b is both owned and taken, a = b between plain constants
    // is taken but not owned, and x <= y is neither. All of them must still get a node in the
    // engine.
    const Row rows[] = {
        {v.eq(v.f(v.a), v.b), true, true},
        {v.eq(v.a, v.b), false, true},
        {v.leq(v.x, v.y), false, false},
        {v.p(v.a), true, true},
    };
    for (const Row& r : rows) {
        const std::uint16_t answer = euf->tell_atom(r.atom);
        EXPECT_EQ(r.own, (answer & 0xff) != 0) << r.atom->to_str();
        EXPECT_EQ(r.takes, TheorySolver::takes_atom(answer)) << r.atom->to_str();
        EXPECT_TRUE(euf->get_solver()->has_node(r.atom));
    }
    // The change works without a new build because the solver reads the settings through the
    // pointer it was given.
    cfg.theory.euf.take_all_atoms = true;
    EXPECT_TRUE(TheorySolver::takes_atom(euf->tell_atom(v.leq(v.y, v.z))));

    // Emptying the log first makes the comparison cover the retraction alone: retracting an atom
    // that was never told must not write anything.
    log_text.str("");
    euf->retract_atom(v.p(v.e));
    EXPECT_EQ("", log_text.str());
    euf->retract_atom(v.p(v.a));
    EXPECT_FALSE(euf->get_solver()->has_node(v.p(v.a)));
    // The engine has no node for e, so the answer is undefined rather than false.
    EXPECT_EQ(l_Undef, euf->equal_in_model(v.e, v.a));
    EXPECT_STREQ("euf", euf->get_name());
    EXPECT_TRUE(euf->is_euf_extension());
}

TEST_F(EufInterfaceTest, AlienTerms) {
    build();
    Type const* colors = v.tm.get_enum_type("Color", {"red", "green"});
    Term_ const* xr = v.konst("xr", v.tm.get_real_type());
    Term_ const* yr = v.konst("yr", v.tm.get_real_type());
    Term_ const* div = v.tm.make_divide(xr, yr);
    struct Row {
        Term_ const* t;
        bool alien;
    };
    // The sort alone does not decide the matter: the quotient of two real constants is not alien,
    // but the equality over it is. Constants of bit-vector and Boolean sort are alien, while the
    // enumeration constant is not.
    const Row rows[] = {
        {div, false},
        {v.tm.make_equal(xr, div), true},
        {v.konst("bv", v.tm.get_bv_type(8)), true},
        {v.konst("col", colors), false},
        {v.a, false},
        {v.f(v.a), false},
        {v.konst("pb", v.tm.get_bool_type()), true},
        {v.tm.make_plus(v.x, v.y), true},
    };
    for (const Row& r : rows) EXPECT_EQ(r.alien, euf->is_alien(r.t)) << r.t->to_str();
}

TEST_F(EufInterfaceTest, LiteralsReachTheEngineAtCheck) {
    build();
    Term_ const* ab = v.eq(v.a, v.b);
    euf->tell_atom(ab);
    euf->assume(L(ab, false));
    // The literal is still queued at this point, so a and b have separate representatives until
    // check runs.
    EXPECT_NE(euf->get_solver()->get_representative(v.a),
              euf->get_solver()->get_representative(v.b));
    EXPECT_TRUE(euf->check(true));
    EXPECT_EQ(l_True, euf->equal_in_model(v.a, v.b));

    // A conflict: the literal asserted false leads, negated.
    EXPECT_FALSE(assume_all({L(v.eq(v.b, v.c), false), L(v.eq(v.a, v.c), true)}));
    // The conflict spans two checks: a = b came from the first, b = c and a != c from the second.
    // All three literals must be reported, not just the newest ones.
    std::vector<L> out;
    euf->get_conflict(out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(L(v.eq(v.a, v.c), true), out[0]);
    EXPECT_EQ(set_of({L(v.eq(v.a, v.c), true), L(ab, false), L(v.eq(v.b, v.c), false)}),
              set_of(out));
    // The number in parentheses is the approx argument and the one after the colon is the result,
    // so both a successful and a failed check must have been logged.
    for (const char* line :
         {"EUF - tell_atom: ", "EUF - assume lit: ", "EUF - assume: ", "EUF - check(1): 1\n",
          "EUF - check(1): 0\n", "EUF - get_conflict: [ "}) {
        EXPECT_NE(std::string::npos, log_text.str().find(line)) << line;
    }

    // Declining an unrequired explanation leaves out as it was.
    out.assign(1, L(ab, false));
    EXPECT_FALSE(euf->get_explanation(L(ab, false), false, out));
    EXPECT_EQ(1u, out.size());
}

TEST_F(EufInterfaceTest, ImpliedLiteralsAreExplainedAtTheirPosition) {
    build();
    // p(b) is told but never assumed, so that the engine has the atom and can report its literal
    // as implied.
    euf->tell_atom(v.p(v.b));
    EXPECT_TRUE(assume_all({L(v.p(v.a), true)}));
    euf->new_decision_level();
    EXPECT_TRUE(assume_all({L(v.eq(v.a, v.b), false)}));
    std::vector<L> implied;
    // Each call hands out one implied literal, and tlit_Undef marks the end. Other literals may be
    // among them, so the test below asks only for membership.
    for (L l = euf->get_next_implied(); l != tlit_Undef; l = euf->get_next_implied()) {
        implied.push_back(l);
    }
    ASSERT_NE(implied.end(), std::find(implied.begin(), implied.end(), L(v.p(v.b), true)));
    // Another level is opened before the explanation is requested. The reasons for not p(b) must
    // still be just not p(a) from level 0 and a = b from level 1, with the literal asserted false
    // in front.
    euf->new_decision_level();
    EXPECT_TRUE(assume_all({L(v.eq(v.c, v.d), false)}));
    std::vector<L> out;
    EXPECT_TRUE(euf->get_explanation(L(v.p(v.b), true), true, out));
    EXPECT_EQ(set_of({L(v.p(v.a), true), L(v.eq(v.a, v.b), false)}), set_of(out));
    EXPECT_EQ(L(v.p(v.a), true), out[0]);
    // The later level is intact.
    EXPECT_EQ(l_True, euf->equal_in_model(v.c, v.d));
    // p(e) was never implied, so there is nothing to explain. With the second argument true that
    // is an error, whereas the optional form returns false.
    EXPECT_THROW(euf->get_explanation(L(v.p(v.e), false), true, out), TheorySolver::error);

    // Cancelling above the open levels undoes nothing but forgets queued literals.
    euf->tell_atom(v.eq(v.d, v.e));
    // Only two levels are open, so cancel_until(5) leaves both standing and drops the queued d =
    // e. Cancelling to level 1 then undoes c = d from level 2 but keeps a = b from level 1.
    euf->assume(L(v.eq(v.d, v.e), false));
    euf->cancel_until(5);
    EXPECT_TRUE(euf->check(true));
    EXPECT_EQ(l_False, euf->equal_in_model(v.d, v.e));
    EXPECT_EQ(l_True, euf->equal_in_model(v.c, v.d));
    euf->cancel_until(1);
    EXPECT_EQ(l_False, euf->equal_in_model(v.c, v.d));
    EXPECT_EQ(l_True, euf->equal_in_model(v.a, v.b));
}

// A solver that sends and receives equalities through the propagator.
struct EqPeer : TheorySolver {
    explicit EqPeer(TermManager* m) : TheorySolver(m) {}
    std::vector<std::pair<Term_ const*, Term_ const*>> received;
    std::vector<TheoryEq*> copies;
    ~EqPeer() override {
        // The copies made in assume belong to this peer, which has to destroy them itself.
        for (TheoryEq* e : copies) e->destroy();
    }
    bool assume(TheoryEq* eq) override {
        received.emplace_back(eq->lhs, eq->rhs);
        // A copy is kept because the tests ask the equality for its explanation after this call
        // has returned.
        copies.push_back(eq->new_copy());
        return true;
    }
};

// An equality another solver deduced, explained by its own literals.
struct ForeignEq : TheoryEq {
    ForeignEq(Term_ const* a, Term_ const* b, std::vector<TheoryLit> why)
        : TheoryEq(a, b), why(std::move(why)) {}
    std::vector<TheoryLit> why;
    // Appends to out without clearing it, and leaves the proof slot untouched.
    bool explain(std::vector<TheoryLit>& out, dpll::proof::TheoryProof**) override {
        out.insert(out.end(), why.begin(), why.end());
        return true;
    }
    // The reasons travel with the copy, so it can explain itself independently of the original.
    TheoryEq* new_copy() const override { return new ForeignEq(lhs, rhs, why); }
};

TEST_F(EufInterfaceTest, EqualitiesWithOtherSolvers) {
    build();
    TheoryEqPropagator prop;
    EqPeer peer(&v.tm);
    prop.subscribe(euf.get());
    prop.subscribe(&peer);
    euf->set_eq_propagator(&prop);

    // Derived equalities leave at once; the copies explain themselves by EUF's literals.
    euf->tell_atom(v.eq(v.f(v.a), v.c));
    euf->tell_atom(v.eq(v.f(v.b), v.d));
    // Neither f(a) = c nor f(b) = d is assumed; telling them only brings f(a) and f(b) into the
    // engine. Merging a and b makes those two congruent, and that single equality reaches the
    // peer, while the assumed a = b does not. The sides are compared as a set since their order is
    // not fixed.
    EXPECT_TRUE(assume_all({L(v.eq(v.a, v.b), false)}));
    ASSERT_EQ(1u, peer.received.size());
    EXPECT_EQ((std::set<Term_ const*>{v.f(v.a), v.f(v.b)}),
              (std::set<Term_ const*>{peer.received[0].first, peer.received[0].second}));
    std::vector<L> why;
    EXPECT_TRUE(peer.copies[0]->explain(why, nullptr));
    EXPECT_EQ(std::vector<L>{L(v.eq(v.a, v.b), false)}, why);

    // A foreign equality is told, queued, asserted at check and explained by its sender.
    Term_ const* lxy = v.leq(v.x, v.y);
    ForeignEq cd(v.c, v.d, {L(lxy, false)});
    euf->assume(&cd);
    Term_ const* ie = make_interface_equality(&v.tm, v.c, v.d);
    EXPECT_TRUE(euf->get_solver()->has_node(ie));
    EXPECT_NE(nullptr, euf->get_teq(L(ie, false)));
    EXPECT_TRUE(euf->check(true));
    EXPECT_EQ(l_True, euf->equal_in_model(v.c, v.d));
    EXPECT_FALSE(assume_all({L(v.eq(v.c, v.d), true)}));
    std::vector<L> out;
    euf->get_conflict(out);
    // The conflict names x <= y, the sender's reason, in place of the interface equality that was
    // asserted in the engine.
    EXPECT_EQ(set_of({L(v.eq(v.c, v.d), true), L(lxy, false)}), set_of(out));

    // Known to the engine already: nothing queued, no copy kept.
    euf->cancel_until(0);
    // No level was opened in this test, so cancelling to level 0 keeps c and d merged. The copy
    // found below is therefore the one stored for cd.
    ForeignEq again(v.c, v.d, {});
    euf->assume(&again);
    EXPECT_EQ(1u, euf->get_teq(L(ie, false)) ? 1u : 0u);
    // The same literal assumed by the engine replaces the copy: conflicts name the literal.
    euf->assume(L(ie, false));
    EXPECT_EQ(nullptr, euf->get_teq(L(ie, false)));
}

TEST_F(EufInterfaceTest, ProofsOfConflictsExplanationsAndEqualities) {
    cfg.proof_generation = true;
    build();
    TheoryEqPropagator prop;
    EqPeer peer(&v.tm);
    prop.subscribe(euf.get());
    prop.subscribe(&peer);
    euf->set_eq_propagator(&prop);
    euf->tell_atom(v.eq(v.f(v.a), v.c));
    euf->tell_atom(v.eq(v.f(v.b), v.d));
    EXPECT_TRUE(assume_all({L(v.eq(v.a, v.b), false)}));
    ASSERT_EQ(1u, peer.copies.size());
    // The equality's proof: the theory proof of EUF over "the interface equality holds".
    std::vector<L> why;
    dpll::proof::TheoryProof* tp = nullptr;
    EXPECT_TRUE(peer.copies[0]->explain(why, &tp));
    ASSERT_NE(nullptr, tp);
    EXPECT_EQ(euf.get(), tp->get_solver());
    // neq and its subproof are reached through tp without references of their own, so they must be
    // inspected before tp is released.
    auto* neq = dynamic_cast<euf::EqNeq*>(tp->get_proof());
    ASSERT_NE(nullptr, neq);
    EXPECT_EQ(make_interface_equality(&v.tm, v.f(v.a), v.f(v.b)), neq->get_atom());
    EXPECT_NE(nullptr, dynamic_cast<euf::EqCongr*>(neq->get_proof()));
    proof::release(tp);

    EXPECT_FALSE(assume_all({L(v.eq(v.f(v.a), v.f(v.b)), true)}));
    std::vector<L> out;
    euf->get_conflict(out);
    proof::Proof* p = euf->get_conflict_proof();
    ASSERT_NE(nullptr, dynamic_cast<euf::EqNeq*>(p));
    EXPECT_EQ(2, p->refs());  // the solver keeps its own until the next conflict
    proof::release(p);
}

TEST_F(EufInterfaceTest, ModelsChooseOneMemberPerClass) {
    build();
    Term_ const* fa = v.f(v.a);
    Term_ const* ga = v.g(v.a, v.a);
    Term_ const* ite = v.tm.make_term_ite(v.p(v.e), v.a, v.b);
    // Values and classes exist only once build_model has run; until then both queries return null.
    EXPECT_EQ(nullptr, euf->get_model_value(fa));
    EXPECT_EQ(nullptr, euf->get_model_congruence_class(fa));
    // This gives the classes {f(a), c, d}, {g(a, a), ite} and {f(b), g(b, b)}. Since a and b stay
    // apart, f(b) does not join the class of f(a).
    EXPECT_TRUE(assume_all({L(v.eq(fa, v.c), false), L(v.eq(v.c, v.d), false),
                            L(v.eq(ga, ite), false), L(v.eq(v.f(v.b), v.g(v.b, v.b)), false)}));
    hsh::HashSet<Term_ const*> keep;
    euf->build_model(keep);
    // A constant stands for its class, else an if-then-else term.
    EXPECT_EQ(euf->get_model_value(fa), euf->get_model_value(v.d));
    EXPECT_EQ(0u, euf->get_model_value(fa)->get_arity());
    EXPECT_EQ(ite, euf->get_model_value(ga));
    // This class has neither a constant nor an if-then-else term. Which application is chosen is
    // left open, but both members must get the same one.
    EXPECT_EQ(euf->get_model_value(v.f(v.b)), euf->get_model_value(v.g(v.b, v.b)));
    Term_ const* root = euf->get_representative(fa);
    // The member list is stored under the representative alone, so asking with another member
    // yields null.
    ASSERT_NE(nullptr, euf->get_model_congruence_class(root));
    EXPECT_EQ(3u, euf->get_model_congruence_class(root)->size());
    for (Term_ const* m : {fa, v.c, v.d}) {
        if (m != root) {
            EXPECT_EQ(nullptr, euf->get_model_congruence_class(m));
        }
    }
    EXPECT_EQ(v.e, euf->get_representative(v.e));

    // Members of keep win, the first one in ring order, over a constant.
    keep.insert(fa);
    keep.insert(v.d);
    euf->build_model(keep);
    Term_ const* chosen = euf->get_model_value(v.c);
    EXPECT_TRUE(chosen == fa || chosen == v.d);
    const std::vector<Term_ const*>* cls = euf->get_model_congruence_class(root);
    EXPECT_EQ(chosen, *std::find_if(cls->begin(), cls->end(),
                                    [&](Term_ const* m) { return keep.find(m) != keep.end(); }));
}

TEST_F(EufInterfaceTest, StatisticsEntries) {
    for (int dyn_ack : {0, 1, 2}) {
        cfg.theory.euf.dyn_ack = dyn_ack;
        build();
        assume_all({L(v.eq(v.a, v.b), false)});
        const TheorySolver::Stats st = euf->get_stats();
        // Callers find entries by position: the dynamic Ackermann counters come last, at 7 and 8,
        // and are absent when the mode is 0.
        ASSERT_EQ(dyn_ack ? 9u : 7u, st.size());
        EXPECT_EQ("egraph nodes created", st[0].first);
        EXPECT_EQ("num merges", st[4].first);
        EXPECT_NE("0", st[4].second);
        EXPECT_EQ("num atoms retold", st[6].first);
        if (dyn_ack) {
            EXPECT_EQ("dynamic ackermann lemmas deleted", st[8].first);
        }
    }
}

// Dynamic Ackermann lemmas: each scenario repeats a conflict whose explanation uses
// congruences, with the settings of the row.
class DynAckTest : public EufInterfaceTest {
  protected:
    Symbol const* rs = nullptr;
    // Needs rs, which is null until build_dyn has run.
    Term_ const* r(Term_ const* s, Term_ const* t) {
        return v.tm.make_uninterpreted_function(rs, {s, t});
    }
    void build_dyn(int mode, int threshold, int limit) {
        // The settings are written before build so that the new solver starts with them.
        cfg.theory.euf.dyn_ack = mode;
        cfg.theory.euf.dyn_ack_threshold = threshold;
        cfg.theory.euf.dyn_ack_limit = limit;
        build();
        rs = v.tm.make_symbol("r", v.tm.get_function_type({v.U, v.U}, v.tm.get_bool_type()));
    }
    // a = b at level 1 and f(a) != f(b) at level 2: a conflict through one congruence.
    void conflict_on(Term_ const* s, Term_ const* t) {
        euf->new_decision_level();
        assume_all({L(v.eq(s, t), false)});
        euf->new_decision_level();
        EXPECT_FALSE(assume_all({L(v.eq(v.f(s), v.f(t)), true)}));
        std::vector<L> out;
        // Fetching the conflict makes the solver explain it, which is where the congruence is
        // used. Cancelling to level 0 afterwards restores the starting point, so the same call can
        // provoke the same conflict again.
        euf->get_conflict(out);
        euf->cancel_until(0);
    }
};

TEST_F(DynAckTest, LemmaForARepeatedCongruence) {
    build_dyn(2, 1, 1000);
    conflict_on(v.a, v.b);
    // The count must exceed the threshold: with threshold 1, the first conflict brings it to 1 and
    // queues nothing, the second brings it to 2 and queues the lemma.
    EXPECT_FALSE(euf->has_lemmas());
    conflict_on(v.a, v.b);
    ASSERT_TRUE(euf->has_lemmas());
    std::vector<L> out;
    const TheorySolver::LemmaInfo info = euf->get_lemma(out);
    EXPECT_EQ(reinterpret_cast<void*>(1), info.data);
    EXPECT_EQ(2, info.flags);
    EXPECT_EQ(nullptr, info.term);
    // The pair is ordered by id.
    Term_ const* fx = v.f(v.a);
    Term_ const* fy = v.f(v.b);
    // Term ids depend on creation order, so the expected clause is built from the ordered pair.
    // Its argument equality follows the same order: x != y or f(x) = f(y).
    if (fx->get_id() > fy->get_id()) std::swap(fx, fy);
    EXPECT_EQ(
        (std::vector<L>{L(v.eq(fx->get_child(0), fy->get_child(0)), true), L(v.eq(fx, fy), false)}),
        out);
    proof::Proof* proof = euf->get_lemma_proof(info.data);
    auto* dyn = dynamic_cast<euf::EqDynAck*>(proof);
    ASSERT_NE(nullptr, dyn);
    EXPECT_EQ(fx, dyn->get_left());
    EXPECT_EQ(fy, dyn->get_right());
    proof::release(proof);
    // A live pair is not queued again.
    conflict_on(v.a, v.b);
    EXPECT_FALSE(euf->has_lemmas());

    // Mode 1 takes the first congruence only when it was recorded with an empty explanation
    // set; here an asserted equality precedes it on the path.
    for (int mode : {1, 2}) {
        // Rebuilding resets the counts and live lemmas, so each mode starts from zero.
        build_dyn(mode, 1, 1000);
        for (int round = 0; round < 2; ++round) {
            euf->new_decision_level();
            // The path from e to f(b) runs over the asserted e = f(a) and then the congruence f(a)
            // = f(b). Two rounds pass the threshold, yet only mode 2 queues a lemma.
            assume_all({L(v.eq(v.e, v.f(v.a)), false), L(v.eq(v.a, v.b), false)});
            euf->new_decision_level();
            EXPECT_FALSE(assume_all({L(v.eq(v.e, v.f(v.b)), true)}));
            std::vector<L> out;
            euf->get_conflict(out);
            euf->cancel_until(0);
        }
        EXPECT_EQ(mode == 2, euf->has_lemmas()) << mode;
    }
}

TEST_F(DynAckTest, PredicatePairsGiveTwoClauses) {
    build_dyn(2, 1, 1000);
    // r(a, c) and r(b, c): congruent once a = b; c = c is left out.
    for (int round = 0; round < 2; ++round) {
        euf->new_decision_level();
        assume_all({L(v.eq(v.a, v.b), false), L(r(v.a, v.c), false)});
        euf->new_decision_level();
        EXPECT_FALSE(assume_all({L(r(v.b, v.c), true)}));
        std::vector<L> out;
        euf->get_conflict(out);
        euf->cancel_until(0);
    }
    ASSERT_TRUE(euf->has_lemmas());
    std::vector<L> first, second;
    // Each get_lemma call takes one clause from the queue. The two clauses have consecutive ids,
    // so each can be addressed separately.
    const std::size_t id = reinterpret_cast<std::size_t>(euf->get_lemma(first).data);
    ASSERT_TRUE(euf->has_lemmas());
    EXPECT_EQ(id + 1, reinterpret_cast<std::size_t>(euf->get_lemma(second).data));
    EXPECT_FALSE(euf->has_lemmas());
    Term_ const* x = r(v.a, v.c);
    Term_ const* y = r(v.b, v.c);
    if (x->get_id() > y->get_id()) std::swap(x, y);
    // Together the clauses say that, given a = b, x and y have the same truth value: the first
    // covers x implies y, the second y implies x.
    EXPECT_EQ((std::vector<L>{L(v.eq(v.a, v.b), true), L(x, true), L(y, false)}), first);
    EXPECT_EQ((std::vector<L>{L(v.eq(v.a, v.b), true), L(y, true), L(x, false)}), second);
}

TEST_F(DynAckTest, LimitsAndRetraction) {
    // Three pairs over three constants; the limit empties the queue once reached.
    for (int limit : {2, 0}) {
        build_dyn(2, 1, limit);
        const std::pair<Term_ const*, Term_ const*> pairs[] = {{v.a, v.b}, {v.c, v.d}, {v.e, v.a}};
        // The first round brings all three pairs to count 1. In the second, limit 2 admits (a, b)
        // and (c, d) and shuts out (e, a), while limit 0 still lets the first pair through.
        for (int round = 0; round < 2; ++round) {
            for (const auto& p : pairs) conflict_on(p.first, p.second);
        }
        std::vector<void*> ids;
        while (euf->has_lemmas()) {
            std::vector<L> out;
            ids.push_back(euf->get_lemma(out).data);
        }
        EXPECT_EQ(limit == 0 ? 1u : 2u, ids.size()) << limit;
        if (limit != 2) continue;
        // Full: nothing queues; after a retraction the retracted pair starts counting anew.
        conflict_on(v.e, v.a);
        EXPECT_FALSE(euf->has_lemmas());
        // The first lemma belongs to (a, b). Retracting it frees a place under the limit, and two
        // further conflicts are needed to take the pair from 0 past the threshold again.
        euf->retract_lemma(ids[0]);
        conflict_on(v.a, v.b);
        conflict_on(v.a, v.b);
        EXPECT_TRUE(euf->has_lemmas());
        const TheorySolver::Stats st = euf->get_stats();
        // At this point two lemmas have been fetched and one retracted; the newly queued one has
        // not been fetched yet.
        EXPECT_EQ("2", st[7].second);
        EXPECT_EQ("1", st[8].second);
    }
}

TEST_F(DynAckTest, InterpretedOperatorsNeedTheirTag) {
    build_dyn(2, 1, 1000);
    Type const* bv8 = v.tm.get_bv_type(8);
    Term_ const* s = v.konst("s", bv8);
    Term_ const* t = v.konst("t", bv8);
    Term_ const* one = v.tm.make_bv_number(1, 8);
    // Both sums share the numeral 1, so s = t alone makes them congruent. The operator is a
    // built-in one, unlike f and r in the tests above.
    Term_ const* ss = v.tm.make_bv_add(s, one);
    Term_ const* ts = v.tm.make_bv_add(t, one);
    auto conflict = [&]() {
        euf->new_decision_level();
        assume_all({L(v.tm.make_equal(s, t), false)});
        EXPECT_FALSE(assume_all({L(v.tm.make_equal(ss, ts), true)}));
        std::vector<L> out;
        euf->get_conflict(out);
        euf->cancel_until(0);
    };
    conflict();
    conflict();
    EXPECT_FALSE(euf->has_lemmas());
    // The count passed the threshold without the tag: the pair never qualifies again.
    euf->add_dyn_ack_tag(SymbolTag::BV_ADD);
    // This is the third conflict on the pair. Its count went from 1 to 2 in the second, before the
    // tag was added.
    conflict();
    EXPECT_FALSE(euf->has_lemmas());
}

}  // namespace
}  // namespace tarn
