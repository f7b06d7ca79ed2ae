// A termination test that fires at its n-th poll (never when n is 0) and counts its polls:
// tests stop a computation at each of its polls in turn.
#pragma once

#include "util/terminationtest.h"

namespace tarn::testutil {

struct StopAt : TerminationTest {
    explicit StopAt(int n) : n(n) {}
    void operator()() const override {
        if (++polls == n) throw terminated("timeout");
    }
    int n;
    mutable int polls = 0;
};

}  // namespace tarn::testutil
