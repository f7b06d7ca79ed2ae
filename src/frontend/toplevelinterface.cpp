/*
 * Runs a batch input once, from raw bytes to a printed sat, unsat or unknown. A stream over a file
 * descriptor supplies the bytes and ends early when an interrupt is pending. solve() parses the
 * whole input before it builds the context, because the logic found there may change the
 * configuration the context is built from. During the check the engines poll a limit test that
 * throws on an interrupt, on too much processor time or on too much memory. The context stays
 * alive after solve(), so statistics can still be printed from it.
 */
#include "frontend/toplevelinterface.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>

#include "api/environment.h"
#include "config/configuration.h"
#include "config/configurationsetter.h"
#include "frontend/errorresponse.h"
#include "frontend/smtlib1parser.h"
#include "parser/smtlibtermprinter.h"
#include "util/rusage.h"

namespace tarn {

namespace {

std::clock_t system_cpu_clock() { return std::clock(); }
std::uint64_t system_mem_used_bytes() { return get_mem_used_bytes(); }

}  // namespace

// A size of 0 becomes 1: a read of zero bytes returns 0, which underflow() would take for the end
// of the input.
InterruptibleInput::Buf::Buf(int fd, std::size_t size)
    : fd(fd), data(new char[size == 0 ? 1 : size]), size(size == 0 ? 1 : size) {
    // All three pointers are equal, so the buffer starts empty and the first extraction goes to
    // underflow().
    setg(data.get(), data.get(), data.get());
}

InterruptibleInput::Buf::~Buf() {}

InterruptibleInput::Buf::int_type InterruptibleInput::Buf::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    for (;;) {
        const ssize_t n = ::read(fd, data.get(), size);
        if (n > 0) {
            // A read may return less than asked for, so the readable area ends at n, not at size.
            setg(data.get(), data.get(), data.get() + n);
            return traits_type::to_int_type(*gptr());
        }
        if (n == 0) {
            return traits_type::eof();
        }
        if (errno == EINTR) {
            // Other signals than the one polled for just restart the read.
            if (interrupt_pending() == 0) {
                continue;
            }
            return traits_type::eof();
        }
        // A failed read must not pass for the end of a shorter input.
        throw Exception(std::string("error reading the input: ") + std::strerror(errno));
    }
}

std::streamsize InterruptibleInput::Buf::showmanyc() {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) == 0 && n > 0) return n;
    return 0;
}

// The base is constructed before buf exists, hence the null buffer, which leaves the stream in a
// bad state; rdbuf() in the body attaches the real one and clears that state.
InterruptibleInput::InterruptibleInput(int fd, bool owned, std::size_t buffer_size)
    : std::istream(nullptr), buf(fd, buffer_size), owned(owned) {
    rdbuf(&buf);
}

InterruptibleInput::~InterruptibleInput() {
    if (owned) {
        ::close(buf.fd);
    }
}

ToplevelInterface::~ToplevelInterface() {}

const ToplevelInterface::TimeMemLimitTest::Probe ToplevelInterface::TimeMemLimitTest::system_probe =
    {system_cpu_clock, system_mem_used_bytes};

ToplevelInterface::TimeMemLimitTest::TimeMemLimitTest(std::uint64_t timeout_ms,
                                                      std::uint64_t memlimit_mb, const Probe& probe)
    : timeout_ms(timeout_ms),
      memlimit_bytes(memlimit_mb << 20),
      probe(probe),
      start(probe.cpu_clock()),
      last_mem_check_ms(0) {
    // A reading of 0 bytes means the platform cannot measure memory; the run is refused rather
    // than left without the limit it asked for.
    if (memlimit_bytes != 0 && probe.mem_used_bytes() == 0) {
        throw Exception("Memory limit not supported on this platform!");
    }
}

ToplevelInterface::TimeMemLimitTest::~TimeMemLimitTest() {}

void ToplevelInterface::TimeMemLimitTest::reset() {
    // The processor clock is a system call: read only when a limit is measured from it.
    if (has_limits()) start = probe.cpu_clock();
    // Elapsed time restarts near 0, so an old mark must go too: with 5000 left here, memory would
    // not be read again until 5100 ms.
    last_mem_check_ms = 0;
}

// Processor time, not wall time: waiting for input hardly counts. With 1000000 ticks per second,
// 250000 ticks give 250 ms.
double ToplevelInterface::TimeMemLimitTest::elapsed_ms() const {
    return static_cast<double>(probe.cpu_clock() - start) * 1000.0 / CLOCKS_PER_SEC;
}

