#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::sandbox {

// A logged value longer than this is cut; the log notes its whole size.
constexpr std::size_t kLoggedValueBytes = 4096;

// One request as the sandbox saw it.
struct TCallRecord {
  std::string Endpoint;  // "rest", "auth", "oauth", "upload" or "media"
  // service method ("flickr.people.getInfo"), or the OAuth endpoint
  // ("request_token"); empty when none
  std::string Method;
  // In the order received, each value cut to its first kLoggedValueBytes.
  std::vector<std::pair<std::string, std::string>> Params;
  std::vector<std::size_t> ValueSizes;  // each value's whole size, in the order of Params
  bool Signed = false;                  // carried a signature
  std::string Scheme;       // which signed it: "legacy" (api_sig), "oauth" or "" (unsigned)
  std::string HttpVersion;  // "HTTP/1.0"
  std::string ContentType;
  std::size_t BodySize = 0;
  std::string Target;  // the request target exactly as received
};

// What the sandbox does instead of answering normally.
struct TFault {
  enum class TKind {
    Delay,           // wait DelayMs, then answer normally
    Status,          // answer Status with Body
    Close,           // close the connection without an answer
    Truncate,        // announce the full length, send half the body, close
    Chunked,         // the normal answer in chunked transfer coding
    Redirect,        // 302 to Location
    MalformedXml,    // a broken XML answer with status 200
    Huge,            // a well-formed answer of HugeBytes bytes
    TruncatedXml,    // the first half of the normal answer, whole as HTTP goes
    StoreThenReset,  // do what the request asks (store an upload), then close unanswered
  };
  TKind Kind = TKind::Status;
  std::string Method{};  // only requests for this service method; empty: any request
  int Count = 1;         // how many matching requests it applies to
  int DelayMs = 0;
  int Status = 500;
  std::string Body{};
  std::string Location{};
  std::size_t HugeBytes = 8 * 1024 * 1024;
  // Only requests to this endpoint ("rest", "auth", "oauth", "upload" or
  // "media", the media host); empty: any endpoint.
  std::string Endpoint{};
  // A Status answer's Retry-After header; empty: none.
  std::string RetryAfter{};
};

struct TOptions {
  std::string Host = "127.0.0.1";
  int Port = 0;            // 0: a free port chosen by the OS
  std::string DataFile{};  // empty: the built-in default data set
  std::string LoginAs{};   // nsid of the user the login page signs in; empty: the first user
  bool AllowRemote = false;
  // Serve https with a certificate from a CA made for this run (TlsCaPem).
  bool Tls = false;
  // The names the certificate is made for; empty: Host, 127.0.0.1 and localhost.
  std::vector<std::string> TlsNames{};
  // Where the foreground runner writes the CA certificate; empty: standard error.
  std::string TlsCaOut{};
  // An account of this many photos for the first user of the data (see the
  // README): some videos, some private, several albums; 0: none.
  int Photos = 0;
  int Videos = -1;               // how many of Photos are videos; -1: one in ten
  std::uint64_t PhotoBytes = 0;  // each generated photo original's size; 0: 2 to 8 KB
  std::uint64_t VideoBytes = 0;  // each generated video original's size; 0: 8 to 16 KB
};

// The service's three endpoints on a local HTTP server, running on its own
// thread from construction to destruction.
class TSandbox {
 public:
  explicit TSandbox(TOptions Options = {});
  ~TSandbox();
  TSandbox(const TSandbox&) = delete;
  TSandbox& operator=(const TSandbox&) = delete;

  int Port() const;
  std::string BaseUrl() const;    // "http://127.0.0.1:PORT", or https with Tls
  std::string RestUrl() const;    // BaseUrl() + "/services/rest/"
  std::string AuthUrl() const;    // BaseUrl() + "/services/auth/"
  std::string UploadUrl() const;  // BaseUrl() + "/services/upload/"

  // The test CA's certificate (PEM) that a client must trust; empty without Tls.
  std::string TlsCaPem() const;

  // The demo application of the data set.
  std::string ApiKey() const;
  std::string SharedSecret() const;
  // The e-mail address of a data-set user with photos, contacts, tags and sets.
  std::string SampleEmail() const;

  // The service methods the REST endpoint serves.
  std::vector<std::string> Methods() const;

  std::vector<TCallRecord> Calls() const;
  void ClearCalls();
  void AddFault(TFault Fault);
  void ClearFaults();

  // A photo the upload endpoint stored: its title and exact bytes.
  struct TUploadedPhoto {
    std::string Id;
    std::string Title;
    std::string FileName;
    std::string Bytes;
  };
  std::optional<TUploadedPhoto> Uploaded(const std::string& PhotoId) const;

  // What the service knows that only its clients may: every token (the
  // stored ones too) and every OAuth token secret, request tokens' included.
  struct TIssued {
    std::vector<std::string> Tokens;
    std::vector<std::string> Secrets;
  };
  TIssued Issued() const;

  // The media host, as the control requests under /sandbox/photos/ change
  // it. Each raises std::invalid_argument for a photo that is not there.
  struct TReplaced {
    std::string OriginalSecret;
    std::string LastUpdate;
  };
  // A new original for the photo: a new original secret, and so new bytes
  // at a new URL; its last update advanced.
  TReplaced ReplaceOriginal(const std::string& PhotoId);
  // The photo gone from the service and from its albums.
  void DeletePhoto(const std::string& PhotoId);
  // The exact bytes the media host serves for the photo's size Label of
  // photos.getSizes ("Original", "Video Original", "Site MP4", ...).
  std::string MediaBytes(const std::string& PhotoId, const std::string& Label = "Original") const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace corvane::sandbox
