#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct TRunOptions {
  std::vector<std::string> Args;  // without the program
  // Set in the child's environment, over the inherited one minus CORVANE_*,
  // XDG_CONFIG_HOME and BROWSER.
  std::vector<std::pair<std::string, std::string>> Env;
  // Opened read-write as standard input, so that a FIFO opens at once; empty: /dev/null.
  std::string StdinPath;
  // Opened write-only as standard output instead of the captured pipe.
  std::string StdoutPath;
  bool StderrTerminal = false;  // standard error on a pseudo terminal instead of a pipe
  std::chrono::seconds Timeout{60};
};

struct TRunResult {
  std::string Out;
  std::string Err;
  int ExitCode = -1;  // 128 + the signal when killed by one
  bool TimedOut = false;
};

// A program started with its outputs captured; killed and reaped when the
// object goes, so a hung child never outlives its test.
class TChildProcess {
 public:
  TChildProcess(const std::string& program, const TRunOptions& options);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // The next line of standard output, without its end; none at its end or
  // when the time is up.
  std::optional<std::string> ReadLine();
  void Signal(int signal);
  // Collects both outputs to their end and the exit status; kills the child
  // when the time is up.
  TRunResult Wait();

 private:
  // Reads what is ready; false when the time ran out or nothing is left open.
  bool Pump();

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
  std::chrono::steady_clock::time_point deadline_;
  bool timedOut_ = false;
};

TRunResult RunProgram(const std::string& program, const TRunOptions& options);

}  // namespace corvane::testing
