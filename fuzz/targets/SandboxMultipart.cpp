// The sandbox's multipart parser on any content type and body: a form or
// EMultipartError, nothing else. The first line is the content type.
#include <Multipart.h>

#include <string_view>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const auto lineEnd = rest.find('\n');
  const auto contentType = rest.substr(0, lineEnd);
  const auto body =
      lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
  try {
    const auto form = corvane::sandbox::ParseMultipart(contentType, body);
    std::size_t bytes = 0;
    for (const auto& part : form.Parts) bytes += part.Body.size();
    corvane::fuzz::Check(bytes <= body.size(), "parts hold more bytes than the body");
  } catch (const corvane::sandbox::EMultipartError&) {
  }
  return 0;
}
