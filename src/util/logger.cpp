/*
 * Implements the out-of-line half of the logger: owning the section names, ending messages and
 * drawing the spinner. A message's state lives in `suppressed` and `level`, which the terminators
 * reset, so a message left unterminated passes its level on to the next one.
 */
#include "util/logger.h"

#include <memory>

#include "util/terminal.h"

namespace tarn {

Logger::Logger(const Logger& o)
    : verbosity(o.verbosity),
      level(o.level),
      out(o.out),
      suppressed(o.suppressed),
      all_sections(o.all_sections),
      interactive_progress(o.interactive_progress),
      progress_pending(o.progress_pending),
      spinner_pos(o.spinner_pos) {
    // The destructor doesn't run for a constructor that throws, so names copied so far are freed
    // here.
    try {
        for (const char* s : o.sections) enable_section(s);
    } catch (...) {
        free_sections();
        throw;
    }
}

Logger& Logger::operator=(const Logger& o) {
    if (this != &o) {
        // A throwing copy leaves this logger unchanged; after the swaps, `tmp` frees the old
        // names.
        Logger tmp(o);
        std::swap(verbosity, tmp.verbosity);
        std::swap(level, tmp.level);
        std::swap(out, tmp.out);
        sections.swap(tmp.sections);
        std::swap(suppressed, tmp.suppressed);
        std::swap(all_sections, tmp.all_sections);
        std::swap(interactive_progress, tmp.interactive_progress);
        std::swap(progress_pending, tmp.progress_pending);
        std::swap(spinner_pos, tmp.spinner_pos);
    }
    return *this;
}

Logger::~Logger() { free_sections(); }

void Logger::free_sections() {
    for (const char* s : sections) delete[] s;
    sections.clear();
}

void Logger::enable_section(const char* name) {
    if (sections.find(name) != sections.end()) return;
    std::size_t n = std::strlen(name);
    std::unique_ptr<char[]> copy(new char[n + 1]);
    std::memcpy(copy.get(), name, n + 1);
    // `copy` keeps ownership until the insertion has succeeded, so a throw there leaks nothing.
    sections.insert(copy.get());
    copy.release();
}

void Logger::disable_section(const char* name) {
    auto it = sections.find(name);
    if (it == sections.end()) return;
    const char* stored = *it;
    // Erase first: the lookup may still read the stored characters.
    sections.erase(name);
    delete[] stored;
}

bool Logger::section_enabled(const char* name) const {
    if (all_sections || name[0] == '\0') return true;
    return sections.find(name) != sections.end();
}

Logger& Logger::operator<<(const TTYLog&) {
    // A negative level sticks, since a later `loglevel` is ignored until the message ends.
    if (!is_terminal(*out)) level = -1;
    return *this;
}

Logger& Logger::operator<<(const EndLog&) {
    if (enabled()) {
        *out << '\n';
        out->flush();
        if (interactive_progress) progress_pending = true;
    }
    suppressed = false;
    level = 0;
    return *this;
}

Logger& Logger::operator<<(const FlushLog&) {
    // Leaves `progress_pending` alone: the line is still open, and a carriage return would
    // overwrite it.
    if (enabled()) out->flush();
    suppressed = false;
    level = 0;
    return *this;
}

void Logger::show_interactive_progress() {
    if (!interactive_progress || !is_terminal(*out)) return;
    *out << '\r' << spinner[spinner_pos];
    out->flush();
    // Wraps over the four frames: 3 + 1 = 4, and 4 & 3 = 0.
    spinner_pos = (spinner_pos + 1) & 3;
}

void Logger::clear_interactive_progress() {
    if (!progress_pending) return;
    if (is_terminal(*out)) *out << '\r';
    progress_pending = false;
}

}  // namespace tarn
