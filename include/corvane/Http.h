#pragma once

#include <corvane/Exception.h>
#include <corvane/Export.h>
#include <corvane/Stream.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

// Failure to resolve, connect, send or receive; the message names what failed
// and the host.
class CORVANE_API EIdSocketError : public Exception {
 public:
  // Refused: nothing reached the server. Reset: the connection ended before
  // the whole answer was in. Both are worth another try; the rest is not.
  enum TKind : std::uint8_t { skOther, skRefused, skReset };

  explicit EIdSocketError(const std::string& message, TKind kind = skOther)
      : Exception(message), kind_(kind) {}
  TKind Kind() const { return kind_; }

 private:
  TKind kind_;
};

// An answer whose status lies outside 200-299 (redirects included).
class CORVANE_API EIdHTTPProtocolException : public Exception {
 public:
  EIdHTTPProtocolException(const std::string& statusLine, int code, std::string body,
                           std::string retryAfter = {})
      : Exception(statusLine),
        code_(code),
        body_(std::move(body)),
        retryAfter_(std::move(retryAfter)) {}
  int ErrorCode() const { return code_; }
  // The answer body as received.
  const std::string& ErrorMessage() const { return body_; }
  // The answer's Retry-After header value, blanks trimmed; empty when none.
  const std::string& RetryAfter() const { return retryAfter_; }

 private:
  int code_;
  std::string body_;
  std::string retryAfter_;
};

// The head of a GET answer: its status and the header fields a download
// needs. Values are as received, blanks trimmed; empty when the answer has none.
struct THttpHead {
  int Status = 0;
  std::string StatusLine;
  // The announced body length; -1 when none was announced.
  std::int64_t ContentLength = -1;
  std::string ContentRange;
  std::string ContentDisposition;
  std::string ContentType;
  std::string RetryAfter;
  // Content-Range read: the position of the body's first byte and the whole
  // resource's length; -1 where the answer leaves them out.
  std::int64_t RangeStart = -1;
  std::int64_t CompleteLength = -1;
};

// Where a GET's body goes as it arrives, so that it is never whole in memory.
class CORVANE_API THttpSink {
 public:
  virtual ~THttpSink() = default;
  // Once the head of a success answer is in, before its first body byte.
  virtual void Start(const THttpHead& Head) = 0;
  virtual void Write(const char* Data, std::size_t Size) = 0;
  // At least once a second during the transfer, bytes moving or not, so that
  // an exception thrown here ends a stalled transfer as soon as a caller asks.
  virtual void Poll() {}
};

// A blocking HTTP client: HTTP/1.0 POST requests to the service, each on a
// fresh connection, and GET downloads. The URL's request target goes out
// exactly as given and the answer body comes back byte for byte. One request
// at a time.
class CORVANE_API TIdHTTP {
 public:
  struct TRequest {
    std::string ContentType;
  };

  TIdHTTP();
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  TRequest Request;
  // Limits the time to establish a connection.
  std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(30)};
  // Ends a transfer in which no byte moved for this long, or in which fewer
  // than 1 byte a second moved over this long (whole seconds, at least one).
  std::chrono::milliseconds StallTimeout{std::chrono::seconds(60)};
  // Ends a transfer whose answer body would grow beyond this many bytes; the
  // service's largest answers are about 1 MB.
  std::uint64_t MaxAnswerSize = 64 * 1024 * 1024;
  // The CA certificates (a PEM file) that https answers must chain to; empty:
  // libcurl's built-in bundle. Certificates and host names are always checked.
  std::string CaFile;
  // Reports the request body's progress: bytes sent so far and in all.
  std::function<void(std::uint64_t sent, std::uint64_t total)> OnWork;

  // POST with an empty body; returns the answer body.
  std::string PostForm(const std::string& url);
  // POST of body from its position to its end; the answer body goes to answer.
  void PostStream(const std::string& url, TStream& body, std::string& answer);
  // How many bytes of the last request's body were handed to the connection;
  // zero means none can have reached the server.
  std::uint64_t BodyBytesSent() const;

  // GET of url, its answer body handed to Sink; returns the answer's head. An
  // answer within 200-299 goes to Sink, whatever its length; one outside
  // raises EIdHTTPProtocolException (its body kept up to MaxAnswerSize) and
  // Sink hears nothing. From above zero asks for the bytes from there on
  // ("Range: bytes=From-"); the head says whether the server sent that range
  // (206 and RangeStart) or the whole body (200). A body cut short of its
  // Content-Length raises EIdSocketError (skReset) after Sink took what came.
  // Redirects are followed (at most 5), since media hosts hand downloads on;
  // the connection stays open for the next GET to the same host.
  THttpHead Get(const std::string& url, THttpSink& Sink, std::uint64_t From = 0);
  // How many body bytes the last GET handed to its sink.
  std::uint64_t BodyBytesReceived() const;

 private:
  class TImpl;
  std::string Post(const std::string& url, TStream* body);

  // Created with the first request and kept, so that later requests set up
  // nothing but what differs.
  std::unique_ptr<TImpl> impl_;
};

}  // namespace corvane
