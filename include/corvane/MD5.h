#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <corvane/Export.h>

namespace corvane {

using TMd5Digest = std::array<std::uint8_t, 16>;

// The RFC 1321 digest of the bytes of text.
CORVANE_API TMd5Digest Md5Digest(std::string_view text);
// 32 lower-case hexadecimal digits, high half of each byte first.
CORVANE_API std::string Md5Hex(const TMd5Digest& digest);

}  // namespace corvane
