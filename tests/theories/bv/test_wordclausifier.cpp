// The direct-CNF bit-blaster: gate folding, the proxy protocol, leaves and failures, the cache
// and trail under bit_blast / retract_upto / push / pop, the interface operations, caller
// errors, re-entrant walks, deep terms and logging.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bitblast_harness.h"
#include "bvreference.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/wordclausifier.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bvtest {
namespace {

using bv::l_false;
using bv::l_true;
using bv::l_undef;
using bv::WordClausifier;
using Word = std::vector<BvLit>;

// wc is built from pointers to tm and conf, so both are declared before it and outlive it. Clauses
// and variables pile up in sink throughout a test, so a test compares counts with a value taken
// earlier or with zero.
struct DirectCnf : ::testing::Test {
    TermManager tm;
    Configuration conf;
    EngineSink sink{false};
    WordClausifier wc{&tm, &conf.theory.bv};

    Term_ const* bv(const std::string& name, std::uint64_t w) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
    }
    Term_ const* num(long v, std::uint64_t w) { return tm.make_bv_number(QNumber(v), w); }
    // A failed lookup is recorded but does not stop the test, so a term has to be blasted or given
    // its bits before this is called.
    Word bits(Term_ const* t) {
        Word b;
        EXPECT_TRUE(wc.get_bits(t, b));
        return b;
    }
    bool no_undef(const Word& w) {
        for (BvLit l : w)
            if (l == l_undef) return false;
        return true;
    }
};

