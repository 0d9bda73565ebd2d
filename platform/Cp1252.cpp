/*
 * Converts text between UTF-8 and Windows-1252. Utf8ToCp1252 walks the text one character at a
 * time through Utf8CharToCp1252, which decodes each character with DecodeUtf8 and maps it through
 * CodePointToCp1252. Cp1252ToUtf8 maps each byte to a code point, through kHigh or as Latin-1, and
 * encodes it with AppendUtf8. CopyUtf8Char keeps a valid sequence byte for byte.
 */
#include <corvane/Cp1252.h>

#include <array>
#include <cstdint>

#include "Utf8.h"

namespace corvane {

namespace {

constexpr char kMissingChar = '\xBF';
constexpr char32_t kReplacementChar = 0xFFFD;

// Code points of the bytes 0x80 to 0x9F; the rest of the upper half is
// Latin-1. An unassigned byte holds its own number, the C1 control.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void AppendUtf8(std::string& out, char32_t code) {
  // Surrogates and values past U+10FFFF cannot be encoded, so they are written as U+FFFD; 0xD800
  // becomes EF BF BD.
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = kReplacementChar;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // Two-byte form: U+00E9 gives 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char CodePointToCp1252(char32_t code) {
  // ASCII and 0xA0-0xFF keep their byte. A C1 control (0x80-0x9F) fails the table's code > 0xFF
  // test and becomes 0xBF.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    // The unassigned bytes decode to C1 controls but no C1 control encodes to them.
    if (kHigh[i] == code && code > 0xFF) return static_cast<char>(0x80 + i);
  }
  return kMissingChar;
}

std::size_t Utf8CharToCp1252(std::string_view text, char& out) {
  // Precondition: text is not empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    out = static_cast<char>(lead);
    return 1;
  }
  char32_t code = 0;
  const std::size_t length = DecodeUtf8(text, code);
  out = length ? CodePointToCp1252(code) : kMissingChar;
  // A failed decode still consumes one byte, so the loop in Utf8ToCp1252 always advances.
  return length ? length : 1;
}

std::size_t CopyUtf8Char(std::string_view text, std::string& out) {
  if (static_cast<unsigned char>(text[0]) < 0x80) {
    out += text[0];
    return 1;
  }
  char32_t code = 0;
  const std::size_t length = DecodeUtf8(text, code);
  if (!length) {
    // One invalid byte grows the output by three bytes.
    AppendUtf8(out, kReplacementChar);
    return 1;
  }
  out.append(text.substr(0, length));
  return length;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  // Each character yields one byte, so the output never exceeds the input.
  out.reserve(text.size());
  while (!text.empty()) {
    char byte;
    text.remove_prefix(Utf8CharToCp1252(text, byte));
    out += byte;
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      // Byte 0x85 reads kHigh[5].
      AppendUtf8(out, kHigh[byte - 0x80]);
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

}  // namespace corvane
