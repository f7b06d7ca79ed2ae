#include "util/osutils.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "util/exception.h"

extern char** environ;

namespace tarn {
namespace os {

namespace {

// The pipes of one call: [k][0] read end, [k][1] write end, for stdin, stdout, stderr.
struct Pipes {
    int fd[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};

    void close_all() {
        for (auto& p : fd) {
            for (int& e : p) {
                if (e >= 0) close(e);
                e = -1;
            }
        }
    }
};

// Closes every descriptor from 3 up; our pipes and the parent's other files alike.
void close_other_descriptors() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; ++fd) close(fd);
}

[[noreturn]] void run_child(const char* path, char* const argv[], const SubprocessOpts& opts,
                            Pipes& p) {
    // Move every pipe end we keep out of 0..2 first, so the dup2 calls cannot clobber one.
    for (auto& pair : p.fd) {
        for (int& e : pair) {
            if (e >= 0 && e < 3) e = fcntl(e, F_DUPFD, 3);
        }
    }
    if (p.fd[0][0] >= 0 && dup2(p.fd[0][0], 0) < 0) _exit(-1);
    if (p.fd[1][1] >= 0 && dup2(p.fd[1][1], 1) < 0) _exit(-1);
    if (p.fd[2][1] >= 0 && dup2(p.fd[2][1], 2) < 0) _exit(-1);
    close_other_descriptors();
    if (path) {
        if (opts.env) {
            if (opts.search_path) {
                environ = const_cast<char**>(opts.env);
                execvp(path, argv);
            } else {
                execve(path, argv, opts.env);
            }
        } else if (opts.search_path) {
            execvp(path, argv);
        } else {
            execv(path, argv);
        }
    }
    _exit(-1);
}

// Identity of a pipe end, to recognise it again after the functor had it.
struct FdId {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};

FdId identify(int fd) {
    FdId id;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        id.fd = fd;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

// Closes fd only when it is still the same pipe end: the functor may have closed it, and its
// number may since have been reused.
void close_if_same(const FdId& id) {
    struct stat st;
    if (id.fd >= 0 && fstat(id.fd, &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino) {
        close(id.fd);
    }
}

int exit_status(pid_t pid, pid_t r, int status) {
    if (r != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int wait_child(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return exit_status(pid, r, status);
}

// Waits while calling `hook` between short sleeps; the sleeps grow from 1 ms to 50 ms, so a
// quick child costs little and the hook still runs at least every 100 ms.
int wait_child_polling(pid_t pid, const std::function<void()>& hook) {
    long delay_ns = 1000000;
    for (;;) {
        hook();
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) return exit_status(pid, r, status);
        struct timespec ts {
            0, delay_ns
        };
        nanosleep(&ts, nullptr);
        if (delay_ns < 50000000) delay_ns *= 2;
    }
}

// Ignores SIGPIPE for its lifetime and restores the previous action.
class IgnoreSigpipe {
  public:
    IgnoreSigpipe() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        installed = sigaction(SIGPIPE, &ign, &old) == 0;
    }
    ~IgnoreSigpipe() {
        if (installed) sigaction(SIGPIPE, &old, nullptr);
    }

  private:
    struct sigaction old {};
    bool installed = false;
};

}  // namespace

int subprocess_popen(const char* path, char* const argv[], SubprocessCommunicateFunc& communicate,
                     SubprocessOpts opts) {
    Pipes p;
    for (int k = 0; k < 3; ++k) {
        if (!(opts.flags & (1 << k))) continue;
        if (pipe2(p.fd[k], O_CLOEXEC) != 0) {
            p.close_all();
            return -1;
        }
    }
    pid_t pid = fork();
    if (pid < 0) {
        p.close_all();
        return -1;
    }
    if (pid == 0) run_child(path, argv, opts, p);

    // The child's ends.
    for (int* e : {&p.fd[0][0], &p.fd[1][1], &p.fd[2][1]}) {
        if (*e >= 0) close(*e);
        *e = -1;
    }
    const int to_stdin = p.fd[0][1], from_stdout = p.fd[1][0], from_stderr = p.fd[2][0];
    const FdId ids[3] = {identify(to_stdin), identify(from_stdout), identify(from_stderr)};

    IgnoreSigpipe guard;
    int r, status;
    try {
        r = communicate(to_stdin, from_stdout, from_stderr);
        status = opts.poll_hook ? wait_child_polling(pid, opts.poll_hook) : wait_child(pid);
    } catch (...) {
        for (const FdId& id : ids) close_if_same(id);
        kill(pid, SIGKILL);
        wait_child(pid);
        throw;
    }
    return r != 0 ? r : status;
}

int subprocess_popen(const std::vector<std::string>& args, SubprocessCommunicateFunc& communicate,
                     SubprocessOpts opts) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& s : copies) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    return subprocess_popen(copies.empty() ? nullptr : argv[0], argv.data(), communicate, opts);
}

std::FILE* open_fd(int fd, const char* mode) { return fdopen(fd, mode); }

int get_fd(std::FILE* f) { return fileno(f); }

int close_fd(int fd) { return close(fd); }

std::string temp_file_name() {
    std::uint64_t state = static_cast<std::uint32_t>(std::time(nullptr));
    std::string name;
    for (int i = 0; i < 20; ++i) {
        state = (state * 25214903917ull + 11) & ((std::uint64_t{1} << 48) - 1);
        auto b = static_cast<std::uint32_t>(state >> 16);
        name += static_cast<char>('a' + b % 25);
    }
    name += ".XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) throw Exception("impossible to create temporary file name");
    close(fd);
    return name;
}

void delete_file(const std::string& path) {
    if (unlink(path.c_str()) != 0) {
        throw Exception("impossible to delete file '" + path + "'");
    }
}

}  // namespace os
}  // namespace tarn
