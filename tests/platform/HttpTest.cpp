#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <corvane/Http.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string AllByteValues() {
  std::string bytes = Bytes("\0\r\n\0");
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

std::string Url(int port, const std::string& target) {
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

std::string HostPort(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

struct SeenRequest {
  std::string Method;
  std::string Target;
  std::string Version;
  httplib::Headers Headers;
  std::string Body;
  int RemotePort = 0;

  std::optional<std::string> Header(const std::string& name) const {
    if (!Headers.contains(name)) return std::nullopt;
    if (Headers.count(name) != 1) return "(repeated)";
    return Headers.find(name)->second;
  }
};

SeenRequest ParseRaw(const std::string& raw) {
  SeenRequest seen;
  const auto headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) throw std::runtime_error("no complete head: " + raw);
  std::istringstream head(raw.substr(0, headEnd + 2));
  std::string line;
  std::getline(head, line);
  std::istringstream(line) >> seen.Method >> seen.Target >> seen.Version;
  while (std::getline(head, line)) {
    const auto colon = line.find(':');
    const auto value = line.find_first_not_of(' ', colon + 1);
    seen.Headers.emplace(line.substr(0, colon), line.substr(value, line.size() - 1 - value));
  }
  seen.Body = raw.substr(headEnd + 4);
  return seen;
}

// A cpp-httplib server that records each request and answers by path:
// /status/<code> with that status, anything else with 200 and Body().
class RecordingServer {
 public:
  using Request = SeenRequest;

  RecordingServer() {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {req.method, req.target, req.version, req.headers, req.body, req.remote_port});
      }
      if (req.path.starts_with("/status/")) {
        res.status = std::stoi(req.path.substr(8));
        if (res.status / 100 == 3) res.set_header("Location", "/moved");
        res.set_content("answer to " + std::to_string(res.status), "text/plain");
      } else {
        res.set_content(Body(), "application/octet-stream");
      }
    };
    server_.Post(".*", handle);
    server_.Get(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~RecordingServer() {
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    server_.stop();
    thread_.join();
  }

  static std::string Body() { return "answer:" + AllByteValues(); }
  std::string Url(const std::string& target) const { return corvane::Url(port_, target); }
  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  Request Only() const {
    const auto all = Requests();
    if (all.size() != 1) throw std::runtime_error(std::to_string(all.size()) + " requests");
    return all.front();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

// A TCP socket bound to 127.0.0.1 on a port the OS picks; listening unless
// backlog is negative.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int backlog) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (backlog >= 0 && ::listen(fd_, backlog) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error(std::string("loopback socket: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int Fd() const { return fd_; }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A one-connection server on raw sockets for answers no real server gives:
// it reads the request (unless told not to) and writes the canned bytes.
class RawServer {
 public:
  enum class Then {
    Close,  // close the connection
    Hold,   // go silent, reading until the client lets go
    Ignore  // go silent without reading
  };

  explicit RawServer(std::string answer, Then then = Then::Close, bool readRequest = true)
      : listener_(1) {
    thread_ = std::thread([this, answer = std::move(answer), then, readRequest] {
      Serve(answer, then, readRequest);
    });
  }

  ~RawServer() {
    ::shutdown(listener_.Fd(), SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    }
    changed_.notify_all();
    thread_.join();
  }

  int Port() const { return listener_.Port(); }
  std::string Url(const std::string& target) const { return corvane::Url(Port(), target); }
  std::string Request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // Whether the client closed the connection within a generous bound.
  bool ClientClosed() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return clientClosed_; });
  }

 private:
  void Serve(const std::string& answer, Then then, bool readRequest) {
    const int fd = ::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      connection_ = fd;
    }
    std::string received;
    if (readRequest) received = ReadRequest(fd);
    {
      std::lock_guard lock(mutex_);
      request_ = received;
    }
    for (std::size_t sent = 0; sent < answer.size();) {
      const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (then == Then::Hold) {
      char sink[4096];
      while (::recv(fd, sink, sizeof sink, 0) > 0) {
      }
    }
    std::unique_lock lock(mutex_);
    if (then == Then::Ignore) changed_.wait(lock, [this] { return stopping_; });
    clientClosed_ = true;
    connection_ = -1;
    ::close(fd);
    changed_.notify_all();
  }

  static std::string ReadRequest(int fd) {
    std::string data;
    std::size_t expected = std::string::npos;
    char buffer[4096];
    while (expected == std::string::npos || data.size() < expected) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      const auto headEnd = data.find("\r\n\r\n");
      if (expected == std::string::npos && headEnd != std::string::npos) {
        std::string head = data.substr(0, headEnd);
        std::transform(head.begin(), head.end(), head.begin(), ::tolower);
        const auto field = head.find("\r\ncontent-length:");
        expected =
            headEnd + 4 + (field == std::string::npos ? 0 : std::stoul(head.substr(field + 17)));
      }
    }
    return data;
  }

  LoopbackSocket listener_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int connection_ = -1;
  bool clientClosed_ = false;
  bool stopping_ = false;
  std::string request_;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  return LoopbackSocket(-1).Port();
}

// A listener whose queue one waiting connection fills, so that the kernel
// leaves any further connection attempt unanswered.
class FullListener {
 public:
  FullListener() : listener_(0), filler_(-1) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener_.Port()));
    if (::connect(filler_.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error(std::string("filler: ") + std::strerror(errno));
    }
  }
  int Port() const { return listener_.Port(); }

 private:
  LoopbackSocket listener_;
  LoopbackSocket filler_;
};

// A large body made up on the fly, so nothing but Read can deliver it.
class PatternStream : public TStream {
 public:
  explicit PatternStream(std::int64_t size, std::int64_t readable = -1)
      : size_(size), readable_(readable < 0 ? size : readable) {}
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
  void Write(const void*, std::size_t) override { throw EStreamError("read-only"); }

