// The front end as the driver sees it (`ToplevelInterface`), the time and memory limit test
// every front end installs in its engines, and the interruptible input stream. The SIGINT
// bookkeeping is in util/interrupt.h, the whole-input reader in parser/parserinterface.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "parser/parserinterface.h"
#include "rewriting/stdtermsimplifier.h"
#include "terms/termmanager.h"
#include "util/exception.h"
#include "util/interrupt.h"
#include "util/sharedptr.h"
#include "util/terminationtest.h"

namespace tarn {

class Configuration;
class ConfigurationSetter;
class Environment;
class Term_;

// An input stream over a file descriptor whose reads give way to SIGINT: a read interrupted
// by the signal ends like the end of the input (the standard streams retry such reads, so a
// reader blocked on a pipe would never see the flag). Readers poll the flag when they meet
// the end. Each refill takes what one read returns, so nothing past the available input is
// waited for. A failed read throws `Exception`. The descriptor is closed by the stream only
// when it owns it.
class InterruptibleInput : public std::istream {
  public:
    explicit InterruptibleInput(int fd, bool owned = false, std::size_t buffer_size = 8192);
    ~InterruptibleInput() override;

    InterruptibleInput(const InterruptibleInput&) = delete;
    InterruptibleInput& operator=(const InterruptibleInput&) = delete;

  private:
    class Buf : public std::streambuf {
      public:
        Buf(int fd, std::size_t size);
        ~Buf() override;
        int fd;

      protected:
        int_type underflow() override;
        // What the descriptor holds beyond the buffer and can be read without waiting.
        std::streamsize showmanyc() override;

      private:
        std::unique_ptr<char[]> data;
        std::size_t size;
    };

    Buf buf;
    bool owned;
};

// One front end: reads one input language from a stream and prints its answers itself.
// The driver builds one, calls `solve` once, then possibly `print_error` and `print_stats`,
// then deletes it.
class ToplevelInterface {
  public:
    class TimeMemLimitTest;

    virtual ~ToplevelInterface();

    // Reads the whole input and writes every answer. `model` asks for models of satisfiable
    // results; limits of 0 mean none. Errors leave as exceptions. The result is a flag the
    // driver ignores (the DIMACS front end returns true after an unknown answer).
    virtual bool solve(std::istream& input, bool model, std::uint64_t timeout_ms,
                       std::uint64_t memlimit_mb) = 0;
    // Prints the statistics in the front end's own syntax, including the two given figures.
    virtual void print_stats(std::ostream& out, double cpu_seconds, std::uint64_t mem_bytes) = 0;
    // Prints one error in the front end's own syntax and flushes.
    virtual void print_error(std::ostream& out, const char* message) = 0;
};

// The polled stop test enforcing `timeout` (processor time in milliseconds since creation or
// the last `reset`) and `memlimit` (resident memory). The memory use is read at most once per
// 100 ms of processor time, counted from the previous read. The test also polls the interrupt
// flag, so a front end installs it in its engines whenever the interrupt handler may be active,
// limits or not; without limits a poll costs one load.
class ToplevelInterface::TimeMemLimitTest : public TerminationTest {
  public:
    // Where the test reads the processor clock (ticks of CLOCKS_PER_SEC) and the resident
    // memory in bytes; replaceable so that tests need not burn time or memory.
    struct Probe {
        std::clock_t (*cpu_clock)();
        std::uint64_t (*mem_used_bytes)();
    };
    static const Probe system_probe;

    // The memory limit is given in megabytes and held in bytes. Throws `Exception` ("Memory
    // limit not supported on this platform!") for a memory limit where the platform reports
    // no memory use.
    TimeMemLimitTest(std::uint64_t timeout_ms, std::uint64_t memlimit_mb,
                     const Probe& probe = system_probe);
    ~TimeMemLimitTest() override;

    // Restarts the clock: the timeout counts from now.
    void reset();
    // Whether a time or memory limit is set.
    bool has_limits() const { return timeout_ms != 0 || memlimit_bytes != 0; }

    // Throws InterruptedException after SIGINT, otherwise TerminationTest::terminated with
    // "timeout" (checked first) or "memory limit exceeded".
    void operator()() const override;

  private:
    double elapsed_ms() const;

    std::uint64_t timeout_ms;
    std::uint64_t memlimit_bytes;
    Probe probe;
    std::clock_t start;
    // Elapsed processor time at the last memory read (0 after creation or reset).
    mutable double last_mem_check_ms;
};

// The batch front end: reads the whole input as one formula through a reader, solves it once
// in one solving context and prints the answer and, on request, the model. The context lives
// until the front end is destroyed, so statistics after `solve` (or after its error) are those
// of the finished check. Answers and model lines go to the stream given to the constructor,
// one flushed line at a time.
class ToplevelInterfaceImpl : public ToplevelInterface {
  public:
    // `config` and `setter` are borrowed; `setter` may be null (no logic sections applied).
    ToplevelInterfaceImpl(Configuration* config, ConfigurationSetter* setter, std::ostream& out);
    ~ToplevelInterfaceImpl() override;
    ToplevelInterfaceImpl(const ToplevelInterfaceImpl&) = delete;
    ToplevelInterfaceImpl& operator=(const ToplevelInterfaceImpl&) = delete;

    // Prints "sat", "unsat" or "unknown" and returns false. Every error, a reached limit and a
    // result that contradicts the input's declared status among them, leaves as an exception.
    bool solve(std::istream& input, bool model, std::uint64_t timeout_ms,
               std::uint64_t memlimit_mb) override;
    // ";; Statistics:", the context's pairs, ";;", then CPU time and memory.
    void print_stats(std::ostream& out, double cpu_seconds, std::uint64_t mem_bytes) override;
    // (error "MESSAGE") on one line.
    void print_error(std::ostream& out, const char* message) override;

    virtual SharedPtr<ParserInterface> get_parser(TermManager* mgr) = 0;

  private:
    void print_model();

    TermManager manager;
    StdTermSimplifier simplifier;
    Configuration* config;
    ConfigurationSetter* setter;
    std::ostream& out;
    Environment* env = nullptr;
};

// The SMT-LIB v1 benchmark run.
class SmtLib1Interface : public ToplevelInterfaceImpl {
  public:
    using ToplevelInterfaceImpl::ToplevelInterfaceImpl;
    ~SmtLib1Interface() override;

    SharedPtr<ParserInterface> get_parser(TermManager* mgr) override;
};

}  // namespace tarn
