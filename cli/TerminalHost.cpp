#include "TerminalHost.h"

#include <corvane/Cp1252.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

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

// The desktop shell, except that the browser does not inherit our standard
// output: what it prints would mix with the lines, and a browser that keeps
// running would hold the pipe of `$(corvane login)` open.
class TBrowserShell : public TDesktopShell {
 public:
  void OpenUrl(const std::string& url) override {
    TStdoutToStderr redirect;
    shell_.OpenUrl(url);
  }
  void WaitForUser(const std::string& message) override { shell_.WaitForUser(message); }

 private:
  TTerminalShell shell_;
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
  lines_ << ConcealToken(Cp1252ToUtf8(line), token_) << '\n';
  lines_.flush();
}

std::unique_ptr<TDesktopShell> TTerminalHost::MakeShell() {
  return std::make_unique<TBrowserShell>();
}

void TTerminalHost::UploadProgress(std::uint64_t sent, std::uint64_t total) {
  if (progress_) progress_->Update(sent, total);
}

}  // namespace corvane::cli
