/*
 * Sends REST method calls to the service and signs them. CallMethod picks the path from the access
 * level and Signing: OAuth calls rebuild their oauth_* parameters on each try inside
 * SendWithRetries, while the other path puts an api_sig from SignEntries into the URL. Both paths
 * check the held permissions first and pass each answer through CheckServiceAnswer before
 * returning it, and CallAndReadInto then hands that answer to a TFlickrXml reader.
 */
#include <corvane/Auth.h>
#include <corvane/Flickr.h>
#include <corvane/MD5.h>

#include <algorithm>

#include "OAuthSigning.h"
#include "SendWithRetries.h"
#include "Signing.h"

namespace corvane {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// ASCII letters compare without case: "Zoom" sorts after "apple", though plain byte order would
// put 'Z' (0x5A) before 'a' (0x61).
bool FoldedLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldCase(static_cast<unsigned char>(x)) < FoldCase(static_cast<unsigned char>(y));
  });
}

// Ranks Perms as empty < read < write < delete and throws when it is below what Access asks;
// faSigned and faOptional ask for no rank. Example: faWrite with Perms "read" throws with "(write
// required)".
void CheckPermission(const std::string& Method, TFlickrAccess Access, const std::string& Perms) {
  const char* required = nullptr;
  if (Access == faRead && Perms.empty()) {
    required = "read";
  } else if (Access == faWrite && (Perms.empty() || Perms == "read")) {
    required = "write";
  } else if (Access == faDelete && (Perms.empty() || Perms == "read" || Perms == "write")) {
    required = "delete";
  }
  if (required) {
    throw Exception("Not enough permissions to run " + Method + " (" + required + " required)");
  }
}

}  // namespace

// Example: "a b/c" becomes "a%20b%2Fc": the high and low nibble of each escaped byte index kHex.
std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The base is the shared secret followed directly by each sorted entry, with no separators;
// Entries is taken by value because it is sorted in place.
std::string SignEntries(std::string_view SharedSecret, std::vector<std::string> Entries) {
  std::sort(Entries.begin(), Entries.end(), FoldedLess);
  std::string base(SharedSecret);
  for (const auto& entry : Entries) base += entry;
  return Md5Hex(Md5Digest(base));
}

TFlickr::TFlickr(std::string ApiKey, std::string SharedSecret)
    : ApiKey(std::move(ApiKey)),
      SharedSecret(std::move(SharedSecret)),
      AuthReader(std::make_unique<TFlickrAuth>(this)),
      Shell(std::make_unique<TTerminalShell>()) {
  Http = std::make_unique<TIdHTTP>();
}

TFlickr::~TFlickr() {
  Http.reset();
  AuthReader.reset();
}

std::string TFlickr::CallMethod(const std::string& Method, const TFlickrParamArray& Params,
                                TFlickrAccess Access) {
  // Every level but faOptional signs; faOptional signs only when a permission is held.
  const bool isSigned = Access == faSigned || Access == faRead || Access == faDelete ||
                        Access == faWrite || (Access == faOptional && !Perms.empty());
  if (isSigned && Signing == fsOAuth) {
    CheckPermission(Method, Access, Perms);
    // The key, the token and the signature travel as oauth_* parameters;
    // each try has a nonce of its own.
    std::string answer = SendWithRetries(*this, false, [&] {
      TFlickrParamArray all{{"method", Method}};
      all.insert(all.end(), Params.begin(), Params.end());
      const TFlickrParamArray oauth = OAuthProtocolParams(*this, Token);
      all.insert(all.end(), oauth.begin(), oauth.end());
      return OAuthPost(*Http, RestBaseUrl, std::move(all), SharedSecret, TokenSecret);
    });
    CheckServiceAnswer(answer);
    return answer;
  }

  std::string url = RestBaseUrl + "?method=" + UrlEncode(Method) + "&api_key=" + UrlEncode(ApiKey);
  if (isSigned) {
    CheckPermission(Method, Access, Perms);
    // The frob joins the signature and the URL only for flickr.auth.getToken, and only when one is
    // held.
    const bool withFrob = Method == "flickr.auth.getToken" && !Frob.empty();
    std::vector<std::string> entries{"method" + Method, "api_key" + ApiKey};
    if (withFrob) entries.push_back("frob" + Frob);
    if (!Token.empty()) entries.push_back("auth_token" + Token);
    for (const auto& param : Params) entries.push_back(param.Name + param.Value);

    // The signature covers the raw, unencoded names and values, while the URL carries them
    // encoded.
    url += "&api_sig=" + SignEntries(SharedSecret, std::move(entries));
    if (!Token.empty()) url += "&auth_token=" + UrlEncode(Token);
    if (withFrob) url += "&frob=" + UrlEncode(Frob);
  }

  for (const auto& param : Params) {
    url += '&' + UrlEncode(param.Name) + '=' + UrlEncode(param.Value);
  }
  std::string answer = SendWithRetries(*this, false, [&] { return Http->PostForm(url); });
  CheckServiceAnswer(answer);
  return answer;
}

bool TFlickr::CallAndReadInto(TFlickrXml& Target, const std::string& Method,
                              const TFlickrParamArray& Params) {
  // Because faOptional is used, the call is signed only when a permission is held; the result
  // tells whether LastError carries no response text after parsing.
  std::string answer = CallMethod(Method, Params, faOptional);
  Target.TextMode = TextMode;
  Target.ParseResponse(std::move(answer), LastError);
  return LastError.Response.empty();
}

}  // namespace corvane
