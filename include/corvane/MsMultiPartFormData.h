#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <corvane/Export.h>
#include <corvane/Stream.h>

namespace corvane {

// A multipart/form-data request body built in memory.
class CORVANE_API TMsMultiPartFormDataStream : public TMemoryStream {
 public:
  // The boundary comes from the local time now.
  TMsMultiPartFormDataStream();
  // A fixed boundary text, for reproducible bodies.
  explicit TMsMultiPartFormDataStream(std::string boundaryText);

  const std::string& BoundaryText() const { return boundaryText_; }
  const std::string& FormContentType() const { return formContentType_; }
  bool AtFirstPart() const { return atFirstPart_; }

  void AddField(std::string_view Name, std::string_view Value);
  // The part's content is the whole of Source, from its first byte.
  void AddFilePart(std::string_view Name, std::string_view FileName, std::string_view MediaType,
                   TStream& Source);
  // Appends the closing delimiter and rewinds the body.
  void Finish();

 private:
  // Parts always go at the end, wherever the position was left.
  void Append(std::string_view text);
  void WriteOpener();

  std::string boundaryText_;
  std::string formContentType_;
  bool atFirstPart_ = true;
};

// 27 hyphens and the local time as "mmddyyhhnnsszzz".
CORVANE_API std::string MakeBoundaryText(std::chrono::system_clock::time_point now);

}  // namespace corvane
