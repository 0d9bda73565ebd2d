#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// Length of the well-formed UTF-8 sequence at the start of text (lead byte
// 0x80 or above) and its code point; 0 when it is invalid or cut off.
inline std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[0]);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
    code = (code << 6) | (c & 0x3F);
  }
  return length;
}

// True when [p, end) is well-formed UTF-8 throughout, as DecodeUtf8 reads it.
inline bool IsWellFormedUtf8(const char* p, const char* end) {
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    char32_t code;
    const std::size_t length =
        DecodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), code);
    if (!length) return false;
    p += length;
  }
  return true;
}

}  // namespace corvane
