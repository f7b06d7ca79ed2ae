// Floating-point operators: twenty families keyed by one format and seven conversion families
// keyed by a pair of formats (a bit-vector side written as exponent width 0). The format of a
// term is read from the format-of-type table, never parsed from a name.
#include <string>

#include "terms/termmanager.h"

namespace tarn {

namespace {

// Each FP position of a shape stands for the same (e, m) format, so one type per shape is enough
// once the format is known. Conversions, which can join two formats, do not use shapes:
// make_fp_conv_symbol composes their types itself.
enum FpShape {
    FP_FP_BOOL,      // (FP, FP) -> Bool
    FP_FP_FP,        // (FP, FP) -> FP
    RM_FP_FP_FP,     // (RM, FP, FP) -> FP
    FP_FP_UNARY,     // (FP) -> FP
    RM_FP_FP_UNARY,  // (RM, FP) -> FP
    FP_BOOL,         // (FP) -> Bool
};

// One row of the operator table: the stem of the symbol name and the shape of its type.
// make_fp_symbol uses one slot number for both the row and the symbol family, so the rows must
// stay in slot order; a swapped row would give a tag the name and type of another operator.
struct FpOp {
    const char* name;
    FpShape shape;
};

// Indexed by TermManager::fp_format_slot.
const FpOp fp_format_ops[20] = {
    {"fpeq", FP_FP_BOOL},
    {"fplt", FP_FP_BOOL},
    {"fple", FP_FP_BOOL},
    {"fpneg", FP_FP_UNARY},
    {"fpadd", RM_FP_FP_FP},
    {"fpsub", RM_FP_FP_FP},
    {"fpmul", RM_FP_FP_FP},
    {"fpdiv", RM_FP_FP_FP},
    {"fpsqrt", RM_FP_FP_UNARY},
    {"fpabs", FP_FP_UNARY},
    {"fpmin", FP_FP_FP},
    {"fpmax", FP_FP_FP},
    {"fproundtoint", RM_FP_FP_UNARY},
    {"fpisnan", FP_BOOL},
    {"fpisinf", FP_BOOL},
    {"fpiszero", FP_BOOL},
    {"fpissubnormal", FP_BOOL},
    {"fpisnormal", FP_BOOL},
    {"fpisneg", FP_BOOL},
    {"fpispos", FP_BOOL},
};

// Indexed by TermManager::fp_cast_slot.
const char* const fp_cast_names[7] = {"fpcast_",  "fpfromsbv_", "fpfromubv_",   "fptosbv_",
                                      "fptoubv_", "fpasbv_",    "fpfromieeebv_"};

// Writes the separator before the number, so indices can be chained: "fpadd" followed by 8 and 23
// becomes "fpadd_8_23".
void append_index(std::string& s, std::uint64_t v) {
    s += '_';
    s += std::to_string(v);
}

}  // namespace

// Returns the one symbol of this operator for the format (e, m), creating it on first request. The
// tag must belong to the twenty single-format operators, since its slot indexes both the family
// array and the name table.
Symbol const* TermManager::make_fp_symbol(SymbolTag::tag tag, std::uint64_t e, std::uint64_t m) {
    FormatFamily& fam = fp_format_families[fp_format_slot(tag)];
    IEEEFloat::format key(e, m);
    // A hit returns before any type or name is built, so repeated requests for a format yield the
    // same symbol.
    if (Symbol const* s = fam.find(key)) {
        return s;
    }
    const FpOp& op = fp_format_ops[fp_format_slot(tag)];
    Type const* fp = get_fp_type(e, m);
    Type const* t = nullptr;
    // The type lists the arguments first and the result last. For fpadd the shape is RM_FP_FP_FP,
    // giving a rounding mode, two operands and an FP result; for fpeq it is two operands and Bool.
    switch (op.shape) {
        case FP_FP_BOOL:
            t = make_function_type_unchecked({fp, fp, bool_type});
            break;
        case FP_FP_FP:
            t = make_function_type_unchecked({fp, fp, fp});
            break;
        case RM_FP_FP_FP:
            t = make_function_type_unchecked({fprounding_type, fp, fp, fp});
            break;
        case FP_FP_UNARY:
            t = make_function_type_unchecked({fp, fp});
            break;
        case RM_FP_FP_UNARY:
            t = make_function_type_unchecked({fprounding_type, fp, fp});
            break;
        case FP_BOOL:
            t = make_function_type_unchecked({fp, bool_type});
            break;
    }
    std::string name = op.name;
    append_index(name, e);
    append_index(name, m);
    Symbol const* s = add_family_symbol(name, t, tag);
    // Without this entry the next request for the same format would miss the family and try to add
    // a second symbol of the same name.
    fam.add(s, key);
    return s;
}

// Conversion counterpart of make_fp_symbol. The key holds source and destination together, so
// casts from one source format to two different targets are separate symbols.
Symbol const* TermManager::make_fp_conv_symbol(SymbolTag::tag tag, const FPFormatCast& key) {
    CastFamily& fam = fp_cast_families[fp_cast_slot(tag)];
    if (Symbol const* s = fam.find(key)) {
        return s;
    }
    // Both sides are made before the function type is composed in the type buffer.
    bool from_bv = (tag == SymbolTag::FP_FROM_SBV || tag == SymbolTag::FP_FROM_UBV ||
                    tag == SymbolTag::FP_FROM_IEEEBV);
    bool to_bv = (tag == SymbolTag::FP_TO_SBV || tag == SymbolTag::FP_TO_UBV ||
                  tag == SymbolTag::FP_AS_IEEEBV);
    // A bit-vector side keeps its width in the mantissa field. The FP_AS_IEEEBV key {8, 23, 0, 32}
    // therefore gives FP(8, 23) as source and a 32-bit vector as destination.
    Type const* src = from_bv ? get_bv_type(key.src_mant) : get_fp_type(key.src_exp, key.src_mant);
    Type const* dst = to_bv ? get_bv_type(key.dst_mant) : get_fp_type(key.dst_exp, key.dst_mant);
    // The two conversions that only reinterpret bits have nothing to round, so their symbols take
    // one argument; the other five take the rounding mode first.
    bool rounded = (tag != SymbolTag::FP_AS_IEEEBV && tag != SymbolTag::FP_FROM_IEEEBV);
    Type const* t = rounded ? make_function_type_unchecked({fprounding_type, src, dst})
                            : make_function_type_unchecked({src, dst});
    // The stems already end in an underscore and append_index adds another, so a cast from (8, 23)
    // to (11, 52) is named "fpcast__8_23_11_52". A bit-vector side contributes its width alone:
    // "fpasbv__8_23_32".
    std::string name = fp_cast_names[fp_cast_slot(tag)];
    if (!from_bv) {
        append_index(name, key.src_exp);
    }
    append_index(name, key.src_mant);
    if (!to_bv) {
        append_index(name, key.dst_exp);
    }
    append_index(name, key.dst_mant);
    Symbol const* s = add_family_symbol(name, t, tag);
    fam.add(s, key);
    return s;
}

Symbol const* TermManager::make_fp_as_ieeebv_symbol(std::uint64_t e, std::uint64_t m) {
    // The sizes are checked before e + m + 1 is formed. That sum is one sign bit plus exponent and
    // mantissa: 8 + 23 + 1 = 32.
    check_fp_size(e, m);
    return make_fp_conv_symbol(SymbolTag::FP_AS_IEEEBV, FPFormatCast{e, m, 0, e + m + 1});
}

Symbol const* TermManager::make_fp_from_ieeebv_symbol(std::uint64_t e, std::uint64_t m) {
    check_fp_size(e, m);
    return make_fp_conv_symbol(SymbolTag::FP_FROM_IEEEBV, FPFormatCast{0, e + m + 1, e, m});
}

// ------------------------------------------------------------------ terms

IEEEFloat::format TermManager::fp_format_of(Term_ const* t) const {
    IEEEFloat::format f;
    // On success is_fp_type has filled both widths of f in place; a term of another sort throws,
    // so callers need no check of their own.
    if (!is_fp_type(output_type(t), &f.exp_width, &f.mant_width)) {
        throw error("type error. term " + t->to_shallow_str() + " is not a FP");
    }
    return f;
}

// The symbol is chosen from the format of a alone; b has no say in it and is simply passed on with
// ctx to make_bin.
Term_ const* TermManager::make_fp_binary(SymbolTag::tag tag, Term_ const* a, Term_ const* b,
                                         const char* ctx) {
    IEEEFloat::format f = fp_format_of(a);
    return make_bin(make_fp_symbol(tag, f.exp_width, f.mant_width), a, b, ctx);
}

// Serves both unary shapes. rm must be null for operators such as fpneg and fpabs, and given for
// fpsqrt and fproundtoint, because the symbol's type is fixed by the tag and not by rm.
Term_ const* TermManager::make_fp_unary(SymbolTag::tag tag, Term_ const* rm, Term_ const* t,
                                        const char* ctx) {
    IEEEFloat::format f = fp_format_of(t);
    Symbol const* s = make_fp_symbol(tag, f.exp_width, f.mant_width);
    if (rm) {
        return make_bin(s, rm, t, ctx);
    }
    return make_unary(s, t, ctx);
}

// As in make_fp_binary, the first operand a decides the format; the rounding mode carries none.
Term_ const* TermManager::make_fp_rounded(SymbolTag::tag tag, Term_ const* rm, Term_ const* a,
                                          Term_ const* b, const char* ctx) {
    IEEEFloat::format f = fp_format_of(a);
    return make_ternary(make_fp_symbol(tag, f.exp_width, f.mant_width), rm, a, b, ctx);
}

// A null rm builds a one-argument application, which matches only the symbols of FP_AS_IEEEBV and
// FP_FROM_IEEEBV.
Term_ const* TermManager::make_fp_conv_term(Symbol const* s, Term_ const* rm, Term_ const* t,
                                            const char* ctx) {
    return rm ? make_bin(s, rm, t, ctx) : make_unary(s, t, ctx);
}

// Only the target format is passed in; the source format is read from t, so the two cannot
// disagree.
Term_ const* TermManager::make_fp_cast(std::uint64_t e2, std::uint64_t m2, Term_ const* rm,
                                       Term_ const* t) {
    IEEEFloat::format f = fp_format_of(t);
    Symbol const* s = make_fp_cast_symbol(f.exp_width, f.mant_width, e2, m2);
    return make_fp_conv_term(s, rm, t, "make_fp_cast");
}

namespace {

// The text in what is appended directly to the term, so it must begin with a space.
[[noreturn]] void throw_not_bv(Term_ const* t, const char* what) {
    throw TermManager::error("type error. term " + t->to_shallow_str() + what);
}

}  // namespace

// The source width comes from the sort of t, while e and m describe the result. Signedness lies
// only in the choice of symbol, as a bit-vector sort does not record it.
Term_ const* TermManager::make_fp_from_sbv(std::uint64_t e, std::uint64_t m, Term_ const* rm,
                                           Term_ const* t) {
    std::uint64_t w;
    if (!is_bv_type(output_type(t), &w)) {
        throw_not_bv(t, " is not a BV");
    }
    return make_fp_conv_term(make_fp_from_sbv_symbol(w, e, m), rm, t, "make_fp_from_sbv");
}

Term_ const* TermManager::make_fp_from_ubv(std::uint64_t e, std::uint64_t m, Term_ const* rm,
                                           Term_ const* t) {
    std::uint64_t w;
    if (!is_bv_type(output_type(t), &w)) {
        throw_not_bv(t, " is not a BV");
    }
    return make_fp_conv_term(make_fp_from_ubv_symbol(w, e, m), rm, t, "make_fp_from_ubv");
}

// Here w is the width of the result, and the source format comes from t.
Term_ const* TermManager::make_fp_to_sbv(std::uint64_t w, Term_ const* rm, Term_ const* t) {
    IEEEFloat::format f = fp_format_of(t);
    Symbol const* s = make_fp_to_sbv_symbol(f.exp_width, f.mant_width, w);
    return make_fp_conv_term(s, rm, t, "make_fp_to_sbv");
}

Term_ const* TermManager::make_fp_to_ubv(std::uint64_t w, Term_ const* rm, Term_ const* t) {
    IEEEFloat::format f = fp_format_of(t);
    Symbol const* s = make_fp_to_ubv_symbol(f.exp_width, f.mant_width, w);
    return make_fp_conv_term(s, rm, t, "make_fp_to_ubv");
}

Term_ const* TermManager::make_fp_as_ieeebv(Term_ const* t) {
    IEEEFloat::format f = fp_format_of(t);
    Symbol const* s = make_fp_as_ieeebv_symbol(f.exp_width, f.mant_width);
    return make_fp_conv_term(s, nullptr, t, "make_fp_as_ieeebv");
}

// The width of t must be exactly e + m + 1: for (8, 23) a 32-bit term is accepted and a 31-bit one
// throws.
Term_ const* TermManager::make_fp_from_ieeebv(std::uint64_t e, std::uint64_t m, Term_ const* t) {
    check_fp_size(e, m);
    std::uint64_t w;
    if (!is_bv_type(output_type(t), &w) || w != e + m + 1) {
        throw_not_bv(t, " is not of the correct BV type");
    }
    return make_fp_conv_term(make_fp_from_ieeebv_symbol(e, m), nullptr, t, "make_fp_from_ieeebv");
}

// ------------------------------------------------------------------ recognisers

bool TermManager::is_fp_cast(Symbol const* s, std::uint64_t* e1, std::uint64_t* m1,
                             std::uint64_t* e2, std::uint64_t* m2) const {
    // Recognition asks the family for the key stored with s and never looks at its name. On a miss
    // the outputs stay untouched; on a hit null outputs are skipped.
    FPFormatCast const* k = fp_cast_families[fp_cast_slot(SymbolTag::FP_CAST)].key_of(s);
    if (!k) {
        return false;
    }
    if (e1) {
        *e1 = k->src_exp;
    }
    if (m1) {
        *m1 = k->src_mant;
    }
    if (e2) {
        *e2 = k->dst_exp;
    }
    if (m2) {
        *m2 = k->dst_mant;
    }
    return true;
}

// The tag selects the family searched, so a symbol of the signed conversion is not recognised
// under the unsigned tag. The width is read back from the source mantissa field.
bool TermManager::is_fp_from_bv(SymbolTag::tag tag, Symbol const* s, std::uint64_t* w,
                                std::uint64_t* e, std::uint64_t* m) const {
    FPFormatCast const* k = fp_cast_families[fp_cast_slot(tag)].key_of(s);
    if (!k) {
        return false;
    }
    if (w) {
        *w = k->src_mant;
    }
    if (e) {
        *e = k->dst_exp;
    }
    if (m) {
        *m = k->dst_mant;
    }
    return true;
}

// Mirror of is_fp_from_bv: the format is on the source side and the width in the destination
// mantissa field.
bool TermManager::is_fp_to_bv(SymbolTag::tag tag, Symbol const* s, std::uint64_t* e,
                              std::uint64_t* m, std::uint64_t* w) const {
    FPFormatCast const* k = fp_cast_families[fp_cast_slot(tag)].key_of(s);
    if (!k) {
        return false;
    }
    if (e) {
        *e = k->src_exp;
    }
    if (m) {
        *m = k->src_mant;
    }
    if (w) {
        *w = k->dst_mant;
    }
    return true;
}

}  // namespace tarn
