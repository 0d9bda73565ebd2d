/*
 * Runs a program under test with posix_spawn and collects its output until a deadline. The
 * constructor builds the child's arguments and a filtered environment, and connects its standard
 * streams: input from a file or /dev/null, output to a pipe or a file, and error to a pipe or a
 * pseudo terminal. Pump waits on whichever read ends are still open and appends what arrives to
 * the two buffers. ReadLine and Wait both loop over Pump and share those buffers, deadline_ and
 * timedOut_. Wait and the destructor reap the child; the destructor kills it first if it still
 * runs.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The default argument reads errno when the call is made, before the message is built. Callers
// that close descriptors first save errno beforehand, because close may change it.
std::runtime_error SystemError(const std::string& what, int error = errno) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

// The name is the text before the first '=', or the whole entry if there is none. Names set in
// options.Env are left out here, so they appear only once, with the value from the options.
bool Inherited(const std::string& entry, const TRunOptions& options) {
  const std::string name = entry.substr(0, entry.find('='));
  if (name.starts_with("CORVANE_") || name == "XDG_CONFIG_HOME" || name == "BROWSER") return false;
  for (const auto& [set, value] : options.Env) {
    if (set == name) return false;
  }
  return true;
}

// Inherited entries keep the parent's order and come first, followed by options.Env in the order
// given.
std::vector<std::string> ChildEnvironment(const TRunOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    if (Inherited(*entry, options)) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.Env) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into the strings' own buffers, so texts must outlive the spawn and stay
// unchanged. The trailing null ends the argv or envp array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the spawn's file actions.
class TFileActions {
 public:
  TFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~TFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  TFileActions(const TFileActions&) = delete;
  TFileActions& operator=(const TFileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Resets the descriptor to -1, so a second close does nothing; Pump and the destructor treat -1 as
// closed.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The deadline starts here, so the timeout covers spawning and every later read, not just Wait.
TChildProcess::TChildProcess(const std::string& program, const TRunOptions& options)
    : deadline_(Clock::now() + options.Timeout) {
  std::vector<std::string> args{program};
  args.insert(args.end(), options.Args.begin(), options.Args.end());
  std::vector<std::string> env = ChildEnvironment(options);
  auto argv = Pointers(args);
  auto envp = Pointers(env);

  int outPipe[2];
  // O_CLOEXEC keeps both pipe ends out of the child except through the explicit dup2. A stray copy
  // of the write end would hold the pipe open, and the reads would never see its end.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw SystemError("pipe");
  out_ = outPipe[0];
  int errWrite = -1;
  std::string terminal;
  if (options.StderrTerminal) {
    // The parent keeps the master side and the child opens the slave by name. O_NOCTTY stops the
    // terminal from becoming anyone's controlling terminal.
    err_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err_ < 0 || ::grantpt(err_) != 0 || ::unlockpt(err_) != 0) {
      const int error = errno;
      CloseFd(out_);
      CloseFd(outPipe[1]);
      CloseFd(err_);
      throw SystemError("pseudo terminal", error);
    }
    terminal = ::ptsname(err_);
  } else {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      const int error = errno;
      CloseFd(out_);
      CloseFd(outPipe[1]);
      throw SystemError("pipe", error);
    }
    err_ = errPipe[0];
    errWrite = errPipe[1];
  }

  TFileActions actions;
  const std::string input = options.StdinPath.empty() ? "/dev/null" : options.StdinPath;
  ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, input.c_str(), O_RDWR, 0);
  if (options.StdoutPath.empty()) {
    ::posix_spawn_file_actions_adddup2(actions.Get(), outPipe[1], STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, options.StdoutPath.c_str(),
                                       O_WRONLY, 0);
  }
  if (options.StderrTerminal) {
    ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, terminal.c_str(),
                                       O_RDWR | O_NOCTTY, 0);
  } else {
    ::posix_spawn_file_actions_adddup2(actions.Get(), errWrite, STDERR_FILENO);
  }
  // Default signal handling, whatever the test runner set, so that a signal
  // sent to the child means the same on every machine.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // All signals go back to their default action and none stay blocked in the child.
  sigset_t all;
  sigset_t none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int error =
      ::posix_spawn(&pid_, program.c_str(), actions.Get(), &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  // The parent drops its write ends at once, so the pipes report end of file as soon as the child
  // and its descendants close theirs.
  CloseFd(outPipe[1]);
  CloseFd(errWrite);
  if (error != 0) {
    // Clearing the pid keeps the destructor from killing or waiting on a process that never
    // started.
    pid_ = -1;
    CloseFd(out_);
    CloseFd(err_);
    throw SystemError("cannot start " + program, error);
  }
}

// pid_ stays positive only until Wait reaps the child, so this kills and blocks only for a child
// nobody waited for.
TChildProcess::~TChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(out_);
  CloseFd(err_);
}

// At most two descriptors are polled, and each ready one gets a single read of up to 4096 bytes
// per call. It returns false once both are closed or the deadline has passed; an interrupted poll
// returns true so the caller tries again.
bool TChildProcess::Pump() {
  pollfd fds[2];
  std::string* buffers[2];
  int* owners[2];
  nfds_t count = 0;
  for (auto [fd, buffer] : {std::pair{&out_, &outBuffer_}, std::pair{&err_, &errBuffer_}}) {
    if (*fd < 0) continue;
    fds[count] = {*fd, POLLIN, 0};
    buffers[count] = buffer;
    owners[count] = fd;
    ++count;
  }
  if (count == 0) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  if (left <= 0) {
    timedOut_ = true;
    return false;
  }
  const int ready = ::poll(fds, count, static_cast<int>(left));
  if (ready < 0 && errno != EINTR) throw SystemError("poll");
  for (nfds_t i = 0; ready > 0 && i < count; ++i) {
    if (fds[i].revents == 0) continue;
    char chunk[4096];
    // A hang-up also sets revents; the read then returns 0 and the descriptor is closed.
    const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
    if (got > 0) {
      buffers[i]->append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // A pseudo terminal answers EIO once its last user closed it.
      CloseFd(*owners[i]);
    }
  }
  return true;
}

// A line already in the buffer is returned without polling. A final line with no newline is never
// returned here; it stays in outBuffer_ for Wait.
std::optional<std::string> TChildProcess::ReadLine() {
  for (;;) {
    if (const auto end = outBuffer_.find('\n'); end != std::string::npos) {
      std::string line = outBuffer_.substr(0, end);
      outBuffer_.erase(0, end + 1);
      return line;
    }
    if (!Pump()) return std::nullopt;
  }
}

void TChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

TRunResult TChildProcess::Wait() {
  // This drains both outputs first, because a child blocked on a full pipe would never exit.
  while (Pump()) {
  }
  TRunResult result;
  int status = 0;
  // The outputs can close while the child keeps running, so the loop polls every 10 ms with
  // WNOHANG until the deadline. After that it kills the child and waits without WNOHANG.
  for (;;) {
    if (timedOut_) ::kill(pid_, SIGKILL);
    const pid_t done = ::waitpid(pid_, &status, timedOut_ ? 0 : WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw SystemError("waitpid");
    if (Clock::now() >= deadline_) {
      timedOut_ = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pid_ = -1;
  result.Out = std::move(outBuffer_);
  result.Err = std::move(errBuffer_);
  result.TimedOut = timedOut_;
  // A child killed by a signal reports 128 plus its number, for example 137 after SIGKILL.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TRunResult RunProgram(const std::string& program, const TRunOptions& options) {
  // The temporary lives until Wait returns, and a failed start throws out of here.
  return TChildProcess(program, options).Wait();
}

}  // namespace corvane::testing
