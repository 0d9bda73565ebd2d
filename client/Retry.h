#pragma once

#include <corvane/Flickr.h>
#include <corvane/Http.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

// Runs Send, which posts one request and returns the answer body, under
// Client's retry policy and pacing: each try is paced, and a failure worth
// another try is waited out and tried again while tries are left. Send must
// build its request anew each time (an OAuth nonce serves once). For an
// upload, no retry follows once a byte of the body went out.
std::string SendWithRetries(TFlickr& Client, bool Upload, const std::function<std::string()>& Send);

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
