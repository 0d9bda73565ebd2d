#pragma once

#include <corvane/Export.h>

#include <string>

namespace corvane {

// What the browser login needs of the desktop: show a page in the user's web
// browser, wait until the user says the login is done, and ask for the code
// that the page showed. This base is TFlickr's default and does none of it: it
// starts no program and reads and writes no terminal, so a login runs only
// through a shell that the program gives (the CLI's terminal, the window's
// dialogs).
class CORVANE_API TDesktopShell {
 public:
  virtual ~TDesktopShell() = default;
  // The base ignores the page.
  virtual void OpenUrl(const std::string& url);
  // Returns once the user says the login is done; the base cannot ask and
  // raises.
  virtual void WaitForUser(const std::string& message);
  // The verifier code that the authorize page showed, as the user typed it;
  // the base cannot ask and raises.
  virtual std::string AskVerifier(const std::string& message);
};

// Starts the user's web browser on url: the first command of $BROWSER that
// starts (a colon-separated list; "%s" in a command stands for the URL, else
// the URL comes last), else the desktop's opener. Each is started directly,
// never through a shell, with its standard output on our standard error (or,
// when quiet, both its outputs on /dev/null). False when none started; writes
// nothing itself.
CORVANE_API bool OpenInBrowser(const std::string& url, bool quiet);

}  // namespace corvane
