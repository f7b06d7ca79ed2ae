/*
 * Exercises ToplevelPropagator, which turns top-level facts such as x = 5 into substitutions and
 * rewrites formulas with them. The first tests give it small formulas and compare the returned
 * term, the recorded values, the steps on the rewrite stack and the log with exact expectations.
 * The random tests then assert generated formulas, some between pushes and pops, and compare
 * inputs with outputs, either by evaluating them under enumerated assignments or by solving both
 * sides with an EUF engine. Where a rewrite stack is shared with the propagator, both have to be
 * pushed and popped together.
 */
#include <random>
#include <string>
#include <vector>

#include "../theories/euf/eufsearch.h"
#include "preprocessing/toplevelpropagator.h"
#include "preprocessing/tpsubstitutions.h"
#include "propfixture.h"
#include "termeval.h"

namespace tarn {
namespace {

struct Toplevel : PropFixture {
    // With true as the fourth argument the standard finders are present from the start; the test
    // that passes false has to register its own.
    ToplevelPropagator tp{&tm, &stack, false, true, false};
    Term_ const* x = var("x", Int);
    Term_ const* y = var("y", Int);
    Term_ const* p = var("p", Bool);
    Term_ const* q = var("q", Bool);

    Toplevel() { tp.set_logger(&logger); }
    // The propagator writes its steps to the shared stack, so both must open and close their
    // levels together, or a pop would leave steps without their substitutions or the reverse.
    void push() {
        stack.push_backtrack_point();
        tp.push_backtrack_point();
    }
    void pop() {
        stack.pop_backtrack_point();
        tp.pop_backtrack_point();
    }
};

TEST_F(Toplevel, FixedConstantDisappears) {
    Term_ const* px = app("P", {x}, Bool);
    // The equation turns into x := 5 and drops out as true, which leaves P(x) rewritten to P(5).
    // The limit 0 does not mean zero passes: other tests pass 0 and see a second iteration.
    EXPECT_EQ(app("P", {num(5)}, Bool), tp(And(eq(x, num(5)), px), 0));
    ASSERT_EQ(1u, steps());
    EXPECT_EQ(x, stack.begin()->src());
    EXPECT_EQ(num(5), stack.begin()->dst());
    EXPECT_FALSE(stack.begin()->is_adhoc());
    EXPECT_EQ(num(5), tp.get_substitution(x));
    // Later formulas are rewritten with what is known.
    EXPECT_EQ(app("Q", {num(5)}, Bool), tp(app("Q", {x}, Bool), 0));
}

TEST_F(Toplevel, DependentValuesAreResolvedInOrder) {
    Term_ const* fy = app("f", {y}, Int);
    // The pass first yields x := f(y) and y := 3. The value of x must itself be rewritten to f(3),
    // since a stored f(y) would bring the eliminated y back into later formulas.
    EXPECT_EQ(tm.make_true(), tp(And(eq(x, fy), eq(y, num(3))), 0));
    EXPECT_EQ(app("f", {num(3)}, Int), tp.get_substitution(x));
    EXPECT_EQ(app("f", {num(3)}, Int), tp.get_subst_value(x));
    EXPECT_EQ(2u, count("iter: "));
}

TEST_F(Toplevel, CyclesAreCut) {
    Term_ const* fx = app("f", {x}, Int);
    // x := f(x) would expand without end, so the candidate is erased again, the equation stays in
    // the output and nothing reaches the stack.
    EXPECT_EQ(eq(x, fx), tp(eq(x, fx), 0));
    EXPECT_EQ(1u, count("erased: "));
    EXPECT_EQ(0u, steps());

    Term_ const* u = var("u", Int);
    Term_ const* v = var("v", Int);
    // u := g(v) and v := h(u) are harmless alone but form a loop together. Exactly one has to
    // survive; the inequality of the two flags accepts either, so the choice is left open.
    tp(And(eq(u, app("g", {v}, Int)), eq(v, app("h", {u}, Int))), 0);
    EXPECT_NE(tp.is_substituted(u), tp.is_substituted(v));
    EXPECT_EQ(1u, steps());
}

TEST_F(Toplevel, LaterFactAboutEarlierConstantKeepsItsEquation) {
    Term_ const* px = app("P", {x}, Bool);
    EXPECT_EQ(px, tp(px, 0));
    // P(x) has already been returned with x in it. If x = 5 were dropped now, that earlier output
    // would leave x free, so the equation is returned even though x is also substituted from here
    // on.
    EXPECT_EQ(eq(x, num(5)), tp(eq(x, num(5)), 0));
    EXPECT_TRUE(tp.is_substituted(x));
}

TEST_F(Toplevel, ProtectedConstantIsNeverEliminated) {
    tp.set_protected(x);
    tp.set_protected(p);
    EXPECT_EQ(eq(x, num(5)), tp(eq(x, num(5)), 0));
    // With x and p protected, the facts are used in the other direction: y := x and q := p. Both y
    // and q are new, so no equation needs to stay and the result is plain true.
    EXPECT_EQ(tm.make_true(), tp(And(eq(x, y), tm.make_iff(p, q)), 0));
    EXPECT_EQ(x, tp.get_substitution(y));
    EXPECT_EQ(p, tp.get_substitution(q));
    EXPECT_FALSE(tp.is_substituted(x));
}

TEST_F(Toplevel, PartialValueUnderModelGenerationKeepsItsEquation) {
    // This propagator differs from the fixture's in the third and fifth arguments, both true here.
    ToplevelPropagator mg(&tm, &stack, true, true, true);
    Term_ const* a = var("a", Real);
    Term_ const* r = var("r", Real);
    Term_ const* div = tm.make_divide(a, var("b", Real));
    Term_ const* out = mg(And(eq(r, div), app("R", {r}, Bool)), 0);
    // The value a / b is partial, as b may be zero. R(r) is still rewritten to R(a / b), but r = a
    // / b is conjoined again, r becomes protected, and neither a substitution nor a stack step
    // remains.
    EXPECT_EQ(And(app("R", {div}, Bool), eq(r, div)), out);
    EXPECT_TRUE(mg.is_protected(r));
    EXPECT_FALSE(mg.is_substituted(r));
    EXPECT_EQ(0u, steps());
}

TEST_F(Toplevel, LimitBoundsTheIterations) {
    // p := (= y 3) first; y := 3 only in the next iteration.
    Term_ const* f = And(tm.make_iff(p, eq(y, num(3))), p);
    // One iteration uses up p and leaves y = 3 as an ordinary conjunct. With -1 below, the loop
    // goes on until y := 3 is found too and the formula becomes true.
    EXPECT_EQ(eq(y, num(3)), tp(f, 1));
    ToplevelPropagator unlimited(&tm, nullptr, false, true, false);
    EXPECT_EQ(tm.make_true(), unlimited(f, -1));
    EXPECT_EQ(num(3), unlimited.get_substitution(y));
}

TEST_F(Toplevel, PopForgetsSubstitutionsAndSeenConstants) {
    push();
    Term_ const* py = app("P", {y}, Bool);
    EXPECT_EQ(app("P", {num(2)}, Bool), tp(And(eq(y, num(2)), py), 0));
    pop();
    EXPECT_FALSE(tp.is_substituted(y));
    // The step for y := 2 has to leave the stack along with the propagator's own record.
    EXPECT_EQ(0u, steps());
    // y is new again: fixing it conjoins no equation for earlier formulas.
    EXPECT_EQ(tm.make_true(), tp(eq(y, num(3)), 0));
    EXPECT_EQ(app("P", {num(3)}, Bool), tp(py, 0));
}

// A finder that claims x := 7 for any uninterpreted atom.
struct ClaimX : ToplevelPropagator::subst_check_fun {
    Term_ const* x;
    Term_ const* seven;
    ClaimX(Term_ const* x, Term_ const* seven) : x(x), seven(seven) {}
    using subst_check_fun::operator();
    // Ignores what the atom says and offers the same pair for each atom that has arguments. The
    // output pointers are written only when it returns true. The using declaration above keeps
    // other base overloads of the call operator visible, which this override would otherwise hide.
    bool operator()(ToplevelPropagator* p, TermManager*, Term_ const* atom, Term_ const** var,
                    Term_ const** value) override {
        if (atom->get_arity() == 0) return false;
        *var = x;
        *value = seven;
        return true;
    }
    std::string get_signature() const override { return "ClaimX"; }
};

TEST_F(Toplevel, SecondValueForARecordedVariableBecomesAnEquation) {
    ToplevelPropagator bad(&tm, &stack, false, false, false);
    bad.set_logger(&logger);
    // Finders are registered by the tag of the atom: equalities go to EqSubst, while P(y), an
    // uninterpreted application, goes to ClaimX.
    bad.register_substitution(SymbolTag::EQ, new tpsubst::EqSubst());
    bad.register_substitution(SymbolTag::UNKNOWN, new ClaimX(x, num(7)));
    bad(eq(x, num(5)), 0);
    ::testing::internal::CaptureStdout();
    // P(y) makes ClaimX offer x := 7 although x := 5 is on record. The first value stands, and the
    // clash is expressed as an equation in the output instead of overwriting it.
    Term_ const* out = bad(app("P", {y}, Bool), 0);
    // The complaint must go to the logger, where it is counted below, and not to standard output.
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(tm.make_false(), out);  // 5 = 7 joins the formula
    EXPECT_EQ(num(5), bad.get_subst_value(x));
    EXPECT_EQ(1u, steps());
    EXPECT_EQ(1u, count("TOPLEVELPROP - BAD: "));
}

TEST_F(Toplevel, FindersByShape) {
    Term_ const* i = var("i", Int);
    Term_ const* r = var("r", Real);
    Term_ const* z = var("z", Int);
    Term_ const* y8 = bv("y8", 8);
    Term_ const* y16 = bv("y16", 16);
    Term_ const* b1 = bv("b1", 1);
    Term_ const* m1 = num(-1);
    Term_ const* sum = raw([&] { return tm.make_plus(x, tm.make_plus(tm.make_times(m1, y), z)); });
    // Solving x + (-1*y + z) = 10 for z moves the other summands across: -1*x, then -1*(-1*y),
    // then 10. Terms are compared by pointer, so the expected value must have this nesting and
    // order, including the double negation, and be built without simplification.
    Term_ const* solved = raw([&] {
        Term_ const* acc =
            tm.make_plus(tm.make_times(m1, x), tm.make_times(m1, tm.make_times(m1, y)));
        return tm.make_plus(acc, num(10));
    });
    // Fixing bits 7 to 4 of a 16-bit constant leaves the rest open. The finder fills the gaps with
    // new constants named after the id of the extraction and the bit range: 8 bits for 15 to 8 and
    // 4 bits for 3 to 0, so 8 + 4 + 4 gives the 16 bits of y16.
    Term_ const* ext = tm.make_bv_extract(7, 4, y16);
    auto ruw = [&](const std::string& range, std::uint64_t w) {
        return bv(".ruw" + std::to_string(ext->get_id()) + "_" + range, w);
    };
    // Here the range covers all 16 bits, so no gap constants are needed and the value is the
    // numeral itself.
    Term_ const* whole = raw([&] { return tm.make_bv_extract(15, 0, y16); });
    Term_ const* ten = bvnum(10, 4);
    // Each row gives an atom and the pair expected from the finders, which are queried directly,
    // without rewriting. For the extensions the numeral must fit the added bits: 0xff90 is the
    // sign extension of 0x90, as the top bit of 0x90 is set and the upper byte is all ones. A
    // 1-bit disequality fixes the value, since only one other value exists.
    struct Case {
        const char* what;
        Term_ const* atom;
        Term_ const* var;  // null: no finder answers
        Term_ const* value;
    } cases[] = {
        {"constant", p, p, tm.make_true()},
        {"negated constant", Not(p), p, tm.make_false()},
        {"iff", tm.make_iff(p, q), p, q},
        {"negated iff", Not(tm.make_iff(p, q)), p, Not(q)},
        {"equality", eq(x, y), x, y},
        {"numeral on the left", eq(num(5), x), x, num(5)},
        {"Int never takes a Real", raw([&] { return eq(i, r); }), r, i},
        {"coefficient other than -1", raw([&] { return eq(tm.make_times(num(2), x), num(4)); }),
         nullptr, nullptr},
        {"linear sum", raw([&] { return eq(sum, num(10)); }), z, solved},
        {"zero extension", eq(tm.make_bv_zero_extend(8, y8), bvnum(0x12, 16)), y8, bvnum(18, 8)},
        {"sign extension", eq(tm.make_bv_sign_extend(8, y8), bvnum(0xff90, 16)), y8,
         bvnum(0x90, 8)},
        {"extraction", eq(ext, ten), y16,
         tm.make_bv_concat(tm.make_bv_concat(ruw("15_8", 8), ten), ruw("3_0", 4))},
        {"whole extraction", raw([&] { return eq(whole, bvnum(9, 16)); }), y16, bvnum(9, 16)},
        {"1-bit disequality", Not(eq(b1, bvnum(0, 1))), b1, bvnum(1, 1)},
        {"1-bit disequality mirrored", Not(eq(bvnum(1, 1), b1)), b1, bvnum(0, 1)},
        {"uninterpreted atom", app("P", {x}, Bool), nullptr, nullptr},
    };
    // Registers the standard finders a second time on top of those from the constructor; the
    // answers must not change.
    ToplevelPropagator twice(&tm, nullptr, false, true, false);
    tpsubst::register_standard_substitutions(&twice);
    for (ToplevelPropagator* prop : {&tp, &twice}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            Term_ const* v = nullptr;
            Term_ const* val = nullptr;
            // Starts as true so that a finder which forgot to clear it would be noticed.
            bool keep = true;
            const bool found = prop->is_substitution(k.atom, &v, &val, &keep);
            EXPECT_EQ(k.var != nullptr, found);
            if (!found || !k.var) continue;
            EXPECT_EQ(k.var, v);
            EXPECT_EQ(k.value, val) << val->to_str();
            EXPECT_FALSE(keep);
        }
    }
}

TEST_F(Toplevel, FindersOnlyFireOnTheFirstIterationWhenExpensive) {
    // (= (+ x y) 3) needs the expensive finder; (iff p (= (+ x y) 3)) with p reveals it only
    // in the second iteration, where it no longer runs.
    Term_ const* s = tm.make_plus(x, y);
    // The limit 0 permits the second iteration, so the sum stays unsolved because the finder is
    // skipped and not because the loop ended early.
    Term_ const* out = tp(And(tm.make_iff(p, eq(s, num(3))), p), 0);
    EXPECT_EQ(eq(s, num(3)), out);
    // A fresh call runs it again and solves for the last summand.
    EXPECT_FALSE(tp.is_substituted(y));
    out = tp(eq(s, num(3)), 0);
    // x + y = 3 solved for y is -1*x + 3; the term is built in exactly this order because the
    // comparison is by pointer.
    Term_ const* v = raw([&] { return tm.make_plus(tm.make_times(num(-1), x), num(3)); });
    EXPECT_EQ(v, tp.get_substitution(y));
    // y occurred in the first formula: its equation stays for that one.
    EXPECT_EQ(eq(y, v), out);
}

TEST_F(Toplevel, DeepFormulasNeedNoCallStack) {
    logger.set_verbosity(0);
    // Keeps the simplifier from folding the sums built below, whose depth is the point of the
    // test.
    tm.set_term_simplification(false);
    Term_ const* f = p;
    // Nests a million conjunctions to the left. A traversal that recursed once per level would
    // exhaust the call stack.
    for (int k = 0; k < 1000000; ++k) f = And(f, k % 3 ? q : p);
    Term_ const* sum = y;
    Term_ const* bsum = bv("bx", 8);
    for (int k = 0; k < 100000; ++k) {
        sum = tm.make_plus(sum, num(1));
        bsum = tm.make_bv_add(bsum, bvnum(1, 8));
    }
    Term_ const* by = bv("by", 8);
    // The values are deep as well, 100000 additions each, so the cycle check and the rewriting of
    // values are put under the same strain as the walk over the conjunctions.
    f = And(f, And(eq(x, sum), eq(by, bsum)));
    f = And(f, app("P", {x}, Bool));
    tp(f, 0);
    EXPECT_TRUE(tp.is_substituted(p));
    EXPECT_TRUE(tp.is_substituted(by));
    EXPECT_EQ(sum, tp.get_substitution(x));
    // The only y sits at the very bottom of the sum, and p is absent, so these queries have to get
    // through the full depth, with both settings of the flag.
    EXPECT_TRUE(tp.occurs(y, sum, false));
    EXPECT_TRUE(tp.occurs(y, sum, true));
    EXPECT_FALSE(tp.occurs(p, sum, false));
}

// Random assertion sequences with push and pop over Bool and small bit-vectors: the outputs are
// satisfiable exactly when the inputs are, and every model of the outputs, extended with the
// recorded substitutions, satisfies every input.
struct RandomSequences : PropFixture {
    // Reseeded for each sequence, so the seed in a failure message identifies the sequence to
    // replay.
    std::mt19937 rng;
    std::vector<Term_ const*> bools, bvs;

