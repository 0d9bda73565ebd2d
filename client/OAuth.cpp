// The OAuth 1.0a login and the exchange of a legacy token.
#include <corvane/Auth.h>
#include <corvane/Flickr.h>
#include <corvane/OAuth.h>

#include "OAuthSigning.h"
#include "SendWithRetries.h"

namespace corvane {

namespace {

struct TProblem {
  std::string_view Name;
  std::string_view Text;
};

// Several codes share one text, so the message stays the same for causes that the user handles
// alike.
constexpr TProblem kProblems[] = {
    {"signature_invalid", "the service refused the signature"},
    {"token_rejected", "the token was rejected or revoked"},
    {"token_revoked", "the token was rejected or revoked"},
    {"token_expired", "the token was rejected or revoked"},
    {"token_used", "the token was already used"},
    {"timestamp_refused", "the clock differs from the service's: check the system time"},
    {"nonce_used", "the service saw this request's nonce before"},
    {"parameter_absent", "the request lacks a parameter"},
    {"parameter_rejected", "the service rejected a parameter"},
    {"consumer_key_unknown", "the service does not know the API key"},
    {"consumer_key_rejected", "the service rejected the API key"},
    {"consumer_key_refused", "the service rejected the API key"},
    {"signature_method_rejected", "the service does not accept HMAC-SHA1 signatures"},
    {"version_rejected", "the service does not accept OAuth 1.0"},
    {"verifier_invalid", "the verifier was wrong: enter the code exactly as the page shows it"},
    {"user_refused", "access was denied on the authorize page"},
    {"permission_denied", "access was denied on the authorize page"},
};

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  // Names are joined with ", "; an empty list gives an empty string.
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The parameter names of a debug_sbs base string, never their values.
std::vector<std::string> BaseStringNames(const std::string& baseString) {
  // A base string is method, URL and parameters joined by '&', so the parameters start after the
  // second '&'. With fewer than two, no names are returned.
  const auto first = baseString.find('&');
  const auto second = first == std::string::npos ? first : baseString.find('&', first + 1);
  if (second == std::string::npos) return {};
  std::vector<std::string> names;
  for (const auto& pair : OAuthParseForm(baseString.substr(second + 1))) {
    // The pairs are encoded once more inside the base string.
    for (const auto& inner : OAuthParseForm(pair.Name + "=" + pair.Value)) {
      // Only names are kept, so no token or signature value goes into the message.
      names.push_back(inner.Name);
    }
  }
  return names;
}

std::string Describe(const std::string& response) {
  const auto pairs = OAuthParseForm(response);
  // A missing problem gives an empty code and the general text.
  const std::string problem = OAuthFormValue(pairs, "oauth_problem");
  // Example: "OAuth error nonce_used: the service saw this request's nonce before", followed by
  // any bracketed parameter lists and base-string names.
  std::string message = "OAuth error " + problem + ": " + OAuthProblemText(problem);
  for (const char* list : {"oauth_parameters_absent", "oauth_parameters_rejected"}) {
    if (const auto names = OAuthFormValue(pairs, list); !names.empty())
      message += " (" + names + ")";
  }
  if (const auto sbs = OAuthFormValue(pairs, "debug_sbs"); !sbs.empty()) {
    message += "; the service's base string held " + Join(BaseStringNames(sbs));
  }
  return message;
}

// A legacy-signed exchange answer: <access_token oauth_token=".." oauth_token_secret=".."/>.
class TAccessTokenReader : public TFlickrXml {
 public:
  void ReadResponse() override {
    while (Parser->NextPart()) {
      // Only the access_token tag's attributes are read; other parts are skipped.
      if (AtTagWithAttrs("access_token")) {
        StrAttr("oauth_token", Token);
        StrAttr("oauth_token_secret", Secret);
      }
    }
  }
  std::string Token;
  std::string Secret;
};

bool LevelTooLow(const std::string& held, const std::string& wanted) {
  // True only when the wanted level is above the held one, in the order read, write, delete. An
  // equal level, or an empty or unknown held level, gives false.
  return (held == "read" && (wanted == "write" || wanted == "delete")) ||
         (held == "write" && wanted == "delete");
}

// Clears the access pair, the level and the user details. The request token is left alone.
void ClearOAuthFields(TFlickr& client) {
  client.Token.clear();
  client.TokenSecret.clear();
  client.Perms.clear();
  client.UserNsid.clear();
  client.UserName.clear();
  client.UserFullName.clear();
}

bool IsRejectedToken(const std::string& problem) {
  return problem == "token_rejected" || problem == "token_revoked" || problem == "token_expired";
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // Cuts spaces, tabs, CR and LF from both ends; an all-blank text gives an empty string.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void RequireOAuth(const TFlickr& client, const char* operation) {
  if (client.Signing != fsOAuth) {
    throw Exception(std::string(operation) + " needs the OAuth signing mode");
  }
}

}  // namespace

// The message comes from Describe, and the problem code is parsed again from the same response for
// Problem().
EOAuthError::EOAuthError(int Status, std::string Response)
    : Exception(Describe(Response)),
      status_(Status),
      problem_(OAuthFormValue(OAuthParseForm(Response), "oauth_problem")),
      response_(std::move(Response)) {}

std::string OAuthProblemText(std::string_view Problem) {
  for (const auto& known : kProblems) {
    // A linear search; a code missing from the table gets the general text.
    if (known.Name == Problem) return std::string(known.Text);
  }
  return "the service refused the request";
}

std::string OAuthEndpoint(std::string_view AuthBaseUrl, std::string_view Name) {
  const auto schemeEnd = AuthBaseUrl.find("://");
  const auto originEnd = schemeEnd == std::string_view::npos
                             ? std::string_view::npos
                             : AuthBaseUrl.find_first_of("/?#", schemeEnd + 3);
  return std::string(AuthBaseUrl.substr(0, originEnd)) + "/services/oauth/" + std::string(Name);
}

std::string TFlickr::OAuthGetRequestToken(const std::string& WantedPerms) {
  RequireOAuth(*this, "OAuthGetRequestToken");
  // Cleared first, so a failed call leaves no stale token or URL behind.
  RequestToken.clear();
  RequestTokenSecret.clear();
  AuthUrl.clear();
  // The request is built inside the lambda, so each attempt makes its parameters anew. It is
  // signed with no token secret, and "oob" asks for a verifier that the user enters.
  const auto answer = OAuthParseForm(SendWithRetries(*this, false, [&] {
    TFlickrParamArray params = OAuthProtocolParams(*this, "");
    params.push_back({"oauth_callback", "oob"});
    return OAuthPost(*Http, OAuthRequestTokenUrl, std::move(params), SharedSecret, "");
  }));
  const std::string token = OAuthFormValue(answer, "oauth_token");
  const std::string secret = OAuthFormValue(answer, "oauth_token_secret");
  // OAuth 1.0a requires the callback to be confirmed, so an answer without it is refused.
  if (token.empty() || secret.empty() ||
      OAuthFormValue(answer, "oauth_callback_confirmed") != "true") {
    throw Exception(
        "The service's request token answer lacks oauth_token, oauth_token_secret "
        "or oauth_callback_confirmed=true");
  }
  RequestToken = token;
  RequestTokenSecret = secret;
  // Both the token and the level are URL-encoded into the query.
  AuthUrl = OAuthAuthorizeUrl + "?oauth_token=" + UrlEncode(RequestToken) +
            "&perms=" + UrlEncode(WantedPerms);
  return AuthUrl;
}

std::string TFlickr::OAuthGetAccessToken(const std::string& Verifier) {
  RequireOAuth(*this, "OAuthGetAccessToken");
  // The login state is cleared first, so a failed exchange leaves no old token in place.
  ClearOAuthFields(*this);
  // Copies are needed because the members are cleared next, while every retry must still sign with
  // this pair.
  const std::string requestToken = RequestToken;
  const std::string requestSecret = RequestTokenSecret;
  // A request token serves one exchange, good or bad.
  RequestToken.clear();
  RequestTokenSecret.clear();
  const auto answer = OAuthParseForm(SendWithRetries(*this, false, [&] {
    TFlickrParamArray params = OAuthProtocolParams(*this, requestToken);
    params.push_back({"oauth_verifier", Verifier});
    return OAuthPost(*Http, OAuthAccessTokenUrl, std::move(params), SharedSecret, requestSecret);
  }));
  const std::string token = OAuthFormValue(answer, "oauth_token");
  const std::string secret = OAuthFormValue(answer, "oauth_token_secret");
  if (token.empty() || secret.empty()) {
    throw Exception("The service's access token answer lacks oauth_token or oauth_token_secret");
  }
  Token = token;
  TokenSecret = secret;
  // These fields stay empty when the answer lacks them.
  UserNsid = OAuthFormValue(answer, "user_nsid");
  UserName = OAuthFormValue(answer, "username");
  UserFullName = OAuthFormValue(answer, "fullname");
  return Token;
}

void TFlickr::OAuthCheckToken() {
  RequireOAuth(*this, "OAuthCheckToken");
  const std::string answer = CallMethod("flickr.auth.oauth.checkToken", {}, faSigned);
  // Cleared before parsing, so no level from an earlier check remains.
  Perms.clear();
  AuthReader->TextMode = TextMode;
  AuthReader->ParseResponse(answer, LastError);
}

bool TFlickr::OAuthAuthenticate(const std::string& GivenToken, const std::string& GivenSecret,
                                const std::string& WantedPerms) {
  RequireOAuth(*this, "OAuthAuthenticate");
  ClearOAuthFields(*this);
  // Any failure below clears every token field, including the request token, and rethrows.
  try {
    if (!GivenToken.empty()) {
      Token = GivenToken;
      TokenSecret = GivenSecret;
      try {
        OAuthCheckToken();
      } catch (const EOAuthError& error) {
        // A pair the service no longer honours is reason for a new login.
        if (!IsRejectedToken(error.Problem())) throw;
        ClearOAuthFields(*this);
      } catch (const EFlickrError&) {
        // Only service error code 98 leads to a new login; other service errors go to the caller.
        if (LastError.Code != "98") throw;
        ClearOAuthFields(*this);
      }
    }
    // A held level below the wanted one forces a new login; an equal or higher level is kept.
    if (WantedPerms != Perms && LevelTooLow(Perms, WantedPerms)) ClearOAuthFields(*this);
    // The token is empty when none was given or when it was cleared above.
    if (Token.empty()) {
      if (!Shell) throw Exception("No desktop shell to open the authorize page");
      OAuthGetRequestToken(WantedPerms);
      Shell->OpenUrl(AuthUrl);
      // Surrounding blanks from the prompt are dropped, and a blank answer cancels the login.
      const std::string verifier = Trim(Shell->AskVerifier(OAuthVerifierPrompt));
      if (verifier.empty()) throw Exception("No verifier was entered; the login is cancelled");
      OAuthGetAccessToken(verifier);
      // Checks the new pair at once, through the same call used for a given pair.
      OAuthCheckToken();
    }
  } catch (...) {
    ClearOAuthFields(*this);
    RequestToken.clear();
    RequestTokenSecret.clear();
    throw;
  }
  // True when a token stands at the end.
  return !Token.empty();
}

void TFlickr::AuthOAuthGetAccessToken() {
  // The exchange is signed the old way, whatever the mode.
  const TFlickrSigning mode = Signing;
  // Legacy signing is forced for this one call and restored on both success and failure.
  Signing = fsLegacy;
  std::string answer;
  try {
    answer = CallMethod("flickr.auth.oauth.getAccessToken", {}, faSigned);
  } catch (...) {
    Signing = mode;
    throw;
  }
  Signing = mode;
  TAccessTokenReader reader;
  reader.TextMode = TextMode;
  reader.ParseResponse(answer, LastError);
  if (reader.Token.empty() || reader.Secret.empty()) {
    throw Exception(
        "The service's answer to flickr.auth.oauth.getAccessToken lacks the token pair");
  }
  Token = reader.Token;
  TokenSecret = reader.Secret;
  // On success the client switches to OAuth signing, whatever the mode was before, since it now
  // holds an OAuth pair.
  Signing = fsOAuth;
}

}  // namespace corvane
