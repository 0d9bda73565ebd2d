#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The request signature: the MD5 hex digest of SharedSecret followed by the
// entries (name directly followed by value), each entry compared whole and
// without regard to ASCII letter case.
std::string SignEntries(std::string_view SharedSecret, std::vector<std::string> Entries);

}  // namespace corvane
