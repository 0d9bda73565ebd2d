/*
 * Acts as the library's desktop shell by driving the sandbox's login robot. OpenUrl checks the
 * origin and stores the opened page in page_. WaitForUser and AskVerifier then press Authorize on
 * that stored page, so OpenUrl must run first.
 */
#include "SandboxBrowser.h"

#include <corvane/Exception.h>

namespace corvane::cli {

TSandboxBrowser::TSandboxBrowser(std::string origin, std::ostream& notes)
    : origin_(std::move(origin)), notes_(notes) {}

void TSandboxBrowser::OpenUrl(const std::string& url) {
  if (!url.starts_with(origin_ + "/")) {
    throw Exception("Will not authorize automatically outside the embedded sandbox at " + origin_);
  }
  notes_ << "corvane: no API key configured; authorizing on the embedded sandbox at " << origin_
         << std::endl;
  try {
    page_ = sandbox::OpenLoginPage(url);
  } catch (const sandbox::ELoginRobot&) {
    // A robot failure becomes status 0, so it ends in the same Exception as a page that answered
    // with another status.
    page_ = {url, 0, ""};
  }
  if (page_.Status != 200) throw Exception("The embedded sandbox's authorize page did not open");
}

sandbox::TPressed TSandboxBrowser::PressAuthorize() {
  sandbox::TPressed pressed;
  try {
    pressed = sandbox::PressButton(page_, sandbox::TDecision::Authorize);
  } catch (const sandbox::ELoginRobot&) {
    pressed.Status = 0;
  }
  if (pressed.Status != 200) {
    throw Exception("The embedded sandbox's authorize page did not take the Authorize button");
  }
  return pressed;
}

void TSandboxBrowser::WaitForUser(const std::string&) {
  PressAuthorize();
}

std::string TSandboxBrowser::AskVerifier(const std::string&) {
  const sandbox::TPressed pressed = PressAuthorize();
  if (pressed.Verifier.empty()) throw Exception("The embedded sandbox's page showed no verifier");
  return pressed.Verifier;
}

}  // namespace corvane::cli
