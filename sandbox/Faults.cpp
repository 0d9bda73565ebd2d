#include "Faults.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace corvane::sandbox {

namespace {

using nlohmann::json;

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
  if (Fault.Count > 0) faults_.push_back(std::move(Fault));
}

void TFaultList::Clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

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

}  // namespace corvane::sandbox
