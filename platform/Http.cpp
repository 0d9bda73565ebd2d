#include <corvane/Http.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

class CurlGlobal {
 public:
  CurlGlobal() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw Exception("Cannot initialise libcurl");
    }
  }
  ~CurlGlobal() { curl_global_cleanup(); }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

// A function-local static is initialised exactly once even when several
// threads get here first at the same time.
void InitCurlOnce() {
  static const CurlGlobal global;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

void AppendHeader(HeaderList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) throw std::bad_alloc();
  (void)list.release();
  list.reset(head);
}

template <typename T>
void SetOption(CURL* handle, CURLoption option, T value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
    throw Exception("Cannot set up the HTTP request");
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

struct SplitUrl {
  std::string Base;    // scheme and authority, for curl to connect to
  std::string Target;  // sent on the request line as it is
  std::string HostPort;
  bool Https = false;
};

// The query may carry an auth token, so messages quote the URL without it.
std::string QuotedWithoutQuery(const std::string& url) {
  return "\"" + url.substr(0, url.find_first_of("?#")) + "\"";
}

SplitUrl Split(const std::string& url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) throw Exception("Invalid URL " + QuotedWithoutQuery(url));
  const std::string scheme = url.substr(0, schemeEnd);
  const bool https = EqualsNoCase(scheme, "https");
  if (!https && !EqualsNoCase(scheme, "http")) {
    throw Exception("Unsupported protocol in URL " + QuotedWithoutQuery(url));
  }
  const auto authorityStart = schemeEnd + 3;
  const auto authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  const std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  std::string hostPort = authority.substr(authority.rfind('@') + 1);
  if (hostPort.empty()) throw Exception("Invalid URL " + QuotedWithoutQuery(url));
  const auto colon = hostPort.rfind(':');
  const auto bracket = hostPort.rfind(']');  // an IPv6 literal holds colons too
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
    hostPort += https ? ":443" : ":80";
  }
  std::string target = url.substr(authorityEnd);
  if (target.empty() || target.front() != '/') target.insert(0, "/");
  return {scheme + "://" + authority + "/", std::move(target), std::move(hostPort), https};
}

// State shared with curl's callbacks for one request. Exceptions must not
// unwind through curl, so callbacks park them here and make curl stop.
struct Transfer {
  TStream* Body = nullptr;
  std::uint64_t BodySize = 0;
  std::uint64_t BodyLeft = 0;
  const std::function<void(std::uint64_t, std::uint64_t)>* OnWork = nullptr;
  std::chrono::milliseconds StallTimeout{};
  std::uint64_t MaxAnswerSize = 0;
  std::string CaFile;

  // A GET's sink; null for a POST, whose answer is kept in Answer.
  THttpSink* Sink = nullptr;
  bool SinkStarted = false;
  std::uint64_t Received = 0;

  std::string Answer;
  THttpHead Head;
  bool Connected = false;
  bool Stalled = false;
  bool TooLarge = false;
  curl_off_t SeenUp = 0;
  curl_off_t SeenDown = 0;
  curl_off_t ReportedUp = -1;
  Clock::time_point LastMove = Clock::now();
  std::exception_ptr Failure;

  void Moved() { LastMove = Clock::now(); }
  // In whole milliseconds, so that a huge StallTimeout cannot overflow.
  std::chrono::milliseconds Idle() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - LastMove);
  }
  // How long to wait for the sockets before checking for a stall again.
  int PollMillis() const {
    if (!Connected) return 1000;
    const auto left = StallTimeout - Idle();
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, 1000));
  }
  // A success answer of a GET streams to its sink; everything else is
  // collected, up to MaxAnswerSize.
  bool ToSink() const { return Sink != nullptr && Head.Status >= 200 && Head.Status <= 299; }
  void Report(curl_off_t sent) {
    if (OnWork == nullptr || !*OnWork || sent == ReportedUp) return;
    ReportedUp = sent;
    (*OnWork)(static_cast<std::uint64_t>(sent), BodySize);
  }
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    const auto want = static_cast<size_t>(std::min<std::uint64_t>(size * count, t.BodyLeft));
    if (want == 0) return 0;
    const size_t got = t.Body->Read(buffer, want);
    if (got == 0) throw EStreamError("Stream read error");
    t.BodyLeft -= got;
    return got;
  } catch (...) {
    t.Failure = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

size_t WriteAnswer(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    if (t.ToSink()) {
      if (!t.SinkStarted) {
        t.SinkStarted = true;
        t.Sink->Start(t.Head);
      }
      t.Sink->Write(data, size * count);
      t.Received += size * count;
      t.Moved();
      return size * count;
    }
    if (size * count > t.MaxAnswerSize - t.Answer.size()) {
      t.TooLarge = true;
      return 0;
    }
    t.Answer.append(data, size * count);
    t.Moved();
    return size * count;
  } catch (...) {
    t.Failure = std::current_exception();
    return 0;
  }
}

