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
  // The boundary comes from the current local time.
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
  // Appends a file part's opener and header lines, up to the empty line; the
  // content is the caller's to send after them.
  void AddFilePartHeader(std::string_view Name, std::string_view FileName,
                         std::string_view MediaType);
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

// The same bytes as a TMsMultiPartFormDataStream with the same parts, but the
// file part's content is read from its source only while the body is read,
// so memory does not grow with the file. The file part comes last.
class CORVANE_API TStreamedMultiPartForm : public TStream {
 public:
  TStreamedMultiPartForm();
  explicit TStreamedMultiPartForm(std::string boundaryText);

  const std::string& BoundaryText() const { return head_.BoundaryText(); }
  const std::string& FormContentType() const { return head_.FormContentType(); }

  void AddField(std::string_view Name, std::string_view Value);
  // The last part. Its size is taken at this call and its content read from
  // Source's first byte as the body is read; Source must stay open until then. A
  // source found shorter or longer than that size raises EStreamError.
  void AddFilePart(std::string_view Name, std::string_view FileName, std::string_view MediaType,
                   TStream& Source);
  // Adds the closing delimiter and rewinds the body.
  void Finish();

  std::int64_t Size() const override;
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  std::size_t Read(void* buffer, std::size_t count) override;
  // Raises EStreamError: the body is made by its parts only.
  void Write(const void* buffer, std::size_t count) override;

 private:
  std::size_t ReadContent(char* out, std::size_t count);
  void CheckContentEnded();

  TMsMultiPartFormDataStream head_;  // the fields and the file part's header lines
  TStream* source_ = nullptr;
  std::string fileName_;
  std::int64_t contentSize_ = 0;
  std::string tail_;  // the closing delimiter, once finished
  std::int64_t position_ = 0;
};

// 27 hyphens and the local time as "mmddyyhhnnsszzz".
CORVANE_API std::string MakeBoundaryText(std::chrono::system_clock::time_point now);
// CRLF, "--", the boundary text, "--", CRLF.
CORVANE_API std::string ClosingDelimiter(std::string_view boundaryText);

}  // namespace corvane
