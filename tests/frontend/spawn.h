// Runs the built tarnsol binary as a child process for end-to-end tests: arguments, text on
// standard input (or a pipe left open), standard output and error captured together, and the
// exit status or terminating signal.
#pragma once

#include <string>
#include <vector>

namespace tarn_test {

struct RunResult {
    std::string output;   // standard output and standard error, interleaved
    int status = -1;      // exit status, when the child exited
    int term_signal = 0;  // the signal that killed the child, when one did
};

// Path of the binary under test.
std::string tarnsol_path();

// Runs the binary with `args`, feeding `input` on standard input and then closing it.
RunResult run_tarnsol(const std::vector<std::string>& args, const std::string& input = "");

// A running child whose standard input stays open until `close_input`.
class Child {
  public:
    // With `ignore_sigint` the child starts with SIGINT ignored.
    explicit Child(const std::vector<std::string>& args, bool ignore_sigint = false);
    ~Child();

    void write_input(const std::string& text);
    void close_input();
    void send_signal(int sig);
    // Reads one line of output (without its newline) within `timeout_ms`; false on a
    // deadline or the end of the output, with what arrived kept for the next call.
    bool read_line(std::string& line, int timeout_ms);
    // Waits for the end; collects everything the child printed.
    RunResult wait();

  private:
    int pid = -1;
    int in_fd = -1;
    int out_fd = -1;
    std::string pending;  // output read past the last line returned
};

// Writes `text` to a file in the temporary directory (removed when the test program ends);
// returns its path.
std::string write_temp_file(const std::string& name, const std::string& text);

}  // namespace tarn_test
