#include "Requests.h"

#include <httplib.h>

#include <cctype>
#include <utility>

#include "CallLog.h"

namespace corvane::sandbox {

namespace {

// Where PrepareRequest keeps a form's content type.
constexpr const char* kHeldContentType = "X-Corvane-Sandbox-Content-Type";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// httplib parses form bodies itself (its own decoding, a small size limit,
// no order) and keeps no raw multipart body. The sandbox checks the bytes the
// client sent, so the content type is set aside before httplib reads the
// body; the Request is a local of httplib's own, so changing it is sound.
void HoldBackBody(const httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  if (!StartsWithNoCase(type, "multipart/form-data") &&
      !StartsWithNoCase(type, "application/x-www-form-urlencoded")) {
    return;
  }
  auto& headers = const_cast<httplib::Request&>(req).headers;
  headers.erase("Content-Type");
  headers.emplace(kHeldContentType, type);
}

// httplib reads a POST without a length until the client hangs up, and then
// answers 400; HTTP/1.1 says such a request has no body.
void NoLengthMeansNoBody(const httplib::Request& req) {
  if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) return;
  const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
}

}  // namespace

void PrepareRequest(const httplib::Request& Req) {
  NoLengthMeansNoBody(Req);
  if (Req.path.rfind("/services/", 0) == 0) HoldBackBody(Req);
}

std::string ContentTypeOf(const httplib::Request& Req) {
  return Req.has_header(kHeldContentType) ? Req.get_header_value(kHeldContentType)
                                          : Req.get_header_value("Content-Type");
}

TParams RequestParams(const httplib::Request& Req) {
  TParams params;
  const auto query = Req.target.find('?');
  if (query != std::string::npos) ParseForm(std::string_view(Req.target).substr(query + 1), params);
  if (StartsWithNoCase(ContentTypeOf(Req), "application/x-www-form-urlencoded")) {
    ParseForm(Req.body, params);
  }
  return params;
}

TOAuthRequest SignedRequest(const httplib::Request& Req, bool Tls) {
  std::string host = Req.get_header_value("Host");
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string defaultPort = Tls ? ":443" : ":80";
  if (host.ends_with(defaultPort)) host.resize(host.size() - defaultPort.size());
  return {Req.method, (Tls ? "https://" : "http://") + host + Req.path};
}

TCallRecord RecordOf(const httplib::Request& Req, std::string Endpoint, const TParams& Params) {
  TCallRecord record;
  record.Endpoint = std::move(Endpoint);
  record.HttpVersion = Req.version;
  record.ContentType = ContentTypeOf(Req);
  record.BodySize = Req.body.size();
  record.Target = Req.target;
  for (const auto& [name, value] : Params) AddParam(record, name, value);
  return record;
}

void AddParam(TCallRecord& Record, std::string_view Name, std::string_view Value) {
  if (Name == "method" && Record.Endpoint == "rest" && !FindParam(Record.Params, "method")) {
    Record.Method = Value.substr(0, kLoggedValueBytes);
  }
  if (Name == "api_sig" || Name == "oauth_signature") {
    Record.Signed = true;
    // An OAuth signature names the scheme even beside a stray api_sig.
    if (Record.Scheme != "oauth") Record.Scheme = Name == "api_sig" ? "legacy" : "oauth";
  }
  AddLoggedParam(Record, Name, Value);
}

}  // namespace corvane::sandbox
