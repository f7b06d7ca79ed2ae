// The polled stop test handed to the engines (the SAT search, the theory solvers, nested
// environments). The engines never own it; they call it now and then, and an implementation
// that wants the computation to stop throws `TerminationTest::terminated`. The base test never
// fires. The engine that is interrupted is left mid-computation for its owner to repair.
#pragma once

#include <string>

#include "util/exception.h"

namespace tarn {

class TerminationTest {
  public:
    // Raised by a firing test; the message says why ("timeout", "memory limit exceeded").
    class terminated : public Exception {
      public:
        explicit terminated(const std::string& msg) : Exception(msg, true) {}
    };

    virtual ~TerminationTest() = default;

    // Polls the test: returns normally, or throws `terminated`.
    virtual void operator()() const {}
};

}  // namespace tarn
