#include "Sandbox.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "CallLog.h"
#include "Faults.h"
#include "Multipart.h"
#include "OAuth.h"
#include "Service.h"
#include "TlsIdentity.h"

namespace corvane::sandbox {

namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";
// Where the pre-routing step keeps a form's content type (see HoldBackBody).
constexpr const char* kHeldContentType = "X-Corvane-Sandbox-Content-Type";
constexpr std::size_t kMaxBody = std::size_t{256} << 20;

// A worker for each connection, reused once idle, up to a bound: httplib
// times out only a silent connection, so one that sends a byte a second
// holds its worker for as long as it likes, and a fixed pool of them would
// leave nobody to answer the others.
class TGrowingPool : public httplib::TaskQueue {
 public:
  explicit TGrowingPool(std::size_t max) : max_(max) {}

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && workers_.size() < max_) {
      workers_.emplace_back([this] { Work(); });
    } else {
      ready_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string ContentTypeOf(const httplib::Request& req) {
  return req.has_header(kHeldContentType) ? req.get_header_value(kHeldContentType)
                                          : req.get_header_value("Content-Type");
}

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

TParams RequestParams(const httplib::Request& req) {
  TParams params;
  const auto query = req.target.find('?');
  if (query != std::string::npos) ParseForm(std::string_view(req.target).substr(query + 1), params);
  if (StartsWithNoCase(ContentTypeOf(req), "application/x-www-form-urlencoded")) {
    ParseForm(req.body, params);
  }
  return params;
}

// What an OAuth signature covers: the method, and the URL as the client
// addressed it (its Host header), in lower case and without the scheme's own port.
TOAuthRequest SignedRequest(const httplib::Request& req, bool tls) {
  std::string host = req.get_header_value("Host");
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string defaultPort = tls ? ":443" : ":80";
  if (host.ends_with(defaultPort)) host.resize(host.size() - defaultPort.size());
  return {req.method, (tls ? "https://" : "http://") + host + req.path};
}

// The server: plain, or https with a certificate of a CA made for it, whose
// certificate goes to caPem.
std::unique_ptr<httplib::Server> NewServer(const TOptions& options, std::string& caPem) {
  if (!options.Tls) return std::make_unique<httplib::Server>();
  std::vector<std::string> names = options.TlsNames;
  if (names.empty()) {
    names = {options.Host};
    for (const char* name : {"127.0.0.1", "localhost"}) {
      if (options.Host != name) names.emplace_back(name);
    }
  }
  const TTlsIdentity identity = MakeTlsIdentity(names);
  // The server takes references of its own to the certificate and key.
  auto server =
      std::make_unique<httplib::SSLServer>(identity.Certificate.get(), identity.Key.get());
  if (!server->is_valid()) throw std::runtime_error("cannot set up TLS with the test certificate");
  caPem = identity.CaPem;
  return server;
}

// httplib does not hand out a connection's socket; find it by its two ends.
void CloseConnection(const httplib::Request& req) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  auto portOf = [](const sockaddr_storage& address) -> int {
    if (address.ss_family == AF_INET) {
      return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
      return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
  };
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  ::closedir(dir);
}

// A well-formed answer of exactly Size bytes: Answer with filler elements
// before its closing tag, made as they are sent so that no copy is held.
void SendHuge(httplib::Response& res, std::string answer, std::size_t size) {
  const std::string closing = "</rsp>\n";
  if (size <= answer.size() || answer.size() < closing.size() ||
      answer.compare(answer.size() - closing.size(), closing.size(), closing) != 0) {
    res.set_content(answer, kXml);
    return;
  }
  const std::string head = answer.substr(0, answer.size() - closing.size());
  const std::size_t filler = size - answer.size();
  std::string line = "\t<padding>";
  line += std::string(100 - line.size() - 12, 'x');
  line += "</padding>\n";
  const std::size_t whole = filler - filler % line.size();
  res.set_content_provider(
      size, kXml,
      [head, closing, line, filler, whole](std::size_t offset, std::size_t length,
                                           httplib::DataSink& sink) {
        std::string chunk;
        const std::size_t end = offset + std::min<std::size_t>(length, 64 * 1024);
        for (std::size_t at = offset; at < end;) {
          if (at < head.size()) {
            const auto n = std::min(end, head.size()) - at;
            chunk.append(head, at, n);
            at += n;
          } else if (at < head.size() + filler) {
            const std::size_t in = at - head.size();
            if (in < whole) {
              const std::size_t n = std::min(end - at, line.size() - in % line.size());
              chunk.append(line, in % line.size(), n);
              at += n;
            } else {
              const std::size_t n = std::min(end, head.size() + filler) - at;
              chunk.append(n, ' ');
              at += n;
            }
          } else {
            const std::size_t in = at - head.size() - filler;
            const auto n = std::min(end - at, closing.size() - in);
            chunk.append(closing, in, n);
            at += n;
          }
        }
        return sink.write(chunk.data(), chunk.size());
      });
}

// Logs a parameter, its value cut: the first "method" names a REST call, as
// the service reads it, and any "api_sig" makes the call a signed one.
void AddParam(TCallRecord& record, std::string_view name, std::string_view value) {
  if (name == "method" && record.Endpoint == "rest" && !FindParam(record.Params, "method")) {
    record.Method = value.substr(0, kLoggedValueBytes);
  }
  if (name == "api_sig" || name == "oauth_signature") {
    record.Signed = true;
    // An OAuth signature names the scheme even beside a stray api_sig.
    if (record.Scheme != "oauth") record.Scheme = name == "api_sig" ? "legacy" : "oauth";
  }
  AddLoggedParam(record, name, value);
}

}  // namespace

class TSandbox::TImpl {
 public:
  explicit TImpl(const TOptions& options);
  ~TImpl();

