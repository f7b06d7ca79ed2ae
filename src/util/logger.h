// `Logger`: the sectioned, levelled diagnostic stream of every component.
//
// A message is written as  log("SECTION") << loglevel(n) << values... << endlog;  and reaches
// `out` only when its section is enabled and 0 <= level <= verbosity. A message without
// `loglevel` has level 0; the empty section name is always enabled. A disabled message formats
// nothing (one test per value), so log calls may sit in inner loops. Values are written with
// their own stream operator: owners of printable types (terms, literals, clauses, linear
// terms, ...) provide `operator<<(std::ostream&, const T&)` next to the type.
//
// On a terminal (a `file_ostream` over a tty, see util/terminal.h) the logger can draw a
// one-character spinner; a line written after an ended line first returns the cursor so it
// overwrites the frame. `verbosity`, `level` and `out` are public, in this order, because the
// front ends read and write them directly. Section names are copied and owned by the logger.
#pragma once

#include <cstring>
#include <iostream>
#include <ostream>

#include "util/hash.h"
#include "util/hashmap.h"

namespace tarn {

// Sets the level of the message being written.
struct loglevel {
    explicit loglevel(int level) : level(level) {}
    int level;
};
// Ends a message with a newline and a flush.
struct EndLog {};
// Ends a message without a line break (flushes).
struct FlushLog {};
// The rest of the message is written only when the stream is a terminal.
struct TTYLog {};

inline constexpr EndLog endlog{};
inline constexpr FlushLog flushlog{};

class Logger {
  public:
    struct StrEq {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
    };

    int verbosity = 0;               // highest level printed
    int level = 0;                   // level of the current message; negative: prints nothing
    std::ostream* out = &std::cout;  // not owned

    Logger() = default;
    Logger(const Logger& o);
    Logger& operator=(const Logger& o);
    ~Logger();

    void set_verbosity(int v) { verbosity = v; }
    void set_stream(std::ostream& s) { out = &s; }

    // Enables one section (no effect when already enabled); the name is copied.
    void enable_section(const char* name);
    // Disables a section enabled by name; does not undo enable_all_sections.
    void disable_section(const char* name);
    void enable_all_sections(bool on) { all_sections = on; }
    bool section_enabled(const char* name) const;

    void enable_interactive_progress(bool on) { interactive_progress = on; }
    bool interactive_progress_enabled() const { return interactive_progress; }

    // Starts a message in a section.
    Logger& operator()(const char* section) {
        suppressed = !section_enabled(section);
        return *this;
    }

    Logger& operator<<(const loglevel& l) {
        if (level >= 0) level = l.level;
        return *this;
    }
    Logger& operator<<(const TTYLog&);
    Logger& operator<<(const EndLog&);
    Logger& operator<<(const FlushLog&);

    template <class T>
    Logger& operator<<(const T& value) {
        if (enabled()) {
            if (progress_pending) clear_interactive_progress();
            *out << value;
        }
        return *this;
    }

    // Draws the next spinner frame when progress is on and `out` is a terminal.
    void show_interactive_progress();
    // Returns the cursor over a drawn frame before a new line is written.
    void clear_interactive_progress();

    bool enabled() const { return !suppressed && level >= 0 && level <= verbosity; }

  private:
    using SectionSet = hsh::HashSet<const char*, hsh::hash<const char*>, StrEq>;

    void free_sections();

    SectionSet sections;
    bool suppressed = false;
    bool all_sections = false;
    bool interactive_progress = false;
    bool progress_pending = false;
    char spinner[4] = {'-', '\\', '|', '/'};
    int spinner_pos = 0;
};

}  // namespace tarn
