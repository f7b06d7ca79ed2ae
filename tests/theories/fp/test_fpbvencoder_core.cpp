// The encoder's frame: leaves and their names, side constraints, the cache and the trail,
// errors, the shared-manager mode, deep terms and stops by the termination test.
#include <functional>

#include "util/stop_at.h"
#include "util/terminationtest.h"

#include "fp_encoding_fixture.h"
#include "fp_ops.h"

namespace tarn {
namespace fptest {
namespace {

class Core : public ::testing::Test {
  protected:
    Managers mgrs;
    TermManager& src = mgrs.src;
    TermManager& tgt = mgrs.tgt;
    fp::FpBvEncoder enc{&mgrs.src, &mgrs.tgt, mgrs.fp_settings()};
    Type const* f32 = src.get_fp_type(8, 23);
    Type const* rmt = src.get_fprounding_type();
    std::vector<Term_ const*> side;

    Term_ const* var(const char* name, Type const* t) {
        return src.make_constant(src.make_symbol(name, t));
    }
    Term_ const* encode(Term_ const* t) { return enc.get_bv_encoding(t, &side); }
    std::string name(Term_ const* t) { return t->get_symbol()->get_name(); }
    std::string message(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.get_msg();
        }
        return "(no exception)";
    }
};

TEST_F(Core, RoundingModes) {
    const int expected[] = {0, 1, 2, 3};
    Term_ const* consts[] = {src.make_fprounding_even(), src.make_fprounding_zero(),
                             src.make_fprounding_plus_inf(), src.make_fprounding_minus_inf()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(encode(consts[i]), tgt.make_bv_number(expected[i], 2));
        EXPECT_TRUE(side.empty());
    }
    EXPECT_EQ(name(encode(var("r", rmt))), ".fp.r1");
    EXPECT_TRUE(side.empty());
    EXPECT_EQ(name(encode(var("s", rmt))), ".fp.r2");
}

TEST_F(Core, FloatLeafHasOneNaNSideConstraint) {
    Term_ const* x = var("x", f32);
    Term_ const* y = var("y", f32);
    encode(src.make_fp_isnan(x));
    Term_ const* k = enc.get_cached(x);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(name(k), ".fp.f1");
    ASSERT_EQ(side.size(), 1u);
    // The constraint admits every non-NaN pattern and exactly one NaN.
    const std::pair<std::uint64_t, bool> cases[] = {{0x3f800000, true},  {0x80000000, true},
                                                    {0x7f800000, true},  {0xff800001, true},
                                                    {0x7f800001, false}, {0xffc00000, false}};
    for (const auto& c : cases) {
        TermManager::TermMap fix;
        fix[k] = tgt.make_bv_number(QNumber(static_cast<unsigned long>(c.first)), 32);
        std::vector<Term_ const*> open;
        resolve(tgt, k, side, fix, &open);
        EXPECT_EQ(open.empty(), c.second) << std::hex << c.first;
    }
    encode(src.make_fp_lt(x, y));
    EXPECT_EQ(side.size(), 1u) << "only y's constraint";
    EXPECT_EQ(name(enc.get_cached(y)), ".fp.f2");
}

TEST_F(Core, NamesAreMadeUniqueInTheTarget) {
    tgt.make_symbol(".fp.f1", tgt.get_bv_type(3));
    encode(src.make_fp_isnan(var("x", f32)));
    EXPECT_EQ(name(enc.get_cached(var("x", f32))), ".fp.f1_0");
}

TEST_F(Core, BitVectorLeavesShareTheCounterAndAreReportedOnce) {
    Term_ const* x = var("x", f32);
    Term_ const* b = var("b", src.get_bv_type(32));
    Term_ const* rne = src.make_fprounding_even();
    Term_ const* conv = src.make_fp_from_sbv(8, 23, rne, b);
    Term_ const* lit = src.make_fp_from_ubv(8, 23, rne, src.make_bv_number(5, 32));
    // The last argument is visited first: x is .fp.f1, b then .fp.bv2.
    encode(src.make_fp_equal(conv, x));
    EXPECT_EQ(name(enc.get_cached(x)), ".fp.f1");
    EXPECT_EQ(name(enc.get_cached(b)), ".fp.bv2");
    std::vector<Term_ const*> out = {x};
    ASSERT_TRUE(enc.get_new_bv_terms(out));
    EXPECT_EQ(out, std::vector<Term_ const*>{b});
    encode(src.make_fp_lt(lit, conv));
    EXPECT_FALSE(enc.get_new_bv_terms(out)) << "a numeral is not reported";
    EXPECT_EQ(out, std::vector<Term_ const*>{b}) << "left untouched";
}

TEST_F(Core, CachedAtomIsTrailedAgainAsAMarkThatKeepsItsEncoding) {
    Term_ const* x = var("x", f32);
    Term_ const* atom = src.make_fp_isnan(x);
    Term_ const* first = encode(atom);
    EXPECT_EQ(side.size(), 1u);
    EXPECT_EQ(encode(atom), first);
    EXPECT_TRUE(side.empty());
    Term_ const* later = src.make_fp_isinf(x);
    encode(later);
    // Back to the last trailing of atom: what came after goes; atom and x, cached by the
    // first trailing (say in an outer scope), stay until that one is retracted.
    enc.retract_upto(atom);
    EXPECT_EQ(enc.get_cached(later), nullptr);
    EXPECT_EQ(enc.get_cached(atom), first);
    EXPECT_NE(enc.get_cached(x), nullptr);
    enc.retract_upto(atom);
    EXPECT_EQ(enc.get_cached(atom), nullptr);
    EXPECT_EQ(enc.get_cached(x), nullptr);
    EXPECT_NE(enc.get_cached(src.make_fprounding_minus_inf()), nullptr);
    encode(atom);
    EXPECT_EQ(name(enc.get_cached(x)), ".fp.f2");
}

#ifdef NDEBUG
TEST_F(Core, RetractingATermNotOnTheTrailChangesNothing) {
    Term_ const* x = var("x", f32);
    encode(src.make_fp_isnan(x));
    Term_ const* k = enc.get_cached(x);
    enc.retract_upto(src.make_fp_isinf(x));
    EXPECT_EQ(enc.get_cached(x), k);
}
#endif

TEST_F(Core, Errors) {
    Type const* ints = src.get_int_type();
    Term_ const* i = var("i", ints);
    Term_ const* x = var("x", f32);
    Term_ const* a = var("a", src.get_array_type(ints, f32));
    Term_ const* fa = var("fa", src.get_array_type(f32, f32));
    // A read is a leaf: its Int index is the array solver's.
    Term_ const* read = src.make_array_read(a, i);
    EXPECT_NE(encode(src.make_fp_isnan(read)), nullptr);
    // An Int term inside an FP term is not.
    Term_ const* from_int = src.make_fp_from_sbv(8, 23, src.make_fprounding_even(),
                                                 src.make_int_to_bv(32, i));
    EXPECT_EQ(message([&] { encode(src.make_fp_isnan(from_int)); }), "unsupported: i");
    Term_ const* fread = src.make_array_read(fa, x);
    EXPECT_THROW(encode(src.make_fp_isnan(fread)), fp::FpBvEncoder::error);
    EXPECT_EQ(message([&] { encode(src.make_fp_isnan(fread)); }),
              "arrays with FP indices not supported");
    // An equality of arrays would put a source term into a target term.
    Term_ const* b = var("b", src.get_array_type(ints, f32));
    EXPECT_EQ(message([&] { encode(src.make_equal(a, b)); }).rfind("unsupported: (", 0), 0u);
    // A constant the solver made names nothing to the user: a term of the script is named.
    Term_ const* w = var(".array_witness1", ints);
    Term_ const* v = var("v", src.get_bv_type(32));
    Term_ const* from_w = src.make_fp_from_sbv(8, 23, src.make_fprounding_even(),
                                               src.make_bv_add(src.make_int_to_bv(32, w), v));
    EXPECT_EQ(message([&] { encode(src.make_fp_isnan(from_w)); }), "unsupported: v");
    // The encoder stays usable, and retracting the failed root drops what it added.
    Term_ const* ok = src.make_fp_isinf(var("y", f32));
    EXPECT_NE(encode(ok), nullptr);
    Term_ const* z = var("z", f32);
    Term_ const* failed = src.make_fp_lt(from_int, z);
    EXPECT_THROW(encode(failed), Exception);
    EXPECT_NE(enc.get_cached(z), nullptr);
    enc.retract_upto(failed);
    EXPECT_EQ(enc.get_cached(z), nullptr);
    EXPECT_NE(enc.get_cached(ok), nullptr);
}

TEST_F(Core, MinMaxZeroModeOutOfRange) {
    mgrs.config.theory.fp.minmax_zero_mode = 5;
    Term_ const* t = src.make_fp_min(var("x", f32), var("y", f32));
    EXPECT_EQ(message([&] { encode(t); }), "unknown semantics for fp.min/fp.max");
}

TEST_F(Core, ConversionsFromBitVectorsWithoutSharing) {
    enc.set_bv_conversions_supported(false);
    Term_ const* rne = src.make_fprounding_even();
    Term_ const* b = var("b", src.get_bv_type(32));
    const char* msg = "FP<->BV combination unsupported by the current configuration";
    Term_ const* convs[] = {src.make_fp_from_sbv(8, 23, rne, b),
                            src.make_fp_from_ubv(8, 23, rne, b), src.make_fp_from_ieeebv(8, 23, b)};
    for (Term_ const* c : convs) {
        EXPECT_EQ(message([&] { encode(src.make_fp_isnan(c)); }), msg);
        EXPECT_EQ(enc.get_cached(c), nullptr);
    }
    Term_ const* lit = src.make_fp_from_ubv(8, 23, rne, src.make_bv_number(7, 32));
    EXPECT_NE(encode(src.make_fp_isnan(lit)), nullptr);
    enc.set_bv_conversions_supported(true);
    EXPECT_NE(encode(src.make_fp_isnan(convs[0])), nullptr);
}

TEST_F(Core, TermIteHelpers) {
    Term_ const* k = tgt.make_constant(tgt.make_symbol("k", tgt.get_bv_type(4)));
    Term_ const* c = tgt.make_constant(tgt.make_symbol("c", tgt.get_bool_type()));
    Term_ const* one = tgt.make_bv_number(1, 4);
    EXPECT_EQ(enc.enc_make_term_ite(tgt.make_true(), k, one), k);
    EXPECT_EQ(enc.enc_make_term_ite(c, k, k), k);
    EXPECT_EQ(enc.enc_make_ite(tgt.make_bv_number(15, 4), k, one), k);
    EXPECT_EQ(enc.enc_make_ite(tgt.make_bv_number(0, 4), k, one), one);
}

// The number of target terms made since `base`, counted through term ids.
std::uint64_t made_since(TermManager& tgt, std::uint64_t base) {
    Term_ const* probe = tgt.make_constant(tgt.make_unique_symbol("probe", tgt.get_bv_type(1)));
    return probe->get_id() - base;
}

TEST_F(Core, DeepChainEncodes) {
    Term_ const* x = var("x", f32);
    Term_ const* t = x;
    for (int i = 0; i < 100000; ++i) t = src.make_fp_neg(t);
    const std::uint64_t base = made_since(tgt, 0);
    Term_ const* e = encode(src.make_fp_isneg(t));
    ASSERT_NE(e, nullptr);
    // The levels fold: one negation circuit, not one per level.
    EXPECT_LT(made_since(tgt, base), 100u);
    // An even number of negations of x: the atom is "x is negative".
    TermManager::TermMap fix;
    fix[enc.get_cached(x)] = tgt.make_bv_number(QNumber(0xbf800000UL), 32);
    EXPECT_EQ(resolve(tgt, e, side, fix), tgt.make_true());
}

// Sign operations over sign operations fold (-(-y) is y, |-y| and ||y|| are |y|); every chain
// keeps the IEEE value for every pattern of a small format that the leaf admits (the NaN is
// the canonical one).
TEST_F(Core, SignChainsKeepTheirValues) {
    const IEEEFloat::format f = fmt(3, 5);
    const std::uint64_t w = 1 + f.exp_width + f.mant_width;
    IEEEFloat nan(f, IEEEFloat::ROUND_NEAREST_EVEN);
    nan.self_nan();
    Term_ const* x = var("x", src.get_fp_type(3, 5));
    // Innermost operation first: n fp.neg, a fp.abs.
    for (const std::string chain :
         {"n", "a", "nn", "na", "an", "aa", "nnn", "ann", "nan", "aan", "nna", "ana", "nnnn"}) {
        SCOPED_TRACE(chain);
        Term_ const* t = x;
        for (const char c : chain) t = c == 'n' ? src.make_fp_neg(t) : src.make_fp_abs(t);
        Term_ const* e = encode(t);
        for (std::uint64_t bits = 0; bits < pattern_count(f); ++bits) {
            IEEEFloat v = value(bits, f);
            if (v.is_nan() && QNumber(static_cast<unsigned long>(bits)) != nan.get_bits()) continue;
            for (const char c : chain) {
                if (c == 'n') {
                    v.self_neg();
                } else if (!v.is_nan()) {
                    v.set_sign(false);
                }
            }
            const QNumber want = v.is_nan() ? nan.get_bits() : v.get_bits();
            TermManager::TermMap fix;
            fix[enc.get_cached(x)] =
                tgt.make_bv_number(QNumber(static_cast<unsigned long>(bits)), w);
            ASSERT_EQ(resolve(tgt, e, side, fix), tgt.make_bv_number(want, w)) << bits;
        }
    }
    // The folds share the encodings of the shorter chains.
    Term_ const* abs = src.make_fp_abs(x);
    EXPECT_EQ(encode(src.make_fp_neg(src.make_fp_neg(x))), enc.get_cached(x));
    EXPECT_EQ(encode(src.make_fp_abs(abs)), enc.get_cached(abs));
    EXPECT_EQ(encode(src.make_fp_abs(src.make_fp_neg(x))), enc.get_cached(abs));
}

using testutil::StopAt;

// A long chain polls the test while it is encoded. A stop leaves the call's encodings for the
// caller to retract, its bit-vector leaves with them; the next encoding is made afresh.
TEST_F(Core, StoppedEncodingIsRetractedWhole) {
    Term_ const* b = var("b", src.get_bv_type(8));
    Term_ const* rne = src.make_fprounding_even();
    Term_ const* leaf = src.make_fp_from_sbv(3, 5, rne, b);
    Term_ const* t = leaf;
    for (int i = 0; i < 120; ++i) t = src.make_fp_add(rne, t, leaf);
    Term_ const* atom = src.make_fp_isnan(t);
    StopAt count(0);
    enc.set_termination_test(&count);
    encode(atom);
    EXPECT_GE(count.polls, 120 / 16);
    std::vector<Term_ const*> out;
    ASSERT_TRUE(enc.get_new_bv_terms(out));
    enc.retract_upto(atom);

    // The poll count of a call may differ by one with the phase of the encoder's counter.
    for (const int n : {1, count.polls / 2, count.polls - 1}) {
        SCOPED_TRACE(n);
        StopAt stop(n);
        enc.set_termination_test(&stop);
        EXPECT_THROW(encode(atom), TerminationTest::terminated);
        enc.retract_upto(atom);
        EXPECT_EQ(enc.get_cached(b), nullptr);
        EXPECT_EQ(enc.get_cached(leaf), nullptr);
        EXPECT_EQ(enc.get_cached(t->get_child(1)), nullptr);
        EXPECT_FALSE(enc.get_new_bv_terms(out)) << "a leaf of the stopped call";
    }
    enc.set_termination_test(nullptr);
    Term_ const* e = encode(atom);
    ASSERT_TRUE(enc.get_new_bv_terms(out));
    EXPECT_EQ(out, std::vector<Term_ const*>{b});
    // b = 0 makes every sum +0, never NaN.
    TermManager::TermMap fix;
    fix[enc.get_cached(b)] = tgt.make_bv_number(0, 8);
    EXPECT_EQ(resolve(tgt, e, side, fix), tgt.make_false());
}

TEST_F(Core, DebugFlagTracksNamedValues) {
    enc.set_debug_flag(true);
    encode(src.make_fp_isnormal(var("x", f32)));
    bool found = false;
    for (Term_ const* c : side) {
        for (Term_ const* a : *c) {
            if (a->get_arity() == 0 && name(a) == "isnormal_result") found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(Core, SharedManagerMode) {
    fp::FpBvEncoder shared(&src, mgrs.fp_settings());
    Term_ const* x = var("x", f32);
    Term_ const* r = var("r", rmt);
    Term_ const* b = var("b", src.get_bv_type(32));
    Term_ const* t = src.make_fp_lt(src.make_fp_add(r, x, x), src.make_fp_from_ieeebv(8, 23, b));
    std::vector<Term_ const*> s;
    Term_ const* e = shared.get_bv_encoding(t, &s);
    EXPECT_EQ(e->get_symbol()->get_output_type(), src.get_bool_type());
    EXPECT_EQ(shared.get_cached(x), src.make_fp_as_ieeebv(x));
    EXPECT_EQ(name(shared.get_cached(r)), ".fp.r" + std::to_string(r->get_id()));
    EXPECT_EQ(shared.get_cached(b), b);
    // The conversions to bit-vectors are encoded here, truncating.
    Term_ const* to = src.make_fp_to_sbv(8, src.make_fprounding_zero(),
                                         src.make_fp_bits_number(QNumber(0x42f70000UL), 8, 23));
    StdTermSimplifier folding(&src);
    TermManager::SettingsScope scope(&src);
    src.set_simplifier(&folding);
    src.set_term_simplification(true);
    EXPECT_EQ(shared.get_bv_encoding(src.make_equal(to, src.make_bv_number(123, 8)), &s),
              src.make_true());
}

}  // namespace
}  // namespace fptest
}  // namespace tarn
