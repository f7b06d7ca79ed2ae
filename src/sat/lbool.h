// Three-valued truth in one byte: l_True 0, l_False 1, l_Undef 2 (any value with bit 1 set is
// undefined). The encoding lets the SAT engine compute a literal's value as the value of its
// variable exclusive-or its sign bit.
#pragma once

#include <cstdint>

namespace tarn {

class lbool {
  public:
    constexpr lbool() : v(2) {}
    constexpr explicit lbool(std::uint8_t x) : v(x) {}
    // l_True for true, l_False for false.
    static constexpr lbool from_bool(bool b) { return lbool(static_cast<std::uint8_t>(!b)); }

    // Two undefined values are equal whatever their low bit.
    constexpr bool operator==(lbool o) const {
        return ((v & 2) && (o.v & 2)) || (!(v & 2) && v == o.v);
    }
    constexpr bool operator!=(lbool o) const { return !(*this == o); }
    // Flips a defined value when b is set; an undefined value stays undefined.
    constexpr lbool operator^(bool b) const { return lbool(static_cast<std::uint8_t>(v ^ b)); }

    constexpr std::uint8_t value() const { return v; }
    constexpr bool is_undef() const { return v & 2; }

  private:
    std::uint8_t v;
};

constexpr lbool l_True(0);
constexpr lbool l_False(1);
constexpr lbool l_Undef(2);

}  // namespace tarn
