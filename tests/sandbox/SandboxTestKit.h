#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackSocket.h"
#include "Sandbox.h"
#include "ScratchDir.h"

// Requests built by the tests themselves: a signer of their own (OpenSSL),
// httplib for HTTP, and raw sockets where the bytes on the wire matter.
namespace corvane::sandbox::testing {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// MD5 of Secret followed by name+value of every pair, sorted by lower-case name.
std::string Sign(const std::string& Secret, TPairs Params);
std::string PercentEncode(const std::string& text);

enum class TSigning { None, Good, Bad };

struct TCall {
  TCall(std::string method, TPairs params = {}, TSigning signing = TSigning::None,
        std::string token = "", std::string apiKey = "")
      : Method(std::move(method)),
        Params(std::move(params)),
        Signing(signing),
        Token(std::move(token)),
        ApiKey(std::move(apiKey)) {}
  std::string Method;
  TPairs Params;
  TSigning Signing;
  std::string Token;   // sent as auth_token when not empty
  std::string ApiKey;  // empty: the sandbox's demo key
};

// GETs the REST endpoint with method, api_key, Params, auth_token and, when
// signed, api_sig; returns the answer's body.
std::string Rest(const TSandbox& Sandbox, const TCall& Call);
// The code and message (unescaped) of a failure answer, or empty texts.
std::pair<std::string, std::string> ErrorOf(const std::string& Answer);

struct THttpAnswer {
  int Status = 0;
  std::string Body;
  std::string Location;
  std::string ContentType;
};
// The REST endpoint's whole answer to Call, as Rest sends it.
THttpAnswer RestAnswer(const TSandbox& Sandbox, const TCall& Call);
THttpAnswer Get(const TSandbox& Sandbox, const std::string& Target);
THttpAnswer PostForm(const TSandbox& Sandbox, const std::string& Path, const TPairs& Form);
// Authorization: sent as that header when not empty.
THttpAnswer PostBody(const TSandbox& Sandbox, const std::string& Path, const std::string& Body,
                     const std::string& ContentType, const std::string& Authorization = "");

// A request signed the OAuth way (HMAC-SHA1 with the sandbox's own reading
// of RFC 5849, which published vectors check), its protocol parameters in
// the query or in an "Authorization: OAuth" header.
struct TOAuthCall {
  std::string Path;        // "/services/oauth/request_token", "/services/rest/"
  TPairs Params = {};      // the request's own parameters, in the query
  std::string Token = {};  // oauth_token when not empty
  std::string TokenSecret = {};
  TPairs Protocol = {};        // more oauth_* parameters (oauth_callback, oauth_verifier)
  std::string Nonce = {};      // empty: a fresh one
  std::string Timestamp = {};  // empty: now
  bool InHeader = false;
  std::string HttpMethod = "GET";
};
THttpAnswer OAuthSend(const TSandbox& Sandbox, const TOAuthCall& Call);
// Call's protocol parameters, oauth_signature last, signed over Signed (the
// request's own parameters: the query's, or an upload's fields).
TPairs OAuthProtocol(const TSandbox& Sandbox, const TOAuthCall& Call, const TPairs& Signed);
// "OAuth realm=\"sandbox\", name=\"value\", ..." for the Authorization header.
std::string OAuthHeader(const TPairs& Protocol);
// The pairs of a form-encoded answer.
TPairs FormPairs(const std::string& Body);
std::string PairValue(const TPairs& Pairs, const std::string& Name);

// Count connections that send a request header one byte every Interval and
// never end it, until Deadline has passed or the object is destroyed; then
// they hang up.
class TSlowClients {
 public:
  TSlowClients(const TSandbox& Sandbox, int Count, std::chrono::milliseconds Interval,
               std::chrono::seconds Deadline);
  ~TSlowClients();
  TSlowClients(const TSlowClients&) = delete;
  TSlowClients& operator=(const TSlowClients&) = delete;
  bool Finished() const { return finished_; }

 private:
  std::vector<corvane::testing::LoopbackSocket> sockets_;
  std::atomic<bool> finished_ = false;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

// The login a browser would do: a frob, the page, the form posted with
// Decision; returns the frob.
std::string LoginFrob(const TSandbox& Sandbox, const std::string& Perms,
                      const std::string& Decision);
// A frob authorized at Perms and exchanged for its token.
std::string LoginToken(const TSandbox& Sandbox, const std::string& Perms);
// The text between <Tag> and </Tag> in Xml, or empty.
std::string ElementText(const std::string& Xml, const std::string& Tag);

// A data file: the default data set changed by a JSON Patch, in a scratch folder
// removed at destruction.
class TDataFile {
 public:
  explicit TDataFile(const std::string& EditJsonPatch);
  const std::string& Path() const { return path_; }

 private:
  corvane::testing::ScratchDir dir_;
  std::string path_;
};

// A multipart/form-data body as a browser builds it.
struct TPart {
  TPart(std::string name, std::string value, std::string fileName = "",
        std::string contentType = "image/jpeg")
      : Name(std::move(name)),
        Value(std::move(value)),
        FileName(std::move(fileName)),
        ContentType(std::move(contentType)) {}
  std::string Name;
  std::string Value;
  std::string FileName;     // a file part when not empty
  std::string ContentType;  // a file part's
};
std::string MultipartBody(const std::string& Boundary, const std::vector<TPart>& Parts);

// A signed upload of File (a part named "photo") with Token and Fields
// (title, tags, async, ...), posted to the upload endpoint.
THttpAnswer PostUpload(const TSandbox& Sandbox, const std::string& Token, const TPairs& Fields,
                       const TPart& File);

}  // namespace corvane::sandbox::testing
