/*
 * Builds and sends OAuth 1.0a signed requests. OAuthProtocolParams gathers the oauth_* parameters.
 * OAuthSign then builds the base string from the method, the normalized URL and the sorted,
 * encoded pairs, keys HMAC-SHA1 with the two secrets and appends oauth_signature to the same
 * array. OAuthPost signs a copy of the parameters and puts all of them, signature included, in the
 * query string of a POST, turning error answers that mention oauth_problem into EOAuthError.
 * OAuthParseForm and OAuthFormValue read form-encoded answers. Signing must come last, since the
 * base string covers exactly what the array holds at that moment.
 */
#include "OAuthSigning.h"

#include <corvane/Exception.h>
#include <corvane/OAuth.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace corvane {

namespace {

// ASCII-only lower-casing that ignores the C locale; bytes outside 'A'..'Z' pass unchanged, so
// UTF-8 sequences stay intact.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The base string's URI: no query or fragment, scheme and host in lower
// case, no default port.
std::string BaseStringUri(std::string_view url) {
  // Cuts at the first '?' or '#'; when neither is present, find_first_of gives npos and substr
  // keeps the whole text.
  url = url.substr(0, url.find_first_of("?#"));
  const auto schemeEnd = url.find("://");
  // Without "://" the text comes back as given (query already cut), with no case or port change.
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const std::string scheme = Lower(url.substr(0, schemeEnd));
  const auto authorityStart = schemeEnd + 3;
  const auto pathStart = std::min(url.find('/', authorityStart), url.size());
  std::string authority = Lower(url.substr(authorityStart, pathStart - authorityStart));
  // Only http and https have a default port to strip; the lower-cased scheme is compared, so
  // "HTTP" also matches.
  const std::string_view defaultPort = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
  // The suffix test looks at the last characters only: "host:443" loses ":443", while "host:8443"
  // keeps its port because its last four characters are "8443".
  if (!defaultPort.empty() && authority.ends_with(defaultPort)) {
    authority.resize(authority.size() - defaultPort.size());
  }
  std::string path(url.substr(pathStart));
  if (path.empty()) path = "/";
  return scheme + "://" + authority + path;
}

// Gives a hex digit's value in either case, or -1, which FormDecode uses to keep a malformed
// escape as literal text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form-encoded text: '+' becomes a blank and "%hh" one byte. A '%' without two hex digits
// after it stays literal, e.g. "a%2" stays "a%2" while "a%41" becomes "aA".
std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits just consumed; the loop's ++i then moves past the last one.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Each name and value is encoded before sorting, so the order follows the encoded bytes, and pairs
// with equal names are ordered by value.
std::string OAuthBaseString(std::string_view HttpMethod, std::string_view Url,
                            const TFlickrParamArray& Params) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(Params.size());
  for (const auto& param : Params)
    encoded.emplace_back(UrlEncode(param.Name), UrlEncode(param.Value));
  // Byte order of the encoded names, then of the encoded values.
  std::sort(encoded.begin(), encoded.end());
  // An empty Params gives an empty pairs text, so the base string then ends in "&".
  std::string pairs;
  for (const auto& [name, value] : encoded) {
    if (!pairs.empty()) pairs += '&';
    pairs += name;
    pairs += '=';
    pairs += value;
  }
  // HttpMethod is used as given, not upper-cased; the pairs text is encoded once more as a whole.
  return std::string(HttpMethod) + '&' + UrlEncode(BaseStringUri(Url)) + '&' + UrlEncode(pairs);
}

// SHA-1 gives 20 bytes, which base64 turns into 28 characters.
std::string OAuthSignature(std::string_view BaseString, std::string_view ConsumerSecret,
                           std::string_view TokenSecret) {
  // The '&' stays even when TokenSecret is empty.
  const std::string key = UrlEncode(ConsumerSecret) + '&' + UrlEncode(TokenSecret);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macSize = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(BaseString.data()), BaseString.size(), mac,
            &macSize)) {
    throw Exception("Cannot compute the OAuth signature (HMAC-SHA1)");
  }
  // Four characters for every three bytes, and the final zero.
  unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  // EVP_EncodeBlock writes padded base64 plus a terminating zero and returns the length without
  // that zero.
  const int length = EVP_EncodeBlock(text, mac, static_cast<int>(macSize));
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::string OAuthRandomNonce() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 only on success; anything else throws, so no nonce is built from unfilled
  // bytes.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw Exception("Cannot draw a random OAuth nonce");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (const unsigned char b : bytes) {
    nonce += kHex[b >> 4];
    nonce += kHex[b & 15];
  }
  return nonce;
}

