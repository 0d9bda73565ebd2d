#pragma once

#include <string>
#include <string_view>

#include "Params.h"
#include "Sandbox.h"
#include "Service.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace corvane::sandbox {

// What the service reads of an httplib request: the bytes the client sent,
// not httplib's own reading of them.

// Before routing: sets a form's content type aside, so that httplib keeps the
// raw body, and gives a POST without a length an empty body, as HTTP/1.1 says.
void PrepareRequest(const httplib::Request& Req);

// The request's content type, also when PrepareRequest set it aside.
std::string ContentTypeOf(const httplib::Request& Req);

// The query's parameters, then those of a form-encoded body.
TParams RequestParams(const httplib::Request& Req);

// The OAuth protocol parameters of an "Authorization: OAuth" header (RFC 5849
// 3.5.1), decoded; none without one. The realm is no parameter.
TParams OAuthHeaderParams(const httplib::Request& Req);

// What an OAuth signature covers: the method, and the URL as the client
// addressed it (its Host header), in lower case and without the scheme's own port.
TOAuthRequest SignedRequest(const httplib::Request& Req, bool Tls);

// The log entry of a request to Endpoint with Params.
TCallRecord RecordOf(const httplib::Request& Req, std::string Endpoint, const TParams& Params);

// Logs a parameter, its value cut: the first "method" names a REST call, as
// the service reads it, and any "api_sig" makes the call a signed one.
void AddParam(TCallRecord& Record, std::string_view Name, std::string_view Value);

}  // namespace corvane::sandbox