// The value of the header field in line when it is named name (lower case),
// blanks trimmed.
std::optional<std::string_view> FieldValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      !EqualsNoCase(line.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  const auto value = line.substr(name.size() + 1);
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  const auto last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

// A whole decimal number, or -1.
std::int64_t Number(std::string_view digits) {
  std::int64_t number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size() && number >= 0 ? number : -1;
}

// "bytes FIRST-LAST/LENGTH", "bytes FIRST-LAST/*" or "bytes */LENGTH".
void ReadContentRange(THttpHead& head) {
  std::string_view value = head.ContentRange;
  if (!value.starts_with("bytes ")) return;
  value.remove_prefix(6);
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return;
  head.CompleteLength = Number(value.substr(slash + 1));
  const auto range = value.substr(0, slash);
  const auto dash = range.find('-');
  if (dash != std::string_view::npos) head.RangeStart = Number(range.substr(0, dash));
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  t.Moved();
  try {
    // Interim answers (100 Continue) and redirects have heads too; the last
    // one wins.
    if (line.starts_with("HTTP/")) {
      const auto end = line.find_last_not_of("\r\n");
      t.Head = THttpHead{};
      t.Head.StatusLine.assign(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
      const auto space = t.Head.StatusLine.find(' ');
      if (space != std::string::npos) {
        t.Head.Status =
            static_cast<int>(Number(std::string_view(t.Head.StatusLine).substr(space + 1, 3)));
      }
      return line.size();
    }
    THttpHead& head = t.Head;
    if (const auto value = FieldValue(line, "retry-after")) head.RetryAfter.assign(*value);
    if (const auto value = FieldValue(line, "content-type")) head.ContentType.assign(*value);
    if (const auto value = FieldValue(line, "content-disposition")) {
      head.ContentDisposition.assign(*value);
    }
    if (const auto value = FieldValue(line, "content-range")) {
      head.ContentRange.assign(*value);
      ReadContentRange(head);
    }
    if (const auto value = FieldValue(line, "content-length")) {
      std::uint64_t announced = 0;
      const auto [end, error] =
          std::from_chars(value->data(), value->data() + value->size(), announced);
      if (error == std::errc() && announced <= static_cast<std::uint64_t>(INT64_MAX)) {
        head.ContentLength = static_cast<std::int64_t>(announced);
      }
      // An announced size over the limit ends the transfer before any body
      // byte arrives; one within it is allocated once instead of grown. A
      // sink takes any size.
      if (!t.ToSink()) {
        if (error == std::errc::result_out_of_range ||
            (error == std::errc() && announced > t.MaxAnswerSize)) {
          t.TooLarge = true;
          return 0;
        }
        if (error == std::errc()) t.Answer.reserve(announced);
      }
    }
  } catch (...) {
    t.Failure = std::current_exception();
    return 0;
  }
  return line.size();
}

int OnConnected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.Connected = true;
  t.Moved();
  return CURL_PREREQFUNC_OK;
}

int Progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  if (up != t.SeenUp || down != t.SeenDown) {
    t.SeenUp = up;
    t.SeenDown = down;
    t.Moved();
  }
  try {
    t.Report(up);
    if (t.Sink != nullptr) t.Sink->Poll();
  } catch (...) {
    t.Failure = std::current_exception();
    return 1;
  }
  // Connecting has its own limit; the stall clock starts once connected.
  if (t.Connected && t.Idle() >= t.StallTimeout) {
    t.Stalled = true;
    return 1;
  }
  return 0;
}

