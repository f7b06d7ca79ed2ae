/*
 * Gathers process and machine figures from getrusage, /proc and the C library. Both process memory
 * getters go through read_mem_stat, which opens statm afresh on each call and lets statm_field
 * pick one page count, then scale pages to bytes. Failed reads come back as 0 instead of an error.
 */
#include "util/rusage.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarn {

namespace detail {

// Skips n spaces, then copies at most 31 digits into a terminated buffer, since text need not end
// in a null. For "900 300 80 5" and n = 2, start becomes 8 and the result is 80.
std::uint64_t statm_field(const char* text, std::size_t len, int n) {
    std::size_t start = 0;
    int spaces = 0;
    for (std::size_t i = 0; i < len && spaces < n; ++i) {
        if (text[i] == ' ' && ++spaces == n) start = i + 1;
    }
    if (spaces < n) start = 0;
    char buf[32];
    std::size_t k = 0;
    while (start + k < len && k + 1 < sizeof buf && text[start + k] >= '0' &&
           text[start + k] <= '9') {
        buf[k] = text[start + k];
        ++k;
    }
    buf[k] = '\0';
    return std::strtoull(buf, nullptr, 10);
}

std::uint64_t meminfo_total_kb(const char* text) {
    unsigned long long kb = 0;
    if (std::sscanf(text, "MemTotal: %llu kB", &kb) != 1) return 0;
    return kb;
}

}  // namespace detail

namespace {

std::uint64_t read_mem_stat(int n) {
    char path[1024];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(getpid()));
    int fd = open(path, O_RDONLY | O_NOATIME | O_CLOEXEC);
    // O_NOATIME is refused with EPERM when the caller does not own the file, so retry without it.
    if (fd < 0 && errno == EPERM) fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    ssize_t got = read(fd, buf, sizeof buf);
    close(fd);
    if (got <= 0) return 0;
    return detail::statm_field(buf, static_cast<std::size_t>(got), n);
}

}  // namespace

double get_cpu_time_sec() {
    rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0.0;
    return static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1000000.0 +
           static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1000000.0;
}

std::uint64_t get_mem_used_bytes() {
    static const std::uint64_t page = static_cast<std::uint64_t>(getpagesize());
    return read_mem_stat(1) * page;
}

std::uint64_t get_mem_allocated_bytes() {
    std::uint64_t total = read_mem_stat(0), shared = read_mem_stat(2), text = read_mem_stat(3);
    // The three figures come from separate reads and may not agree; the test keeps the unsigned
    // subtraction from wrapping. Totals of 900, 300 and 80 give 520 pages.
    std::uint64_t pages = total >= shared + text ? total - shared - text : 0;
    return pages * static_cast<std::uint64_t>(getpagesize());
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::uint64_t get_total_system_memory_bytes() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return 0;
    char buf[256];
    // One byte stays free for the terminator that sscanf needs.
    std::size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[got] = '\0';
    return detail::meminfo_total_kb(buf) * 1024;
}

std::tm get_local_time(const std::time_t* t) {
    std::tm r;
    std::memset(&r, 0, sizeof r);
    if (!localtime_r(t, &r)) std::memset(&r, 0, sizeof r);
    return r;
}

}  // namespace tarn
