#pragma once

#include <string>
#include <string_view>

#include "Params.h"

namespace corvane::sandbox {

// The sandbox's own reading of OAuth 1.0a (RFC 5849), kept apart from the
// client's so that a fault in one shows against the other.

// RFC 3986 percent-encoding: all but ASCII letters, digits and "-._~".
std::string OAuthPercent(std::string_view bytes);

// The signature base string of a request: HttpMethod, the URL (already
// without query, scheme and host in lower case) and every parameter but
// oauth_signature.
std::string OAuthBaseString(std::string_view HttpMethod, std::string_view Url,
                            const TParams& Params);

// base64 of HMAC-SHA1 (OpenSSL) keyed by the two secrets.
std::string OAuthHmacSha1(std::string_view BaseString, std::string_view ConsumerSecret,
                          std::string_view TokenSecret);

// Whether a request is signed the OAuth way.
bool IsOAuthRequest(const TParams& Params);

// "a=1&b=2" with RFC 3986 encoding, for the endpoints' answers.
std::string FormAnswer(const TParams& Pairs);

}  // namespace corvane::sandbox
