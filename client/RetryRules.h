#pragma once

#include <corvane/Http.h>

#include <chrono>
#include <optional>
#include <string>

// What a try's failure says about the next one, for the API calls and the
// media host alike.
namespace corvane {

// The statuses worth another try: 429, 500, 502, 503 and 504.
bool IsRetryableStatus(int Status);
// A Retry-After value's wait: only the delta-seconds form; a date or anything
// else gives none, a number too large to count the longest wait.
std::optional<std::chrono::milliseconds> ParseRetryAfter(const std::string& Value);
// The status line without its protocol version: "503 Service Unavailable".
std::string StatusOf(const EIdHTTPProtocolException& Error);
// A wait as a user reads it, in whole seconds rounded up: "2 s".
std::string Seconds(std::chrono::milliseconds Time);

}  // namespace corvane
