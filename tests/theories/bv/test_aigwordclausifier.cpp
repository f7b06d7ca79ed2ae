// The AIG bit-blaster: constant atoms without proxy requests, conversion once per branch with
// labels following the backtrack points, leaf bits through get_bits / set_bits / make_bits,
// rewiring encoders that make no node, retraction, and logging.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bitblast_harness.h"
#include "bvreference.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/aigwordclausifier.h"
#include "util/logger.h"

namespace tarn {
namespace bvtest {
namespace {

using bv::AigWordClausifier;
using bv::l_false;
using bv::l_true;
using bv::l_undef;
using Word = std::vector<BvLit>;

// A sink that counts proxy requests and hands out the engine's variables as proxies.
struct CountingProxySink : EngineSink {
    int requests = 0;
    CountingProxySink() : EngineSink(true) {}
    bool get_proxy(Term_ const* t, BvLit* out) override {
        ++requests;
        return EngineSink::get_proxy(t, out);
    }
};

struct Aig : ::testing::TestWithParam<int> {
    TermManager tm;
    Configuration conf;
    EngineSink sink{false};
    std::unique_ptr<AigWordClausifier> ac;

    void SetUp() override {
        conf.theory.bv.bit_blast_mode = GetParam();
        ac = std::make_unique<AigWordClausifier>(&tm, &conf.theory.bv, false);
    }
    Term_ const* bv(const std::string& name, std::uint64_t w) {
        return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
    }
    Term_ const* num(long v, std::uint64_t w) { return tm.make_bv_number(QNumber(v), w); }
    std::size_t nodes() { return ac->get_aig_manager()->num_nodes(); }
};

TEST_P(Aig, ConstantAtomsAskNoProxyAndWriteNothing) {
    CountingProxySink ps;
    Term_ const* x = bv("x", 8);
    const struct {
        Term_ const* atom;
        BvLit want;
    } rows[] = {
        {tm.make_bv_ule(x, x), l_true},
        {tm.make_bv_ult(x, x), l_false},
        {tm.make_bv_ult(num(3, 8), num(5, 8)), l_true},
        {tm.make_bv_slt(num(3, 8), num(200, 8)), l_false},
        {tm.make_equal(tm.make_bv_comp(x, x), num(1, 1)), l_true},
        {tm.make_equal(tm.make_bv_mul(num(0, 8), x), num(0, 8)), l_true},
    };
    for (const auto& r : rows) EXPECT_EQ(ac->bit_blast(r.atom, &ps), r.want);
    EXPECT_EQ(ps.requests, 0);
    EXPECT_TRUE(ps.recorded.empty());
}

TEST_P(Aig, ConversionOncePerBranchAndAgainAfterPop) {
    CountingProxySink ps;
    Term_ const* x = bv("x", 6);
    Term_ const* y = bv("y", 6);
    Term_ const* atom = tm.make_bv_ult(tm.make_bv_add(x, y), y);
    // Twice in the same branch: the second call converts nothing; with a proxy only the two
    // tying clauses, tautologies on the preset literal.
    const BvLit p = ac->bit_blast(atom, &ps);
    const std::size_t first = ps.recorded.size();
    EXPECT_EQ(ac->bit_blast(atom, &ps), p);
    EXPECT_EQ(ps.recorded.size(), first + 2);
    EXPECT_EQ(ps.recorded.back(), (Word{-p, p}));
    // Inside a point: converted again after the pop, with the same shapes and new literals.
    EngineSink s;
    auto fresh = std::make_unique<AigWordClausifier>(&tm, &conf.theory.bv, false);
    fresh->push_backtrack_point();
    const BvLit l1 = fresh->bit_blast(atom, &s);
    const auto shapes1 = s.recorded;
    const std::uint64_t atoms1 = s.atoms;
    fresh->pop_backtrack_point();
    EXPECT_TRUE(fresh->is_cached(atom));
    const BvLit l2 = fresh->bit_blast(atom, &s);
    EXPECT_NE(l1, l2);
    EXPECT_EQ(s.atoms, 2 * atoms1);
    ASSERT_EQ(s.recorded.size(), 2 * shapes1.size());
    for (std::size_t i = 0; i < shapes1.size(); ++i)
        EXPECT_EQ(s.recorded[shapes1.size() + i].size(), shapes1[i].size());
    // retract_upto (null) empties cache and trail.
    fresh->retract_upto(nullptr);
    EXPECT_FALSE(fresh->is_cached(atom));
    EXPECT_FALSE(fresh->is_cached(x));
    EXPECT_TRUE(fresh->get_trail().empty());
}

TEST_P(Aig, LeafBitsThroughGetSetAndMakeBits) {
    Term_ const* x = bv("x", 4);
    Term_ const* y = bv("y", 4);
    Term_ const* sum = tm.make_bv_add(x, y);
    Word bits;
    EXPECT_FALSE(ac->get_bits(x, bits));
    ac->notify_interface_term(sum, &sink);
    // A leaf never converted: all entries 0; an encoded operator: no bits.
    EXPECT_TRUE(ac->get_bits(x, bits));
    EXPECT_EQ(bits, Word(4, l_undef));
    EXPECT_FALSE(ac->get_bits(sum, bits));
    // set_bits of a new variable binds each bit without clauses.
    Term_ const* v = bv("v", 3);
    const Word given{sink.new_atom(), sink.new_atom(), sink.new_atom()};
    ac->set_bits(v, &sink, given);
    EXPECT_TRUE(sink.recorded.empty());
    EXPECT_TRUE(ac->get_bits(v, bits));
    EXPECT_EQ(bits, given);
    // On a bound leaf: two clauses per bit.
    const Word other{sink.new_atom(), sink.new_atom(), sink.new_atom()};
    ac->set_bits(v, &sink, other);
    EXPECT_EQ(sink.recorded.size(), 6u);
    EXPECT_FALSE(sink.solve({given[0], -other[0]}));
    // A numeral leaf reads its constants.
    ac->notify_interface_term(num(5, 3), &sink);
    EXPECT_TRUE(ac->get_bits(num(5, 3), bits));
    EXPECT_EQ(bits, (Word{l_true, l_false, l_true}));
    // make_bits: fresh literals equal to the word.
    Word copy;
    EXPECT_TRUE(ac->make_bits(v, copy, &sink));
    ASSERT_EQ(copy.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(copy[i], given[i]);
        EXPECT_FALSE(sink.solve({copy[i], -given[i]}));
        EXPECT_FALSE(sink.solve({-copy[i], given[i]}));
    }
}

// set_bits on a term with an encoder ties its bits to the given literals (no silent no-op).
TEST_P(Aig, SetBitsOfAnEncodedTermConstrainsIt) {
    Term_ const* x = bv("x", 3);
    Term_ const* y = bv("y", 3);
    Word xs(3), ys(3), zs(3);
    for (auto* w : {&xs, &ys, &zs})
        for (auto& l : *w) l = sink.new_atom();
    ac->set_bits(x, &sink, xs);
    ac->set_bits(y, &sink, ys);
    Term_ const* sum = tm.make_bv_add(x, y);
    ac->notify_interface_term(sum, &sink);
    ac->set_bits(sum, &sink, zs);
    for (int v = 0; v < 64; ++v) {
        const int xv = v & 7, yv = v >> 3;
        const Word as = fix_values(xs, xv, ys, yv);
        ASSERT_TRUE(sink.solve(as));
        int z = 0;
        for (int i = 0; i < 3; ++i) z |= sink.value(zs[i]) << i;
        EXPECT_EQ(z, (xv + yv) & 7);
    }
}

TEST_P(Aig, RewiringEncodersMakeNoNode) {
    Term_ const* x = bv("x", 8);
    ac->notify_interface_term(x, &sink);
    ac->notify_interface_term(num(1, 8), &sink);
    ac->notify_interface_term(num(0, 8), &sink);
    for (long k : {0, 3, 8, 200}) ac->notify_interface_term(num(k, 8), &sink);
    const std::size_t before = nodes();
    Term_ const* rewired[] = {
        tm.make_bv_lshl(x, num(3, 8)),
        tm.make_bv_lshr(x, num(8, 8)),
        tm.make_bv_ashr(x, num(200, 8)),
        tm.make_bv_lshl(x, num(0, 8)),
        tm.make_bv_rotate_left(11, x),
        tm.make_bv_rotate_right(8, x),
        tm.make_bv_extract(0, 0, x),
        tm.make_bv_concat(x, x),
        tm.make_bv_zero_extend(0, x),
        tm.make_bv_sign_extend(5, x),
        tm.make_bv_mul(num(1, 8), x),
        tm.make_bv_mul(num(0, 8), x),
        tm.make_bv_not(x),
    };
    for (Term_ const* t : rewired) ac->notify_interface_term(t, &sink);
    EXPECT_EQ(nodes(), before);
    EXPECT_TRUE(sink.recorded.empty());
}

TEST_P(Aig, LogLinesCarryThePrefix) {
    std::ostringstream out;
    Logger lg;
    lg.set_stream(out);
    lg.enable_section("BV");
    ac->set_logger(&lg);
    lg.set_verbosity(3);
    Term_ const* le = tm.make_bv_ule(bv("x", 2), bv("y", 2));
    ac->bit_blast(le, &sink);
    EXPECT_EQ(out.str().find("considering"), std::string::npos);
    EXPECT_NE(out.str().find("BV:AIG Word clausifier - calling a hook for x\n"), std::string::npos);
    lg.set_verbosity(4);
    out.str("");
    Term_ const* lt = tm.make_bv_ult(bv("x", 2), bv("y", 2));
    ac->bit_blast(lt, &sink);
    EXPECT_NE(
        out.str().find("BV:AIG Word clausifier - considering " + lt->to_shallow_str() + " s:0\n"),
        std::string::npos)
        << out.str();
}

TEST(AigIte, TermIteHasACircuitOnlyWithTheFlag) {
    TermManager tm;
    Configuration conf;
    EngineSink sink;
    AigWordClausifier with(&tm, &conf.theory.bv, true);
    Term_ const* c = tm.make_constant(tm.make_symbol("c", tm.get_bool_type()));
    Term_ const* x = tm.make_constant(tm.make_symbol("x", tm.get_bv_type(2)));
    Term_ const* y = tm.make_constant(tm.make_symbol("y", tm.get_bv_type(2)));
    Term_ const* ite = tm.make_term(tm.make_term_ite_symbol(tm.get_bv_type(2)), {c, x, y});
    with.notify_interface_term(ite, &sink);
    EXPECT_TRUE(with.is_cached(c));
    EXPECT_TRUE(with.is_cached(x));
    Word bits;
    EXPECT_FALSE(with.get_bits(ite, bits));  // encoded, so no leaf bits
    const BvLit l = with.bit_blast(tm.make_equal(ite, x), &sink);
    Word cs;
    with.get_bits(c, cs);
    EXPECT_FALSE(sink.solve({cs[0], -l}));  // c implies ite = x
}

INSTANTIATE_TEST_SUITE_P(Conversions, Aig, ::testing::Values(1, 2));

}  // namespace
}  // namespace bvtest
}  // namespace tarn