 private:
  std::int64_t size_;
  std::int64_t readable_;
  std::int64_t position_ = 0;
};

TEST(HttpAnswer, PostFormReturnsTheBodyByteForByte) {
  RecordingServer server;
  TIdHTTP http;
  EXPECT_EQ(http.PostForm(server.Url("/services/rest/?method=x")), RecordingServer::Body());
}

TEST(HttpAnswer, PostStreamWritesTheBodyIntoAnswer) {
  RecordingServer server;
  TIdHTTP http;
  TMemoryStream body;
  std::string answer = "left over";
  http.PostStream(server.Url("/upload"), body, answer);
  EXPECT_EQ(answer, RecordingServer::Body());
}

TEST(HttpAnswer, RawAnswersArriveUndecoded) {
  const std::string gzipped =
      Bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x04\x00\x43\xbe\xb7\xe8\x01\x00\x00\x00");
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RecordingServer server;
    TIdHTTP http;
    try {
      http.PostForm(server.Url("/status/" + std::to_string(c.code)));
      ADD_FAILURE() << "no exception";
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_STREQ(e.what(), c.statusLine);
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.ErrorMessage(), "answer to " + std::to_string(c.code));
    }
    EXPECT_EQ(server.Requests().size(), 1u) << "redirect followed";
  }
}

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
    RawServer server(c.answer);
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

TEST(HttpFailure, BrokenOrSilentServersRaiseSocketErrors) {
  using Then = RawServer::Then;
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
      {"plain answer to https", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Then::Close,
       "Could not connect securely to ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer, c.then, !c.https);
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
  RawServer server("", RawServer::Then::Ignore, false);
  TIdHTTP http;
  http.StallTimeout = 300ms;
  PatternStream body(64 << 20);
  std::string answer;
  try {
    http.PostStream(server.Url("/"), body, answer);
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_THAT(e.what(), StartsWith("Could not send to " + HostPort(server.Port()) + ": "));
  }
}

TEST(HttpFailure, CallbackAndStreamFailuresPassThrough) {
  struct Stop {};
  RecordingServer server;
  {
    TIdHTTP http;
    http.OnWork = [](std::uint64_t, std::uint64_t) { throw Stop{}; };
    PatternStream body(1000);
    std::string answer;
    EXPECT_THROW(http.PostStream(server.Url("/"), body, answer), Stop);
  }
  {
    TIdHTTP http;
    PatternStream body(1000, 600);
    std::string answer;
    EXPECT_THROW(http.PostStream(server.Url("/"), body, answer), EStreamError);
  }
}

TEST(HttpFailure, MalformedUrlsRaiseTheGeneralExceptionWithoutTheQuery) {
  TIdHTTP http;
  for (const std::string url : {"127.0.0.1/services/rest/", "ftp://127.0.0.1/x", "http:///path"}) {
    SCOPED_TRACE(url);
    try {
      // The query of a signed call carries the auth token.
      http.PostForm(url + "?method=m&auth_token=72157-SECRET");
      ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError&) {
      ADD_FAILURE() << "reported as a transfer failure";
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr("\"" + url + "\""));
      EXPECT_THAT(e.what(), Not(HasSubstr("SECRET")));
    }
  }
}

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
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    TIdHTTP http;
    http.PostForm(server.Url(c.urlTail));
    const std::string request = server.Request();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST " + c.target + " HTTP/1.0");
    EXPECT_THAT(request, HasSubstr("\r\nHost: " + HostPort(server.Port()) + "\r\n"));
  }
}

TEST(HttpRequest, PostFormSendsAnEmptyHttp10Post) {
  RecordingServer server;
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
  EXPECT_NE(requests[0].RemotePort, requests[1].RemotePort) << "connection reused";
}

TEST(HttpRequest, ConnectionIsClosedAfterTheAnswer) {
  RawServer server("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok",
                   RawServer::Then::Hold);
  TIdHTTP http;
  EXPECT_EQ(http.PostForm(server.Url("/")), "ok");
  EXPECT_TRUE(server.ClientClosed());
}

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
    RecordingServer server;
    TIdHTTP http;
    http.Request.ContentType = c.given;
    http.PostForm(server.Url("/"));
    EXPECT_EQ(server.Only().Header("Content-Type"), c.sent);
    EXPECT_EQ(http.Request.ContentType, c.sent);
  }
}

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
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    TMemoryStream body;
    body.WriteText("skipped" + payload);
    body.SetPosition(c.position);
    TIdHTTP http;
    http.Request.ContentType = c.contentType;
    std::string answer;
    http.PostStream(server.Url("/services/upload/"), body, answer);
    EXPECT_EQ(answer, "done");
    const auto request = ParseRaw(server.Request());
    EXPECT_EQ(request.Version, "HTTP/1.0");
    EXPECT_EQ(request.Header("Content-Type"), c.sent);
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(request.Body, c.body);
    EXPECT_EQ(http.Request.ContentType, c.contentType);
  }
}

TEST(HttpRequest, LargeBodyStreamsWithProgressUpToTheTotal) {
  constexpr std::int64_t size = 24 << 20;
  RecordingServer server;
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
  for (std::int64_t i = 0; i < size; ++i) mismatches += received[i] != PatternStream::At(i);
  EXPECT_EQ(mismatches, 0);

  ASSERT_FALSE(work.empty());
  EXPECT_EQ(work.back().first, static_cast<std::uint64_t>(size));
  EXPECT_TRUE(std::is_sorted(work.begin(), work.end()));
  EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](const auto& w) {
    return w.second == static_cast<std::uint64_t>(size);
  }));
}

}  // namespace
}  // namespace corvane
