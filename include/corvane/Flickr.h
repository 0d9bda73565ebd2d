#pragma once

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/Http.h>
#include <corvane/Retry.h>
#include <corvane/Shell.h>
#include <corvane/Stream.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class TFlickrAuth;
class TFlickrPeople;
class TFlickrPeopleList;
class TFlickrTagList;
class TFlickrPhoto;
class TFlickrPhotoList;
struct TPhotoSearch;
class TFlickrPhotoset;
class TFlickrPhotosetList;
class TFlickrGroup;
class TFlickrGroupList;

struct TFlickrParam {
  std::string Name;
  std::string Value;
};

// The parameters of one call, in URL order.
using TFlickrParamArray = std::vector<TFlickrParam>;

// Whether a call is signed and which permission level it needs.
enum TFlickrAccess : std::uint8_t {
  faNone,      // never signed
  faSigned,    // always signed
  faOptional,  // signed while a permission level is held
  faRead,      // signed; needs any level
  faDelete,    // signed; needs "delete"
  faWrite,     // signed; needs "write" or "delete"
};

// How CallMethod and the upload sign a call: the MD5 "api_sig" with
// "auth_token" (the default), or OAuth 1.0a with HMAC-SHA1.
enum TFlickrSigning : std::uint8_t {
  fsLegacy,
  fsOAuth,
};

inline constexpr const char* DefaultRestBaseUrl = "https://api.flickr.com/services/rest/";
inline constexpr const char* DefaultAuthBaseUrl = "https://www.flickr.com/services/auth/";
inline constexpr const char* DefaultUploadUrl = "https://up.flickr.com/services/upload/";
inline constexpr const char* DefaultOAuthRequestTokenUrl =
    "https://www.flickr.com/services/oauth/request_token";
inline constexpr const char* DefaultOAuthAuthorizeUrl =
    "https://www.flickr.com/services/oauth/authorize";
inline constexpr const char* DefaultOAuthAccessTokenUrl =
    "https://www.flickr.com/services/oauth/access_token";

// Percent-encodes a name or value for a query string: everything but ASCII
// letters, digits and "-._~" becomes %XX. This is RFC 3986's rule, which the
// OAuth signature relies on.
CORVANE_API std::string UrlEncode(std::string_view text);

// The client object: credentials, authorisation state and every call to the
// service. One object serves one thread at a time.
class CORVANE_API TFlickr : public TFlickrXml {
 public:
  TFlickr(std::string ApiKey, std::string SharedSecret);
  ~TFlickr() override;

  std::string ApiKey;
  std::string SharedSecret;  // opens every signature; never sent
  std::unique_ptr<TIdHTTP> Http;
  std::string Frob;
  std::string AuthUrl;
  std::string Token;
  std::string Perms;
  std::string UserNsid;
  std::string UserName;
  std::string UserFullName;
  std::unique_ptr<TFlickrAuth> AuthReader;
  TFlickrError LastError;

  std::string RestBaseUrl = DefaultRestBaseUrl;
  std::string AuthBaseUrl = DefaultAuthBaseUrl;
  std::string UploadUrl = DefaultUploadUrl;
  // TextMode (inherited): how answers' texts reach every result object; texts
  // passed in go out unchanged in either mode, so pass UTF-8, which the
  // service reads.

  // Opens the login page and asks the user; the default does nothing, so a
  // program that runs a login gives its own (see TDesktopShell).
  std::unique_ptr<TDesktopShell> Shell;

  // OAuth: the mode is the program's choice; the API key and shared secret
  // are the consumer key and secret. Token holds the OAuth token then.
  TFlickrSigning Signing = fsLegacy;
  std::string TokenSecret;   // the OAuth token's secret; never sent
  std::string RequestToken;  // of the current OAuth login attempt
  std::string RequestTokenSecret;
  std::string OAuthRequestTokenUrl = DefaultOAuthRequestTokenUrl;
  std::string OAuthAuthorizeUrl = DefaultOAuthAuthorizeUrl;
  std::string OAuthAccessTokenUrl = DefaultOAuthAccessTokenUrl;
  // Where each OAuth signature takes its nonce and its time in seconds since
  // the epoch; by default OpenSSL's random generator and the system clock.
  std::function<std::string()> OAuthNonce;
  std::function<std::int64_t()> OAuthClock;
  // Retries and pacing of every request to the service; by default each call
  // goes once.
  TRetryPolicy RetryPolicy;

  void ReadResponse() override {}

  // Builds, checks, signs and posts one REST call; returns the answer body, or
  // raises Exception when it is not an answer of the service at all.
  std::string CallMethod(const std::string& Method, const TFlickrParamArray& Params,
                         TFlickrAccess Access);

  // Browser login.
  std::string AuthGetFrob(const std::string& Perms);
  std::string AuthGetToken();
  bool Authenticate(const std::string& Token, const std::string& Perms);

