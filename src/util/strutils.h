// String helpers: a tokenizer cutting a string at separator characters with an optional
// limit on the number of cuts, `str::replace` of one character by a text, and `str::to_string`.
//
// Every separator ends one token, so adjacent, leading and trailing separators give empty
// tokens and an empty text gives exactly one empty token. With a limit of n, at most n tokens
// are cut at separators and the rest of the text, separators included, is the last token
// (so "a=b=c" at "=" with limit 1 gives "a" and "b=c"). A tokenizer references its text, which
// must outlive it unchanged, and is iterated once.
#pragma once

#include <cctype>
#include <cstddef>
#include <ios>
#include <memory>
#include <sstream>
#include <string>

namespace tarn {
namespace str {

class TokenizerBase {
  public:
    // (tokenizer, position); positions are token start offsets, npos at the end.
    class iterator {
      public:
        iterator(TokenizerBase* tok, std::size_t pos) : tok(tok), pos(pos) {}
        const std::string& operator*() const { return tok->cur_token(); }
        const std::string* operator->() const { return &tok->cur_token(); }
        iterator& operator++() {
            pos = tok->next_pos();
            return *this;
        }
        bool operator==(const iterator& o) const { return tok == o.tok && pos == o.pos; }
        bool operator!=(const iterator& o) const { return !(*this == o); }

      private:
        TokenizerBase* tok;
        std::size_t pos;
    };

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    virtual ~TokenizerBase() = default;
    // Cuts the first token.
    virtual iterator begin() = 0;
    virtual iterator end() = 0;
    // Cuts the next token and returns where it starts, or npos when none follows.
    virtual std::size_t next_pos() = 0;
    virtual const std::string& cur_token() const = 0;
};

struct IsSpace {
    bool operator()(char c) const { return std::isspace(static_cast<unsigned char>(c)) != 0; }
};

struct Tokenizer {
    struct IsDelim {
        explicit IsDelim(const char* delims) : delims(delims) {}
        bool operator()(char c) const { return delims.find(c) != std::string::npos; }
        std::string delims;
    };

    template <class P>
    class TokenizerImpl : public TokenizerBase {
      public:
        TokenizerImpl(const std::string& text, P is_sep, std::size_t max_cuts = 0)
            : text(&text), is_sep(std::move(is_sep)), max_cuts(max_cuts) {}

        iterator begin() override {
            cut();
            return iterator(this, 0);
        }
        iterator end() override { return iterator(this, npos); }
        std::size_t next_pos() override {
            std::size_t p = next_start;
            if (p != npos) cut();
            return p;
        }
        const std::string& cur_token() const override { return token; }

      private:
        void cut() {
            const std::size_t len = text->size();
            if (max_cuts == 0 || num_cuts < max_cuts) {
                if (next_start >= len) {  // includes npos
                    token.clear();
                    next_start = npos;
                    return;
                }
                for (std::size_t i = next_start; i < len; ++i) {
                    if (is_sep((*text)[i])) {
                        token.assign(*text, next_start, i - next_start);
                        next_start = i + 1;
                        ++num_cuts;
                        return;
                    }
                }
            }
            if (next_start < len) {
                token.assign(*text, next_start, npos);
            } else {
                token.clear();
            }
            next_start = npos;
        }

        const std::string* text;
        P is_sep;
        std::size_t max_cuts;
        std::size_t num_cuts = 0;
        std::string token;
        std::size_t next_start = 0;
    };
};

// Tokenizer over `text` (referenced, not copied) cutting at any of `delims`; limit 0: no limit.
std::unique_ptr<TokenizerBase> get_tokenizer(const std::string& text, const char* delims,
                                             std::size_t limit = 0);

// Tokenizer over `text` cutting at white space (the C locale's isspace).
std::unique_ptr<TokenizerBase> get_space_tokenizer(const std::string& text);

// s with every c replaced by `replacement`.
std::string replace(char c, const char* replacement, const std::string& s);

template <class T>
std::string to_string(const T& value,
                      std::ios_base::fmtflags flags = std::ios_base::skipws | std::ios_base::dec,
                      std::streamsize width = 0) {
    std::ostringstream os;
    os.flags(flags);
    os.width(width);
    os << value;
    return os.str();
}

}  // namespace str
}  // namespace tarn
