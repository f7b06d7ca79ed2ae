/*
 * Hands grouped clauses to an external program in GCNF text form and reads back the group numbers
 * of an unsatisfiable core. The extractor starts the program with a `CommunicateGcnf`, which
 * writes the clauses in chunks and reads the output in the same loop, so that neither side blocks
 * the other. What it reads goes character by character through `GcnfAnswerReader`, a state machine
 * that appends group numbers to a local list. The caller's core receives that list only after the
 * whole run has succeeded.
 */
#include "theory/extunsatcore.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include "util/terminationtest.h"

namespace tarn {

// ---- the answer ----

int GcnfAnswerReader::feed(const char* data, std::size_t n) {
    // Stops at the first final result, whether DONE or an error; the rest of the buffer is
    // ignored.
    for (std::size_t i = 0; i < n; ++i) {
        const int r = step(data[i]);
        if (r != MORE) return r;
    }
    return MORE;
}

// A number ends only at the character after it, so output that stops right behind the closing 0 is
// completed here: "v 1 3 0" without a newline still gives DONE. Any other end of output is
// INCOMPLETE.
int GcnfAnswerReader::finish() {
    if (state == NUMBER) {
        const int r = end_number();
        if (r != MORE) return r;
    }
    return INCOMPLETE;
}

int GcnfAnswerReader::end_number() {
    if (number == 0) {
        // No group at all would claim that the background clauses alone are unsatisfiable:
        // never true of valid theory lemmas, so the answer is wrong.
        return any_group ? DONE : MALFORMED;
    }
    if (number > max_group) return MALFORMED;
    core.push_back(static_cast<int>(number));
    any_group = true;
    return MORE;
}

int GcnfAnswerReader::step(char ch) {
    static const char word[] = "UNSATISFIABLE";
    const bool space = std::isspace(static_cast<unsigned char>(ch));
    const bool digit = ch >= '0' && ch <= '9';
    // A `return` consumes the character, while a `continue` offers the same one to the new state.
    for (;;) {
        switch (state) {
            case LINE_START:
                if (space) return MORE;
                if (ch == 'c') {
                    state = COMMENT;
                } else if (ch == 's') {
                    state = STATUS_BLANKS;
                } else if (ch == 'v') {
                    state = VALUES;
                } else {
                    return MALFORMED;
                }
                return MORE;
            case COMMENT:
                if (ch == '\n') state = LINE_START;
                return MORE;
            case STATUS_BLANKS:
                if (ch == ' ' || ch == '\t') return MORE;
                state = STATUS_WORD;
                word_pos = 0;
                continue;
            case STATUS_WORD:
                if (ch != word[word_pos]) return MALFORMED;
                // `sizeof` counts the terminating null, hence the - 1: 13 letters must match.
                // "SATISFIABLE" already fails at its first letter.
                if (++word_pos == sizeof word - 1) state = STATUS_END;
                return MORE;
            case STATUS_END:
                // The character after the word goes, whatever it is.
                state = LINE_START;
                return MORE;
            case VALUES:
                // Newlines count as space here, so the list runs on over lines. In "v 1 2",
                // newline, "v 3 0", the second v leaves for LINE_START and comes straight back,
                // giving 1, 2, 3.
                if (space) return MORE;
                if (digit) {
                    number = ch - '0';
                    state = NUMBER;
                    return MORE;
                }
                // Anything else starts a new line ("v" lines may follow one another).
                state = LINE_START;
                continue;
            case NUMBER: {
                if (digit) {
                    number = number * 10 + (ch - '0');
                    // Checked after each digit, so the multiplication never starts from more than
                    // INT_MAX; 2147483648 is refused at its last digit.
                    return number > INT_MAX ? MALFORMED : MORE;
                }
                const int r = end_number();
                if (r != MORE) return r;
                state = VALUES;
                continue;
            }
        }
    }
}

// ---- the exchange ----

namespace {

// Closes a descriptor once, on every path.
struct OwnedFd {
    int fd;
    explicit OwnedFd(int fd) : fd(fd) {}
    ~OwnedFd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// A soft limit: `fill` tests it between clauses, so the buffer can exceed it by up to one clause.
constexpr std::size_t write_chunk = 8192;

void append_int(std::string& buf, long long v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf.append(tmp, r.ptr);
}

// `poll` promises room for some bytes, not for a whole buffer. A blocking write could stall while
// the program waits for its own output to be read, and both would hang.
bool set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

// The first call writes the header, later ones whole clauses, and false means that all are out.
// Clauses {1, -2} and {2} in groups 1 and 2 become "p gcnf 2 2 2", "{1} 1 -2 0" and "{2} 2 0".
// `groups` runs parallel to `clauses` and needs an entry for each.
bool CommunicateGcnf::fill(std::string& buf) {
    if (next_clause < 0) {
        long long vars = 0;
        int max_group = 0;
        for (const auto& c : clauses) {
            // Widened before taking the absolute value, since that of INT_MIN does not fit an int.
            for (int l : c) vars = std::max(vars, std::llabs(static_cast<long long>(l)));
        }
        for (int g : groups) max_group = std::max(max_group, g);
        buf += "p gcnf ";
        append_int(buf, vars);
        buf += ' ';
        append_int(buf, static_cast<long long>(clauses.size()));
        buf += ' ';
        append_int(buf, max_group);
        buf += '\n';
        next_clause = 0;
        return true;
    }
    if (static_cast<std::size_t>(next_clause) >= clauses.size()) return false;
    while (static_cast<std::size_t>(next_clause) < clauses.size() && buf.size() < write_chunk) {
        buf += '{';
        append_int(buf, groups[next_clause]);
        buf += "} ";
        for (int l : clauses[next_clause]) {
            append_int(buf, l);
            buf += ' ';
        }
        buf += "0\n";
        ++next_clause;
    }
    return true;
}

// Takes ownership of the three descriptors and closes them on every path. Returns 0 after a
// complete answer, -1 when the exchange fails, or else the reader's error code. `last_result`
// stays nonzero until success.
int CommunicateGcnf::operator()(int in, int out, int err) {
    OwnedFd to_child(in), from_child(out), err_fd(err);
    err_fd.reset();
    last_result = -1;
    next_clause = -1;
    if (in < 0 || out < 0 || !set_nonblocking(in) || !set_nonblocking(out)) return -1;

    int max_group = 0;
    for (int g : groups) max_group = std::max(max_group, g);
    GcnfAnswerReader reader(max_group, core);

    std::string wbuf;
    std::size_t wpos = 0;
    int answer = GcnfAnswerReader::MORE;
    char rbuf[4096];
    while (to_child.fd >= 0 || from_child.fd >= 0) {
        if (poll) poll();
        if (to_child.fd >= 0 && wpos == wbuf.size()) {
            wbuf.clear();
            wpos = 0;
            if (!fill(wbuf)) {
                to_child.reset();  // the program sees the end of its input
                continue;
            }
        }
        struct pollfd fds[2];
        nfds_t n = 0;
        if (to_child.fd >= 0) fds[n++] = {to_child.fd, POLLOUT, 0};
        if (from_child.fd >= 0) fds[n++] = {from_child.fd, POLLIN, 0};
        // The timeout of 100 ms lets the callback at the top of the loop run even while the
        // program is silent.
        if (::poll(fds, n, 100) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        for (nfds_t k = 0; k < n; ++k) {
            if (!fds[k].revents) continue;
            // Closed descriptors are left out of `fds`, so an entry is recognised by its
            // descriptor, not by its index.
            if (fds[k].fd == to_child.fd) {
                const ssize_t w = write(to_child.fd, wbuf.data() + wpos, wbuf.size() - wpos);
                if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    return -1;  // EPIPE: the program stopped reading before the end
                }
                // A write may be partial; the rest goes out in later rounds, and the buffer is
                // refilled only once it is empty.
                if (w > 0) wpos += static_cast<std::size_t>(w);
            } else {
                const ssize_t r = read(from_child.fd, rbuf, sizeof rbuf);
                if (r < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                    return -1;
                }
                // `finish` never returns MORE, so the end of the output always settles the answer.
                answer = r == 0 ? reader.finish() : reader.feed(rbuf, static_cast<std::size_t>(r));
                if (answer == GcnfAnswerReader::MORE) continue;
                from_child.reset();
                if (answer != GcnfAnswerReader::DONE) {
                    last_result = answer;
                    return answer;
                }
            }
        }
    }
    // The loop ends normally only with both descriptors closed, and the reading side is closed
    // without returning only after DONE.
    last_result = 0;
    return 0;
}

// ---- the extractor ----

GCnfUnsatCoreExtractor::GCnfUnsatCoreExtractor(const std::string& command) : command(command) {}

GCnfUnsatCoreExtractor::~GCnfUnsatCoreExtractor() {}

namespace {

// Ends the wait for a program whose answer was already refused.
struct GiveUp {};

}  // namespace

bool GCnfUnsatCoreExtractor::operator()(const std::vector<std::vector<int>>& clauses,
                                        const std::vector<int>& groups, std::vector<int>& core) {
    const TerminationTest* test = termination_test;
    std::vector<int> answer;
    CommunicateGcnf communicate(clauses, groups, answer, [test] {
        if (test) (*test)();
    });
    os::SubprocessOpts opts;
    opts.flags = os::SUBPROCESS_STDIN | os::SUBPROCESS_STDOUT;
    // A program whose answer failed is not waited for: it may never end.
    opts.poll_hook = [&communicate, test] {
        if (communicate.result() != 0) throw GiveUp();
        if (test) (*test)();
    };
    std::string path = command;
    // The command is passed whole as the path and the only argument; blanks in it do not split off
    // options.
    char* argv[] = {&path[0], nullptr};
    int r;
    try {
        r = os::subprocess_popen(path.c_str(), argv, communicate, opts);
    } catch (const GiveUp&) {
        return false;
    }
    // SAT solvers conventionally exit with 20 for an unsatisfiable input, so that status counts as
    // success along with 0.
    if (r != 0 && r != 20) return false;
    core.insert(core.end(), answer.begin(), answer.end());
    return true;
}

}  // namespace tarn
