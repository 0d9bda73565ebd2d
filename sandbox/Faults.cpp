/*
 * Injects faults into sandbox answers. Fault descriptions arrive as JSON, either one object or a
 * list, and are checked field by field into TFault values. A mutex-guarded TFaultList holds them
 * until a request takes the first one that matches its endpoint and method. ApplyFault then
 * produces the altered response, usually by calling Answer first to fill in the normal reply and
 * then delaying, cutting, chunking, inflating or dropping it.
 */
#include "Faults.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace corvane::sandbox {

namespace {

using nlohmann::json;

constexpr const char* kXml = "text/xml; charset=utf-8";

// httplib does not hand out a connection's socket; find it by its two ends.
void CloseConnection(const httplib::Request& req) {
  // The process's open descriptors are listed from /proc/self/fd, and each socket is matched on
  // local and peer port. shutdown is used rather than close, so httplib's own descriptor stays
  // valid while the connection dies.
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
    // Non-numeric entries such as "." read as 0 and are skipped along with the standard streams.
    // Descriptors that are not sockets fail getsockname and are skipped.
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
  // An answer already at least Size long, or one that does not end in the closing tag, is sent
  // unchanged.
  if (size <= answer.size() || answer.size() < closing.size() ||
      answer.compare(answer.size() - closing.size(), closing.size(), closing) != 0) {
    res.set_content(answer, kXml);
    return;
  }
  const std::string head = answer.substr(0, answer.size() - closing.size());
  const std::size_t filler = size - answer.size();
  std::string line = "\t<padding>";
  // Each filler line is 10 + 78 + 11 = 99 bytes. With a 300-byte answer and Size 1000, the filler
  // is 700 bytes: 7 whole lines (693), then 7 spaces before the closing tag.
  line += std::string(100 - line.size() - 12, 'x');
  line += "</padding>\n";
  const std::size_t whole = filler - filler % line.size();
  res.set_content_provider(
      size, kXml,
      [head, closing, line, filler, whole](std::size_t offset, std::size_t length,
                                           httplib::DataSink& sink) {
        std::string chunk;
        // Each call produces at most 64 KiB, so a large Size is never held in memory at once.
        const std::size_t end = offset + std::min<std::size_t>(length, 64 * 1024);
        for (std::size_t at = offset; at < end;) {
          if (at < head.size()) {
            const auto n = std::min(end, head.size()) - at;
            chunk.append(head, at, n);
            at += n;
          } else if (at < head.size() + filler) {
            const std::size_t in = at - head.size();
            if (in < whole) {
              // Copying resumes mid-line at the offset's position within the line, so a chunk
              // boundary can split a line.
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

// The names accepted in a fault's "kind", one for each TFault::TKind.
constexpr std::pair<std::string_view, TFault::TKind> kKinds[] = {
    {"delay", TFault::TKind::Delay},
    {"status", TFault::TKind::Status},
    {"close", TFault::TKind::Close},
    {"truncate", TFault::TKind::Truncate},
    {"chunked", TFault::TKind::Chunked},
    {"redirect", TFault::TKind::Redirect},
    {"malformed_xml", TFault::TKind::MalformedXml},
    {"huge", TFault::TKind::Huge},
    {"truncated_xml", TFault::TKind::TruncatedXml},
    {"store_then_reset", TFault::TKind::StoreThenReset},
};

// The integer at Key, or Fallback when there is none. nlohmann's own
// conversion wraps what does not fit (4294967799 becomes 503) and takes
// 1e20 as whatever the cast makes of it, so both are refused here.
template <typename T>
T Integer(const json& node, const char* key, T fallback) {
  const auto it = node.find(key);
  if (it == node.end()) return fallback;
  const auto refuse = [&] {
    return std::invalid_argument(std::string("\"") + key + "\" must be an integer from " +
                                 std::to_string(std::numeric_limits<T>::min()) + " to " +
                                 std::to_string(std::numeric_limits<T>::max()) + ", not " +
                                 it->dump());
  };
  if (it->is_number_unsigned()) {
    const auto value = it->template get<std::uint64_t>();
    // For an unsigned value only the upper bound can fail; for a signed one, std::in_range checks
    // both ends, so -1 for an unsigned T is refused.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw refuse();
    return static_cast<T>(value);
  }
  if (it->is_number_integer()) {
    const auto value = it->template get<std::int64_t>();
    if (!std::in_range<T>(value)) throw refuse();
    return static_cast<T>(value);
  }
  throw refuse();
}

TFault FaultFromJson(const json& node) {
  if (!node.is_object()) throw std::invalid_argument("a fault must be an object");
  TFault fault;
  // A missing or non-string "kind" throws a json::exception here, which FaultsFromJson rewraps.
  // The range errors below are std::invalid_argument and pass through unwrapped.
  const std::string kind = node.at("kind").get<std::string>();
  bool known = false;
  for (const auto& [name, value] : kKinds) {
    if (name == kind) {
      fault.Kind = value;
      known = true;
    }
  }
  if (!known) throw std::invalid_argument("unknown fault kind \"" + kind + "\"");
  fault.Method = node.value("method", fault.Method);
  fault.Endpoint = node.value("endpoint", fault.Endpoint);
  fault.RetryAfter = node.value("retry_after", fault.RetryAfter);
  fault.Count = Integer(node, "count", fault.Count);
  fault.DelayMs = Integer(node, "delay_ms", fault.DelayMs);
  fault.Status = Integer(node, "status", fault.Status);
  fault.Body = node.value("body", fault.Body);
  fault.Location = node.value("location", fault.Location);
  fault.HugeBytes = Integer(node, "huge_bytes", fault.HugeBytes);
  // Status must have three digits, 100 to 999, even for kinds that never send it.
  if (fault.Status < 100 || fault.Status > 999) throw std::invalid_argument("bad status");
  for (const unsigned char c : fault.RetryAfter) {
    if (c < ' ' || c == 0x7F) throw std::invalid_argument("control byte in retry_after");
  }
  if (fault.DelayMs < 0) throw std::invalid_argument("negative delay_ms");
  if (fault.HugeBytes > (std::size_t{1} << 31))
    throw std::invalid_argument("huge_bytes above 2 GiB");
  return fault;
}

}  // namespace

void TFaultList::Add(TFault Fault) {
  std::lock_guard lock(mutex_);
  // A fault with a count of zero or less is dropped at once.
  if (Fault.Count > 0) faults_.push_back(std::move(Fault));
}

void TFaultList::Clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// Faults are tried in the order they were added, and an empty Method or Endpoint matches any. The
// copy returned still carries the count from before the decrement. The fault is erased when its
// count reaches zero.
std::optional<TFault> TFaultList::Take(std::string_view Endpoint, std::string_view Method) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->Method.empty() && it->Method != Method) continue;
    if (!it->Endpoint.empty() && it->Endpoint != Endpoint) continue;
    TFault fault = *it;
    if (--it->Count <= 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

std::vector<TFault> FaultsFromJson(std::string_view Json) {
  try {
    const json root = json::parse(Json);
    std::vector<TFault> faults;
    if (root.is_array()) {
      for (const auto& node : root) faults.push_back(FaultFromJson(node));
    } else {
      faults.push_back(FaultFromJson(root));
    }
    return faults;
  } catch (const json::exception& e) {
    throw std::invalid_argument(std::string("bad fault description: ") + e.what());
  }
}

void ApplyFault(const TFault& Fault, const httplib::Request& Req, httplib::Response& Res,
                const TAnswerFn& Answer, const TFaultContext& Context) {
  switch (Fault.Kind) {
    case TFault::TKind::Delay:
      Context.WaitMs(Fault.DelayMs);
      Answer(Res);
      break;
    case TFault::TKind::Status:
      Res.status = Fault.Status;
      // A body starting with '<' is labelled as XML, any other as plain text.
      Res.set_content(Fault.Body,
                      Fault.Body.rfind('<', 0) == 0 ? kXml : "text/plain; charset=utf-8");
      if (!Fault.RetryAfter.empty()) Res.set_header("Retry-After", Fault.RetryAfter);
      break;
    case TFault::TKind::Close:
      // httplib finds the connection gone and sends nothing, not even a status line.
      CloseConnection(Req);
      break;
    case TFault::TKind::Truncate: {
      Answer(Res);
      // The full length is declared, but only half the body is written before the provider returns
      // false. The client sees the connection end short of Content-Length.
      auto body = std::make_shared<std::string>(std::move(Res.body));
      Res.body.clear();
      Res.set_content_provider(body->size(), Res.get_header_value("Content-Type"),
                               [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
      break;
    }
    case TFault::TKind::Chunked: {
      Answer(Res);
      auto body = std::make_shared<std::string>(std::move(Res.body));
      Res.body.clear();
      Res.set_chunked_content_provider(
          Res.get_header_value("Content-Type"),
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
      Res.set_redirect(Fault.Location.empty() ? Context.BaseUrl + Req.target : Fault.Location, 302);
      break;
    case TFault::TKind::MalformedXml:
      // A fixed body with an unclosed tag and quote, sent with a normal status.
      Res.set_content(
          "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n\t<photos page=\"1\" "
          "<photo id=\"1\n</rsp",
          kXml);
      break;
    case TFault::TKind::Huge:
      Answer(Res);
      SendHuge(Res, std::move(Res.body), Fault.HugeBytes);
      break;
    case TFault::TKind::TruncatedXml:
      Answer(Res);
      // Unlike Truncate, the halved body is sent with a matching length, so the HTTP is whole and
      // only the XML is cut.
      Res.body.resize(Res.body.size() / 2);
      break;
    case TFault::TKind::StoreThenReset:
      // The service has acted; the client only never learns it.
      Answer(Res);
      CloseConnection(Req);
      break;
  }
}

}  // namespace corvane::sandbox