// libcurl's low-speed window is in whole seconds.
long LowSpeedSeconds(std::chrono::milliseconds stall) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(stall).count();
  return static_cast<long>(std::clamp<std::chrono::seconds::rep>(seconds, 1, 1L << 30));
}

// Drives the transfer through a multi handle, since curl_easy_perform only
// calls the progress callback about once a second while nothing moves.
CURLcode Run(CURLM* multi, CURL* easy, const Transfer& t) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    throw Exception("Cannot start the HTTP request");
  }
  struct Detach {
    CURLM* Multi;
    CURL* Easy;
    ~Detach() { curl_multi_remove_handle(Multi, Easy); }
  } const detach{multi, easy};

  for (int running = 1;;) {
    CURLMcode state = curl_multi_perform(multi, &running);
    if (state == CURLM_OK && running != 0) {
      state = curl_multi_poll(multi, nullptr, 0, t.PollMillis(), nullptr);
    }
    if (state == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
    if (state != CURLM_OK) {
      throw Exception(std::string("HTTP request failed: ") + curl_multi_strerror(state));
    }
    if (running == 0) break;
  }
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  throw Exception("HTTP request ended without a result");
}

[[noreturn]] void RaiseTransferError(CURL* handle, CURLcode code, const char* errorBuffer,
                                     const SplitUrl& url, const Transfer& t) {
  const std::string detail = *errorBuffer != '\0' ? errorBuffer : curl_easy_strerror(code);
  const std::string& where = url.HostPort;
  switch (code) {
    case CURLE_OUT_OF_MEMORY:
      throw std::bad_alloc();
    case CURLE_URL_MALFORMAT:
      throw Exception("Invalid URL \"" + url.Base + "\": " + detail);
    case CURLE_ABORTED_BY_CALLBACK:
      if (t.Stalled) {
        const bool sending = static_cast<std::uint64_t>(t.SeenUp) < t.BodySize;
        throw EIdSocketError(
            std::string(sending ? "Could not send to " : "Could not receive from ") + where +
            ": no data moved for " + std::to_string(t.StallTimeout.count()) + " ms");
      }
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      throw EIdSocketError("Could not resolve host " + where + ": " + detail);
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
      throw EIdSocketError(
          "Could not connect to " + where + ": " +
              (osError != 0 ? std::strerror(static_cast<int>(osError)) : detail),
          osError == ECONNREFUSED ? EIdSocketError::skRefused : EIdSocketError::skOther);
    }
    case CURLE_OPERATION_TIMEDOUT:
      // Once connected, only the low-speed limit times out.
      if (t.Connected) {
        const bool sending = static_cast<std::uint64_t>(t.SeenUp) < t.BodySize;
        throw EIdSocketError(
            std::string(sending ? "Could not send to " : "Could not receive from ") + where +
            ": less than 1 byte a second for " + std::to_string(LowSpeedSeconds(t.StallTimeout)) +
            " s");
      }
      throw EIdSocketError("Could not connect to " + where + ": Connection timed out");
    case CURLE_WRITE_ERROR:
      if (t.TooLarge) {
        throw EIdSocketError("Could not receive from " + where + ": the answer is larger than " +
                             std::to_string(t.MaxAnswerSize) + " bytes");
      }
      break;
    case CURLE_PEER_FAILED_VERIFICATION: {
      // The chain is checked first, by OpenSSL, whose codes for a refused
      // chain start at 2; curl's own check of the host name on a trusted chain
      // leaves 0 or 1 (unspecified).
      long chain = 0;
      curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &chain);
      throw EIdSocketError("Could not connect securely to " + where +
                           (chain > 1 ? ": the service's certificate is not trusted ("
                                      : ": the service's certificate does not match the host "
                                        "name (") +
                           detail + ")");
    }
    case CURLE_SSL_CACERT_BADFILE:
      throw EIdSocketError(
          "Could not connect securely to " + where + ": cannot read " +
          (t.CaFile.empty() ? "the system's CA certificates" : "the CA file " + t.CaFile) + " (" +
          detail + ")");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      throw EIdSocketError("Could not connect securely to " + where + ": " + detail);
    case CURLE_SEND_ERROR:
      throw EIdSocketError("Could not send to " + where + ": " + detail, EIdSocketError::skReset);
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      throw EIdSocketError("Could not receive from " + where + ": " + detail,
                           EIdSocketError::skReset);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      throw EIdSocketError("Could not receive from " + where + ": " + detail);
    default:
      break;
  }
  throw EIdSocketError("HTTP request to " + where + " failed: " + detail);
}

}  // namespace