    // Returns a value from 0 to n - 1; n must be positive, as zero would divide by zero.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    std::uint64_t width(Term_ const* t) {
        std::uint64_t w = 0;
        tm.is_bv_type(t->get_symbol()->get_output_type(), &w);
        return w;
    }
    // Gives a numeral if no constant has this width, and otherwise in one of three draws. For
    // width 3 the numerals run from 0 to 7. A constant is sometimes shifted by a numeral, so
    // equations are not limited to bare constants.
    Term_ const* bv_of_width(std::uint64_t w) {
        std::vector<Term_ const*> c;
        for (Term_ const* t : bvs) {
            if (width(t) == w) c.push_back(t);
        }
        if (c.empty() || pick(3) == 0) return bvnum(pick(1 << w), w);
        Term_ const* t = c[pick(static_cast<int>(c.size()))];
        if (pick(4) == 0) t = tm.make_bv_add(t, bvnum(pick(1 << w), w));
        return t;
    }
    Term_ const* atom() {
        Term_ const* b = bools[pick(static_cast<int>(bools.size()))];
        Term_ const* v = bvs[pick(static_cast<int>(bvs.size()))];
        const std::uint64_t w = width(v);
        switch (pick(9)) {
            case 0:
                return b;
            case 1:
                return Not(b);
            case 2:
                return tm.make_iff(b, bools[pick(static_cast<int>(bools.size()))]);
            case 3:
                return tm.make_iff(b, tm.make_bv_ult(v, bv_of_width(w)));
            case 4:
                return eq(v, bv_of_width(w));
            case 5: {
                const std::uint64_t k = 1 + pick(2);
                Term_ const* e =
                    pick(2) ? tm.make_bv_zero_extend(k, v) : tm.make_bv_sign_extend(k, v);
                // The numeral is drawn from the widened range, so some equations have no solution,
                // such as a zero extension equal to a numeral with a high bit set. These exercise
                // contradictory inputs.
                return eq(e, bvnum(pick(1 << (w + k)), w + k));
            }
            case 6: {
                // Keeps 0 <= l <= h < w, and w - l is at least 1, so pick gets a positive bound.
                // With w = 3 and l = 1, h is 1 or 2 and the numeral has 1 or 2 bits.
                const std::uint64_t l = pick(static_cast<int>(w));
                const std::uint64_t h = l + pick(static_cast<int>(w - l));
                return eq(tm.make_bv_extract(h, l, v), bvnum(pick(1 << (h - l + 1)), h - l + 1));
            }
            case 7:
                return Not(eq(v, bv_of_width(w)));
            default:
                return tm.make_bv_ult(v, bv_of_width(w));
        }
    }
    Term_ const* formula() {
        Term_ const* f = atom();
        for (int n = pick(4); n > 0; --n) {
            Term_ const* g = pick(4) == 0 ? Not(atom()) : atom();
            f = pick(4) == 0 ? tm.make_or(f, g) : And(f, g);
        }
        return f;
    }
};

