/*
 * Turns a message into a one-line SMT-LIB error response, rewriting it byte by byte.
 */
#include "frontend/errorresponse.h"

namespace tarn {

std::string escape_error_message(const std::string& msg) {
    std::string r;
    r.reserve(msg.size() + 2);
    for (char c : msg) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would otherwise compare
        // below 0x20.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"') {
            r += "\"\"";
        } else if (u < 0x20 || u == 0x7f) {
            r += ' ';
        } else {
            r += c;
        }
    }
    return r;
}

std::string error_response(const std::string& msg) {
    return "(error \"" + escape_error_message(msg) + "\")";
}

}  // namespace tarn
