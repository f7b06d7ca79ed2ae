// The error response of the SMT-LIB front ends: (error "MESSAGE") on one line. Messages carry
// input text (names, tokens), so the text is made safe to read back: a double quote is doubled
// and every control character (line feed, carriage return, tab, ...) becomes one blank. No input
// can then end the string early or start a line that reads as another response.
#pragma once

#include <string>

namespace tarn {

// The message as the inside of an SMT-LIB string literal on one line.
std::string escape_error_message(const std::string& msg);
// "(error \"" + escape_error_message(msg) + "\")", without a newline.
std::string error_response(const std::string& msg);

}  // namespace tarn