TEST_F(RandomSequences, OutputsAgreeWithInputs) {
    bools = {var("p", Bool), var("q", Bool), var("r", Bool)};
    bvs = {bv("x", 3), bv("y", 3), bv("z", 2), bv("c", 1)};
    TermEval ev(tm);
    int checked = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        rng.seed(seed);
        RewriteStack rs;
        ToplevelPropagator tp(&tm, &rs, false, true, false);
        // One list of formulas per open level, kept parallel to the levels of the stack and the
        // propagator. The base level exists from the start, so back() is valid before the first
        // push.
        std::vector<std::vector<Term_ const*>> in(1), out(1);
        for (int step = 0; step < 6; ++step) {
            // Draw 0 pushes and draw 1 pops, the latter only above the base level; at the base it
            // adds a formula like the other draws.
            const int a = pick(6);
            if (a == 0) {
                rs.push_backtrack_point();
                tp.push_backtrack_point();
                in.emplace_back();
                out.emplace_back();
            } else if (a == 1 && in.size() > 1) {
                rs.pop_backtrack_point();
                tp.pop_backtrack_point();
                in.pop_back();
                out.pop_back();
            } else {
                Term_ const* f = formula();
                in.back().push_back(f);
                out.back().push_back(tp(f, 0));
            }
            std::vector<Term_ const*> ins, outs, all;
            for (auto& l : in) ins.insert(ins.end(), l.begin(), l.end());
            for (auto& l : out) outs.insert(outs.end(), l.begin(), l.end());
            all = ins;
            all.insert(all.end(), outs.begin(), outs.end());
            // Recorded values may mention constants that occur in neither the inputs nor the
            // outputs, so the values are added to the terms whose constants get enumerated.
            std::vector<std::pair<Term_ const*, Term_ const*>> subst;
            for (Term_ const* c : ev.constants(ins)) {
                if (Term_ const* v = tp.get_substitution(c)) {
                    subst.emplace_back(c, v);
                    all.push_back(v);
                }
            }
            std::vector<Term_ const*> vars = ev.constants(all);
            bool sat_in = false, sat_out = false;
            const bool extends = ev.for_all(vars, 0, [&] {
                bool o = true;
                for (Term_ const* f : outs) o = o && ev.holds(f);
                bool i = true;
                for (Term_ const* f : ins) i = i && ev.holds(f);
                sat_in |= i;
                sat_out |= o;
                // An assignment that fails the outputs carries no duty to extend; it has already
                // been counted for the two satisfiability flags.
                if (!o) return true;
                auto saved = ev.assignment;
                // Replaces the eliminated constants by their recorded values. Each value is
                // evaluated in an assignment that is already partly replaced, so the result is
                // independent of order only because values do not mention other eliminated
                // constants.
                for (auto& s : subst) ev.assignment[s.first] = ev.value(s.second);
                bool ok = true;
                for (Term_ const* f : ins) ok = ok && ev.holds(f);
                // The enumeration works on this same assignment, so the replaced values must be
                // taken back before returning.
                ev.assignment = saved;
                return ok;
            });
            ASSERT_TRUE(extends) << "seed " << seed << " step " << step;
            ASSERT_EQ(sat_in, sat_out) << "seed " << seed << " step " << step;
            ++checked;
        }
    }
    // A full run makes 150 * 6 = 900 checks; the bound catches a loop that silently stopped
    // checking.
    EXPECT_GT(checked, 500);
}

