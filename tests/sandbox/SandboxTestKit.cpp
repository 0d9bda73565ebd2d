/*
 * Builds and sends the requests that sandbox tests make: signed REST GETs, form and multipart
 * POSTs, OAuth-signed calls, a browser-like login, and connections that never finish their
 * request. Rest and RestAnswer put method, api_key, auth_token, the call's pairs and an MD5
 * api_sig into a percent-encoded query and pass it to Get. Every HTTP helper opens a fresh httplib
 * client with long timeouts and turns a missing response into an exception. LoginToken chains
 * getFrob, the login page and getToken. TSlowClients feeds its sockets from a background thread
 * that its destructor stops and joins.
 */
#include "SandboxTestKit.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "LoginRobot.h"
#include "Md5Oracle.h"
#include "OAuth.h"

namespace corvane::sandbox::testing {

std::string Sign(const std::string& Secret, TPairs Params) {
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  // Only the sort compares lower-cased names; the base keeps the original names, so
  // {"b","2"},{"A","1"} signs Secret+"A1b2".
  std::sort(Params.begin(), Params.end(),
            [&](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
  std::string base = Secret;
  for (const auto& [name, value] : Params) base += name + value;
  return corvane::testing::OpensslMd5Hex(base);
}

// Keeps RFC 3986 unreserved characters and turns every other byte into upper-case %XX: a space
// becomes "%20", and UTF-8 "é" becomes "%C3%A9".
std::string PercentEncode(const std::string& text) {
  std::string out;
  // Room for '%', two hex digits and the terminating NUL.
  char escape[4];
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

std::string Rest(const TSandbox& Sandbox, const TCall& Call) {
  return RestAnswer(Sandbox, Call).Body;
}

THttpAnswer RestAnswer(const TSandbox& Sandbox, const TCall& Call) {
  // An empty Call.ApiKey falls back to the sandbox's key. The pair order is method, api_key,
  // auth_token and the call's pairs, with api_sig added last over all of them.
  TPairs params{{"method", Call.Method},
                {"api_key", Call.ApiKey.empty() ? Sandbox.ApiKey() : Call.ApiKey}};
  if (!Call.Token.empty()) params.emplace_back("auth_token", Call.Token);
  params.insert(params.end(), Call.Params.begin(), Call.Params.end());
  if (Call.Signing != TSigning::None) {
    std::string signature = Sign(Sandbox.SharedSecret(), params);
    // Flipping the first hex digit keeps the signature's length and alphabet but makes it wrong,
    // so only the signature check can reject it.
    if (Call.Signing == TSigning::Bad) signature[0] = signature[0] == '0' ? '1' : '0';
    params.emplace_back("api_sig", signature);
  }
  std::string target = "/services/rest/";
  char separator = '?';
  for (const auto& [name, value] : params) {
    target += separator + PercentEncode(name) + "=" + PercentEncode(value);
    separator = '&';
  }
  return Get(Sandbox, target);
}

std::pair<std::string, std::string> ErrorOf(const std::string& Answer) {
  // Matches only this exact attribute order and spacing; any other answer yields two empty
  // strings.
  static const std::regex kErr(R"re(<err code="([^"]*)" msg="([^"]*)" />)re");
  std::smatch match;
  if (!std::regex_search(Answer, match, kErr)) return {};
  std::string msg = match[2];
  // &amp; comes last so "&amp;lt;" decodes to "&lt;" and not on to "<".
  static const std::pair<std::string, std::string> kEntities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, text] : kEntities) {
    // The search resumes one past the inserted character, so a replaced character is never
    // examined again for this entity.
    for (auto at = msg.find(entity); at != std::string::npos; at = msg.find(entity, at + 1)) {
      msg.replace(at, entity.size(), text);
    }
  }
  return {match[1], msg};
}

namespace {

// httplib's 5 s default is too short for a large upload under the
// sanitizers on a busy machine; a test that hangs still ends.
std::unique_ptr<httplib::Client> ClientOf(const TSandbox& sandbox) {
  auto http = std::make_unique<httplib::Client>(sandbox.BaseUrl());
  http->set_read_timeout(std::chrono::seconds(120));
  http->set_write_timeout(std::chrono::seconds(120));
  return http;
}

THttpAnswer From(const httplib::Result& result) {
  // A null result means no HTTP response at all, such as a refused connection or a timeout.
  // Headers that are missing come back as empty strings.
  if (!result) throw std::runtime_error("request to the sandbox failed");
  return {result->status, result->body, result->get_header_value("Location"),
          result->get_header_value("Content-Type")};
}

}  // namespace

THttpAnswer Get(const TSandbox& Sandbox, const std::string& Target) {
  return From(ClientOf(Sandbox)->Get(Target.c_str()));
}

THttpAnswer PostForm(const TSandbox& Sandbox, const std::string& Path, const TPairs& Form) {
  std::string body;
  for (const auto& [name, value] : Form) {
    // Encoded the same way as RestAnswer's query, joined with '&' and with no leading separator.
    body += (body.empty() ? "" : "&") + PercentEncode(name) + "=" + PercentEncode(value);
  }
  return PostBody(Sandbox, Path, body, "application/x-www-form-urlencoded");
}

THttpAnswer PostBody(const TSandbox& Sandbox, const std::string& Path, const std::string& Body,
                     const std::string& ContentType, const std::string& Authorization) {
  httplib::Headers headers;
  if (!Authorization.empty()) headers.emplace("Authorization", Authorization);
  return From(ClientOf(Sandbox)->Post(Path, headers, Body, ContentType));
}

TPairs OAuthProtocol(const TSandbox& Sandbox, const TOAuthCall& Call, const TPairs& Signed) {
  // Gives nonces "n1", "n2", ... that stay distinct across threads for the life of the process,
  // unless Call supplies one.
  static std::atomic<int> serial = 0;
  TPairs protocol{{"oauth_consumer_key", Sandbox.ApiKey()},
                  {"oauth_nonce", Call.Nonce.empty() ? "n" + std::to_string(++serial) : Call.Nonce},
                  {"oauth_signature_method", "HMAC-SHA1"},
                  {"oauth_timestamp",
                   Call.Timestamp.empty() ? std::to_string(std::time(nullptr)) : Call.Timestamp},
                  {"oauth_version", "1.0"}};
  if (!Call.Token.empty()) protocol.emplace_back("oauth_token", Call.Token);
  protocol.insert(protocol.end(), Call.Protocol.begin(), Call.Protocol.end());
  TParams all = Signed;
  all.insert(all.end(), protocol.begin(), protocol.end());
  // The base string covers Signed plus every protocol pair gathered so far, so oauth_signature
  // signs everything except itself and is appended after it.
  const std::string base = OAuthBaseString(Call.HttpMethod, Sandbox.BaseUrl() + Call.Path, all);
  protocol.emplace_back("oauth_signature",
                        OAuthHmacSha1(base, Sandbox.SharedSecret(), Call.TokenSecret));
  return protocol;
}

std::string OAuthHeader(const TPairs& Protocol) {
  std::string header = "OAuth realm=\"sandbox\"";
  for (const auto& [name, value] : Protocol) {
    // Only the values are percent-encoded; the names are written as they are.
    header += ", " + name + "=\"" + PercentEncode(value) + "\"";
  }
  return header;
}

THttpAnswer OAuthSend(const TSandbox& Sandbox, const TOAuthCall& Call) {
  // Signed over Call.Params only. The protocol pairs then go either into the header or after the
  // params in the query.
  const TPairs protocol = OAuthProtocol(Sandbox, Call, Call.Params);
  TPairs query = Call.Params;
  httplib::Headers headers;
  if (Call.InHeader) {
    headers.emplace("Authorization", OAuthHeader(protocol));
  } else {
    query.insert(query.end(), protocol.begin(), protocol.end());
  }
  std::string target = Call.Path;
  char separator = '?';
  for (const auto& [name, value] : query) {
    target += separator + PercentEncode(name) + "=" + PercentEncode(value);
    separator = '&';
  }
  auto http = ClientOf(Sandbox);
  // A POST sends an empty form body, so all parameters travel in the query either way.
  return From(Call.HttpMethod == "POST"
                  ? http->Post(target, headers, "", "application/x-www-form-urlencoded")
                  : http->Get(target, headers));
}

TPairs FormPairs(const std::string& Body) {
  TPairs pairs;
  ParseForm(Body, pairs);
  return pairs;
}

std::string PairValue(const TPairs& Pairs, const std::string& Name) {
  for (const auto& [name, value] : Pairs) {
    // Returns the first match. A missing name and an empty value both give an empty string.
    if (name == Name) return value;
  }
  return {};
}

TSlowClients::TSlowClients(const TSandbox& Sandbox, int Count, std::chrono::milliseconds Interval,
                           std::chrono::seconds Deadline) {
  // No blank line ends these headers, so the request stays incomplete. Each tick adds one 'x' to
  // the X-Slow value.
  const std::string start = "GET /services/rest/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  for (int i = 0; i < Count; ++i) {
    sockets_.push_back(corvane::testing::LoopbackSocket::Connected(Sandbox.Port()));
    sockets_.back().Send(start);
  }
  // The thread holds mutex_ except while it waits. wait_for returns true once stopping_ is set,
  // which ends the loop, as the deadline also does. Clearing sockets_ closes the connections
  // before finished_ is set.
  thread_ = std::thread([this, Interval, Deadline] {
    const auto end = std::chrono::steady_clock::now() + Deadline;
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, Interval, [this] { return stopping_; }) &&
           std::chrono::steady_clock::now() < end) {
      // MSG_NOSIGNAL keeps a socket the server has closed from raising SIGPIPE; send errors are
      // ignored.
      for (auto& socket : sockets_) ::send(socket.Fd(), "x", 1, MSG_NOSIGNAL);
    }
    sockets_.clear();
    finished_ = true;
  });
}

