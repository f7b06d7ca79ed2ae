/*
 * Picks the separator test and cut limit for the header's tokenizer template, and substitutes
 * characters.
 */
#include "util/strutils.h"

namespace tarn {
namespace str {

std::unique_ptr<TokenizerBase> get_tokenizer(const std::string& text, const char* delims,
                                             std::size_t limit) {
    // IsDelim copies the delimiters, so only the text must outlive the tokenizer.
    return std::make_unique<Tokenizer::TokenizerImpl<Tokenizer::IsDelim>>(
        text, Tokenizer::IsDelim(delims), limit);
}

std::unique_ptr<TokenizerBase> get_space_tokenizer(const std::string& text) {
    return std::make_unique<Tokenizer::TokenizerImpl<IsSpace>>(text, IsSpace(), 0);
}

std::string replace(char c, const char* replacement, const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char x : s) {
        // Only s is scanned, so a c inside the replacement is not replaced again.
        if (x == c) {
            r += replacement;
        } else {
            r += x;
        }
    }
    return r;
}

}  // namespace str
}  // namespace tarn
