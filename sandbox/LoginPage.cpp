// The login page at /services/auth/: the user sees which application asks
// for which level, and authorizes or denies the frob.
#include "Service.h"

namespace corvane::sandbox {

namespace {

// The title is escaped both where it is used and here; the body is inserted as it is, so every
// caller escapes its own parts.
THttpAnswer Page(int status, const std::string& title, const std::string& body) {
  return {status, "text/html; charset=utf-8",
          "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
              XmlEscape(title) + "</title>\n</head>\n<body>\n<h1>" + XmlEscape(title) + "</h1>\n" +
              body + "</body>\n</html>\n"};
}

// Status 400, unlike REST failures, which answer with 200.
THttpAnswer Refused(const std::string& reason) {
  return Page(400, "Corvane sandbox: login refused",
              "<p>" + XmlEscape(reason) + "</p>\n<p>No token was granted.</p>\n");
}

// The frob that the request's api_key, perms, frob and api_sig name, if they
// are all right; its own signature order is api_key, frob, perms.
struct TLoginRequest {
  const TApplication* App = nullptr;
  TFrob* Frob = nullptr;
  std::string FrobId;
  std::string Perms;
  std::string Refusal;
};

// Checks run in order: key, signature, permission level, then frob. The first failure sets Refusal
// and skips the rest. The signature is the MD5 of the shared secret followed by api_key, frob and
// perms, each name followed by its value.
TLoginRequest CheckRequest(TService& service, const TParams& params) {
  TLoginRequest request;
  request.FrobId = ParamOr(params, "frob");
  request.Perms = ParamOr(params, "perms");
  const std::string key = ParamOr(params, "api_key");
  request.App = service.Data().FindApplication(key);
  if (!request.App) {
    request.Refusal = "Invalid API Key (Key not found)";
  } else if (ParamOr(params, "api_sig") !=
             Md5Hex(request.App->SharedSecret + "api_key" + key + "frob" + request.FrobId +
                    "perms" + request.Perms)) {
    request.Refusal = "Invalid signature";
  } else if (LevelOf(request.Perms) == TLevel::None) {
    request.Refusal = "Unknown permission level \"" + request.Perms + "\"";
  } else {
    request.Frob = service.FindFrob(request.FrobId);
    // A frob issued to another application's key counts as invalid, the same as a missing one.
    if (!request.Frob || request.Frob->ApiKey != request.App->ApiKey) {
      request.Refusal = "Invalid frob";
    } else if (request.Frob->State != TFrob::TState::Pending) {
      request.Refusal = "Invalid frob: it has already been used";
    }
  }
  return request;
}

std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + XmlEscape(name) + "\" value=\"" + XmlEscape(value) +
         "\">\n";
}

}  // namespace

THttpAnswer TService::LoginPage(const TParams& Params) {
  // Holds mutex_ while checking, so the frob read here is not changed at the same time by a
  // decision.
  std::lock_guard lock(mutex_);
  const auto request = CheckRequest(*this, Params);
  if (!request.Refusal.empty()) return Refused(request.Refusal);
  const TUser& user = *loginAs_;
  std::string body = "<p>The application <strong>" + XmlEscape(request.App->Name) +
                     "</strong> asks for <strong>" + XmlEscape(request.Perms) +
                     "</strong> permission on the account of <strong>" + XmlEscape(user.UserName) +
                     "</strong> (" + XmlEscape(user.RealName) + ").</p>\n";
  body += "<form method=\"post\" action=\"/services/auth/\">\n";
  // Sends the same four parameters again, so LoginDecision repeats CheckRequest on the POST.
  for (const char* name : {"api_key", "perms", "frob", "api_sig"}) {
    body += Hidden(name, ParamOr(Params, name));
  }
  body +=
      "<button type=\"submit\" name=\"decision\" value=\"authorize\">Authorize</button>\n"
      "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>\n"
      "</form>\n";
  // Page escapes this title, including the application's name.
  return Page(200, "Corvane sandbox: authorize " + request.App->Name + "?", body);
}

THttpAnswer TService::LoginDecision(const TParams& Params) {
  std::lock_guard lock(mutex_);
  // The check and the change to the frob happen under one lock, so two submissions cannot both
  // find the frob Pending.
  const auto request = CheckRequest(*this, Params);
  if (!request.Refusal.empty()) return Refused(request.Refusal);
  const std::string decision = ParamOr(Params, "decision");
  if (decision == "authorize") {
    *request.Frob = {request.App->ApiKey, TFrob::TState::Authorized, loginAs_->Nsid,
                     LevelOf(request.Perms)};
    return Page(200, "Corvane sandbox: authorized",
                "<p>You have given <strong>" + XmlEscape(request.App->Name) + "</strong> " +
                    XmlEscape(request.Perms) +
                    " permission. You can close this window and return to the application.</p>\n");
  }
  if (decision == "deny") {
    // A denied frob is no longer Pending, so it cannot be authorized afterwards.
    request.Frob->State = TFrob::TState::Denied;
    return Page(200, "Corvane sandbox: denied",
                "<p>You have denied <strong>" + XmlEscape(request.App->Name) +
                    "</strong> access. You can close this window.</p>\n");
  }
  // An unknown decision leaves the frob Pending, so the form can still be sent again.
  return Refused("Unknown decision \"" + decision + "\"");
}

}  // namespace corvane::sandbox
