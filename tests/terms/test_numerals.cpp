/*
 * Checks how numerals of the rational, bit-vector and floating-point kinds become terms, and which
 * inputs are refused. A numeral is identified by its value together with its type, so equal values
 * in different forms must give the same term pointer, and is_number reads the value back from the
 * symbol. Names carry the value followed by the widths, as in 5_8 or 112_3_4. The last test makes
 * sure that user symbols and enumeration values can't take such names.
 */
#include <gtest/gtest.h>

#include <functional>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

TEST(Numerals, Rational) {
    TermManager tm;
    Term_ const* five = tm.make_number(5);
    EXPECT_EQ(five, tm.make_number(QNumber(5)));
    EXPECT_STREQ("5", five->get_symbol()->get_name());
    // The value decides the type: whole numbers are Int, and fractions such as -3/4 below are
    // Real.
    EXPECT_EQ(tm.get_int_type(), five->get_symbol()->get_type());
    Term_ const* frac = tm.make_number(QNumber(-3, 4));
    EXPECT_STREQ("-3/4", frac->get_symbol()->get_name());
    EXPECT_EQ(tm.get_real_type(), frac->get_symbol()->get_type());
    EXPECT_EQ(tm.make_number(2), tm.make_number(QNumber(6, 3)));
    // Big and small forms of one value are one numeral.
    EXPECT_EQ(tm.make_number(QNumber(1) / QNumber(3)), tm.make_number(QNumber::from_str("2/6")));
    // This is 2^70, too large for 64 bits, so the name has to come from the arbitrary-precision
    // form.
    QNumber big = QNumber::from_str("1180591620717411303424");
    EXPECT_STREQ("1180591620717411303424", tm.make_number(big)->get_symbol()->get_name());
    QNumber v;
    EXPECT_TRUE(tm.is_number(frac->get_symbol(), &v));
    EXPECT_EQ(QNumber(-3, 4), v);
    // A numeral has a fixed meaning, so it is interpreted and not a constant, and it has no
    // operator tag.
    EXPECT_TRUE(tm.is_interpreted(five->get_symbol()));
    EXPECT_FALSE(tm.is_constant(five->get_symbol()));
    EXPECT_EQ(SymbolTag::UNKNOWN, tm.get_tag(five->get_symbol()));
}

