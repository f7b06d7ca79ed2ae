// Software IEEE-754 binary32/binary64 arithmetic on raw bit patterns.
//
// Integer-only and bit-exact: no host floating-point instruction is used and every rounding
// operation takes its rounding mode as an argument, so results never depend on process-wide
// FPU state. The only state is the sticky exception-flag byte, which callers reset themselves.
// Invalid operations return the default NaN (sign 1, exponent all ones, fraction 1); note that
// its quiet bit is clear, so this unit's own test classifies it as signaling.
// Not reentrant: the flag bytes are process-wide.
#pragma once

#include <cstdint>

namespace tarn {
namespace swflt {

using float32 = uint32_t;
using float64 = uint64_t;

// Rounding modes. Any other value rounds magnitudes up in packing.
enum {
    float_round_nearest_even = 0,
    float_round_down = 1,
    float_round_up = 2,
    float_round_to_zero = 3,
};

// Exception flag bits accumulated in float_exception_flags.
enum {
    float_flag_invalid = 0x01,
    float_flag_divbyzero = 0x04,
    float_flag_overflow = 0x08,
    float_flag_underflow = 0x10,
    float_flag_inexact = 0x20,
};

// Tininess is detected before rounding only when float_detect_tininess is this value.
enum { float_tininess_before_rounding = 1 };

// Sticky exception flags; only ever ORed into, never cleared or read by this unit.
extern signed char float_exception_flags;
extern signed char float_detect_tininess;

void float_raise(signed char flags);

namespace detail {
// Classification and sign helpers shared by the two formats.
template <class W, int FracBits>
struct Layout {
    static constexpr W sign = W(1) << (sizeof(W) * 8 - 1);
    static constexpr W inf = ((sign - 1) >> FracBits) << FracBits;  // exponent all ones
    static constexpr W quiet = W(1) << (FracBits - 1);
    static bool is_nan(W a) { return W(a << 1) > W(inf << 1); }
    static bool is_signaling_nan(W a) { return is_nan(a) && !(a & quiet) && (a & (quiet - 1)); }
    static bool is_inf(W a) { return W(a << 1) == W(inf << 1); }
    static bool is_zero(W a) { return W(a << 1) == 0; }
    static bool is_subnormal(W a) { return (a & inf) == 0 && W(a << 1) != 0; }
    static W set_sign(W a, char s) { return s ? (a | sign) : (a & ~sign); }
};
using L32 = Layout<uint32_t, 23>;
using L64 = Layout<uint64_t, 52>;
}  // namespace detail

// binary32
float32 float32_add(float32 a, float32 b, int mode);
float32 float32_sub(float32 a, float32 b, int mode);
float32 float32_mul(float32 a, float32 b, int mode);
float32 float32_div(float32 a, float32 b, int mode);
// IEEE remainder a - n*b with n the integer nearest a/b (ties to even); always exact.
float32 float32_rem(float32 a, float32 b, int mode);
float32 float32_sqrt(float32 a, int mode);
float32 float32_round_to_int(float32 a, signed char mode);
float64 float32_to_float64(float32 a);

bool float32_eq(float32 a, float32 b);
bool float32_le(float32 a, float32 b);
bool float32_lt(float32 a, float32 b);
bool float32_eq_signaling(float32 a, float32 b);
bool float32_le_quiet(float32 a, float32 b);
bool float32_lt_quiet(float32 a, float32 b);

inline bool float32_is_nan(float32 a) { return detail::L32::is_nan(a); }
inline bool float32_is_signaling_nan(float32 a) { return detail::L32::is_signaling_nan(a); }
inline bool float32_is_inf(float32 a) { return detail::L32::is_inf(a); }
inline bool float32_is_zero(float32 a) { return detail::L32::is_zero(a); }
inline bool float32_is_subnormal(float32 a) { return detail::L32::is_subnormal(a); }
// The default NaN: sign 1, exponent all ones, fraction 1.
inline float32 float32_make_nan() { return detail::L32::sign | detail::L32::inf | 1; }
inline float32 float32_make_inf() { return detail::L32::inf; }
inline float32 float32_negate(float32 a) { return a ^ detail::L32::sign; }
inline bool float32_sign(float32 a) { return (a & detail::L32::sign) != 0; }
inline float32 float32_set_sign(float32 a, char s) { return detail::L32::set_sign(a, s); }

// binary64
float64 float64_add(float64 a, float64 b, int mode);
float64 float64_sub(float64 a, float64 b, int mode);
float64 float64_mul(float64 a, float64 b, int mode);
float64 float64_div(float64 a, float64 b, int mode);
float64 float64_rem(float64 a, float64 b, int mode);
float64 float64_sqrt(float64 a, int mode);
float64 float64_round_to_int(float64 a, signed char mode);
float32 float64_to_float32(float64 a, int mode);

bool float64_eq(float64 a, float64 b);
bool float64_le(float64 a, float64 b);
bool float64_lt(float64 a, float64 b);
bool float64_eq_signaling(float64 a, float64 b);
bool float64_le_quiet(float64 a, float64 b);
bool float64_lt_quiet(float64 a, float64 b);

inline bool float64_is_nan(float64 a) { return detail::L64::is_nan(a); }
inline bool float64_is_signaling_nan(float64 a) { return detail::L64::is_signaling_nan(a); }
inline bool float64_is_inf(float64 a) { return detail::L64::is_inf(a); }
inline bool float64_is_zero(float64 a) { return detail::L64::is_zero(a); }
inline bool float64_is_subnormal(float64 a) { return detail::L64::is_subnormal(a); }
// The default NaN: sign 1, exponent all ones, fraction 1.
inline float64 float64_make_nan() { return detail::L64::sign | detail::L64::inf | 1; }
inline float64 float64_make_inf() { return detail::L64::inf; }
inline float64 float64_negate(float64 a) { return a ^ detail::L64::sign; }
inline bool float64_sign(float64 a) { return (a & detail::L64::sign) != 0; }
inline float64 float64_set_sign(float64 a, char s) { return detail::L64::set_sign(a, s); }

}  // namespace swflt
}  // namespace tarn
