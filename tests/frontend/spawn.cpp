/*
 * Starts the tarnsol binary with its standard streams on two pipes and lets a test drive it by
 * text, signals and timed reads. The constructor forks and execs, write_input and read_line talk
 * to the child meanwhile, and wait closes the input, drains the output and reaps the process.
 * Output that read_line took in but did not return stays in `pending`, where wait picks it up.
 */
#include "frontend/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tarn_test {

std::string tarnsol_path() { return std::string(TARN_BINARY_DIR) + "/tarnsol"; }

Child::Child(const std::vector<std::string>& args, bool ignore_sigint) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string path = tarnsol_path();
    // The pointers borrow from `path` and `args`, which outlive the execv call; execv needs the
    // closing null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        // The child must drop its copy of the write end too, or its standard input would never
        // reach its end.
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        // An ignored signal stays ignored across exec. SIGPIPE is reset because write_input may
        // have ignored it in the parent.
        signal(SIGINT, ignore_sigint ? SIG_IGN : SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execv(path.c_str(), argv.data());
        // Leaves without running the exit handlers inherited from the test program.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held this end, reading the output would never report its end.
    close(out_pipe[1]);
    in_fd = in_pipe[1];
    out_fd = out_pipe[0];
}

Child::~Child() {
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
    // After wait the pid is -1, so a reaped process is not signalled.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

void Child::write_input(const std::string& text) {
    // The child may stop reading early (an error): a broken pipe is not the test's failure.
    signal(SIGPIPE, SIG_IGN);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(in_fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void Child::close_input() {
    if (in_fd >= 0) {
        close(in_fd);
        in_fd = -1;
    }
}

void Child::send_signal(int sig) { kill(pid, sig); }

bool Child::read_line(std::string& line, int timeout_ms) {
    // One deadline covers all partial reads of the call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd p{out_fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buf[4096];
        const ssize_t n = read(out_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

RunResult Child::wait() {
    close_input();
    RunResult r;
    r.output = pending;
    pending.clear();
    char buf[4096];
    for (;;) {
        // The output is drained before waitpid, because a child blocked on a full pipe would never
        // exit.
        const ssize_t n = read(out_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.term_signal = WTERMSIG(st);
    return r;
}

RunResult run_tarnsol(const std::vector<std::string>& args, const std::string& input) {
    Child child(args);
    child.write_input(input);
    return child.wait();
}

std::string write_temp_file(const std::string& name, const std::string& text) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir ? dir : "/tmp") + "/tarn_frontend_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace tarn_test
