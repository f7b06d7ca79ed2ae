#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "frontend/toplevelinterface.h"

using tarn::Exception;
using tarn::TerminationTest;
using Limit = tarn::ToplevelInterface::TimeMemLimitTest;

namespace {

// A processor clock and a memory figure the test sets by hand.
std::clock_t fake_ticks = 0;
std::uint64_t fake_mem = 1;
std::uint64_t mem_reads = 0;

std::clock_t fake_clock() { return fake_ticks; }
std::uint64_t fake_mem_used() {
    ++mem_reads;
    return fake_mem;
}
const Limit::Probe fake_probe = {fake_clock, fake_mem_used};

void set_ms(double ms) { fake_ticks = static_cast<std::clock_t>(ms * CLOCKS_PER_SEC / 1000); }

// "" when the poll passes, else the message it threw.
std::string poll(const Limit& test) {
    try {
        test();
    } catch (TerminationTest::terminated& e) {
        return e.what();
    }
    return "";
}

class LimitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_ticks = 0;
        fake_mem = 1;
        mem_reads = 0;
    }
};

TEST_F(LimitTest, NoLimitsNeverFire) {
    Limit test(0, 0, fake_probe);
    EXPECT_FALSE(test.has_limits());
    set_ms(1e9);
    fake_mem = ~std::uint64_t(0);
    EXPECT_EQ("", poll(test));
    EXPECT_EQ(0u, mem_reads);
}

TEST_F(LimitTest, TimeoutIsStrictAndCountsFromReset) {
    set_ms(500);
    Limit test(10, 0, fake_probe);
    set_ms(510);
    EXPECT_EQ("", poll(test));  // exactly the timeout
    set_ms(511);
    EXPECT_EQ("timeout", poll(test));
    test.reset();
    EXPECT_EQ("", poll(test));
    set_ms(522);
    EXPECT_EQ("timeout", poll(test));
}

// The limit is held in bytes, converted once: 1 MB is 1048576 bytes, and reaching it exactly
// does not fire.
TEST_F(LimitTest, MemoryLimitInMegabytes) {
    Limit test(0, 1, fake_probe);
    fake_mem = 1048576;
    set_ms(101);
    EXPECT_EQ("", poll(test));
    fake_mem = 1048577;
    set_ms(202);
    EXPECT_EQ("memory limit exceeded", poll(test));

    // 4095 MB: a figure that must not wrap in 32 bits.
    Limit big(0, 4095, fake_probe);
    fake_mem = 4095ull << 20;
    set_ms(400);
    EXPECT_EQ("", poll(big));
    fake_mem += 1;
    set_ms(600);
    EXPECT_EQ("memory limit exceeded", poll(big));
}

// An engine polling every 10 ms must still have the memory checked about every 100 ms.
TEST_F(LimitTest, FrequentPollsStillReadMemory) {
    Limit test(0, 1, fake_probe);
    const std::uint64_t reads_at_start = mem_reads;  // the platform check at creation
    fake_mem = 2 << 20;
    std::string fired;
    int polls = 0;
    for (int ms = 10; ms <= 1000 && fired.empty(); ms += 10) {
        set_ms(ms);
        fired = poll(test);
        ++polls;
    }
    EXPECT_EQ("memory limit exceeded", fired);
    EXPECT_EQ(11, polls);  // the first poll more than 100 ms after creation
    EXPECT_EQ(reads_at_start + 1, mem_reads);
}

TEST_F(LimitTest, MemoryReadAtMostOncePer100Ms) {
    Limit test(0, 100, fake_probe);
    const std::uint64_t reads_at_start = mem_reads;
    for (int ms = 1; ms <= 1000; ++ms) {
        set_ms(ms);
        EXPECT_EQ("", poll(test));
    }
    // Reads at 101, 202, ..., 909.
    EXPECT_EQ(reads_at_start + 9, mem_reads);
}

TEST_F(LimitTest, TimeoutWinsOverMemory) {
    Limit test(50, 1, fake_probe);
    fake_mem = 2 << 20;
    set_ms(200);
    EXPECT_EQ("timeout", poll(test));
}

TEST_F(LimitTest, MemoryLimitNeedsAPlatformFigure) {
    fake_mem = 0;
    try {
        Limit test(0, 1, fake_probe);
        FAIL() << "no error";
    } catch (Exception& e) {
        EXPECT_STREQ("Memory limit not supported on this platform!", e.what());
    }
    Limit time_only(10, 0, fake_probe);  // no memory limit, no complaint
}

TEST(InterruptibleInput, ReadsThroughAndReportsReadErrors) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(5, write(fds[1], "ab\ncd", 5));
    close(fds[1]);
    {
        tarn::InterruptibleInput in(fds[0], /*owned=*/true, 2);  // several refills
        std::string a, b, rest;
        in >> a >> b;
        EXPECT_EQ("ab", a);
        EXPECT_EQ("cd", b);
        EXPECT_FALSE(in >> rest);
    }
    EXPECT_EQ(-1, fcntl(fds[0], F_GETFD));  // closed with the stream

    // A failed read is an error, not a short input.
    const int wronly = open("/dev/null", O_WRONLY);
    tarn::InterruptibleInput bad(wronly, true);
    char buf[4];
    try {
        bad.rdbuf()->sgetn(buf, sizeof buf);
        FAIL() << "no error";
    } catch (Exception& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("error reading the input: ")) << e.what();
    }
}

}  // namespace
