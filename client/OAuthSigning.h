#pragma once

#include <corvane/Flickr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The OAuth 1.0a request signature (HMAC-SHA1), for the client object's
// second signing mode. Texts are bytes; callers pass UTF-8.

// METHOD & encode(URL without query) & encode(the sorted, encoded "name=value"
// pairs joined by "&"). The URL's scheme and host are lower-cased and a
// default port is dropped.
std::string OAuthBaseString(std::string_view HttpMethod, std::string_view Url,
                            const TFlickrParamArray& Params);

// base64 of HMAC-SHA1 over BaseString, keyed encode(ConsumerSecret) "&"
// encode(TokenSecret).
std::string OAuthSignature(std::string_view BaseString, std::string_view ConsumerSecret,
                           std::string_view TokenSecret);

// 16 bytes from OpenSSL's random generator, as 32 hexadecimal digits.
std::string OAuthRandomNonce();

// The protocol parameters of one request, in sorted order; oauth_token only
// when Token is not empty. Extra (such as oauth_callback or oauth_verifier)
// comes on top.
TFlickrParamArray OAuthProtocolParams(const std::string& ConsumerKey, const std::string& Token,
                                      const std::string& Nonce, std::int64_t Timestamp);

// Params with oauth_signature appended: signs HttpMethod Url Params with the
// two secrets.
void OAuthSign(std::string_view HttpMethod, std::string_view Url, TFlickrParamArray& Params,
               std::string_view ConsumerSecret, std::string_view TokenSecret);

// The pairs of a form-encoded answer ("a=1&b=2"), decoded; "+" is a blank.
TFlickrParamArray OAuthParseForm(std::string_view Text);
// The value of the first pair named Name, or "".
std::string OAuthFormValue(const TFlickrParamArray& Pairs, std::string_view Name);

}  // namespace corvane

namespace corvane {

// The protocol parameters for Client's key and Token, with a fresh nonce and
// the time from the client object's sources.
TFlickrParamArray OAuthProtocolParams(const TFlickr& Client, const std::string& Token);

// Signs Params for a POST to Url, sends them in the query string with an
// empty body and returns the answer body. An answer that carries an
// oauth_problem raises EOAuthError; other failures pass unchanged.
std::string OAuthPost(TIdHTTP& Http, const std::string& Url, TFlickrParamArray Params,
                      std::string_view ConsumerSecret, std::string_view TokenSecret);

// Raises EOAuthError when the error answer carries an oauth_problem;
// returns otherwise, so that the caller passes the original on.
void RaiseIfOAuthProblem(const EIdHTTPProtocolException& Error);

}  // namespace corvane
