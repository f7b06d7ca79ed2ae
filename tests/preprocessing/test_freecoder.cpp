/*
 * Tests the coder that replaces a term by a proxy constant when an input seen nowhere else lets
 * the term take every value, and that links proxy and term again once the input turns up later.
 * The fixture feeds in formulas and assumptions and records what went in and what came out,
 * restored constraints included. Push and pop cut both records back in step with the coder and its
 * stack of rewrite steps. Small cases pin down single rules; random sequences are checked by
 * enumerating assignments, for equal satisfiability and for output models that extend to the
 * inputs.
 */
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "preprocessing/freecoder.h"
#include "propfixture.h"
#include "termeval.h"

namespace tarn {
namespace {

struct FreeInputs : PropFixture {
    FreeCoder fc{&tm, &stack};
    TermEval ev{tm};
    // What the engine was asked to solve, and what it would solve instead: the two must be equally
    // satisfiable after every operation.
    std::vector<Term_ const*> ins, outs;

    FreeInputs() { fc.set_logger(&logger); }
    // One asserted formula; returns the converted formula, `restore` gets the constraints.
    Term_ const* assert_formula(Term_ const* f, Term_ const** restore = nullptr) {
        fc.open_session();
        Term_ const* out = fc(f);
        Term_ const* r = nullptr;
        // If f mentions the inputs of terms replaced earlier, the constraints that link those
        // terms to their proxies come back here, so outs is complete only after the session is
        // closed.
        fc.close_session(r);
        if (restore) *restore = r;
        ins.push_back(f);
        outs.push_back(out);
        outs.push_back(r);
        return out;
    }
    // The stack and the coder move together, so that steps and declared terms are forgotten at the
    // same time. The lists need separate marks because a formula adds one entry to ins but two to
    // outs.
    void push() {
        stack.push_backtrack_point();
        fc.push_backtrack_point();
        marks.push_back(ins.size());
        marks_out.push_back(outs.size());
    }
    void pop() {
        stack.pop_backtrack_point();
        fc.pop_backtrack_point();
        ins.resize(marks.back());
        outs.resize(marks_out.back());
        marks.pop_back();
        marks_out.pop_back();
    }
    // A term handed to the engine outside a session (an assumption).
    void mention(Term_ const* t) {
        // The term goes out unchanged and so joins both lists. Only the constraint is extra;
        // without it in outs, earlier proxies would stay unrelated to the inputs of t.
        Term_ const* r = fc.restore_inputs(t);
        ins.push_back(t);
        outs.push_back(t);
        outs.push_back(r);
    }
    // Finds the proxy by its name, which is built from the term's id. A hit proves only that such
    // a symbol exists, so the rule tables also compare get_proxy_term with the term.
    Term_ const* proxy_for(Term_ const* t) {
        Symbol const* s =
            tm.get_signature()->get_symbol(".free_" + std::to_string(t->get_id()) + "_");
        return s ? tm.make_constant(s) : nullptr;
    }
    bool satisfiable(const std::vector<Term_ const*>& fs) {
        bool sat = false;
        // The callback returns false to stop at the first model, so sat carries the answer and not
        // the result of for_all.
        ev.for_all(ev.constants(fs), 0, [&] {
            sat = std::all_of(fs.begin(), fs.end(), [&](Term_ const* f) { return ev.holds(f); });
            return !sat;
        });
        return sat;
    }
    // Every model of the outputs, completed newest step first by choosing the operands the
    // coder offers, satisfies the inputs.
    bool models_extend() {
        std::vector<RewriteStep*> steps;
        for (auto it = stack.begin(); it != stack.end(); ++it) steps.push_back(*it);
        // A newer step may have an older proxy as operand, so values flow from new to old. With p1
        // for (bvnot x) and p2 for (bvadd p1 y), the model gives p2, the second step picks p1 and
        // y to add up to it, and the first then picks x as the complement of p1.
        std::reverse(steps.begin(), steps.end());
        return ev.for_all(ev.constants(outs), 0, [&] {
            for (Term_ const* f : outs) {
                if (!ev.holds(f)) return true;
            }
            // The steps below change the assignment that the enclosing enumeration is working on,
            // so it is put back before returning.
            auto saved = ev.assignment;
            bool ok = true;
            for (RewriteStep* s : steps) {
                // An inactive step has had its link restored: outs already forces proxy and term
                // to be equal, and nothing is left to choose.
                if (!s->is_active()) continue;
                Term_ const* t = s->dst();
                const std::int64_t want = ev.value(s->src());
                std::vector<Term_ const*> choose;
                for (Term_ const* c : *t) {
                    // An operand is open only while it still frees this very term. In
                    // InputFreedByReplacementsAboveIt the comparison step fixes x, and choosing x
                    // again for the older sum could undo that, so z alone has to supply the sum.
                    // Repeats are dropped because (bvand x x) lists x twice.
                    if (tm.is_constant(c->get_symbol()) && fc.is_proxy_for_unconstrained_term(c) &&
                        fc.child_still_frees_parent_in_current_session(c, s->src()) &&
                        std::find(choose.begin(), choose.end(), c) == choose.end())
                        choose.push_back(c);
                }
                auto outer = ev.assignment;
                bool found = false;
                ev.for_all(choose, 0, [&] {
                    found = ev.value(t) == want;
                    if (found) outer = ev.assignment;
                    return !found;
                });
                ev.assignment = outer;
                if (!found) {
                    ok = false;
                    break;
                }
            }
            for (Term_ const* f : ins) ok = ok && ev.holds(f);
            ev.assignment = saved;
            return ok;
        });
    }
    std::vector<std::size_t> marks, marks_out;
};

TEST_F(FreeInputs, OperatorRules) {
    using Build = std::function<Term_ const*(Term_ const* x, Term_ const* y)>;
    Term_ const* old = bv("old", 4);
    Term_ const* ob = var("ob", Bool);
    Type const* arr = tm.get_array_type(tm.get_bv_type(4), tm.get_bv_type(4));
    Term_ const* old_arr = var("old_arr", arr);
    // Mentioned before any formula, these three count as seen and are never free: they stand for
    // operands the coder cannot choose.
    fc.restore_inputs(And(eq(old, old), And(ob, eq(old_arr, old_arr))));
    auto n = [&](long v) { return bvnum(v, 4); };
    // In the replaced rows the free operands can produce every value of the result type. In 4 bits
    // 3 is invertible (3 * 11 = 33 = 1), so x * 3 reaches everything, while x * 2 stays even. A
    // comparison must be able to come out both ways: x < 5 can, with 0 and 15, but x < 0 and 15 <
    // x never hold, and x < old cannot hold when old is 0. In the signed rows 8 means -8, the
    // least value, and 7 is the greatest.
    struct Case {
        const char* what;
        Build make;
        bool replaced;
    } cases[] = {
        {"bvadd x x", [&](auto x, auto) { return tm.make_bv_add(x, x); }, false},
        {"bvxor x x", [&](auto x, auto) { return tm.make_bv_xor(x, x); }, false},
        {"bvand x x", [&](auto x, auto) { return tm.make_bv_and(x, x); }, true},
        {"bvadd x old", [&](auto x, auto) { return tm.make_bv_add(old, x); }, true},
        {"bvsub old x", [&](auto x, auto) { return tm.make_bv_sub(old, x); }, true},
        {"bvmul x 3", [&](auto x, auto) { return tm.make_bv_mul(x, n(3)); }, true},
        {"bvmul 3 x", [&](auto x, auto) { return tm.make_bv_mul(n(3), x); }, true},
        {"bvmul x 2", [&](auto x, auto) { return tm.make_bv_mul(x, n(2)); }, false},
        {"bvmul x y", [&](auto x, auto y) { return tm.make_bv_mul(x, y); }, true},
        {"bvmul x x", [&](auto x, auto) { return tm.make_bv_mul(x, x); }, false},
        {"bvmul x old", [&](auto x, auto) { return tm.make_bv_mul(x, old); }, false},
        {"bvudiv x y", [&](auto x, auto y) { return tm.make_bv_udiv(x, y); }, true},
        {"bvudiv x old", [&](auto x, auto) { return tm.make_bv_udiv(x, old); }, false},
        {"concat x x", [&](auto x, auto) { return tm.make_bv_concat(x, x); }, false},
        {"concat x y", [&](auto x, auto y) { return tm.make_bv_concat(x, y); }, true},
        {"bvnot x", [&](auto x, auto) { return tm.make_bv_not(x); }, true},
        {"extract", [&](auto x, auto) { return tm.make_bv_extract(2, 1, x); }, true},
        {"bvurem x y", [&](auto x, auto y) { return tm.make_bv_urem(x, y); }, false},
        {"zero extension", [&](auto x, auto) { return tm.make_bv_zero_extend(2, x); }, false},
        {"uninterpreted", [&](auto x, auto) { return app("g", {x}, tm.get_bv_type(4)); }, false},
        {"bvcomp x old", [&](auto x, auto) { return tm.make_bv_comp(x, old); }, true},
        {"ult x 5", [&](auto x, auto) { return tm.make_bv_ult(x, n(5)); }, true},
        {"ult x old", [&](auto x, auto) { return tm.make_bv_ult(x, old); }, false},
        {"ult x y", [&](auto x, auto y) { return tm.make_bv_ult(x, y); }, true},
        {"ult x x", [&](auto x, auto) { return tm.make_bv_ult(x, x); }, false},
        {"ult x 0", [&](auto x, auto) { return tm.make_bv_ult(x, n(0)); }, false},
        {"ult 15 x", [&](auto x, auto) { return tm.make_bv_ult(n(15), x); }, false},
        {"ult 0 x", [&](auto x, auto) { return tm.make_bv_ult(n(0), x); }, true},
        {"ule x 15", [&](auto x, auto) { return tm.make_bv_ule(x, n(15)); }, false},
        {"ule 0 x", [&](auto x, auto) { return tm.make_bv_ule(n(0), x); }, false},
        {"ule 15 x", [&](auto x, auto) { return tm.make_bv_ule(n(15), x); }, true},
        {"slt x min", [&](auto x, auto) { return tm.make_bv_slt(x, n(8)); }, false},
        {"slt max x", [&](auto x, auto) { return tm.make_bv_slt(n(7), x); }, false},
        {"slt x max", [&](auto x, auto) { return tm.make_bv_slt(x, n(7)); }, true},
        {"sle x max", [&](auto x, auto) { return tm.make_bv_sle(x, n(7)); }, false},
        {"sle min x", [&](auto x, auto) { return tm.make_bv_sle(n(8), x); }, false},
        {"sle x min", [&](auto x, auto) { return tm.make_bv_sle(x, n(8)); }, true},
        {"= x old", [&](auto x, auto) { return tm.make_equal(x, old); }, true},
        {"= x x", [&](auto x, auto) { return tm.make_equal(x, x); }, false},
        {"ite c old y",
         [&](auto, auto y) {
             return tm.make_term_ite(var("c" + std::to_string(y->get_id()), Bool), old, y);
         },
         true},
        {"ite c old old",
         [&](auto, auto y) {
             // Both branches are fixed here, so a free condition reaches at most two of the
             // sixteen values.
             return tm.make_term_ite(var("c" + std::to_string(y->get_id()), Bool), old, n(1));
         },
         false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(k++);
        // Every row needs inputs of its own, because x and y count as seen after one formula.
        Term_ const* x = bv("x" + id, 4);
        Term_ const* y = bv("y" + id, 4);
        Term_ const* t = raw([&] { return c.make(x, y); });
        // Only a Bool can be asserted, so other results go under an uninterpreted predicate. Its
        // name carries the type's id because one symbol has one argument type, and the results
        // differ in width: 4 bits for bvadd, 8 for concat.
        Term_ const* f = t->get_symbol()->get_output_type() == Bool ? t : raw([&] {
            const std::string name =
                "P" + std::to_string(t->get_symbol()->get_output_type()->get_id());
            return app(name, {t}, Bool);
        });
        assert_formula(f);
        Term_ const* p = proxy_for(t);
        EXPECT_EQ(c.replaced, p && fc.get_proxy_term(p) == t);
    }
    // Boolean connectives, arrays, Int equalities.
    Term_ const* a = var("a", arr);
    Term_ const* i = bv("i", 4);
    Term_ const* v = bv("v", 4);
    // The conjunction with ob stays because no choice of c2 makes it true while ob is false. A
    // write with free array and value can give any array: take that array and its own element at
    // old. With only array and index free, the result must contain old somewhere, which rules out
    // many arrays.
    struct Other {
        const char* what;
        Term_ const* t;
        bool replaced;
    } others[] = {
        {"and of free", raw([&] { return And(var("c1", Bool), var("d1", Bool)); }), true},
        {"and with an old one", raw([&] { return And(var("c2", Bool), ob); }), false},
        {"not", raw([&] { return Not(var("c3", Bool)); }), true},
        {"Int equality", raw([&] { return eq(var("m", Int), var("m2", Int)); }), false},
        {"read of a free array", raw([&] { return tm.make_array_read(var("a1", arr), old); }),
         true},
        {"write with array and value free",
         raw([&] { return tm.make_array_write(var("a2", arr), old, v); }), true},
        {"write with array and index free", raw([&] { return tm.make_array_write(a, i, old); }),
         false},
    };
    for (const Other& o : others) {
        SCOPED_TRACE(o.what);
        Term_ const* f = o.t->get_symbol()->get_output_type() == Bool ? o.t : raw([&] {
            const std::string name =
                "Q" + std::to_string(o.t->get_symbol()->get_output_type()->get_id());
            return app(name, {o.t}, Bool);
        });
        if (tm.is_array_type(o.t->get_symbol()->get_output_type()))
            f = raw([&] { return eq(o.t, old_arr); });
        assert_formula(f);
        Term_ const* p = proxy_for(o.t);
        EXPECT_EQ(o.replaced, p && fc.get_proxy_term(p) == o.t);
    }
}

TEST_F(FreeInputs, ReplacedTermAndItsLaterRestore) {
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Term_ const* nx = tm.make_bv_not(x);
    // y occurs twice and is not free, which keeps the product and therefore the comparison; only
    // (bvnot x) is replaced.
    Term_ const* yy = tm.make_bv_mul(y, y);
    Term_ const* restore = nullptr;
    Term_ const* out = assert_formula(tm.make_bv_ult(nx, yy), &restore);
    Term_ const* p = proxy_for(nx);
    ASSERT_TRUE(p);
    EXPECT_EQ(".free_" + std::to_string(nx->get_id()) + "_",
              std::string(p->get_symbol()->get_name()));
    EXPECT_EQ(tm.make_bv_ult(p, yy), out);
    EXPECT_EQ(tm.make_true(), restore);
    ASSERT_EQ(1u, steps());
    RewriteStep* s = *stack.begin();
    EXPECT_TRUE(s->is_adhoc());
    EXPECT_TRUE(s->is_active());
    EXPECT_EQ(p, s->src());
    EXPECT_EQ(nx, s->dst());
    EXPECT_TRUE(fc.is_proxy_for_unconstrained_term(p));
    EXPECT_TRUE(fc.is_proxy_for_unconstrained_term(x));
    EXPECT_FALSE(fc.is_proxy_for_unconstrained_term(y));

    assert_formula(eq(x, bvnum(1, 4)), &restore);
    EXPECT_EQ(eq(nx, p), restore);
    EXPECT_FALSE(s->is_active());
    EXPECT_FALSE(fc.is_proxy_for_unconstrained_term(x));
    // Both sides are unsatisfiable: with x = 1 the complement is 14, and 4-bit squares are only 0,
    // 1, 4 and 9. Without the restored link, p = 0 and y = 1 would be a model of the outputs.
    EXPECT_TRUE(satisfiable(outs) == satisfiable(ins));
    EXPECT_EQ(1u, count("restoring the constraint for "));
}

TEST_F(FreeInputs, InputFreedByReplacementsAboveIt) {
    // x has two parents; the sum is replaced thanks to z, then x is free in the comparison.
    Term_ const* x = bv("x", 4);
    Term_ const* z = bv("z", 4);
    Term_ const* k = bv("k", 4);
    // k must not be free, or the equality could be replaced without help from the sum.
    fc.restore_inputs(k);
    Term_ const* sum = tm.make_bv_add(z, x);
    Term_ const* cmp = tm.make_bv_ult(x, bvnum(5, 4));
    Term_ const* f = And(eq(sum, k), cmp);
    Term_ const* out = assert_formula(f);
    ASSERT_TRUE(proxy_for(sum) && proxy_for(cmp));
    EXPECT_TRUE(fc.is_proxy_for_unconstrained_term(x));
    // Then the equality (free sum) and the conjunction (two free operands) go too.
    EXPECT_EQ(proxy_for(f), out);
    // One step each for the sum, the comparison, the equality and the conjunction.
    EXPECT_EQ(4u, steps());
    EXPECT_TRUE(models_extend());
}

TEST_F(FreeInputs, PopForgetsTheDeclaredTerm) {
    // (bvadd (bvnot x) y) is declared with its operand rewritten to a proxy; the pop must
    // forget the term as declared, or the later formula is rewritten to an unsupported proxy.
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Term_ const* sum = tm.make_bv_add(tm.make_bv_not(x), y);
    push();
    Term_ const* first = assert_formula(eq(sum, bvnum(5, 4)));
    EXPECT_TRUE(tm.is_constant(first->get_symbol()));
    pop();
    EXPECT_EQ(0u, steps());
    // After the pop x and y are new again, and the same term gets the same proxy.
    push();
    EXPECT_EQ(first, assert_formula(eq(sum, bvnum(5, 4))));
    pop();
    // Now x and y each occur twice, so nothing may be replaced. The formula is unsatisfiable,
    // since 14 + 0 is not 5; a leftover declaration of the sum would put an unrelated proxy in its
    // place and give it a model.
    Term_ const* f = And(eq(sum, bvnum(5, 4)), And(eq(x, bvnum(1, 4)), eq(y, bvnum(0, 4))));
    EXPECT_EQ(f, assert_formula(f));
    EXPECT_FALSE(satisfiable(outs));
}

TEST_F(FreeInputs, LaterAssumptionRestores) {
    Term_ const* x = bv("x", 4);
    assert_formula(eq(tm.make_bv_not(x), bvnum(0, 4)));
    EXPECT_TRUE(satisfiable(outs));
    mention(tm.make_bv_ult(x, bvnum(5, 4)));
    // The first formula needs x = 15, the assumption x < 5. Only the constraints returned for the
    // assumption tie x to the first formula, so a missing link would show up as a model.
    EXPECT_FALSE(satisfiable(outs));
    // The reverse order: an input first seen in an assumption is never free afterwards.
    Term_ const* y = bv("y", 4);
    mention(tm.make_bv_ult(y, bvnum(5, 4)));
    Term_ const* f = eq(tm.make_bv_not(y), bvnum(0, 4));
    EXPECT_EQ(f, assert_formula(f));
}

TEST_F(FreeInputs, WholeFormulaInputIsSeen) {
    Term_ const* b = var("b", Bool);
    // b is a whole formula with no parent term and still has to be recorded as seen. Otherwise
    // (not b) would be replaced by a proxy, and b together with that proxy has a model.
    assert_formula(b);
    EXPECT_EQ(Not(b), assert_formula(Not(b)));
    EXPECT_FALSE(satisfiable(outs));
}

TEST_F(FreeInputs, ProxyNameTakenByAnotherTypeIsAnError) {
    Term_ const* x = bv("x", 4);
    Term_ const* nx = tm.make_bv_not(x);
    var(".free_" + std::to_string(nx->get_id()) + "_", Bool);
    fc.open_session();
    EXPECT_ANY_THROW(fc(raw([&] { return eq(nx, bvnum(3, 4)); })));
    // The throw leaves the session open, so it is closed by hand before assert_formula opens the
    // next one.
    Term_ const* r = nullptr;
    fc.close_session(r);
    EXPECT_EQ(0u, steps());
    // Nothing was declared: a later formula over the term stays as it is.
    Term_ const* f = raw([&] { return eq(nx, bvnum(5, 4)); });
    EXPECT_EQ(f, assert_formula(f));
}

TEST_F(FreeInputs, DeepFormulasNeedNoCallStack) {
    logger.set_verbosity(0);
    tm.set_term_simplification(false);
    Term_ const* f = var("b0", Bool);
    for (int k = 0; k < 1000000; ++k) f = And(f, var("b" + std::to_string(k % 1000), Bool));
    Term_ const* sum = bv("s0", 8);
    Term_ const* isum = var("i0", Int);
    for (int k = 0; k < 100000; ++k) {
        // s1 to s7 recur, but s0 occurs once and frees the innermost sum, whose proxy frees the
        // next, so replacement can climb the whole chain of 100000 sums.
        sum = tm.make_bv_add(sum, bv("s" + std::to_string(k % 7 + 1), 8));
        isum = tm.make_plus(isum, num(1));
    }
    f = And(f, And(eq(sum, bvnum(3, 8)), eq(isum, num(2))));
    Term_ const* out = assert_formula(f);
    EXPECT_NE(f, out);
    // Mentioning s0 again sends the restore along the same long chain.
    fc.restore_inputs(sum);
}

// Random Bool and bit-vector sequences with push, pop and later mentions.
struct RandomFree : FreeInputs {
    std::mt19937 rng;
    // Inputs used so far in this sequence. A pop does not shorten the list, so an input whose
    // formulas were undone can come back and must then be treated as new.
    std::vector<Term_ const*> known;
    int fresh_count = 0;

    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    Term_ const* leaf(std::uint64_t w) {
        std::vector<Term_ const*> c;
        for (Term_ const* t : known) {
            std::uint64_t tw = 0;
            if (tm.is_bv_type(t->get_symbol()->get_output_type(), &tw) && tw == w) c.push_back(t);
        }
        // One draw in six gives a number, two ask for an earlier input of this width, the rest
        // make a fresh one. Reuse takes freedom away, fresh inputs give the coder something to
        // replace.
        const int r = pick(6);
        if (r == 0) return bvnum(pick(1 << w), w);
        if (r < 3 && !c.empty()) return c[pick(static_cast<int>(c.size()))];
        Term_ const* t = bv("v" + std::to_string(fresh_count++), w);
        known.push_back(t);
        return t;
    }
    Term_ const* term(std::uint64_t w, int depth) {
        if (depth == 0 || pick(3) == 0) return leaf(w);
        Term_ const* a = term(w, depth - 1);
        switch (pick(10)) {
            case 0:
                return tm.make_bv_not(a);
            case 1:
                return tm.make_bv_neg(a);
            case 2:
                return tm.make_bv_add(a, term(w, depth - 1));
            case 3:
                return tm.make_bv_mul(a, pick(2) ? term(w, depth - 1) : bvnum(pick(1 << w), w));
            case 4:
                return tm.make_bv_and(a, term(w, depth - 1));
            case 5:
                return tm.make_bv_xor(a, term(w, depth - 1));
            case 6:
                return tm.make_bv_udiv(a, term(w, depth - 1));
            case 7:
                return tm.make_bv_urem(a, term(w, depth - 1));
            case 8:
                // One bit joined with w - 1 bits gives width w again. A single bit cannot be split
                // that way, so w = 1 takes the lowest bit of a 2-bit term.
                if (w > 1) return tm.make_bv_concat(term(1, depth - 1), term(w - 1, depth - 1));
                return tm.make_bv_extract(0, 0, term(2, depth - 1));
            default:
                return tm.make_term_ite(atom(depth - 1), a, term(w, depth - 1));
        }
    }
    Term_ const* atom(int depth) {
        const std::uint64_t w = 1 + pick(3);
        switch (pick(5)) {
            case 0:
                return eq(term(w, depth), term(w, depth));
            case 1:
                return tm.make_bv_ult(term(w, depth), term(w, depth));
            case 2:
                return tm.make_bv_sle(term(w, depth), term(w, depth));
            case 3: {
                // An earlier Boolean input again, or a new one.
                for (Term_ const* t : known) {
                    if (t->get_symbol()->get_output_type() == Bool && pick(2)) return t;
                }
                Term_ const* p = var("p" + std::to_string(fresh_count++), Bool);
                known.push_back(p);
                return p;
            }
            default:
                return tm.make_bv_ule(term(w, depth), bvnum(pick(1 << w), w));
        }
    }
    Term_ const* formula() {
        Term_ const* f = atom(2);
        for (int n = pick(3); n > 0; --n) {
            Term_ const* g = atom(2);
            switch (pick(4)) {
                case 0:
                    f = tm.make_or(f, g);
                    break;
                case 1:
                    f = And(f, Not(g));
                    break;
                default:
                    f = And(f, g);
            }
        }
        return f;
    }
};

TEST_F(RandomFree, AnswersAndModelsAreKept) {
    logger.set_verbosity(0);
    int checked = 0;
    for (unsigned seed = 1; seed <= 250; ++seed) {
        rng.seed(seed);
        push();  // every sequence is undone at its end
        for (int step = 0; step < 5; ++step) {
            // Of seven draws one pushes, one pops, one mentions an assumption and four assert. A
            // pop at the outermost level, or a mention before any input exists, becomes an
            // assertion, so the mark set before the loop survives it.
            const int a = pick(7);
            if (a == 0) {
                push();
            } else if (a == 1 && marks.size() > 1) {
                pop();
            } else if (a == 2 && !known.empty()) {
                mention(atom(1));
            } else {
                assert_formula(formula());
            }
            std::vector<Term_ const*> all = ins;
            all.insert(all.end(), outs.begin(), outs.end());
            std::uint64_t bits = 0;
            for (Term_ const* c : ev.constants(all)) {
                std::uint64_t w = 1;
                tm.is_bv_type(c->get_symbol()->get_output_type(), &w);
                bits += w;
            }
            // Fourteen bits already mean 16384 assignments, and models_extend searches again
            // inside each model. Over the limit, the rest of the sequence is given up.
            if (bits > 14) break;  // keep the enumeration small
            ASSERT_EQ(satisfiable(ins), satisfiable(outs)) << "seed " << seed << " step " << step;
            ASSERT_TRUE(models_extend()) << "seed " << seed << " step " << step;
            ++checked;
        }
        while (!marks.empty()) pop();
        EXPECT_EQ(0u, steps());
        known.clear();
    }
    // Guards against a run in which the bit limit cuts off nearly everything; 250 sequences of
    // five steps allow at most 1250 checks.
    EXPECT_GT(checked, 400);
}

}  // namespace
}  // namespace tarn
