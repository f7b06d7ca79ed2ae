// Operating-system services beyond files and streams: running a program as a child process
// connected through pipes, FILE* over a descriptor, temporary files.
//
// subprocess_popen is synchronous: it returns after the child has ended. The communication
// functor owns the parent's pipe ends it receives and must close them (closing the write end
// is how the child sees the end of its input). While it runs SIGPIPE is ignored, so a child
// that exits early makes writes fail with EPIPE instead of killing the solver. The child
// inherits no descriptor of the parent but its standard streams. A child killed by a signal,
// or a failed wait, yields -1: it never passes for exit status 0.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace os {

enum : int {
    SUBPROCESS_STDIN = 1,   // a pipe to the child's standard input
    SUBPROCESS_STDOUT = 2,  // a pipe from the child's standard output
    SUBPROCESS_STDERR = 4,  // a pipe from the child's standard error
};

struct SubprocessOpts {
    int flags = 0;               // SUBPROCESS_* bits
    char* const* env = nullptr;  // null-terminated environment; null keeps the current one
    bool search_path = false;    // look the program up along PATH
    // Called at least every 100 ms while subprocess_popen waits for the child to end; an
    // exception from it kills and reaps the child and propagates. Empty: a plain blocking wait.
    std::function<void()> poll_hook;
};

// Talks to the child. Arguments: the write end of its standard input, the read ends of its
// standard output and error, each -1 when not asked for. The result, when not 0, becomes the
// result of subprocess_popen.
class SubprocessCommunicateFunc {
  public:
    virtual ~SubprocessCommunicateFunc() = default;
    virtual int operator()(int to_stdin, int from_stdout, int from_stderr) = 0;
};

// Runs `path` with `argv` (null-terminated, argv[0] the program's name). Returns the functor's
// result when it is not 0, else the child's exit status (255 when the program could not be
// started); -1 when no pipe or child could be made, when the child was killed by a signal or
// when waiting for it failed. An exception from the functor or from the poll hook propagates
// after the remaining pipe ends are closed and the child is killed and reaped.
int subprocess_popen(const char* path, char* const argv[], SubprocessCommunicateFunc& communicate,
                     SubprocessOpts opts);
// The same with the program and its arguments as strings (the first is the path).
int subprocess_popen(const std::vector<std::string>& args, SubprocessCommunicateFunc& communicate,
                     SubprocessOpts opts);

std::FILE* open_fd(int fd, const char* mode);
int get_fd(std::FILE* f);
int close_fd(int fd);

// Creates a new empty file with a fresh name (20 letters, '.', 6 characters) in the current
// directory and returns its name. Throws Exception when no file can be made.
std::string temp_file_name();
// Removes a file; throws Exception naming the path when that fails.
void delete_file(const std::string& path);

}  // namespace os
}  // namespace tarn
