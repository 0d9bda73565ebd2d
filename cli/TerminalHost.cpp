#include "TerminalHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "SandboxBrowser.h"
#include "Windows1252.h"

namespace corvane::cli {

namespace {

// Points standard output at standard error for as long as it lives.
class TStdoutToStderr {
 public:
  TStdoutToStderr() {
    std::cout.flush();
    std::fflush(stdout);
    // Close-on-exec, or the browser would inherit the saved output after all.
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~TStdoutToStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  TStdoutToStderr(const TStdoutToStderr&) = delete;
  TStdoutToStderr& operator=(const TStdoutToStderr&) = delete;

 private:
  int saved_ = -1;
};

// Points standard output and standard error at /dev/null for as long as it
// lives.
class TQuietOutputs {
 public:
  TQuietOutputs() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    for (int i = 0; i < 2; ++i) {
      saved_[i] = ::fcntl(i + 1, F_DUPFD_CLOEXEC, 0);
      if (saved_[i] >= 0) ::dup2(null, i + 1);
    }
    ::close(null);
  }
  ~TQuietOutputs() {
    for (int i = 0; i < 2; ++i) {
      if (saved_[i] < 0) continue;
      ::dup2(saved_[i], i + 1);
      ::close(saved_[i]);
    }
  }
  TQuietOutputs(const TQuietOutputs&) = delete;
  TQuietOutputs& operator=(const TQuietOutputs&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

// The desktop shell, except that the browser does not inherit our standard
// output: what it prints would mix with the lines, and a browser that keeps
// running would hold the pipe of `$(corvane login)` open.
class TBrowserShell : public TDesktopShell {
 public:
  explicit TBrowserShell(bool quiet) : quiet_(quiet) {}
  void OpenUrl(const std::string& url) override {
    url_ = url;
    if (quiet_) {
      // The browser's complaints stay off the terminal; the address comes
      // with the question instead.
      TQuietOutputs silence;
      shell_.OpenUrl(url);
      return;
    }
    TStdoutToStderr redirect;
    shell_.OpenUrl(url);
  }
  void WaitForUser(const std::string& message) override { shell_.WaitForUser(message); }
  // The address goes with the question, since no browser may have opened.
  std::string AskVerifier(const std::string& message) override {
    std::cerr << "If no web browser opened, open this address in one:\n" << url_ << '\n';
    return shell_.AskVerifier(message);
  }

 private:
  bool quiet_;
  TTerminalShell shell_;
  std::string url_;
};

}  // namespace

std::string ConcealToken(std::string text, const std::string& token) {
  // A text this short is no token the service issued, and hiding it would
  // garble the message instead.
  if (token.size() < 8) return text;
  static const std::string kMask = "<token>";
  for (const std::string& form : {token, UrlEncode(token)}) {
    for (auto at = text.find(form); at != std::string::npos;
         at = text.find(form, at + kMask.size())) {
      text.replace(at, form.size(), kMask);
    }
  }
  return text;
}

TTerminalHost::TTerminalHost(std::ostream& lines, const std::string& token)
    : lines_(lines), token_(token) {
  if (::isatty(STDERR_FILENO)) progress_ = std::make_unique<TProgressBar>(std::cerr);
}

void TTerminalHost::AppendLine(const std::string& line) {
  if (progress_) progress_->Finish();
  lines_ << ConcealToken(app::Cp1252ToUtf8(line), token_) << '\n';
  lines_.flush();
}

std::unique_ptr<TDesktopShell> TTerminalHost::MakeShell() {
  if (!sandboxOrigin_.empty()) return std::make_unique<TSandboxBrowser>(sandboxOrigin_, std::cerr);
  return std::make_unique<TBrowserShell>(quietBrowser_);
}

void TTerminalHost::UploadProgress(std::uint64_t sent, std::uint64_t total) {
  if (progress_) progress_->Update(sent, total);
}

}  // namespace corvane::cli