void ToplevelInterface::TimeMemLimitTest::operator()() const {
    poll_interrupt();
    if (!has_limits()) {
        return;
    }
    const double elapsed = elapsed_ms();
    if (timeout_ms != 0 && elapsed > static_cast<double>(timeout_ms)) {
        throw TerminationTest::terminated("timeout");
    }
    // Measured from the last read, not from the previous poll: engines that poll often must
    // still see the memory use now and then.
    if (memlimit_bytes != 0 && elapsed - last_mem_check_ms > 100) {
        // With the last read at 0, a poll at 60 ms skips the reading and one at 101 ms takes it;
        // the next comes after 201 ms.
        last_mem_check_ms = elapsed;
        if (probe.mem_used_bytes() > memlimit_bytes) {
            throw TerminationTest::terminated("memory limit exceeded");
        }
    }
}

// ------------------------------------------------------------------------- batch front end

ToplevelInterfaceImpl::ToplevelInterfaceImpl(Configuration* config, ConfigurationSetter* setter,
                                             std::ostream& out)
    : simplifier(&manager), config(config), setter(setter), out(out) {
    manager.set_simplifier(&simplifier);
    manager.set_term_simplification(true);
}

// The context works on the member manager, so it is deleted here, before the members are
// destroyed.
ToplevelInterfaceImpl::~ToplevelInterfaceImpl() { delete env; }

bool ToplevelInterfaceImpl::solve(std::istream& input, bool model, std::uint64_t timeout_ms,
                                  std::uint64_t memlimit_mb) {
    // The parser and the context get the same manager, since the parsed formula is asserted in
    // that context.
    SharedPtr<ParserInterface> reader = get_parser(&manager);
    Term_ const* formula = reader->parse(input);

    const std::string logic = reader->get_logic();
    if (!logic.empty() && setter != nullptr) {
        setter->set_active_config(logic);
        setter->update_config(config);
    }

    delete env;
    // Cleared first, so that if the constructor below throws, the destructor does not delete the
    // old context again.
    env = nullptr;
    env = new Environment(config, &manager, true);
    const std::vector<std::string>& sections = config->debug.log_sections;
    if ((config->verbosity == 1 || config->verbosity == 2) && sections.size() == 1 &&
        sections[0].empty()) {
        env->get_logger().enable_interactive_progress(true);
    }

    TimeMemLimitTest test(timeout_ms, memlimit_mb);
    // Installed even without limits: the test is also how the check notices SIGINT.
    env->set_termination_test(&test);
    // Declared after the test and so destroyed before it, also when the check throws: the context
    // never keeps a pointer to a dead test.
    struct Uninstall {
        Environment* env;
        ~Uninstall() { env->set_termination_test(nullptr); }
    } uninstall{env};
    test.reset();

    env->assert_formula(formula);
    const int result = env->check();

    // The result codes 0 and 1 mean unsat and sat, but the expected status uses 1 for unsat and 2
    // for sat. Result 0 with status 2 throws before an answer is printed; an unknown result
    // contradicts nothing.
    const int expected = reader->get_status();
    if ((result == 0 && expected == 2) || (result == 1 && expected == 1)) {
        throw Exception(std::string("expected status was ") + (expected == 2 ? "sat" : "unsat") +
                        ", got " + (result == 1 ? "sat" : "unsat") + " instead");
    }
    commit_answer();
    out << (result == 1 ? "sat" : result == 0 ? "unsat" : "unknown") << std::endl;
    if (result == 1 && model) print_model();
    return false;
}

void ToplevelInterfaceImpl::print_model() {
    TermManager* mgr = env->get_term_manager();
    // The printer only reads its settings.
    SmtLib1TermPrinter printer(mgr, &const_cast<Configuration&>(env->get_config()).printer, "", "");
    for (auto it = env->model_begin(), end = env->model_end(); it != end; ++it) {
        Term_ const* t = it->first;
        Term_ const* v = it->second;
        const bool boolean = t->get_symbol()->get_output_type() == mgr->get_bool_type();
        out << (boolean ? "(iff " : "(= ");
        printer.print_atom(out, t, true);
        out << ' ';
        printer.print_atom(out, v, true);
        out << ')' << std::endl;
    }
}

void ToplevelInterfaceImpl::print_stats(std::ostream& os, double cpu_seconds,
                                        std::uint64_t mem_bytes) {
    os << ";; Statistics:\n";
    // There is no context yet when parsing failed; the time and memory lines are still printed.
    if (env != nullptr) env->print_stats(os, ";; ");
    os << ";;\n"
       << std::fixed << std::setprecision(3) << ";; CPU Time: " << cpu_seconds << " s" << std::endl;
    os << ";; Memory used: " << static_cast<double>(mem_bytes) / 1048576.0 << " MB" << std::endl;
}

void ToplevelInterfaceImpl::print_error(std::ostream& os, const char* message) {
    os << error_response(message) << std::endl;
}

SmtLib1Interface::~SmtLib1Interface() {}

SharedPtr<ParserInterface> SmtLib1Interface::get_parser(TermManager* mgr) {
    return SharedPtr<ParserInterface>(new SmtLib1Parser(mgr));
}

}  // namespace tarn
