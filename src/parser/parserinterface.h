// The whole-input reader (`ParserInterface`) that the front ends drive, and the input adapter
// and character display its scanners share.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "util/exception.h"

namespace tarn {

class Term_;

// A reader that turns a whole input into one formula, with the logic and the expected status
// the input declares.
class ParserInterface {
  public:
    // A malformed input; the message is the reader's own text.
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    virtual ~ParserInterface();

    // Reads the whole input; the conjunction of what it asserts (null when it asserts nothing).
    virtual const Term_* parse(std::istream& input) = 0;
    // The logic the input names; empty by default.
    virtual std::string get_logic() const;
    // 0 no expected status (or "unknown"), 1 unsatisfiable, 2 satisfiable; 0 by default.
    virtual int get_status() const;

    // The input adapter of the scanners: waits for one character, then takes only what the
    // stream already holds, so a command is answered as soon as its last character arrives.
    // 0 at the end of the input; polls the interrupt flag there first, since an interrupted
    // read ends like the input.
    static int flex_get_input(std::istream* in, char* buf, std::size_t max);
    // A character of input as it appears in "unrecognized text: " messages: itself when
    // printable ASCII, else "\xNN".
    static std::string show_char(char c);
};

}  // namespace tarn
