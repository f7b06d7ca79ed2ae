/*
 * Wraps a C FILE* in an iostream through a stdio_filebuf member, and tells a terminal by finding
 * such a buffer behind a stream and asking isatty about its descriptor.
 */
#include "util/terminal.h"

#include <unistd.h>

namespace tarn {

file_ostream::file_ostream(std::FILE* f, std::ios_base::openmode mode, std::size_t buffer_size)
    : std::ostream(nullptr), buf(f, mode | std::ios_base::out, buffer_size) {
    // The base is constructed before buf exists, so it starts on a null buffer; rdbuf attaches the
    // real one and clears badbit.
    rdbuf(&buf);
}

file_ostream::~file_ostream() {
    try {
        // An exception that left the destructor would end the program.
        buf.close();
    } catch (...) {
    }
}

file_istream::file_istream(std::FILE* f, std::ios_base::openmode mode, std::size_t buffer_size)
    : std::istream(nullptr), buf(f, mode | std::ios_base::in, buffer_size) {
    rdbuf(&buf);
}

file_istream::~file_istream() {
    try {
        buf.close();
    } catch (...) {
    }
}

namespace {

bool buffer_is_terminal(std::streambuf* sb) {
    auto* fb = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(sb);
    if (!fb || !fb->is_open()) return false;  // fd() of a closed buffer would read a null FILE*
    int fd = fb->fd();
    return fd >= 0 && isatty(fd) == 1;
}

}  // namespace

bool is_terminal(const std::ostream& s) { return buffer_is_terminal(s.rdbuf()); }
bool is_terminal(const std::istream& s) { return buffer_is_terminal(s.rdbuf()); }

}  // namespace tarn
