// Leaf texts of the SMT-LIB printers: symbols, sorts, numerals, identifiers, declarations.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "smtlibprinter_fixture.h"

namespace tarn {
namespace {

using Names = SmtLibPrinterTest;

// Checks the smallest pieces of printer output: operator heads, names, sorts, numerals and
// declarations. Most of the tests keep rows of inputs with their expected texts and run them
// through a v2 and a v1 printer; in the symbol and sort tables a null v1 text means that the v1
// printer has to throw TermPrinter::error. head() reduces a term to its top symbol, so the
// arguments do not show in the result. Those two tables reuse their printers from row to row, so
// they also check that a refusal does not spoil later output.
std::string head(SmtLibTermPrinter& p, Term_ const* t) { return p.to_smtlib(t->get_symbol()); }

TEST_F(Names, SymbolTextsInBothSyntaxes) {
    SmtLib2TermPrinter v2(&tm, nullptr, "", "", true, nullptr);
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    Term_ const* x = var("x", i);
    Term_ const* p = var("p", b);
    Term_ const* bv = var("c", tm.get_bv_type(8));
    // The second number counts the stored fraction bits. SMT-LIB also counts the hidden bit, so 8
    // and 23 print as 8 24 in the rows below.
    Term_ const* fp = var("d", tm.get_fp_type(8, 23));
    Term_ const* rm = tm.make_fprounding_even();
    Term_ const* arr = var("a", tm.get_array_type(i, i));
    // The call is needed for its effect: it makes the enum's constants known, so that "red" can be
    // looked up in the signature below. The returned type itself is not used.
    Type const* color = tm.get_enum_type("Color", {"red", "green"});
    (void)color;
    Term_ const* red = tm.make_constant(tm.get_signature()->get_symbol("red"));
    struct Case {
        Term_ const* t;
        const char* v2;
        const char* v1;  // nullptr: refused
    };
    // Some heads depend on sorts as well as on the operator. Equality of Bools is = in v2 but iff
    // in v1. A constant array in v1 is plain const for Int to Int, const[4:8] for bit-vectors of
    // width 4 to 8, and refused for Int to Real. A name starting with @ is printed together with
    // its sort, and v1 also spells the @ by its character code, 64.
    const Case cases[] = {
        {tm.make_iff(p, tm.make_not(p)), "=", "iff"},
        {tm.make_equal(x, x), "=", "="},
        {tm.make_term_ite(p, x, x), "ite", "ite"},
        {tm.make_leq(x, x), "<=", "<="},
        {tm.make_floor(tm.make_number(QNumber(1, 2))), "to_int", "to_int"},
        {tm.make_bv_add(bv, bv), "bvadd", "bvadd"},
        {tm.make_bv_lshl(bv, bv), "bvshl", "bvshl"},
        {tm.make_bv_extract(7, 0, bv), "(_ extract 7 0)", "extract[7:0]"},
        {tm.make_bv_rotate_left(3, bv), "(_ rotate_left 3)", "rotate_left[3]"},
        {tm.make_bv_zero_extend(2, bv), "(_ zero_extend 2)", "zero_extend[2]"},
        {tm.make_int_modular_congruence(QNumber(3), x, x), "(_ divisible 3)", "divisible[3]"},
        {tm.make_array_const(arr->get_symbol()->get_type(), x), "(as const (Array Int Int))",
         "const"},
        {tm.make_array_const(tm.get_array_type(tm.get_bv_type(4), tm.get_bv_type(8)), bv),
         "(as const (Array (_ BitVec 4) (_ BitVec 8)))", "const[4:8]"},
        {tm.make_array_const(tm.get_array_type(i, r), tm.make_number(QNumber(1, 2))),
         "(as const (Array Int Real))", nullptr},
        {tm.make_fp_from_sbv(8, 23, rm, tm.make_bv_number(1, 32)), "(_ to_fp 8 24)", nullptr},
        {tm.make_fp_from_ubv(8, 23, rm, bv), "(_ to_fp_unsigned 8 24)", nullptr},
        {tm.make_fp_to_ubv(16, rm, fp), "(_ fp.to_ubv 16)", nullptr},
        {tm.make_fp_le(fp, fp), "fp.leq", nullptr},
        {tm.make_int_to_bv(8, x), "(_ to_bv 8)", nullptr},
        {tm.make_int_from_ubv(bv), "ubv_to_int", nullptr},
        {rm, "RNE", nullptr},
        {red, "|red|", "|red|"},
        {var("@v", i), "(as @v Int)", "(as __h64_v Int)"},
        {var("1x", i), "|1x|", "_1x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v2);
        EXPECT_EQ(c.v2, head(v2, c.t));
        EXPECT_EQ(c.v2, head(v2, c.t));  // again, from the cache
        if (c.v1) {
            EXPECT_EQ(c.v1, head(v1, c.t));
        } else {
            // Rows that v1 can print follow after refused ones, so the printer must stay usable
            // once it has thrown.
            EXPECT_THROW(head(v1, c.t), TermPrinter::error);
        }
    }
    try {
        // Repeats one refused row to pin the message, which carries the symbol's internal name and
        // not the SMT-LIB spelling RNE.
        head(v1, rm);
        FAIL();
    } catch (const TermPrinter::error& e) {
        EXPECT_EQ(std::string("can't print interpreted symbol ") + rm->get_symbol()->get_name() +
                      " in SMT-LIB format",
                  e.what());
    }
}

TEST_F(Names, IdentifiersReadBack) {
    SmtLib2TermPrinter v2(&tm, nullptr, "", "", true, nullptr);
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    struct Case {
        const char* name;
        const char* v2;
        const char* v1;
    };
    // In v2 a name goes between bars when it is no simple symbol or would be read as something
    // else: let and match are reserved, #b01 is a literal. A bar inside the name gets a backslash.
    // v1 has no quoting and replaces an unsuitable byte by _h, its decimal code and _, so the + in
    // x.y+1 becomes _h43_. An underscore goes in front when the name could not start that way, as
    // in _1x. Bytes are taken as signed: 0xc3 is 195, and 195 - 256 gives -61.
    const Case cases[] = {
        {"abc", "abc", "abc"},
        {"x.y+1", "x.y+1", "x.y_h43_1"},
        {"1x", "|1x|", "_1x"},
        {"a b", "|a b|", "a_h32_b"},
        {"a|b", "|a\\|b|", "a_h124_b"},
        {"a-b", "a-b", "a_h45_b"},
        {"a\\b", "|a\\b|", "a_h92_b"},
        {"let", "|let|", "let"},
        {"_", "|_|", "_"},
        {"declare-fun", "|declare-fun|", "declare_h45_fun"},
        {"match", "|match|", "match"},
        {"lets", "lets", "lets"},
        {"", "||", "_"},
        {"\xc3\xa9", "|\xc3\xa9|", "__h-61__h-87_"},
        {"#b01", "|#b01|", "__h35_b01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.v2, v2.to_smtlib(std::string(c.name)));
        EXPECT_EQ(c.v1, v1.to_smtlib(std::string(c.name)));
    }
    try {
        // The quoted form would be |a\|, where the final backslash turns the closing bar into an
        // escaped one and the name never ends. A backslash elsewhere, as in a\b above, is harmless
        // and printed as it is.
        v2.to_smtlib(std::string("a\\"));
        FAIL();
    } catch (const TermPrinter::error& e) {
        EXPECT_EQ(std::string("can't print name a\\ in SMT-LIB format"), e.what());
    }
    // Bound variables follow the same rule and never capture a declared name.
    Term_ const* x = var("x", i);
    (void)x;
    Term_ const* odd = tm.make_named_variable("a b", i);
    // x is already declared as a constant, so the bound variable of that name gets an underscore.
    // k matches no declared symbol and keeps its name.
    Term_ const* vx = tm.make_named_variable("x", i);
    Term_ const* plain = tm.make_named_variable("k", i);
    EXPECT_EQ("|a b|", head(v2, odd));
    EXPECT_EQ("x_", head(v2, vx));
    EXPECT_EQ("k", head(v2, plain));
    EXPECT_EQ("a b", head(v1, odd));
}

TEST_F(Names, SortTexts) {
    SmtLib2TermPrinter v2(&tm, nullptr, "", "", true, nullptr);
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    Type const* s = tm.get_simple_type("S", false);
    Type const* bar = tm.get_simple_type("a|b", false);
    struct Case {
        Type const* t;
        const char* v2;
        const char* v1;  // nullptr: refused with `err`
        // May be null even when v1 is null: the printer must still throw, but the message is left
        // unchecked.
        const char* err;
    };
    // The v1 format has few array sorts: Int to Int is plain Array, and bit-vector arrays carry
    // their two widths. For a function sort v1 lists the argument sorts and then the result, but
    // leaves out a Bool result, so (Int Int) to Bool ends in a space. The same space shows up in
    // the :extrapreds declaration of f in the Declarations test.
    const Case cases[] = {
        {i, "Int", "Int", nullptr},
        {r, "Real", "Real", nullptr},
        {b, "Bool", nullptr, "SMT-LIB v1 format doesn't have an explicit Bool type"},
        {tm.get_fprounding_type(), "RoundingMode", nullptr, nullptr},
        {tm.get_bv_type(32), "(_ BitVec 32)", "BitVec[32]", nullptr},
        {tm.get_fp_type(8, 23), "(_ FloatingPoint 8 24)", nullptr, nullptr},
        {tm.get_array_type(i, r), "(Array Int Real)", nullptr,
         "unsupported index type for Array: Int"},
        {tm.get_array_type(r, tm.get_bv_type(2)), "(Array Real (_ BitVec 2))", nullptr,
         "unsupported index type for Array: Real"},
        {tm.get_array_type(i, i), "(Array Int Int)", "Array", nullptr},
        {tm.get_array_type(tm.get_bv_type(4), tm.get_bv_type(8)),
         "(Array (_ BitVec 4) (_ BitVec 8))", "Array[4:8]", nullptr},
        {s, "|S|", "S", nullptr},
        {bar, "|a\\|b|", "a_h124_b", nullptr},
        {tm.get_function_type({i, i}, b), "", "Int Int ", nullptr},
        {tm.get_function_type({i}, r), "", "Int Real", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v2);
        EXPECT_EQ(c.v2, v2.to_smtlib(c.t));
        if (c.v1) {
            EXPECT_EQ(c.v1, v1.to_smtlib(c.t));
            continue;
        }
        try {
            v1.to_smtlib(c.t);
            // ADD_FAILURE records the failure and carries on, so the remaining rows are still
            // checked; FAIL would leave the test here.
            ADD_FAILURE() << "no error";
        } catch (const TermPrinter::error& e) {
            if (c.err) {
                EXPECT_EQ(c.err, std::string(e.what()));
            }
        }
    }
    // Nested arrays print without recursion.
    Type const* deep = i;
    // Wraps Int in 200000 array sorts, each the value sort of the next one out. A printer that
    // called itself per level could run out of stack.
    for (int k = 0; k < 200000; ++k) deep = tm.get_array_type(i, deep);
    std::string text = v2.to_smtlib(deep);
    EXPECT_TRUE(text.compare(0, 22, "(Array Int (Array Int ") == 0);
    // Each level adds 12 characters, 11 for "(Array Int " and one closing parenthesis, and the
    // innermost Int adds 3. That makes 2400003 in total.
    EXPECT_EQ(200000u * 12 + 3, text.size());
    // All the closing parentheses gather at the end, after the innermost "Int Int".
    std::string tail = "Int Int" + std::string(200000, ')');
    EXPECT_TRUE(text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
}

TEST_F(Names, Numerals) {
    struct Case {
        // Selects the bit-vector text: 0 is the decimal (_ bvN width) form, 1 binary, 2
        // hexadecimal. Without settings the result for 5 is the same as for 1.
        Term_ const* t;
        int bv_format;  // -1: no settings
        // Selects the floating-point text: 0 converts the whole bit pattern, 1 writes sign,
        // exponent and fraction as three bit-vectors, 2 converts a real value with rounding mode
        // RNE. It has no effect in rows with bv_format -1, where no settings are passed.
        int fp_format;
        const char* v2;
    };
    Term_ const* five = tm.make_bv_number(5, 8);
    // 1065353216 is 0x3f800000: sign 0, exponent 127 (01111111) and fraction 0, which is 1.0 in
    // single precision.
    Term_ const* one = tm.make_fp_bits_number(QNumber(1065353216), 8, 23);
    Term_ const* neg_half = tm.make_fp_bits_number(QNumber(0xbf000000u), 8, 23);
    // Only the sign bit is set. The real number 0 has no sign, so the real-valued form cannot
    // express this and falls back to (_ -zero 8 24), while +0 prints as 0.0.
    Term_ const* neg_zero = tm.make_fp_bits_number(QNumber(0x80000000u), 8, 23);
    Term_ const* pos_zero = tm.make_fp_bits_number(QNumber(0), 8, 23);
    // A hex digit covers four bits, and 130 is no multiple of 4, so this prints in binary even
    // when hex is asked for. Width 128 fits and gives 32 digits.
    Term_ const* wide = tm.make_bv_number(QNumber(1), 130);
    const Case cases[] = {
        {tm.make_number(QNumber(-3, 4)), -1, 1, "(- (/ 3 4))"},
        {tm.make_number(0), -1, 1, "0"},
        {tm.make_number(QNumber(7, 2)), -1, 1, "(/ 7 2)"},
        {five, -1, 1, "#b00000101"},
        {five, 0, 1, "(_ bv5 8)"},
        {five, 1, 1, "#b00000101"},
        {five, 2, 1, "#x05"},
        {tm.make_bv_number(5, 3), 2, 1, "#b101"},
        {tm.make_bv_number(QNumber(0xabc), 12), 2, 1, "#xabc"},
        {one, -1, 1, "(fp #b0 #b01111111 #b00000000000000000000000)"},
        {one, 0, 0, "((_ to_fp 8 24) (_ bv1065353216 32))"},
        {one, 0, 2, "((_ to_fp 8 24) RNE 1.0)"},
        {neg_half, 0, 2, "((_ to_fp 8 24) RNE (- 0.5))"},
        {neg_zero, 0, 2, "(_ -zero 8 24)"},
        {pos_zero, 0, 2, "((_ to_fp 8 24) RNE 0.0)"},
        {neg_zero, -1, 1, "(fp #b1 #b00000000 #b00000000000000000000000)"},
        {tm.make_fp_minus_inf(11, 52), 0, 2, "(_ -oo 11 53)"},
        {tm.make_fp_plus_inf(11, 52), -1, 1, "(_ +oo 11 53)"},
        {tm.make_fp_nan(5, 10), 0, 0, "(_ NaN 5 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v2);
        // The format is fixed when a printer is built, so each row needs its own.
        SmtLib2TermPrinter p(&tm, c.bv_format < 0 ? nullptr : settings(c.bv_format, c.fp_format),
                             "", "", true, nullptr);
        EXPECT_EQ(c.v2, p.to_smtlib(c.t->get_symbol()));
    }
    SmtLib2TermPrinter hex(&tm, settings(2, 1), "", "", true, nullptr);
    EXPECT_EQ("#b" + std::string(129, '0') + "1", hex.to_smtlib(wide->get_symbol()));
    EXPECT_EQ("#x" + std::string(31, '0') + "1",
              hex.to_smtlib(tm.make_bv_number(1, 128)->get_symbol()));
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    EXPECT_EQ("bv5[8]", v1.to_smtlib(five->get_symbol()));
    EXPECT_EQ("(~ (/ 3 4))", v1.to_smtlib(tm.make_number(QNumber(-3, 4))->get_symbol()));
    EXPECT_THROW(v1.to_smtlib(one->get_symbol()), TermPrinter::error);
    // This overload works on the caller's number: q goes in as -3/4 and comes back as 3/4, since
    // the sign is taken off to print the minus around the absolute value. A caller that still
    // needs the signed value must keep a copy.
    QNumber q(-3, 4);
    EXPECT_EQ("(- (/ 3 4))", hex.to_smtlib(q));
    EXPECT_EQ(QNumber(3, 4), q);
}

TEST_F(Names, Declarations) {
    Type const* s = tm.get_simple_type("S", false);
    // The enum's declaration lists its constants, which is why the row for red below expects no
    // declaration of its own.
    Type const* color = tm.get_enum_type("Color", {"red", "green", "blue"});
    struct Case {
        Symbol const* s;
        const char* v2;
        const char* v1;
    };
    // In v1 the result sort picks the keyword: :extrapreds for Bool, with the result left out, and
    // :extrafuns otherwise. Numerals and bound variables are not user symbols and print nothing in
    // either syntax. @a is declared under its bare name in v2; the sort is added just where the
    // symbol is used.
    const Case cases[] = {
        {sym("x", i), "(declare-fun x () Int)\n", ":extrafuns ((x Int))\n"},
        {fun("f", {i, i}, b), "(declare-fun f (Int Int) Bool)\n", ":extrapreds ((f Int Int ))\n"},
        {fun("g", {i}, r), "(declare-fun g (Int) Real)\n", ":extrafuns ((g Int Real))\n"},
        {sym("c", tm.get_bv_type(8)), "(declare-fun c () (_ BitVec 8))\n",
         ":extrafuns ((c BitVec[8]))\n"},
        {sym("k", s), "(declare-fun k () |S|)\n", ":extrafuns ((k S))\n"},
        {sym("p", b), "(declare-fun p () Bool)\n", ":extrapreds ((p))\n"},
        {sym("@a", i), "(declare-fun @a () Int)\n", ":extrafuns ((__h64_a Int))\n"},
        {sym("let", i), "(declare-fun |let| () Int)\n", ":extrafuns ((let Int))\n"},
        {tm.make_number(3)->get_symbol(), "", ""},
        {tm.make_named_variable("v", i)->get_symbol(), "", ""},
        {tm.get_signature()->get_symbol("red"), "", ""},
    };
    SmtLib2TermPrinter v2(&tm, nullptr, "", "", true, nullptr);
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v2);
        std::ostringstream o2, o1;
        v2.print_symbol_declaration(o2, c.s);
        v1.print_symbol_declaration(o1, c.s);
        EXPECT_EQ(c.v2, o2.str());
        EXPECT_EQ(c.v1, o1.str());
    }
    std::ostringstream o2;
    // Of these eight sorts just S and Color are declared by the user. The built-in ones, including
    // the array over Int, must add nothing to the stream.
    for (Type const* t : {s, color, i, b, tm.get_bv_type(3), tm.get_array_type(i, i),
                          tm.get_fprounding_type(), tm.get_fp_type(3, 4)}) {
        v2.print_type_declaration(o2, t);
    }
    EXPECT_EQ("(declare-sort |S| 0)\n(declare-enum-sort |Color| (|red| |green| |blue|))\n",
              o2.str());
    std::ostringstream o1;
    v1.print_type_declaration(o1, s);
    EXPECT_EQ(":extrasorts (S)\n", o1.str());
    std::ostringstream none;
    try {
        // v1 has no enum sorts. The stream is checked after the error to make sure that the
        // refusal comes before anything is written.
        v1.print_type_declaration(none, color);
        FAIL();
    } catch (const TermPrinter::error& e) {
        EXPECT_EQ(std::string("can't print enum type Color in SMT-LIB format"), e.what());
    }
    EXPECT_EQ("", none.str());
}

}  // namespace
}  // namespace tarn
