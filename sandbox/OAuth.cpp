/*
 * Implements the OAuth 1.0a signature pieces: percent-encoding, the signature base string,
 * HMAC-SHA1 signing through OpenSSL with base64 output, detection of signed requests, and
 * form-encoded answer bodies. OAuthPercent underlies the rest: the base string, the signing key
 * and the answers all pass names and values through it. A signature is checked by building
 * OAuthBaseString from the request and comparing OAuthHmacSha1 of it with the oauth_signature
 * sent.
 */
#include "OAuth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace corvane::sandbox {

// Each byte outside the unreserved set is encoded on its own with upper-case hex, so UTF-8 "é" (C3
// A9) gives "%C3%A9" and a space gives "%20", never "+".
std::string OAuthPercent(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                       b == '-' || b == '.' || b == '_' || b == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b / 16];
      out += kHex[b % 16];
    }
  }
  return out;
}

std::string OAuthBaseString(std::string_view HttpMethod, std::string_view Url,
                            const TParams& Params) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, value] : Params) {
    // oauth_signature is left out because it is the value being computed; repeated names are kept
    // and ordered by their values.
    if (name != "oauth_signature") pairs.emplace_back(OAuthPercent(name), OAuthPercent(value));
  }
  // By encoded name, then by encoded value, byte by byte.
  std::sort(pairs.begin(), pairs.end());
  std::string joined;
  for (const auto& [name, value] : pairs)
    joined += (joined.empty() ? "" : "&") + name + "=" + value;
  std::string method(HttpMethod);
  // Only the method is upper-cased; the URL is encoded as given.
  std::transform(method.begin(), method.end(), method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return method + "&" + OAuthPercent(Url) + "&" + OAuthPercent(joined);
}

std::string OAuthHmacSha1(std::string_view BaseString, std::string_view ConsumerSecret,
                          std::string_view TokenSecret) {
  // Both secrets are encoded and joined by "&"; an empty token secret still leaves the "&", giving
  // "cs&" for consumer secret cs.
  const std::string key = OAuthPercent(ConsumerSecret) + "&" + OAuthPercent(TokenSecret);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(BaseString.data()), BaseString.size(), mac,
            &size)) {
    throw std::runtime_error("cannot compute HMAC-SHA1");
  }
  // base64 needs 4 characters per 3 bytes, rounded up, plus one byte for the NUL that
  // EVP_EncodeBlock writes; SHA-1's 20 bytes give 28 characters.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), mac, static_cast<int>(size));
  // EVP_EncodeBlock returns the length without the NUL, so the resize drops it.
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool IsOAuthRequest(const TParams& Params) {
  // Either parameter's presence is enough; nothing is verified here.
  return FindParam(Params, "oauth_signature") || FindParam(Params, "oauth_consumer_key");
}

// Pairs keep the order given, unlike the sorted base string.
std::string FormAnswer(const TParams& Pairs) {
  std::string out;
  for (const auto& [name, value] : Pairs) {
    out += (out.empty() ? "" : "&") + OAuthPercent(name) + "=" + OAuthPercent(value);
  }
  return out;
}

}  // namespace corvane::sandbox
