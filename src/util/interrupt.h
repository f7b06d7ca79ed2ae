// The SIGINT bookkeeping shared by the front ends, the limit test and the input readers.
//
// The SIGINT handler only records the signal in a flag. Nothing is cut short from inside the
// handler; instead the limit test and the input loops poll the flag and throw
// `InterruptedException`, which unwinds to the driver. That exception is deliberately no
// `Exception` (nor a standard exception): handlers of ordinary errors, which may print an
// answer and carry on, must let it pass. A front end that catches everything rethrows it.
#pragma once

#include <string>

namespace tarn {

// Raised by a poll once SIGINT has arrived. The driver prints `what()` through the front end
// and ends the process with the signal number as exit status.
class InterruptedException {
  public:
    explicit InterruptedException(int signal);

    int get_signal() const { return signal; }
    // "Interrupted by signal: " and the signal number.
    const char* what() const { return msg.c_str(); }

  private:
    int signal;
    std::string msg;
};

// Installs the SIGINT handler (every signal blocked while it runs, no restart of interrupted
// system calls, so blocking reads return early), unless SIGINT is ignored: a run started with
// SIGINT ignored keeps ignoring it. Returns whether the handler is now installed.
bool install_interrupt_handler();
// Puts SIGINT back to its default action, unless it is ignored.
void restore_interrupt_default();
// The number of the signal that arrived since the handler was installed, or 0 (always 0 once
// the run's answer is committed).
int interrupt_pending();
// Throws `InterruptedException` when a signal is pending; costs one load otherwise.
void poll_interrupt();
// Called by a front end right before it prints the run's answer, so that a run ends with one
// outcome: throws `InterruptedException` when a signal is already pending (no answer is
// printed then); otherwise the answer stands and later signals no longer count.
void commit_answer();
// After a committed answer has been printed by a front end that goes on reading (the
// interactive interpreter): signals count again, including one that arrived meanwhile.
void reopen_interrupts();
// Forgets a pending signal and a committed answer, for a process that runs on after reporting
// an interruption (tests).
void reset_interrupt_state();

}  // namespace tarn
