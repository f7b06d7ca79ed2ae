// `fp::FpBvEncoder`: translates floating-point terms and atoms into bit-vector terms with the
// same meaning, so that a bit-vector engine can decide them. A term of sort FP(e, m) becomes a
// (1 + e + m)-bit vector in the IEEE-754 interchange layout (fraction low, then the biased
// exponent, sign on top), a rounding mode a 2-bit vector (0 nearest-even, 1 toward zero,
// 2 toward +inf, 3 toward -inf), an atom a Boolean term. There is one NaN pattern per format
// (sign 1, exponent all ones, fraction 0...01): every leaf is constrained to it when NaN and
// every circuit yields it, so equality of encodings is equality of values as bit patterns.
//
// Two modes: separate managers (the FP solvers: source terms are read from one manager, every
// encoding, fresh constant and side constraint is built in a private target manager) and one
// shared manager. The encoder owns its cache from source terms to encodings and a trail of the
// order in which they entered it, so an owner that backtracks can drop what it no longer uses.
// Fresh constants are named "." + "fp.r" / "fp.f" / "fp.bv" / "fp.i" + a counter that never
// goes back. Side constraints only define fresh constants; they never restrict source terms.
//
// Circuits are split over files by concern: core and traversal (fpbvencoder.cpp), unpacking,
// classification and comparisons (_compare), rounding and packing (_round), arithmetic
// (_arith), conversions, rounding to integral and min/max (_conv).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "numbers/ieeefloat.h"
#include "terms/symboltag.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class Logger;
class TerminationTest;

