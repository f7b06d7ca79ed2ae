// `la::Equation`: the one row type of linear arithmetic, read as sum c_i * x_i (+ k) = 0.
//
// Terms are sorted by strictly increasing variable id, at most one per variable; `add_var` and
// `substitute_var` never leave a zero coefficient (`mult` by 0 does). One tagged word holds
// either the row's basic variable (even, 2 * (b + 1)), or an owned constant (the address of a
// heap QNumber with bit 0 set), or nothing (0); never both. A tableau row is in normal form:
// its basic variable b has coefficient exactly -1, so the row reads b = sum over i != b.
// Rows are values: copies are deep and own their constant.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "numbers/numbers.h"

namespace tarn {
namespace la {

class Equation {
  public:
    struct VarCoeff {
        int var;
        QNumber coeff;
        VarCoeff() : var(0) {}
        VarCoeff(int v, const QNumber& c) : var(v), coeff(c) {}
        VarCoeff(int v, QNumber&& c) noexcept : var(v), coeff(std::move(c)) {}
    };
    typedef std::vector<VarCoeff> Coeffs;

    // The coefficient of a variable that is not in the row.
    static const QNumber coeff_zero;

    Equation() : basic_or_const(0) {}
    Equation(const Equation& o);
    Equation(Equation&& o) noexcept : basic_or_const(o.basic_or_const), coeffs(std::move(o.coeffs)) {
        o.basic_or_const = 0;
    }
    Equation& operator=(const Equation& o);
    Equation& operator=(Equation&& o) noexcept;
    ~Equation() { free_const(); }

    // Adds c * x; a sum of 0 removes the term.
    void add_var(const QNumber& c, int x);
    // Adds q to the constant (creating it even for q = 0; a sum of 0 frees it). Only for rows
    // without a basic-variable mark.
    void add_const(const QNumber& q);
    // Exactly one term, with coefficient 1 or -1.
    bool is_simple() const;
    // Every coefficient and the constant times q, in place; zeros stay.
    Equation& mult(const QNumber& q);
    Equation* new_copy() const { return new Equation(*this); }
    // The term variables in list order, the basic one included.
    std::vector<int> get_variables() const;
    int guess_basic_var(int after);
    // Makes v (a term of the row) basic in normal form.
    void change_basic_var(int v);
    // row := row + c * def without v's term, where c is v's coefficient here and def is v's
    // normal-form row. Cancelled variables are appended to `dropped` (when given) in increasing
    // order. `scratch` must be empty; it comes back holding the old terms' slots (values moved
    // out) and keeps its buffer, as the row keeps its own: the caller clears it before reuse.
    // `old_coeff`, when given, receives c.
    Equation& substitute_var(int v, const Equation& def, std::vector<int>* dropped, Coeffs& scratch,
                             QNumber* old_coeff = nullptr);
    Equation& substitute_var(int v, const Equation& def, std::vector<int>* dropped);
    std::string to_str(bool with_basic) const;

    // The basic variable, or -1.
    int get_basic_var() const {
        return (basic_or_const != 0 && (basic_or_const & 1) == 0)
                   ? static_cast<int>(basic_or_const / 2) - 1
                   : -1;
    }
    void set_basic_var(int b) {
        free_const();
        basic_or_const = 2 * (static_cast<std::uint64_t>(b) + 1);
    }
    bool has_const() const { return (basic_or_const & 1) != 0; }
    // The constant; 0 when there is none.
    const QNumber& get_const() const { return has_const() ? *const_ptr() : coeff_zero; }
    // The coefficient of x (bisection); coeff_zero when absent.
    const QNumber& get_coeff(int x) const;
    // Position of x's term, or -1.
    long find(int x) const;

    std::size_t size() const { return coeffs.size(); }
    bool empty() const { return coeffs.empty(); }
    const VarCoeff& operator[](std::size_t i) const { return coeffs[i]; }
    Coeffs::const_iterator begin() const { return coeffs.begin(); }
    Coeffs::const_iterator end() const { return coeffs.end(); }
    const Coeffs& get_coeffs() const { return coeffs; }

  protected:
    // Direct access for the integer layer's equations, which keep zero pairs where a
    // decomposition or a scaling by 0 leaves them.
    Coeffs& raw() { return coeffs; }

  private:
    QNumber* const_ptr() const {
        return reinterpret_cast<QNumber*>(static_cast<std::uintptr_t>(basic_or_const & ~std::uint64_t(1)));
    }
    void free_const() {
        if (has_const()) {
            delete const_ptr();
            basic_or_const = 0;
        }
    }

    std::uint64_t basic_or_const;
    Coeffs coeffs;
};

// "n" or "n/d", minus sign on the numerator.
std::string rational_text(const QNumber& q);

}  // namespace la
}  // namespace tarn
