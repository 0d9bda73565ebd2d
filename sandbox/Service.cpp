/*
 * Implements the sandbox service's core: construction from a data set, the REST path and the
 * token, frob and paging helpers the method families share. The constructor joins every method
 * family's table into one list and loads the data set's tokens as legacy tokens. Rest takes the
 * lock, picks the answer format, then Dispatch checks key, signature and token before Invoke
 * checks the level and runs the handler. Each check throws TServiceError, which Rest turns into a
 * failure answer in the chosen format. Frobs, tokens and ids draw numbers from one shared serial.
 */
#include "Service.h"

#include <algorithm>
#include <stdexcept>

#include "Format.h"

namespace corvane::sandbox {

TLevel LevelOf(std::string_view Perms) {
  if (Perms == "read") return TLevel::Read;
  if (Perms == "write") return TLevel::Write;
  if (Perms == "delete") return TLevel::Delete;
  return TLevel::None;
}

std::string LevelName(TLevel Level) {
  switch (Level) {
    case TLevel::Read:
      return "read";
    case TLevel::Write:
      return "write";
    case TLevel::Delete:
      return "delete";
    case TLevel::None:
      break;
  }
  return "none";
}

TService::TService(TDataSet Data, const std::string& LoginAs, std::string BaseUrl)
    : data_(std::move(Data)), baseUrl_(std::move(BaseUrl)), random_(std::random_device{}()) {
  // An empty LoginAs picks the data set's first user. A name that matches no user leaves the
  // pointer null and is refused on the next line.
  loginAs_ = LoginAs.empty() ? &data_.Users.front() : data_.FindUser(LoginAs);
  if (!loginAs_) throw std::invalid_argument("no sandbox user with the nsid " + LoginAs);
  // Tables are joined in this order, and FindMethod returns the first match, so a name repeated
  // across families resolves to the earlier family.
  for (auto family :
       {AuthMethods, OAuthMethods, PeopleMethods, PhotoMethods, PhotosetMethods, GroupMethods,
        ReflectionMethods, MediaMethods, PhotoDetailMethods, TestMethods}) {
    for (const auto& method : family()) methods_.push_back(method);
  }
  for (const auto& stored : data_.Tokens) {
    // Only four fields are set, so each stored token starts with an empty Secret and OAuth false.
    // FindToken therefore accepts it.
    tokens_[stored.Token] = {stored.Token, stored.ApiKey, stored.User, LevelOf(stored.Perms)};
  }
}

std::vector<std::string> TService::MethodNames() const {
  std::vector<std::string> names;
  for (const auto& method : methods_) names.emplace_back(method.Name);
  return names;
}

std::string TService::SampleEmail() const {
  std::lock_guard lock(mutex_);
  // The user with the most photos is the one worth looking at.
  const TUser* best = &data_.Users.front();
  for (const auto& user : data_.Users) {
    // Users without an email are never picked. The first user is replaced by any user with an
    // email whenever it has none itself, so the result is empty only when no user has an email.
    if (!user.Email.empty() && (best->Email.empty() || PhotoCount(user) > PhotoCount(*best))) {
      best = &user;
    }
  }
  return best->Email;
}

TSandbox::TIssued TService::Issued() const {
  std::lock_guard lock(mutex_);
  TSandbox::TIssued issued;
  for (const auto& [token, entry] : tokens_) {
    issued.Tokens.push_back(token);
    if (!entry.Secret.empty()) issued.Secrets.push_back(entry.Secret);
  }
  // Request tokens give only their secrets, since Issued lists issued tokens separately from the
  // secrets that go with them.
  for (const auto& [token, request] : requestTokens_) issued.Secrets.push_back(request.Secret);
  return issued;
}

std::optional<TSandbox::TUploadedPhoto> TService::Uploaded(const std::string& PhotoId) const {
  std::lock_guard lock(mutex_);
  const auto found = uploads_.find(PhotoId);
  if (found == uploads_.end()) return std::nullopt;
  return found->second;
}

const TUser& TService::NeedUser(std::string_view Nsid) const {
  const auto* user = data_.FindUser(Nsid);
  if (!user) throw TServiceError(1, "User not found");
  return *user;
}

const TUser& TService::UserOrCaller(const TCall& Call) const {
  const std::string nsid = Call.Param("user_id");
  if (nsid.empty() && Call.Caller) return *Call.Caller;
  return NeedUser(nsid);
}

bool TService::CanSee(const TPhoto& Photo, const TUser* Caller) {
  return Photo.IsPublic == "1" || (Caller && Caller->Nsid == Photo.Owner);
}

int TService::PhotoCount(const TUser& User) const {
  // A non-negative PhotoCount in the data set wins. A negative one means the count is taken from
  // the photos the user owns.
  if (User.PhotoCount >= 0) return User.PhotoCount;
  int count = 0;
  for (const auto& photo : data_.Photos) count += photo.Owner == User.Nsid ? 1 : 0;
  return count;
}

std::string TService::RandomHex(int Digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each digit takes the low four bits of one 64-bit draw. Because 16 divides 2^64, every digit is
  // equally likely.
  for (int i = 0; i < Digits; ++i) out += kHex[random_() % 16];
  return out;
}

std::string TService::NewFrob(const TApplication& App) {
  // The frob number shares serial_ with tokens, tickets and ids, so no two frobs match even before
  // the random suffix. It starts Pending with no user and level None.
  std::string frob = std::to_string(72157600000000000ULL + ++serial_) + "-" + RandomHex(16);
  frobs_[frob] = {App.ApiKey, TFrob::TState::Pending, "", TLevel::None};
  return frob;
}

TFrob* TService::FindFrob(std::string_view Frob) {
  const auto found = frobs_.find(Frob);
  return found == frobs_.end() ? nullptr : &found->second;
}

const TToken* TService::FindToken(std::string_view Token, const TApplication& App) const {
  const auto found = tokens_.find(Token);
  // A token issued to another application counts as not found.
  if (found == tokens_.end() || found->second.ApiKey != App.ApiKey) return nullptr;
  // Each scheme honours only its own tokens.
  return found->second.OAuth ? nullptr : &found->second;
}

const TToken& TService::NewToken(const TApplication& App, const std::string& User, TLevel Level) {
  std::string token = std::to_string(72157600000000000ULL + ++serial_) + "-" + RandomHex(16);
  // A new token is always a legacy one: empty secret, OAuth false.
  return tokens_[token] = {token, App.ApiKey, User, Level};
}

const TMethod* TService::FindMethod(std::string_view Name) const {
  for (const auto& method : methods_) {
    if (method.Name == Name) return &method;
  }
  return nullptr;
}

THttpAnswer TService::Rest(const TParams& Params) {
  std::lock_guard lock(mutex_);
  TFormat format;
  // If FormatOf throws, the failure is written in a default-constructed TFormat. The lock stays
  // held through the whole handler.
  try {
    // First: every other answer comes in the format.
    format = FormatOf(Params);
    return Dispatch(Params, format);
  } catch (const TServiceError& e) {
    return FormattedFailure(format, e.Code(), e.what());
  }
}

// The checks run in the service's order: key, signature, token, level,
// method, then the method's own.
THttpAnswer TService::Dispatch(const TParams& Params, const TFormat& Format) {
  const std::string name = ParamOr(Params, "method");
  const auto* key = FindParam(Params, "api_key");
  const TApplication* app = key ? data_.FindApplication(*key) : nullptr;
  if (!app) throw TServiceError(100, "Invalid API Key (Key not found)");

  const TMethod* method = FindMethod(name);
  const auto* token = FindParam(Params, "auth_token");
  const auto* signature = FindParam(Params, "api_sig");
  // checkToken takes the token as its subject, so it may come unsigned.
  const bool tokenIsSubject = name == "flickr.auth.checkToken";
  const bool mustSign = (method && (method->Signed || method->Required != TLevel::None)) ||
                        (token && !tokenIsSubject);
  if (mustSign && !signature) throw TServiceError(97, "Missing signature");
  // Any signature that is sent is verified, even when the call needs none.
  if (signature && *signature != SignParams(app->SharedSecret, Params)) {
    throw TServiceError(96, "Invalid signature");
  }

  const TUser* caller = nullptr;
  TLevel level = TLevel::None;
  // An unsigned token never sets a caller. An unsigned checkToken call therefore reaches its
  // handler with Caller null and level None.
  if (token && signature) {
    const TToken* held = FindToken(*token, *app);
    if (!held) throw TServiceError(98, "Invalid auth token");
    caller = data_.FindUser(held->User);
    level = held->Level;
  }
  return Invoke(Params, *app, caller, level, Format);
}

THttpAnswer TService::Invoke(const TParams& Params, const TApplication& App, const TUser* Caller,
                             TLevel Level, const TFormat& Format) {
  const std::string name = ParamOr(Params, "method");
  const TMethod* method = FindMethod(name);
  // Levels compare in enum order, e.g. a Read token meets Read but not Write. For a name that
  // matches no method, 112 is raised instead.
  if (method && Level < method->Required) throw TServiceError(99, "Insufficient permissions");
  if (!method) throw TServiceError(112, "Method \"" + name + "\" not found");

  TXmlAnswer answer;
  method->Handler(*this, TCall{Params, App, Caller, Level}, answer);
  return Formatted(Format, answer);
}

// Example: per_page 10, page 3, Total 25 gives Pages 3 and entries [20, 25). Page 5 clamps First
// to 25 and gives the empty [25, 25). Total 0 gives Pages 0.
TPage PageOf(const TCall& Call, std::size_t Total, int DefaultPerPage, int MaxPerPage) {
  TPage page{};
  // PositiveOr reads the parameter or falls back to the default; the result is then capped at
  // MaxPerPage.
  page.PerPage = std::min(PositiveOr(Call.Param("per_page"), DefaultPerPage), MaxPerPage);
  page.Number = PositiveOr(Call.Param("page"), 1);
  page.Total = static_cast<std::int64_t>(Total);
  page.Pages = (page.Total + page.PerPage - 1) / page.PerPage;
  const std::int64_t first = std::min((page.Number - 1) * page.PerPage, page.Total);
  page.First = static_cast<std::size_t>(first);
  page.End = static_cast<std::size_t>(std::min(first + page.PerPage, page.Total));
  return page;
}

TAttrs PageAttrs(const TPage& Page) {
  return {{"page", std::to_string(Page.Number)},
          {"pages", std::to_string(Page.Pages)},
          {"perpage", std::to_string(Page.PerPage)},
          {"total", std::to_string(Page.Total)}};
}

}  // namespace corvane::sandbox
