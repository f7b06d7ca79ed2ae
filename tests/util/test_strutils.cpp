/*
 * Checks string cutting, replacement and number formatting against fixed expected results. The
 * tokenizer cases run through one helper that gathers tokens into a vector, so that order, count
 * and empty tokens are all compared at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/strutils.h"

namespace tarn {
namespace {

std::vector<std::string> cut(const std::string& text, const char* delims, std::size_t limit) {
    std::vector<std::string> v;
    auto tok = str::get_tokenizer(text, delims, limit);
    for (auto it = tok->begin(); it != tok->end(); ++it) v.push_back(*it);
    return v;
}

TEST(Tokenizer, CutsAtEverySeparator) {
    struct Case {
        std::string text;
        const char* delims;
        std::size_t limit;
        std::vector<std::string> tokens;
    };
    // A limit counts cuts, not tokens, and 0 means no limit: "a=b=c" with limit 1 gives "a" and
    // "b=c". Empty text still yields one empty token.
    const Case cases[] = {
        {"a,b", ",", 0, {"a", "b"}},
        {"a,,b", ",", 0, {"a", "", "b"}},
        {"a,", ",", 0, {"a", ""}},
        {",a", ",", 0, {"", "a"}},
        {"", ",", 0, {""}},
        {"", "", 3, {""}},
        {"a=b=c", "=", 1, {"a", "b=c"}},
        {"a=b=c", "=", 2, {"a", "b", "c"}},
        {"a=b=c", "=", 0, {"a", "b", "c"}},
        {"a=b=", "=", 2, {"a", "b", ""}},
        {"x:y;z", ":;", 0, {"x", "y", "z"}},
        {"plain", ",", 0, {"plain"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.tokens, cut(c.text, c.delims, c.limit)) << c.text;
}

TEST(Tokenizer, WhiteSpaceAndRangeFor) {
    std::string text = "one  two\tthree\nfour";
    std::vector<std::string> v;
    auto tok = str::get_space_tokenizer(text);
    for (const std::string& t : *tok) v.push_back(t);
    // The double space yields an empty token, since adjacent separators are not merged.
    EXPECT_EQ((std::vector<std::string>{"one", "", "two", "three", "four"}), v);
}

TEST(StrUtils, ReplaceAndToString) {
    // The replacement contains the character being replaced, so inserted text must not be scanned
    // again.
    EXPECT_EQ("say \\\"hi\\\"", str::replace('"', "\\\"", "say \"hi\""));
    EXPECT_EQ("unchanged", str::replace('"', "\\\"", "unchanged"));
    EXPECT_EQ("", str::replace('x', "yy", ""));
    EXPECT_EQ("0", str::to_string(0ul));
    EXPECT_EQ("18446744073709551615", str::to_string(UINT64_MAX));
    EXPECT_EQ("ff", str::to_string(255, std::ios_base::hex));
    // Width 4 pads on the left with three spaces.
    EXPECT_EQ("   7", str::to_string(7, std::ios_base::dec, 4));
}

}  // namespace
}  // namespace tarn
