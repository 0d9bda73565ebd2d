#pragma once

#include <string>

#include <corvane/Export.h>

namespace corvane {

// What the browser login needs of the desktop: show a page in the user's web
// browser and wait until the user says the login is done.
class CORVANE_API TDesktopShell {
 public:
  virtual ~TDesktopShell() = default;
  virtual void OpenUrl(const std::string& url) = 0;
  virtual void WaitForUser(const std::string& message) = 0;
};

// Opens the URL with the first command of $BROWSER that starts (a
// colon-separated list; "%s" in a command stands for the URL, else the URL
// comes last), else with the desktop's opener; each is started directly, never
// through a shell, with its standard output on our standard error. Writes the message to standard
// error and waits for a line on standard input (end of input counts as OK).
class CORVANE_API TTerminalShell : public TDesktopShell {
 public:
  void OpenUrl(const std::string& url) override;
  void WaitForUser(const std::string& message) override;
};

}  // namespace corvane
