/*
 * Implements the scripted browser by driving the sandbox login robot: OpenUrl loads the login page
 * into page_, and WaitForUser or AskVerifier then submit its form with the chosen button. Every
 * URL, message, page body and verifier goes into the shared log, so a test can read it after the
 * client owns the shell.
 */
#include "SandboxClient.h"

namespace corvane::testing {

void ScriptedBrowser::OpenUrl(const std::string& url) {
  log_->OpenedUrls.push_back(url);
  try {
    page_ = sandbox::OpenLoginPage(url);
  } catch (const sandbox::ELoginRobot&) {
    // As a browser shows an error page: the login goes on and fails later.
    page_ = {url, 0, ""};
  }
  log_->LastPage = page_.Body;
}

void ScriptedBrowser::WaitForUser(const std::string& message) {
  log_->Messages.push_back(message);
  // Ignore, or a login that never opened a URL, leaves the page unpressed.
  if (decision_ == TDecision::Ignore || log_->OpenedUrls.empty()) return;
  PressButton();
}

std::string ScriptedBrowser::AskVerifier(const std::string& message) {
  log_->Messages.push_back(message);
  if (decision_ != TDecision::Ignore && !log_->OpenedUrls.empty()) {
    log_->Verifier = PressButton().Verifier;
  }
  // A set TypedVerifier wins over whatever the page showed.
  return TypedVerifier.value_or(log_->Verifier);
}

sandbox::TPressed ScriptedBrowser::PressButton() {
  try {
    // Only reached when the decision is not Ignore, so the other branch means Deny.
    return sandbox::PressButton(page_, decision_ == TDecision::Authorize
                                           ? sandbox::TDecision::Authorize
                                           : sandbox::TDecision::Deny);
  } catch (const sandbox::ELoginRobot&) {
    // A page without the form (a refusal) or no answer leaves nothing to press.
    return {};
  }
}

std::unique_ptr<TFlickr> MakeClient(const sandbox::TSandbox& sandbox,
                                    ScriptedBrowser::TDecision decision) {
  auto client = std::make_unique<TFlickr>(sandbox.ApiKey(), sandbox.SharedSecret());
  client->RestBaseUrl = sandbox.RestUrl();
  client->AuthBaseUrl = sandbox.AuthUrl();
  client->UploadUrl = sandbox.UploadUrl();
  client->Shell = std::make_unique<ScriptedBrowser>(decision);
  return client;
}

std::vector<std::string> RestMethods(const sandbox::TSandbox& sandbox) {
  std::vector<std::string> methods;
  for (const auto& call : sandbox.Calls()) {
    if (call.Endpoint == "rest") methods.push_back(call.Method);
  }
  return methods;
}

}  // namespace corvane::testing
