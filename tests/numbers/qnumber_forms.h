// Test helper: the same rational forced into the big (GMP) form.
#pragma once

#include <gmp.h>

#include "numbers/numbers.h"

namespace tarn {

inline QNumber as_big(const QNumber& x) {
    mpz_t n, d;
    mpz_inits(n, d, nullptr);
    x.get_num(n);
    x.get_den(d);
    QNumber r(n, d, true);
    mpz_clears(n, d, nullptr);
    return r;
}

}  // namespace tarn
