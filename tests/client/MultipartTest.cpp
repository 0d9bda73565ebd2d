/*
 * Checks the two multipart form body builders byte for byte. TMsMultiPartFormDataStream builds the
 * whole body in memory: fields and file parts are appended, Finish writes the closing delimiter
 * and rewinds, and View exposes the bytes. TStreamedMultiPartForm must yield the same bytes
 * through Read, fetching the file's content only while it is being read, so its file part has to
 * come last. A boundary is either passed in or built from the local clock to the millisecond. A
 * file source that cannot deliver its size raises EStreamError rather than producing a truncated
 * or padded body.
 */
#include <corvane/MsMultiPartFormData.h>
#include <corvane/Stream.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ScratchDir.h"

namespace corvane {
namespace {

// This is the boundary MakeBoundaryText gives for 2005-10-13 14:30:15.042 local time, so fixed and
// clock-derived boundaries share one format.
const std::string B = "---------------------------101305143015042";
const std::string kField = "Content-Disposition: form-data; name=";

struct TBodyCase {
  const char* Name;
  std::function<void(TMsMultiPartFormDataStream&)> Build;
  std::string Expected;
};

// Each part is "--" plus the boundary and CRLF, then its headers, a blank line, the content and
// CRLF; Finish appends "--" plus the boundary plus "--" and CRLF, and with no parts it still puts
// a CRLF first. Every case checks the bytes, Size, and the rewound position and reset first-part
// flag that Finish leaves.
TEST(MultipartTest, BodiesAreWrittenByteForByte) {
  const std::vector<TBodyCase> cases = {
      {"worked example",
       [](TMsMultiPartFormDataStream& body) {
         TMemoryStream source;
         source.WriteText("ABC");
         body.AddField("a", "1");
         body.AddField("b", "2");
         body.AddFilePart("f", "x.jpg", "image/jpeg", source);
       },
       "--" + B + "\r\n" + kField + "\"a\"\r\n\r\n1\r\n--" + B + "\r\n" + kField +
           "\"b\"\r\n\r\n2\r\n--" + B + "\r\n" + kField +
           "\"f\"; filename=\"x.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nABC\r\n--" + B + "--\r\n"},
      {"empty value",
       [](TMsMultiPartFormDataStream& body) {
         body.AddField("a", "");
         body.AddField("b", "2");
       },
       "--" + B + "\r\n" + kField + "\"a\"\r\n\r\n\r\n--" + B + "\r\n" + kField +
           "\"b\"\r\n\r\n2\r\n--" + B + "--\r\n"},
      {"empty source and empty media type",
       [](TMsMultiPartFormDataStream& body) {
         TMemoryStream source;
         // An empty media type still writes the Content-Type header, with nothing after the colon
         // and space.
         body.AddFilePart("f", "e.jpg", "", source);
       },
       "--" + B + "\r\n" + kField + "\"f\"; filename=\"e.jpg\"\r\nContent-Type: \r\n\r\n\r\n--" +
           B + "--\r\n"},
      {"source positioned in the middle",
       [](TMsMultiPartFormDataStream& body) {
         TMemoryStream source;
         source.WriteText("ABCDEF");
         // The source's own position is ignored: all of ABCDEF is copied, not just DEF from
         // position 3.
         source.SetPosition(3);
         body.AddFilePart("f", "m.jpg", "image/jpeg", source);
       },
       "--" + B + "\r\n" + kField +
           "\"f\"; filename=\"m.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + "ABCDEF\r\n--" + B +
           "--\r\n"},
      {"file part first, field after it",
       [](TMsMultiPartFormDataStream& body) {
         TMemoryStream source;
         source.WriteText("XY");
         body.AddFilePart("f", "p.png", "image/png", source);
         body.AddField("a", "1");
       },
       "--" + B + "\r\n" + kField + "\"f\"; filename=\"p.png\"\r\nContent-Type: image/png\r\n\r\n" +
           "XY\r\n--" + B + "\r\n" + kField + "\"a\"\r\n\r\n1\r\n--" + B + "--\r\n"},
      {"no parts", [](TMsMultiPartFormDataStream&) {}, "\r\n--" + B + "--\r\n"},
      {"bytes pass unchanged",
       [](TMsMultiPartFormDataStream& body) {
         TMemoryStream source;
         // Explicit lengths keep the embedded NUL bytes that a plain literal would cut off; NUL,
         // 0xFF, CR, LF and a lone high byte must pass through unescaped, both in values and in
         // the file name.
         source.WriteText(std::string("\0\xff\r\n", 4));
         body.AddField("v", std::string("a\0\r\n\xe9", 5));
         body.AddFilePart("f", "\xe9t\xe9.jpg", "x/y", source);
       },
       "--" + B + "\r\n" + kField + "\"v\"\r\n\r\n" + std::string("a\0\r\n\xe9", 5) + "\r\n--" + B +
           "\r\n" + kField + "\"f\"; filename=\"\xe9t\xe9.jpg\"\r\nContent-Type: x/y\r\n\r\n" +
           std::string("\0\xff\r\n", 4) + "\r\n--" + B + "--\r\n"},
      {"parts go at the end whatever the position",
       [](TMsMultiPartFormDataStream& body) {
         body.AddField("a", "1");
         // Moving the position back to 0 does not make the next field overwrite the first one;
         // each new part lands after the existing bytes.
         body.SetPosition(0);
         body.AddField("b", "2");
       },
       "--" + B + "\r\n" + kField + "\"a\"\r\n\r\n1\r\n--" + B + "\r\n" + kField +
           "\"b\"\r\n\r\n2\r\n--" + B + "--\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMsMultiPartFormDataStream body(B);
    c.Build(body);
    body.Finish();
    EXPECT_EQ(body.View(), c.Expected);
    EXPECT_EQ(body.Size(), static_cast<std::int64_t>(c.Expected.size()));
    EXPECT_EQ(body.Position(), 0);
    EXPECT_TRUE(body.AtFirstPart());
  }
}

// A new body is empty and at its first part; the flag drops once a part is written and comes back
// after Finish, matching the rewound state checked above.
TEST(MultipartTest, FirstPartFlagFollowsTheParts) {
  TMsMultiPartFormDataStream body(B);
  EXPECT_TRUE(body.AtFirstPart());
  EXPECT_EQ(body.Size(), 0);
  body.AddField("a", "1");
  EXPECT_FALSE(body.AtFirstPart());
  body.Finish();
  EXPECT_TRUE(body.AtFirstPart());
}

// Adding a file part reads the source to its end and leaves its content untouched, even when it
// started at position 2.
TEST(MultipartTest, SourceIsLeftAtItsEnd) {
  TMemoryStream source;
  source.WriteText("ABCDEF");
  source.SetPosition(2);
  TMsMultiPartFormDataStream body(B);
  body.AddFilePart("f", "x", "", source);
  EXPECT_EQ(source.Position(), 6);
  EXPECT_EQ(source.View(), "ABCDEF");
}

// A default-constructed body takes its boundary from the clock, 27 dashes then 15 digits, and the
// content type names that boundary.
TEST(MultipartTest, ContentTypeNamesTheBoundary) {
  TMsMultiPartFormDataStream fixed(B);
  EXPECT_EQ(fixed.BoundaryText(), B);
  EXPECT_EQ(fixed.FormContentType(), "multipart/form-data; boundary=" + B);

  TMsMultiPartFormDataStream fromClock;
  EXPECT_THAT(fromClock.BoundaryText(), ::testing::MatchesRegex("-{27}[0-9]{15}"));
  EXPECT_EQ(fromClock.FormContentType(),
            "multipart/form-data; boundary=" + fromClock.BoundaryText());
}

// tm_isdst = -1 lets mktime decide whether daylight saving applies; the milliseconds are added
// afterwards because time_t holds whole seconds.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second, int millisecond) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
         std::chrono::milliseconds(millisecond);
}

// The digits are month, day, two-digit year, hour, minute, second and three-digit millisecond:
// 2005-10-13 14:30:15.042 gives 10 13 05 14 30 15 042. The leap-day and end-of-century cases check
// that no field is shifted or wrapped.
TEST(MultipartTest, BoundaryTextIsTheLocalTimeToTheMillisecond) {
  struct TCase {
    std::chrono::system_clock::time_point Time;
    const char* Digits;
  };
  const TCase cases[] = {
      {LocalTime(2005, 10, 13, 14, 30, 15, 42), "101305143015042"},
      {LocalTime(2000, 1, 2, 3, 4, 5, 6), "010200030405006"},
      {LocalTime(2099, 12, 31, 23, 59, 59, 999), "123199235959999"},
      {LocalTime(2024, 2, 29, 0, 0, 0, 0), "022924000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeBoundaryText(c.Time), std::string(27, '-') + c.Digits);
  }
}

TEST(MultipartTest, DefaultBoundaryComesFromTheClockNow) {
  // Retried until the clock stays within one millisecond around the
  // construction, so that before and after name the same boundary.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto before = MakeBoundaryText(std::chrono::system_clock::now());
    TMsMultiPartFormDataStream body;
    const auto after = MakeBoundaryText(std::chrono::system_clock::now());
    if (before == after) {
      EXPECT_EQ(body.BoundaryText(), before);
      return;
    }
  }
  // Reached only when the text changed between the two reads on all thousand tries, so the check
  // could never be made.
  FAIL() << "the clock never stayed within one millisecond";
}

TEST(MultipartTest, ShortSourceRaisesAndAddsNoUnreadByte) {
  const testing::ScratchDir dir;
  const std::string path = dir.Write("source", "0123456789");
  TFileStream source(path);
  // The stream still claims ten bytes but can deliver only four.
  std::filesystem::resize_file(path, 4);

  TMsMultiPartFormDataStream body(B);
  EXPECT_THROW(body.AddFilePart("f", "x.jpg", "image/jpeg", source), EStreamError);
  // Only the part head is present: none of the four bytes that could be read were kept, and no
  // closing delimiter was written.
  EXPECT_EQ(body.View(), "--" + B + "\r\n" + kField +
                             "\"f\"; filename=\"x.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n");
}

// The parts of one form, built both in memory and streamed.
struct TFormCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Fields;
  bool WithFile;
  std::string Content;
  // Where the streamed form's source stands before it is added; the in-memory source always stands
  // at 0, and both must still yield the same body.
  std::int64_t SourcePosition;
};

// The body from its position to its end, read count bytes at a time.
std::string ReadInChunks(TStream& body, std::size_t count) {
  std::string bytes;
  // Read returning zero ends the loop; only the first got bytes of each chunk are appended, so a
  // short final read adds no stale bytes.
  std::string chunk(count, '\0');
  while (const std::size_t got = body.Read(chunk.data(), count)) bytes.append(chunk, 0, got);
  return bytes;
}

TEST(StreamedMultipartTest, SendsTheBytesOfTheInMemoryBody) {
  std::string large(200000, '\0');
  // A pattern that shifts by one every 256 bytes, so a chunk that is sent twice, skipped or
  // misplaced changes the bytes and fails the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + i / 256);
  const std::vector<TFormCase> cases = {
      {"fields and a file", {{"a", "1"}, {"b", "2"}}, true, "ABC", 0},
      {"file as the first part", {}, true, "ABC", 0},
      {"empty value and empty file", {{"a", ""}}, true, "", 0},
      {"large source positioned in the middle", {{"a", "1"}}, true, large, 100000},
      {"fields only", {{"a", "1"}}, false, "", 0},
      {"no parts", {}, false, "", 0},
  };
  for (const auto& c : cases) {
    // One-byte reads cross every border between head, content and delimiter; 7 splits them
    // unevenly; 65536 takes most of the body in each call.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(c.Name) + ", chunks of " + std::to_string(chunk));
      TMemoryStream forMemory;
      TMemoryStream forStream;
      forMemory.WriteText(c.Content);
      forStream.WriteText(c.Content);
      forStream.SetPosition(c.SourcePosition);
      TMsMultiPartFormDataStream memory(B);
      TStreamedMultiPartForm streamed(B);
      for (const auto& [name, value] : c.Fields) {
        memory.AddField(name, value);
        streamed.AddField(name, value);
      }
      if (c.WithFile) {
        memory.AddFilePart("photo", "x.jpg", "", forMemory);
        streamed.AddFilePart("photo", "x.jpg", "", forStream);
      }
      memory.Finish();
      streamed.Finish();

      EXPECT_EQ(streamed.FormContentType(), memory.FormContentType());
      EXPECT_EQ(streamed.Size(), memory.Size());
      EXPECT_EQ(streamed.Position(), 0);
      // EXPECT_TRUE with == keeps a mismatch on the 200000-byte body from printing both strings in
      // full.
      EXPECT_TRUE(ReadInChunks(streamed, chunk) == memory.View());
      // Reading the streamed body drains its source to the end, as the in-memory body does when
      // the part is added.
      EXPECT_EQ(forStream.Position(), static_cast<std::int64_t>(c.Content.size()));
      // Read again from the middle, as after a rewind to any position.
      streamed.SetPosition(memory.Size() / 2);
      EXPECT_TRUE(ReadInChunks(streamed, chunk) == memory.View().substr(memory.View().size() / 2));
    }
  }
}

