#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Sandbox.h"

namespace corvane::sandbox {

// Every request to the three endpoints, for tests and for people watching.
class TCallLog {
 public:
  void Add(TCallRecord Record);
  std::vector<TCallRecord> All() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<TCallRecord> records_;
};

// [{"endpoint": .., "method": .., "params": [{"name": .., "value": ..}], "signed": .., "scheme":
// ..,
//   "http_version": .., "content_type": .., "body_size": .., "target": ..}, ...]
// Bytes that are not UTF-8 come out as U+FFFD.
std::string CallsToJson(const std::vector<TCallRecord>& Records);

}  // namespace corvane::sandbox