// The easy handle keeps every option that is the same for all requests; the
// multi handle drives it. Callbacks reach the request's state through
// transfer, which each request starts afresh.
class TIdHTTP::TImpl {
 public:
  TImpl() : easy_(curl_easy_init()), multi_(curl_multi_init()) {
    if (!easy_ || !multi_) throw Exception("Cannot create an HTTP request");
    CURL* h = easy_.get();
    SetOption(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    SetOption(h, CURLOPT_NOSIGNAL, 1L);
    SetOption(h, CURLOPT_PATH_AS_IS, 1L);
    SetOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Every request starts as if from a new handle: no TLS session resumed.
    SetOption(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    SetOption(h, CURLOPT_READFUNCTION, &ReadBody);
    SetOption(h, CURLOPT_READDATA, &transfer_);
    SetOption(h, CURLOPT_WRITEFUNCTION, &WriteAnswer);
    SetOption(h, CURLOPT_WRITEDATA, &transfer_);
    SetOption(h, CURLOPT_HEADERFUNCTION, &ReadHeader);
    SetOption(h, CURLOPT_HEADERDATA, &transfer_);
    SetOption(h, CURLOPT_PREREQFUNCTION, &OnConnected);
    SetOption(h, CURLOPT_PREREQDATA, &transfer_);
    SetOption(h, CURLOPT_XFERINFOFUNCTION, &Progress);
    SetOption(h, CURLOPT_XFERINFODATA, &transfer_);
    SetOption(h, CURLOPT_NOPROGRESS, 0L);
    // A server that drips a byte every so often never looks idle.
    SetOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Kept to go back to when CaFile is emptied again.
    char* builtIn = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn != nullptr) {
      builtInCaFile_ = builtIn;
    }
  }

  std::string Post(TIdHTTP& http, const std::string& url, TStream* body) {
    const SplitUrl parts = Begin(http, url);
    Transfer& t = transfer_;
    t.Body = body;
    if (body != nullptr) {
      t.BodySize =
          static_cast<std::uint64_t>(std::max<std::int64_t>(0, body->Size() - body->Position()));
    }
    t.BodyLeft = t.BodySize;
    t.OnWork = &http.OnWork;

    CURL* h = easy_.get();
    SetOption(h, CURLOPT_POST, 1L);
    SetOption(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    SetOption(h, CURLOPT_FRESH_CONNECT, 1L);
    SetOption(h, CURLOPT_FORBID_REUSE, 1L);
    SetOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    SetOption(h, CURLOPT_RANGE, nullptr);
    SetOption(h, CURLOPT_URL, parts.Base.c_str());
    SetOption(h, CURLOPT_REQUEST_TARGET, parts.Target.c_str());
    SetOption(h, CURLOPT_HTTPHEADER, Headers(http.Request.ContentType));
    SetOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.BodySize));

    Perform(parts);
    curl_off_t sent = 0;
    if (curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK) t.Report(sent);
    return std::move(t.Answer);
  }

