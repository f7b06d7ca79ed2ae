// The encoder's frame: leaves and their names, side constraints, the cache and the trail,
// errors, the shared-manager mode and deep terms.
#include <functional>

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
    Term_ const* read = src.make_array_read(a, i);
    EXPECT_EQ(message([&] { encode(src.make_fp_isnan(read)); }), "unsupported: i");
    Term_ const* fread = src.make_array_read(fa, x);
    EXPECT_THROW(encode(src.make_fp_isnan(fread)), fp::FpBvEncoder::error);
    EXPECT_EQ(message([&] { encode(src.make_fp_isnan(fread)); }),
              "arrays with FP indices not supported");
    // An equality of arrays would put a source term into a target term.
    Term_ const* b = var("b", src.get_array_type(ints, f32));
    EXPECT_EQ(message([&] { encode(src.make_equal(a, b)); }).rfind("unsupported: (", 0), 0u);
    // A constant the solver made names nothing to the user: the array read there is named.
    Term_ const* w = var(".array_witness1", ints);
    EXPECT_EQ(message([&] { encode(src.make_fp_isnan(src.make_array_read(b, w))); }),
              "unsupported: b");
    // The encoder stays usable, and retracting the failed root drops what it added.
    Term_ const* ok = src.make_fp_isinf(var("y", f32));
    EXPECT_NE(encode(ok), nullptr);
    Term_ const* z = var("z", f32);
    Term_ const* failed = src.make_fp_lt(read, z);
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

TEST_F(Core, DeepChainEncodes) {
    Term_ const* x = var("x", f32);
    Term_ const* t = x;
    for (int i = 0; i < 100000; ++i) t = src.make_fp_neg(t);
    Term_ const* e = encode(src.make_fp_isneg(t));
    ASSERT_NE(e, nullptr);
    // An even number of negations of x: the atom is "x is negative".
    TermManager::TermMap fix;
    fix[enc.get_cached(x)] = tgt.make_bv_number(QNumber(0xbf800000UL), 32);
    EXPECT_EQ(resolve(tgt, e, side, fix), tgt.make_true());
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
