#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sandbox {

struct TMultipartPart {
  std::string Name;
  std::optional<std::string> FileName;  // present for a file part
  std::string ContentType;              // as sent, possibly empty
  std::string Body;
};

struct TMultipartForm {
  std::vector<TMultipartPart> Parts;  // in body order
  // The first part named Name, or nullptr.
  const TMultipartPart* Find(std::string_view Name) const;
};

// A body that breaks the multipart rules; the message says where.
class EMultipartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The boundary parameter of a multipart/form-data content type.
std::string MultipartBoundary(std::string_view ContentType);

// Parses a multipart/form-data body strictly: it opens with the first
// delimiter, every part carries a form-data disposition with a name, every
// delimiter line ends in CRLF, and the closing delimiter ends the body
// (a final CRLF allowed). Raises EMultipartError otherwise.
TMultipartForm ParseMultipart(std::string_view ContentType, std::string_view Body);

}  // namespace corvane::sandbox
