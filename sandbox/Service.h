#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DataSet.h"
#include "Media.h"
#include "Multipart.h"
#include "Params.h"
#include "Sandbox.h"
#include "Xml.h"

namespace corvane::sandbox {

// Permission levels in rising order; a level includes those below it.
enum class TLevel { None, Read, Write, Delete };
// "read", "write", "delete"; TLevel::None for any other text.
TLevel LevelOf(std::string_view Perms);
std::string LevelName(TLevel Level);

// A failure answer of the service: its documented code and message.
class TServiceError : public std::runtime_error {
 public:
  TServiceError(int Code, const std::string& Msg) : std::runtime_error(Msg), code_(Code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// An answer of one of the endpoints.
struct THttpAnswer {
  int Status = 200;
  std::string ContentType;
  std::string Body;
  std::string Location{};  // where a redirect (302) sends the browser
};

struct TFormat;

struct TToken {
  std::string Token;
  std::string ApiKey;
  std::string User;
  TLevel Level = TLevel::None;
  std::string Secret{};  // an OAuth access token's secret; empty for a legacy token
  bool OAuth = false;
};

// An OAuth request token, from request_token to its one exchange.
struct TRequestToken {
  enum class TState { Pending, Authorized, Denied, Used };
  std::string Secret;
  std::string ApiKey;
  std::string Callback;
  TState State = TState::Pending;
  std::string Verifier{};
  std::string User{};
  TLevel Level = TLevel::None;
};

// What an OAuth signature covers besides the parameters.
struct TOAuthRequest {
  std::string HttpMethod;  // "GET" or "POST"
  std::string Url;         // scheme, host, port and path as the client addressed them
};

struct TFrob {
  enum class TState { Pending, Authorized, Denied, Used };
  std::string ApiKey;
  TState State = TState::Pending;
  std::string User;
  TLevel Level = TLevel::None;
};

// One REST call that passed the key, signature, token and level checks.
struct TCall {
  const TParams& Params;
  const TApplication& App;
  const TUser* Caller;  // the user of a signed call's valid token, else nullptr
  TLevel Level;
  std::string Param(std::string_view Name) const { return ParamOr(Params, Name); }
};

// One page of a list of Total entries, as the call's page and per_page ask
// for it (DefaultPerPage when per_page is missing, at most MaxPerPage). The
// numbers are 64-bit, so that no page number overflows; a page past the end
// holds nothing.
struct TPage {
  std::int64_t Number;
  std::int64_t PerPage;
  std::int64_t Pages;
  std::int64_t Total;
  std::size_t First;  // the entries on the page: [First, End)
  std::size_t End;
};
TPage PageOf(const TCall& Call, std::size_t Total, int DefaultPerPage, int MaxPerPage);
// A list's page, pages, perpage and total attributes, in the service's order.
TAttrs PageAttrs(const TPage& Page);

class TService;
using TMethodHandler = void (*)(TService& Service, const TCall& Call, TXmlAnswer& Answer);

struct TMethod {
  std::string_view Name;
  TLevel Required;  // the level a token must grant; TLevel::None: any caller
  bool Signed;      // must be signed even without a token
  TMethodHandler Handler;
};

// The method families, one table each.
std::vector<TMethod> AuthMethods();
std::vector<TMethod> PeopleMethods();
std::vector<TMethod> PhotoMethods();
std::vector<TMethod> PhotosetMethods();
std::vector<TMethod> GroupMethods();
std::vector<TMethod> OAuthMethods();
std::vector<TMethod> ReflectionMethods();
std::vector<TMethod> TestMethods();
std::vector<TMethod> MediaMethods();
std::vector<TMethod> PhotoDetailMethods();

// The service itself: the data set, the login state and the uploads, behind
// one lock, and the three endpoints' answers.
class TService {
 public:
  TService(TDataSet Data, const std::string& LoginAs, std::string BaseUrl);

  // The REST endpoint: the whole answer in the asked format, success or failure.
  THttpAnswer Rest(const TParams& Params);
  // GET of the login page and POST of its form.
  THttpAnswer LoginPage(const TParams& Params);
  THttpAnswer LoginDecision(const TParams& Params);
  // The upload endpoint, for a body that parsed.
  THttpAnswer Upload(const TMultipartForm& Form);

  const TApplication& DemoApplication() const { return data_.Applications.front(); }
  std::vector<std::string> MethodNames() const;
  std::string SampleEmail() const;
  std::optional<TSandbox::TUploadedPhoto> Uploaded(const std::string& PhotoId) const;
  TSandbox::TIssued Issued() const;

  // The media host and its control requests (MediaService.cpp); the three
  // below raise std::invalid_argument for a photo that is not there.
  // The file at a path of the media host, or none.
  std::optional<TMediaFile> MediaFile(std::string_view Path) const;
  // The bytes of the photo's size Label ("Original", "Video Original", ...).
  std::string MediaBytes(const std::string& PhotoId, const std::string& Label) const;
  // A new original: a new original secret (and so new bytes), and the last
  // update advanced to now, at least a second.
  TSandbox::TReplaced ReplaceOriginal(const std::string& PhotoId);
  // The photo gone, from its albums too.
  void DeletePhoto(const std::string& PhotoId);

  // For the method families; the lock is held while they run.
  const TDataSet& Data() const { return data_; }
  TDataSet& Data() { return data_; }
  // A number never handed out before, for new ids.
  std::uint64_t NextSerial() { return ++serial_; }
  // An async upload's ticket as a check finds it: Complete 0 (converting),
  // 1 (done, PhotoId set) or 2 (failed); none for a ticket never issued.
  struct TTicketState {
    int Complete = 0;
    std::string PhotoId;
  };
  std::optional<TTicketState> CheckTicket(std::string_view Id);
  const std::string& BaseUrl() const { return baseUrl_; }
  // The user named by Nsid, or failure 1 "User not found".
  const TUser& NeedUser(std::string_view Nsid) const;
  // The user of the call's user_id or, when that is empty, the caller, as the
  // service does; failure 1 "User not found" when neither names one.
  const TUser& UserOrCaller(const TCall& Call) const;
  // The photo of the call's photo_id, when the caller may see it or, with
  // BySecret, the call gives its secret; else failure 1 "Photo not found".
  const TPhoto& VisiblePhoto(const TCall& Call, bool BySecret) const;
  // Whether Caller may see the photo: public, or Caller's own.
  static bool CanSee(const TPhoto& Photo, const TUser* Caller);
  int PhotoCount(const TUser& User) const;
  std::string NewFrob(const TApplication& App);
  TFrob* FindFrob(std::string_view Frob);
  const TToken* FindToken(std::string_view Token, const TApplication& App) const;
  const TToken& NewToken(const TApplication& App, const std::string& User, TLevel Level);

  // OAuth (OAuthService.cpp): the three endpoints, the authorize page and
  // its form, and OAuth-signed REST and upload calls. Failures of the
  // signature check are HTTP 401 with a form-encoded oauth_problem.
  THttpAnswer OAuthRequestToken(const TParams& Params, const TOAuthRequest& Request);
  THttpAnswer OAuthAuthorizePage(const TParams& Params);
  THttpAnswer OAuthAuthorizeDecision(const TParams& Params);
  THttpAnswer OAuthAccessToken(const TParams& Params, const TOAuthRequest& Request);
  THttpAnswer OAuthRest(const TParams& Params, const TOAuthRequest& Request);
  // Header: the protocol parameters of the upload's Authorization header.
  THttpAnswer OAuthUpload(const TMultipartForm& Form, const TParams& Header,
                          const TOAuthRequest& Request);
  // For the OAuth methods.
  const TToken* FindOAuthToken(std::string_view Token, const TApplication& App) const;
  const TToken& NewOAuthToken(const TApplication& App, const std::string& User, TLevel Level);
  void RevokeToken(std::string_view Token);

 private:
  THttpAnswer Dispatch(const TParams& Params, const TFormat& Format);
  // The level check, the method and its answer, once the caller is known.
  THttpAnswer Invoke(const TParams& Params, const TApplication& App, const TUser* Caller,
                     TLevel Level, const TFormat& Format);
  // The photo of an upload whose form passed the checks.
  THttpAnswer StoreUpload(const TMultipartForm& Form, const TParams& Fields, const TToken& Token);
  // OAuth's checks of a signed request, whose oauth_token (if any) names a
  // token of Kind; the refusal's answer, or none with Caller filled in.
  enum class TOAuthTokenKind { None, Request, Access };
  struct TOAuthCaller {
    const TApplication* App = nullptr;
    const TToken* Token = nullptr;
    TRequestToken* Request = nullptr;
  };
  std::optional<THttpAnswer> CheckOAuth(const TParams& Params, const TOAuthRequest& Request,
                                        TOAuthTokenKind Kind, TOAuthCaller& Caller);
  const TMethod* FindMethod(std::string_view Name) const;
  THttpAnswer UploadFailure(int Code, const std::string& Msg) const;
  std::string RandomHex(int Digits);

  mutable std::mutex mutex_;
  TDataSet data_;
  const TUser* loginAs_;
  std::string baseUrl_;
  std::vector<TMethod> methods_;
  std::map<std::string, TToken, std::less<>> tokens_;
  std::map<std::string, TFrob, std::less<>> frobs_;
  std::map<std::string, TSandbox::TUploadedPhoto> uploads_;
  struct TTicket {
    std::string PhotoId;  // empty when the conversion fails
    bool Failed = false;
    int Checks = 0;
  };
  std::map<std::string, TTicket, std::less<>> tickets_;
  std::map<std::string, TRequestToken, std::less<>> requestTokens_;
  // consumer key, token, timestamp and nonce seen, and when
  std::map<std::string, std::int64_t> nonces_;
  std::uint64_t serial_ = 0;
  std::mt19937_64 random_;
};

}  // namespace corvane::sandbox
