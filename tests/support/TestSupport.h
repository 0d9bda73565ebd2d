#pragma once

#include <corvane/Corvane.h>

#include <memory>
#include <optional>
#include <regex>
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
  // Submits the page's form with the decision's button; the answer page.
  std::string PressButton();
  TDecision decision_;
  std::shared_ptr<TLog> log_ = std::make_shared<TLog>();
};

// A client object pointed at the sandbox, with the sandbox's demo application
// and a scripted browser that presses decision.
std::unique_ptr<TFlickr> MakeClient(
    const sandbox::TSandbox& sandbox,
    ScriptedBrowser::TDecision decision = ScriptedBrowser::TDecision::Authorize);

// MD5 hex digest by OpenSSL, to check signatures independently of the library.
std::string OpensslMd5Hex(const std::string& text);

// The service methods of the REST calls logged since the last ClearCalls.
std::vector<std::string> RestMethods(const sandbox::TSandbox& sandbox);

// A scratch folder removed with its content at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Writes bytes to a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace corvane::testing