// The entries are listed in name order, and oauth_token falls between oauth_timestamp and
// oauth_version; the timestamp goes out as decimal text.
TFlickrParamArray OAuthProtocolParams(const std::string& ConsumerKey, const std::string& Token,
                                      const std::string& Nonce, std::int64_t Timestamp) {
  TFlickrParamArray params{{"oauth_consumer_key", ConsumerKey},
                           {"oauth_nonce", Nonce},
                           {"oauth_signature_method", "HMAC-SHA1"},
                           {"oauth_timestamp", std::to_string(Timestamp)}};
  // An empty Token leaves oauth_token out entirely instead of sending it empty.
  if (!Token.empty()) params.push_back({"oauth_token", Token});
  params.push_back({"oauth_version", "1.0"});
  return params;
}

// Changes Params in place: the signature covers the array as it stands and is then appended, so
// call this once, after every other parameter is in.
void OAuthSign(std::string_view HttpMethod, std::string_view Url, TFlickrParamArray& Params,
               std::string_view ConsumerSecret, std::string_view TokenSecret) {
  Params.push_back({"oauth_signature", OAuthSignature(OAuthBaseString(HttpMethod, Url, Params),
                                                      ConsumerSecret, TokenSecret)});
}

// Splits on '&' and skips empty segments ("a=1&&b=2"). Only the first '=' splits a pair, so
// "k=a=b" gives "a=b", and a segment without '=' gives an empty value. Duplicates are all kept, in
// order.
TFlickrParamArray OAuthParseForm(std::string_view Text) {
  TFlickrParamArray pairs;
  while (!Text.empty()) {
    const auto amp = Text.find('&');
    const auto pair = Text.substr(0, amp);
    // When no '&' remains, the rest is consumed and the loop ends after this pair.
    Text = amp == std::string_view::npos ? std::string_view() : Text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    pairs.push_back({FormDecode(pair.substr(0, eq)), eq == std::string_view::npos
                                                         ? std::string()
                                                         : FormDecode(pair.substr(eq + 1))});
  }
  return pairs;
}

// A linear search that returns the first match; a missing name and an empty value both give "".
std::string OAuthFormValue(const TFlickrParamArray& Pairs, std::string_view Name) {
  for (const auto& pair : Pairs) {
    if (pair.Name == Name) return pair.Value;
  }
  return {};
}

}  // namespace corvane

namespace corvane {

// Client's OAuthNonce and OAuthClock, when set, replace the random nonce and std::time.
TFlickrParamArray OAuthProtocolParams(const TFlickr& Client, const std::string& Token) {
  return OAuthProtocolParams(
      Client.ApiKey, Token, Client.OAuthNonce ? Client.OAuthNonce() : OAuthRandomNonce(),
      Client.OAuthClock ? Client.OAuthClock() : static_cast<std::int64_t>(std::time(nullptr)));
}

// Params is taken by value, so signing leaves the caller's array unchanged.
std::string OAuthPost(TIdHTTP& Http, const std::string& Url, TFlickrParamArray Params,
                      std::string_view ConsumerSecret, std::string_view TokenSecret) {
  OAuthSign("POST", Url, Params, ConsumerSecret, TokenSecret);
  std::string target = Url;
  // '?' opens the query unless Url already has one; after the first pair every joint is '&'.
  char joint = Url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& param : Params) {
    target += joint;
    target += UrlEncode(param.Name) + '=' + UrlEncode(param.Value);
    joint = '&';
  }
  try {
    return Http.PostForm(target);
  } catch (const EIdHTTPProtocolException& error) {
    RaiseIfOAuthProblem(error);
    // Rethrows the original exception whenever RaiseIfOAuthProblem returns.
    throw;
  }
}

// Looks for "oauth_problem=" anywhere in the message; the new exception keeps the original code
// and message.
void RaiseIfOAuthProblem(const EIdHTTPProtocolException& Error) {
  if (Error.ErrorMessage().find("oauth_problem=") != std::string::npos) {
    throw EOAuthError(Error.ErrorCode(), Error.ErrorMessage());
  }
}

}  // namespace corvane
