/*
 * Checks the bit-vector operators a TermManager builds: symbol names, tags, result types,
 * recognisers and error messages. Operators indexed by one width are driven from a shared table,
 * which both the family test and the argument-error test walk. Those with further indices, such as
 * concatenation, extraction, extension and rotation, are checked separately, because their names
 * and recognisers carry several numbers. The last test calls the symbol makers directly, without
 * operands, at extreme widths.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using WidthRec = bool (TermManager::*)(Symbol const*, std::uint64_t*) const;
using Binary = Term_ const* (TermManager::*)(Term_ const*, Term_ const*);
using Unary = Term_ const* (TermManager::*)(Term_ const*);

struct BvOperators : ::testing::Test {
    TermManager tm;

    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    Term_ const* bv(const std::string& name, std::uint64_t w) {
        return var(name, tm.get_bv_type(w));
    }
    // The result type is the output type of the term's head symbol, so no separate type query is
    // needed.
    Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }
};

// How the result type follows from operand width w: w bits again, Bool, a single bit, or Int.
enum class Res { same, boolean, bit, integer };

// One operator and what is expected of it. Exactly one of unary and binary is set, and the tests
// pick the call by testing unary, so a row with both null would call through a null member
// pointer.
struct WidthOp {
    const char* name;
    SymbolTag::tag tag;
    Unary unary;
    Binary binary;
    WidthRec rec;
    Res res;
};

// The name is the prefix of the symbol, so "bvadd" at width 8 is expected as `bvadd_8`. Adding a
// row brings an operator into both table-driven tests, and its recogniser is then also tried on
// the symbols of all other rows.
const WidthOp width_ops[] = {
    {"bvnot", SymbolTag::BV_NOT, &TermManager::make_bv_not, nullptr, &TermManager::is_bv_not,
     Res::same},
    {"bvneg", SymbolTag::BV_NEG, &TermManager::make_bv_neg, nullptr, &TermManager::is_bv_neg,
     Res::same},
    {"ubv2int", SymbolTag::INT_FROM_UBV, &TermManager::make_int_from_ubv, nullptr,
     &TermManager::is_int_from_ubv, Res::integer},
    {"sbv2int", SymbolTag::INT_FROM_SBV, &TermManager::make_int_from_sbv, nullptr,
     &TermManager::is_int_from_sbv, Res::integer},
    {"bvand", SymbolTag::BV_AND, nullptr, &TermManager::make_bv_and, &TermManager::is_bv_and,
     Res::same},
    {"bvor", SymbolTag::BV_OR, nullptr, &TermManager::make_bv_or, &TermManager::is_bv_or,
     Res::same},
    {"bvxor", SymbolTag::BV_XOR, nullptr, &TermManager::make_bv_xor, &TermManager::is_bv_xor,
     Res::same},
    {"bvult", SymbolTag::BV_ULT, nullptr, &TermManager::make_bv_ult, &TermManager::is_bv_ult,
     Res::boolean},
    {"bvslt", SymbolTag::BV_SLT, nullptr, &TermManager::make_bv_slt, &TermManager::is_bv_slt,
     Res::boolean},
    {"bvule", SymbolTag::BV_ULE, nullptr, &TermManager::make_bv_ule, &TermManager::is_bv_ule,
     Res::boolean},
    {"bvsle", SymbolTag::BV_SLE, nullptr, &TermManager::make_bv_sle, &TermManager::is_bv_sle,
     Res::boolean},
    {"bvcomp", SymbolTag::BV_COMP, nullptr, &TermManager::make_bv_comp, &TermManager::is_bv_comp,
     Res::bit},
    {"bvadd", SymbolTag::BV_ADD, nullptr, &TermManager::make_bv_add, &TermManager::is_bv_add,
     Res::same},
    {"bvsub", SymbolTag::BV_SUB, nullptr, &TermManager::make_bv_sub, &TermManager::is_bv_sub,
     Res::same},
    {"bvmul", SymbolTag::BV_MUL, nullptr, &TermManager::make_bv_mul, &TermManager::is_bv_mul,
     Res::same},
    {"bvudiv", SymbolTag::BV_UDIV, nullptr, &TermManager::make_bv_udiv, &TermManager::is_bv_udiv,
     Res::same},
    {"bvsdiv", SymbolTag::BV_SDIV, nullptr, &TermManager::make_bv_sdiv, &TermManager::is_bv_sdiv,
     Res::same},
    {"bvurem", SymbolTag::BV_UREM, nullptr, &TermManager::make_bv_urem, &TermManager::is_bv_urem,
     Res::same},
    {"bvsrem", SymbolTag::BV_SREM, nullptr, &TermManager::make_bv_srem, &TermManager::is_bv_srem,
     Res::same},
    {"bvlshl", SymbolTag::BV_LSHL, nullptr, &TermManager::make_bv_lshl, &TermManager::is_bv_lshl,
     Res::same},
    {"bvlshr", SymbolTag::BV_LSHR, nullptr, &TermManager::make_bv_lshr, &TermManager::is_bv_lshr,
     Res::same},
    {"bvashr", SymbolTag::BV_ASHR, nullptr, &TermManager::make_bv_ashr, &TermManager::is_bv_ashr,
     Res::same},
};

// Every per-width operator over several widths: name, tag, type, caching, and recognition by
// its own recogniser only.
TEST_F(BvOperators, PerWidthFamilies) {
    // Width 65 no longer fits a 64-bit word. At width 1 the same and bit results coincide, so the
    // wider runs are what tell them apart.
    for (std::uint64_t w : {1u, 8u, 65u}) {
        Term_ const* a = bv("a" + std::to_string(w), w);
        Term_ const* b = bv("b" + std::to_string(w), w);
        for (const WidthOp& op : width_ops) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(w));
            Term_ const* t = op.unary ? (tm.*op.unary)(a) : (tm.*op.binary)(a, b);
            // Building the term again must return the same pointer, not an equal copy.
            EXPECT_EQ(t, op.unary ? (tm.*op.unary)(a) : (tm.*op.binary)(a, b));
            Symbol const* s = t->get_symbol();
            EXPECT_EQ("`" + std::string(op.name) + "_" + std::to_string(w) + "`", s->get_name());
            EXPECT_EQ(op.tag, tm.get_tag(s));
            EXPECT_TRUE(tm.is_interpreted(s));
            // At width 8, bvadd expects 8 bits, bvult Bool, bvcomp 1 bit and ubv2int Int.
            Type const* expect = op.res == Res::same      ? tm.get_bv_type(w)
                                 : op.res == Res::boolean ? tm.get_bool_type()
                                 : op.res == Res::bit     ? tm.get_bv_type(1)
                                                          : tm.get_int_type();
            EXPECT_EQ(expect, type_of(t));
            for (const WidthOp& other : width_ops) {
                // A marker that is none of the tested widths, so a recogniser that writes its
                // output while answering false is noticed.
                std::uint64_t got = 12345;
                bool is = (tm.*other.rec)(s, &got);
                // Rows are identified by address, which works because both loops bind references
                // into the table. Copying a row in either loop would break the comparison.
                EXPECT_EQ(&other == &op, is) << other.name;
                EXPECT_EQ(is ? w : 12345u, got);
                EXPECT_EQ(is, (tm.*other.rec)(s, nullptr));
            }
        }
    }
}

TEST_F(BvOperators, ArgumentErrors) {
    tm.set_type_checking(false);  // the constructors' own checks do not depend on it
    // An Int term is the wrong sort of operand for each row of the table.
    Term_ const* x = var("x", tm.get_int_type());
    Term_ const* b8 = bv("b8", 8);
    for (const WidthOp& op : width_ops) {
        SCOPED_TRACE(op.name);
        // One-argument bit-vector operators say "bit-vector", the others "bit vector".
        bool hyphen = op.unary && op.res != Res::integer;
        std::string msg =
            std::string("type error. term x is not a ") + (hyphen ? "bit-vector" : "bit vector");
        // Two-argument operators get a valid b8 second, so the message can only be about x.
        EXPECT_EQ(msg, error_of([&] { op.unary ? (tm.*op.unary)(x) : (tm.*op.binary)(x, b8); }));
    }
    // Each entry pairs a call, run later by the loop below, with its message. Extracting [3:5]
    // from the Int x reports the empty range, so the range is checked before the operand. The
    // ~0ull cases guard against wrap-around: in 64 bits, ~0ull + 8 is 7 and ~0ull + 2 is 1, which
    // would pass a limit test made on the sum. The message therefore prints both summands.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { tm.make_bv_rotate_left(1, x); }, "type error. term x is not a bit-vector"},
        {[&] { tm.make_bv_sign_extend(1, x); }, "type error. term x is not a bit-vector"},
        {[&] { tm.make_bv_extract(1, 0, x); }, "type error. term x is not a bit-vector"},
        {[&] { tm.make_bv_concat(x, b8); }, "type error. term x is not a bit vector"},
        {[&] { tm.make_bv_concat(b8, x); }, "type error. term x is not a bit vector"},
        {[&] { tm.make_bv_extract(3, 5, x); }, "bv extraction of an empty range: [3:5]"},
        {[&] { tm.make_bv_extract(8, 0, b8); },
         "range too large in bv extraction. arg has width 8, but range is [8:0]"},
        {[&] { tm.make_bv_extract_symbol(3, 5, 8); }, "bv extraction of an empty range: [3:5]"},
        {[&] { tm.make_bv_zero_extend(TermManager::max_width, b8); },
         "bit-vector width too large: 8 + 2147483647 (max is 2147483647)"},
        {[&] { tm.make_bv_zero_extend_symbol(~0ull, 8); },
         "bit-vector width too large: 8 + 18446744073709551615 (max is 2147483647)"},
        {[&] { tm.make_bv_concat_symbol(~0ull, 2); },
         "bit-vector width too large: 18446744073709551615 + 2 (max is 2147483647)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, error_of(c.first));
    }
    // The second operand's width is make_term's business: unchecked here, refused with
    // type checking on, naming the constructor.
    Term_ const* b16 = bv("b16", 16);
    // The width in the name comes from the first operand, so 8 and 16 bits give `bvadd_8`.
    EXPECT_STREQ("`bvadd_8`", tm.make_bv_add(b8, b16)->get_symbol()->get_name());
    // The same sum was just built unchecked, so the refusal below also shows that an existing term
    // does not bypass the type check.
    tm.set_type_checking(true);
    EXPECT_EQ(
        "type error. term b16 has type (_ BitVec 16), but (_ BitVec 8) was expected."
        " (make_bv_add)",
        error_of([&] { tm.make_bv_add(b8, b16); }));
    // Here x is the second operand, so the error is a type mismatch against b8's width and not the
    // "not a bit vector" text seen above.
    EXPECT_EQ("type error. term x has type Int, but (_ BitVec 8) was expected. (make_bv_ult)",
              error_of([&] { tm.make_bv_ult(b8, x); }));
}

TEST_F(BvOperators, IndexedFamilies) {
    Term_ const* t8 = bv("t8", 8);
    Term_ const* t4 = bv("t4", 4);
    // Output slots shared by the recogniser calls below, so each check must directly follow the
    // call that fills them.
    std::uint64_t a = 0, b = 0, c = 0;

    // The result has 8 + 4 = 12 bits, but the symbol is indexed by the two operand widths in
    // order, and the recogniser returns those.
    Term_ const* cat = tm.make_bv_concat(t8, t4);
    EXPECT_STREQ("`bvconcat_8_4`", cat->get_symbol()->get_name());
    EXPECT_EQ(tm.get_bv_type(12), type_of(cat));
    EXPECT_EQ(SymbolTag::BV_CONCAT, tm.get_tag(cat->get_symbol()));
    EXPECT_TRUE(tm.is_bv_concat(cat->get_symbol(), &a, &b));
    EXPECT_EQ(8u, a);
    EXPECT_EQ(4u, b);
    EXPECT_EQ(cat->get_symbol(), tm.make_bv_concat_symbol(8, 4));

    // Both bounds are inclusive, high one first: [7:0] gives 7 - 0 + 1 = 8 bits. The third index
    // is the operand's width.
    Term_ const* ex = tm.make_bv_extract(7, 0, t8);
    EXPECT_STREQ("`bvextract_7_0_8`", ex->get_symbol()->get_name());
    EXPECT_EQ(tm.get_bv_type(8), type_of(ex));
    EXPECT_TRUE(tm.is_bv_extract(ex->get_symbol(), &a, &b, &c));
    EXPECT_EQ(7u, a);
    EXPECT_EQ(0u, b);
    EXPECT_EQ(8u, c);
    // Equal bounds are not an empty range: [3:3] selects one bit.
    Term_ const* bit = tm.make_bv_extract(3, 3, t8);
    EXPECT_EQ(tm.get_bv_type(1), type_of(bit));
    EXPECT_FALSE(tm.is_bv_concat(ex->get_symbol()));
    EXPECT_FALSE(tm.is_bv_extract(cat->get_symbol()));

    // Here width is that of the result. The operand is t8 in each case, so the operand width is
    // checked as a fixed 8.
    struct Case {
        Term_ const* term;
        const char* name;
        SymbolTag::tag tag;
        std::uint64_t amount;
        std::uint64_t width;
        bool (TermManager::*rec)(Symbol const*, std::uint64_t*, std::uint64_t*) const;
    };
    // Extending by 4 gives 8 + 4 = 12 bits. Extending by 0 still builds an operator instead of
    // returning t8. The rotation amount stays 20 and is not reduced modulo the width to 4.
    const Case cases[] = {
        {tm.make_bv_zero_extend(4, t8), "`bvzext_4_8`", SymbolTag::BV_ZEXT, 4, 12,
         &TermManager::is_bv_zero_extend},
        {tm.make_bv_sign_extend(0, t8), "`bvsext_0_8`", SymbolTag::BV_SEXT, 0, 8,
         &TermManager::is_bv_sign_extend},
        {tm.make_bv_rotate_left(20, t8), "`bvrol_20_8`", SymbolTag::BV_ROL, 20, 8,
         &TermManager::is_bv_rotate_left},
        {tm.make_bv_rotate_right(3, t8), "`bvror_3_8`", SymbolTag::BV_ROR, 3, 8,
         &TermManager::is_bv_rotate_right},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Symbol const* s = k.term->get_symbol();
        EXPECT_STREQ(k.name, s->get_name());
        EXPECT_EQ(k.tag, tm.get_tag(s));
        EXPECT_EQ(tm.get_bv_type(k.width), type_of(k.term));
        for (const Case& other : cases) {
            // The value 99 is none of the amounts in the table, so a write by a recogniser that
            // rejects the symbol shows up in a.
            a = b = 99;
            bool is = (tm.*other.rec)(s, &a, &b);
            EXPECT_EQ(&k == &other, is);
            if (is) {
                EXPECT_EQ(k.amount, a);
                // The second output is the operand's width, so zero extension reports 8 although
                // its result has 12 bits.
                EXPECT_EQ(8u, b);
            } else {
                EXPECT_EQ(99u, a);
            }
        }
    }

    Term_ const* i = var("i", tm.get_int_type());
    // The target width is the only index and cannot be derived from the argument, so the caller
    // supplies it.
    Term_ const* tobv = tm.make_int_to_bv(16, i);
    EXPECT_STREQ("`int2bv_16`", tobv->get_symbol()->get_name());
    EXPECT_EQ(tm.get_bv_type(16), type_of(tobv));
    EXPECT_TRUE(tm.is_int_to_bv(tobv->get_symbol(), &a));
    EXPECT_EQ(16u, a);
    EXPECT_EQ(SymbolTag::INT_TO_BV, tm.get_tag(tobv->get_symbol()));
    EXPECT_EQ("type error. term t8 has type (_ BitVec 8), but Int was expected. (make_int_to_bv)",
              error_of([&] { tm.make_int_to_bv(16, t8); }));
}

TEST_F(BvOperators, SymbolMakersAcceptAnyWidth) {
    // Width 0 is accepted here and cached like any other. The add and sub symbols of that width
    // must still differ.
    Symbol const* s0 = tm.make_bv_add_symbol(0);
    EXPECT_STREQ("`bvadd_0`", s0->get_name());
    EXPECT_EQ(s0, tm.make_bv_add_symbol(0));
    EXPECT_NE(s0, tm.make_bv_sub_symbol(0));
    // The amount comes first and may exceed the width: 100 is kept for a 3-bit rotation.
    EXPECT_STREQ("`bvrol_100_3`", tm.make_bv_rotate_left_symbol(100, 3)->get_name());
    // The limit is inclusive, so max_width itself is accepted.
    EXPECT_STREQ("`bvnot_2147483647`", tm.make_bv_not_symbol(TermManager::max_width)->get_name());
}

}  // namespace
}  // namespace tarn
