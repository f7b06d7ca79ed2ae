#pragma once

// Shared pieces of the reader fuzzing harnesses: a front end run in-process on one input, with
// its output discarded. Only a crash, a sanitizer report, a leak or a hang is a finding; every
// error response and exception the readers throw on bad input is a normal outcome.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/toplevelinterface.h"

namespace tarn_fuzz {

// Solving is bounded so that a hard but well-formed input is not reported as a hang.
constexpr std::uint64_t solve_timeout_ms = 300;
constexpr std::uint64_t solve_memlimit_mb = 1024;

template <class Front>
void run_front_end(const char* const* args, int nargs, const std::uint8_t* data,
                   std::size_t size) {
    std::vector<const char*> argv{"tarnsol"};
    argv.insert(argv.end(), args, args + nargs);
    tarn::CmdLine cmdline;
    cmdline.parse(static_cast<int>(argv.size()), argv.data());
    std::ostringstream out;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    auto front = Front::make(cmdline, out);
    try {
        front->solve(in, false, solve_timeout_ms, solve_memlimit_mb);
    } catch (std::exception&) {
        // The driver prints these as one error; for the fuzzer they end the run normally.
    }
}

}  // namespace tarn_fuzz