TSlowClients::~TSlowClients() {
  {
    // stopping_ is set under the mutex so the thread cannot check the predicate and then miss the
    // notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  // Joining before the members are destroyed keeps the thread from touching sockets_ or the mutex
  // after they are gone.
  thread_.join();
}

std::string ElementText(const std::string& Xml, const std::string& Tag) {
  const auto open = Xml.find("<" + Tag + ">");
  if (open == std::string::npos) return {};
  // Skips "<", Tag and ">": for "<frob>abc</frob>", open is 0, start is 6 and the close is at 9,
  // giving "abc". With no closing tag, npos makes substr return the rest of Xml.
  const auto start = open + Tag.size() + 2;
  return Xml.substr(start, Xml.find("</" + Tag + ">", start) - start);
}

std::string LoginFrob(const TSandbox& Sandbox, const std::string& Perms,
                      const std::string& Decision) {
  const std::string frob =
      ElementText(Rest(Sandbox, {"flickr.auth.getFrob", {}, TSigning::Good}), "frob");
  const std::string key = Sandbox.ApiKey();
  // Names are concatenated in sorted order (api_key, frob, perms), the same base Sign would build
  // from these pairs.
  const std::string signature = corvane::testing::OpensslMd5Hex(
      Sandbox.SharedSecret() + "api_key" + key + "frob" + frob + "perms" + Perms);
  PressLoginPage(Sandbox.AuthUrl() + "?api_key=" + key + "&perms=" + Perms +
                     "&frob=" + PercentEncode(frob) + "&api_sig=" + signature,
                 DecisionNamed(Decision));
  return frob;
}

std::string LoginToken(const TSandbox& Sandbox, const std::string& Perms) {
  const std::string frob = LoginFrob(Sandbox, Perms, "authorize");
  // If getToken answers with an error, there is no token element and the result is empty.
  return ElementText(Rest(Sandbox, {"flickr.auth.getToken", {{"frob", frob}}, TSigning::Good}),
                     "token");
}

TDataFile::TDataFile(const std::string& EditJsonPatch) {
  std::ifstream in(CORVANE_SANDBOX_DEFAULT_DATA);
  // nlohmann throws on malformed JSON or on a patch operation that fails.
  nlohmann::json data = nlohmann::json::parse(in);
  data = data.patch(nlohmann::json::parse(EditJsonPatch));
  path_ = dir_.Write("data.json", data.dump(2));
}

std::string MultipartBody(const std::string& Boundary, const std::vector<TPart>& Parts) {
  std::string body;
  for (const auto& part : Parts) {
    // Each part is "--Boundary", its disposition, and for files a filename and Content-Type, then
    // a blank line and the value. A value containing the boundary would split the part.
    body += "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + part.Name + "\"";
    if (!part.FileName.empty()) {
      body += "; filename=\"" + part.FileName + "\"\r\nContent-Type: " + part.ContentType;
    }
    body += "\r\n\r\n" + part.Value + "\r\n";
  }
  // The closing delimiter is the boundary with a trailing "--".
  return body + "--" + Boundary + "--\r\n";
}

THttpAnswer PostUpload(const TSandbox& Sandbox, const std::string& Token, const TPairs& Fields,
                       const TPart& File) {
  TPairs form{{"api_key", Sandbox.ApiKey()}, {"auth_token", Token}};
  form.insert(form.end(), Fields.begin(), Fields.end());
  // The signature covers api_key, auth_token and Fields but not the file. api_sig goes first, then
  // the signed fields, with the file last.
  std::vector<TPart> parts{{"api_sig", Sign(Sandbox.SharedSecret(), form)}};
  for (const auto& [name, value] : form) parts.emplace_back(name, value);
  parts.push_back(File);
  const std::string boundary = "corvane-sandbox-test-boundary";
  return PostBody(Sandbox, "/services/upload/", MultipartBody(boundary, parts),
                  "multipart/form-data; boundary=" + boundary);
}

}  // namespace corvane::sandbox::testing
