// `laz::Equation`: the integer layer's linear equation sum c_i * x_i + k = 0, a `la::Equation`
// whose word holds the constant k (or nothing for k = 0). Negative variable ids are markers
// of the Diophantine system (which received equations a derived one combines); ids >= 1 are
// LA variables. The equations the layer builds have integral coefficients and constants on
// LA variables; markers may carry any rational.
#pragma once

#include <iosfwd>
#include <string>

#include "theories/la/laequation.h"

namespace tarn {
namespace laz {

class Equation : public la::Equation {
  public:
    Equation() = default;
    explicit Equation(const la::Equation& e) : la::Equation(e) {}

    // this += c * s, c being v's coefficient here; s defines v (holds it with coefficient
    // -1), so v drops out. The constants follow.
    Equation& substitute_var(int v, const Equation& s);
    // this += f * other (f = 0 keeps other's absent variables as zero pairs).
    Equation& comb_with(const Equation& other, const QNumber& f);
    // this := g * this + f * other.
    Equation& comb_with(const QNumber& g, const Equation& other, const QNumber& f);
    std::string to_str() const { return la::Equation::to_str(true); }
    using la::Equation::raw;
};

std::ostream& operator<<(std::ostream& os, const Equation& e);

}  // namespace laz
}  // namespace tarn
