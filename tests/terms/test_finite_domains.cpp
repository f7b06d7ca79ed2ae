/*
 * Checks how a TermManager answers questions about the size of a sort and lists its values.
 * is_finite_domain_type gives an exact count, value_count gives one cut off at a cap, and
 * get_finite_domain appends the values as terms to a vector. Because that call appends, the tests
 * clear the shared vector between queries unless the existing entries are part of the check.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {
namespace {

struct FiniteDomains : ::testing::Test {
    TermManager tm;
    std::vector<Term_ const*> out;
};

TEST_F(FiniteDomains, Counts) {
    struct Case {
        Type const* type;
        bool finite;
        // Infinite sorts expect -1, the value n starts with below, which shows that the output is
        // left untouched for them.
        QNumber count;
    };
    Type const* empty_enum = tm.get_enum_type("Nothing", {});
    // The 64-bit sort has 2^64 values, one more than the largest uint64_t, so counts are QNumbers.
    // The 8/23 format counts all 2^(1+8+23) bit patterns, with each NaN pattern counted
    // separately. Arrays are reported as not finite even over 1-bit sorts.
    const Case cases[] = {
        {tm.get_bool_type(), true, 2},
        {tm.get_bv_type(1), true, 2},
        {tm.get_bv_type(64), true, QNumber::from_str("18446744073709551616")},
        {tm.get_fprounding_type(), true, 4},
        {tm.get_fp_type(8, 23), true, QNumber::from_str("4294967296")},
        {tm.get_enum_type("E", {"a", "b", "c"}), true, 3},
        {empty_enum, true, 0},
        {tm.get_int_type(), false, -1},
        {tm.get_real_type(), false, -1},
        {tm.get_simple_type("U", false), false, -1},
        {tm.get_array_type(tm.get_bv_type(1), tm.get_bv_type(1)), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->to_str());
        QNumber n(-1);
        EXPECT_EQ(c.finite, tm.is_finite_domain_type(c.type, &n));
        EXPECT_EQ(c.count, n);
        EXPECT_EQ(c.finite, tm.is_finite_domain_type(c.type));
    }
}

TEST_F(FiniteDomains, ValueCountsSaturate) {
    struct Case {
        Type const* type;
        std::uint64_t cap, count;
    };
    Type const* bv1 = tm.get_bv_type(1);
    Type const* bv2 = tm.get_bv_type(2);
    Type const* none = tm.get_enum_type("Nothing", {});
    Type const* one = tm.get_enum_type("One", {"o"});
    Type const* bv1_bv2 = tm.get_array_type(bv1, bv2);
    // An array sort has |element|^|index| values: bv1 to bv2 gives 4^2 = 16, and that sort as the
    // element gives 16^2 = 256. As the index it gives 2^16, which the smaller cap cuts to 100. A
    // single element value gives one array even over Int, an empty index gives 4^0 = 1, and an
    // empty element sort gives 0^4 = 0. The 2/2 format counts NaN once here, hence 27.
    const Case cases[] = {
        {tm.get_bool_type(), 100, 2},
        {tm.get_bv_type(200), 100, 100},
        {tm.get_fprounding_type(), 100, 4},
        {tm.get_fp_type(2, 2), 100, 27},
        {tm.get_int_type(), 100, 100},
        {tm.get_simple_type("U", false), 100, 100},
        {bv1_bv2, 100, 16},
        {bv1_bv2, 16, 16},
        {tm.get_array_type(bv1, bv1_bv2), 1000, 256},
        {tm.get_array_type(bv1_bv2, bv1), 100, 100},
        {tm.get_array_type(bv1_bv2, bv1), 1u << 20, 1u << 16},
        {tm.get_array_type(tm.get_bv_type(64), bv1), 100, 100},
        {tm.get_array_type(tm.get_int_type(), one), 100, 1},
        {tm.get_array_type(none, bv2), 100, 1},
        {tm.get_array_type(bv2, none), 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->to_str());
        EXPECT_EQ(c.count, tm.value_count(c.type, c.cap));
    }
}

TEST_F(FiniteDomains, SmallDomainsInOrder) {
    // A maximum of 1 shortens the list and the call still returns true, while 0 sets no maximum.
    EXPECT_TRUE(tm.get_finite_domain(tm.get_bool_type(), &out, 1));
    EXPECT_EQ(std::vector<Term_ const*>{tm.make_false()}, out);
    out.clear();
    EXPECT_TRUE(tm.get_finite_domain(tm.get_bool_type(), &out, 0));
    EXPECT_EQ((std::vector<Term_ const*>{tm.make_false(), tm.make_true()}), out);

    for (std::uint64_t max : {0u, 10u}) {
        out.clear();
        EXPECT_TRUE(tm.get_finite_domain(tm.get_bv_type(2), &out, max));
        std::vector<Term_ const*> expect;
        for (int v = 0; v < 4; ++v) expect.push_back(tm.make_bv_number(v, 2));
        EXPECT_EQ(expect, out);
    }

    out.clear();
    EXPECT_TRUE(tm.get_finite_domain(tm.get_fprounding_type(), &out, 0));
    EXPECT_EQ(
        (std::vector<Term_ const*>{tm.make_fprounding_even(), tm.make_fprounding_zero(),
                                   tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()}),
        out);

    out.clear();
    EXPECT_TRUE(tm.get_finite_domain(tm.get_enum_type("Nothing", {}), &out, 0));
    EXPECT_TRUE(out.empty());
    Type const* e = tm.get_enum_type("E", {"a", "b", "c"});
    EXPECT_TRUE(tm.get_finite_domain(e, &out, 0));
    // For enumerations only distinctness and membership are checked, not the order.
    std::set<Term_ const*> got(out.begin(), out.end());
    EXPECT_EQ(3u, got.size());
    for (Term_ const* t : out) {
        EXPECT_TRUE(tm.is_enum_value(t->get_symbol()));
    }

    // Entries already in the vector count toward the maximum.
    out.assign(3, tm.make_true());
    // Three entries are present, so a maximum of 4 leaves room for just the first value.
    EXPECT_TRUE(tm.get_finite_domain(tm.get_bv_type(4), &out, 4));
    EXPECT_EQ(4u, out.size());
    EXPECT_EQ(tm.make_bv_number(0, 4), out.back());

    out.clear();
    // A maximum does not help an infinite sort: the call is refused and nothing is appended.
    EXPECT_FALSE(tm.get_finite_domain(tm.get_int_type(), &out, 5));
    EXPECT_TRUE(out.empty());
}

// Every value of small formats once, in increasing IEEE order with NaN first and -0 before +0.
TEST_F(FiniteDomains, FloatingPointWalk) {
    for (auto f : {std::make_pair(2u, 2u), std::make_pair(3u, 2u),
                   std::make_pair(2u, 4u)}) {  // (2, 2): 27 values
        std::uint64_t e = f.first, m = f.second;
        out.clear();
        ASSERT_TRUE(tm.get_finite_domain(tm.get_fp_type(e, m), &out, 0));
        std::uint64_t patterns = std::uint64_t(1) << (e + m + 1);
        // Each sign has 2^m - 1 NaN patterns, those with an all-ones exponent and a nonzero
        // mantissa. For 2/2 that makes 6 of the 32 patterns, so 32 - 6 + 1 = 27 values remain once
        // NaN counts as one.
        std::uint64_t nans = 2 * ((std::uint64_t(1) << m) - 1);
        EXPECT_EQ(patterns - nans + 1, out.size());
        EXPECT_EQ(tm.make_fp_nan(e, m), out.front());
        EXPECT_EQ(tm.make_fp_plus_inf(e, m), out.back());
        IEEEFloat::format fmt(e, m);
        // out[0] is NaN, which is unordered, so the first pair compared is out[1] and out[2].
        // Strict increase also rules out duplicates.
        for (std::size_t k = 2; k < out.size(); ++k) {
            QNumber pa, pb;
            ASSERT_TRUE(tm.is_number(out[k - 1]->get_symbol(), &pa));
            ASSERT_TRUE(tm.is_number(out[k]->get_symbol(), &pb));
            IEEEFloat a = IEEEFloat::from_bits(pa, fmt);
            IEEEFloat b = IEEEFloat::from_bits(pb, fmt);
            // The two zeros compare equal, so that pair passes only in the order -0, +0.
            EXPECT_TRUE(a < b || (a.is_zero() && b.is_zero() && a.get_sign() && !b.get_sign()))
                << pa << " " << pb;
        }
    }
}

// With a maximum of 0 these sorts are refused and out stays empty, already at 2^21 = 2097152
// values. With a maximum of 3 the first three values are still delivered.
TEST_F(FiniteDomains, HugeDomainsNeedAMaximum) {
    // The widest sorts are answered without ever building their 2^w counts.
    const Type* big[] = {tm.get_bv_type(64), tm.get_fp_type(11, 52),
                         tm.get_bv_type(TermManager::max_width), tm.get_bv_type(21)};
    for (Type const* t : big) {
        out.clear();
        EXPECT_FALSE(tm.get_finite_domain(t, &out, 0));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(tm.get_finite_domain(t, &out, 3));
        EXPECT_EQ(3u, out.size());
        EXPECT_TRUE(tm.is_finite_domain_type(t));
    }
    // out still holds the values of the last sort in the list, the 21-bit one.
    EXPECT_EQ(tm.make_bv_number(0, 21), out[0]);
}

}  // namespace
}  // namespace tarn
