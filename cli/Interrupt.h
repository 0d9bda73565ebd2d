#pragma once

#include <signal.h>

namespace corvane::cli {

// Whether Ctrl-C was pressed since the guard went up.
bool Interrupted();

// For a long job's run: the first Ctrl-C asks the engine to stop (Interrupted
// turns true); a second one ends the process. The previous handler comes back
// with the guard's end.
class TInterruptGuard {
 public:
  TInterruptGuard();
  ~TInterruptGuard();
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace corvane::cli
