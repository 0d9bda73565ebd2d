// The form-encoded answers of the OAuth token calls and its failure bodies:
// any text parses, encoding the pairs again gives the same pairs, and any
// text makes an error that keeps the raw answer.
#include <corvane/OAuth.h>

#include <string>

#include "FuzzInput.h"
#include "OAuthSigning.h"

namespace {

using corvane::fuzz::Check;

bool SamePairs(const corvane::TFlickrParamArray& a, const corvane::TFlickrParamArray& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].Value != b[i].Value) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto pairs = corvane::OAuthParseForm(text);

  std::string again;
  for (const auto& pair : pairs) {
    if (!again.empty()) again += '&';
    again += corvane::UrlEncode(pair.Name) + '=' + corvane::UrlEncode(pair.Value);
  }
  Check(SamePairs(pairs, corvane::OAuthParseForm(again)), "pairs changed on a round trip");

  const corvane::EOAuthError error(401, text);
  Check(error.Response() == text, "the error lost the raw answer");
  Check(std::string(error.what()).starts_with("OAuth error "), "an error that does not say so");
  return 0;
}
