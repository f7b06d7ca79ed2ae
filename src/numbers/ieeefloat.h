// IEEEFloat: one exact IEEE-754 binary value (number, infinity or NaN) of any exponent width e
// and significand width s (without the hidden bit), plus the rounding mode that operations on it
// use when it is the left operand.
//
// binary32 (8, 23) and binary64 (11, 52) live in a machine word and are computed by `swflt`;
// every other format holds its bit pattern (sign at bit e+s, exponent field at bits s..e+s-1,
// significand field at bits 0..s-1) as an owned heap QNumber and is computed exactly on
// integers, rounded once. Every public creator ends in the best representation of its format.
// Every NaN an operation creates is the canonical NaN (sign 1, exponent all ones, significand 1);
// general-format arithmetic passes NaN operands through unchanged.
//
// Operands of a binary operation or comparison must share a format. Not reentrant: the
// general-format routines share module-wide scratch integers.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>

#include "numbers/numbers.h"
#include "util/exception.h"
#include "util/hash.h"

namespace tarn {

class IEEEFloat {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    struct format {
        uint64_t exp_width;   // e
        uint64_t mant_width;  // s, without the hidden bit

        format() : exp_width(0), mant_width(0) {}
        format(uint64_t e, uint64_t s) : exp_width(e), mant_width(s) {}
        QNumber bias() const;          // 2^(e-1) - 1
        QNumber max_exponent() const;  // 2^e - 1, the exponent field of infinities and NaNs
        QNumber max_mantissa() const;  // 2^s - 1
        bool operator==(const format& o) const {
            return exp_width == o.exp_width && mant_width == o.mant_width;
        }
        bool operator!=(const format& o) const { return !(*this == o); }
    };

    // 0 to nearest (ties to even), 1 toward zero, 2 toward +infinity, 3 toward -infinity.
    // The bit-blasters' two-bit mode words use the same numbers.
    using rounding_mode = uint32_t;
    static constexpr rounding_mode ROUND_NEAREST_EVEN = 0;
    static constexpr rounding_mode ROUND_TOWARD_ZERO = 1;
    static constexpr rounding_mode ROUND_TOWARD_POSITIVE = 2;
    static constexpr rounding_mode ROUND_TOWARD_NEGATIVE = 3;

    enum Repr : uint32_t { REPR_BINARY32 = 0, REPR_BINARY64 = 1, REPR_GENERAL = 2 };

    // Total order on patterns: NaNs, -inf, negatives, -0, +0, positives, +inf.
    struct Packed {
        const IEEEFloat* val;
        explicit Packed(const IEEEFloat* v) : val(v) {}
        bool operator<(const Packed& o) const;
        bool operator==(const Packed& o) const;  // equal patterns (-0 != +0)
    };

    // The empty value: format (0, 0), mode 0, pattern 0.
    IEEEFloat() : rounding(0), repr(REPR_BINARY32) { bits.f64 = 0; }
    // +0 of the format in its best representation; the mode keeps its low 30 bits.
    IEEEFloat(const format& f, rounding_mode m);
    // +0 of the format held in the given representation.
    IEEEFloat(const format& f, Repr r, rounding_mode m);
    IEEEFloat(const IEEEFloat& o);
    IEEEFloat(IEEEFloat&& o) noexcept;
    IEEEFloat& operator=(const IEEEFloat& o);
    IEEEFloat& operator=(IEEEFloat&& o) noexcept;
    ~IEEEFloat() {
        if (repr == REPR_GENERAL) delete bits.gen;
    }

    static Repr get_best_repr(const format& f);
    // Moves the pattern into representation r: out of the general one into the matching
    // standard word, or (r = REPR_GENERAL) from a word into a heap integer.
    void self_specialize_repr(Repr r);

    const format& get_format() const { return fmt; }
    rounding_mode get_rounding_mode() const { return rounding; }
    void set_rounding_mode(rounding_mode m) { rounding = m & MODE_MASK; }
    Repr get_repr() const { return Repr(repr); }