// The file is resized only after Finish, so the body has already counted ten bytes and finds the
// change while sending the file.
TEST(StreamedMultipartTest, FileThatChangesSizeEndsTheBodyWithAnError) {
  struct TCase {
    const char* Name;
    std::uintmax_t NewSize;
    std::string Delivered;  // the file's bytes that went out before the error
    std::string Message;
  };
  const TCase cases[] = {
      {"shorter", 4, "0123", "Cannot send file \"x.jpg\": it ended after 4 of its 10 bytes"},
      {"longer", 20, "0123456789", "Cannot send file \"x.jpg\": it grew beyond its 10 bytes"},
  };
  // The head of the single file part, exactly as emitted before its first content byte.
  const std::string head =
      "--" + B + "\r\n" + kField + "\"f\"; filename=\"x.jpg\"\r\nContent-Type: \r\n\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const testing::ScratchDir dir;
    const std::string path = dir.Write("source", "0123456789");
    TFileStream source(path);
    TStreamedMultiPartForm body(B);
    body.AddFilePart("f", "x.jpg", "", source);
    body.Finish();
    std::filesystem::resize_file(path, c.NewSize);

    std::string delivered;
    try {
      char byte = 0;
      while (body.Read(&byte, 1) == 1) delivered += byte;
      ADD_FAILURE() << "no exception";
    } catch (const EStreamError& e) {
      // The message names the file and gives both counts when the file shrank, or only the
      // expected size when it grew.
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    // Never a short or padded body: no byte that was not read, no closing delimiter.
    EXPECT_EQ(delivered, head + c.Delivered);
  }
}

// After a file part, adding a field or a second file part raises Exception and a raw Write raises
// EStreamError, which keeps the file as the last part.
TEST(StreamedMultipartTest, FileIsTheLastAndOnlyFilePart) {
  TMemoryStream source;
  TStreamedMultiPartForm body(B);
  body.AddFilePart("f", "x.jpg", "", source);
  EXPECT_THROW(body.AddField("a", "1"), Exception);
  EXPECT_THROW(body.AddFilePart("g", "y.jpg", "", source), Exception);
  EXPECT_THROW(body.Write("x", 1), EStreamError);
}

}  // namespace
}  // namespace corvane
