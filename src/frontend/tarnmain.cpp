#include "frontend/tarnmain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "frontend/cmdline.h"
#include "frontend/dimacsinterface.h"
#include "frontend/smtlib2interface.h"
#include "frontend/toplevelinterface.h"
#include "frontend/version.h"
#include "parser/smtlibtermprinter.h"
#include "util/exception.h"
#include "util/rusage.h"
#include "util/terminal.h"

namespace tarn {

namespace {

// The front end of the chosen input language. Languages whose front end is not part of this
// build are refused with an error.
std::unique_ptr<ToplevelInterface> make_front_end(CmdLine& cmdline, std::ostream& out,
                                                  const Smt2Factory& smt2_factory) {
    switch (cmdline.get_mode()) {
        case CmdLine::MODE_DIMACS:
            return std::unique_ptr<ToplevelInterface>(
                new DimacsInterface(cmdline.get_config(), out));
        case CmdLine::MODE_SMTLIB1:
            return std::unique_ptr<ToplevelInterface>(
                new SmtLib1Interface(cmdline.get_config(), &cmdline, out));
        case CmdLine::MODE_SMTLIB2:
            if (smt2_factory) {
                return smt2_factory(cmdline.get_config(), &cmdline, &out);
            }
            return std::unique_ptr<ToplevelInterface>(
                new SmtLib2Interface(cmdline.get_config(), &cmdline, &out));
        default:
            return nullptr;
    }
}

// Opens the named input for reading; a directory is refused (it would read as empty input).
int open_input(const std::string& name) {
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && interrupt_pending() == 0);
    int err = errno;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        err = EISDIR;
    }
    if (fd < 0) {
        poll_interrupt();
        throw Exception("Unable to open `" + name + "' for reading: " + std::strerror(err));
    }
    return fd;
}

// Everything the run prints is written; the descriptor is shared with C stdio and std::cout.
void flush_all(std::ostream& out) {
    out.flush();
    std::cout.flush();
    std::fflush(stdout);
}

// The end of an interrupted run: the error and the statistics, then the signal number as
// exit status. Nothing else runs: the interrupted engine is not torn down.
[[noreturn]] void end_interrupted(ToplevelInterface& front, const CmdLine& cmdline,
                                  std::ostream& out, double start, int signal) {
    restore_interrupt_default();
    front.print_error(out, InterruptedException(signal).what());
    if (cmdline.stats_enabled()) {
        front.print_stats(out, get_cpu_time_sec() - start, get_mem_used_bytes());
    }
    flush_all(out);
    _exit(signal);
}

int run(ToplevelInterface& front, const CmdLine& cmdline, std::ostream& out,
        std::istream& std_input) {
    install_interrupt_handler();
    double start = get_cpu_time_sec();
    try {
        std::unique_ptr<InterruptibleInput> file;
        std::istream* input = &std_input;
        if (!cmdline.get_input_file().empty()) {
            file.reset(new InterruptibleInput(open_input(cmdline.get_input_file()), true, 1 << 16));
            input = file.get();
        }
        start = get_cpu_time_sec();
        front.solve(*input, cmdline.model_enabled(), cmdline.get_timeout(),
                    cmdline.get_mem_limit_mb());
        // A signal that came after the last poll still counts.
        if (const int signal = interrupt_pending()) {
            end_interrupted(front, cmdline, out, start, signal);
        }
        // From here on SIGINT ends the process at once: nothing may call into a front end
        // that is being destroyed.
        restore_interrupt_default();
        if (cmdline.stats_enabled()) {
            front.print_stats(out, get_cpu_time_sec() - start, get_mem_used_bytes());
        }
        flush_all(out);
        return 0;
    } catch (InterruptedException& e) {
        end_interrupted(front, cmdline, out, start, e.get_signal());
    } catch (Exception& e) {
        if (const int signal = interrupt_pending()) {
            end_interrupted(front, cmdline, out, start, signal);
        }
        restore_interrupt_default();
        front.print_error(out, e.what());
        if (cmdline.stats_enabled()) {
            front.print_stats(out, get_cpu_time_sec() - start, get_mem_used_bytes());
        }
    } catch (std::exception& e) {
        if (const int signal = interrupt_pending()) {
            end_interrupted(front, cmdline, out, start, signal);
        }
        restore_interrupt_default();
        front.print_error(out, e.what());
    }
    flush_all(out);
    return 1;
}

// Parses the command line and runs the chosen front end; returns the exit status.
int drive(int argc, const char** argv, std::ostream& out, std::istream& std_input,
          const Smt2Factory& smt2_factory) {
    const char* invoked_as = argc > 0 && argv[0] != nullptr ? argv[0] : "tarnsol";

    CmdLine cmdline;
    try {
        cmdline.parse(argc, argv);
    } catch (ConfigurationSetter::warning& w) {
        out << "WARNING: " << w.what() << std::endl;
    } catch (std::exception& e) {
        out << "ERROR: " << e.what() << '\n'
            << "Usage: " << invoked_as << " -help for help" << std::endl;
        return 1;
    }

    if (cmdline.show_version()) {
        out << program_version() << std::endl;
        return 0;
    }
    if (cmdline.show_license()) {
        out << program_license() << std::endl;
        return 0;
    }
    if (cmdline.get_mode() == CmdLine::MODE_HELP) {
        cmdline.show_help(out);
        out.flush();
        return 0;
    }

    std::unique_ptr<ToplevelInterface> front;
    try {
        front = make_front_end(cmdline, out, smt2_factory);
    } catch (std::exception& e) {
        out << "ERROR: " << e.what() << std::endl;
        return 1;
    }
    if (!front) {
        return 0;
    }
    return run(*front, cmdline, out, std_input);
}

// An answer that never reached standard output (a full disk, a closed descriptor) must not
// leave with a success status; the complaint goes to standard error, the only place left.
int check_output(std::ostream& out, int status) {
    flush_all(out);
    if (out.bad() || std::cout.bad() || std::ferror(stdout)) {
        std::fputs("ERROR: cannot write to standard output\n", stderr);
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace

}  // namespace tarn

extern "C" int tarn_main(int argc, const char** argv) {
    return tarn_main(argc, argv, tarn::Smt2Factory());
}

int tarn_main(int argc, const char** argv, const tarn::Smt2Factory& smt2_factory) {
    using namespace tarn;
    install_smtlib_term_log_printer();
    file_ostream out(stdout, std::ios_base::out, 8192);
    InterruptibleInput std_input(STDIN_FILENO, false, 8192);
    return check_output(out, drive(argc, argv, out, std_input, smt2_factory));
}