TEST_F(RandomSequences, LinearIntegerSums) {
    std::vector<Term_ const*> ints = {var("i", Int), var("j", Int), var("k", Int)};
    TermEval ev(tm);
    for (unsigned seed = 1; seed <= 150; ++seed) {
        rng.seed(seed);
        ToplevelPropagator tp(&tm, nullptr, false, true, false);
        // Half of the draws give a plain constant, a quarter a constant times -1 and a quarter a
        // numeral from -2 to 2, so the sums mix the coefficients 1 and -1 that the linear finder
        // can solve for.
        auto summand = [&]() -> Term_ const* {
            Term_ const* v = ints[pick(3)];
            switch (pick(4)) {
                case 0:
                    return tm.make_times(num(-1), v);
                case 1:
                    return num(pick(5) - 2);
                default:
                    return v;
            }
        };
        std::vector<Term_ const*> ins, outs;
        for (int n = 0; n < 3; ++n) {
            Term_ const* f = nullptr;
            for (int a = 1 + pick(3); a > 0; --a) {
                Term_ const* at;
                if (pick(3) == 0) {
                    at = tm.make_leq(ints[pick(3)], num(pick(5) - 2));
                } else {
                    Term_ const* s = tm.make_plus(summand(), summand());
                    if (pick(2)) s = tm.make_plus(s, summand());
                    at = eq(s, num(pick(5) - 2));
                }
                f = f ? And(f, at) : at;
            }
            ins.push_back(f);
            outs.push_back(tp(f, 0));
        }
        std::vector<Term_ const*> all = ins;
        std::vector<std::pair<Term_ const*, Term_ const*>> subst;
        for (Term_ const* c : ints) {
            if (Term_ const* v = tp.get_substitution(c)) subst.emplace_back(c, v);
        }
        all.insert(all.end(), outs.begin(), outs.end());
        // Requires under each tried assignment that the inputs imply the outputs, which is
        // stricter than equal satisfiability. With gap constants from extractions in the outputs
        // this could not be asked, as an assignment may give them values unrelated to the inputs.
        const bool ok = ev.for_all(ev.constants(all), 4, [&] {
            bool i = true, o = true;
            for (Term_ const* f : ins) i = i && ev.holds(f);
            for (Term_ const* f : outs) o = o && ev.holds(f);
            if (i && !o) return false;  // a model of the inputs must satisfy the outputs
            if (!o) return true;
            auto saved = ev.assignment;
            for (auto& s : subst) ev.assignment[s.first] = ev.value(s.second);
            bool ext = true;
            for (Term_ const* f : ins) ext = ext && ev.holds(f);
            ev.assignment = saved;
            return ext;
        });
        ASSERT_TRUE(ok) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Uninterpreted atoms: the answers of the engine on the inputs and on the outputs agree, over
// random sequences with push and pop.
TEST_F(RandomSequences, UninterpretedAtomsThroughTheEngine) {
    Type const* U = tm.get_simple_type("U", false);
    std::vector<Term_ const*> us;
    for (const char* n : {"a", "b", "c", "d"}) us.push_back(var(n, U));
    std::vector<Term_ const*> ps = {var("p", Bool), var("q", Bool)};
    auto u = [&]() -> Term_ const* {
        Term_ const* t = us[pick(4)];
        switch (pick(4)) {
            case 0:
                return app("f", {t}, U);
            case 1:
                return app("g", {t, us[pick(4)]}, U);
            default:
                return t;
        }
    };
    auto atom = [&]() -> Term_ const* {
        switch (pick(6)) {
            case 0:
                return ps[pick(2)];
            case 1:
                return Not(ps[pick(2)]);
            case 2:
                return app("P", {u()}, Bool);
            case 3:
                return Not(eq(u(), u()));
            // The remaining two of six draws put a bare constant on the left, which gives the
            // propagator many equations it can turn into substitutions, cyclic ones such as a =
            // f(a) included.
            default:
                return eq(us[pick(4)], u());
        }
    };
    for (unsigned seed = 1; seed <= 120; ++seed) {
        rng.seed(seed);
        // One engine gets the formulas as generated, the other what the propagator returns for
        // them.
        euftest::EufPipeline in(tm), out(tm);
        in.build();
        out.build();
        RewriteStack rs;
        ToplevelPropagator tp(&tm, &rs, false, true, false);
        int depth = 0;
        for (int step = 0; step < 6; ++step) {
            const int a = pick(5);
            if (a == 0) {
                // All four objects change level together, and depth keeps a pop from going below
                // the base.
                in.push();
                out.push();
                rs.push_backtrack_point();
                tp.push_backtrack_point();
                ++depth;
            } else if (a == 1 && depth > 0) {
                in.pop();
                out.pop();
                rs.pop_backtrack_point();
                tp.pop_backtrack_point();
                --depth;
            } else {
                Term_ const* f = atom();
                for (int n = pick(3); n > 0; --n)
                    f = pick(4) ? And(f, atom()) : tm.make_or(f, atom());
                // The conversion takes neither constant: false becomes p and not p.
                auto put = [&](euftest::EufPipeline& e, Term_ const* h) {
                    if (h == tm.make_false()) {
                        e.assert_formula(ps[0]);
                        e.assert_formula(Not(ps[0]));
                    } else if (h != tm.make_true()) {
                        e.assert_formula(h);
                    }
                };
                put(out, tp(f, 0));
                put(in, f);
            }
            // Solved after each step, pops included, so a substitution that outlives its level
            // shows up as a different answer.
            ASSERT_EQ(in.engine->solve(), out.engine->solve())
                << "seed " << seed << " step " << step;
        }
    }
}

}  // namespace
}  // namespace tarn
