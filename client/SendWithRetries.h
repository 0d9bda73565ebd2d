#pragma once

#include <corvane/Flickr.h>

#include <functional>
#include <string>

namespace corvane {

// Runs Send, which posts one request and returns the answer body, under
// Client's retry policy and pacing: each try is paced, and a failure worth
// another try is waited out and tried again while tries are left. Send must
// build its request anew each time (an OAuth nonce serves once). For an
// upload, no retry follows once a byte of the body went out.
std::string SendWithRetries(TFlickr& Client, bool Upload, const std::function<std::string()>& Send);

}  // namespace corvane
