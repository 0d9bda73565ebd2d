/*
 * Builds multipart/form-data bodies in two ways. TMsMultiPartFormDataStream writes every part,
 * file content included, into its own memory stream, each part opened by a boundary line. Its
 * Finish appends the closing delimiter and rewinds to 0. TStreamedMultiPartForm keeps the fields
 * and one file part's header in such a stream, but pulls the file content from its source only
 * while the body is read, then serves the closing delimiter. Fields must come before the file
 * part, and Finish must run before reading. Boundaries come from the local time to the
 * millisecond.
 */
#include <corvane/Exception.h>
#include <corvane/MsMultiPartFormData.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

namespace corvane {

namespace {

constexpr std::string_view kCrLf = "\r\n";

}  // namespace

// The result is 27 dashes, then two digits each of month, day, two-digit year, hour, minute and
// second, then three millisecond digits: 42 characters in all.
std::string MakeBoundaryText(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto whole = floor<seconds>(now);
  const auto millis = duration_cast<milliseconds>(now - whole).count();
  const std::time_t seconds = system_clock::to_time_t(whole);
  std::tm local{};
  // localtime_r fills a caller-owned tm instead of shared static storage.
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d%03d", local.tm_mon + 1,
                local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return std::string(27, '-') + stamp;
}

std::string ClosingDelimiter(std::string_view boundaryText) {
  std::string text;
  text.reserve(boundaryText.size() + 8);
  // The leading CRLF belongs to the delimiter, so the last part's content ends right before it.
  // The four two-byte pieces make up the reserved 8 bytes.
  text.append(kCrLf).append("--").append(boundaryText).append("--").append(kCrLf);
  return text;
}

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream()
    : TMsMultiPartFormDataStream(MakeBoundaryText(std::chrono::system_clock::now())) {}

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream(std::string boundaryText)
    : boundaryText_(std::move(boundaryText)),
      formContentType_("multipart/form-data; boundary=" + boundaryText_) {}

void TMsMultiPartFormDataStream::Append(std::string_view text) {
  // Every append lands at the end, wherever a read or write left the position.
  SetPosition(Size());
  WriteText(text);
}

void TMsMultiPartFormDataStream::WriteOpener() {
  // A CRLF closes the previous part's content; the first part has nothing before it to close.
  if (!atFirstPart_) Append(kCrLf);
  Append("--");
  Append(boundaryText_);
  Append(kCrLf);
  atFirstPart_ = false;
}

void TMsMultiPartFormDataStream::AddField(std::string_view Name, std::string_view Value) {
  WriteOpener();
  Append("Content-Disposition: form-data; name=\"");
  Append(Name);
  Append("\"\r\n\r\n");
  // Appended as given; the CRLF after it comes from the next opener or from the closing delimiter.
  Append(Value);
}

void TMsMultiPartFormDataStream::AddFilePartHeader(std::string_view Name, std::string_view FileName,
                                                   std::string_view MediaType) {
  WriteOpener();
  Append("Content-Disposition: form-data; name=\"");
  Append(Name);
  Append("\"; filename=\"");
  Append(FileName);
  Append("\"\r\nContent-Type: ");
  Append(MediaType);
  // The blank line ends the headers, and the file's bytes follow directly.
  Append("\r\n\r\n");
}

void TMsMultiPartFormDataStream::AddFilePart(std::string_view Name, std::string_view FileName,
                                             std::string_view MediaType, TStream& Source) {
  AddFilePartHeader(Name, FileName, MediaType);

  // The source is read whole from position 0 into a temporary buffer and then written at the end
  // of the stream.
  const auto size = static_cast<std::size_t>(Source.Size());
  Source.SetPosition(0);
  // Filled only by ReadBuffer, which raises before a short read could leave
  // bytes in it that the source never delivered.
  const auto buffer = std::make_unique_for_overwrite<char[]>(size);
  Source.ReadBuffer(buffer.get(), size);
  // Room for the content and a closing delimiter, so that a large photo is
  // not copied again when the buffer grows.
  Reserve(static_cast<std::size_t>(Size()) + size + 2 * boundaryText_.size());
  SetPosition(Size());
  Write(buffer.get(), size);
}

void TMsMultiPartFormDataStream::Finish() {
  Append(ClosingDelimiter(boundaryText_));
  // Rewinds so the body can be read from its first byte.
  SetPosition(0);
  atFirstPart_ = true;
}

TStreamedMultiPartForm::TStreamedMultiPartForm() = default;

TStreamedMultiPartForm::TStreamedMultiPartForm(std::string boundaryText)
    : head_(std::move(boundaryText)) {}

void TStreamedMultiPartForm::AddField(std::string_view Name, std::string_view Value) {
  // Fields must stand before the file content, which this class does not hold in memory.
  if (source_ != nullptr) throw Exception("A form field cannot follow the streamed file part");
  head_.AddField(Name, Value);
}

void TStreamedMultiPartForm::AddFilePart(std::string_view Name, std::string_view FileName,
                                         std::string_view MediaType, TStream& Source) {
  // Only one source can be streamed.
  if (source_ != nullptr) throw Exception("A streamed form carries one file part");
  head_.AddFilePartHeader(Name, FileName, MediaType);
  source_ = &Source;
  fileName_ = FileName;
  // The size is taken now. The file must keep exactly this length until it is sent, which
  // ReadContent and CheckContentEnded enforce.
  contentSize_ = Source.Size();
}

void TStreamedMultiPartForm::Finish() {
  // tail_ stays empty until this runs, so Size and Read lack the closing delimiter before it.
  tail_ = ClosingDelimiter(head_.BoundaryText());
  position_ = 0;
}

std::int64_t TStreamedMultiPartForm::Size() const {
  // Head bytes, then the file's size as taken in AddFilePart, then the delimiter.
  return head_.Size() + contentSize_ + static_cast<std::int64_t>(tail_.size());
}

void TStreamedMultiPartForm::SetPosition(std::int64_t position) {
  // A negative position becomes 0; a position past the end makes Read return 0.
  position_ = std::max<std::int64_t>(0, position);
}

std::size_t TStreamedMultiPartForm::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  // The body has three regions. Example: head 200, content 1000 and tail 50 make Size 1250. A read
  // of 100 at 1190 takes 10 content bytes, checks the end at 1200, takes 50 tail bytes and returns
  // 60.
  const std::int64_t contentStart = head_.Size();
  const std::int64_t contentEnd = contentStart + contentSize_;
  std::size_t done = 0;
  // The loop crosses region borders until count is met or the body ends.
  while (done < count && position_ < Size()) {
    std::size_t got = 0;
    if (position_ < contentStart) {
      got = std::min<std::size_t>(count - done, static_cast<std::size_t>(contentStart - position_));
      std::memcpy(out + done, head_.Memory() + position_, got);
    } else if (position_ < contentEnd) {
      got = ReadContent(out + done, count - done);
    } else {
      // Checked only when the tail is entered at its first byte.
      if (position_ == contentEnd) CheckContentEnded();
      const auto at = static_cast<std::size_t>(position_ - contentEnd);
      got = std::min(count - done, tail_.size() - at);
      std::memcpy(out + done, tail_.data() + at, got);
    }
    done += got;
    position_ += static_cast<std::int64_t>(got);
  }
  return done;
}

