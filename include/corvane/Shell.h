#pragma once

#include <corvane/Exception.h>
#include <corvane/Export.h>

#include <string>

namespace corvane {

// What the browser login needs of the desktop: show a page in the user's web
// browser and wait until the user says the login is done.
class CORVANE_API TDesktopShell {
 public:
  virtual ~TDesktopShell() = default;
  virtual void OpenUrl(const std::string& url) = 0;
  virtual void WaitForUser(const std::string& message) = 0;
  // The OAuth login's question: the verifier code that the authorize page
  // showed, as the user typed it. A shell that cannot ask raises.
  virtual std::string AskVerifier(const std::string& message) {
    throw Exception("This desktop shell cannot ask for the verifier: " + message);
  }
};

// Opens the URL with the first command of $BROWSER that starts (a
// colon-separated list; "%s" in a command stands for the URL, else the URL
// comes last), else with the desktop's opener; each is started directly, never
// through a shell, with its standard output on our standard error (or, when
// Quiet, both its outputs on /dev/null). Writes the message to standard error
// and waits for a line on standard input (end of input counts as OK). The
// verifier is the next line of standard input, asked after the address of the
// page, for when no browser opened.
class CORVANE_API TTerminalShell : public TDesktopShell {
 public:
  void OpenUrl(const std::string& url) override;
  void WaitForUser(const std::string& message) override;
  std::string AskVerifier(const std::string& message) override;

  // The browser's own complaints stay off the terminal.
  bool Quiet = false;

 private:
  std::string url_;
};

}  // namespace corvane
