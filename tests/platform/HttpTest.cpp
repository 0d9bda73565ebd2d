#include <corvane/Http.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackServer.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::HttpAnswer;
using testing::LoopbackServer;
using testing::LoopbackSocket;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TRawRequest;
using Then = LoopbackServer::TAfter;

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the closing NUL, so N - 1 drops only that one, and building from a length keeps
  // embedded NULs that a plain const char* would stop at; Bytes("\0\r\n\0") gives 4 bytes.
  return std::string(literal, N - 1);
}

std::string AllByteValues() {
  // The four leading bytes plus the 256 values make 260 bytes, starting with NUL and CRLF.
  std::string bytes = Bytes("\0\r\n\0");
  // Values 128 to 255 may turn negative where char is signed, but the stored bit pattern is the
  // same.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

std::string Url(int port, const std::string& target) {
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

std::string HostPort(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

// The body is 7 + 260 = 267 bytes, so any truncation at NUL or CRLF shows up as a length mismatch.
std::string Body() {
  return "answer:" + AllByteValues();
}

// Answers by path: /status/<code> with that status, anything else with 200 and Body().
std::string AnswerByPath(const TRawRequest& request) {
  // Drops the query before matching, so "/status/404?x=1" is treated as "/status/404".
  const std::string path = request.Target.substr(0, request.Target.find('?'));
  if (!path.starts_with("/status/")) {
    return HttpAnswer(Body(), "Content-Type: application/octet-stream\r\n");
  }
  static const std::map<int, std::string> kReasons{
      {302, "Found"}, {404, "Not Found"}, {500, "Internal Server Error"}};
  // substr(8) skips the 8 characters of "/status/"; a code that is not in kReasons makes at()
  // throw, so only 302, 404 and 500 can be served.
  const int code = std::stoi(path.substr(8));
  // Only 3xx answers get a Location, which gives a client that followed redirects a second request
  // to make; the status test counts requests to catch that.
  const std::string fields = code / 100 == 3 ? "Location: /moved\r\n" : "";
  return HttpAnswer("answer to " + std::to_string(code), fields + "Content-Type: text/plain\r\n",
                    "HTTP/1.1 " + std::to_string(code) + " " + kReasons.at(code));
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  return LoopbackSocket::Bound(-1).Port();
}

// A listener whose queue one waiting connection fills, so that the kernel
// leaves any further connection attempt unanswered.
class FullListener {
 public:
  // listener_ is declared before filler_, so it is initialised first and filler_ can connect to
  // its port.
  FullListener()
      : listener_(LoopbackSocket::Bound(0)), filler_(LoopbackSocket::Connected(listener_.Port())) {}
  int Port() const { return listener_.Port(); }

 private:
  LoopbackSocket listener_;
  LoopbackSocket filler_;
};

// A large body made up on the fly, so nothing but Read can deliver it.
class PatternStream : public TStream {
 public:
  // A negative readable means the whole size can be read; a smaller value makes Read run dry early
  // while Size still reports size, so PatternStream(1000, 600) yields 600 bytes and then 0.
  explicit PatternStream(std::int64_t size, std::int64_t readable = -1)
      : size_(size), readable_(readable < 0 ? size : readable) {}
  // Each byte depends only on its index, so a reader at any position gets the same content and the
  // receiver can check every byte afterwards; At(1) is 31.
  static char At(std::int64_t i) { return static_cast<char>((i * 31 + i / 251) & 0xff); }

  std::int64_t Size() const override { return size_; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override { position_ = position; }
  std::size_t Read(void* buffer, std::size_t count) override {
    const auto n = static_cast<std::size_t>(
        std::clamp<std::int64_t>(readable_ - position_, 0, static_cast<std::int64_t>(count)));
    auto* out = static_cast<char*>(buffer);
    for (std::size_t i = 0; i < n; ++i) out[i] = At(position_ + static_cast<std::int64_t>(i));
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  // The stream can only be read, so any attempt to write to it throws.
  void Write(const void*, std::size_t) override { throw EStreamError("read-only"); }

 private:
  std::int64_t size_;
  std::int64_t readable_;
  std::int64_t position_ = 0;
};

TEST(HttpAnswer, PostFormReturnsTheBodyByteForByte) {
  LoopbackServer server(AnswerByPath);
  TIdHTTP http;
  EXPECT_EQ(http.PostForm(server.Url("/services/rest/?method=x")), Body());
}

TEST(HttpAnswer, PostStreamWritesTheBodyIntoAnswer) {
  LoopbackServer server(AnswerByPath);
  TIdHTTP http;
  TMemoryStream body;
  // Pre-filled so that the check shows the answer is replaced rather than appended to.
  std::string answer = "left over";
  http.PostStream(server.Url("/upload"), body, answer);
  EXPECT_EQ(answer, Body());
}

TEST(HttpAnswer, RawAnswersArriveUndecoded) {
  const std::string gzipped =
      Bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x04\x00\x43\xbe\xb7\xe8\x01\x00\x00\x00");
  // Chunk framing is removed, including the ";ext=1" extension and the trailer: a 5-byte chunk and
  // a 3-byte chunk give 8 bytes. Content coding and charset are left alone, an HTTP/1.0 body runs
  // until close, 204 gives nothing, 299 still counts as success, and a 100 answer is skipped.
  const struct {
    const char* name;
    std::string answer;
    std::string body;
  } cases[] = {
      {"chunked",
       Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
             "5\r\nab\0\xff\n\r\n3;ext=1\r\n\r\nc\r\n0\r\nX-Trailer: 1\r\n\r\n"),
       Bytes("ab\0\xff\n\r\nc")},
      {"gzip stays compressed",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 21\r\n\r\n" + gzipped,
       gzipped},
      {"latin-1 stays latin-1",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
       "Content-Length: 3\r\n\r\n\xe9t\xe9",
       "\xe9t\xe9"},
      {"body until close", "HTTP/1.0 200 OK\r\n\r\nto the end", "to the end"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", ""},
      {"last success code", "HTTP/1.1 299 Odd\r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
  };
  // Each case gets its own server and client, so no connection or state carries over between
  // cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.answer);
    TIdHTTP http;
    EXPECT_EQ(http.PostForm(server.Url("/")), c.body);
  }
}

TEST(HttpStatus, ErrorStatusRaisesWithStatusLineCodeAndBody) {
  const struct {
    int code;
    const char* statusLine;
  } cases[] = {
      {302, "HTTP/1.1 302 Found"},
      {404, "HTTP/1.1 404 Not Found"},
      {500, "HTTP/1.1 500 Internal Server Error"},
  };
  // Covers a redirect, a client error and a server error; all three must raise, and the redirect
  // must not be followed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    LoopbackServer server(AnswerByPath);
    TIdHTTP http;
    try {
      http.PostForm(server.Url("/status/" + std::to_string(c.code)));
      ADD_FAILURE() << "no exception";
    } catch (const EIdHTTPProtocolException& e) {
      // what() carries the status line, ErrorCode() the number and ErrorMessage() the body served
      // by AnswerByPath.
      EXPECT_STREQ(e.what(), c.statusLine);
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.ErrorMessage(), "answer to " + std::to_string(c.code));
    }
    EXPECT_EQ(server.Requests().size(), 1u) << "redirect followed";
  }
}

// The status line is kept verbatim: a reason in another language, doubled and trailing spaces, a
// code above 599, and the final line after an interim 100. The body is read whether it is framed
// by length, by chunks or by close.
TEST(HttpStatus, StatusLineIsKeptAsReceived) {
  const struct {
    std::string answer;
    const char* statusLine;
    int code;
    const char* body;
  } cases[] = {
      {"HTTP/1.1 404 Nicht gefunden\r\nContent-Length: 4\r\n\r\nweg!",
       "HTTP/1.1 404 Nicht gefunden", 404, "weg!"},
      {"HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1:1/\r\n\r\n", "HTTP/1.0 301 Moved", 301,
       ""},
      {"HTTP/1.1 503  Two  Spaces \r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbusy\r\n0\r\n\r\n",
       "HTTP/1.1 503  Two  Spaces ", 503, "busy"},
      {"HTTP/1.1 600 Beyond\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 600 Beyond", 600, ""},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 417 Expectation Failed\r\nContent-Length: 1\r\n\r\n!",
       "HTTP/1.1 417 Expectation Failed", 417, "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusLine);
    LoopbackServer server(c.answer);
    TIdHTTP http;
    TMemoryStream body;
    std::string answer = "untouched";
    try {
      http.PostStream(server.Url("/"), body, answer);
      ADD_FAILURE() << "no exception";
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_STREQ(e.what(), c.statusLine);
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.ErrorMessage(), c.body);
    }
    // When PostStream raises, the caller's answer string keeps its old contents.
    EXPECT_EQ(answer, "untouched");
  }
}

TEST(HttpFailure, RefusedConnectionNamesTheHost) {
  const int port = ClosedPort();
  TIdHTTP http;
  try {
    http.PostForm(Url(port, "/"));
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not connect to " + HostPort(port) + ": Connection refused");
  }
}

// The full queue leaves the connection attempt unanswered, so only ConnectTimeout can end it, and
// the reason has to read "Connection timed out".
TEST(HttpFailure, ConnectTimeoutEndsAConnectionAttempt) {
  FullListener listener;
  TIdHTTP http;
  http.ConnectTimeout = 300ms;
  http.StallTimeout = 50ms;  // not yet connected, so it must not apply
  try {
    http.PostForm(Url(listener.Port(), "/"));
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not connect to " + HostPort(listener.Port()) + ": Connection timed out");
  }
}

// The Close cases end with an early end of stream. The cases that keep the connection open without
// sending more rely on StallTimeout to end the wait. The https case expects the secure handshake
// to fail against a plain server.
TEST(HttpFailure, BrokenOrSilentServersRaiseSocketErrors) {
  const struct {
    const char* name;
    std::string answer;
    Then then;
    const char* failure;
    bool https = false;
  } cases[] = {
      {"closed without answer", "", Then::Close, "Could not receive from "},
      {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", Then::Close,
       "Could not receive from "},
      {"truncated chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
       Then::Close, "Could not receive from "},
      {"truncated error answer", "HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nno",
       Then::Close, "Could not receive from "},
      {"silent after the request", "", Then::Hold, "Could not receive from "},
      {"stalls in the head", "HTTP/1.1 200 OK\r\n", Then::Hold, "Could not receive from "},
      {"stalls in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", Then::Hold,
       "Could not receive from "},
      {"plain answer to https", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Then::Stall,
       "Could not connect securely to ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.answer, c.then);
    TIdHTTP http;
    http.StallTimeout = 300ms;
    const std::string url = (c.https ? "https" : "http") + server.Url("/").substr(4);
    try {
      http.PostForm(url);
      ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
      EXPECT_THAT(e.what(), StartsWith(c.failure + HostPort(server.Port()) + ": "));
    }
  }
}

TEST(HttpFailure, StallWhileSendingIsASendFailure) {
  // The server never reads, so the body fills the socket buffers and stops.
  LoopbackServer server("", Then::Stall);
  TIdHTTP http;
  http.StallTimeout = 300ms;
  // 64 << 20 is 67108864 bytes. With StallTimeout at 300ms, a send that stays blocked that long
  // must be reported as "Could not send to".
  PatternStream body(64 << 20);
  std::string answer;
  try {
    http.PostStream(server.Url("/"), body, answer);
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_THAT(e.what(), StartsWith("Could not send to " + HostPort(server.Port()) + ": "));
  }
}

// Exceptions from the OnWork callback and from the body stream must come out unchanged, not
// wrapped as socket errors.
TEST(HttpFailure, CallbackAndStreamFailuresPassThrough) {
  struct Stop {};
  LoopbackServer server(AnswerByPath);
  {
    TIdHTTP http;
    http.OnWork = [](std::uint64_t, std::uint64_t) { throw Stop{}; };
    PatternStream body(1000);
    std::string answer;
    EXPECT_THROW(http.PostStream(server.Url("/"), body, answer), Stop);
  }
  {
    TIdHTTP http;
    // Size reports 1000 but Read stops after 600, so the client must end with EStreamError instead
    // of sending a short body.
    PatternStream body(1000, 600);
    std::string answer;
    EXPECT_THROW(http.PostStream(server.Url("/"), body, answer), EStreamError);
  }
}

TEST(HttpFailure, MalformedUrlsRaiseTheGeneralExceptionWithoutTheQuery) {
  TIdHTTP http;
  // No scheme, a scheme other than http(s), and an empty host: each must raise the general
  // Exception before any connection is made.
  for (const std::string url : {"127.0.0.1/services/rest/", "ftp://127.0.0.1/x", "http:///path"}) {
    SCOPED_TRACE(url);
    try {
      // The query of a signed call carries the auth token.
      http.PostForm(url + "?method=m&auth_token=72157-SECRET");
      ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError&) {
      ADD_FAILURE() << "reported as a transfer failure";
    } catch (const Exception& e) {
      // The message quotes the URL as given, without the appended query.
      EXPECT_THAT(e.what(), HasSubstr("\"" + url + "\""));
      EXPECT_THAT(e.what(), Not(HasSubstr("SECRET")));
    }
  }
}

// The target goes out unnormalised: dot segments, double slashes, broken or mixed-case escapes,
// raw UTF-8 and fragments all stay. Only an empty path becomes "/", so "?only=query" is sent as
// "/?only=query".
TEST(HttpRequest, TargetGoesOutExactlyAsGiven) {
  const struct {
    std::string urlTail;
    std::string target;
  } cases[] = {
      {"/p/../a%2Fb?x=%20&y=%26#", "/p/../a%2Fb?x=%20&y=%26#"},
      {"/./a/./b/../../c", "/./a/./b/../../c"},
      {"//twice//slashes/", "//twice//slashes/"},
      {"/services/rest/?method=flickr.test.echo&name=caf%C3%A9&tags=a+b%2cc",
       "/services/rest/?method=flickr.test.echo&name=caf%C3%A9&tags=a+b%2cc"},
      {"/bad%zz%?q=%%&raw=\xc3\xa9&u=%7e~", "/bad%zz%?q=%%&raw=\xc3\xa9&u=%7e~"},
      {"/p?next=/a?b#frag", "/p?next=/a?b#frag"},
      {"?only=query", "/?only=query"},
      {"", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    TIdHTTP http;
    http.PostForm(server.Url(c.urlTail));
    const std::string request = server.Only().Raw;
    // The request line is everything before the first CRLF and must use HTTP/1.0.
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST " + c.target + " HTTP/1.0");
    EXPECT_THAT(request, HasSubstr("\r\nHost: " + HostPort(server.Port()) + "\r\n"));
  }
}

// Each PostForm must send an HTTP/1.0 POST with Content-Length 0, no Accept-Encoding and no body.
TEST(HttpRequest, PostFormSendsAnEmptyHttp10Post) {
  LoopbackServer server(AnswerByPath);
  TIdHTTP http;
  http.PostForm(server.Url("/services/rest/?method=a"));
  http.PostForm(server.Url("/services/rest/?method=b"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Version, "HTTP/1.0");
    EXPECT_EQ(r.Header("Content-Length"), "0");
    EXPECT_EQ(r.Header("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(r.Body, "");
  }
  // Different client ports show that the second call opened a new connection.
  EXPECT_NE(requests[0].RemotePort, requests[1].RemotePort) << "connection reused";
}

// The server answers with keep-alive and then holds the connection, yet the client must still
// close its side once the body is read.
TEST(HttpRequest, ConnectionIsClosedAfterTheAnswer) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok",
                        Then::Hold);
  TIdHTTP http;
  EXPECT_EQ(http.PostForm(server.Url("/")), "ok");
  EXPECT_TRUE(server.ClientClosed());
}

// An empty type or text/html, in any letter case, is replaced by form-urlencoded. Anything else is
// kept, including text/html with a parameter. The replacement is also written back into
// Request.ContentType.
TEST(HttpRequest, PostFormContentTypeRule) {
  const struct {
    const char* given;
    const char* sent;
  } cases[] = {
      {"", "application/x-www-form-urlencoded"},
      {"text/html", "application/x-www-form-urlencoded"},
      {"TEXT/HTML", "application/x-www-form-urlencoded"},
      {"Text/Html", "application/x-www-form-urlencoded"},
      {"text/html; charset=utf-8", "text/html; charset=utf-8"},
      {"text/plain", "text/plain"},
      {"multipart/mixed; boundary=x", "multipart/mixed; boundary=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    LoopbackServer server(AnswerByPath);
    TIdHTTP http;
    http.Request.ContentType = c.given;
    http.PostForm(server.Url("/"));
    EXPECT_EQ(server.Only().Header("Content-Type"), c.sent);
    EXPECT_EQ(http.Request.ContentType, c.sent);
  }
}

// PostStream sends from the stream's current position to its end. Position 7 skips the 7 bytes of
// "skipped", and a position at the end sends Content-Length 0. An empty type sends no Content-Type
// header, and Request.ContentType is left as it was.
TEST(HttpRequest, PostStreamSendsFromThePositionWithTheCallersContentType) {
  const std::string payload = "--x\r\n" + AllByteValues() + "\r\n--x--\r\n";
  const struct {
    const char* contentType;
    std::optional<std::string> sent;
    std::int64_t position;
    std::string body;
  } cases[] = {
      {"multipart/form-data; boundary=x", "multipart/form-data; boundary=x", 7, payload},
      {"text/html", "text/html", 7, payload},
      {"", std::nullopt, 7, payload},
      {"image/jpeg", "image/jpeg", 7 + static_cast<std::int64_t>(payload.size()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    TMemoryStream body;
    body.WriteText("skipped" + payload);
    body.SetPosition(c.position);
    TIdHTTP http;
    http.Request.ContentType = c.contentType;
    std::string answer;
    http.PostStream(server.Url("/services/upload/"), body, answer);
    EXPECT_EQ(answer, "done");
    const auto request = server.Only();
    EXPECT_EQ(request.Version, "HTTP/1.0");
    EXPECT_EQ(request.Header("Content-Type"), c.sent);
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(request.Body, c.body);
    EXPECT_EQ(http.Request.ContentType, c.contentType);
  }
}

// 24 << 20 is 25165824 bytes, sent without an Expect header. OnWork must report the full total on
// every call and finish with sent equal to the size.
TEST(HttpRequest, LargeBodyStreamsWithProgressUpToTheTotal) {
  constexpr std::int64_t size = 24 << 20;
  LoopbackServer server(AnswerByPath);
  TIdHTTP http;
  http.Request.ContentType = "application/octet-stream";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> work;
  http.OnWork = [&](std::uint64_t sent, std::uint64_t total) { work.emplace_back(sent, total); };
  PatternStream body(size);
  std::string answer;
  http.PostStream(server.Url("/services/upload/"), body, answer);

  const auto request = server.Only();
  EXPECT_EQ(request.Header("Expect"), std::nullopt);
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(size));
  const std::string& received = request.Body;
  ASSERT_EQ(received.size(), static_cast<std::size_t>(size));
  std::int64_t mismatches = 0;
  // Compares each received byte with the pattern at the same index, so a dropped, repeated or
  // shifted block counts as a mismatch.
  for (std::int64_t i = 0; i < size; ++i) mismatches += received[i] != PatternStream::At(i);
  EXPECT_EQ(mismatches, 0);

  ASSERT_FALSE(work.empty());
  EXPECT_EQ(work.back().first, static_cast<std::uint64_t>(size));
  // Pairs sort by sent first, and every total is the same, so this checks that the sent counts
  // never go down.
  EXPECT_TRUE(std::is_sorted(work.begin(), work.end()));
  EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](const auto& w) {
    return w.second == static_cast<std::uint64_t>(size);
  }));
}

// Records what a GET hands over, in order.
class RecordingSink : public THttpSink {
 public:
  // Keeps a copy of the head so a test can compare it with the one Get returns.
  void Start(const THttpHead& head) override {
    events.push_back("start " + std::to_string(head.Status));
    started = head;
  }
  void Write(const char* data, std::size_t size) override {
    // Runs of consecutive writes collapse into one "write" event, so the event list shows order
    // whatever the chunk sizes.
    if (events.empty() || events.back() != "write") events.push_back("write");
    body.append(data, size);
  }
  // A test can set poll to throw, which is how a stalled Get is cancelled from inside the sink.
  void Poll() override {
    if (poll) poll();
  }

  std::vector<std::string> events;
  std::optional<THttpHead> started;
  std::string body;
  std::function<void()> poll;
};

TEST(HttpGet, StreamsTheBodyToTheSinkAfterTheHead) {
  LoopbackServer server(HttpAnswer(Body(),
                                   "Content-Type: video/mp4\r\n"
                                   "Content-Disposition: attachment; filename=\"clip.mp4\"\r\n"));
  TIdHTTP http;
  // A sink takes any size; the limit is for answers kept in memory.
  http.MaxAnswerSize = 16;
  RecordingSink sink;
  const THttpHead head = http.Get(server.Url("/media/1_o.mp4?s=1"), sink);

  EXPECT_EQ(sink.events, (std::vector<std::string>{"start 200", "write"}));
  EXPECT_EQ(sink.body, Body());
  EXPECT_EQ(http.BodyBytesReceived(), Body().size());
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.ContentLength, static_cast<std::int64_t>(Body().size()));
  EXPECT_EQ(head.ContentType, "video/mp4");
  EXPECT_EQ(head.ContentDisposition, "attachment; filename=\"clip.mp4\"");
  // With no Content-Range in the answer, RangeStart is -1.
  EXPECT_EQ(head.RangeStart, -1);
  ASSERT_TRUE(sink.started);
  EXPECT_EQ(sink.started->ContentLength, head.ContentLength);

  const auto request = server.Only();
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(request.Target, "/media/1_o.mp4?s=1");
  EXPECT_EQ(request.Header("Range"), std::nullopt);
}

// A from value above 0 sends "bytes=<from>-", and from 0 sends no Range. RangeStart and
// CompleteLength come from "bytes a-b/c" and stay -1 for a 200 answer, a "*" length or a unit
// other than bytes. The 4 body bytes reach the sink in every case.
TEST(HttpGet, FromAsksForTheRestAndTheHeadSaysWhatCame) {
  const struct {
    const char* name;
    std::uint64_t from;
    std::string answer;
    std::optional<std::string> range;
    int status;
    std::int64_t rangeStart;
    std::int64_t completeLength;
  } cases[] = {
      {"range sent", 6,
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 6-9/10\r\nContent-Length: "
       "4\r\n\r\n6789",
       "bytes=6-", 206, 6, 10},
      {"length unknown", 6,
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 6-9/*\r\nContent-Length: "
       "4\r\n\r\n6789",
       "bytes=6-", 206, 6, -1},
      {"range ignored", 6, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n0123", "bytes=6-", 200, -1,
       -1},
      {"unreadable range", 6,
       "HTTP/1.1 206 Partial Content\r\nContent-Range: lines 1-2\r\nContent-Length: 4\r\n\r\n6789",
       "bytes=6-", 206, -1, -1},
      {"from zero", 0, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n0123", std::nullopt, 200, -1,
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.answer);
    TIdHTTP http;
    RecordingSink sink;
    const THttpHead head = http.Get(server.Url("/f"), sink, c.from);
    EXPECT_EQ(server.Only().Header("Range"), c.range);
    EXPECT_EQ(head.Status, c.status);
    EXPECT_EQ(head.RangeStart, c.rangeStart);
    EXPECT_EQ(head.CompleteLength, c.completeLength);
    EXPECT_EQ(sink.body.size(), 4u);
  }
}

// Error statuses raise before Start, so the sink gets no events. RetryAfter is trimmed, so "  7 "
// becomes "7", and it is empty when the header is missing.
TEST(HttpGet, ErrorStatusRaisesAndTheSinkHearsNothing) {
  const struct {
    std::string answer;
    int code;
    const char* retryAfter;
  } cases[] = {
      {"HTTP/1.1 429 Too Many Requests\r\nRetry-After:  7 \r\nContent-Length: 4\r\n\r\nslow", 429,
       "7"},
      {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\nContent-Length: "
       "0\r\n\r\n",
       416, ""},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy", 503, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    LoopbackServer server(c.answer);
    TIdHTTP http;
    RecordingSink sink;
    try {
      http.Get(server.Url("/f"), sink, 10);
      ADD_FAILURE() << "no exception";
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.RetryAfter(), c.retryAfter);
    }
    EXPECT_TRUE(sink.events.empty());
  }
}

// The answer promises 100 bytes but sends 5 and closes; the sink keeps those 5 bytes and the error
// is of kind skReset.
TEST(HttpGet, BodyCutShortIsAResetAfterTheSinkTookWhatCame) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  TIdHTTP http;
  RecordingSink sink;
  try {
    http.Get(server.Url("/f"), sink);
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.Kind(), EIdSocketError::skReset);
    EXPECT_THAT(e.what(), StartsWith("Could not receive from " + HostPort(server.Port())));
  }
  EXPECT_EQ(sink.body, "short");
  EXPECT_EQ(http.BodyBytesReceived(), 5u);
}

// The first target answers 302 with a relative Location, and the client must fetch "/cdn/1.mp4"
// from the same server. The sink hears only the final 200.
TEST(HttpGet, RedirectsAreFollowed) {
  LoopbackServer server([](const TRawRequest& request) {
    if (request.Target == "/play/orig/1") {
      return HttpAnswer("", "Location: /cdn/1.mp4\r\n", "HTTP/1.1 302 Found");
    }
    return HttpAnswer("video:" + request.Target, "Content-Type: video/mp4\r\n");
  });
  TIdHTTP http;
  RecordingSink sink;
  const THttpHead head = http.Get(server.Url("/play/orig/1"), sink);
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.ContentType, "video/mp4");
  EXPECT_EQ(sink.body, "video:/cdn/1.mp4");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"start 200", "write"}));
}

// The server sends 5 of 100 promised bytes and then holds. Poll runs while the client waits, and
// once the sink has data the hook throws; that exception must come out of Get.
TEST(HttpGet, PollEndsAStalledTransfer) {
  struct Cancelled {};
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst", Then::Hold);
  TIdHTTP http;
  RecordingSink sink;
  sink.poll = [&] {
    if (!sink.body.empty()) throw Cancelled{};
  };
  EXPECT_THROW(http.Get(server.Url("/f"), sink), Cancelled);
  EXPECT_EQ(sink.body, "first");
}

// Range and sink settings from a GET must not leak into the POST that follows, and the POST's form
// content type must not leak into the next GET, which also sends no Range when from is left out.
TEST(HttpGet, PostAndGetShareAClientWithoutMixingTheirSettings) {
  LoopbackServer server(AnswerByPath);
  TIdHTTP http;
  RecordingSink sink;
  http.Get(server.Url("/a"), sink, 3);
  EXPECT_EQ(http.PostForm(server.Url("/b")), Body());
  http.Get(server.Url("/c"), sink);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[1].Method, "POST");
  EXPECT_EQ(requests[1].Version, "HTTP/1.0");
  EXPECT_EQ(requests[1].Header("Range"), std::nullopt);
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[2].Method, "GET");
  EXPECT_EQ(requests[2].Header("Range"), std::nullopt);
  EXPECT_EQ(requests[2].Header("Content-Type"), std::nullopt);
}

}  // namespace
}  // namespace corvane
