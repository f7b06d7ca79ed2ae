// Ad-hoc value calculators: when free-input elimination replaced an application by a proxy
// constant, the model knows the proxy's value but not the application's free arguments. The
// calculator of the application's operator chooses values for them that make the application
// take the proxy's value and adds them to the store's model. Created and owned by the store
// (`ModelStore::register_ad_hoc_rules`), one per operator tag; stateless between calls.
//
// A rule fails with `AdHocCalculator::error` when its arguments are not free enough or no value
// exists; values already added stay in the model.
#pragma once

#include <string>

#include "model/modelstore.h"
#include "numbers/numbers.h"
#include "terms/termfwd.h"
#include "util/exception.h"

namespace tarn {

class TermManager;

namespace adhoccalculator {

class AdHocCalculator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    AdHocCalculator(TermManager* mgr, ModelStore* store) : mgr(mgr), store(store) {}
    virtual ~AdHocCalculator();
    AdHocCalculator(const AdHocCalculator&) = delete;
    AdHocCalculator& operator=(const AdHocCalculator&) = delete;

    // Gives the free arguments of `app` values under which it evaluates to `wanted`.
    virtual void operator()(Term_ const* app, Term_ const* wanted) = 0;

  protected:
    // Whether t is free (a proxy or a free operand of one). When it is not, t becomes its
    // value (its terminals are completed first when it has none).
    bool is_free(Term_ const*& t);
    // Adds x = value to the model.
    void calculated_value(Term_ const* x, Term_ const* value);

    bool is_true(Term_ const* v) const;
    // The integer value of a numeral, 0 for anything else.
    QNumber num(Term_ const* v) const;
    Term_ const* bv(const QNumber& k, std::uint64_t w);
    std::uint64_t width_of(Term_ const* t) const;
    [[noreturn]] static void not_free();

    TermManager* mgr;
    ModelStore* store;
};

// The w-bit pattern of q (q in -1 .. 2^w).
QNumber twos_complement(const QNumber& q, std::uint64_t w);

}  // namespace adhoccalculator
}  // namespace tarn
