/*
 * Connects the command layer to a terminal. Lines and wait notices pass through TerminalText and
 * then ConcealToken before they are written. The progress bar exists only when standard error is a
 * terminal, and it is finished before other text so that text starts on its own line. MakeShell
 * returns the sandbox robot when an origin was set, and otherwise a TTerminalShell that prompts on
 * standard error and reads standard input.
 */
#include "TerminalHost.h"

#include <corvane/Cp1252.h>
#include <corvane/Shell.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "SandboxBrowser.h"

namespace corvane::cli {

std::string ConcealToken(std::string text, const std::string& token) {
  // A text this short is no token the service issued, and hiding it would
  // garble the message instead.
  if (token.size() < 8) return text;
  static const std::string kMask = "<token>";
  // Both the plain token and its percent-encoded form are masked, because a URL inside a message
  // may carry either.
  for (const std::string& form : {token, UrlEncode(token)}) {
    for (auto at = text.find(form); at != std::string::npos;
         at = text.find(form, at + kMask.size())) {
      text.replace(at, form.size(), kMask);
    }
  }
  return text;
}

void TTerminalShell::OpenUrl(const std::string& url) {
  // Kept so that AskVerifier can show the address again with its question.
  url_ = url;
  // Not an error of the login: the user can open the page by hand.
  if (!OpenInBrowser(url, Quiet)) {
    std::cerr << "Could not start a web browser; open this address in one:\n" << url << '\n';
  }
}

void TTerminalShell::WaitForUser(const std::string& message) {
  std::cerr << message << std::endl;
  std::string line;
  std::getline(std::cin, line);
  // Clearing the flags means that an end of input here does not leave std::cin failed for the
  // reads that follow.
  std::cin.clear();
}

std::string TTerminalShell::AskVerifier(const std::string& message) {
  if (!url_.empty()) {
    std::cerr << "If no web browser opened, open this address in one:\n" << url_ << '\n';
  }
  std::cerr << message << ' ' << std::flush;
  std::string line;
  std::getline(std::cin, line);
  std::cin.clear();
  // Drops the carriage return that a CR LF line ending leaves, so a pasted code comes back exactly
  // as typed.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string TerminalText(std::string_view text, TTextMode mode) {
  return mode == tmUtf8 ? std::string(text) : Cp1252ToUtf8(text);
}

TTerminalHost::TTerminalHost(std::ostream& lines, const std::string& token, TTextMode textMode)
    : lines_(lines), token_(token), textMode_(textMode) {
  // Checked once, at construction: with standard error redirected there is no bar, and
  // UploadProgress does nothing.
  if (::isatty(STDERR_FILENO)) progress_ = std::make_unique<TProgressBar>(std::cerr);
}

void TTerminalHost::AppendLine(const std::string& line) {
  if (progress_) progress_->Finish();
  lines_ << ConcealToken(TerminalText(line, textMode_), token_) << '\n';
  lines_.flush();
}

std::unique_ptr<TDesktopShell> TTerminalHost::MakeShell() {
  if (!sandboxOrigin_.empty()) return std::make_unique<TSandboxBrowser>(sandboxOrigin_, std::cerr);
  auto shell = std::make_unique<TTerminalShell>();
  shell->Quiet = quietBrowser_;
  return shell;
}

void TTerminalHost::Wait(std::chrono::milliseconds time, const std::string& why) {
  if (progress_) progress_->Finish();
  std::cerr << ConcealToken(TerminalText(why, textMode_), token_) << std::endl;
  std::this_thread::sleep_for(time);
}

void TTerminalHost::UploadProgress(std::uint64_t sent, std::uint64_t total) {
  if (progress_) progress_->Update(sent, total);
}

}  // namespace corvane::cli