  THttpHead Get(TIdHTTP& http, const std::string& url, THttpSink& sink, std::uint64_t from) {
    const SplitUrl parts = Begin(http, url);
    Transfer& t = transfer_;
    t.Sink = &sink;
    const std::string range = from > 0 ? std::to_string(from) + "-" : std::string();

    CURL* h = easy_.get();
    SetOption(h, CURLOPT_HTTPGET, 1L);
    SetOption(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    SetOption(h, CURLOPT_FRESH_CONNECT, 0L);
    SetOption(h, CURLOPT_FORBID_REUSE, 0L);
    SetOption(h, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(h, CURLOPT_MAXREDIRS, 5L);
    SetOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    SetOption(h, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    // A verbatim target would go to every host a redirect names too.
    SetOption(h, CURLOPT_REQUEST_TARGET, nullptr);
    SetOption(h, CURLOPT_URL, url.c_str());
    SetOption(h, CURLOPT_HTTPHEADER, nullptr);

    Perform(parts);
    // A success answer without a body byte still starts its sink.
    if (!t.SinkStarted) {
      t.SinkStarted = true;
      sink.Start(t.Head);
    }
    return t.Head;
  }

  std::uint64_t BodyBytesReceived() const { return transfer_.Received; }
  std::uint64_t BodyBytesSent() const { return transfer_.BodySize - transfer_.BodyLeft; }

 private:
  // Starts a request afresh: the transfer state and the options every
  // request sets from the client's fields.
  SplitUrl Begin(TIdHTTP& http, const std::string& url) {
    transfer_ = Transfer{};
    SplitUrl parts = Split(url);
    Transfer& t = transfer_;
    t.StallTimeout = http.StallTimeout;
    t.MaxAnswerSize = http.MaxAnswerSize;
    t.CaFile = http.CaFile;
    errorBuffer_[0] = '\0';

    CURL* h = easy_.get();
    // A plain-http proxy would need an absolute target, which the verbatim
    // request line rules out; https passes a proxy through a tunnel unchanged
    // (null: the proxy the environment names, if any).
    SetOption(h, CURLOPT_PROXY, parts.Https ? nullptr : "");
    SetOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(http.ConnectTimeout.count()));
    SetOption(h, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds(http.StallTimeout));
    const std::string& caFile = http.CaFile.empty() ? builtInCaFile_ : http.CaFile;
    SetOption(h, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str());
    return parts;
  }

  // Runs the request set up and raises what failed: the transfer, or an
  // answer outside 200-299.
  void Perform(const SplitUrl& parts) {
    Transfer& t = transfer_;
    CURL* h = easy_.get();
    const CURLcode code = Run(multi_.get(), h, t);
    if (t.Failure) std::rethrow_exception(t.Failure);
    if (code != CURLE_OK) RaiseTransferError(h, code, errorBuffer_, parts, t);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      const std::string line =
          t.Head.StatusLine.empty() ? "HTTP " + std::to_string(status) : t.Head.StatusLine;
      throw EIdHTTPProtocolException(line, static_cast<int>(status), std::move(t.Answer),
                                     std::move(t.Head.RetryAfter));
    }
  }

  // Built again only when the content type changes.
  curl_slist* Headers(const std::string& contentType) {
    if (!headers_ || contentType != headersContentType_) {
      HeaderList headers;
      AppendHeader(headers, "Expect:");
      // An empty value drops the header instead of letting curl pick a type.
      AppendHeader(headers, contentType.empty() ? "Content-Type:" : "Content-Type: " + contentType);
      headersContentType_ = contentType;
      headers_ = std::move(headers);
    }
    return headers_.get();
  }

  // Declared before the handles, which may still use them while they are freed.
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  Transfer transfer_;
  HeaderList headers_;
  std::string headersContentType_;
  std::string builtInCaFile_;
  EasyHandle easy_;
  MultiHandle multi_;
};

TIdHTTP::TIdHTTP() {
  InitCurlOnce();
}

TIdHTTP::~TIdHTTP() = default;

std::string TIdHTTP::Post(const std::string& url, TStream* body) {
  if (!impl_) impl_ = std::make_unique<TImpl>();
  return impl_->Post(*this, url, body);
}

std::string TIdHTTP::PostForm(const std::string& url) {
  if (Request.ContentType.empty() || EqualsNoCase(Request.ContentType, "text/html")) {
    Request.ContentType = "application/x-www-form-urlencoded";
  }
  return Post(url, nullptr);
}

void TIdHTTP::PostStream(const std::string& url, TStream& body, std::string& answer) {
  answer = Post(url, &body);
}

std::uint64_t TIdHTTP::BodyBytesSent() const {
  return impl_ ? impl_->BodyBytesSent() : 0;
}

THttpHead TIdHTTP::Get(const std::string& url, THttpSink& Sink, std::uint64_t From) {
  if (!impl_) impl_ = std::make_unique<TImpl>();
  return impl_->Get(*this, url, Sink, From);
}

std::uint64_t TIdHTTP::BodyBytesReceived() const {
  return impl_ ? impl_->BodyBytesReceived() : 0;
}

}  // namespace corvane
