/*
 * Checks which streams count as terminals and how streams built over a C FILE behave. The test
 * keeps ownership of each FILE it opens, so inner blocks destroy the stream before fclose.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "util/pty.h"
#include "util/terminal.h"

namespace tarn {
namespace {

TEST(Terminal, OnlyFileStreamsOverTtysAreTerminals) {
    // Expected false even when the tests run from an interactive shell.
    EXPECT_FALSE(is_terminal(std::cout));
    EXPECT_FALSE(is_terminal(std::cin));
    std::ostringstream ss;
    EXPECT_FALSE(is_terminal(ss));
    std::ofstream of("/dev/null");
    EXPECT_FALSE(is_terminal(of));

    std::FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    {
        file_ostream fs(f);
        EXPECT_FALSE(is_terminal(fs));
    }
    std::fclose(f);

    file_ostream closed(nullptr);
    EXPECT_FALSE(is_terminal(closed));
    // With a null FILE, output must end in a failed stream state.
    closed << "x" << std::flush;
    EXPECT_TRUE(closed.fail());

    testing_pty::RawPty pty;
    if (!pty.slave) GTEST_SKIP() << "no pseudo-terminal available";
    file_ostream tty(pty.slave);
    EXPECT_TRUE(is_terminal(tty));
}

TEST(Terminal, DestroyingAStreamFlushesAndKeepsTheFile) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    {
        file_ostream out(f);
        out << "abc";
    }
    // "abc" must have reached the FILE when the block ended, or "de" would land before it.
    std::fputs("de", f);
    std::fflush(f);
    std::rewind(f);
    char buf[16] = {};
    ASSERT_EQ(5u, std::fread(buf, 1, sizeof buf - 1, f));
    EXPECT_STREQ("abcde", buf);
    std::fclose(f);
}

TEST(Terminal, ReadsAPipeUntilEndOfFile) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const std::string text = "first line\nsecond 42\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fds[1], text.data(), text.size()));
    // Without this close the last read would block instead of seeing end of file.
    close(fds[1]);
    std::FILE* r = fdopen(fds[0], "r");
    ASSERT_NE(nullptr, r);
    {
        file_istream in(r);
        std::string line, word;
        int n = 0;
        std::getline(in, line);
        in >> word >> n;
        EXPECT_EQ("first line", line);
        EXPECT_EQ("second", word);
        EXPECT_EQ(42, n);
        in >> word;
        // Only the newline after 42 remains, so skipping white space reaches the end.
        EXPECT_TRUE(in.eof());
    }
    std::fclose(r);
}

}  // namespace
}  // namespace tarn
