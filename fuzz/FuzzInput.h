#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The one entry point every target defines; libFuzzer or the replay program
// calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace corvane::fuzz {

// Cuts one fuzz input into pieces: a byte, a length-prefixed text, the rest.
// Running out of input yields zeros and empty texts, never a failure.
class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // A text of up to 255 bytes, its length in the byte before it.
  std::string_view Text() {
    // The length byte goes first: the order in which a call's arguments are
    // taken is the compiler's, and rest_ shrinks by it.
    const std::size_t declared = Byte();
    const std::size_t length = std::min<std::size_t>(declared, rest_.size());
    const auto text = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return text;
  }
  std::string_view Rest() {
    const auto text = rest_;
    rest_ = {};
    return text;
  }
  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// An invariant of the code under test; a violation aborts, which libFuzzer
// and the replay program both report with the input that caused it.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace corvane::fuzz
