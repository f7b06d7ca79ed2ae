// The bit-vector to integer encoder: exactness of the word-level encodings against the
// bit-vector semantics (random operands, every width from 1 to 8, decided by the integer
// solver), the fresh names and ranges, pruning, the bit-level constraints and the chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "interpolation/bvliaencoder.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using bv::lazy::BvLiaEncoder;

// 0 unsatisfiable, 1 satisfiable, else unknown: the full integer solver, floors and
// congruences included.
int decide(TermManager& tm, Term_ const* f) {
    Configuration cfg;
    // Each query gets an environment of its own, so nothing asserted for one sample is left over
    // for the next, though they share the terms of tm.
    Environment env(&cfg, &tm, false);
    env.assert_formula(f);
    return env.check();
}

// Both managers live through a whole test while encoders come and go, so fresh names pile up in
// lia across encoders. That is why some checks compare counts before and after a call. Names of
// bit-vector variables mostly carry their width, so that one name isn't asked for with two types.
struct LiaEncoderTest : ::testing::Test {
    TermManager bv;
    TermManager lia;
    StdTermSimplifier simplifier{&lia};

    LiaEncoderTest() {
        lia.set_simplifier(&simplifier);
        lia.set_term_simplification(true);
    }
    // Detached here because simplifier is declared after lia and is therefore destroyed before it;
    // without this, lia would be torn down while it still points to a dead object.
    ~LiaEncoderTest() override { lia.set_simplifier(nullptr); }

    Term_ const* var(const std::string& name, std::uint64_t w) {
        return bv.make_constant(bv.make_symbol(name, bv.get_bv_type(w)));
    }
    Term_ const* num(std::uint64_t v, std::uint64_t w) {
        return bv.make_bv_number(QNumber(static_cast<unsigned long>(v)), w);
    }
    Term_ const* inum(long v) { return lia.make_number(QNumber(v)); }
    // The number of fresh symbols made from base so far (base, base_0, base_1, ...).
    int count_fresh(const std::string& base) {
        if (lia.get_unused_symbol_name(base) == base) return 0;
        int n = 1;
        while (lia.get_unused_symbol_name(base + "_" + std::to_string(n - 1)) !=
               base + "_" + std::to_string(n - 1)) {
            ++n;
        }
        return n;
    }
    // The newest fresh Int symbol made from base.
    Term_ const* last_fresh(const std::string& base) {
        const int n = count_fresh(base);
        const std::string name = n == 1 ? base : base + "_" + std::to_string(n - 2);
        return lia.make_constant(lia.make_symbol(name, lia.get_int_type()));
    }
};

// For w = 3 this is 7. w has to stay below 64, because a shift by the full width of the type is
// undefined.
std::uint64_t mask(std::uint64_t w) { return (std::uint64_t(1) << w) - 1; }

// Flipping the top bit turns signed order into unsigned order: with w = 3, 4 stands for -4 and
// maps to 0, while 3 maps to 7, so a plain < on the results compares as signed.
std::uint64_t to_signed_order(std::uint64_t v, std::uint64_t w) {
    return v ^ (std::uint64_t(1) << (w - 1));
}

// Two's-complement reading of a w-bit value, and the w-bit value of an integer.
std::int64_t signed_of(std::uint64_t v, std::uint64_t w) {
    return (v >> (w - 1)) & 1 ? static_cast<std::int64_t>(v) - (std::int64_t(1) << w)
                              : static_cast<std::int64_t>(v);
}
// The conversion to unsigned works modulo 2^64, so the low w bits are the two's complement: -2 at
// w = 3 gives 6.
std::uint64_t bits_of(std::int64_t v, std::uint64_t w) { return static_cast<std::uint64_t>(v) & mask(w); }