    // --- sign and classification --------------------------------------------------------------
    bool get_sign() const;  // true = negative, also for zeros and NaNs
    void set_sign(bool negative);
    void self_neg();  // flips the sign; a NaN is left unchanged
    bool is_zero() const;
    bool is_subnormal() const;
    bool is_inf() const;
    bool is_nan() const;
    bool is_normal() const { return !is_inf() && !is_nan() && !is_zero() && !is_subnormal(); }

    // --- patterns and special values ----------------------------------------------------------
    QNumber get_bits() const;  // the pattern as a non-negative integer
    // The value of a pattern (mode 0); any NaN pattern gives the canonical NaN.
    static IEEEFloat from_bits(const QNumber& bits, const format& f);
    void self_nan();  // the canonical NaN of the format
    void self_inf(bool negative);
    void self_zero(bool negative);
    static IEEEFloat max_value(const format& f);            // largest finite, mode 0
    static IEEEFloat max_subnormal_value(const format& f);  // pattern 2^s - 1, mode 0
    // The pattern of a binary32 or binary64 value as a machine word, and its inverse (a NaN
    // pattern becomes the canonical NaN); never for the general representation.
    uint64_t get_word() const {
        assert(repr != REPR_GENERAL);
        return repr == REPR_BINARY32 ? bits.f32 : bits.f64;
    }
    void set_word(uint64_t w);

    // --- neighbours ---------------------------------------------------------------------------
    // Next value of the format in numeric order (toward +inf when up); NaNs stay, zeros go to
    // the smallest subnormal of the direction's sign, infinities step inward only.
    void next_representable(bool up);
    // One step in the order of Packed (toward +inf when up), on the raw pattern.
    void packed_next(bool up);

    // --- arithmetic: correctly rounded in this value's mode; this is the left operand --------
    IEEEFloat& operator+=(const IEEEFloat& o);
    IEEEFloat& operator-=(const IEEEFloat& o);
    IEEEFloat& operator*=(const IEEEFloat& o);
    IEEEFloat& operator/=(const IEEEFloat& o);
    void sqrt();
    // Converts to another format, rounding in this value's mode; on error nothing changes.
    void set_format(const format& f);

    // --- conversions and text -----------------------------------------------------------------
    // The exact rational value; throws on NaN and infinities.
    QNumber to_number() const;
    // The integer the value rounds to in its mode (0 for zeros, NaN, infinities); with w > 0 the
    // magnitude is reduced modulo 2^w and the sign kept.
    QNumber to_integer(unsigned long w) const;
    // The value of the format nearest to q under mode (rounded once).
    static IEEEFloat from_number(const QNumber& q, const format& f, rounding_mode mode);
    // "[e:s]" + value + "{sign_exponent_significand}"; never throws.
    std::string to_str() const;
    // Shortest decimal that reads back (to nearest) as this value; no exponent notation.
    std::string to_float_str() const;

  private:
    static constexpr rounding_mode MODE_MASK = (1u << 30) - 1;

    format fmt;
    uint32_t rounding : 30;
    uint32_t repr : 2;
    union {
        uint32_t f32;
        uint64_t f64;
        QNumber* gen;
    } bits;

    friend bool operator<(const IEEEFloat& a, const IEEEFloat& b);
    friend bool operator<=(const IEEEFloat& a, const IEEEFloat& b);
    friend bool operator==(const IEEEFloat& a, const IEEEFloat& b);
    friend IEEEFloat round(const IEEEFloat& x);
    friend struct IEEEFloatGeneral;
};

// IEEE-754 ordered comparisons: false when either side is a NaN; -0 == +0.
bool operator<(const IEEEFloat& a, const IEEEFloat& b);
bool operator<=(const IEEEFloat& a, const IEEEFloat& b);
bool operator==(const IEEEFloat& a, const IEEEFloat& b);
// -1, 0 or 1 as a <, ==, > b; -2 when unordered.
int ieee_cmp(const IEEEFloat& a, const IEEEFloat& b);
// The value rounded to an integral value of its format in its own mode; a zero result keeps the
// argument's sign.
IEEEFloat round(const IEEEFloat& x);

// Formats key the term factory's tables: (e shl 32) OR s.
template <>
struct Hasher<IEEEFloat::format> {
    std::size_t operator()(const IEEEFloat::format& f) const {
        return (f.exp_width << 32) | f.mant_width;
    }
};

}  // namespace tarn
