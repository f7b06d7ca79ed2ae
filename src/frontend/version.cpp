/*
 * Builds the program's name, version banner and licence notice as strings. The banner and the
 * notice both take the name from program_name, so the three agree.
 */
#include "frontend/version.h"

#include <gmp.h>

#include <sstream>

#ifndef TARN_GIT_ID
#define TARN_GIT_ID "unknown"
#endif

namespace tarn {

namespace {

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// gcc.
void compiler_name_and_version(std::ostream& out) {
#if defined(__clang__)
    out << "clang " << __clang_major__ << '.' << __clang_minor__ << '.' << __clang_patchlevel__;
#elif defined(__GNUC__)
    out << "gcc " << __GNUC__ << '.' << __GNUC_MINOR__ << '.' << __GNUC_PATCHLEVEL__;
#else
    out << "unknown 0.0.0";
#endif
}

}  // namespace

std::string program_name() { return "Tarnsol"; }

std::string program_version() {
    std::ostringstream out;
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank, __TIME__ is "hh:mm:ss".
    out << program_name() << " version " << TARN_GIT_ID << " (" << __DATE__ << ' ' << __TIME__
        << ", gmp " << __GNU_MP_VERSION << '.' << __GNU_MP_VERSION_MINOR << '.'
        << __GNU_MP_VERSION_PATCHLEVEL << ", ";
    compiler_name_and_version(out);
    // sizeof counts bytes of 8 bits here: a pointer of 8 bytes gives 64.
    out << ", " << sizeof(void*) * 8 << "-bit)";
    return out.str();
}

std::string program_license() {
    return program_name() + ", a satisfiability modulo theories solver.\n" + "Copyright (C) the " +
           program_name() + " developers.\n" +
           "This program comes with no warranty, to the extent permitted by law.";
}

}  // namespace tarn