  TOptions options;
  int port = 0;
  std::string baseUrl;
  std::string caPem;  // the test CA's certificate, with Tls
  std::unique_ptr<TService> service;
  std::unique_ptr<TCallLog> log;
  TFaultList faults;

 private:
  using TAnswerFn = std::function<void(httplib::Response&)>;

  void Routes();
  // Logs the request, then answers it through the next fault, if one applies,
  // or through Answer.
  void Serve(const httplib::Request& req, httplib::Response& res, TCallRecord record,
             const TAnswerFn& answer);
  void ServeRest(const httplib::Request& req, httplib::Response& res);
  void ServeAuth(const httplib::Request& req, httplib::Response& res);
  void ServeUpload(const httplib::Request& req, httplib::Response& res);
  void ServeOAuth(const httplib::Request& req, httplib::Response& res);
  TCallRecord Record(const httplib::Request& req, std::string endpoint, const TParams& params);
  void Wait(int ms);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listenEnded_ = false;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

TSandbox::TImpl::TImpl(const TOptions& given) : options(given), server_(NewServer(options, caPem)) {
  if (!IsLoopback(options.Host) && !options.AllowRemote) {
    throw std::invalid_argument("the sandbox listens on loopback only; " + options.Host +
                                " needs AllowRemote");
  }
  TDataSet data = options.DataFile.empty() ? DefaultDataSet() : LoadDataSet(options.DataFile);

  // A client that goes away mid-answer must not end the process.
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    ::signal(SIGPIPE, SIG_IGN);
  }

