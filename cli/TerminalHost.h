#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "Commands.h"
#include "ProgressBar.h"

namespace corvane::cli {

// Text with every occurrence of the token, plain or percent-encoded, replaced
// by "<token>": failure messages may quote a URL that carries it. Texts of
// fewer than eight characters are left alone.
std::string ConcealToken(std::string text, const std::string& token);

// A text of the library, in the client object's text mode, as the terminal's
// UTF-8: Windows-1252 is converted, UTF-8 goes out unchanged.
std::string TerminalText(std::string_view text, TTextMode mode);

// The command layer's host in a terminal: lines go to a stream as UTF-8, the
// login talks on the terminal through the library's TTerminalShell, which
// MakeShell installs on every client object rather than leaving the library's
// default in place, and an upload shows a progress bar on standard error when
// that is a terminal.
class TTerminalHost : public app::TCommandHost {
 public:
  // token: the session's token, read anew for every line, which never shows
  // it. textMode: the session's, in which the lines come.
  TTerminalHost(std::ostream& lines, const std::string& token, TTextMode textMode);
  // The login presses Authorize by itself on the embedded sandbox at origin.
  void AuthorizeOnSandbox(std::string origin) { sandboxOrigin_ = std::move(origin); }
  // The browser's own output goes nowhere; the OAuth login shows the address
  // with its question.
  void QuietBrowser() { quietBrowser_ = true; }

  void AppendLine(const std::string& line) override;
  std::unique_ptr<TDesktopShell> MakeShell() override;
  void UploadProgress(std::uint64_t sent, std::uint64_t total) override;
  // Says on standard error what it waits for, then sleeps.
  void Wait(std::chrono::milliseconds time, const std::string& why) override;

 private:
  std::ostream& lines_;
  const std::string& token_;
  TTextMode textMode_;
  std::unique_ptr<TProgressBar> progress_;
  std::string sandboxOrigin_;
  bool quietBrowser_ = false;
};

}  // namespace corvane::cli
