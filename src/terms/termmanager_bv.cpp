// Bit-vector operators and the conversions between integers and bit-vectors. Each family is a
// creation cache and a recogniser table written together (SymbolFamily); constructors take
// the width from their first bit-vector argument and leave every other check to make_term.
#include <string>

#include "terms/termmanager.h"

namespace tarn {

namespace {

enum class BvResult { same, boolean, bit, integer };

// One row describes an operator for every width: all its arguments are bit-vectors of the width w,
// and result tells how the return type follows from w. For example, bvult at width 8 takes two
// 8-bit vectors and returns a boolean, while bvcomp returns a 1-bit vector.
struct BvWidthOp {
    const char* name;
    std::uint64_t arity;
    BvResult result;
};

// Indexed by TermManager::bv_width_slot; INT_TO_BV has its own shape (Int -> BV(w)).
const BvWidthOp bv_width_ops[23] = {
    {"bvnot", 1, BvResult::same},      {"bvand", 2, BvResult::same},
    {"bvor", 2, BvResult::same},       {"bvxor", 2, BvResult::same},
    {"bvult", 2, BvResult::boolean},   {"bvslt", 2, BvResult::boolean},
    {"bvule", 2, BvResult::boolean},   {"bvsle", 2, BvResult::boolean},
    {"bvcomp", 2, BvResult::bit},      {"bvneg", 1, BvResult::same},
    {"bvadd", 2, BvResult::same},      {"bvsub", 2, BvResult::same},
    {"bvmul", 2, BvResult::same},      {"bvudiv", 2, BvResult::same},
    {"bvsdiv", 2, BvResult::same},     {"bvurem", 2, BvResult::same},
    {"bvsrem", 2, BvResult::same},     {"bvlshl", 2, BvResult::same},
    {"bvlshr", 2, BvResult::same},     {"bvashr", 2, BvResult::same},
    {"ubv2int", 1, BvResult::integer}, {"sbv2int", 1, BvResult::integer},
    {"int2bv", 1, BvResult::same},
};

// Indexed by TermManager::bv_index1_slot.
const char* const bv_index1_names[4] = {"bvrol", "bvror", "bvzext", "bvsext"};

}  // namespace

// Every width computed by addition goes through here, so an oversized sum is refused rather than
// wrapped.
std::uint64_t TermManager::bv_width_sum(std::uint64_t a, std::uint64_t b) const {
    // Testing a first keeps max_width - a from wrapping below zero, and comparing b with that
    // remainder avoids computing a + b before it is known to fit. With a limit of 100, a = 60 and
    // b = 50 fail because 50 > 40.
    if (a > max_width || b > max_width - a) {
        throw error("bit-vector width too large: " + std::to_string(a) + " + " + std::to_string(b) +
                    " (max is " + std::to_string(max_width) + ")");
    }
    return a + b;
}

// Returns the one symbol for this tag and width, creating it on first use. The same slot selects
// both the family and the operator row, so the table order and bv_width_slot must change together.
Symbol const* TermManager::make_bv_symbol(SymbolTag::tag tag, std::uint64_t w) {
    WidthFamily& fam = bv_width_families[bv_width_slot(tag)];
    if (Symbol const* s = fam.find(w)) {
        return s;
    }
    const BvWidthOp& op = bv_width_ops[bv_width_slot(tag)];
    Type const* bv = get_bv_type(w);
    Type const* t;
    // The row for INT_TO_BV supplies only the name; its arity and result are not read, because the
    // argument is an integer and w is the width of the result.
    if (tag == SymbolTag::INT_TO_BV) {
        t = make_function_type_unchecked({int_type, bv});
    } else {
        Type const* result = bv;
        if (op.result == BvResult::boolean) {
            result = bool_type;
        } else if (op.result == BvResult::bit) {
            result = get_bv_type(1);
        } else if (op.result == BvResult::integer) {
            result = int_type;
        }
        t = op.arity == 1 ? make_function_type_unchecked({bv, result})
                          : make_function_type_unchecked({bv, bv, result});
    }
    Symbol const* s = add_family_symbol(std::string(op.name) + "_" + std::to_string(w), t, tag);
    // Registering the symbol makes later calls find it by width and lets the recognisers get the
    // width back from the symbol.
    fam.add(s, w);
    return s;
}

// Rotations keep the width and extensions add amount to it. Zero-extending 8 bits by 4 gives
// bvzext_4_8, which maps an 8-bit vector to a 12-bit one.
Symbol const* TermManager::make_bv_index_symbol(SymbolTag::tag tag, std::uint64_t amount,
                                                std::uint64_t w) {
    Index1Family& fam = bv_index1_families[bv_index1_slot(tag)];
    // The amount comes first in the key and in the name, matching the order in which
    // is_bv_index_symbol returns the two values.
    BVIndex1 key{amount, w};
    if (Symbol const* s = fam.find(key)) {
        return s;
    }
    Type const* bv = get_bv_type(w);
    bool extend = (tag == SymbolTag::BV_ZEXT || tag == SymbolTag::BV_SEXT);
    Type const* result = extend ? get_bv_type(bv_width_sum(w, amount)) : bv;
    Type const* t = make_function_type_unchecked({bv, result});
    Symbol const* s = add_family_symbol(std::string(bv_index1_names[bv_index1_slot(tag)]) + "_" +
                                            std::to_string(amount) + "_" + std::to_string(w),
                                        t, tag);
    fam.add(s, key);
    return s;
}

Symbol const* TermManager::make_bv_concat_symbol(std::uint64_t w1, std::uint64_t w2) {
    Index2Family& fam = bv_index2_families[bv_index2_slot(SymbolTag::BV_CONCAT)];
    // The sum is part of the key, so it is computed before the lookup, and a pair of widths that
    // is too large throws before the family is searched.
    std::uint64_t sum = bv_width_sum(w1, w2);
    BVIndex2 key{w1, w2, sum};
    if (Symbol const* s = fam.find(key)) {
        return s;
    }
    Type const* a = get_bv_type(w1);
    Type const* b = get_bv_type(w2);
    Type const* t = make_function_type_unchecked({a, b, get_bv_type(sum)});
    Symbol const* s = add_family_symbol("bvconcat_" + std::to_string(w1) + "_" + std::to_string(w2),
                                        t, SymbolTag::BV_CONCAT);
    fam.add(s, key);
    return s;
}

namespace {

// Shared by the term and symbol constructors so that both report an empty range such as [3:5] with
// the same message.
[[noreturn]] void throw_empty_extract(std::uint64_t high, std::uint64_t low) {
    throw Exception("bv extraction of an empty range: [" + std::to_string(high) + ":" +
                        std::to_string(low) + "]",
                    true);
}

}  // namespace

Symbol const* TermManager::make_bv_extract_symbol(std::uint64_t high, std::uint64_t low,
                                                  std::uint64_t w) {
    Index2Family& fam = bv_index2_families[bv_index2_slot(SymbolTag::BV_EXTRACT)];
    BVIndex2 key{high, low, w};
    if (Symbol const* s = fam.find(key)) {
        return s;
    }
    // high - low + 1 would wrap for an empty range.
    if (high < low) {
        throw_empty_extract(high, low);
    }
    Type const* arg = get_bv_type(w);
    // Both ends are included, so [7:4] gives 7 - 4 + 1 = 4 bits. Adding the 1 through bv_width_sum
    // also catches a range whose size exceeds the maximum width.
    Type const* t = make_function_type_unchecked({arg, get_bv_type(bv_width_sum(high - low, 1))});
    Symbol const* s = add_family_symbol(
        "bvextract_" + std::to_string(high) + "_" + std::to_string(low) + "_" + std::to_string(w),
        t, SymbolTag::BV_EXTRACT);
    fam.add(s, key);
    return s;
}

// ------------------------------------------------------------------ terms

std::uint64_t TermManager::bv_width_of(Term_ const* t, bool hyphen) const {
    std::uint64_t w;
    // w is written only when the type is a bit-vector, so it may be returned only after this test
    // has passed.
    if (!is_bv_type(output_type(t), &w)) {
        // hyphen chooses between two spellings of the message and has no other effect.
        throw error("type error. term " + t->to_shallow_str() +
                    (hyphen ? " is not a bit-vector" : " is not a bit vector"));
    }
    return w;
}

Term_ const* TermManager::make_bv_unary(SymbolTag::tag tag, Term_ const* t, const char* ctx) {
    Symbol const* s = make_bv_symbol(tag, bv_width_of(t, true));
    return make_unary(s, t, ctx);
}

// Only a decides which symbol is used: if a has 8 bits, bvadd_8 is chosen, and its type requires 8
// bits of b as well.
Term_ const* TermManager::make_bv_binary(SymbolTag::tag tag, Term_ const* a, Term_ const* b,
                                         const char* ctx) {
    Symbol const* s = make_bv_symbol(tag, bv_width_of(a, false));
    return make_bin(s, a, b, ctx);
}

Term_ const* TermManager::make_bv_indexed(SymbolTag::tag tag, std::uint64_t amount, Term_ const* t,
                                          const char* ctx) {
    Symbol const* s = make_bv_index_symbol(tag, amount, bv_width_of(t, true));
    return make_unary(s, t, ctx);
}

Term_ const* TermManager::make_int_from_sbv(Term_ const* t) {
    Symbol const* s = make_bv_symbol(SymbolTag::INT_FROM_SBV, bv_width_of(t, false));
    return make_unary(s, t, "make_int_fromsbv");
}

Term_ const* TermManager::make_int_from_ubv(Term_ const* t) {
    Symbol const* s = make_bv_symbol(SymbolTag::INT_FROM_UBV, bv_width_of(t, false));
    return make_unary(s, t, "make_int_fromubv");
}

// The argument is an integer and carries no width, so the caller has to supply the width of the
// result.
Term_ const* TermManager::make_int_to_bv(std::uint64_t w, Term_ const* t) {
    return make_unary(make_int_to_bv_symbol(w), t, "make_int_to_bv");
}

Term_ const* TermManager::make_bv_concat(Term_ const* a, Term_ const* b) {
    std::uint64_t wa = bv_width_of(a, false);
    std::uint64_t wb = bv_width_of(b, false);
    // The widths are passed in argument order, because widths 8 and 16 need a different symbol
    // from 16 and 8 although both results have 24 bits.
    return make_bin(make_bv_concat_symbol(wa, wb), a, b, "make_bv_concat");
}

Term_ const* TermManager::make_bv_extract(std::uint64_t high, std::uint64_t low, Term_ const* t) {
    // An empty range is reported before the term is looked at, so this error wins even if t is not
    // a bit-vector.
    if (high < low) {
        throw_empty_extract(high, low);
    }
    std::uint64_t w = bv_width_of(t, true);
    // Bits count from 0, so the highest valid position is w - 1. Since low <= high is already
    // known, this one test bounds both ends: [8:0] on 8 bits is refused and [7:0] is accepted.
    if (high >= w) {
        throw Exception("range too large in bv extraction. arg has width " + std::to_string(w) +
                            ", but range is [" + std::to_string(high) + ":" + std::to_string(low) +
                            "]",
                        true);
    }
    return make_unary(make_bv_extract_symbol(high, low, w), t, "make_bv_extract");
}

// ------------------------------------------------------------------ recognisers

bool TermManager::is_bv_index_symbol(SymbolTag::tag tag, Symbol const* s, std::uint64_t* amount,
                                     std::uint64_t* w) const {
    // Each tag has its own table, so a rotate-left symbol is not found when asked for as
    // rotate-right. On failure the outputs keep their old values.
    BVIndex1 const* k = bv_index1_families[bv_index1_slot(tag)].key_of(s);
    if (!k) {
        return false;
    }
    if (amount) {
        *amount = k->amount;
    }
    if (w) {
        *w = k->width;
    }
    return true;
}

bool TermManager::is_bv_concat(Symbol const* s, std::uint64_t* w1, std::uint64_t* w2) const {
    // Concat and extract share the key type but use its fields differently: here i and j are the
    // argument widths and k is their sum, which is not reported.
    BVIndex2 const* k = bv_index2_families[bv_index2_slot(SymbolTag::BV_CONCAT)].key_of(s);
    if (!k) {
        return false;
    }
    if (w1) {
        *w1 = k->i;
    }
    if (w2) {
        *w2 = k->j;
    }
    return true;
}

bool TermManager::is_bv_extract(Symbol const* s, std::uint64_t* high, std::uint64_t* low,
                                std::uint64_t* w) const {
    // For extract, i and j are the upper and lower positions and k is the width of the argument,
    // not of the result.
    BVIndex2 const* k = bv_index2_families[bv_index2_slot(SymbolTag::BV_EXTRACT)].key_of(s);
    if (!k) {
        return false;
    }
    if (high) {
        *high = k->i;
    }
    if (low) {
        *low = k->j;
    }
    if (w) {
        *w = k->k;
    }
    return true;
}

}  // namespace tarn
