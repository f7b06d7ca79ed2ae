#include <gtest/gtest.h>

#include <functional>

#include "terms/termmanager.h"

namespace tarn {
namespace {

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.get_msg();
    }
    return "<no error>";
}

TEST(Numerals, Rational) {
    TermManager tm;
    Term_ const* five = tm.make_number(5);
    EXPECT_EQ(five, tm.make_number(QNumber(5)));
    EXPECT_STREQ("5", five->get_symbol()->get_name());
    EXPECT_EQ(tm.get_int_type(), five->get_symbol()->get_type());
    Term_ const* frac = tm.make_number(QNumber(-3, 4));
    EXPECT_STREQ("-3/4", frac->get_symbol()->get_name());
    EXPECT_EQ(tm.get_real_type(), frac->get_symbol()->get_type());
    EXPECT_EQ(tm.make_number(2), tm.make_number(QNumber(6, 3)));
    // Big and small forms of one value are one numeral.
    EXPECT_EQ(tm.make_number(QNumber(1) / QNumber(3)), tm.make_number(QNumber::from_str("2/6")));
    QNumber big = QNumber::from_str("1180591620717411303424");
    EXPECT_STREQ("1180591620717411303424", tm.make_number(big)->get_symbol()->get_name());
    QNumber v;
    EXPECT_TRUE(tm.is_number(frac->get_symbol(), &v));
    EXPECT_EQ(QNumber(-3, 4), v);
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
    QNumber v;
    EXPECT_TRUE(tm.is_number(n->get_symbol(), &v));
    EXPECT_EQ(QNumber(5), v);
    EXPECT_NE(n->get_symbol(), tm.make_number(5)->get_symbol());

    struct Case {
        QNumber value;
        std::uint64_t width;
        std::string msg;
    };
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
    try {
        tm.make_bv_number(256, 8);
        FAIL();
    } catch (const TermManager::error&) {
        FAIL() << "fit failure must not be a TermManager::error";
    } catch (const Exception&) {
    }

    tm.set_type_checking(false);
    Term_ const* m = tm.make_bv_number(-1, 8);
    EXPECT_STREQ("-1_8", m->get_symbol()->get_name());
    EXPECT_TRUE(tm.is_number(m->get_symbol(), &v));
    EXPECT_EQ(QNumber(-1), v);
}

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
    EXPECT_EQ("Symbols can't be named like numerals: 7",
              error_of([&] { tm.get_enum_type("F", {"7"}); }));
    EXPECT_EQ("Symbols can't be named like numerals: 9_8",
              error_of([&] { tm.make_symbol("9_8", tm.get_bv_type(8)); }));
    EXPECT_EQ(e, tm.get_simple_type("E", true));
    EXPECT_TRUE(tm.is_number(tm.make_number(7)->get_symbol()));
}

}  // namespace
}  // namespace tarn
