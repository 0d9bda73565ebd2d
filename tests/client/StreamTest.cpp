/*
 * Tests the stream classes. A memory stream overwrites in place, grows when written at or past its
 * end, and fills any gap with zero bytes. Reads start at the current position and return what is
 * left. ReadBuffer raises EStreamError when fewer bytes come than asked. A file stream reads a
 * file's bytes unchanged and refuses writes. Any failure to open it raises EFOpenError quoting the
 * path and the system's reason.
 */
#include <corvane/Stream.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ScratchDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Sizes the buffer to what lies between the position and the end. ReadBuffer then raises if the
// stream delivers fewer bytes.
std::string ReadAll(TStream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

TEST(StreamTest, MemoryStreamGrowsAtItsEndAndOverwritesInside) {
  TMemoryStream stream;
  stream.WriteText("hello");
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.Position(), 5);

  stream.SetPosition(1);
  stream.WriteText("EL");
  EXPECT_EQ(stream.View(), "hELlo");
  EXPECT_EQ(stream.Position(), 3);

  // At position 4, "O world" first overwrites the trailing "o" and then extends "hELl" to 11
  // bytes.
  stream.SetPosition(4);
  stream.WriteText("O world");
  EXPECT_EQ(stream.View(), "hELlO world");

  // Position 13 lies two bytes past the end at 11. The write fills bytes 11 and 12 with zeros,
  // which makes 14 bytes.
  stream.SetPosition(13);
  stream.WriteText("!");
  EXPECT_EQ(stream.View(), std::string("hELlO world\0\0!", 14));

  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(StreamTest, MemoryStreamReadsFromItsPosition) {
  TMemoryStream stream;
  stream.WriteText("abcdef");
  stream.SetPosition(2);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  // Only 1 byte is left after "cde", so asking for 8 returns 1. At the end, and past it, Read
  // returns 0 instead of failing.
  EXPECT_EQ(stream.Read(buffer, 8), 1u);
  EXPECT_EQ(buffer[0], 'f');
  EXPECT_EQ(stream.Read(buffer, 8), 0u);

  stream.SetPosition(100);
  EXPECT_EQ(stream.Read(buffer, 8), 0u);
  // A negative position is clamped to 0.
  stream.SetPosition(-5);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(StreamTest, ReadBufferRaisesOnAShortRead) {
  TMemoryStream stream;
  stream.WriteText("abc");
  stream.SetPosition(0);
  char buffer[4];
  stream.ReadBuffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");

  // From position 1 only 2 bytes remain, so asking for 3 raises.
  stream.SetPosition(1);
  try {
    stream.ReadBuffer(buffer, 3);
    FAIL() << "no exception";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(StreamTest, FileStreamReadsTheFileBytes) {
  const testing::ScratchDir dir;
  // The explicit length of 10 is needed because the bytes begin with a NUL. The CR LF and 0xFF
  // bytes show reading is binary.
  const std::string bytes("\0\x01photo\r\n\xff", 10);
  TFileStream stream(dir.Write("p.jpg", bytes));
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(ReadAll(stream), bytes);
  EXPECT_EQ(stream.Position(), 10);

  char c = 0;
  EXPECT_EQ(stream.Read(&c, 1), 0u);
  stream.SetPosition(2);
  EXPECT_EQ(ReadAll(stream), bytes.substr(2));
}

TEST(StreamTest, FileStreamIsReadOnly) {
  const testing::ScratchDir dir;
  const std::string path = dir.Write("p.jpg", "abc");
  TFileStream stream(path);
  EXPECT_THROW(stream.WriteText("x"), EStreamError);
  std::ifstream in(path, std::ios::binary);
  // After the refused write the file on disk still holds "abc".
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
}

TEST(StreamTest, FileStreamOpenFailuresNameTheFile) {
  const testing::ScratchDir dir;
  const std::string fifo = dir.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

  struct TCase {
    const char* What;
    std::string Path;
    const char* Reason;
  };
  const TCase cases[] = {
      {"missing", dir.Path() + "/missing.jpg", "No such file or directory"},
      {"in a missing folder", dir.Path() + "/nowhere/p.jpg", "No such file or directory"},
      {"a folder", dir.Path() + "/", "Is a directory"},
      {"empty path", "", "No such file or directory"},
      // A pipe without a writer must not block the caller.
      {"a pipe", fifo, "Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      TFileStream stream(c.Path);
      ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.Path + "\". " + c.Reason);
    }
  }
}

// The test passes only if a file with no permission bits fails to open with "Permission denied".
TEST(StreamTest, FileStreamOpenFailsWithoutReadPermission) {
  const testing::ScratchDir dir;
  const std::string path = dir.Write("secret.jpg", "abc");
  // The folder stays passable, so only the file's own mode can refuse.
  fs::permissions(fs::path(path).parent_path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(path, fs::perms::none);
  const std::string expected = "Cannot open file \"" + path + "\". Permission denied";
  // In a child process, which gives up root first: root reads every file.
  const auto attempt = [&] {
    // Root drops to id 65534 with setgid before setuid, because after setuid the process can no
    // longer change its group. Exit code 2 marks a failed drop. The child leaves with std::_Exit
    // so no test-framework teardown runs in it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    try {
      TFileStream stream(path);
    } catch (const EFOpenError& e) {
      if (e.what() == expected) std::_Exit(0);
      std::fprintf(stderr, "%s\n", e.what());
    }
    std::_Exit(1);
  };
  // EXPECT_EXIT runs the attempt in a child process. Only the exact expected message leads to exit
  // code 0.
  EXPECT_EXIT(attempt(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane
