/*
 * Exercises the floating-point constructors of TermManager together with the symbols behind them.
 * Operators that depend on a single format are described by a table, and each row is built in
 * several formats and checked for name, tag, arity, result type and recogniser. Conversions
 * between formats and bit-vectors get a table of their own, because their symbols carry more
 * widths. The remaining tests pin the exact error texts for bad operands and the four
 * rounding-mode constants. Formats are given as exponent width and mantissa width without the
 * hidden bit, so 8/23 is single precision.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "terms/error_text.h"
#include "terms/termmanager.h"

namespace tarn {
namespace {

using FormatRec = bool (TermManager::*)(Symbol const*, std::uint64_t*, std::uint64_t*) const;

// tm has to be declared before rne, since members are initialised in declaration order and rne is
// built from tm.
struct FpOperators : ::testing::Test {
    TermManager tm;
    Term_ const* rne = tm.make_fprounding_even();

    Term_ const* var(const std::string& name, Type const* t) {
        return tm.make_constant(tm.make_symbol(name, t));
    }
    // The output type of the head symbol is the sort of the whole application, while its full type
    // would include the argument sorts.
    Type const* type_of(Term_ const* t) { return t->get_symbol()->get_output_type(); }
};

// Says whether an operator yields a value of its operands' format or a Bool, as the predicates do.
enum class Res { fp, boolean };

// One row per operator, so that a single loop can check them all. A new operator of this kind is
// covered by adding a row.
struct FormatOp {
    const char* name;
    SymbolTag::tag tag;
    // Takes the manager, a rounding mode and two operands. Rows ignore the arguments their
    // operator does not use, which gives every constructor the same call shape.
    std::function<Term_ const*(TermManager&, Term_ const*, Term_ const*, Term_ const*)> make;
    // Member pointer to the matching recogniser, called on the symbol with two width outputs.
    FormatRec rec;
    Res res;
    // Counts the rounding mode as an argument: fpadd has 3, fpsqrt has 2 and fpneg has 1.
    int arity;
};

// The name is the bare operator name. The test adds the format suffix and the backquotes, so fpadd
// in 8/23 is expected as `fpadd_8_23`.
const FormatOp format_ops[] = {
    {"fpeq", SymbolTag::FP_EQ,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const* b) {
         // Comparisons take no rounding mode, so both of the two arguments are operands.
         return m.make_fp_equal(a, b);
     },
     &TermManager::is_fp_equal, Res::boolean, 2},
    {"fplt", SymbolTag::FP_LT,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const* b) {
         return m.make_fp_lt(a, b);
     },
     &TermManager::is_fp_lt, Res::boolean, 2},
    {"fple", SymbolTag::FP_LE,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const* b) {
         return m.make_fp_le(a, b);
     },
     &TermManager::is_fp_le, Res::boolean, 2},
    {"fpmin", SymbolTag::FP_MIN,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const* b) {
         return m.make_fp_min(a, b);
     },
     &TermManager::is_fp_min, Res::fp, 2},
    {"fpmax", SymbolTag::FP_MAX,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const* b) {
         return m.make_fp_max(a, b);
     },
     &TermManager::is_fp_max, Res::fp, 2},
    {"fpadd", SymbolTag::FP_ADD,
     [](TermManager& m, Term_ const* r, Term_ const* a, Term_ const* b) {
         // Arithmetic passes the rounding mode first, which the test checks as child 0.
         return m.make_fp_add(r, a, b);
     },
     &TermManager::is_fp_add, Res::fp, 3},
    {"fpsub", SymbolTag::FP_SUB,
     [](TermManager& m, Term_ const* r, Term_ const* a, Term_ const* b) {
         return m.make_fp_sub(r, a, b);
     },
     &TermManager::is_fp_sub, Res::fp, 3},
    {"fpmul", SymbolTag::FP_MUL,
     [](TermManager& m, Term_ const* r, Term_ const* a, Term_ const* b) {
         return m.make_fp_mul(r, a, b);
     },
     &TermManager::is_fp_mul, Res::fp, 3},
    {"fpdiv", SymbolTag::FP_DIV,
     [](TermManager& m, Term_ const* r, Term_ const* a, Term_ const* b) {
         return m.make_fp_div(r, a, b);
     },
     &TermManager::is_fp_div, Res::fp, 3},
    {"fpsqrt", SymbolTag::FP_SQRT,
     [](TermManager& m, Term_ const* r, Term_ const* a, Term_ const*) {
         // Unary but rounded: the arity of 2 is made up of the rounding mode and one operand.
         return m.make_fp_sqrt(r, a);
     },
     &TermManager::is_fp_sqrt, Res::fp, 2},
    {"fproundtoint", SymbolTag::FP_ROUND_TO_INT,
     [](TermManager& m, Term_ const* r, Term_ const* a, Term_ const*) {
         return m.make_fp_round_to_int(r, a);
     },
     &TermManager::is_fp_round_to_int, Res::fp, 2},
    {"fpneg", SymbolTag::FP_NEG,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) { return m.make_fp_neg(a); },
     &TermManager::is_fp_neg, Res::fp, 1},
    {"fpabs", SymbolTag::FP_ABS,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) { return m.make_fp_abs(a); },
     &TermManager::is_fp_abs, Res::fp, 1},
    {"fpisnan", SymbolTag::FP_ISNAN,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) { return m.make_fp_isnan(a); },
     &TermManager::is_fp_isnan, Res::boolean, 1},
    {"fpisinf", SymbolTag::FP_ISINF,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) { return m.make_fp_isinf(a); },
     &TermManager::is_fp_isinf, Res::boolean, 1},
    {"fpiszero", SymbolTag::FP_ISZERO,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) { return m.make_fp_iszero(a); },
     &TermManager::is_fp_iszero, Res::boolean, 1},
    {"fpissubnormal", SymbolTag::FP_ISSUBNORMAL,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) {
         return m.make_fp_issubnormal(a);
     },
     &TermManager::is_fp_issubnormal, Res::boolean, 1},
    {"fpisnormal", SymbolTag::FP_ISNORMAL,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) {
         return m.make_fp_isnormal(a);
     },
     &TermManager::is_fp_isnormal, Res::boolean, 1},
    {"fpisneg", SymbolTag::FP_ISNEG,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) { return m.make_fp_isneg(a); },
     &TermManager::is_fp_isneg, Res::boolean, 1},
    {"fpispos", SymbolTag::FP_ISPOS,
     [](TermManager& m, Term_ const*, Term_ const* a, Term_ const*) { return m.make_fp_ispos(a); },
     &TermManager::is_fp_ispos, Res::boolean, 1},
};

TEST_F(FpOperators, FormatFamilies) {
    // Single and double precision, plus the tiny 2/2 format, whose widths are equal.
    const std::pair<std::uint64_t, std::uint64_t> formats[] = {{8, 23}, {11, 52}, {2, 2}};
    for (const auto& f : formats) {
        Type const* fp = tm.get_fp_type(f.first, f.second);
        std::string suffix = "_" + std::to_string(f.first) + "_" + std::to_string(f.second);
        // The suffix keeps variable names distinct per format, so that one name is not declared
        // with two types.
        Term_ const* a = var("a" + suffix, fp);
        Term_ const* b = var("b" + suffix, fp);
        for (const FormatOp& op : format_ops) {
            SCOPED_TRACE(op.name + suffix);
            Term_ const* t = op.make(tm, rne, a, b);
            // Building the same application again must return the same pointer, both for the
            // cached symbol and for the hash-consed term.
            EXPECT_EQ(t, op.make(tm, rne, a, b));
            Symbol const* s = t->get_symbol();
            EXPECT_EQ("`" + std::string(op.name) + suffix + "`", s->get_name());
            EXPECT_EQ(op.tag, tm.get_tag(s));
            EXPECT_EQ(static_cast<std::uint64_t>(op.arity), s->get_arity());
            // Arity alone does not tell: fpeq also has two arguments but no rounding mode, so the
            // two rounded unary operators are named by tag.
            if (op.arity == 3 || op.tag == SymbolTag::FP_SQRT ||
                op.tag == SymbolTag::FP_ROUND_TO_INT) {
                EXPECT_EQ(rne, t->get_child(0));  // the rounding mode comes first
            }
            EXPECT_EQ(op.res == Res::fp ? fp : tm.get_bool_type(), type_of(t));
            // Each recogniser is run on this symbol, so one that also accepts a neighbouring
            // operator is caught.
            for (const FormatOp& other : format_ops) {
                // 7 is not a width in the formats above, so a recogniser that writes its outputs
                // although it rejects the symbol is noticed.
                std::uint64_t e = 7, m = 7;
                bool is = (tm.*other.rec)(s, &e, &m);
                // Rows are compared by address, so exactly the operator's own row may match.
                EXPECT_EQ(&other == &op, is) << other.name;
                EXPECT_EQ(is ? f.first : 7u, e);
                EXPECT_EQ(is ? f.second : 7u, m);
                // Both outputs are optional, and passing null must not change the answer.
                EXPECT_EQ(is, (tm.*other.rec)(s, nullptr, nullptr));
            }
        }
    }
}

TEST_F(FpOperators, Conversions) {
    Term_ const* x = var("x", tm.get_fp_type(8, 23));
    Term_ const* b16 = var("b16", tm.get_bv_type(16));
    Term_ const* b32 = var("b32", tm.get_bv_type(32));
    std::uint64_t v[4];

    // Only the target format is passed, as the source 8/23 is read from the type of x. The name
    // lists the source first and then the target.
    Term_ const* cast = tm.make_fp_cast(11, 52, rne, x);
    EXPECT_STREQ("`fpcast__8_23_11_52`", cast->get_symbol()->get_name());
    EXPECT_EQ(tm.get_fp_type(11, 52), type_of(cast));
    EXPECT_TRUE(tm.is_fp_cast(cast->get_symbol(), &v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ((std::vector<std::uint64_t>{8, 23, 11, 52}), std::vector<std::uint64_t>(v, v + 4));
    // The symbol constructor needs all four widths, source first, and must return the symbol that
    // the cast above already uses.
    EXPECT_EQ(cast->get_symbol(), tm.make_fp_cast_symbol(8, 23, 11, 52));

    struct Case {
        Term_ const* term;
        const char* name;
        SymbolTag::tag tag;
        Type const* type;
        // The recogniser's outputs in order; the conversions from and to bit-vectors use three.
        std::vector<std::uint64_t> outs;
    };
    // Names and outputs follow the direction of the conversion: the format and then the width when
    // going to a bit-vector, the width and then the format when coming from one. The IEEE
    // reinterpretations need 1 + 8 + 23 = 32 bits. That width appears in the name, but their
    // recognisers report the format only, so outs has two entries.
    const Case cases[] = {
        {tm.make_fp_to_sbv(16, rne, x),
         "`fptosbv__8_23_16`",
         SymbolTag::FP_TO_SBV,
         tm.get_bv_type(16),
         {8, 23, 16}},
        {tm.make_fp_to_ubv(16, rne, x),
         "`fptoubv__8_23_16`",
         SymbolTag::FP_TO_UBV,
         tm.get_bv_type(16),
         {8, 23, 16}},
        {tm.make_fp_from_sbv(8, 23, rne, b16),
         "`fpfromsbv__16_8_23`",
         SymbolTag::FP_FROM_SBV,
         tm.get_fp_type(8, 23),
         {16, 8, 23}},
        {tm.make_fp_from_ubv(8, 23, rne, b16),
         "`fpfromubv__16_8_23`",
         SymbolTag::FP_FROM_UBV,
         tm.get_fp_type(8, 23),
         {16, 8, 23}},
        {tm.make_fp_as_ieeebv(x),
         "`fpasbv__8_23_32`",
         SymbolTag::FP_AS_IEEEBV,
         tm.get_bv_type(32),
         {8, 23}},
        {tm.make_fp_from_ieeebv(8, 23, b32),
         "`fpfromieeebv__32_8_23`",
         SymbolTag::FP_FROM_IEEEBV,
         tm.get_fp_type(8, 23),
         {8, 23}},
    };
    using Rec3 = std::function<bool(Symbol const*, std::uint64_t*, std::uint64_t*, std::uint64_t*)>;
    // The order must match cases, because the loop below expects recogniser j to accept case i
    // exactly when i equals j. The lambdas give all of them one signature.
    const Rec3 recs[] = {
        [&](Symbol const* s, std::uint64_t* a, std::uint64_t* b, std::uint64_t* c) {
            return tm.is_fp_to_sbv(s, a, b, c);
        },
        [&](Symbol const* s, std::uint64_t* a, std::uint64_t* b, std::uint64_t* c) {
            return tm.is_fp_to_ubv(s, a, b, c);
        },
        [&](Symbol const* s, std::uint64_t* a, std::uint64_t* b, std::uint64_t* c) {
            return tm.is_fp_from_sbv(s, a, b, c);
        },
        [&](Symbol const* s, std::uint64_t* a, std::uint64_t* b, std::uint64_t* c) {
            return tm.is_fp_from_ubv(s, a, b, c);
        },
        [&](Symbol const* s, std::uint64_t* a, std::uint64_t* b, std::uint64_t*) {
            // This recogniser has two outputs, so the third pointer is dropped and its target
            // keeps the initial 0.
            return tm.is_fp_as_ieeebv(s, a, b);
        },
        [&](Symbol const* s, std::uint64_t* a, std::uint64_t* b, std::uint64_t*) {
            return tm.is_fp_from_ieeebv(s, a, b);
        },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Symbol const* s = c.term->get_symbol();
        EXPECT_STREQ(c.name, s->get_name());
        EXPECT_EQ(c.tag, tm.get_tag(s));
        EXPECT_EQ(c.type, type_of(c.term));
        // Casts have a recogniser with four outputs that is outside recs, so it is ruled out
        // separately.
        EXPECT_FALSE(tm.is_fp_cast(s));
        for (std::size_t j = 0; j < std::size(recs); ++j) {
            std::uint64_t out[3] = {0, 0, 0};
            EXPECT_EQ(i == j, recs[j](s, &out[0], &out[1], &out[2])) << j;
            if (i == j) {
                // Compares just the outputs that this conversion reports, two or three of them.
                EXPECT_EQ(c.outs, std::vector<std::uint64_t>(out, out + c.outs.size()));
                EXPECT_TRUE(recs[j](s, nullptr, nullptr, nullptr));
            }
        }
    }
}

TEST_F(FpOperators, OperandErrors) {
    tm.set_type_checking(false);  // the constructors' own checks do not depend on it
    Term_ const* i = var("i", tm.get_int_type());
    Term_ const* x = var("x", tm.get_fp_type(8, 23));
    Term_ const* b16 = var("b16", tm.get_bv_type(16));
    // Each message names the operand that was refused. Reading IEEE bits as 8/23 needs exactly 32
    // bits, so b16 fails on its width and x fails for not being a bit-vector, both with the same
    // text.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { tm.make_fp_add(rne, i, x); }, "type error. term i is not a FP"},
        {[&] { tm.make_fp_neg(i); }, "type error. term i is not a FP"},
        {[&] { tm.make_fp_equal(b16, x); }, "type error. term b16 is not a FP"},
        {[&] { tm.make_fp_cast(11, 52, rne, i); }, "type error. term i is not a FP"},
        {[&] { tm.make_fp_to_sbv(8, rne, b16); }, "type error. term b16 is not a FP"},
        {[&] { tm.make_fp_as_ieeebv(i); }, "type error. term i is not a FP"},
        {[&] { tm.make_fp_from_sbv(8, 23, rne, x); }, "type error. term x is not a BV"},
        {[&] { tm.make_fp_from_ubv(8, 23, rne, i); }, "type error. term i is not a BV"},
        {[&] { tm.make_fp_from_ieeebv(8, 23, b16); },
         "type error. term b16 is not of the correct BV type"},
        {[&] { tm.make_fp_from_ieeebv(8, 23, x); },
         "type error. term x is not of the correct BV type"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, error_of(c.first));
    }
    // The next two errors come from the general argument check, so type checking has to be on
    // again.
    tm.set_type_checking(true);
    Term_ const* y = var("y", tm.get_fp_type(11, 52));
    // The symbol takes its format from the first operand, so y is reported as the mismatch.
    // Printed sorts count the hidden bit, which turns 11/52 into 11 53 and 8/23 into 8 24.
    EXPECT_EQ(
        "type error. term y has type (_ FloatingPoint 11 53), but (_ FloatingPoint 8 24)"
        " was expected. (make_fp_equal)",
        error_of([&] { tm.make_fp_equal(x, y); }));
    // Both operands are floating-point here, so the constructor's own check passes and the Int in
    // the rounding-mode position is found afterwards.
    EXPECT_EQ("type error. term i has type Int, but RoundingMode was expected. (make_fp_add)",
              error_of([&] { tm.make_fp_add(i, x, x); }));
    // The message also counts the hidden bit: a mantissa width of 5 is shown as 6, and the minimum
    // of 2, 3 is the 2/2 format used above.
    EXPECT_EQ("too small exponent and/or mantissa width for FP numbers: 1, 6 (min is 2, 3)",
              error_of([&] { tm.make_fp_add_symbol(1, 5); }));
    // The symbol made before make_term refused the operand stays cached.
    EXPECT_TRUE(tm.is_fp_equal(tm.make_fp_equal_symbol(8, 23)));
}

TEST_F(FpOperators, RoundingModeConstants) {
    // Ties together the term, its symbol, its name and its recogniser for one rounding mode.
    struct Case {
        Term_ const* term;
        Symbol const* sym;
        const char* name;
        bool (TermManager::*is)(Symbol const*) const;
    };
    const Case cases[] = {
        {tm.make_fprounding_even(), tm.get_fprounding_even(), "`fprounding_even`",
         &TermManager::is_fprounding_even},
        {tm.make_fprounding_zero(), tm.get_fprounding_zero(), "`fprounding_zero`",
         &TermManager::is_fprounding_zero},
        {tm.make_fprounding_plus_inf(), tm.get_fprounding_plus_inf(), "`fprounding_plus_inf`",
         &TermManager::is_fprounding_plus_inf},
        {tm.make_fprounding_minus_inf(), tm.get_fprounding_minus_inf(), "`fprounding_minus_inf`",
         &TermManager::is_fprounding_minus_inf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sym, c.term->get_symbol());
        EXPECT_STREQ(c.name, c.sym->get_name());
        EXPECT_EQ(tm.get_fprounding_type(), c.sym->get_type());
        // The tag is UNKNOWN although the symbol is interpreted, so code that dispatches on tags
        // must use the dedicated recognisers for rounding modes.
        EXPECT_EQ(SymbolTag::UNKNOWN, tm.get_tag(c.sym));
        EXPECT_TRUE(tm.is_interpreted(c.sym));
        for (const Case& o : cases) {
            // Each recogniser may accept its own constant only.
            EXPECT_EQ(&o == &c, (tm.*o.is)(c.sym));
        }
    }
    EXPECT_EQ(cases[0].term, tm.make_fprounding_even());
}

}  // namespace
}  // namespace tarn
