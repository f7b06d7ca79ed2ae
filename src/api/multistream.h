// multi_istream: reads several input streams one after the other as one text, without copying
// them. The sources are borrowed and must outlive the stream. Used to wrap caller text in a
// command of the SMT-LIB v2 reader.
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>
#include <vector>

namespace tarn {

// Read-only buffer over the sources' buffers, one character at a time.
class multi_inbuf : public std::streambuf {
  public:
    explicit multi_inbuf(const std::vector<std::istream*>& sources) {
        bufs.reserve(sources.size());
        for (std::istream* s : sources) bufs.push_back(s->rdbuf());
    }

  protected:
    int_type underflow() override {
        while (pos < bufs.size()) {
            const int_type c = bufs[pos]->sbumpc();
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                ch = traits_type::to_char_type(c);
                setg(&ch, &ch, &ch + 1);
                return c;
            }
            ++pos;
        }
        return traits_type::eof();
    }

  private:
    std::vector<std::streambuf*> bufs;
    std::size_t pos = 0;
    char ch = 0;
};

class multi_istream : public std::istream {
  public:
    explicit multi_istream(const std::vector<std::istream*>& sources)
        : std::istream(nullptr), buf(sources) {
        rdbuf(&buf);
    }

  private:
    multi_inbuf buf;
};

}  // namespace tarn