  server_->new_task_queue = [] { return new TGrowingPool(256); };
  server_->set_keep_alive_timeout(1);
  server_->set_payload_max_length(kMaxBody);
  // httplib's default adds SO_REUSEPORT, which would let a second sandbox
  // share a busy port silently instead of failing.
  server_->set_socket_options([](int sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (options.Port == 0) {
    port = server_->bind_to_any_port(options.Host);
  } else {
    port = server_->bind_to_port(options.Host, options.Port) ? options.Port : -1;
  }
  if (port <= 0) {
    throw std::runtime_error("cannot listen on " + options.Host + ":" +
                             std::to_string(options.Port));
  }
  const bool ipv6 = options.Host.find(':') != std::string::npos;
  baseUrl = (options.Tls ? "https://" : "http://") +
            (ipv6 ? "[" + options.Host + "]" : options.Host) + ":" + std::to_string(port);
  log = std::make_unique<TCallLog>(static_cast<std::size_t>(data.CallLogLimit));
  service = std::make_unique<TService>(std::move(data), options.LoginAs, baseUrl);
  Routes();
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listenEnded_ = true;
  });
  // stop() only ends a server that is already running.
  while (!server_->is_running() && !listenEnded_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TSandbox::TImpl::~TImpl() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_->stop();
  thread_.join();
}

void TSandbox::TImpl::Wait(int ms) {
  std::unique_lock lock(stopMutex_);
  stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

TCallRecord TSandbox::TImpl::Record(const httplib::Request& req, std::string endpoint,
                                    const TParams& params) {
  TCallRecord record;
  record.Endpoint = std::move(endpoint);
  record.HttpVersion = req.version;
  record.ContentType = ContentTypeOf(req);
  record.BodySize = req.body.size();
  record.Target = req.target;
  for (const auto& [name, value] : params) AddParam(record, name, value);
  return record;
}

void TSandbox::TImpl::Serve(const httplib::Request& req, httplib::Response& res, TCallRecord record,
                            const TAnswerFn& answer) {
  const std::string method = record.Method;
  const std::string endpoint = record.Endpoint;
  log->Add(std::move(record));
  const auto fault = faults.Take(endpoint, method);
  if (!fault) {
    answer(res);
    return;
  }
  switch (fault->Kind) {
    case TFault::TKind::Delay:
      Wait(fault->DelayMs);
      answer(res);
      break;
    case TFault::TKind::Status:
      res.status = fault->Status;
      res.set_content(fault->Body,
                      fault->Body.rfind('<', 0) == 0 ? kXml : "text/plain; charset=utf-8");
      if (!fault->RetryAfter.empty()) res.set_header("Retry-After", fault->RetryAfter);
      break;
    case TFault::TKind::Close:
      // httplib finds the connection gone and sends nothing, not even a status line.
      CloseConnection(req);
      break;
    case TFault::TKind::Truncate: {
      answer(res);
      auto body = std::make_shared<std::string>(std::move(res.body));
      res.body.clear();
      res.set_content_provider(body->size(), res.get_header_value("Content-Type"),
                               [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
      break;
    }
    case TFault::TKind::Chunked: {
      answer(res);
      auto body = std::make_shared<std::string>(std::move(res.body));
      res.body.clear();
      res.set_chunked_content_provider(
          res.get_header_value("Content-Type"),
          [body](std::size_t offset, httplib::DataSink& sink) {
            // Three chunks, so that a reader must join them.
            const std::size_t piece = std::max<std::size_t>(1, (body->size() + 2) / 3);
            if (offset < body->size()) {
              sink.write(body->data() + offset, std::min(piece, body->size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
      break;
    }
    case TFault::TKind::Redirect:
      // By default to the same target, so that a client that follows it gets the answer.
      res.set_redirect(fault->Location.empty() ? baseUrl + req.target : fault->Location, 302);
      break;
    case TFault::TKind::MalformedXml:
      res.set_content(
          "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n\t<photos page=\"1\" "
          "<photo id=\"1\n</rsp",
          kXml);
      break;
    case TFault::TKind::Huge:
      answer(res);
      SendHuge(res, std::move(res.body), fault->HugeBytes);
      break;
    case TFault::TKind::TruncatedXml:
      answer(res);
      res.body.resize(res.body.size() / 2);
      break;
  }
}

void TSandbox::TImpl::ServeRest(const httplib::Request& req, httplib::Response& res) {
  const TParams params = RequestParams(req);
  Serve(req, res, Record(req, "rest", params), [&](httplib::Response& out) {
    if (!IsOAuthRequest(params)) {
      out.set_content(service->Rest(params), kXml);
      return;
    }
    const THttpAnswer answer = service->OAuthRest(params, SignedRequest(req, options.Tls));
    out.status = answer.Status;
    out.set_content(answer.Body, answer.ContentType);
  });
}

void TSandbox::TImpl::ServeAuth(const httplib::Request& req, httplib::Response& res) {
  const TParams params = RequestParams(req);
  Serve(req, res, Record(req, "auth", params), [&](httplib::Response& out) {
    const THttpAnswer answer =
        req.method == "POST" ? service->LoginDecision(params) : service->LoginPage(params);
    out.status = answer.Status;
    out.set_content(answer.Body, answer.ContentType);
  });
}

void TSandbox::TImpl::ServeUpload(const httplib::Request& req, httplib::Response& res) {
  TCallRecord record = Record(req, "upload", RequestParams(req));
  std::optional<TMultipartForm> form;
  std::string fault;
  try {
    form = ParseMultipart(ContentTypeOf(req), req.body);
    // Straight into the record, cut: a part of hundreds of megabytes is not copied.
    for (const auto& part : form->Parts) {
      AddParam(record, part.Name, part.FileName ? *part.FileName : part.Body);
    }
  } catch (const EMultipartError& e) {
    fault = e.what();
  }
  Serve(req, res, std::move(record), [&](httplib::Response& out) {
    if (!form) {
      out.status = 400;
      out.set_content("malformed multipart body: " + fault + "\n", "text/plain; charset=utf-8");
      return;
    }
    const THttpAnswer answer = form->Find("oauth_signature")
                                   ? service->OAuthUpload(*form, SignedRequest(req, options.Tls))
                                   : service->Upload(*form);
    out.status = answer.Status;
    out.set_content(answer.Body, answer.ContentType);
  });
}

void TSandbox::TImpl::ServeOAuth(const httplib::Request& req, httplib::Response& res) {
  const TParams params = RequestParams(req);
  TCallRecord record = Record(req, "oauth", params);
  record.Method = req.matches[1];
  Serve(req, res, std::move(record), [&](httplib::Response& out) {
    const std::string endpoint = req.matches[1];
    THttpAnswer answer;
    if (endpoint == "request_token") {
      answer = service->OAuthRequestToken(params, SignedRequest(req, options.Tls));
    } else if (endpoint == "access_token") {
      answer = service->OAuthAccessToken(params, SignedRequest(req, options.Tls));
    } else {
      answer = req.method == "POST" ? service->OAuthAuthorizeDecision(params)
                                    : service->OAuthAuthorizePage(params);
    }
    out.status = answer.Status;
    out.set_content(answer.Body, answer.ContentType);
  });
}

void TSandbox::TImpl::Routes() {
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    NoLengthMeansNoBody(req);
    if (req.path.rfind("/services/", 0) == 0) HoldBackBody(req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto rest = [this](const httplib::Request& req, httplib::Response& res) { ServeRest(req, res); };
  auto auth = [this](const httplib::Request& req, httplib::Response& res) { ServeAuth(req, res); };
  server_->Get("/services/rest/?", rest);
  server_->Post("/services/rest/?", rest);
  server_->Get("/services/auth/?", auth);
  server_->Post("/services/auth/?", auth);
  auto oauth = [this](const httplib::Request& req, httplib::Response& res) {
    ServeOAuth(req, res);
  };
  server_->Get("/services/oauth/(request_token|authorize|access_token)", oauth);
  server_->Post("/services/oauth/(request_token|authorize|access_token)", oauth);
  server_->Post("/services/upload/?", [this](const httplib::Request& req, httplib::Response& res) {
    ServeUpload(req, res);
  });
  server_->Get("/sandbox/calls", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(CallsToJson(log->All()), "application/json");
  });
  server_->Delete("/sandbox/calls", [this](const httplib::Request&, httplib::Response& res) {
    log->Clear();
    res.status = 204;
  });
  server_->Post("/sandbox/faults", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const auto added = FaultsFromJson(req.body);
      for (const auto& fault : added) faults.Add(fault);
      res.set_content("{\"added\": " + std::to_string(added.size()) + "}\n", "application/json");
    } catch (const std::invalid_argument& e) {
      res.status = 400;
      res.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
    }
  });
  server_->Delete("/sandbox/faults", [this](const httplib::Request&, httplib::Response& res) {
    faults.Clear();
    res.status = 204;
  });
}

TSandbox::TSandbox(TOptions Options) : impl_(std::make_unique<TImpl>(Options)) {}
TSandbox::~TSandbox() = default;

int TSandbox::Port() const {
  return impl_->port;
}
std::string TSandbox::BaseUrl() const {
  return impl_->baseUrl;
}
std::string TSandbox::RestUrl() const {
  return impl_->baseUrl + "/services/rest/";
}
std::string TSandbox::AuthUrl() const {
  return impl_->baseUrl + "/services/auth/";
}
std::string TSandbox::UploadUrl() const {
  return impl_->baseUrl + "/services/upload/";
}
std::string TSandbox::TlsCaPem() const {
  return impl_->caPem;
}
std::string TSandbox::ApiKey() const {
  return impl_->service->DemoApplication().ApiKey;
}
std::string TSandbox::SharedSecret() const {
  return impl_->service->DemoApplication().SharedSecret;
}
std::string TSandbox::SampleEmail() const {
  return impl_->service->SampleEmail();
}
std::vector<TCallRecord> TSandbox::Calls() const {
  return impl_->log->All();
}
void TSandbox::ClearCalls() {
  impl_->log->Clear();
}
void TSandbox::AddFault(TFault Fault) {
  impl_->faults.Add(std::move(Fault));
}
void TSandbox::ClearFaults() {
  impl_->faults.Clear();
}
std::optional<TSandbox::TUploadedPhoto> TSandbox::Uploaded(const std::string& PhotoId) const {
  return impl_->service->Uploaded(PhotoId);
}
TSandbox::TIssued TSandbox::Issued() const {
  return impl_->service->Issued();
}

}  // namespace corvane::sandbox
