#include "parser/parserinterface.h"

#include "util/interrupt.h"

namespace tarn {

ParserInterface::~ParserInterface() {}

std::string ParserInterface::get_logic() const { return std::string(); }

int ParserInterface::get_status() const { return 0; }

int ParserInterface::flex_get_input(std::istream* in, char* buf, std::size_t max) {
    if (max == 0) return 0;
    const int c = in->get();
    if (!*in) {
        poll_interrupt();
        return 0;
    }
    buf[0] = static_cast<char>(c);
    if (max == 1) return 1;
    // Only what is available without waiting: waiting here for a second character could
    // stall a client whose command ended with the one just read. The stream's buffer holds
    // only part of that; the loop takes what the descriptor has too, so a long token is not
    // rescanned once per stream buffer.
    std::size_t got = 1;
    while (got < max) {
        const std::streamsize more =
            in->readsome(buf + got, static_cast<std::streamsize>(max - got));
        if (more <= 0) break;
        got += static_cast<std::size_t>(more);
    }
    return static_cast<int>(got);
}

std::string ParserInterface::show_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string(1, c);
    static const char hex[] = "0123456789abcdef";
    return std::string("\\x") + hex[u >> 4] + hex[u & 0xf];
}

}  // namespace tarn
