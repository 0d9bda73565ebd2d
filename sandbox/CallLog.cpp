/*
 * Keeps a bounded, mutex-guarded log of call records and renders them as JSON. AddLoggedParam
 * stores each parameter value cut to kLoggedValueBytes and keeps its full size in ValueSizes at
 * the same index; CallsToJson pairs the two lists by that index.
 */
#include "CallLog.h"

#include <nlohmann/json.hpp>

namespace corvane::sandbox {

void AddLoggedParam(TCallRecord& Record, std::string_view Name, std::string_view Value) {
  Record.Params.emplace_back(Name, Value.substr(0, kLoggedValueBytes));
  Record.ValueSizes.push_back(Value.size());
}

void TCallLog::Add(TCallRecord Record) {
  std::lock_guard lock(mutex_);
  while (records_.size() >= limit_) records_.pop_front();
  records_.push_back(std::move(Record));
}

std::vector<TCallRecord> TCallLog::All() const {
  std::lock_guard lock(mutex_);
  // Callers get a copy, so they can read it after the lock is released.
  return {records_.begin(), records_.end()};
}

void TCallLog::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

std::string CallsToJson(const std::vector<TCallRecord>& Records) {
  auto calls = nlohmann::json::array();
  for (const auto& record : Records) {
    auto params = nlohmann::json::array();
    for (std::size_t i = 0; i < record.Params.size(); ++i) {
      params.push_back({{"name", record.Params[i].first},
                        {"value", record.Params[i].second},
                        {"size", record.ValueSizes[i]}});
    }
    calls.push_back({{"endpoint", record.Endpoint},
                     {"method", record.Method},
                     {"params", std::move(params)},
                     {"signed", record.Signed},
                     {"http_version", record.HttpVersion},
                     {"content_type", record.ContentType},
                     {"body_size", record.BodySize},
                     {"target", record.Target}});
  }
  // The replace handler swaps invalid UTF-8, such as a character split by value truncation, for a
  // replacement character instead of throwing.
  return calls.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace corvane::sandbox
