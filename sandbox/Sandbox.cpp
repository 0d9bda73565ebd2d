/*
 * Runs the sandbox as a local HTTP or HTTPS server on a thread of its own, with TSandbox
 * forwarding each call to its TImpl. Construction builds the server, binds it, loads the data set,
 * makes the call log and the TService, registers the routes, and starts listening. Each service
 * request first passes through PrepareRequest, then through a Serve handler. That handler reads
 * its parameters, logs a TCallRecord, and answers through TService or through the next matching
 * fault from the shared TFaultList. Control routes under /sandbox/ read and clear the log, add and
 * clear faults, and replace or delete photos. Destruction wakes any delay waiting in Wait before
 * it stops the server and joins the thread.
 */
#include "Sandbox.h"

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "CallLog.h"
#include "Faults.h"
#include "Generator.h"
#include "MediaHost.h"
#include "Multipart.h"
#include "OAuth.h"
#include "Requests.h"
#include "Service.h"
#include "TlsIdentity.h"
#include "WorkerPool.h"

namespace corvane::sandbox {

namespace {

// The content type of every legacy REST answer; OAuth answers bring their own.
constexpr const char* kXml = "text/xml; charset=utf-8";
// 256 shifted left by 20 is 268,435,456 bytes (256 MiB), the largest body httplib accepts, large
// enough for big uploads.
constexpr std::size_t kMaxBody = std::size_t{256} << 20;

// A control request on one photo: 404 with the reason when it is not there.
void ControlPhoto(httplib::Response& res, const std::function<void()>& change) {
  // Only std::invalid_argument becomes a 404; any other exception from change leaves this
  // function.
  try {
    change();
  } catch (const std::invalid_argument& e) {
    res.status = 404;
    res.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
  }
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The server: plain, or https with a certificate of a CA made for it, whose
// certificate goes to caPem.
std::unique_ptr<httplib::Server> NewServer(const TOptions& options, std::string& caPem) {
  // Without Tls, caPem stays empty, which is what TlsCaPem reports.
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
  // caPem is set only once the server is valid, so a failed setup throws before exposing a CA.
  caPem = identity.CaPem;
  return server;
}

}  // namespace

// The fields are public so TSandbox's forwarding members can reach them directly.
class TSandbox::TImpl {
 public:
  explicit TImpl(const TOptions& options);
  ~TImpl();

  // Members are built in declaration order: options and caPem exist before server_, whose
  // initializer reads options and writes caPem. Moving server_ above them would hand NewServer
  // unbuilt objects.
  TOptions options;
  int port = 0;
  std::string baseUrl;
  std::string caPem;  // the test CA's certificate, with Tls
  std::unique_ptr<TService> service;
  std::unique_ptr<TCallLog> log;
  TFaultList faults;

 private:
  void Routes();
  // Logs the request, then answers it through the next fault, if one applies,
  // or through Answer.
  void Serve(const httplib::Request& req, httplib::Response& res, TCallRecord record,
             const TAnswerFn& answer);
  void ServeRest(const httplib::Request& req, httplib::Response& res);
  void ServeAuth(const httplib::Request& req, httplib::Response& res);
  void ServeUpload(const httplib::Request& req, httplib::Response& res);
  void ServeOAuth(const httplib::Request& req, httplib::Response& res);
  void ServeMedia(const httplib::Request& req, httplib::Response& res);
  void Wait(int ms);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  // Atomic because the listener thread sets it while the constructor's wait loop reads it.
  std::atomic<bool> listenEnded_ = false;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  // Guarded by stopMutex_; once it is true, every Wait returns at once.
  bool stopping_ = false;
};

TSandbox::TImpl::TImpl(const TOptions& given) : options(given), server_(NewServer(options, caPem)) {
  if (!IsLoopback(options.Host) && !options.AllowRemote) {
    throw std::invalid_argument("the sandbox listens on loopback only; " + options.Host +
                                " needs AllowRemote");
  }
  // An empty DataFile selects the built-in data set; in both cases the generated account is added
  // on top.
  TDataSet data = options.DataFile.empty() ? DefaultDataSet() : LoadDataSet(options.DataFile);
  AddGeneratedAccount(data,
                      {options.Photos, options.Videos, options.PhotoBytes, options.VideoBytes});

  // A client that goes away mid-answer must not end the process.
  struct sigaction current {};
  // SIGPIPE is ignored only while it still has its default action, so a handler the program
  // installed stays; the setting applies to the whole process.
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    ::signal(SIGPIPE, SIG_IGN);
  }

