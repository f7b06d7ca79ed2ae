/*
 * Checks a logger that drops or prints a whole message according to its section, its level and
 * whether the output is a terminal. A message starts with log(section), may set a level before its
 * text, and ends with endlog or flushlog, which also resets the level for the next one. Most tests
 * capture the text in a string stream; the spinner test needs a pseudo-terminal, because progress
 * output is drawn only there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "util/logger.h"
#include "util/pty.h"
#include "util/terminal.h"

namespace tarn {
namespace {

// A type with its own stream operator, to show that the logger passes user-defined types on to the
// stream.
struct Shown {
    int value;
};
std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << "<" << s.value << ">"; }

// Counts how often it is formatted, which reveals work done for messages that are never printed.
struct Counted {
    int* formatted;
};
std::ostream& operator<<(std::ostream& os, const Counted& c) {
    ++*c.formatted;
    return os << "c";
}

TEST(Logger, DefaultsPrintOnlyTheEmptySectionAtLevelZero) {
    Logger log;
    EXPECT_EQ(&std::cout, log.out);
    std::ostringstream ss;
    log.out = &ss;
    // The bool comes out as 1, the stream's default format, not as a word.
    log("") << "hello " << 3 << ' ' << true << endlog;
    log("ENV") << "dropped" << endlog;
    log("") << loglevel(1) << "too verbose" << endlog;
    EXPECT_EQ("hello 3 1\n", ss.str());
}

TEST(Logger, LevelsAndSections) {
    Logger log;
    std::ostringstream ss;
    log.set_stream(ss);
    log.set_verbosity(2);
    log.enable_section("LA");
    // A message is printed if its section is enabled and its level lies between 0 and the
    // verbosity, here 2. Without an explicit level it counts as level 0. LAZ and L show that a
    // section must match as a whole: neither a longer name nor a prefix of LA will do.
    struct Case {
        const char* section;
        bool with_level;
        int level;
        bool printed;
    };
    const Case cases[] = {
        {"LA", true, 2, true},  {"LA", true, 3, false}, {"LA", true, -1, false},
        {"LA", false, 0, true}, {"LA", true, 0, true},  {"LAZ", true, 0, false},
        {"", true, 2, true},    {"L", false, 0, false},
    };
    for (const Case& c : cases) {
        ss.str("");
        log(c.section);
        if (c.with_level) log << loglevel(c.level);
        log << Shown{c.level} << endlog;
        EXPECT_EQ(c.printed ? "<" + std::to_string(c.level) + ">\n" : "", ss.str())
            << c.section << " " << c.level;
    }

    int formatted = 0;
    // The first message fails on its level, 7 against 2, and the second on its section. In both
    // cases the arguments must not be formatted at all.
    log("LA") << loglevel(7) << Counted{&formatted} << Counted{&formatted} << endlog;
    log("NORM") << Counted{&formatted} << endlog;
    EXPECT_EQ(0, formatted);
    EXPECT_TRUE(log.section_enabled(""));
    EXPECT_FALSE(log.section_enabled("NORM"));
}

TEST(Logger, SectionSetManagement) {
    Logger log;
    std::ostringstream ss;
    log.out = &ss;
    std::string name = "BV";
    log.enable_section(name.c_str());
    name = "XX";  // the logger keeps its own copy
    // Enabling twice is not counted: the single disable below is enough to turn the section off.
    log.enable_section("BV");
    EXPECT_TRUE(log.section_enabled("BV"));
    log.disable_section("EUF");  // never enabled: nothing happens
    log.disable_section("BV");
    EXPECT_FALSE(log.section_enabled("BV"));

    log.enable_all_sections(true);
    log.disable_section("BV");
    EXPECT_TRUE(log.section_enabled("ANY"));
    log.enable_all_sections(false);
    EXPECT_FALSE(log.section_enabled("ANY"));

    for (int i = 0; i < 100; ++i) log.enable_section(("S" + std::to_string(i)).c_str());
    // The copy owns its section set, so later changes to log do not reach it until the assignment
    // below replaces that set.
    Logger copy(log);
    log.disable_section("S42");
    EXPECT_TRUE(copy.section_enabled("S42"));
    EXPECT_FALSE(log.section_enabled("S42"));
    copy = log;
    EXPECT_FALSE(copy.section_enabled("S42"));
    EXPECT_TRUE(copy.section_enabled("S43"));
}

TEST(Logger, ManipulatorsEndMessages) {
    Logger log;
    std::ostringstream ss;
    log.out = &ss;
    log.verbosity = 5;
    // Not a terminal: the level stays negative for the rest of the message.
    log("") << TTYLog() << loglevel(0) << "tty only" << endlog;
    EXPECT_EQ("", ss.str());
    // Ends the message without a newline, so the next one continues on the same line.
    log("") << "a" << flushlog;
    log("") << "b" << endlog;
    EXPECT_EQ("ab\n", ss.str());
    log("") << loglevel(9) << flushlog;  // the level is reset by the flush
    log("") << "c" << endlog;
    EXPECT_EQ("ab\nc\n", ss.str());

    // Without a terminal no spinner is drawn and no carriage return is written.
    log.enable_interactive_progress(true);
    log.show_interactive_progress();
    log("") << "d" << endlog;
    log("") << "e" << endlog;
    EXPECT_EQ("ab\nc\nd\ne\n", ss.str());
}

TEST(Logger, SpinnerAndLinesOnATerminal) {
    testing_pty::RawPty pty;
    if (!pty.slave) GTEST_SKIP() << "no pseudo-terminal available";
    // Declared after pty and therefore destroyed before it, while the stream it writes to still
    // exists.
    file_ostream tty(pty.slave);
    Logger log;
    log.out = &tty;
    log.show_interactive_progress();  // progress off: nothing
    log.enable_interactive_progress(true);
    for (int i = 0; i < 5; ++i) log.show_interactive_progress();
    // Each call writes a carriage return and one of four frames, so the fifth call starts the
    // cycle again. Draining here leaves only the messages for the next check.
    EXPECT_EQ("\r-\r\\\r|\r/\r-", pty.drain());

    log("") << TTYLog() << "first" << endlog;
    log("") << "second" << endlog;
    log("") << loglevel(3) << "hidden" << endlog;
    log("") << "third" << endlog;
    // With progress on, ordinary messages begin with a carriage return, which puts them over the
    // spinner; the TTYLog message has none, and the hidden one writes nothing at all.
    EXPECT_EQ("first\n\rsecond\n\rthird\n", pty.drain());
}

}  // namespace
}  // namespace tarn
