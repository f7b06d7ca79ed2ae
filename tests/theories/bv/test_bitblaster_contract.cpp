// What every bit-blaster promises through its interface, run for each mode: leaves and
// failures, caller errors, termination mid-walk, re-entrant
// proxy requests and deep terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitblast_harness.h"
#include "bvreference.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bvtest {
namespace {

using Word = std::vector<BvLit>;

// Runs the same checks against the bit-blaster of each mode, using the interface alone. The
// fixture supplies a term manager, a configuration, a sink that receives the clauses, and a
// blaster built in SetUp. The semantic tests bind input words to known literals, bit-blast an
// atom, fix the inputs through solver assumptions and compare the resulting literal with ordinary
// integer arithmetic. Literals belong to the sink that made them, so a test that switches to a new
// sink also switches to a new blaster before binding inputs.
struct Contract : ::testing::TestWithParam<int> {
    TermManager tm;
    Configuration conf;
    EngineSink sink{false};
    // Declared after tm and conf so that it is destroyed before them; it is built with pointers to
    // both.
    std::unique_ptr<bv::WordClausifierInterface> bb;

    void SetUp() override { bb = fresh(); }
    std::unique_ptr<bv::WordClausifierInterface> fresh() {
        // The mode is set before construction because the blaster receives this configuration by
        // pointer.
        conf.theory.bv.bit_blast_mode = GetParam();
        return make_blaster(GetParam(), &tm, &conf.theory.bv);
    }
    Term_ const* bv(const std::string& name, std::uint64_t w) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
    }
    // Binds w new atoms as the bits of t in whatever blaster bb holds at the time, so any
    // replacement of bb has to come first.
    Word inputs(Term_ const* t, std::uint64_t w, EngineSink& s) {
        Word l(w);
        for (auto& b : l) b = s.new_atom();
        bb->set_bits(t, &s, l);
        return l;
    }
    // The wording depends on the mode: for a term i, mode 0 reports "not supported: i" and the
    // others "not supported! i".
    std::string unsupported(const std::string& text) {
        return (GetParam() == 0 ? "not supported: " : "not supported! ") + text;
    }
};

TEST_P(Contract, LeavesOfSortsWithoutBitsFail) {
    Term_ const* i = tm.make_constant(tm.make_symbol("i", tm.get_int_type()));
    Term_ const* three = tm.make_number(QNumber(3));
    // An integer numeral is a one-bit constant.
    EXPECT_NO_THROW(bb->notify_interface_term(three, &sink));
    EXPECT_TRUE(bb->is_cached(three));
    Term_ const* x = bv("x", 4);
    bb->notify_interface_term(x, &sink);
    // Taken before the failing atoms, to show below that a failed call adds no clause.
    const std::size_t recorded = sink.recorded.size();
    Type const* U = tm.get_simple_type("U", false);
    Term_ const* u = tm.make_constant(tm.make_symbol("u", U));
    Term_ const* v = tm.make_constant(tm.make_symbol("v", U));
    // The last argument is encoded first.
    const struct {
        Term_ const* atom;
        // In the first row the numeral already has its bits, so the error names i. In the second
        // neither side can be encoded, and v is met first.
        const char* culprit;
    } rows[] = {{tm.make_equal(i, three), "i"}, {tm.make_equal(u, v), "v"}};
    for (const auto& r : rows) {
        Term_ const* atom = r.atom;
        try {
            bb->bit_blast(atom, &sink);
            // ADD_FAILURE does not throw, so the handler below sees only errors from bit_blast.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), unsupported(r.culprit));
        }
        EXPECT_FALSE(bb->is_cached(atom));
    }
    // A failure must leave neither the culprit nor the atom behind, yet keep what was cached
    // earlier, such as x.
    EXPECT_FALSE(bb->is_cached(i));
    EXPECT_TRUE(bb->is_cached(x));
    EXPECT_EQ(sink.recorded.size(), recorded);
    // The AIG bit-blaster makes the leaf itself before binding its bits.
    if (GetParam() != 0) {
        EXPECT_THROW(bb->set_bits(i, &sink, {sink.new_atom()}), Exception);
    }
}

