// The number reader against std::from_chars on the same grammar.
#include <corvane/FlickrXml.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "FuzzInput.h"

namespace {

// Leading blanks, a sign, "$" or "0x"/"0X" for hexadecimal, then digits only;
// anything else, or a value outside 32 bits, is -1.
std::int32_t Expected(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars takes a sign of its own; the grammar allows only one.
  if (text.empty() || text.front() == '-' || text.front() == '+') return -1;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return -1;
  const std::uint64_t limit =
      std::uint64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  if (magnitude > limit) return -1;
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  corvane::fuzz::Check(corvane::ReadInt(text) == Expected(text), "ReadInt differs from from_chars");
  return 0;
}
