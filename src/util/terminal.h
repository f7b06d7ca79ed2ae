// Standard streams over a C FILE* (`file_ostream`, `file_istream`), and `is_terminal`.
//
// The FILE* stays its owner's: the stream neither closes nor frees it. The stream's stdio
// file buffer flushes the FILE* once when it wraps it and then reads or writes the descriptor
// directly through its own buffer, so the FILE*'s own buffer must not be used while the stream
// lives. Only streams of these two classes can be recognised as terminals: `std::cout` and
// `std::cerr` never are, which keeps the logger's spinner off unless a component asked for a
// FILE*-backed stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <ostream>

namespace tarn {

class file_ostream : public std::ostream {
  public:
    // A null FILE* or one that cannot be flushed leaves the buffer closed: writes then fail.
    explicit file_ostream(std::FILE* f, std::ios_base::openmode mode = std::ios_base::out,
                          std::size_t buffer_size = 8192);
    // Writes pending output to the descriptor; the FILE* stays open.
    ~file_ostream() override;

  private:
    __gnu_cxx::stdio_filebuf<char> buf;
};

class file_istream : public std::istream {
  public:
    explicit file_istream(std::FILE* f, std::ios_base::openmode mode = std::ios_base::in,
                          std::size_t buffer_size = 8192);
    ~file_istream() override;

  private:
    __gnu_cxx::stdio_filebuf<char> buf;
};

// True when the stream's buffer is a stdio file buffer over a descriptor that is a terminal.
bool is_terminal(const std::ostream& s);
bool is_terminal(const std::istream& s);

}  // namespace tarn