TEST_F(DirectCnf, GatesFoldWithoutVariablesOrClauses) {
    const BvLit a = sink.new_atom(), b = sink.new_atom();
    // Taken after a and b exist, so growth past it can only come from a gate.
    const std::uint64_t atoms = sink.atoms;
    const struct {
        BvLit got, want;
    } rows[] = {
        {wc.bit_and(&sink, a, -a), l_false},        {wc.bit_and(&sink, a, a), a},
        {wc.bit_and(&sink, l_true, b), b},          {wc.bit_and(&sink, a, l_false), l_false},
        {wc.bit_or(&sink, a, -a), l_true},          {wc.bit_or(&sink, l_false, b), b},
        {wc.bit_or(&sink, a, l_true), l_true},      {wc.bit_xor(&sink, a, a), l_false},
        {wc.bit_xor(&sink, a, -a), l_true},         {wc.bit_xor(&sink, l_true, b), -b},
        {wc.bit_ite(&sink, a, l_true, l_false), a}, {wc.bit_ite(&sink, a, l_false, l_true), -a},
        {wc.bit_ite(&sink, l_true, a, b), a},       {wc.bit_ite(&sink, b, a, a), a},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
    EXPECT_EQ(sink.atoms, atoms);
    EXPECT_TRUE(sink.recorded.empty());
    // A non-constant ite: one variable, four clauses.
    wc.bit_ite(&sink, a, l_true, b);
    // Only the then branch is constant here. That does not fold, unlike the two constant branches,
    // equal branches and constant conditions in the table.
    EXPECT_EQ(sink.atoms, atoms + 1);
    EXPECT_EQ(sink.recorded.size(), 4u);
}

TEST_F(DirectCnf, ComparatorsOfAWordWithItselfAreForced) {
    Word x;
    for (int i = 0; i < 4; ++i) x.push_back(sink.new_atom());
    Word* lt = wc.word_ult(&sink, x, x, l_undef);
    Word* le = wc.word_ule(&sink, x, x, l_undef);
    // The clauses must be satisfiable on their own first; otherwise the two failures below would
    // say nothing about the comparators.
    ASSERT_TRUE(sink.solve({}));
    EXPECT_FALSE(sink.solve({(*lt)[0]}));
    EXPECT_FALSE(sink.solve({-(*le)[0]}));
    wc.release(lt);
    wc.release(le);
    // Complementary bits make the equality false from there on, however it is written.
    Word y = x;
    y[1] = -x[1];
    // The answer may be the constant false itself, which is no literal to assume.
    const BvLit eq = wc.word_equal(&sink, x, y, l_undef);
    EXPECT_TRUE(eq == bv::l_false || !sink.solve({eq}));
    Word empty;
    EXPECT_EQ(wc.word_equal(&sink, empty, empty, l_undef), l_true);
}

TEST_F(DirectCnf, UnsignedComparisonOfConstantsIsAUnitOnTheProxy) {
    EngineSink proxy_sink(true);
    Term_ const* atom = tm.make_bv_ult(num(3, 4), num(5, 4));
    const BvLit p = wc.bit_blast(atom, &proxy_sink);
    // Variables are numbered from 2, so this is the sink's proxy and not a folded constant, even
    // though 3 < 5 is already known.
    EXPECT_GE(p, 2);
    EXPECT_EQ(proxy_sink.atoms, 0u);
    std::vector<Word> about_p;
    for (const auto& c : proxy_sink.recorded)
        for (BvLit l : c)
            if (l == p || l == -p) about_p.push_back(c);
    // Together the clauses say that p is true: the first reduces to the unit p because l_false
    // adds nothing, and the second holds already.
    EXPECT_EQ(about_p, (std::vector<Word>{{l_false, p}, {-p, l_true}}));
    ASSERT_TRUE(proxy_sink.solve({}));
    EXPECT_TRUE(proxy_sink.value(p));
    // Without a proxy the atom is the constant itself.
    EXPECT_EQ(wc.bit_blast(tm.make_bv_ule(num(6, 4), num(5, 4)), &sink), l_false);
}

// At width 4 the numeral 15 has all bits set and reads as -1 when signed. Unlike the unsigned case
// this does not fold: the comparison costs one variable and six clauses, so its truth shows only
// in the model.
TEST_F(DirectCnf, SignedComparisonOfConstantsGetsItsOwnVariable) {
    const BvLit d = wc.bit_blast(tm.make_bv_slt(num(15, 4), num(1, 4)), &sink);
    EXPECT_GE(d, 2);
    EXPECT_EQ(sink.atoms, 1u);
    EXPECT_EQ(sink.recorded.size(), 6u);
    ASSERT_TRUE(sink.solve({}));
    EXPECT_TRUE(sink.value(d));  // -1 < 1
}

TEST_F(DirectCnf, ComparisonWithItselfAndRewiringOperatorsWriteNothing) {
    Term_ const* x = bv("x", 8);
    wc.notify_interface_term(x, &sink);
    const std::uint64_t atoms = sink.atoms;
    Term_ const* comp = tm.make_bv_comp(x, x);
    wc.notify_interface_term(comp, &sink);
    EXPECT_EQ(bits(comp), Word{l_true});
    // The checks below pick terms by position, so new rows belong at the end. Shifts by the width
    // or more keep no bit in place: lshr by 8 gives all false, ashr by 200 gives eight copies of
    // the sign bit xb[7].
    Term_ const* rewired[] = {
        tm.make_bv_lshl(x, num(3, 8)),   tm.make_bv_lshr(x, num(8, 8)),
        tm.make_bv_ashr(x, num(200, 8)), tm.make_bv_rotate_left(11, x),
        tm.make_bv_rotate_right(8, x),   tm.make_bv_extract(0, 0, x),
        tm.make_bv_concat(x, x),         tm.make_bv_zero_extend(0, x),
        tm.make_bv_sign_extend(5, x),    tm.make_bv_mul(num(1, 8), x),
        tm.make_bv_mul(num(0, 8), x),    tm.make_bv_not(x),
    };
    for (Term_ const* t : rewired) wc.notify_interface_term(t, &sink);
    EXPECT_EQ(sink.atoms, atoms);
    EXPECT_TRUE(sink.recorded.empty());
    const Word xb = bits(x);
    EXPECT_EQ(bits(rewired[1]), Word(8, l_false));
    EXPECT_EQ(bits(rewired[2]), Word(8, xb[7]));
    EXPECT_EQ(bits(rewired[4]), xb);  // rotation by the width
    EXPECT_EQ(bits(rewired[5]), Word{xb[0]});
    EXPECT_EQ(bits(rewired[9]), xb);
    EXPECT_EQ(bits(rewired[10]), Word(8, l_false));
    Word rot3(8);  // rotate left by 11 = by 3
    // Rotating left by 3 fills bit i from bit i - 3, written as i + 5 modulo 8 to stay
    // non-negative: bit 0 takes xb[5] and bit 3 takes xb[0].
    for (int i = 0; i < 8; ++i) rot3[i] = xb[(i + 5) % 8];
    EXPECT_EQ(bits(rewired[3]), rot3);
}

TEST_F(DirectCnf, NumeralsOfEverySortAreConstants) {
    Term_ const* n70 = tm.make_bv_number(QNumber(0x7ffffffffffffff5L), 70);
    wc.notify_interface_term(n70, &sink);
    const Word b = bits(n70);
    ASSERT_EQ(b.size(), 70u);
    // The value ends in binary 0101 and its highest set bit is 62. Positions 64 to 69 lie beyond a
    // 64-bit machine word and must be zero padding.
    for (int i = 64; i < 70; ++i) EXPECT_EQ(b[i], l_false) << i;
    EXPECT_EQ(b[0], l_true);
    EXPECT_EQ(b[1], l_false);
    EXPECT_EQ(b[62], l_true);
    // 2^64 + 1 at width 70: exact above bit 63.
    QNumber big = BVNumber::pow2(64);
    big += QNumber(1);
    Term_ const* nb = tm.make_bv_number(big, 70);
    wc.notify_interface_term(nb, &sink);
    const Word bb = bits(nb);
    EXPECT_EQ(bb[0], l_true);
    EXPECT_EQ(bb[64], l_true);
    EXPECT_EQ(bb[65], l_false);
    Term_ const* fp = tm.make_fp_bits_number(QNumber(0x3f800000L), 8, 23);
    wc.notify_interface_term(fp, &sink);
    const Word fb = bits(fp);
    ASSERT_EQ(fb.size(), 32u);
    // 0x3f800000 is 1.0 in IEEE single precision. Its exponent field starts at bit 23 and holds
    // 127, so bit 23 is set, and the sign at bit 31 is clear.
    EXPECT_EQ(fb[23], l_true);
    EXPECT_EQ(fb[31], l_false);
    EXPECT_TRUE(sink.recorded.empty());
}

TEST_F(DirectCnf, TrailAndCacheUnderBlastRetractPushPop) {
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Term_ const* sum = tm.make_bv_add(x, y);
    Term_ const* a1 = tm.make_bv_ult(sum, x);
    wc.bit_blast(a1, &sink);
    const std::vector<Term_ const*> trail = wc.get_trail();
    EXPECT_EQ(trail.front(), a1);  // the marker below its subterms
    // A cached atom: one trail entry, nothing written.
    const std::size_t recorded = sink.recorded.size();
    wc.bit_blast(a1, &sink);
    EXPECT_EQ(wc.get_trail().size(), trail.size() + 1);
    EXPECT_EQ(sink.recorded.size(), recorded);
    // Retracting it again forgets a1 alone.
    wc.retract_upto(a1);
    // The retraction stops at the latest entry for a1. The marker of the first blast stays on the
    // trail, so the second retract_upto(a1) below can still go down to it.
    EXPECT_FALSE(wc.is_cached(a1));
    EXPECT_TRUE(wc.is_cached(sum));
    EXPECT_EQ(wc.get_trail().size(), trail.size());
    // Push, blast, pop: what came after the push is gone.
    wc.push_backtrack_point();
    Term_ const* a2 = tm.make_bv_slt(tm.make_bv_mul(x, y), y);
    wc.bit_blast(a2, &sink);
    EXPECT_TRUE(wc.is_cached(a2));
    wc.pop_backtrack_point();
    EXPECT_EQ(wc.num_backtrack_points(), 0u);
    EXPECT_FALSE(wc.is_cached(a2));
    // The product is looked up by building it again, which relies on the manager returning the
    // same term for the same operands.
    EXPECT_FALSE(wc.is_cached(tm.make_bv_mul(x, y)));
    EXPECT_TRUE(wc.is_cached(sum));
    EXPECT_EQ(wc.get_trail().size(), trail.size());
    // Retracting down to the first atom empties everything cached for it.
    wc.retract_upto(a1);
    EXPECT_FALSE(wc.is_cached(x));
    EXPECT_TRUE(wc.get_trail().empty());
    // A leaf encoded again gets new variables.
    const std::uint64_t atoms = sink.atoms;
    wc.notify_interface_term(x, &sink);
    EXPECT_EQ(sink.atoms, atoms + 4);
}

TEST_F(DirectCnf, SetBitsAndMakeBits) {
    // set_bits: uncached takes a copy, no clause; cached ties old and new by two clauses each.
    Term_ const* v = bv("v", 3);
    const Word given{sink.new_atom(), sink.new_atom(), sink.new_atom()};
    const std::size_t before = sink.recorded.size();
    wc.set_bits(v, &sink, given);
    EXPECT_EQ(bits(v), given);
    EXPECT_EQ(sink.recorded.size(), before);
    const Word other{sink.new_atom(), l_true, sink.new_atom()};
    wc.set_bits(v, &sink, other);
    EXPECT_EQ(sink.recorded.size(), before + 6);
    // The first word stays the cached one. Since other[1] is l_true, the clauses force given[1] to
    // true, which the model shows below.
    EXPECT_EQ(bits(v), given);
    ASSERT_TRUE(sink.solve({}));
    EXPECT_TRUE(sink.value(given[1]));
    // make_bits: fresh literals equal to the cached bits.
    Word copy;
    EXPECT_TRUE(wc.make_bits(v, copy, &sink));
    ASSERT_EQ(copy.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Each query contradicts one direction of the equivalence, so both must fail for copy[i]
        // and given[i] to be equal.
        EXPECT_FALSE(sink.solve({copy[i], -given[i]}));
        EXPECT_FALSE(sink.solve({-copy[i], given[i]}));
    }
}

TEST_F(DirectCnf, TerminationMidWalkLeavesCompleteWords) {
    Term_ const* x = bv("x", 6);
    Term_ const* y = bv("y", 6);
    Term_ const* atom = tm.make_bv_ult(tm.make_bv_mul(tm.make_bv_add(x, y), y), tm.make_bv_neg(x));
    // The terms are x, y, the sum, the product, the negation and the atom, so fuses 0 to 5 each
    // cut the walk before the atom is finished. A new clausifier per round keeps words cached
    // earlier from shortening the walk.
    for (int fuse = 0; fuse < 6; ++fuse) {  // six terms to dispatch
        WordClausifier w(&tm, &conf.theory.bv);
        Fuse f(fuse);
        w.set_termination_test(&f);
        EXPECT_THROW(w.bit_blast(atom, &sink), TerminationTest::terminated);
        EXPECT_FALSE(w.is_cached(atom));
        for (Term_ const* t : w.get_trail()) {
            Word b;
            // After a throw the trail may hold null entries and terms without a word, which are
            // skipped. A word that can be read must be complete: an l_undef bit would mean it was
            // cached half-filled.
            if (!t || !w.get_bits(t, b)) continue;
            EXPECT_TRUE(no_undef(b)) << t->to_shallow_str();
        }
    }
}

TEST_F(DirectCnf, LogLinesAreWrittenOnlyWhenPrinted) {
    std::ostringstream out;
    Logger lg;
    lg.set_stream(out);
    lg.enable_section("BV");
    wc.set_logger(&lg);
    Term_ const* x = bv("x", 2);
    lg.set_verbosity(3);
    wc.bit_blast(tm.make_bv_ult(x, bv("y", 2)), &sink);
    // Level 3 reports the hook call but not the visit of a term; level 4 adds that line.
    EXPECT_EQ(out.str().find("considering"), std::string::npos);
    EXPECT_NE(out.str().find("BV:Word clausifier - calling a hook for x"), std::string::npos);
    lg.set_verbosity(4);
    out.str("");
    Term_ const* le = tm.make_bv_ule(x, x);
    wc.bit_blast(le, &sink);
    const std::string line = "BV:Word clausifier - considering " + le->to_shallow_str() + " s:0\n";
    EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
}

TEST(WordPrinting, LiteralsAndWords) {
    std::ostringstream o;
    // The highest bit is printed first, so the list comes out reversed. Variables are shown less
    // 2, with ~ for negation: -5 becomes ~3 and 2 becomes 0.
    o << bv::WordOut{{2, -5, l_true, l_false, l_undef}} << bv::WordOut{{}};
    EXPECT_EQ(o.str(), "[ ?, F, T, ~3, 0 ][ ]");
}

}  // namespace
}  // namespace bvtest
}  // namespace tarn
