#pragma once

#include <string>

namespace corvane::testing {

// The MD5 digest of bytes in lower-case hex, by OpenSSL: an oracle that shares
// no code with the library's or the sandbox's hashing.
std::string OpensslMd5Hex(const std::string& bytes);

}  // namespace corvane::testing
