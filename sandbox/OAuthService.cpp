// OAuth 1.0a: the request token, authorize and access token endpoints, and
// the check of OAuth-signed REST and upload calls.
#include <cstdlib>
#include <ctime>

#include "Format.h"
#include "OAuth.h"
#include "Service.h"

namespace corvane::sandbox {

namespace {

// Content type of every OAuth endpoint answer, problems included.
constexpr const char* kForm = "application/x-www-form-urlencoded; charset=utf-8";
// Requests are accepted within 300 seconds of the server clock, and nonces older than that window
// may be dropped.
constexpr std::int64_t kClockWindow = 300;  // seconds either way
// Once the nonce map holds this many entries, entries older than the window are pruned before the
// next one is added.
constexpr std::size_t kMaxNonces = 100000;

// Refusals are 401 with oauth_problem and any details in a form-encoded body.
THttpAnswer Problem(const TParams& pairs) {
  return {401, kForm, FormAnswer(pairs)};
}

THttpAnswer Problem(const std::string& problem) {
  return Problem(TParams{{"oauth_problem", problem}});
}

// Only the title is escaped here; callers must escape whatever they put into body themselves.
THttpAnswer Page(int status, const std::string& title, const std::string& body) {
  return {status, "text/html; charset=utf-8",
          "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
              XmlEscape(title) + "</title>\n</head>\n<body>\n<h1>" + XmlEscape(title) + "</h1>\n" +
              body + "</body>\n</html>\n"};
}

std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + XmlEscape(name) + "\" value=\"" + XmlEscape(value) +
         "\">\n";
}

// Decimal digits from hexadecimal ones, for a verifier people can type.
std::string Digits(std::string hex) {
  // Each hex digit becomes its value modulo 10, so lower-case a–f (10–15) map to 0–5: "9f3" gives
  // "953".
  for (auto& c : hex) c = static_cast<char>('0' + (c <= '9' ? c - '0' : c - 'a' + 10) % 10);
  return hex;
}

// Digits only, at most 12 of them, so strtoll cannot overflow; an empty text, a sign or blanks are
// refused.
bool ReadSeconds(const std::string& text, std::int64_t& seconds) {
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  seconds = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

// Returns the refusal to send, or nullopt with Caller filled in; callers hold mutex_. The checks
// run in order: absent parameters, version, method, consumer key, timestamp, token, signature,
// nonce. Kind adds to the required set: None needs oauth_callback, Request needs oauth_token and
// oauth_verifier, and with Access the token is optional.
std::optional<THttpAnswer> TService::CheckOAuth(const TParams& Params, const TOAuthRequest& Request,
                                                TOAuthTokenKind Kind, TOAuthCaller& Caller) {
  std::vector<std::string> required = {"oauth_consumer_key", "oauth_signature_method",
                                       "oauth_signature", "oauth_timestamp", "oauth_nonce"};
  if (Kind == TOAuthTokenKind::None) required.push_back("oauth_callback");
  if (Kind == TOAuthTokenKind::Request) {
    required.push_back("oauth_token");
    required.push_back("oauth_verifier");
  }
  std::string absent;
  for (const auto& name : required) {
    // All absent names are listed, joined by "&", e.g. "oauth_nonce&oauth_callback", which
    // FormAnswer then encodes.
    if (!FindParam(Params, name)) absent += (absent.empty() ? "" : "&") + name;
  }
  if (!absent.empty()) {
    return Problem({{"oauth_problem", "parameter_absent"}, {"oauth_parameters_absent", absent}});
  }
  // oauth_version may be left out, but if sent it must be exactly "1.0".
  if (const auto* version = FindParam(Params, "oauth_version"); version && *version != "1.0") {
    return Problem("version_rejected");
  }
  if (ParamOr(Params, "oauth_signature_method") != "HMAC-SHA1") {
    return Problem("signature_method_rejected");
  }
  Caller.App = data_.FindApplication(ParamOr(Params, "oauth_consumer_key"));
  if (!Caller.App) return Problem("consumer_key_unknown");

  const std::int64_t now = std::time(nullptr);
  std::int64_t stamp = 0;
  // With now at 1000, stamps from 700 to 1300 pass, and a refusal names that range.
  if (!ReadSeconds(ParamOr(Params, "oauth_timestamp"), stamp) || stamp < now - kClockWindow ||
      stamp > now + kClockWindow) {
    return Problem({{"oauth_problem", "timestamp_refused"},
                    {"oauth_acceptable_timestamps", std::to_string(now - kClockWindow) + "-" +
                                                        std::to_string(now + kClockWindow)}});
  }

  std::string tokenSecret;
  const auto* token = FindParam(Params, "oauth_token");
  if (Kind == TOAuthTokenKind::Request) {
    // token is not null here because oauth_token is required for this Kind; the request token must
    // belong to the same consumer key.
    const auto found = requestTokens_.find(*token);
    if (found == requestTokens_.end() || found->second.ApiKey != Caller.App->ApiKey) {
      return Problem("token_rejected");
    }
    Caller.Request = &found->second;
    tokenSecret = Caller.Request->Secret;
  } else if (Kind == TOAuthTokenKind::Access && token) {
    Caller.Token = FindOAuthToken(*token, *Caller.App);
    if (!Caller.Token) return Problem("token_rejected");
    tokenSecret = Caller.Token->Secret;
  }

  const std::string base = OAuthBaseString(Request.HttpMethod, Request.Url, Params);
  // The sent base64 text must match exactly; debug_sbs returns the server's base string so a
  // client can compare it with its own.
  if (ParamOr(Params, "oauth_signature") !=
      OAuthHmacSha1(base, Caller.App->SharedSecret, tokenSecret)) {
    return Problem({{"oauth_problem", "signature_invalid"}, {"debug_sbs", base}});
  }

  // A nonce counts once the signature is good, so a forged request cannot
  // spend someone else's.
  // Per consumer key, token, timestamp and nonce, as RFC 5849 3.3 counts them.
  const std::string seen = FormAnswer({{"key", Caller.App->ApiKey},
                                       {"token", ParamOr(Params, "oauth_token")},
                                       {"timestamp", ParamOr(Params, "oauth_timestamp")},
                                       {"nonce", ParamOr(Params, "oauth_nonce")}});
  // A repeated key, token, timestamp and nonce is refused even with a good signature.
  if (nonces_.contains(seen)) return Problem("nonce_used");
  if (nonces_.size() >= kMaxNonces) {
    std::erase_if(nonces_, [&](const auto& entry) { return entry.second < now - kClockWindow; });
  }
  // The value stored is the request's timestamp, which the pruning compares with now.
  nonces_[seen] = stamp;
  return std::nullopt;
}

THttpAnswer TService::OAuthRequestToken(const TParams& Params, const TOAuthRequest& Request) {
  std::lock_guard lock(mutex_);
  TOAuthCaller caller;
  if (auto refused = CheckOAuth(Params, Request, TOAuthTokenKind::None, caller)) return *refused;
  // serial_ is shared with NewOAuthToken, so request and access tokens never get the same number
  // prefix.
  const std::string token = std::to_string(72157600000000000ULL + ++serial_) + "-" + RandomHex(16);
  const std::string secret = RandomHex(16);
  // The callback is kept for OAuthAuthorizeDecision, the secret for signing the access-token call,
  // the consumer key for binding the token to the app.
  requestTokens_[token] = {secret, caller.App->ApiKey, ParamOr(Params, "oauth_callback")};
  return {200, kForm,
          FormAnswer({{"oauth_callback_confirmed", "true"},
                      {"oauth_token", token},
                      {"oauth_token_secret", secret}})};
}

// Only a Pending request token and a known level get the form; the account shown and later bound
// is loginAs_, and an unknown app shows an empty name.
THttpAnswer TService::OAuthAuthorizePage(const TParams& Params) {
  std::lock_guard lock(mutex_);
  const std::string token = ParamOr(Params, "oauth_token");
  const std::string perms = ParamOr(Params, "perms");
  const auto found = requestTokens_.find(token);
  if (found == requestTokens_.end() || found->second.State != TRequestToken::TState::Pending) {
    return Page(400, "Corvane sandbox: authorization refused",
                "<p>The request token is unknown or already used.</p>\n");
  }
  if (LevelOf(perms) == TLevel::None) {
    return Page(400, "Corvane sandbox: authorization refused",
                "<p>Unknown permission level \"" + XmlEscape(perms) + "\".</p>\n");
  }
  const TApplication* app = data_.FindApplication(found->second.ApiKey);
  std::string body = "<p>The application <strong>" + XmlEscape(app ? app->Name : "") +
                     "</strong> asks for <strong>" + XmlEscape(perms) +
                     "</strong> permission on the account of <strong>" +
                     XmlEscape(loginAs_->UserName) + "</strong> (" + XmlEscape(loginAs_->RealName) +
                     ").</p>\n";
  body += "<form method=\"post\" action=\"/services/oauth/authorize\">\n";
  body += Hidden("oauth_token", token) + Hidden("perms", perms);
  body +=
      "<button type=\"submit\" name=\"decision\" value=\"authorize\">Authorize</button>\n"
      "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>\n"
      "</form>\n";
  return Page(200, "Corvane sandbox: authorize " + (app ? app->Name : std::string()) + "?", body);
}

THttpAnswer TService::OAuthAuthorizeDecision(const TParams& Params) {
  std::lock_guard lock(mutex_);
  // Token and level are checked again, since the posted form values need not be those of the page.
  const auto found = requestTokens_.find(ParamOr(Params, "oauth_token"));
  const std::string perms = ParamOr(Params, "perms");
  if (found == requestTokens_.end() || found->second.State != TRequestToken::TState::Pending ||
      LevelOf(perms) == TLevel::None) {
    return Page(400, "Corvane sandbox: authorization refused",
                "<p>The request token is unknown or already used, or the level unknown.</p>\n");
  }
  TRequestToken& request = found->second;
  const std::string decision = ParamOr(Params, "decision");
  if (decision == "deny") {
    // A denied token makes a later access-token call answer user_refused.
    request.State = TRequestToken::TState::Denied;
    return Page(200, "Corvane sandbox: denied",
                "<p>You have denied the application access. You can close this window.</p>\n");
  }
  if (decision != "authorize") {
    return Page(400, "Corvane sandbox: authorization refused",
                "<p>Unknown decision \"" + XmlEscape(decision) + "\".</p>\n");
  }
  request.State = TRequestToken::TState::Authorized;
  request.User = loginAs_->Nsid;
  request.Level = LevelOf(perms);
  // Nine hex digits give nine decimal ones, shown as "123-456-789".
  const std::string digits = Digits(RandomHex(9));
  request.Verifier = digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6);
  std::string body = "<p>You have given the application " + XmlEscape(perms) +
                     " permission. Enter this code in the application:</p>\n"
                     "<p><code id=\"verifier\">" +
                     request.Verifier + "</code></p>\n";
  // With "oob" the user types the verifier by hand and no redirect is made.
  if (request.Callback == "oob") return Page(200, "Corvane sandbox: authorized", body);
  // A web application's callback gets the token and the verifier in its
  // query, before any fragment.
  const std::string callback = request.Callback.substr(0, request.Callback.find('#'));
  const std::string fragment =
      request.Callback.size() > callback.size() ? request.Callback.substr(callback.size()) : "";
  const std::string target =
      callback + (callback.find('?') == std::string::npos ? "?" : "&") +
      FormAnswer({{"oauth_token", found->first}, {"oauth_verifier", request.Verifier}}) + fragment;
  body += "<p><a href=\"" + XmlEscape(target) + "\">Return to the application</a></p>\n";
  // A 302 with Location; the body's link is for a client that does not follow it.
  THttpAnswer redirect = Page(302, "Corvane sandbox: authorized", body);
  redirect.Location = target;
  return redirect;
}

// Answers token_used or user_refused for finished tokens; otherwise the token is spent whatever
// the verifier, so a still Pending token or a wrong verifier ends it too.
THttpAnswer TService::OAuthAccessToken(const TParams& Params, const TOAuthRequest& Request) {
  std::lock_guard lock(mutex_);
  TOAuthCaller caller;
  if (auto refused = CheckOAuth(Params, Request, TOAuthTokenKind::Request, caller)) return *refused;
  TRequestToken& request = *caller.Request;
  using TState = TRequestToken::TState;
  if (request.State == TState::Used) return Problem("token_used");
  if (request.State == TState::Denied) return Problem("user_refused");
  const bool good =
      request.State == TState::Authorized && ParamOr(Params, "oauth_verifier") == request.Verifier;
  // One try per request token, so that a verifier cannot be guessed.
  request.State = TState::Used;
  if (!good) return Problem("verifier_invalid");
  // The access token gets the user and level the authorization stored, and the answer adds that
  // user's identity.
  const TToken& token = NewOAuthToken(*caller.App, request.User, request.Level);
  const TUser& user = NeedUser(token.User);
  return {200, kForm,
          FormAnswer({{"fullname", user.RealName},
                      {"oauth_token", token.Token},
                      {"oauth_token_secret", token.Secret},
                      {"user_nsid", user.Nsid},
                      {"username", user.UserName}})};
}

// The format is read inside the try so service errors come back in it; if FormatOf itself throws,
// the default-constructed format is used. Without a token the user is null and the level None.
THttpAnswer TService::OAuthRest(const TParams& Params, const TOAuthRequest& Request) {
  std::lock_guard lock(mutex_);
  TOAuthCaller caller;
  if (auto refused = CheckOAuth(Params, Request, TOAuthTokenKind::Access, caller)) return *refused;
  TFormat format;
  try {
    format = FormatOf(Params);
    const TUser* user = caller.Token ? data_.FindUser(caller.Token->User) : nullptr;
    return Invoke(Params, *caller.App, user, caller.Token ? caller.Token->Level : TLevel::None,
                  format);
  } catch (const TServiceError& e) {
    return FormattedFailure(format, e.Code(), e.what());
  }
}

THttpAnswer TService::OAuthUpload(const TMultipartForm& Form, const TParams& Header,
                                  const TOAuthRequest& Request) {
  std::lock_guard lock(mutex_);
  TParams fields;
  for (const auto& part : Form.Parts) {
    // The photo part's bytes are not signed; the other fields and the header's parameters form the
    // signed set.
    if (part.Name != "photo") fields.emplace_back(part.Name, part.Body);
  }
  fields.insert(fields.end(), Header.begin(), Header.end());
  TOAuthCaller caller;
  if (auto refused = CheckOAuth(fields, Request, TOAuthTokenKind::Access, caller)) return *refused;
  // A call without a token or below Write level is refused with error 99.
  if (!caller.Token || caller.Token->Level < TLevel::Write) {
    return UploadFailure(99, "Insufficient permissions");
  }
  return StoreUpload(Form, fields, *caller.Token);
}

// Legacy tokens share tokens_, so the OAuth flag and the app's ApiKey keep them out.
const TToken* TService::FindOAuthToken(std::string_view Token, const TApplication& App) const {
  const auto found = tokens_.find(Token);
  if (found == tokens_.end() || found->second.ApiKey != App.ApiKey || !found->second.OAuth) {
    return nullptr;
  }
  return &found->second;
}

const TToken& TService::NewOAuthToken(const TApplication& App, const std::string& User,
                                      TLevel Level) {
  std::string token = std::to_string(72157600000000000ULL + ++serial_) + "-" + RandomHex(16);
  // Stores the token under its own id, with a fresh secret and the OAuth flag set.
  return tokens_[token] = {token, App.ApiKey, User, Level, RandomHex(16), true};
}

void TService::RevokeToken(std::string_view Token) {
  // An unknown token is ignored.
  if (const auto found = tokens_.find(Token); found != tokens_.end()) tokens_.erase(found);
}

}  // namespace corvane::sandbox
