// The program's name and its version banner. The banner names the build: the revision it was
// built from (fixed when the build is configured), the build date and time, and the GMP and
// compiler releases it was built against. It has no line break.
#pragma once

#include <string>

namespace tarn {

// "Tarnsol".
std::string program_name();
// "Tarnsol version <id> (<Mmm dd yyyy> <hh:mm:ss>, gmp <a.b.c>, <compiler> <x.y.z>, 64-bit)".
std::string program_version();
// The licence notice printed by -license (several lines, no final line break).
std::string program_license();

}  // namespace tarn