TEST_P(Contract, TermsWithoutEncoderAreLeavesWithUnencodedArguments) {
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Term_ const* c = tm.make_constant(tm.make_symbol("c", tm.get_bool_type()));
    Term_ const* sum = tm.make_bv_add(x, y);
    // The result sort is read from the first branch, so both branches must share it.
    auto ite_of = [&](Term_ const* a, Term_ const* b) {
        Type const* ty = a->get_symbol()->get_output_type();
        return tm.make_term(tm.make_term_ite_symbol(ty), {c, a, b});
    };
    Term_ const* ite = ite_of(sum, y);
    Symbol const* f =
        tm.make_symbol("f", tm.get_function_type({tm.get_bv_type(4)}, tm.get_bv_type(4)));
    Term_ const* app = tm.make_uninterpreted_function(f, {sum});
    Term_ const* arr = tm.make_constant(
        tm.make_symbol("a", tm.get_array_type(tm.get_bv_type(4), tm.get_bv_type(4))));
    Term_ const* rd = tm.make_array_read(arr, sum);
    // An if-then-else, a function application and an array read each get four bits of their own,
    // although sum, one of their arguments, does have an encoder.
    for (Term_ const* leaf : {ite, app, rd}) {
        SCOPED_TRACE(leaf->to_shallow_str());
        EXPECT_TRUE(bb->is_terminal(leaf));
        bb->notify_interface_term(leaf, &sink);
        Word bits;
        EXPECT_TRUE(bb->get_bits(leaf, bits));
        EXPECT_EQ(bits.size(), 4u);
    }
    // Fresh bits: the leaves are unconstrained against each other.
    Word a, b;
    ASSERT_TRUE(bb->make_bits(ite, a, &sink));
    ASSERT_TRUE(bb->make_bits(app, b, &sink));
    // Both opposite settings of the lowest bits must be satisfiable; a single check would miss an
    // implication in the other direction.
    EXPECT_TRUE(sink.solve({a[0], -b[0]}));
    EXPECT_TRUE(sink.solve({-a[0], b[0]}));
    // Encoding a leaf must not descend: these terms were reachable only as its arguments.
    for (Term_ const* t : {sum, c, arr, x}) EXPECT_FALSE(bb->is_cached(t));
    EXPECT_FALSE(bb->is_terminal(sum));
    EXPECT_TRUE(bb->is_terminal(x));
}

TEST_P(Contract, TheoryEqualityWithItsNegationAndWithItself) {
    Term_ const* x = bv("x", 5);
    const BvLit l = sink.new_atom();
    // No bit of x can equal its own negation, so the equality is false outright. The return value
    // alone reports this, since no clause about l is recorded.
    EXPECT_FALSE(bb->bit_blast_theory_eq(l, x, tm.make_bv_not(x), &sink));
    EXPECT_TRUE(sink.recorded.empty());
    const std::uint64_t passed = sink.passed;
    EXPECT_TRUE(bb->bit_blast_theory_eq(l, x, x, &sink));
    EXPECT_EQ(sink.passed, passed + 1);
    // The one clause passed for x = x forces l, so assuming its negation fails.
    EXPECT_FALSE(sink.solve({-l}));
    // A real equality: l is exactly x = y + 1.
    EngineSink s2;
    auto b2 = fresh();
    // The swap has to precede the calls to inputs, which bind through bb. The old blaster has
    // already encoded x with literals of the other sink.
    bb.swap(b2);
    Term_ const* y = bv("y", 5);
    const Word xs = inputs(x, 5, s2), ys = inputs(y, 5, s2);
    const BvLit e = s2.new_atom();
    EXPECT_TRUE(bb->bit_blast_theory_eq(e, x, tm.make_bv_add(y, tm.make_bv_number(1, 5)), &s2));
    // The strides sample 77 pairs, and the equality holds for two of them: (6, 5) and (21, 20).
    for (int xv = 0; xv < 32; xv += 3) {
        for (int yv = 0; yv < 32; yv += 5) {
            const Word as = fix_values(xs, xv, ys, yv);
            ASSERT_TRUE(s2.solve(as));
            EXPECT_EQ(s2.value(e), xv == ((yv + 1) & 31));
        }
    }
}

TEST_P(Contract, GetBitsOfAnUncachedTermKeepsTheVector) {
    Word keep{7, 8};
    // A false return must leave the caller's vector as it was, and asking must not create a cache
    // entry.
    EXPECT_FALSE(bb->get_bits(bv("u", 2), keep));
    EXPECT_EQ(keep, (Word{7, 8}));
    EXPECT_FALSE(bb->is_cached(bv("u", 2)));
}

#ifdef NDEBUG
// Caller errors are harmless (debug builds assert on them).
TEST_P(Contract, CallerErrorsChangeNothing) {
    Term_ const* x = bv("x", 3);
    Term_ const* y = bv("y", 3);
    bb->notify_interface_term(x, &sink);
    // y was never encoded, so there is no point to retract to and x has to survive.
    bb->retract_upto(y);
    EXPECT_TRUE(bb->is_cached(x));
    // A pop without a matching push must leave the unsigned count at 0 rather than wrap it round.
    bb->pop_backtrack_point();
    EXPECT_EQ(bb->num_backtrack_points(), 0u);
    EXPECT_TRUE(bb->is_cached(x));
    Word out;
    // Asking for the bits of a term not yet seen encodes it on demand.
    EXPECT_TRUE(bb->make_bits(y, out, &sink));
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(bb->is_cached(y));
}
#endif

