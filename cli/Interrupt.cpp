/*
 * Installs a SIGINT handler through TInterruptGuard. The handler sets a flag that Interrupted
 * reads, and resets SIGINT to its default, so a second Ctrl-C ends the process. The destructor
 * restores the earlier handler.
 */
#include "Interrupt.h"

namespace corvane::cli {

namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace

bool Interrupted() {
  return interrupted != 0;
}

TInterruptGuard::TInterruptGuard() {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous_);
}

TInterruptGuard::~TInterruptGuard() {
  ::sigaction(SIGINT, &previous_, nullptr);
}

}  // namespace corvane::cli
