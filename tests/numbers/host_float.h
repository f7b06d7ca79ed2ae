// The host FPU as an oracle for the floating-point tests: one operation under the current
// rounding mode, kept out of constant folding so that the flags it raises can be read.
#pragma once

#include <smmintrin.h>

#include <cmath>

enum class HostOp { Add, Sub, Mul, Div, Rem, Sqrt, RoundToInt, Convert };

// The library's rint gives -0 for +0 rounding downward; the instruction itself is exact.
__attribute__((target("sse4.1"))) inline float round_current(float x) {
    __m128 v = _mm_set_ss(x);
    return _mm_cvtss_f32(_mm_round_ss(v, v, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_RAISE_EXC));
}
__attribute__((target("sse4.1"))) inline double round_current(double x) {
    __m128d v = _mm_set_sd(x);
    return _mm_cvtsd_f64(_mm_round_sd(v, v, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_RAISE_EXC));
}

// volatile keeps the operation between a mode switch or flag reset and the flag read.
// Convert is not a binary operation: use host_convert.
template <class H>
__attribute__((noinline)) H host_eval(HostOp op, H a, H b) {
    volatile H x = a, y = b;
    H r;
    switch (op) {
        case HostOp::Add:
            r = x + y;
            break;
        case HostOp::Sub:
            r = x - y;
            break;
        case HostOp::Mul:
            r = x * y;
            break;
        case HostOp::Div:
            r = x / y;
            break;
        case HostOp::Rem:
            r = std::remainder(H(x), H(y));
            break;
        case HostOp::Sqrt:
            r = std::sqrt(H(x));
            break;
        default:
            r = round_current(H(x));
            break;
    }
    volatile H out = r;
    return out;
}

template <class To, class From>
__attribute__((noinline)) To host_convert(From a) {
    volatile From x = a;
    volatile To out = To(x);
    return out;
}
