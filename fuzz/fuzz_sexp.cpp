// Fuzzing harness of the S-expression reader: the input is read as a sequence of
// S-expressions, with and without sharing and line tracking, and each result printed.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "parser/sexp.h"
#include "parser/sexpparser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int variant = 0; variant < 2; ++variant) {
        tarn::SexpManager manager;
        tarn::SexpParser parser(&manager, variant == 0, variant == 0);
        std::istringstream in(text);
        try {
            std::ostringstream out;
            for (const tarn::Sexp& s : parser.parse(in)) {
                out << s;
                parser.get_lineno(s);
            }
        } catch (std::exception&) {
        }
    }
    return 0;
}
