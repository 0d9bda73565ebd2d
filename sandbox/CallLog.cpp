#include "CallLog.h"

#include <nlohmann/json.hpp>

namespace corvane::sandbox {

namespace {

// Enough for any test run; a sandbox left running for days forgets its
// oldest calls instead of growing without end.
constexpr std::size_t kMaxRecords = 100000;

}  // namespace

void TCallLog::Add(TCallRecord Record) {
  std::lock_guard lock(mutex_);
  if (records_.size() >= kMaxRecords) records_.erase(records_.begin());
  records_.push_back(std::move(Record));
}

std::vector<TCallRecord> TCallLog::All() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void TCallLog::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::string CallsToJson(const std::vector<TCallRecord>& Records) {
  auto calls = nlohmann::json::array();
  for (const auto& record : Records) {
    auto params = nlohmann::json::array();
    for (const auto& [name, value] : record.Params) {
      params.push_back({{"name", name}, {"value", value}});
    }
    calls.push_back({{"endpoint", record.Endpoint},
                     {"method", record.Method},
                     {"params", std::move(params)},
                     {"signed", record.Signed},
                     {"scheme", record.Scheme},
                     {"http_version", record.HttpVersion},
                     {"content_type", record.ContentType},
                     {"body_size", record.BodySize},
                     {"target", record.Target}});
  }
  return calls.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace corvane::sandbox
