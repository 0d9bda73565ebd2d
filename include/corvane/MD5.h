#pragma once

#include <corvane/Export.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

using TMd5Digest = std::array<std::uint8_t, 16>;

// The RFC 1321 digest of the bytes of text.
CORVANE_API TMd5Digest Md5Digest(std::string_view text);
// 32 lower-case hexadecimal digits, high half of each byte first.
CORVANE_API std::string Md5Hex(const TMd5Digest& digest);

// The RFC 1321 digest of bytes that arrive in pieces, such as a file read a
// block at a time: Update with each piece in order, then Final once.
class CORVANE_API TMd5 {
 public:
  void Update(std::string_view bytes);
  // The digest of everything given; the object then starts over, empty.
  TMd5Digest Final();

 private:
  std::array<std::uint32_t, 4> state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::array<unsigned char, 64> block_{};
  std::uint64_t size_ = 0;  // bytes given so far
};

}  // namespace corvane
