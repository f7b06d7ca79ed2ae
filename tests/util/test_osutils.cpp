/*
 * Runs real child processes and temporary files through the os helpers. For a subprocess, flags
 * choose which standard streams become pipes; the parent's ends go to a functor that does the
 * exchange and closes them, and its return value is then combined with the child's exit status.
 * The tests cover that combination, failed starts, a broken pipe, leaked descriptors and a
 * throwing functor. The rest checks how temporary file names are formed and how descriptors are
 * wrapped and closed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/exception.h"
#include "util/osutils.h"

namespace tarn {
namespace {

// Records what it was given, optionally writes `input`, reads everything, closes its ends.
struct Exchange : os::SubprocessCommunicateFunc {
    std::string input;
    int result = 0;
    // Starts at -2 so that a passed -1, meaning no pipe, can be told from a functor that was never
    // called.
    int fds[3] = {-2, -2, -2};
    std::string output;
    bool write_failed = false;

    int operator()(int in, int out, int err) override {
        fds[0] = in;
        fds[1] = out;
        fds[2] = err;
        if (in >= 0) {
            std::size_t done = 0;
            // A write may take only part of the data, so the loop goes on from where the last one
            // stopped.
            while (done < input.size()) {
                ssize_t n = write(in, input.data() + done, input.size() - done);
                if (n < 0) {
                    write_failed = errno == EPIPE;
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            // Closing is what gives the child its end of file; without it a child such as cat
            // would wait forever while the loop below waits for its output.
            close(in);
        }
        // All input is written before anything is read, and out is read to its end before err.
        // Data piped in more than one direction must therefore fit the pipe buffers, or both sides
        // could block.
        for (int fd : {out, err}) {
            if (fd < 0) continue;
            char buf[512];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                output.append(buf, static_cast<std::size_t>(n));
            close(fd);
        }
        return result;
    }
};

int run_sh(const std::string& script, Exchange& ex, int flags) {
    os::SubprocessOpts opts;
    opts.flags = flags;
    return os::subprocess_popen({"/bin/sh", "-c", script}, ex, opts);
}

TEST(Subprocess, ResultsAndStatuses) {
    // A nonzero functor result wins over the child's status: exit 20 with result 7 gives 7. With
    // result 0 the status counts, so the same script gives 20.
    struct Case {
        std::string script;
        int flags;
        int functor_result;
        int expected;
    };
    const Case cases[] = {
        {"exit 0", 0, 0, 0},      {"cat >/dev/null; exit 20", 3, 0, 20}, {"exit 20", 3, 7, 7},
        {"kill -9 $$", 3, 0, -1},  // killed by a signal: a failure, not status 0
        {"kill -9 $$", 3, 5, 5},
    };
    for (const Case& c : cases) {
        Exchange ex;
        // A script that exits without reading may close the pipe first; the functor then just
        // stops writing, and the expected result is the same.
        ex.input = "p cnf 1 1\n1 0\n";
        ex.result = c.functor_result;
        EXPECT_EQ(c.expected, run_sh(c.script, ex, c.flags)) << c.script;
    }

    Exchange none;
    // Flags 0 asks for no pipes, so the functor still runs but receives -1 three times.
    EXPECT_EQ(0, run_sh("exit 0", none, 0));
    EXPECT_EQ(-1, none.fds[0]);
    EXPECT_EQ(-1, none.fds[1]);
    EXPECT_EQ(-1, none.fds[2]);

    Exchange echo;
    echo.input = "hello\n";
    EXPECT_EQ(0, run_sh("tr a-z A-Z; echo oops >&2", echo, 7));
    EXPECT_EQ("HELLO\noops\n", echo.output);
}

TEST(Subprocess, MissingProgramAndEnvironment) {
    Exchange ex;
    char* argv[] = {const_cast<char*>("nope"), nullptr};
    os::SubprocessOpts opts;
    opts.flags = 2;
    // A program that cannot be started shows up as status 255, not as an exception.
    EXPECT_EQ(255, os::subprocess_popen("/nonexistent/program", argv, ex, opts));
    EXPECT_EQ("", ex.output);
    Exchange empty;
    EXPECT_EQ(255, os::subprocess_popen(std::vector<std::string>{}, empty, opts));

    char env0[] = "TARN_PROBE=yes";
    // The array must end with a null pointer, as for exec.
    char* env[] = {env0, nullptr};
    opts.env = env;
    for (bool search : {false, true}) {
        opts.search_path = search;
        Exchange e;
        std::vector<std::string> args = {search ? "sh" : "/bin/sh", "-c",
                                         "test \"$TARN_PROBE\" = yes && exit 4"};
        EXPECT_EQ(4, os::subprocess_popen(args, e, opts)) << search;
    }
}

TEST(Subprocess, EarlyExitDoesNotKillTheParentWithSigpipe) {
    Exchange ex;
    // 4194304 bytes cannot be buffered, so the write is bound to meet a closed pipe. By default
    // SIGPIPE would end the test process; write_failed shows that the write returned EPIPE
    // instead.
    ex.input.assign(1 << 22, 'x');  // far more than a pipe holds
    EXPECT_EQ(3, run_sh("exit 3", ex, 1));
    EXPECT_TRUE(ex.write_failed);
}

TEST(Subprocess, ChildInheritsNoOtherDescriptors) {
    int fd = open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(fd, 3);
    Exchange ex;
    // The shell looks up the descriptor number among its own open files and exits with 1 if it was
    // inherited.
    std::string script = "test -e /proc/self/fd/" + std::to_string(fd) + " && exit 1; exit 0";
    EXPECT_EQ(0, run_sh(script, ex, 3));
    close(fd);
}

struct Thrower : os::SubprocessCommunicateFunc {
    int fds[3] = {-1, -1, -1};
    int operator()(int in, int out, int err) override {
        fds[0] = in;
        fds[1] = out;
        fds[2] = err;
        // Cleanup after the throw therefore meets one descriptor that is already closed and must
        // cope with it.
        close(out);  // closed by the functor itself before it fails
        throw std::runtime_error("broken exchange");
    }
};

TEST(Subprocess, ExceptionClosesAndReaps) {
    Thrower t;
    os::SubprocessOpts opts;
    opts.flags = 7;
    // Closing the pipes ends cat, but then sleep keeps the shell alive, so merely waiting for the
    // child would take 100 seconds.
    EXPECT_THROW(os::subprocess_popen({"/bin/sh", "-c", "cat; sleep 100"}, t, opts),
                 std::runtime_error);
    for (int fd : t.fds) EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << fd;
    // With WNOHANG a child still running would give 0; -1 with ECHILD means there is none, running
    // or unreaped.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));  // no child left behind
    EXPECT_EQ(ECHILD, errno);
}

TEST(TempFile, NamesFromTheClockSeededGenerator) {
    std::time_t before = std::time(nullptr);
    std::string a = os::temp_file_name();
    std::string b = os::temp_file_name();
    std::time_t after = std::time(nullptr);
    for (const std::string& n : {a, b}) {
        ASSERT_EQ(27u, n.size());
        EXPECT_EQ('.', n[20]);
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(n[i] >= 'a' && n[i] <= 'y') << n;
        struct stat st;
        EXPECT_EQ(0, stat(n.c_str(), &st));
        EXPECT_EQ(0, st.st_size);
    }
    EXPECT_NE(a, b);
    // The letters depend on the second in which the name was made, so they can be predicted only
    // if the clock did not tick in between.
    if (before == after) {
        std::uint64_t s = static_cast<std::uint32_t>(before);
        std::string letters;
        for (int i = 0; i < 20; ++i) {
            // A 48-bit linear congruential step. The 64-bit product may wrap, but that leaves the
            // low 48 bits correct. From seed 0 the first state is 11, whose upper part is 0,
            // giving 'a'; the next is 277363943098, shifted to 4232237, which modulo 25 is 12,
            // giving 'm'.
            s = (s * 25214903917ull + 11) & ((std::uint64_t{1} << 48) - 1);
            letters += static_cast<char>('a' + static_cast<std::uint32_t>(s >> 16) % 25);
        }
        EXPECT_EQ(letters, a.substr(0, 20));
        // Each call seeds anew, so both names share these letters and differ only in the six
        // characters after the dot.
        EXPECT_EQ(letters, b.substr(0, 20));
    }
    os::delete_file(a);
    os::delete_file(b);
    try {
        os::delete_file(a);
        FAIL() << "deleting a missing file must throw";
    } catch (const Exception& e) {
        EXPECT_EQ("impossible to delete file '" + a + "'", e.get_msg());
    }
}

TEST(TempFile, DescriptorHelpers) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    std::FILE* w = os::open_fd(fds[1], "w");
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(fds[1], os::get_fd(w));
    // The FILE owns the descriptor by now, so fclose closes it and only the read end is left for
    // close_fd.
    std::fclose(w);
    EXPECT_EQ(0, os::close_fd(fds[0]));
    EXPECT_EQ(-1, os::close_fd(fds[0]));
    EXPECT_EQ(nullptr, os::open_fd(-1, "r"));
}

}  // namespace
}  // namespace tarn