  // OAuth login (Signing must be fsOAuth). The request token for a login at
  // level Perms; returns the authorize page URL, also left in AuthUrl.
  std::string OAuthGetRequestToken(const std::string& Perms);
  // Exchanges the request token and the verifier for the token pair and the
  // user's fields; returns Token.
  std::string OAuthGetAccessToken(const std::string& Verifier);
  // "flickr.auth.oauth.checkToken" of the pair held: fills Perms and the user.
  void OAuthCheckToken();
  // Authenticate's shape: checks the given pair; when there is none, it is
  // rejected or its level is too low, runs the login through Shell (authorize
  // page, then the verifier). True when a token is held at the end.
  bool OAuthAuthenticate(const std::string& Token, const std::string& TokenSecret,
                         const std::string& Perms);
  // "flickr.auth.oauth.getAccessToken": legacy-signed with the held legacy
  // Token, which stops working; the client object then holds the OAuth pair
  // and signs with OAuth.
  void AuthOAuthGetAccessToken();

  // People and contacts.
  std::unique_ptr<TFlickrPeople> PeopleFindByEmail(const std::string& Email);
  bool PeopleGetInfo(TFlickrPeople& People);
  std::unique_ptr<TFlickrPeopleList> ContactsGetPublicList(const std::string& UserId);

  // Tags.
  std::unique_ptr<TFlickrTagList> TagsGetListUser(const std::string& UserId);

  // Photos. "flickr.photos.search" with the named fields of Search; the
  // positional form sends the same call.
  std::unique_ptr<TFlickrPhotoList> PhotosSearch(const TPhotoSearch& Search);
  std::unique_ptr<TFlickrPhotoList> PhotosSearch(
      const std::string& UserId, const std::string& Tags, const std::string& TagMode,
      const std::string& Text, const std::string& MinUploadDate, const std::string& MaxUploadDate,
      const std::string& MinTakenDate, const std::string& MaxTakenDate, const std::string& License,
      const std::string& Extras, int PerPage, int Page, int Sort);
  bool PhotosGetInfo(TFlickrPhoto& Photo);

  // Photosets.
  std::unique_ptr<TFlickrPhotosetList> PhotosetsGetList(const std::string& UserId);
  bool PhotosetsGetInfo(TFlickrPhotoset& Photoset);
  std::unique_ptr<TFlickrPhotoList> PhotosetsGetPhotos(const std::string& PhotosetId);

  // Groups.
  std::unique_ptr<TFlickrGroupList> GroupsBrowse(const std::string& CatId);
  bool GroupsGetInfo(TFlickrGroup& Group);

  // Upload.
  std::unique_ptr<TFlickrPhoto> UploadFile(const std::string& FileName, const std::string& Title,
                                           const std::string& Description, const std::string& Tags,
                                           const std::string& IsPublic, const std::string& IsFriend,
                                           const std::string& IsFamily);
  std::unique_ptr<TFlickrPhoto> UploadStream(TStream& Source, const std::string& FileName,
                                             const std::string& Title,
                                             const std::string& Description,
                                             const std::string& Tags, const std::string& IsPublic,
                                             const std::string& IsFriend,
                                             const std::string& IsFamily);
  // The same post with "async=1": the service answers at once with a ticket,
  // returned here, and converts the file later; flickr.photos.upload.checkTickets
  // says how that ended.
  std::string UploadStreamAsync(TStream& Source, const std::string& FileName,
                                const std::string& Title, const std::string& Description,
                                const std::string& Tags, const std::string& IsPublic,
                                const std::string& IsFriend, const std::string& IsFamily);

 private:
  // Signs and posts one upload; returns the answer, not yet checked for a
  // failure answer of the service.
  std::string PostUpload(TStream& Source, const std::string& FileName, const std::string& Title,
                         const std::string& Description, const std::string& Tags,
                         const std::string& IsPublic, const std::string& IsFriend,
                         const std::string& IsFamily, bool Async);
  // Calls Method and reads the answer into a new T, which the caller owns.
  template <class T>
  std::unique_ptr<T> CallAndRead(const std::string& Method, const TFlickrParamArray& Params,
                                 TFlickrAccess Access);
  // Calls Method and reads the answer into an existing object.
  bool CallAndReadInto(TFlickrXml& Target, const std::string& Method,
                       const TFlickrParamArray& Params);
};

template <class T>
std::unique_ptr<T> TFlickr::CallAndRead(const std::string& Method, const TFlickrParamArray& Params,
                                        TFlickrAccess Access) {
  std::string answer = CallMethod(Method, Params, Access);
  auto result = std::make_unique<T>(this);
  result->TextMode = TextMode;
  result->ParseResponse(std::move(answer), LastError);
  return result;
}

}  // namespace corvane
