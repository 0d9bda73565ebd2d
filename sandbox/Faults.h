#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sandbox.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace corvane::sandbox {

// The faults waiting for requests, first added first used.
class TFaultList {
 public:
  void Add(TFault Fault);
  void Clear();
  // The first fault that applies to a request to Endpoint for Method (empty
  // for the auth and upload endpoints), with its count taken down by one.
  std::optional<TFault> Take(std::string_view Endpoint, std::string_view Method);

 private:
  std::mutex mutex_;
  std::vector<TFault> faults_;
};

// Faults from the JSON body of POST /sandbox/faults: one object or a list.
// {"kind": "delay" | "status" | "close" | "truncate" | "chunked" | "redirect"
//          | "malformed_xml" | "huge" | "truncated_xml" | "store_then_reset",
//  "method": "flickr.people.getInfo", "endpoint": "rest", "count": 1,
//  "delay_ms": 0, "status": 500, "body": "", "retry_after": "", "location": "",
//  "huge_bytes": 8388608}
// Every key but "kind" is optional. Raises std::invalid_argument.
std::vector<TFault> FaultsFromJson(std::string_view Json);

// What applying a fault needs of the server.
struct TFaultContext {
  std::string BaseUrl;              // a redirect without a location goes back to the same target
  std::function<void(int)> WaitMs;  // a pause that ends early when the server stops
};

// The normal answer to a request, written into the response.
using TAnswerFn = std::function<void(httplib::Response&)>;

// Answers Req through Fault instead of through Answer alone.
void ApplyFault(const TFault& Fault, const httplib::Request& Req, httplib::Response& Res,
                const TAnswerFn& Answer, const TFaultContext& Context);

}  // namespace corvane::sandbox
