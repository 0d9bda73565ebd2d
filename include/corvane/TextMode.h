#pragma once

#include <cstdint>

namespace corvane {

// What becomes of the UTF-8 text of a document that declares UTF-8 (or no
// encoding): how text parts, CDATA sections and attribute values reach the
// reader.
enum TTextMode : std::uint8_t {
  // Converted to Windows-1252; a character the code page lacks, and each byte
  // that is not part of valid UTF-8, becomes 0xBF ("¿").
  tmCp1252,
  // Kept as UTF-8, byte for byte; each byte that is not part of valid UTF-8
  // becomes U+FFFD, so the reader always gets valid UTF-8.
  tmUtf8,
};

}  // namespace corvane