TEST(Numerals, BitVector) {
    TermManager tm;
    Term_ const* n = tm.make_bv_number(5, 8);
    EXPECT_STREQ("5_8", n->get_symbol()->get_name());
    EXPECT_EQ(tm.get_bv_type(8), n->get_symbol()->get_type());
    EXPECT_EQ(n, tm.make_bv_number(QNumber(5), 8));
    EXPECT_EQ(n, tm.make_bv_number(QNumber::from_str("10/2"), 8));  // another form, same value
    // The width is part of the identity: 5 in 8 bits and 5 in 16 bits are different terms.
    EXPECT_NE(n, tm.make_bv_number(5, 16));
    QNumber v;
    EXPECT_TRUE(tm.is_number(n->get_symbol(), &v));
    EXPECT_EQ(QNumber(5), v);
    EXPECT_NE(n->get_symbol(), tm.make_number(5)->get_symbol());

    struct Case {
        QNumber value;
        std::uint64_t width;
        std::string msg;
    };
    // 255 needs 8 bits and 256 needs 9, so the limit for width 8 lies between them. Zero needs no
    // bits and therefore fits even in width 0, while 1 doesn't. 18446744073709551616 is 2^64,
    // which needs 65 bits.
    const Case cases[] = {
        {QNumber(255), 8, "<no error>"},
        {QNumber(256), 8, "the number 256 doesn't fit in 8 bits"},
        {QNumber(0), 0, "<no error>"},
        {QNumber(1), 0, "the number 1 doesn't fit in 0 bits"},
        {QNumber(1, 2), 8, "can't make a bv number from a fractional number: 1/2"},
        {QNumber(-1), 8, "can't make a bv number from a negative number: -1"},
        {QNumber::from_str("18446744073709551616"), 64,
         "the number 18446744073709551616 doesn't fit in 64 bits"},
        {QNumber::from_str("18446744073709551615"), 64, "<no error>"},
        // Fit is tested by bit length: no 2^w is ever built for a huge width.
        {QNumber(1), ~0ull, "bit-vector width too large: 18446744073709551615 (max is 2147483647)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.msg, error_of([&] { tm.make_bv_number(c.value, c.width); })) << c.msg;
    }
    // The fit failure is a plain Exception, the others the manager's error.
    EXPECT_THROW(tm.make_bv_number(-1, 8), TermManager::error);
    // The messages compared above can't tell exception types apart, hence the explicit handlers.
    // The one for TermManager::error stands first so that the general handler can't accept such an
    // error, and the FAIL after the call covers the case where nothing is thrown.
    try {
        tm.make_bv_number(256, 8);
        FAIL();
    } catch (const TermManager::error&) {
        FAIL() << "fit failure must not be a TermManager::error";
    } catch (const Exception&) {
    }

    // Without type checking the negative value is accepted and kept as it is: the name is -1_8 and
    // the value read back is -1, not 255.
    tm.set_type_checking(false);
    Term_ const* m = tm.make_bv_number(-1, 8);
    EXPECT_STREQ("-1_8", m->get_symbol()->get_name());
    EXPECT_TRUE(tm.is_number(m->get_symbol(), &v));
    EXPECT_EQ(QNumber(-1), v);
}

TEST(Numerals, FloatingPoint) {
    TermManager tm;
    Term_ const* nan = tm.make_fp_nan(8, 23);
    // The canonical pattern has the sign bit set, all exponent bits set and a mantissa of 1, one
    // more than the pattern of minus infinity, 4286578688.
    EXPECT_STREQ("4286578689_8_23", nan->get_symbol()->get_name());
    EXPECT_EQ(tm.get_fp_type(8, 23), nan->get_symbol()->get_type());
    // Every NaN pattern is the canonical NaN.
    EXPECT_EQ(nan, tm.make_fp_bits_number(QNumber(2143289344), 8, 23));
    EXPECT_EQ(nan, tm.make_fp_bits_number(QNumber::from_str("4294967295"), 8, 23));
    EXPECT_STREQ("2139095040_8_23", tm.make_fp_plus_inf(8, 23)->get_symbol()->get_name());
    EXPECT_STREQ("4286578688_8_23", tm.make_fp_minus_inf(8, 23)->get_symbol()->get_name());
    EXPECT_STREQ("9218868437227405312_11_52",
                 tm.make_fp_plus_inf(11, 52)->get_symbol()->get_name());
    // A general format: FP(3, 4) has 8-bit patterns; plus infinity is 0b0_111_0000.
    EXPECT_STREQ("112_3_4", tm.make_fp_plus_inf(3, 4)->get_symbol()->get_name());
    // By the same rule NaN here is 0b1_111_0001: 128 + 112 + 1 = 241.
    EXPECT_STREQ("241_3_4", tm.make_fp_nan(3, 4)->get_symbol()->get_name());
    QNumber v;
    EXPECT_TRUE(tm.is_number(nan->get_symbol(), &v));
    EXPECT_EQ(QNumber::from_str("4286578689"), v);

    // 1/3 has no exact binary form, so rounding up and down must give the two neighbouring values
    // around it. For positive numbers neighbours have consecutive bit patterns, which is why the
    // patterns differ by exactly 1.
    Term_ const* up = tm.make_fp_rat_number(QNumber(1, 3), 8, 23, tm.make_fprounding_plus_inf());
    Term_ const* down = tm.make_fp_rat_number(QNumber(1, 3), 8, 23, tm.make_fprounding_minus_inf());
    QNumber bu, bd;
    ASSERT_TRUE(tm.is_number(up->get_symbol(), &bu));
    ASSERT_TRUE(tm.is_number(down->get_symbol(), &bd));
    EXPECT_EQ(bd + QNumber(1), bu);
    // One is exact, with exponent field 127 and mantissa 0, so the pattern is 127 * 2^23 =
    // 1065353216.
    EXPECT_EQ(tm.make_fp_rat_number(QNumber(1), 8, 23, tm.make_fprounding_even()),
              tm.make_fp_bits_number(QNumber(1065353216), 8, 23));

    // It has the right type but is a declared constant, not a fixed rounding mode, so there is no
    // direction to round in.
    Term_ const* rmvar = tm.make_constant(tm.make_symbol("r", tm.get_fprounding_type()));
    struct Case {
        std::function<void()> make;
        std::string msg;
    };
    // The format has 1 + 8 + 23 = 32 bits, so 2^32 = 4294967296 is the first pattern that doesn't
    // fit. Widths are refused with the same messages as in get_fp_type, mantissa plus hidden bit,
    // so 5 is reported as 6.
    const Case cases[] = {
        {[&] { tm.make_fp_rat_number(QNumber(1), 8, 23, rmvar); }, "unsupported rounding mode: r"},
        {[&] { tm.make_fp_bits_number(QNumber(1, 2), 8, 23); },
         "can't make a FP number from a fractional number: 1/2"},
        {[&] { tm.make_fp_bits_number(QNumber(-1), 8, 23); },
         "can't make a FP number from a negative number: -1"},
        {[&] { tm.make_fp_bits_number(QNumber::from_str("4294967296"), 8, 23); },
         "the number 4294967296 doesn't fit in 32 bits"},
        {[&] { tm.make_fp_bits_number(QNumber(1), 1, 5); },
         "too small exponent and/or mantissa width for FP numbers: 1, 6 (min is 2, 3)"},
        {[&] { tm.make_fp_nan(~0ull, 3); },
         "too large exponent and/or mantissa width for FP numbers: 18446744073709551615, 4 "
         "(max total width is 2147483647)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.msg, error_of(c.make));
    }
    EXPECT_EQ("<no error>",
              error_of([&] { tm.make_fp_bits_number(QNumber::from_str("4294967295"), 8, 23); }));
}

// Being Int-typed, interpreted or a value of an enumeration doesn't make a symbol a number.
TEST(Numerals, OnlyNumberTableEntriesAreNumerals) {
    TermManager tm;
    Symbol const* c = tm.make_symbol("c", tm.get_int_type());
    Type const* e = tm.get_enum_type("E", {"red"});
    EXPECT_FALSE(tm.is_number(c));
    EXPECT_FALSE(tm.is_number(tm.get_true_symbol()));
    EXPECT_FALSE(tm.is_number(tm.get_signature()->get_symbol("red")));
    // User and enumeration names can never take a numeral's name, before or after it exists.
    tm.make_number(5);
    EXPECT_EQ("Symbols can't be named like numerals: 5",
              error_of([&] { tm.make_symbol("5", tm.get_int_type()); }));
    // Here 7 has not been made yet, so the refusal rests on the form of the name and not on a
    // clash with an existing numeral.
    EXPECT_EQ("Symbols can't be named like numerals: 7",
              error_of([&] { tm.get_enum_type("F", {"7"}); }));
    EXPECT_EQ("Symbols can't be named like numerals: 9_8",
              error_of([&] { tm.make_symbol("9_8", tm.get_bv_type(8)); }));
    EXPECT_EQ(e, tm.get_simple_type("E", true));
    // The refused enumeration must not have claimed the name 7, so the numeral can still be made.
    EXPECT_TRUE(tm.is_number(tm.make_number(7)->get_symbol()));
}

}  // namespace
}  // namespace tarn
