#pragma once

#include <corvane/Corvane.h>

#include <memory>
#include <string>
#include <vector>

#include "Sandbox.h"

namespace corvane::testing {

// Stands in for the user at the browser: follows the login URL on the sandbox
// and, when the login waits for the user, presses a button of the page.
class ScriptedBrowser : public TDesktopShell {
 public:
  enum class TDecision { Authorize, Deny, Ignore };

  explicit ScriptedBrowser(TDecision decision = TDecision::Authorize) : decision_(decision) {}

  void OpenUrl(const std::string& url) override;
  void WaitForUser(const std::string& message) override;

  // What the login showed, shared with the test after the shell is handed over.
  struct TLog {
    std::vector<std::string> OpenedUrls;
    std::vector<std::string> Messages;
    std::string LastPage;
  };
  std::shared_ptr<TLog> Log() const { return log_; }

 private:
  TDecision decision_;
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
