#pragma once

#include <stdexcept>
#include <string>

namespace corvane::sandbox {

// The user at the browser, as a robot: it fetches the sandbox's login page
// (frob) or authorize page (OAuth) and submits its form with one of its
// buttons, as a browser does. It talks to loopback addresses only, over
// plain http, and follows no redirect, so nothing it does leaves the machine.

enum class TDecision { Authorize, Deny };

class ELoginRobot : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TLoginPage {
  std::string Url;  // where it came from
  int Status = 0;
  std::string Body;
};

struct TPressed {
  int Status = 0;
  std::string Page;      // the answer's body
  std::string Verifier;  // the code an OAuth page shows for "oob"; empty otherwise
  std::string Redirect;  // where a 302 sends the browser (an OAuth callback); empty otherwise
};

// The page at Url, whatever its status. Raises ELoginRobot for a URL that is
// not http on a loopback address, or when no answer comes.
TLoginPage OpenLoginPage(const std::string& Url);

// Submits the page's form: its action, every hidden input, and the button of
// Decision. Raises ELoginRobot when the page has no such form or no answer comes.
TPressed PressButton(const TLoginPage& Page, TDecision Decision);

// Both, for a page that must open (status 200).
TPressed PressLoginPage(const std::string& Url, TDecision Decision = TDecision::Authorize);

// "authorize" or "deny", as the pages' buttons name them; ELoginRobot for another word.
TDecision DecisionNamed(const std::string& Name);

}  // namespace corvane::sandbox
