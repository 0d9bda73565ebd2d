#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Sandbox.h"

// A sandbox run in the foreground, as corvane-sandbox and `corvane sandbox`
// both run it: one set of options, one port parser, one set of messages.
namespace corvane::sandbox {

struct TForegroundOption {
  const char* Name;   // "--port"
  const char* Value;  // placeholder of the value; null for a switch
  const char* Help;
  // Raises std::invalid_argument for a value it refuses.
  std::function<void(TOptions&, const std::string&)> Set;
};
const std::vector<TForegroundOption>& ForegroundOptions();

// A port from 0 to 65535 in decimal; raises std::invalid_argument naming --port.
int ParsePort(const std::string& Text);

// The largest original --photo-bytes and --video-bytes make: 16 GiB.
constexpr std::uint64_t kMaxMediaBytes = std::uint64_t{16} << 30;
// A decimal number from Min to Max; raises std::invalid_argument naming Option.
std::uint64_t ParseCount(const std::string& Option, const std::string& Text, std::uint64_t Max,
                         std::uint64_t Min = 0);

// Serves until SIGINT or SIGTERM: the three endpoint URLs on Out, one a line,
// then the demo application's credentials on Err after Prefix. Raises what
// TSandbox raises.
void RunInForeground(const TOptions& Options, std::ostream& Out, std::ostream& Err,
                     std::string_view Prefix);

}  // namespace corvane::sandbox
