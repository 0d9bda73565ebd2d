#pragma once

#include <corvane/Corvane.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoginRobot.h"
#include "Sandbox.h"

namespace corvane::testing {

// Stands in for the user at the browser: the sandbox's login robot opens the
// login URL and, when the login waits for the user, presses a button of the page.
class ScriptedBrowser : public TDesktopShell {
 public:
  enum class TDecision { Authorize, Deny, Ignore };

  explicit ScriptedBrowser(TDecision decision = TDecision::Authorize) : decision_(decision) {}

  void OpenUrl(const std::string& url) override;
  void WaitForUser(const std::string& message) override;
  // The OAuth login: presses the button, then types the code that the page
  // shows, or TypedVerifier when set.
  std::string AskVerifier(const std::string& message) override;
  std::optional<std::string> TypedVerifier;

  // What the login showed, shared with the test after the shell is handed over.
  struct TLog {
    std::vector<std::string> OpenedUrls;
    std::vector<std::string> Messages;
    std::string LastPage;
    std::string Verifier;  // the code the OAuth authorize page showed
  };
  std::shared_ptr<TLog> Log() const { return log_; }

 private:
  // Submits the page's form with the decision's button; the answer.
  sandbox::TPressed PressButton();
  TDecision decision_;
  sandbox::TLoginPage page_;
  std::shared_ptr<TLog> log_ = std::make_shared<TLog>();
};

// A client object pointed at the sandbox, with the sandbox's demo application
// and a scripted browser that presses decision.
std::unique_ptr<TFlickr> MakeClient(
    const sandbox::TSandbox& sandbox,
    ScriptedBrowser::TDecision decision = ScriptedBrowser::TDecision::Authorize);

// The service methods of the REST calls logged since the last ClearCalls.
std::vector<std::string> RestMethods(const sandbox::TSandbox& sandbox);

}  // namespace corvane::testing