namespace fp {

// Number of bits of v (0 for 0): the width of the words that hold v.
inline std::uint64_t bitlen(std::uint64_t v) {
    std::uint64_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

class FpBvEncoder {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    enum FpComp { CMP_LT = 0, CMP_LE = 1, CMP_EQ = 2 };

    // Separate-manager mode: sources are read from `source`, encodings built in `target`.
    FpBvEncoder(TermManager* source, TermManager* target, Configuration::Theory::Fp* settings);
    // Shared-manager mode: one manager is source and target.
    FpBvEncoder(TermManager* manager, Configuration::Theory::Fp* settings);
    ~FpBvEncoder();
    FpBvEncoder(const FpBvEncoder&) = delete;
    FpBvEncoder& operator=(const FpBvEncoder&) = delete;

    // The encoding of t in the target manager. `side` receives (replacing its contents) the
    // side constraints of this call, which the caller asserts with the encoding. t goes on the
    // trail also when it was cached (then as a mark only). Throws Exception ("unsupported: ..."),
    // error, or the termination test's `terminated` (polled every few encodings); after a throw
    // the caller drops the call's encodings with retract_upto(t), since their side constraints
    // are lost.
    Term_ const* get_bv_encoding(Term_ const* t, std::vector<Term_ const*>* side);
    // The cached encoding of t, or null.
    Term_ const* get_cached(Term_ const* t) const;
    // Drops the encodings cached since t was last trailed, t's own only if that call cached it
    // (an earlier scope may own it). A t not on the trail changes nothing.
    void retract_upto(Term_ const* t);
    // The trail's length, and the retraction of every trail entry beyond length n.
    std::size_t trail_size() const { return trail.size(); }
    void retract_to(std::size_t n);
    // Moves the source bit-vector terms that got a fresh "fp.bv" constant since the last call
    // into out; false (out untouched) when there are none.
    bool get_new_bv_terms(std::vector<Term_ const*>& out);

    void set_logger(Logger* logger);
    void set_termination_test(TerminationTest const* test) { termination_test = test; }
    void set_debug_flag(bool on) { debug = on; }
    // Off when the owner has no way to share bits of bit-vector leaves with a bit-vector
    // engine: a conversion to FP from a non-numeral bit-vector then raises Exception.
    void set_bv_conversions_supported(bool on) { bv_conversions_supported = on; }

    // ---- circuit helpers (target manager) ---------------------------------------------------
    Term_ const* enc_bvbool(Term_ const* b);
    // A multiplexer of gates: a where c holds (Boolean) or is all ones (bit-vector), else b.
    Term_ const* enc_make_ite(Term_ const* c, Term_ const* a, Term_ const* b);
    // ite(c, a, b) as a fresh "fp.i" constant defined by two side constraints (or the term
    // the manager simplifies it to, when that is no if-then-else).
    Term_ const* enc_make_term_ite(Term_ const* c, Term_ const* a, Term_ const* b);
    // The value of the first true condition; the caller guarantees that one holds.
    Term_ const* enc_make_term_cond(const std::vector<Term_ const*>& conds,
                                    const std::vector<Term_ const*>& values);
    void debug_track_term(Term_ const* t, char const* name);

    // ---- unpacking, classification, comparisons ---------------------------------------------
    Term_ const* enc_get_exponent(Term_ const* x, IEEEFloat::format f, bool unbiased);
    Term_ const* enc_get_mantissa(Term_ const* x, IEEEFloat::format f, bool with_hidden);
    Term_ const* enc_is_nan(Term_ const* x, IEEEFloat::format f);
    Term_ const* enc_is_inf(Term_ const* x, IEEEFloat::format f);
    Term_ const* enc_fp_comparison(Term_ const* atom, FpComp kind);
    Term_ const* enc_fp_lt(Term_ const* a, Term_ const* b);

    // ---- rounding back end ------------------------------------------------------------------
    Term_ const* enc_do_rounding(Term_ const* rm, IEEEFloat::format f, Term_ const* nan,
                                 Term_ const* inf, Term_ const* sign, Term_ const* exponent,
                                 Term_ const* significand, unsigned long limit, bool extend);
    void enc_normalization_shift(IEEEFloat::format f, Term_ const** exponent,
                                 Term_ const** significand, unsigned long limit, bool extend);
    void enc_normalization_shift_const(IEEEFloat::format f, Term_ const** exponent,
                                       Term_ const** significand, unsigned long limit);
    void enc_normalization_shift_linear(IEEEFloat::format f, Term_ const** exponent,
                                        Term_ const** significand, unsigned long limit);
    void enc_normalization_shift_log(IEEEFloat::format f, Term_ const** exponent,
                                     Term_ const** significand);
    void enc_denormalization_shift(IEEEFloat::format f, Term_ const** exponent,
                                   Term_ const** significand);
    void enc_round_mantissa(Term_ const* rm, IEEEFloat::format f, Term_ const* sign,
                            Term_ const** exponent, Term_ const** significand,
                            Term_ const** correction, bool extend);
    void enc_round_exponent(IEEEFloat::format f, Term_ const* nan, Term_ const* significand,
                            Term_ const** exponent, Term_ const** inf, Term_ const** correction);
    Term_ const* enc_pack_and_bias(IEEEFloat::format f, Term_ const* nan, Term_ const* inf,
                                   Term_ const* sign, Term_ const* exponent,
                                   Term_ const* significand, Term_ const* correction);
    Term_ const* enc_add_sub_res_zero_sign(Term_ const* rm, IEEEFloat::format f, bool subtract,
                                           Term_ const* a, Term_ const* b);

    // ---- arithmetic and conversions ---------------------------------------------------------
    Term_ const* enc_add_sub(Term_ const* t, bool subtract);
    void enc_round_to_int(IEEEFloat::format f, Term_ const* rm, Term_ const* x, Term_ const** nan,
                          Term_ const** inf, Term_ const** sign, Term_ const** exponent,
                          Term_ const** significand);
    Term_ const* enc_to_bv(Term_ const* t, bool is_signed);

  private:
    using Encoder = Term_ const* (FpBvEncoder::*)(Term_ const*);
    using TermMap = hsh::HashMap<Term_ const*, Term_ const*>;

    void init(bool full);

    // ---- core (fpbvencoder.cpp) -------------------------------------------------------------
    Term_ const* encode_term(Term_ const* u);
    bool descends(Term_ const* u) const;
    Term_ const* fresh_constant(const char* prefix, int* counter, Type const* type);
    Term_ const* canonical_nan(IEEEFloat::format f);
    Term_ const* encode_rounding(Term_ const* u);
    Term_ const* encode_bv_constant(Term_ const* u);
    Term_ const* encode_bool_constant(Term_ const* u);
    Term_ const* encode_array_constant(Term_ const* u);
    Term_ const* encode_number(Term_ const* u);
    Term_ const* encode_constant(Term_ const* u);
    Term_ const* encode_unsupported(Term_ const* u);
    Term_ const* encode_equality(Term_ const* u);
    Term_ const* encode_generic(Term_ const* u);
    Term_ const* encode_term_ite(Term_ const* u);
    Term_ const* encode_array_read(Term_ const* u);
    Term_ const* encode_array_write(Term_ const* u);
    Term_ const* encode_array_const(Term_ const* u);
    // Shared mode: an encoded argument of FP sort turned back into an FP term.
    Term_ const* as_fp_argument(Term_ const* src_arg);
    // Raises "unsupported: " naming u, or a term of the script near u when u holds a
    // constant the solver made.
    [[noreturn]] void throw_unsupported(Term_ const* u);
    Term_ const* script_term_near(Term_ const* u) const;
    bool is_internal(Symbol const* s) const;
    bool holds_internal(Term_ const* t, hsh::HashMap<Term_ const*, bool>& memo) const;

    // ---- comparisons (fpbvencoder_compare.cpp) ----------------------------------------------
    Term_ const* encode_fp_equal(Term_ const* u);
    Term_ const* encode_lt(Term_ const* u);
    Term_ const* encode_le(Term_ const* u);
    Term_ const* encode_neg(Term_ const* u);
    Term_ const* encode_abs(Term_ const* u);
    Term_ const* encode_isnan(Term_ const* u);
    Term_ const* encode_isinf(Term_ const* u);
    Term_ const* encode_iszero(Term_ const* u);
    Term_ const* encode_issubnormal(Term_ const* u);
    Term_ const* encode_isnormal(Term_ const* u);
    Term_ const* encode_isneg(Term_ const* u);
    Term_ const* encode_ispos(Term_ const* u);
    Term_ const* encode_classify(Term_ const* u, SymbolTag::tag tag);
    Term_ const* compare_encoded(IEEEFloat::format f, Term_ const* a, Term_ const* b, FpComp kind);
    Term_ const* new_sign(Term_ const* u, bool negate);

    // ---- rounding (fpbvencoder_round.cpp) ---------------------------------------------------
    Term_ const* do_rounding(Term_ const* rm, IEEEFloat::format f, Term_ const* nan,
                             Term_ const* inf, Term_ const* sign, Term_ const* exponent,
                             Term_ const* significand, unsigned long limit, bool extend,
                             bool roomy);

    // ---- arithmetic (fpbvencoder_arith.cpp) -------------------------------------------------
    Term_ const* encode_add(Term_ const* u) { return enc_add_sub(u, false); }
    Term_ const* encode_sub(Term_ const* u) { return enc_add_sub(u, true); }
    Term_ const* encode_mul(Term_ const* u);
    Term_ const* encode_div(Term_ const* u);
    Term_ const* encode_sqrt(Term_ const* u);

    // ---- conversions (fpbvencoder_conv.cpp) -------------------------------------------------
    Term_ const* encode_cast(Term_ const* u);
    Term_ const* encode_from_sbv(Term_ const* u);
    Term_ const* encode_from_ubv(Term_ const* u);
    Term_ const* encode_from_ieeebv(Term_ const* u);
    Term_ const* encode_to_sbv(Term_ const* u) { return enc_to_bv(u, true); }
    Term_ const* encode_to_ubv(Term_ const* u) { return enc_to_bv(u, false); }
    Term_ const* encode_round_to_int(Term_ const* u);
    Term_ const* encode_min(Term_ const* u) { return enc_min_max(u, true); }
    Term_ const* encode_max(Term_ const* u) { return enc_min_max(u, false); }
    Term_ const* enc_min_max(Term_ const* u, bool is_min);
    Term_ const* enc_from_bv(Term_ const* u, bool is_signed);
    void check_bv_conversion(Term_ const* u);

    // ---- small builders over the target manager ---------------------------------------------
    std::uint64_t width(Term_ const* x) const;
    Term_ const* arg(Term_ const* u, std::size_t i) const;  // cached encoding of child i
    IEEEFloat::format format_of(Term_ const* src) const;    // format of a source FP term
    Term_ const* num(const QNumber& v, std::uint64_t w);
    Term_ const* num(std::uint64_t v, std::uint64_t w);
    Term_ const* num_signed(const QNumber& v, std::uint64_t w);  // two's complement
    Term_ const* ones(std::uint64_t w);
    Term_ const* zero(std::uint64_t w) { return num(std::uint64_t(0), w); }
    Term_ const* bit1() { return num(std::uint64_t(1), 1); }
    Term_ const* bit0() { return num(std::uint64_t(0), 1); }
    Term_ const* ext(std::uint64_t hi, std::uint64_t lo, Term_ const* x);
    Term_ const* bit(Term_ const* x, std::uint64_t i) { return ext(i, i, x); }
    Term_ const* zext(std::uint64_t n, Term_ const* x);
    Term_ const* sext(std::uint64_t n, Term_ const* x);
    // x brought to w bits by sign extension or by keeping its low bits.
    Term_ const* resize_signed(Term_ const* x, std::uint64_t w);
    Term_ const* resize_unsigned(Term_ const* x, std::uint64_t w);
    Term_ const* cat(Term_ const* a, Term_ const* b) { return tgt->make_bv_concat(a, b); }
    Term_ const* bnot(Term_ const* a) { return tgt->make_bv_not(a); }
    Term_ const* band(Term_ const* a, Term_ const* b) { return tgt->make_bv_and(a, b); }
    Term_ const* bor(Term_ const* a, Term_ const* b) { return tgt->make_bv_or(a, b); }
    Term_ const* add(Term_ const* a, Term_ const* b) { return tgt->make_bv_add(a, b); }
    Term_ const* sub(Term_ const* a, Term_ const* b) { return tgt->make_bv_sub(a, b); }
    Term_ const* neg(Term_ const* a) { return tgt->make_bv_neg(a); }
    Term_ const* comp(Term_ const* a, Term_ const* b) { return tgt->make_bv_comp(a, b); }
    Term_ const* shl(Term_ const* a, Term_ const* b) { return tgt->make_bv_lshl(a, b); }
    Term_ const* shr(Term_ const* a, Term_ const* b) { return tgt->make_bv_lshr(a, b); }
    Term_ const* eq(Term_ const* a, Term_ const* b) { return tgt->make_equal(a, b); }
    Term_ const* is1(Term_ const* b) { return enc_bvbool(b); }
    Term_ const* bool_to_bit(Term_ const* c) { return enc_make_term_ite(c, bit1(), bit0()); }
    bool is_rm(Term_ const* rm, int mode) const { return rm == rm_consts[mode]; }
    bool is_const_rm(Term_ const* rm) const;
    Term_ const* track(Term_ const* t, char const* name) {
        if (debug) debug_track_term(t, name);
        return t;
    }

    // ---- members ----------------------------------------------------------------------------
    TermManager* src;
    TermManager* tgt;
    bool separate;
    Logger* logger = nullptr;
    bool owns_logger = false;
    bool debug = false;
    TerminationTest const* termination_test = nullptr;
    // The traversal polls every poll_mask + 1 encodings, and before each costly operator.
    static constexpr unsigned poll_mask = 0xf;
    unsigned polls = 0;
    bool costly[SymbolTag::LAST + 1];
    Configuration::Theory::Fp* settings;
    Encoder dispatch[SymbolTag::LAST + 1];
    Term_ const* rm_consts[4];
    TermMap cache;
    std::vector<Term_ const*> side_constraints;
    TermMap ite_table;
    std::vector<Term_ const*> work;
    std::vector<Term_ const*> trail;
    // Per trail entry: whether its call cached the term (false for a mark of a cached term).
    std::vector<bool> trail_owned;
    std::ostringstream name_stream;
    int rm_counter = 1;
    int leaf_counter = 1;
    int ite_counter = 1;
    std::vector<Term_ const*> new_bv_terms;
    std::vector<Term_ const*> scratch_args;
    std::vector<Term_ const*> scratch_conds;  // arguments of enc_make_term_cond
    std::vector<Term_ const*> scratch_values;
    bool bv_conversions_supported = true;
};

// True when the circuits' word sizes (sized for the usual interchange formats) hold every
// intermediate value of format f: e <= m + 1 < 2^(e-1). Other formats get wider words.
bool has_standard_widths(IEEEFloat::format f);

}  // namespace fp
}  // namespace tarn
