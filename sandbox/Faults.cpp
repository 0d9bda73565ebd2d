#include "Faults.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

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
};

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
  fault.Count = node.value("count", fault.Count);
  fault.DelayMs = node.value("delay_ms", fault.DelayMs);
  fault.Status = node.value("status", fault.Status);
  fault.Body = node.value("body", fault.Body);
  fault.Location = node.value("location", fault.Location);
  fault.HugeBytes = node.value("huge_bytes", fault.HugeBytes);
  if (fault.Status < 100 || fault.Status > 999) throw std::invalid_argument("bad status");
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

std::optional<TFault> TFaultList::Take(std::string_view Method) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->Method.empty() && it->Method != Method) continue;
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
