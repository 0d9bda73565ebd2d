#include <corvane/MsMultiPartFormData.h>

#include <time.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

namespace corvane {

namespace {

constexpr std::string_view kCrLf = "\r\n";

}  // namespace

std::string MakeBoundaryText(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto whole = floor<seconds>(now);
  const auto millis = duration_cast<milliseconds>(now - whole).count();
  const std::time_t seconds = system_clock::to_time_t(whole);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d%03d", local.tm_mon + 1,
                local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return std::string(27, '-') + stamp;
}

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream()
    : TMsMultiPartFormDataStream(MakeBoundaryText(std::chrono::system_clock::now())) {}

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream(std::string boundaryText)
    : boundaryText_(std::move(boundaryText)),
      formContentType_("multipart/form-data; boundary=" + boundaryText_) {}

void TMsMultiPartFormDataStream::Append(std::string_view text) {
  SetPosition(Size());
  WriteText(text);
}

void TMsMultiPartFormDataStream::WriteOpener() {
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
  Append(Value);
}

void TMsMultiPartFormDataStream::AddFilePart(std::string_view Name, std::string_view FileName,
                                             std::string_view MediaType, TStream& Source) {
  WriteOpener();
  Append("Content-Disposition: form-data; name=\"");
  Append(Name);
  Append("\"; filename=\"");
  Append(FileName);
  Append("\"\r\nContent-Type: ");
  Append(MediaType);
  Append("\r\n\r\n");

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
  Append(kCrLf);
  Append("--");
  Append(boundaryText_);
  Append("--");
  Append(kCrLf);
  SetPosition(0);
  atFirstPart_ = true;
}

}  // namespace corvane
