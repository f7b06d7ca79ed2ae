// Operand generators shared by the floating-point tests: bit patterns of binary32 (uint32_t)
// and binary64 (uint64_t) concentrated where the arithmetic has cases.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

template <class W>
struct FloatLayout;
template <>
struct FloatLayout<uint32_t> {
    static constexpr int exp_bits = 8, frac_bits = 23;
};
template <>
struct FloatLayout<uint64_t> {
    static constexpr int exp_bits = 11, frac_bits = 52;
};

// Operands concentrated where the arithmetic has cases: boundary exponents, short and long
// fractions, both signs, with a share of uniform bit patterns.
template <class W>
W pick_operand(std::mt19937_64& rng) {
    using F = FloatLayout<W>;
    constexpr int all = (1 << F::exp_bits) - 1, bias = all / 2;
    constexpr W frac_mask = (W(1) << F::frac_bits) - 1;
    if (rng() % 4 == 0) return W(rng());
    int e;
    switch (rng() % 4) {
        case 0: {
            const int edges[] = {0, 1, 2, bias - 1, bias, bias + 1, all - 2, all - 1, all};
            e = edges[rng() % 9];
            break;
        }
        case 1:
            e = bias + int(rng() % 61) - 30;
            break;
        default:
            e = int(rng() % (all + 1));
            break;
    }
    W f;
    switch (rng() % 6) {
        case 0:
            f = 0;
            break;
        case 1:
            f = 1 + (rng() % 3);
            break;
        case 2:
            f = frac_mask - (rng() % 3);
            break;
        case 3: {  // one rng() per statement: the sequence must not depend on the compiler
            const W r = W(rng());
            f = r & frac_mask & ~((W(1) << (rng() % F::frac_bits)) - 1);
        } break;
        case 4: {
            const W r = W(rng());
            f = (r & frac_mask) | ((W(1) << (rng() % F::frac_bits)) - 1);
        } break;
        default:
            f = W(rng()) & frac_mask;
            break;
    }
    return (W(rng() & 1) << (F::exp_bits + F::frac_bits)) | (W(e) << F::frac_bits) | f;
}

// A second operand whose exponent puts the result near cancellation, alignment limits,
// underflow or overflow.
template <class W>
W pick_related(std::mt19937_64& rng, W a) {
    using F = FloatLayout<W>;
    constexpr int all = (1 << F::exp_bits) - 1, bias = all / 2, span = F::frac_bits + 4;
    const int ea = int(a >> F::frac_bits) & all;
    const int t = int(rng() % (2 * span + 1)) - span;
    int eb;
    switch (rng() % 5) {
        case 0: {  // near-cancellation: same exponent, fraction nudged
            W b = a + W(int(rng() % 9) - 4);
            return rng() & 1 ? b ^ (W(1) << (F::exp_bits + F::frac_bits)) : b;
        }
        case 1:
            eb = ea + t;
            break;
        case 2:
            eb = 2 * bias - ea + t;
            break;  // products near 1, quotients near the edges
        case 3:
            eb = all - 1 - ea + bias + t;
            break;  // products near overflow
        default:
            eb = bias - ea + t;
            break;  // products near underflow
    }
    eb = eb < 0 ? 0 : (eb > all ? all : eb);
    W b = pick_operand<W>(rng);
    const W keep = ~(W(all) << F::frac_bits);
    return (b & keep) | (W(eb) << F::frac_bits);
}

template <class W>
std::vector<W> boundary_operands() {
    using F = FloatLayout<W>;
    constexpr int all = (1 << F::exp_bits) - 1, bias = all / 2;
    constexpr W frac_mask = (W(1) << F::frac_bits) - 1;
    auto p = [](int e, W f) { return (W(e) << F::frac_bits) | f; };
    std::vector<W> pos = {0,
                          1,
                          frac_mask,
                          p(1, 0),
                          p(1, 1),
                          p(bias, 0),
                          p(bias, 1),
                          p(bias, frac_mask),
                          p(bias - 1, 0),
                          p(bias + 1, 0),
                          p(all - 1, frac_mask),
                          p(all, 0),
                          p(all, 1),
                          p(all, W(1) << (F::frac_bits - 1))};
    std::vector<W> out;
    for (W x : pos) {
        out.push_back(x);
        out.push_back(x | (W(1) << (F::exp_bits + F::frac_bits)));
    }
    return out;
}
