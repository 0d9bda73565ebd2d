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

TParams OAuthHeaderParams(const httplib::Request& Req) {
  TParams params;
  const std::string header = Req.get_header_value("Authorization");
  if (!StartsWithNoCase(header, "oauth ")) return params;
  // name="value" pairs with commas and blanks between them.
  std::string_view rest = std::string_view(header).substr(6);
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(", \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto eq = rest.find('=');
    if (eq == std::string_view::npos || eq + 1 >= rest.size() || rest[eq + 1] != '"') break;
    const auto close = rest.find('"', eq + 2);
    if (close == std::string_view::npos) break;
    const std::string name = PercentDecode(rest.substr(0, eq));
    const std::string value = PercentDecode(rest.substr(eq + 2, close - eq - 2));
    if (name.rfind("oauth_", 0) == 0) params.emplace_back(name, value);
    rest.remove_prefix(close + 1);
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
