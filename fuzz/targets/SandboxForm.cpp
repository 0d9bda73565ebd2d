// The sandbox's form parser: any text parses, and what the client encodes
// comes back unchanged.
#include <Params.h>
#include <corvane/Flickr.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FuzzInput.h"

namespace {

using corvane::fuzz::Check;

// Parses raw text with no check on its content.
void ParseAnyText(std::string_view text) {
  corvane::sandbox::TParams params;
  corvane::sandbox::ParseForm(text, params);
  // Each pair comes from a piece between '&' signs: "a=1&b=2" has one '&', so at most two pairs.
  const auto pairs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1;
  Check(params.size() <= pairs, "more pairs than pieces between '&'");
  for (const auto& [name, value] : params) {
    Check(name.size() + value.size() <= text.size(), "a pair longer than the text");
  }
}

// Takes name and value Texts until the input ends. A value cut short by the end of input is empty.
// The pairs are encoded and joined with '&', and ParseForm must give back the same list in the
// same order, empty and repeated names included.
void RoundTrip(corvane::fuzz::TFuzzInput& input) {
  corvane::sandbox::TParams sent;
  std::string query;
  while (!input.Empty()) {
    std::string name(input.Text());
    std::string value(input.Text());
    if (!query.empty()) query += '&';
    query += corvane::UrlEncode(name) + '=' + corvane::UrlEncode(value);
    sent.emplace_back(std::move(name), std::move(value));
  }
  corvane::sandbox::TParams received;
  corvane::sandbox::ParseForm(query, received);
  Check(received == sent, "an encoded pair came back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::TFuzzInput input(data, size);
  // The first byte's lowest bit picks the mode: even parses any text, odd runs the round trip.
  if (input.Byte() % 2 == 0) {
    ParseAnyText(input.Rest());
  } else {
    RoundTrip(input);
  }
  return 0;
}