// Interrupted at every point of the walk, the bit-blaster still encodes the atom right after.
TEST_P(Contract, TerminationMidWalkKeepsTheCacheUsable) {
    Term_ const* x = bv("x", 3);
    Term_ const* y = bv("y", 3);
    Term_ const* atom = tm.make_bv_ult(tm.make_bv_mul(tm.make_bv_add(x, y), y), tm.make_bv_neg(x));
    // The four are the sum, the product, the negation and the comparison; x and y already have
    // bits from inputs. Each fuse value from 0 to 3 must therefore interrupt the first call.
    for (int fuse = 0; fuse < 4; ++fuse) {  // four terms to dispatch
        EngineSink s;
        bb = fresh();
        const Word xs = inputs(x, 3, s), ys = inputs(y, 3, s);
        Fuse f(fuse);
        bb->set_termination_test(&f);
        EXPECT_THROW(bb->bit_blast(atom, &s), TerminationTest::terminated);
        EXPECT_FALSE(bb->is_cached(atom));
        // Detached before the retry so that it is not interrupted again, and because bb outlives
        // f, which ends with this iteration.
        bb->set_termination_test(nullptr);
        const BvLit l = bb->bit_blast(atom, &s);
        for (int v = 0; v < 64; ++v) {
            // v packs both inputs: 29 gives xv = 5 and yv = 3. The product is then 24 & 7 = 0 and
            // the negation 3, so the atom is true. The mask on 8 - xv turns the negation of 0 into
            // 0 instead of 8.
            const int xv = v & 7, yv = v >> 3;
            const Word as = fix_values(xs, xv, ys, yv);
            ASSERT_TRUE(s.solve(as));
            EXPECT_EQ(s.value(l), (((xv + yv) * yv) & 7) < ((8 - xv) & 7));
        }
    }
}

// A sink whose proxy request bit-blasts another atom through the same bit-blaster.
struct ReentrantSink : EngineSink {
    bv::WordClausifierInterface* bb = nullptr;
    Term_ const* other = nullptr;
    BvLit other_lit = 0;
    ReentrantSink() : EngineSink(true) {}
    bool get_proxy(Term_ const* t, BvLit* out) override {
        if (other) {
            Term_ const* o = other;
            // Cleared before the nested call, because that call asks this same sink for a proxy
            // and would otherwise start itself again without end.
            other = nullptr;
            other_lit = bb->bit_blast(o, this);
        }
        // The outer atom gets its proxy only after the nested atom is finished, so the outer word
        // must have survived the nested encoding.
        return EngineSink::get_proxy(t, out);
    }
};

TEST_P(Contract, ReentrantProxyRequestLeavesBothWordsRight) {
    ReentrantSink rs;
    rs.bb = bb.get();
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Word xs(4), ys(4);
    for (auto& l : xs) l = rs.new_atom();
    for (auto& l : ys) l = rs.new_atom();
    bb->set_bits(x, &rs, xs);
    bb->set_bits(y, &rs, ys);
    Term_ const* a = tm.make_bv_ult(tm.make_bv_add(x, y), y);
    Term_ const* b = tm.make_equal(tm.make_bv_mul(x, y), tm.make_bv_sub(y, x));
    // Set after the inputs are bound, so the nested atom is blasted during the request for a. It
    // shares x and y with a, which exercises the common cache.
    rs.other = b;
    const BvLit la = bb->bit_blast(a, &rs);
    // Zero is the initial value, so this proves that the nested call took place.
    ASSERT_NE(rs.other_lit, 0);
    for (int v = 0; v < 256; ++v) {
        // For v = 226, xv = 2 and yv = 14: the sum wraps to 0, which is below 14, and product and
        // difference are both 12, so both atoms are true.
        const int xv = v & 15, yv = v >> 4;
        const Word as = fix_values(xs, xv, ys, yv);
        ASSERT_TRUE(rs.solve(as));
        EXPECT_EQ(rs.value(la), ((xv + yv) & 15) < yv);
        EXPECT_EQ(rs.value(rs.other_lit), ((xv * yv) & 15) == ((yv - xv) & 15));
    }
}

TEST_P(Contract, DeepChainNeedsNoRecursionAndRetracts) {
    Term_ const* x = bv("x", 2);
    Term_ const* y = bv("y", 2);
    Term_ const* t = x;
    // Builds 100000 nested operators, too deep to rely on the call stack. Two steps cancel out
    // modulo 4 (x becomes y - x - 1, then x again), so after an even number of steps t always
    // equals x in value, though not as a term.
    for (int i = 0; i < 50000; ++i) t = tm.make_bv_add(tm.make_bv_not(t), y);
    Term_ const* atom = tm.make_equal(t, x);
    EXPECT_NE(bb->bit_blast(atom, &sink), 0);
    EXPECT_TRUE(bb->is_cached(t));
    // Retracting to the atom must also drop the subterms encoded for it, from t at the top of the
    // chain down to the leaf x.
    bb->retract_upto(atom);
    EXPECT_FALSE(bb->is_cached(x));
    EXPECT_FALSE(bb->is_cached(t));
}

INSTANTIATE_TEST_SUITE_P(Modes, Contract, ::testing::ValuesIn(blaster_modes()));

}  // namespace
}  // namespace bvtest
}  // namespace tarn
