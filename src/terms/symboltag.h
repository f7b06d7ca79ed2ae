// The numbered interpreted operators. Every dispatch table of the system (simplifier, rewrite
// rules, CNF conversion, model evaluation, bit-blasters, floating-point encoders) indexes by
// these numbers, so the numbering is a system-wide contract: values are consecutive from 0 to
// LAST, never reordered, and there is no sentinel member. The term manager records the tag of
// each interpreted symbol it declares; every other symbol answers UNKNOWN.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

struct SymbolTag {
    enum tag : std::uint32_t {
        UNKNOWN = 0,
        TRUE = 1,
        FALSE = 2,
        AND = 3,
        OR = 4,
        NOT = 5,
        IFF = 6,
        PLUS = 7,
        TIMES = 8,
        DIVIDE = 9,
        FLOOR = 10,
        LEQ = 11,
        EQ = 12,
        ITE = 13,
        INT_MOD_CONGR = 14,
        BV_CONCAT = 15,
        BV_EXTRACT = 16,
        BV_NOT = 17,
        BV_AND = 18,
        BV_OR = 19,
        BV_XOR = 20,
        BV_ULT = 21,
        BV_SLT = 22,
        BV_ULE = 23,
        BV_SLE = 24,
        BV_COMP = 25,
        BV_NEG = 26,
        BV_ADD = 27,
        BV_SUB = 28,
        BV_MUL = 29,
        BV_UDIV = 30,
        BV_SDIV = 31,
        BV_UREM = 32,
        BV_SREM = 33,
        BV_LSHL = 34,
        BV_LSHR = 35,
        BV_ASHR = 36,
        BV_ROL = 37,
        BV_ROR = 38,
        BV_ZEXT = 39,
        BV_SEXT = 40,
        ARRAY_READ = 41,
        ARRAY_WRITE = 42,
        ARRAY_CONST = 43,
        FP_EQ = 44,
        FP_LT = 45,
        FP_LE = 46,
        FP_NEG = 47,
        FP_ADD = 48,
        FP_SUB = 49,
        FP_MUL = 50,
        FP_DIV = 51,
        FP_SQRT = 52,
        FP_ABS = 53,
        FP_MIN = 54,
        FP_MAX = 55,
        FP_CAST = 56,
        FP_ROUND_TO_INT = 57,
        FP_FROM_SBV = 58,
        FP_FROM_UBV = 59,
        FP_TO_SBV = 60,
        FP_TO_UBV = 61,
        FP_AS_IEEEBV = 62,
        FP_ISNAN = 63,
        FP_ISINF = 64,
        FP_ISZERO = 65,
        FP_ISSUBNORMAL = 66,
        FP_ISNORMAL = 67,
        FP_ISNEG = 68,
        FP_ISPOS = 69,
        FP_FROM_IEEEBV = 70,
        INT_FROM_UBV = 71,
        INT_FROM_SBV = 72,
        INT_TO_BV = 73,
        PI = 74,
        EXP = 75,
        SIN = 76,
        LOG = 77,
        POW = 78,
        ASIN = 79,
        FORALL = 80,
        EXISTS = 81,
    };

    // The largest tag; a table indexed by tag has LAST + 1 entries.
    static constexpr std::uint32_t LAST = EXISTS;

    // "SymbolTag::" followed by the member name; the empty string for a value above LAST.
    static std::string to_str(tag t);
};

}  // namespace tarn
