// A pseudo-terminal pair for tests: `slave` is a FILE* on the terminal side (raw mode, so
// bytes arrive unchanged), `drain` reads what reached the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tarn {
namespace testing_pty {

struct RawPty {
    int master = -1;
    std::FILE* slave = nullptr;

    RawPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = std::fopen(ptsname(master), "w");
        if (!slave) return;
        termios t;
        tcgetattr(fileno(slave), &t);
        cfmakeraw(&t);
        tcsetattr(fileno(slave), TCSANOW, &t);
    }
    ~RawPty() {
        if (slave) std::fclose(slave);
        if (master >= 0) close(master);
    }
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    std::string drain() {
        std::string s;
        char buf[256];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 100) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<std::size_t>(n));
        }
        return s;
    }
};

}  // namespace testing_pty
}  // namespace tarn