  // httplib runs handlers on the queue this factory returns.
  server_->new_task_queue = [] { return new TGrowingPool(256); };
  // Idle keep-alive connections close after one second.
  server_->set_keep_alive_timeout(1);
  server_->set_payload_max_length(kMaxBody);
  // httplib's default adds SO_REUSEPORT, which would let a second sandbox
  // share a busy port silently instead of failing.
  server_->set_socket_options([](int sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Port 0 lets bind_to_any_port pick and return a free port. An explicit port maps success to
  // that port and failure to -1, so both paths meet the single check below.
  if (options.Port == 0) {
    port = server_->bind_to_any_port(options.Host);
  } else {
    port = server_->bind_to_port(options.Host, options.Port) ? options.Port : -1;
  }
  // The message shows the requested port, which is 0 when any port was asked for.
  if (port <= 0) {
    throw std::runtime_error("cannot listen on " + options.Host + ":" +
                             std::to_string(options.Port));
  }
  const bool ipv6 = options.Host.find(':') != std::string::npos;
  baseUrl = (options.Tls ? "https://" : "http://") +
            (ipv6 ? "[" + options.Host + "]" : options.Host) + ":" + std::to_string(port);
  log = std::make_unique<TCallLog>(static_cast<std::size_t>(data.CallLogLimit));
  // The service needs baseUrl, which contains the bound port, so it can only be built after
  // binding.
  service = std::make_unique<TService>(std::move(data), options.LoginAs, baseUrl);
  // Routes are set before listening starts, so no accepted request meets an empty routing table.
  Routes();
  // listenEnded_ also becomes true when listening fails at once, which keeps the wait below from
  // spinning forever.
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
  // Waking delayed handlers first keeps stop() from waiting out a long Delay fault.
  stopped_.notify_all();
  server_->stop();
  // The listener thread runs server_ and this object, so it must end before either is destroyed.
  thread_.join();
}

// The sleep handed to ApplyFault: it lasts up to ms, but ends early once destruction has begun.
void TSandbox::TImpl::Wait(int ms) {
  std::unique_lock lock(stopMutex_);
  stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void TSandbox::TImpl::Serve(const httplib::Request& req, httplib::Response& res, TCallRecord record,
                            const TAnswerFn& answer) {
  // Copied before the record is moved into the log, since the fault lookup needs both.
  const std::string method = record.Method;
  const std::string endpoint = record.Endpoint;
  // The request is logged before any fault applies, so even one answered by closing the connection
  // appears in Calls().
  log->Add(std::move(record));
  const auto fault = faults.Take(endpoint, method);
  if (!fault) {
    answer(res);
    return;
  }
  // ApplyFault receives the normal answer function, for faults that delay, reshape or truncate the
  // usual answer.
  ApplyFault(*fault, req, res, answer, {baseUrl, [this](int ms) { Wait(ms); }});
}

void TSandbox::TImpl::ServeRest(const httplib::Request& req, httplib::Response& res) {
  const TParams params = RequestParams(req);
  Serve(req, res, RecordOf(req, "rest", params), [&](httplib::Response& out) {
    // A legacy call keeps httplib's default status; the OAuth path sets the status and content
    // type the service chose.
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
  Serve(req, res, RecordOf(req, "auth", params), [&](httplib::Response& out) {
    const THttpAnswer answer =
        req.method == "POST" ? service->LoginDecision(params) : service->LoginPage(params);
    out.status = answer.Status;
    out.set_content(answer.Body, answer.ContentType);
  });
}

void TSandbox::TImpl::ServeUpload(const httplib::Request& req, httplib::Response& res) {
  // The record is built from the query before parsing the body, so a malformed multipart body is
  // still logged with its URL parameters.
  TCallRecord record = RecordOf(req, "upload", RequestParams(req));
  std::optional<TMultipartForm> form;
  std::string fault;
  try {
    // ContentTypeOf recovers the content type that PrepareRequest set aside, together with its
    // boundary.
    form = ParseMultipart(ContentTypeOf(req), req.body);
    // Straight into the record, cut: a part of hundreds of megabytes is not copied.
    for (const auto& part : form->Parts) {
      // A file part is logged by its file name rather than its bytes.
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
    // An oauth_signature part selects the OAuth upload path; otherwise the legacy one is used.
    const THttpAnswer answer = form->Find("oauth_signature")
                                   ? service->OAuthUpload(*form, SignedRequest(req, options.Tls))
                                   : service->Upload(*form);
    out.status = answer.Status;
    out.set_content(answer.Body, answer.ContentType);
  });
}

void TSandbox::TImpl::ServeOAuth(const httplib::Request& req, httplib::Response& res) {
  const TParams params = RequestParams(req);
  TCallRecord record = RecordOf(req, "oauth", params);
  // The path's capture names the OAuth endpoint, so "/services/oauth/authorize" logs Method
  // "authorize", and faults can target an OAuth endpoint through their Method.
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

void TSandbox::TImpl::ServeMedia(const httplib::Request& req, httplib::Response& res) {
  // Looked up before any fault applies, so a missing file answers 404 even under a Delay fault.
  const auto file = service->MediaFile(req.path);
  const auto answer = [&](httplib::Response& out, TMediaCut cut) {
    if (!file) {
      out.status = 404;
      out.set_content("Not Found\n", "text/plain; charset=utf-8");
      return;
    }
    AnswerMedia(*file, req, out, cut);
  };
  // Media requests skip Serve: they are logged with no parameters and with an empty service
  // method.
  log->Add(RecordOf(req, "media", {}));
  const auto fault = faults.Take("media", "");
  if (!fault) return answer(res, TMediaCut::None);
  // The faults that change an answer's body change the file's; "huge" has no file to make.
  switch (fault->Kind) {
    case TFault::TKind::Truncate:
      return answer(res, TMediaCut::Reset);
    case TFault::TKind::TruncatedXml:
      return answer(res, TMediaCut::Short);
    case TFault::TKind::Chunked:
      return answer(res, TMediaCut::Chunked);
    case TFault::TKind::Huge:
      return answer(res, TMediaCut::None);
    default:
      ApplyFault(*fault, req, res, [&](httplib::Response& out) { answer(out, TMediaCut::None); },
                 {baseUrl, [this](int ms) { Wait(ms); }});
  }
}

void TSandbox::TImpl::Routes() {
  // Runs on every request before httplib reads the body; returning Unhandled lets normal routing
  // continue.
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    PrepareRequest(req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto rest = [this](const httplib::Request& req, httplib::Response& res) { ServeRest(req, res); };
  auto auth = [this](const httplib::Request& req, httplib::Response& res) { ServeAuth(req, res); };
  // The "/?" makes the trailing slash optional.
  server_->Get("/services/rest/?", rest);
  server_->Post("/services/rest/?", rest);
  server_->Get("/services/auth/?", auth);
  server_->Post("/services/auth/?", auth);
  auto oauth = [this](const httplib::Request& req, httplib::Response& res) {
    ServeOAuth(req, res);
  };
  // Only these three endpoints match; ServeOAuth reads the group as matches[1].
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
  // Any path under /media/ reaches ServeMedia, which answers 404 for a path that names no file.
  server_->Get("/media/.+", [this](const httplib::Request& req, httplib::Response& res) {
    ServeMedia(req, res);
  });
  // The photo id comes from the path; a photo that is not there becomes a 404 through
  // ControlPhoto.
  server_->Post("/sandbox/photos/([^/]+)/replace",
                [this](const httplib::Request& req, httplib::Response& res) {
                  ControlPhoto(res, [&] {
                    const auto replaced = service->ReplaceOriginal(req.matches[1]);
                    res.set_content(nlohmann::json{{"id", std::string(req.matches[1])},
                                                   {"originalsecret", replaced.OriginalSecret},
                                                   {"lastupdate", replaced.LastUpdate}}
                                            .dump() +
                                        "\n",
                                    "application/json");
                  });
                });
  server_->Delete("/sandbox/photos/([^/]+)",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    ControlPhoto(res, [&] {
                      service->DeletePhoto(req.matches[1]);
                      res.status = 204;
                    });
                  });
  server_->Post("/sandbox/faults", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      // The whole body is parsed before any fault is added, so invalid JSON adds none and answers
      // 400.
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

// These forwarders call the service directly, without HTTP, so they leave no entry in the call
// log.
TSandbox::TReplaced TSandbox::ReplaceOriginal(const std::string& PhotoId) {
  return impl_->service->ReplaceOriginal(PhotoId);
}
void TSandbox::DeletePhoto(const std::string& PhotoId) {
  impl_->service->DeletePhoto(PhotoId);
}
std::string TSandbox::MediaBytes(const std::string& PhotoId, const std::string& Label) const {
  return impl_->service->MediaBytes(PhotoId, Label);
}

// Every setup failure is thrown from here: a non-loopback host, TLS setup, or binding.
TSandbox::TSandbox(TOptions Options) : impl_(std::make_unique<TImpl>(Options)) {}
// Defined here, where TImpl is complete; destruction stops the server and joins its thread.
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
// A copy of the log as it stands at this moment.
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
