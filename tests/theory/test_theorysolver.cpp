/*
 * Checks the base behaviour that a theory solver inherits, and the equality, propagation and
 * proof-chain types used along with it. A shared fixture builds a few real-valued terms and a
 * solver that overrides nothing but its name, so a test on that solver sees the defaults.
 * Propagation is observed through receivers that append to one common event list, which makes the
 * order of delivery across receivers comparable as a whole. Ownership is observed through counters
 * that proof nodes and equalities bump when they are disposed of.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "sat/dpllproof.h"
#include "terms/termmanager.h"
#include "theory/theoryeqpropagator.h"
#include "theory/theorysolver.h"
#include "util/logger.h"

namespace tarn {
namespace {

struct Named : TheorySolver {
    explicit Named(TermManager* m) : TheorySolver(m) {}
    const char* get_name() const override { return "la"; }
    // Exposes the inherited logger pointer so that a test can compare it by address.
    Logger* current_logger() const { return logger; }
};

struct Contract : ::testing::Test {
    // Must stay the first member: the terms and the solver below are initialised from it in
    // declaration order and destroyed before it.
    TermManager tm;
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_real_type()));
    Term_ const* y = tm.make_constant(tm.make_symbol("y", tm.get_real_type()));
    Term_ const* fx = tm.make_uninterpreted_function(
        tm.make_symbol("f", tm.get_function_type({tm.get_real_type()}, tm.get_real_type())), {x});
    Term_ const* atom = tm.make_leq(x, y);
    Named solver{&tm};

    // Returns the message of the solver error that f raises, or a marker text when f returns
    // normally, so a missing refusal shows up as a plain string mismatch. Exceptions of other
    // types pass through and fail the test.
    static std::string error_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const TheorySolver::error& e) {
            return e.get_msg();
        }
        return "<no error>";
    }
};

TEST_F(Contract, DefaultRefusals) {
    std::vector<TheoryLit> lits;
    const TheoryLit l(atom, false);
    int dummy = 0;
    // Each case pairs a call with its exact message. Terms appear in messages with their arguments
    // blanked, so fx is expected as "(f _)" and not "(f x)".
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { solver.retract_atom(atom); },
         "can't retract atom: (" + std::string(atom->get_symbol()->get_name()) + " _ _)"},
        {[&] { solver.get_conflict(lits); }, "can't be in conflict"},
        {[&] { solver.get_conflict_proof(); }, "can't produce proofs"},
        {[&] { solver.get_explanation(l, true, lits); }, "can't explain"},
        {[&] { solver.get_implied_proof(l); }, "can't produce proofs"},
        {[&] { solver.get_lemma(lits); }, "can't generate lemmas"},
        {[&] { solver.get_lemma_proof(&dummy); }, "can't produce proofs"},
        {[&] { solver.retract_lemma(&dummy); }, "can't retract lemmas"},
        {[&] { solver.build_abstract_model(); }, "can't build abstract model"},
        {[&] { solver.equal_in_model(fx, y); }, "can't check equality of (f _) and y"},
        {[&] { solver.is_alien(x); }, "can't detect alien terms"},
        {[&] { solver.get_theory_interpolant(nullptr, nullptr); },
         "la: interpolation not supported"},
        {[&] {
             // This parameter is a reference and can't be given as null like the two pointers
             // before it, so raw storage takes the place of a map.
             alignas(8) char never_read[8];
             solver.split_mixed_proof(nullptr, nullptr,
                                      *reinterpret_cast<itp::EqItpMap*>(never_read));
         },
         "la: proof splitting not supported"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, error_of(c.first));
    // Three of the calls above were handed this vector for output; a refusal must leave it
    // untouched.
    EXPECT_TRUE(lits.empty());

    // The neutral defaults.
    EXPECT_EQ(0, solver.tell_atom(atom));
    EXPECT_TRUE(solver.assume(l));
    EXPECT_TRUE(solver.check(false));
    EXPECT_EQ(tlit_Undef, solver.get_next_implied());
    EXPECT_FALSE(solver.has_lemmas());
    EXPECT_EQ(nullptr, solver.get_model_value(x));
    EXPECT_EQ(-1, solver.get_model_value_hint(x));
    EXPECT_FALSE(solver.is_interesting_interface_equality(x, y));
    EXPECT_TRUE(solver.get_stats().empty());
    EXPECT_FALSE(solver.optimization_set(nullptr));
}

TEST_F(Contract, LiteralsAndEqualities) {
    const TheoryLit p(atom, false);
    const TheoryLit n = ~p;
    EXPECT_EQ(atom, n.atom());
    EXPECT_TRUE(n.negated());
    EXPECT_EQ(p, ~n);
    // The sign is the lowest bit of the word and a positive literal has it clear, so negating p
    // only sets that bit.
    EXPECT_EQ(p.word() | 1, n.word());
    EXPECT_EQ(0u, tlit_Undef.word());

    // y was made after x: a copy puts the smaller id first.
    TheoryEq eq(y, x);
    // The object itself keeps the order it was given; only the copy is reordered.
    EXPECT_EQ("Teq(= y x)", eq.to_str());
    TheoryEq* copy = eq.new_copy();
    EXPECT_EQ(x, copy->lhs);
    EXPECT_EQ("Teq(= x y)", copy->to_str());
    std::vector<TheoryLit> reasons;
    // A plain equality has no explanation to give: it answers false and adds no reasons.
    EXPECT_FALSE(copy->explain(reasons, nullptr));
    EXPECT_TRUE(reasons.empty());
    copy->destroy();
}

TEST_F(Contract, LoggerOwnershipAndLines) {
    std::ostringstream out;
    Logger shared;
    shared.set_stream(out);
    shared.enable_section("LA");
    shared.set_verbosity(2);
    Logger* own = solver.current_logger();
    // The solver starts with a logger of its own. This pointer is not used again once that logger
    // is replaced.
    EXPECT_NE(&shared, own);
    solver.set_logger(&shared);
    // The own logger went with the first replacement; a second one deletes nothing.
    Logger other;
    solver.set_logger(&other);
    solver.set_logger(&shared);
    solver.log(2, "LA") << "tell_atom: " << atom->to_str() << endlog;
    // Verbosity is 2, so a level 2 line is printed and this level 3 line is dropped.
    solver.log(3, "LA") << "not printed" << endlog;
    EXPECT_EQ("LA - tell_atom: " + atom->to_str() + "\n", out.str());
}

// ---- equality propagation

struct Receiver : TheorySolver {
    Receiver(TermManager* m, std::vector<std::string>* events, const char* name, bool accept)
        : TheorySolver(m), events(events), name(name), accept(accept) {}
    // Logs the delivery as "name:equality" and answers with the fixed accept value, where false
    // plays a conflict.
    bool assume(TheoryEq* eq) override {
        events->push_back(std::string(name) + ":" + eq->to_str());
        last = eq;
        if (echo) {
            // A nested propagation during delivery goes behind the entry being delivered.
            TheoryEq e(echo_lhs, echo_rhs);
            // The equality e dies with this block, so a queued entry has to be a copy. This
            // receiver is the sender and does not get its own echo back, which matters because the
            // echo flag is cleared only after the call.
            propagator->propagate(this, &e);
            echo = false;
        }
        return accept;
    }
    std::vector<std::string>* events;
    const char* name;
    bool accept;
    // Kept for comparing addresses, to tell the sender's own object from a queued copy.
    TheoryEq* last = nullptr;
    bool echo = false;
    Term_ const* echo_lhs = nullptr;
    Term_ const* echo_rhs = nullptr;
    TheoryEqPropagator* propagator = nullptr;
};

TEST_F(Contract, PropagationDeliversInOrderAndQueuesWhileHeld) {
    std::vector<std::string> ev;
    Receiver a(&tm, &ev, "A", false), b(&tm, &ev, "B", true), c(&tm, &ev, "C", true);
    TheoryEqPropagator prop;
    for (Receiver* r : {&a, &b, &c}) {
        prop.subscribe(r);
        r->propagator = &prop;
    }
    TheoryEq eq(x, y);

    // Direct delivery: the object itself, never to the sender, stopping at A's conflict.
    EXPECT_FALSE(prop.propagate(&b, &eq));
    // B is the sender, and A answers false first, so C hears nothing.
    EXPECT_EQ(std::vector<std::string>{"A:Teq(= x y)"}, ev);
    EXPECT_EQ(&eq, a.last);

    // Held: copies are queued; the flush tells everyone but the sender, even after a false.
    ev.clear();
    prop.hold();
    // While held, the answer is true even though A will refuse later; the refusal surfaces only
    // from flush().
    EXPECT_TRUE(prop.propagate(&b, &eq));
    EXPECT_TRUE(prop.propagate(&a, &eq));
    // The same equality from two senders stays two entries, since each one skips a different
    // receiver.
    EXPECT_EQ(2u, prop.num_pending());
    EXPECT_TRUE(ev.empty());
    c.echo = true;
    c.echo_lhs = fx;
    c.echo_rhs = y;
    // The entry from B goes to A and C, and C's echo joins the back of the queue. The entry from A
    // then goes to B and C, and last the echo goes to A and B: six deliveries. The echo prints as
    // "(= y (f x))" because its copy puts y, the older term, first.
    EXPECT_FALSE(prop.flush());
    EXPECT_EQ((std::vector<std::string>{"A:Teq(= x y)", "C:Teq(= x y)", "B:Teq(= x y)",
                                        "C:Teq(= x y)", "A:Teq(= y (f x))", "B:Teq(= y (f x))"}),
              ev);
    EXPECT_NE(&eq, c.last);
    EXPECT_EQ(0u, prop.num_pending());
    // The flush also ended the hold.
    EXPECT_FALSE(prop.is_held());
    EXPECT_TRUE(prop.flush());

    // Queued behind an undelivered entry even when not held; the destructor disposes of it.
    prop.hold();
    prop.propagate(&c, &eq);
    prop.unsubscribe(&a);
    // A repeated unsubscribe changes nothing, and the remaining receivers keep their order.
    prop.unsubscribe(&a);
    EXPECT_EQ((std::vector<TheorySolver*>{&b, &c}), prop.get_subscribers());
}

// A proof node and an equality that count their disposals.
struct Probe : proof::Proof {
    explicit Probe(int* freed) : freed(freed) {}
    ~Probe() override { ++*freed; }
    int* freed;
};
struct CountedEq : TheoryEq {
    CountedEq(Term_ const* a, Term_ const* b, int* destroyed) : TheoryEq(a, b), n(destroyed) {}
    // Counts first, because the object is gone after the delete; it must therefore live on the
    // heap.
    void destroy() override {
        ++*n;
        delete this;
    }
    int* n;
};

TEST_F(Contract, CombinationChainOwnsItsStartAndSteps) {
    int freed = 0, destroyed = 0;
    auto* start = new dpll::proof::TheoryProof(&solver, new Probe(&freed));
    auto* shared = new dpll::proof::TheoryProof(nullptr, new Probe(&freed));
    auto* chain = new proof::TheoryCombinationChain(start);
    // The chain takes over one reference to each step proof it is given. This extra one keeps the
    // proof alive for the test after the chain is gone.
    shared->retain();
    chain->add_to_chain(new CountedEq(x, y, &destroyed), shared);
    // A step may lack both equality and proof; it still counts as a step, and freeing the chain
    // has to cope with the nulls.
    chain->add_to_chain(nullptr, nullptr);
    chain->add_to_chain(new CountedEq(y, x, &destroyed),
                        new dpll::proof::TheoryProof(nullptr, nullptr));
    ASSERT_EQ(3u, chain->get_steps().size());
    proof::release(chain);
    EXPECT_EQ(1, freed);  // the start's; the shared step proof is still held here
    EXPECT_EQ(2, destroyed);
    proof::release(shared);
    EXPECT_EQ(2, freed);

    // A chain nested as the start of the next one, very deep, is freed without recursion.
    proof::TheoryCombinationChain* deep = new proof::TheoryCombinationChain(nullptr);
    // Each round wraps the previous chain in a theory proof and makes that the start of a new
    // chain. Freeing 300000 such levels by nested destructor calls could exhaust the stack.
    for (int i = 0; i < 300000; ++i) {
        deep = new proof::TheoryCombinationChain(new dpll::proof::TheoryProof(&solver, deep));
    }
    proof::release(deep);
}

}  // namespace
}  // namespace tarn
