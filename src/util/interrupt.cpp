#include "util/interrupt.h"

#include <signal.h>

#include <csignal>

namespace tarn {

namespace {

volatile std::sig_atomic_t pending_signal = 0;
// Set once the run's answer is about to be printed; signals after that are dropped.
bool answer_committed = false;

// The only thing done in signal context: record the signal for the next poll.
void handle_interrupting_signal(int signal) { pending_signal = signal; }

bool sigint_ignored() {
    struct sigaction current;
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

void set_sigint_action(void (*handler)(int), bool block_all) {
    struct sigaction action = {};
    action.sa_handler = handler;
    if (block_all) {
        sigfillset(&action.sa_mask);
    } else {
        sigemptyset(&action.sa_mask);
    }
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

InterruptedException::InterruptedException(int signal)
    : signal(signal), msg("Interrupted by signal: " + std::to_string(signal)) {}

bool install_interrupt_handler() {
    if (sigint_ignored()) {
        return false;
    }
    set_sigint_action(handle_interrupting_signal, true);
    return true;
}

void restore_interrupt_default() {
    if (!sigint_ignored()) {
        set_sigint_action(SIG_DFL, false);
    }
}

int interrupt_pending() { return answer_committed ? 0 : pending_signal; }

void poll_interrupt() {
    if (pending_signal != 0 && !answer_committed) {
        throw InterruptedException(pending_signal);
    }
}

void commit_answer() {
    poll_interrupt();
    answer_committed = true;
}

void reopen_interrupts() { answer_committed = false; }

void reset_interrupt_state() {
    pending_signal = 0;
    answer_committed = false;
}

}  // namespace tarn
