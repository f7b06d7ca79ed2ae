/*
 * Checks the process and system figures in two ways: live values only against bounds that hold on
 * any run, and the /proc text parsers against fixed strings with exact answers. The last test
 * changes the process-wide time zone and has to put it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "util/rusage.h"

namespace tarn {
namespace {

TEST(Rusage, CpuTimeAndMemory) {
    double t0 = get_cpu_time_sec();
    // Volatile keeps the compiler from removing the loop, which is there to use CPU time.
    volatile double x = 0;
    for (int i = 0; i < 2000000; ++i) x = x + i;
    double t1 = get_cpu_time_sec();
    EXPECT_GE(t0, 0.0);
    // Equality is allowed because the clock may be too coarse to see the loop.
    EXPECT_LE(t0, t1);

    std::uint64_t page = static_cast<std::uint64_t>(getpagesize());
    std::uint64_t used = get_mem_used_bytes();
    EXPECT_GT(used, 0u);
    EXPECT_EQ(0u, used % page);
    EXPECT_EQ(0u, get_mem_allocated_bytes() % page);
    EXPECT_GT(get_total_system_memory_bytes(), used);
}

TEST(Rusage, ParsesProcTexts) {
    const char statm[] = "100 30 5 2 0 70 0\n";
    std::size_t n = std::strlen(statm);
    EXPECT_EQ(100u, detail::statm_field(statm, n, 0));
    EXPECT_EQ(30u, detail::statm_field(statm, n, 1));
    // Fields count from 0, so this is 100 - 5 - 2 = 93.
    EXPECT_EQ(93u, detail::statm_field(statm, n, 0) - detail::statm_field(statm, n, 2) -
                       detail::statm_field(statm, n, 3));
    EXPECT_EQ(100u, detail::statm_field("100 30", 6, 4));                // too few fields: field 0
    EXPECT_EQ(5000000000u, detail::statm_field("5000000000 1", 12, 0));  // no 32-bit truncation

    EXPECT_EQ(16777216u, detail::meminfo_total_kb("MemTotal:       16777216 kB\nMemFree: 1 kB\n"));
    EXPECT_EQ(8589934592u, detail::meminfo_total_kb("MemTotal: 8589934592 kB\n"));
    EXPECT_EQ(0u, detail::meminfo_total_kb("MemFree: 5 kB\n"));
}

TEST(Rusage, LocalTimeOfTheEpoch) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old serves only as
    // a null test.
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    std::time_t zero = 0;
    std::tm t = get_local_time(&zero);
    EXPECT_EQ(70, t.tm_year);
    EXPECT_EQ(0, t.tm_mon);
    EXPECT_EQ(1, t.tm_mday);
    EXPECT_EQ(0, t.tm_hour);
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace tarn
