#pragma once

#include <corvane/Exception.h>
#include <corvane/Export.h>

#include <string>
#include <string_view>

namespace corvane {

// A refusal of an OAuth-signed request: the service answered with an
// "oauth_problem" (HTTP 401 or 400). The message names the problem in words
// and never quotes a secret or the signed base string, only its parameter
// names; the raw answer stays in Response.
class CORVANE_API EOAuthError : public Exception {
 public:
  EOAuthError(int Status, std::string Response);

  int Status() const { return status_; }
  // The oauth_problem value, such as "signature_invalid" or "nonce_used".
  const std::string& Problem() const { return problem_; }
  const std::string& Response() const { return response_; }

 private:
  int status_;
  std::string problem_;
  std::string response_;
};

// What an oauth_problem value means for the user, in words.
CORVANE_API std::string OAuthProblemText(std::string_view Problem);

// One of the OAuth endpoints ("request_token", "authorize", "access_token")
// on the scheme, host and port of the login page URL AuthBaseUrl.
CORVANE_API std::string OAuthEndpoint(std::string_view AuthBaseUrl, std::string_view Name);

// What the OAuth login asks the user once the authorize page is open.
inline constexpr const char* OAuthVerifierPrompt =
    "Authorize the application in the web browser, then enter the code that the page shows:";

}  // namespace corvane