std::size_t TStreamedMultiPartForm::ReadContent(char* out, std::size_t count) {
  // The source is moved on every read, so the form's position alone decides what is sent, and
  // rewinding the form also rewinds the file.
  const std::int64_t at = position_ - head_.Size();
  source_->SetPosition(at);
  const std::size_t got =
      source_->Read(out, std::min<std::size_t>(count, static_cast<std::size_t>(contentSize_ - at)));
  // Zero bytes before the recorded size means the file shrank. A short body would not match the
  // announced Size, so the send is stopped.
  if (got == 0) {
    throw EStreamError("Cannot send file \"" + fileName_ + "\": it ended after " +
                       std::to_string(at) + " of its " + std::to_string(contentSize_) + " bytes");
  }
  return got;
}

// A body must not go out complete when the file grew after its size was
// taken, so the source is asked for one byte past the end before the closing
// delimiter follows.
void TStreamedMultiPartForm::CheckContentEnded() {
  // No file part, so there is nothing to check.
  if (source_ == nullptr) return;
  source_->SetPosition(contentSize_);
  char extra = 0;
  if (source_->Read(&extra, 1) != 0) {
    throw EStreamError("Cannot send file \"" + fileName_ + "\": it grew beyond its " +
                       std::to_string(contentSize_) + " bytes");
  }
}

// The body is read-only; every part comes from the head stream, the source and the tail.
void TStreamedMultiPartForm::Write(const void*, std::size_t) {
  throw EStreamError("Cannot write into a streamed form body");
}

}  // namespace corvane
