#pragma once

#include <corvane/Shell.h>

#include <ostream>
#include <string>

#include "LoginRobot.h"

namespace corvane::cli {

// The user at the browser, for the embedded sandbox only: the sandbox's login
// robot opens the local authorize page and presses Authorize, then reads the
// code that the page shows. Says so on the notes stream. It refuses every
// page outside the sandbox's origin, so that no other service is ever
// authorized without the user.
class TSandboxBrowser : public TDesktopShell {
 public:
  // origin: "http://127.0.0.1:PORT" of the embedded sandbox.
  TSandboxBrowser(std::string origin, std::ostream& notes);

  void OpenUrl(const std::string& url) override;
  void WaitForUser(const std::string& message) override;
  std::string AskVerifier(const std::string& message) override;

 private:
  // Presses Authorize on the page; the answer.
  sandbox::TPressed PressAuthorize();

  std::string origin_;
  std::ostream& notes_;
  sandbox::TLoginPage page_;
};

}  // namespace corvane::cli
