/*
 * Answers an HTTP request for a FillMedia file and handles a single byte range itself. RangeOf
 * checks the Range and If-Range headers against the file's size and ETag and classifies the
 * request as whole, part or unsatisfiable. AnswerMedia sets the status and headers from that
 * result, then installs an httplib content provider that fills a shared buffer one 64 KiB block at
 * a time. The TMediaCut value chooses chunked transfer, a full answer, or an answer that stops
 * early.
 */
#include "MediaHost.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

namespace corvane::sandbox {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

struct TByteRange {
  enum class TKind { Whole, Part, Unsatisfiable };
  TKind Kind = TKind::Whole;
  std::uint64_t First = 0;
  std::uint64_t End = 0;  // one past the last byte
};

// Accepts only a non-empty string made entirely of decimal digits; a sign, a blank or trailing
// text fails.
bool Number(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The request's one range of a file of Size bytes; anything else that
// httplib let through (another unit, several ranges) asks for the whole file.
TByteRange RangeOf(const httplib::Request& req, const TMediaFile& file) {
  TByteRange range{TByteRange::TKind::Whole, 0, file.Size};
  if (!req.has_header("Range")) return range;
  // An If-Range that differs from the file's ETag drops the range and serves the whole file.
  if (req.has_header("If-Range") && req.get_header_value("If-Range") != file.ETag) return range;
  const std::string header = req.get_header_value("Range");
  std::string_view text = header;
  constexpr std::string_view kUnit = "bytes=";
  // Other units and multi-range lists get the whole file.
  if (!text.starts_with(kUnit) || text.find(',') != std::string_view::npos) return range;
  text.remove_prefix(kUnit.size());
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return range;
  std::uint64_t first = 0, last = 0;
  const bool hasFirst = Number(text.substr(0, dash), first);
  const bool hasLast = Number(text.substr(dash + 1), last);
  if (!hasFirst && !hasLast) return range;
  if (!hasFirst) {  // the last N bytes
    // bytes=-0 asks for no bytes and is unsatisfiable, while bytes=-N with N past the size gives
    // the whole file as a part. Example: size 1000 with bytes=-100 gives First 900 and End 1000.
    if (last == 0) return {TByteRange::TKind::Unsatisfiable, 0, 0};
    return {TByteRange::TKind::Part, file.Size - std::min(last, file.Size), file.Size};
  }
  // A start at or past the size, or an end before the start, is unsatisfiable; an end past the
  // size is clipped. Example: size 1000 with bytes=900-5000 gives 900 to 1000.
  if (first >= file.Size || (hasLast && last < first)) {
    return {TByteRange::TKind::Unsatisfiable, 0, 0};
  }
  return {TByteRange::TKind::Part, first, hasLast ? std::min(last + 1, file.Size) : file.Size};
}

}  // namespace

void AnswerMedia(const TMediaFile& File, const httplib::Request& Req, httplib::Response& Res,
                 TMediaCut Cut) {
  // httplib cuts an answer to the request's ranges itself, without the
  // checks above; the sandbox answers the range on its own.
  const_cast<httplib::Request&>(Req).ranges.clear();
  const TByteRange range = RangeOf(Req, File);
  Res.set_header("Accept-Ranges", "bytes");
  Res.set_header("ETag", File.ETag);
  if (range.Kind == TByteRange::TKind::Unsatisfiable) {
    Res.status = 416;
    Res.set_header("Content-Range", "bytes */" + std::to_string(File.Size));
    Res.set_content("Requested Range Not Satisfiable\n", "text/plain; charset=utf-8");
    return;
  }
  if (!File.FileName.empty()) {
    Res.set_header("Content-Disposition", "attachment; filename=\"" + File.FileName + "\"");
  }
  Res.status = 200;
  if (range.Kind == TByteRange::TKind::Part) {
    Res.status = 206;
    Res.set_header("Content-Range", "bytes " + std::to_string(range.First) + "-" +
                                        std::to_string(range.End - 1) + "/" +
                                        std::to_string(File.Size));
  }
  const std::uint64_t length = range.End - range.First;
  const std::uint64_t first = range.First;
  // Shared, so that every copy of the provider lambda writes into the same single buffer.
  const auto buffer = std::make_shared<std::vector<char>>(kBlock);
  if (Cut == TMediaCut::Chunked) {
    Res.set_chunked_content_provider(
        File.ContentType,
        [File, first, length, buffer](std::size_t offset, httplib::DataSink& sink) {
          // The chunked stream ends once offset reaches the range's length.
          if (offset >= length) {
            sink.done();
            return true;
          }
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - offset));
          FillMedia(File, first + offset, n, buffer->data());
          return sink.write(buffer->data(), n);
        });
    return;
  }
  // Reset stops halfway through what it announced; Short announces only that half.
  const std::uint64_t stop = Cut == TMediaCut::None ? length : length / 2;
  Res.set_content_provider(
      static_cast<std::size_t>(Cut == TMediaCut::Short ? stop : length), File.ContentType,
      [File, first, stop, buffer](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
        if (offset >= stop) return false;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>({kBlock, wanted, stop - offset}));
        FillMedia(File, first + offset, n, buffer->data());
        return sink.write(buffer->data(), n);
      });
}

}  // namespace corvane::sandbox
