#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Sandbox.h"

namespace corvane::sandbox {

// Appends Name and Value to Record's parameters, the value cut to
// kLoggedValueBytes and its whole size noted.
void AddLoggedParam(TCallRecord& Record, std::string_view Name, std::string_view Value);

// The latest requests to the three endpoints, for tests and for people watching.
class TCallLog {
 public:
  // Limit: how many calls it keeps; the oldest go first.
  explicit TCallLog(std::size_t Limit) : limit_(Limit) {}
  void Add(TCallRecord Record);
  std::vector<TCallRecord> All() const;
  void Clear();

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::deque<TCallRecord> records_;
};

// [{"endpoint": .., "method": .., "params": [{"name": .., "value": .., "size": ..}], "signed": ..,
//   "http_version": .., "content_type": .., "body_size": .., "target": ..}, ...]
// Bytes that are not UTF-8 come out as U+FFFD.
std::string CallsToJson(const std::vector<TCallRecord>& Records);

}  // namespace corvane::sandbox