// Signed division and remainder of w-bit values (the divisor not 0): the quotient rounds
// toward zero, the remainder takes the dividend's sign.
std::uint64_t sdiv(std::uint64_t x, std::uint64_t y, std::uint64_t w) {
    return bits_of(signed_of(x, w) / signed_of(y, w), w);
}
// At w = 3, x = 5 reads as -3, and -3 % 2 is -1, which comes back as 7.
std::uint64_t srem(std::uint64_t x, std::uint64_t y, std::uint64_t w) {
    return bits_of(signed_of(x, w) % signed_of(y, w), w);
}

// With the operands fixed, the encoding allows exactly the bit-vector value of the result.
TEST_F(LiaEncoderTest, ExactOperatorsAgreeWithBitVectorSemantics) {
    // Each row pairs a term builder with an independent computation on machine integers, so the
    // encoder isn't checked against itself. The value function takes x, c, y and w in that order,
    // and rows that have no use for an argument leave it unnamed.
    struct Op {
        const char* name;
        // Builds the result term from x (width w), a numeral c and y (width 3), and the
        // expected value from the values of x, c and y.
        std::function<Term_ const*(Term_ const*, std::uint64_t, Term_ const*, std::uint64_t)> make;
        std::function<std::uint64_t(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t)>
            value;
        // Set where c is a divisor. The value function would divide by zero in C++, so the loop
        // replaces a drawn 0 by 1 for these rows.
        bool nonzero_c;
    };
    auto& B = bv;
    auto N = [this](std::uint64_t v, std::uint64_t w) { return num(v, w); };
    const std::vector<Op> ops = {
        {"bvadd",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_add(x, N(c, w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t w) {
             return (x + c) & mask(w);
         },
         false},
        {"bvadd3",
         [&](Term_ const* x, std::uint64_t, Term_ const* y, std::uint64_t w) {
             // x occurs twice in a nested sum, so equal summands have to be counted twice. The
             // lowest bit of y is padded with w - 1 zeros to reach width w, which adds no bits at
             // w = 1.
             return B.make_bv_add(
                 B.make_bv_add(x, B.make_bv_zero_extend(w - 1, B.make_bv_extract(0, 0, y))), x);
         },
         [](std::uint64_t x, std::uint64_t, std::uint64_t y, std::uint64_t w) {
             return (x + (y & 1) + x) & mask(w);
         },
         false},
        {"bvmul",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_mul(N(c, w), x);
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t w) {
             return (x * c) & mask(w);
         },
         false},
        {"concat",
         [&](Term_ const* x, std::uint64_t, Term_ const* y, std::uint64_t) {
             // y has three bits, so placing x above it multiplies x by 8.
             return B.make_bv_concat(x, y);
         },
         [](std::uint64_t x, std::uint64_t, std::uint64_t y, std::uint64_t) { return x * 8 + y; },
         false},
        {"extract",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             // c alone picks a legal range, with lo below w and hi between lo and w - 1. For w = 8
             // and c = 27, lo is 3 and hi is 3 + 3 % 5 = 6, four bits in all. The value function
             // repeats the formula, and the two must stay in step.
             const std::uint64_t lo = c % w, hi = lo + (c / w) % (w - lo);
             return B.make_bv_extract(hi, lo, x);
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t w) {
             const std::uint64_t lo = c % w, hi = lo + (c / w) % (w - lo);
             return (x >> lo) & mask(hi - lo + 1);
         },
         false},
        {"sign_extend",
         [&](Term_ const* x, std::uint64_t, Term_ const*, std::uint64_t) {
             return B.make_bv_sign_extend(3, x);
         },
         [](std::uint64_t x, std::uint64_t, std::uint64_t, std::uint64_t w) {
             // Reading the value as signed and writing it back in w + 3 bits copies the sign: at w
             // = 3, 6 is -2, and -2 in six bits is 62.
             return bits_of(signed_of(x, w), w + 3);
         },
         false},
        {"bvsdiv",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_sdiv(x, N(c, w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t w) {
             return sdiv(x, c, w);
         },
         true},
        {"bvsrem",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_srem(x, N(c, w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t w) {
             return srem(x, c, w);
         },
         true},
        {"zero_extend",
         [&](Term_ const* x, std::uint64_t, Term_ const*, std::uint64_t) {
             return B.make_bv_zero_extend(3, x);
         },
         [](std::uint64_t x, std::uint64_t, std::uint64_t, std::uint64_t) { return x; }, false},
        {"bvand",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_and(x, N(c, w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t) { return x & c; },
         false},
        {"bvor",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             // The numeral stands on the left here and on the right for bvand and bvxor, so both
             // positions are tried.
             return B.make_bv_or(N(c, w), x);
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t) { return x | c; },
         false},
        {"bvxor",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_xor(x, N(c, w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t) { return x ^ c; },
         false},
        {"bvnot",
         [&](Term_ const* x, std::uint64_t, Term_ const*, std::uint64_t) {
             return B.make_bv_not(x);
         },
         [](std::uint64_t x, std::uint64_t, std::uint64_t, std::uint64_t w) {
             return ~x & mask(w);
         },
         false},
        {"bvlshr",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             // The remainder can reach w + 1, so the samples may include shifts by the full width
             // and beyond, which must give 0 and not wrap to a smaller shift.
             return B.make_bv_lshr(x, N(c % (w + 2) & mask(w), w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t w) {
             const std::uint64_t d = c % (w + 2) & mask(w);
             return d >= w ? 0 : x >> d;
         },
         false},
        {"bvashr",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_ashr(x, N(c % (w + 2) & mask(w), w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t w) {
             const std::uint64_t d = c % (w + 2) & mask(w);
             const bool s = (x >> (w - 1)) & 1;
             if (d >= w) return s ? mask(w) : 0;
             const std::uint64_t r = x >> d;
             // After the plain shift the top d bits are filled with the sign. With w = 4, x = 10
             // and d = 1, r is 5, the fill is 15 & ~7 = 8, and the result is 13.
             return s ? (r | (mask(w) & ~(mask(w) >> d))) : r;
         },
         false},
        {"bvudiv",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_udiv(x, N(c, w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t) { return x / c; },
         true},
        {"bvurem",
         [&](Term_ const* x, std::uint64_t c, Term_ const*, std::uint64_t w) {
             return B.make_bv_urem(x, N(c, w));
         },
         [](std::uint64_t x, std::uint64_t c, std::uint64_t, std::uint64_t) { return x % c; },
         true},
    };
    // The fixed seed draws the same samples on each run, so the operands named in a failure tag
    // can be reproduced.
    std::mt19937_64 rng(20261213);
    int checked = 0;
    for (std::uint64_t w = 1; w <= 8; ++w) {
        for (const Op& op : ops) {
            for (int sample = 0; sample < 4; ++sample) {
                const std::uint64_t xv = rng() & mask(w);
                const std::uint64_t yv = rng() & 7;
                std::uint64_t cv = rng() & mask(w);
                if (op.nonzero_c && cv == 0) cv = 1;
                const std::string tag = std::string(op.name) + " w=" + std::to_string(w) +
                                        " x=" + std::to_string(xv) + " c=" + std::to_string(cv) +
                                        " y=" + std::to_string(yv);
                Term_ const* x = var("x" + std::to_string(w), w);
                Term_ const* y = var("y", 3);
                Term_ const* t = op.make(x, cv, y, w);
                // The result isn't w bits wide in each row: concat and the extensions give w + 3,
                // extract possibly fewer. r has to match for the equality to be well typed, so its
                // width is read from the built term.
                std::uint64_t rw = 0;
                bv.is_bv_type(t->get_symbol()->get_output_type(), &rw);
                Term_ const* r = var("r" + std::to_string(rw), rw);
                // x and y are pinned to constants, y even in rows that don't use it, so r is the
                // only bit-vector variable whose value is left to be found.
                Term_ const* f = bv.make_and(
                    bv.make_equal(r, t),
                    bv.make_and(bv.make_equal(x, num(xv, w)), bv.make_equal(y, num(yv, 3))));
                BvLiaEncoder enc(&bv, &lia, false);
                // Only the main constraints are taken: the rows of this table have to be exact
                // without the deferred second half.
                Term_ const* e = enc(f).first;
                Term_ const* is_value =
                    lia.make_equal(enc.get(r), inum(static_cast<long>(op.value(xv, cv, yv, w))));
                // Both queries are needed. The first fails if the encoding rules out the right
                // value, the second if it lets a wrong one through. A contradictory encoding would
                // pass the second alone.
                EXPECT_EQ(decide(lia, lia.make_and(e, is_value)), 1) << tag;
                EXPECT_EQ(decide(lia, lia.make_and(e, lia.make_not(is_value))), 0) << tag;
                ++checked;
            }
        }
    }
    // Catches loops that skip samples: 8 widths, 4 samples and 17 rows make 544.
    EXPECT_EQ(checked, 8 * 4 * static_cast<int>(ops.size()));
}

// Comparisons are exact in both directions: the encoding of (op x y) with x and y fixed is
// satisfiable exactly when the comparison holds.
TEST_F(LiaEncoderTest, ComparisonsAgreeWithBitVectorSemantics) {
    std::mt19937_64 rng(7);
    for (std::uint64_t w = 1; w <= 4; ++w) {
        Term_ const* x = var("cx" + std::to_string(w), w);
        Term_ const* y = var("cy" + std::to_string(w), w);
        for (std::uint64_t xv = 0; xv <= mask(w); ++xv) {
            for (std::uint64_t yv = 0; yv <= mask(w); ++yv) {
                // Widths 1 and 2 are covered in full; at 3 and 4 about one pair in four is kept.
                if (w > 2 && (rng() & 3) != 0) continue;
                struct Cmp {
                    Term_ const* atom;
                    bool holds;
                };
                const Cmp cmps[] = {
                    {bv.make_bv_ult(x, y), xv < yv},
                    {bv.make_bv_ule(x, y), xv <= yv},
                    {bv.make_bv_slt(x, y), to_signed_order(xv, w) < to_signed_order(yv, w)},
                    {bv.make_bv_sle(x, y), to_signed_order(xv, w) <= to_signed_order(yv, w)},
                    {bv.make_equal(x, y), xv == yv},
                };
                for (const Cmp& c : cmps) {
                    Term_ const* f = bv.make_and(c.atom, bv.make_and(bv.make_equal(x, num(xv, w)),
                                                                     bv.make_equal(y, num(yv, w))));
                    BvLiaEncoder enc(&bv, &lia, false);
                    // One query is enough here: the atom has no result variable to compare, so
                    // satisfiability with fixed operands is itself the answer.
                    EXPECT_EQ(decide(lia, enc(f).first), c.holds ? 1 : 0)
                        << c.atom->to_str() << " x=" << xv << " y=" << yv;
                }
            }
        }
    }
}

TEST_F(LiaEncoderTest, FreshNamesRangesAndPruning) {
    // `true` builds nothing; a Boolean constant inside a formula is a free ".B".
    BvLiaEncoder enc(&bv, &lia, false);
    const auto t = enc(bv.make_true());
    EXPECT_EQ(t.first, lia.make_true());
    EXPECT_EQ(t.second, lia.make_true());
    // The three families of names start at zero, which the absolute counts further down rely on.
    EXPECT_EQ(count_fresh(".bv") + count_fresh(".sigma") + count_fresh(".B"), 0);

    Term_ const* x = var("x", 8);
    Term_ const* y = var("y", 8);
    Term_ const* z = var("z", 8);
    // One sigma for a nested sum, ranging over [0, 2]; three term variables.
    Term_ const* sum = bv.make_bv_add(bv.make_bv_add(x, y), z);
    Term_ const* f = bv.make_equal(sum, num(5, 8));
    const auto e = enc(f);
    EXPECT_EQ(e.second, lia.make_true());
    // One variable for each of x, y and z; the sums are written over these and get none of their
    // own.
    EXPECT_EQ(count_fresh(".bv"), 3);
    // The inner sum is encoded first (with its own sigma), then flattened into the outer one.
    EXPECT_EQ(count_fresh(".sigma"), 2);
    // The newest sigma belongs to the outer sum, since that one is encoded last.
    Term_ const* sigma = last_fresh(".sigma");
    // x + y + z is at most 765. A sigma of 2 needs a sum of 5 + 512 = 517, which is in reach; a
    // sigma of 3 needs 773, which is not.
    EXPECT_EQ(decide(lia, lia.make_and(e.first, lia.make_equal(sigma, inum(2)))), 1);
    EXPECT_EQ(decide(lia, lia.make_and(e.first, lia.make_leq(inum(3), sigma))), 0);
    // x + y + z = 5 + 256 sigma: x = y = z = 255 is excluded (767 = 5 + 256 * 2.98...).
    EXPECT_EQ(decide(lia, lia.make_and(e.first, lia.make_equal(enc.get(x), inum(255)))), 1);

    // Pruning keeps the constants' variables and makes new auxiliaries for compound terms.
    Term_ const* vx = enc.get(x);
    // Only compound terms may leave the cache. If x went too, it would get a second integer
    // variable with no tie to the formulas already built over the first.
    enc.clear_nonconst_cache();
    EXPECT_EQ(enc.cache.find(sum), enc.cache.end());
    enc(f);
    EXPECT_EQ(enc.get(x), vx);
    EXPECT_EQ(count_fresh(".bv"), 3);
    // Both sums are encoded anew, which puts two more sigmas on top of the first two.
    EXPECT_EQ(count_fresh(".sigma"), 4);

    // A subtraction gets a sigma in [0, 1]; a negation is a subtraction from zero, both
    // cached; products by 0 and 1 add nothing, by 3 one sigma in [0, 2]. (The top of the
    // range of a difference is out of reach: the sum never goes below zero.)
    struct Case {
        Term_ const* term;
        int sigmas;
        // The largest value the sigma can take, which the loop doesn't look at when the row makes
        // none.
        long sigma_max;
    };
    // In the last row, three times an 8-bit value is at most 765 = 2 * 256 + 253, so a sigma of 2
    // is still reachable and 3 is not.
    const Case cases[] = {{bv.make_bv_sub(x, y), 1, 0},
                          {bv.make_bv_neg(x), 1, 0},
                          {bv.make_bv_mul(num(0, 8), x), 0, 0},
                          {bv.make_bv_mul(x, num(1, 8)), 0, 0},
                          {bv.make_bv_mul(num(3, 8), x), 1, 2}};
    for (const Case& c : cases) {
        // A new encoder starts with an empty cache, so terms of earlier rows are not reused. The
        // names in lia do stay, hence the count taken before the call.
        BvLiaEncoder e2(&bv, &lia, false);
        const int before = count_fresh(".sigma");
        Term_ const* g = e2(bv.make_equal(c.term, z)).first;
        ASSERT_EQ(count_fresh(".sigma") - before, c.sigmas) << c.term->to_str();
        // Without a new sigma, last_fresh() would return one from an earlier encoding that has
        // nothing to do with g.
        if (c.sigmas == 0) continue;
        Term_ const* s = last_fresh(".sigma");
        EXPECT_EQ(decide(lia, lia.make_and(g, lia.make_equal(s, inum(c.sigma_max)))), 1)
            << c.term->to_str();
        EXPECT_EQ(decide(lia, lia.make_and(g, lia.make_leq(inum(c.sigma_max + 1), s))), 0)
            << c.term->to_str();
    }
    BvLiaEncoder e3(&bv, &lia, false);
    e3(bv.make_equal(bv.make_bv_mul(num(0, 8), x), bv.make_bv_mul(x, num(1, 8))));
    // The product by 0 is the numeral itself, and the product by 1 shares the variable of x; both
    // are checked by pointer, not by asking the solver.
    EXPECT_EQ(e3.get(bv.make_bv_mul(num(0, 8), x)), inum(0));
    EXPECT_EQ(e3.get(bv.make_bv_mul(x, num(1, 8))), e3.get(x));
    Term_ const* negx = bv.make_bv_neg(x);
    e3(bv.make_equal(negx, y));
    // Simplification is off while this term is built, so that the manager makes a real 0 - x node
    // instead of a rewritten form that the cache lookup would miss. The scope object limits the
    // change to this lambda.
    Term_ const* zero_minus_x = [&] {
        TermManager::SettingsScope keep(&bv);
        bv.set_term_simplification(false);
        return bv.make_bv_sub(num(0, 8), x);
    }();
    // Looked up by hand first, so that a missing entry stops the test before get() is called.
    ASSERT_NE(e3.cache.find(zero_minus_x), e3.cache.end());
    EXPECT_EQ(e3.get(zero_minus_x), e3.get(negx));
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// The bit-level constraints make the general forms exact: with both operands fixed (the
// divisor nonzero), the encoding and its deferred constraints allow exactly the value.
TEST_F(LiaEncoderTest, BitLevelConstraintsAgreeWithBitVectorSemantics) {
    using Make = Term_ const* (TermManager::*)(Term_ const*, Term_ const*);
    // The operator is kept as a pointer to a TermManager member, so the loop can apply each row to
    // the same two variables. Neither operand is a numeral, which is what calls for the general
    // encoding.
    struct Op {
        const char* name;
        Make make;
        std::function<std::uint64_t(std::uint64_t, std::uint64_t, std::uint64_t)> value;
    };
    const std::vector<Op> ops = {
        {"bvand", &TermManager::make_bv_and, [](auto x, auto y, auto) { return x & y; }},
        {"bvor", &TermManager::make_bv_or, [](auto x, auto y, auto) { return x | y; }},
        {"bvxor", &TermManager::make_bv_xor, [](auto x, auto y, auto) { return x ^ y; }},
        {"bvshl", &TermManager::make_bv_lshl,
         [](auto x, auto y, auto w) { return y >= w ? 0 : (x << y) & mask(w); }},
        {"bvlshr", &TermManager::make_bv_lshr,
         [](auto x, auto y, auto w) { return y >= w ? 0 : x >> y; }},
        {"bvashr", &TermManager::make_bv_ashr,
         [](auto x, auto y, auto w) {
             // At w = 3, x = 4 and y = 1, the plain shift gives 2 and the sign fill 4, together 6:
             // -4 halved is -2.
             const bool s = (x >> (w - 1)) & 1;
             if (y >= w) return s ? mask(w) : std::uint64_t(0);
             return s ? ((x >> y) | (mask(w) & ~(mask(w) >> y))) : x >> y;
         }},
        {"bvudiv", &TermManager::make_bv_udiv, [](auto x, auto y, auto) { return x / y; }},
        {"bvurem", &TermManager::make_bv_urem, [](auto x, auto y, auto) { return x % y; }},
        {"bvsdiv", &TermManager::make_bv_sdiv, [](auto x, auto y, auto w) { return sdiv(x, y, w); }},
        {"bvsrem", &TermManager::make_bv_srem, [](auto x, auto y, auto w) { return srem(x, y, w); }},
    };
    std::mt19937_64 rng(99);
    for (std::uint64_t w = 1; w <= 4; ++w) {
        Term_ const* x = var("bx" + std::to_string(w), w);
        Term_ const* y = var("by" + std::to_string(w), w);
        Term_ const* r = var("br" + std::to_string(w), w);
        for (const Op& op : ops) {
            for (int sample = 0; sample < 4; ++sample) {
                const std::uint64_t xv = rng() & mask(w);
                std::uint64_t yv = rng() & mask(w);
                // The two substring tests cover bvudiv, bvsdiv, bvurem and bvsrem, whose value
                // functions would divide by zero. The other rows keep a drawn 0, so shifts by
                // nothing can occur.
                if (yv == 0 && std::string(op.name).find("div") != std::string::npos) yv = 1;
                if (yv == 0 && std::string(op.name).find("rem") != std::string::npos) yv = 1;
                Term_ const* f = bv.make_and(
                    bv.make_equal(r, (bv.*op.make)(x, y)),
                    bv.make_and(bv.make_equal(x, num(xv, w)), bv.make_equal(y, num(yv, w))));
                BvLiaEncoder enc(&bv, &lia, false);
                const auto e = enc(f);
                // If the second half were just true, the conjunction below would add nothing to
                // the main constraints.
                EXPECT_NE(e.second, lia.make_true()) << op.name;
                Term_ const* all = lia.make_and(e.first, e.second);
                Term_ const* is_value =
                    lia.make_equal(enc.get(r), inum(static_cast<long>(op.value(xv, yv, w))));
                const std::string tag = std::string(op.name) + " w=" + std::to_string(w) +
                                        " x=" + std::to_string(xv) + " y=" + std::to_string(yv);
                EXPECT_EQ(decide(lia, lia.make_and(all, is_value)), 1) << tag;
                EXPECT_EQ(decide(lia, lia.make_and(all, lia.make_not(is_value))), 0) << tag;
                // Without them the result is a free variable in its range.
                EXPECT_EQ(decide(lia, lia.make_and(e.first, lia.make_not(is_value))), 1) << tag;
            }
        }
    }
}

// Sign extension, signed division and signed remainder over every operand pair of widths 1 to
// 3 (the divisor not 0): the divisor a numeral (word-level encoding, main constraints only) or
// a variable (with the bit-level constraints). Zero quotients and remainders of negative
// operands and negative numeral divisors are among them.
TEST_F(LiaEncoderTest, SignedOperatorsOverEveryOperandPair) {
    for (std::uint64_t w = 1; w <= 3; ++w) {
        Term_ const* x = var("sx" + std::to_string(w), w);
        Term_ const* y = var("sy" + std::to_string(w), w);
        Term_ const* r = var("sr" + std::to_string(w), w);
        // Two bits wider than x, to hold its sign extension.
        Term_ const* re = var("se" + std::to_string(w), w + 2);
        for (std::uint64_t xv = 0; xv <= mask(w); ++xv) {
            // Asks the same pair of queries as the tests above, with bit_level choosing whether
            // the deferred constraints join in. The encoder is new on each call, so the numeral
            // form and the variable form can't share cached terms.
            auto exact = [&](Term_ const* f, Term_ const* result, std::uint64_t want,
                             bool bit_level, const std::string& tag) {
                BvLiaEncoder enc(&bv, &lia, false);
                const auto e = enc(f);
                Term_ const* all = bit_level ? lia.make_and(e.first, e.second) : e.first;
                Term_ const* is_value =
                    lia.make_equal(enc.get(result), inum(static_cast<long>(want)));
                EXPECT_EQ(decide(lia, lia.make_and(all, is_value)), 1) << tag;
                EXPECT_EQ(decide(lia, lia.make_and(all, lia.make_not(is_value))), 0) << tag;
            };
            const std::string xs = " w=" + std::to_string(w) + " x=" + std::to_string(xv);
            // At w = 2, x = 2 reads as -2 and must come out as 14 in four bits.
            exact(bv.make_and(bv.make_equal(re, bv.make_bv_sign_extend(2, x)),
                              bv.make_equal(x, num(xv, w))),
                  re, bits_of(signed_of(xv, w), w + 2), false, "sign_extend" + xs);
            // Starting at 1 leaves out the zero divisor. Width 3 then makes 8 * 7 * 2 * 2 = 224
            // division checks, among them the overflowing pair of -4 and -1.
            for (std::uint64_t yv = 1; yv <= mask(w); ++yv) {
                const std::string tag = xs + " y=" + std::to_string(yv);
                for (bool is_div : {true, false}) {
                    auto make = [&](Term_ const* a, Term_ const* b) {
                        return is_div ? bv.make_bv_sdiv(a, b) : bv.make_bv_srem(a, b);
                    };
                    // At w = 3, x = 7 and y = 2 mean -1 by 2: the quotient rounds to 0 and the
                    // remainder is -1, expected as 7.
                    const std::uint64_t want = is_div ? sdiv(xv, yv, w) : srem(xv, yv, w);
                    const std::string name = is_div ? "bvsdiv" : "bvsrem";
                    // Passing false demands that the main constraints be exact without help when
                    // the divisor is a numeral.
                    exact(bv.make_and(bv.make_equal(r, make(x, num(yv, w))),
                                      bv.make_equal(x, num(xv, w))),
                          r, want, false, name + " by numeral" + tag);
                    // y is pinned to the same value, but the division term itself holds a
                    // variable, so the encoder takes the general form and needs the deferred
                    // constraints to be exact.
                    exact(bv.make_and(bv.make_equal(r, make(x, y)),
                                      bv.make_and(bv.make_equal(x, num(xv, w)),
                                                  bv.make_equal(y, num(yv, w)))),
                          r, want, true, name + tag);
                }
            }
        }
    }
}

TEST_F(LiaEncoderTest, ChunksBarrelShifterAndDivisionVariables) {
    BvLiaEncoder enc(&bv, &lia, false);
    std::vector<BvLiaEncoder::BvChunk> chunks;
    EXPECT_FALSE(enc.get_bv_number_chunks(var("x", 8), chunks));
    // 0x3C is 00111100. Runs of equal bits are listed from the lowest bit up: two zeros from 0,
    // four ones from 2, two zeros from 6.
    ASSERT_TRUE(enc.get_bv_number_chunks(num(0x3C, 8), chunks));
    ASSERT_EQ(chunks.size(), 3u);
    const BvLiaEncoder::BvChunk want[] = {{0, 2, false}, {2, 4, true}, {6, 2, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[i].start, want[i].start);
        EXPECT_EQ(chunks[i].length, want[i].length);
        EXPECT_EQ(chunks[i].value, want[i].value);
    }
    // A wide numeral: its bits above 64 count.
    Term_ const* wide = bv.make_bv_number(BVNumber::pow2(70) + QNumber(1), 72);
    // 2^70 + 1 has ones at bits 0 and 70, so its runs start at 0, 1, 70 and 71. The vector still
    // holds the three runs of the previous numeral, so a size of 4 also shows that the call
    // replaces old content and doesn't append.
    ASSERT_TRUE(enc.get_bv_number_chunks(wide, chunks));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[2].start, 70u);
    EXPECT_TRUE(chunks[2].value);

    // A shift by a variable amount of width w makes w * w fresh Booleans.
    Term_ const* a = var("a", 5);
    Term_ const* b = var("b", 5);
    enc(bv.make_bv_ule(bv.make_bv_lshl(a, b), a));
    // An absolute count works because this test has made no ".B" symbol before; at width 5 it is 5
    // * 5.
    EXPECT_EQ(count_fresh(".B"), 25);
    // A division of two variables: q, w decomposition bits, w partial products and r.
    const int before = count_fresh(".sigma");
    enc(bv.make_bv_ule(bv.make_bv_udiv(a, b), a));
    // The 2 stands for q and r, and 2 * 5 for the five decomposition bits and the five partial
    // products, 12 in all.
    EXPECT_EQ(count_fresh(".sigma") - before, 2 + 2 * 5);
    // Division by the numeral 0 leaves the result to its range.
    const auto z = enc(bv.make_bv_ule(bv.make_bv_udiv(a, num(0, 5)), a));
    // True as the second half means that nothing is deferred, so adding it to the main constraints
    // wouldn't pin the quotient down further.
    EXPECT_EQ(z.second, lia.make_true());
}

}  // namespace
}  // namespace tarn
