/*
 * Tests a cache that keeps each file's MD5 together with its size and times, and saves it to a
 * cache file for the next run. The main test fills a cache, saves it, changes the file in one of
 * three ways, and then builds a new cache from the same cache file. That new cache may answer from
 * the saved entry only when both size and time still match. Further tests check that a missing or
 * unparseable cache file behaves as empty, and that asking for a file that cannot be read throws.
 */
#include <corvane/Exception.h>
#include <corvane/MD5.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ChecksumCache.h"
#include "ScratchDir.h"

namespace corvane::upload {
namespace {

// Truncating matters because a shorter rewrite would otherwise keep the old tail. The temporary
// stream closes at the end of the statement, so the bytes are on disk before SetTimes runs.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Both access and modification times get whole seconds with zero nanoseconds, so a later stat sees
// exactly the same time. An ASSERT failure here returns only from this helper, not from the
// calling test.
void SetTimes(const fs::path& path, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string Md5(const std::string& bytes) {
  return Md5Hex(Md5Digest(bytes));
}

// A file whose size and time are unchanged is not read again, also by the
// next run; any other change reads it anew.
TEST(ChecksumCacheTest, AnswersFromTheCacheOnlyForAnUnchangedFile) {
  struct TCase {
    const char* Name;
    std::function<void(const fs::path&)> Change;
    std::string Expected;  // "old" or "new" bytes' MD5
  };
  // In the first case "AAAA" and "BBBB" are both 4 bytes and the time is put back to 1000000000,
  // so the expected answer is the stale MD5 of "AAAA". That proves the file was not read again.
  const TCase cases[] = {
      {"same size and time, other bytes",
       [](const fs::path& p) {
         Write(p, "BBBB");
         SetTimes(p, 1000000000);
       },
       Md5("AAAA")},
      {"same size, other time",
       [](const fs::path& p) {
         Write(p, "BBBB");
         SetTimes(p, 1000000001);
       },
       Md5("BBBB")},
      {"other size, same time",
       [](const fs::path& p) {
         Write(p, "BBBBB");
         SetTimes(p, 1000000000);
       },
       Md5("BBBBB")},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh scratch directory, so no cache file from an earlier case is seen.
    const testing::ScratchDir scratch;
    const fs::path file = fs::path(scratch.Path()) / "photo.jpg";
    // The "state/corvane" folders do not exist beforehand. The first case can only pass if Save
    // wrote the cache file here anyway.
    const fs::path cacheFile = fs::path(scratch.Path()) / "state" / "corvane" / "checksums";
    Write(file, "AAAA");
    SetTimes(file, 1000000000);
    {
      TChecksumCache cache(cacheFile);
      EXPECT_EQ(cache.Md5Of(file), Md5("AAAA")) << c.Name;
      cache.Save();
    }
    c.Change(file);
    TChecksumCache next(cacheFile);
    EXPECT_EQ(next.Md5Of(file), c.Expected) << c.Name;
  }
}

TEST(ChecksumCacheTest, AMissingOrBrokenCacheIsEmpty) {
  const testing::ScratchDir scratch;
  const fs::path file = fs::path(scratch.Path()) / "photo.jpg";
  Write(file, "AAAA");
  const fs::path broken = fs::path(scratch.Path()) / "broken";
  // None of these lines should parse as an entry. One of them names this very file with the
  // checksum of "x"; if it were accepted, Md5Of would return Md5("x") instead of Md5("AAAA").
  Write(broken, "not a line of the cache\n\n" + Md5("x") + " 4 oops " + file.string() + "\n");
  for (const fs::path& cacheFile : {fs::path(scratch.Path()) / "none", broken}) {
    TChecksumCache cache(cacheFile);
    EXPECT_EQ(cache.Md5Of(file), Md5("AAAA")) << cacheFile;
  }
}

TEST(ChecksumCacheTest, AFileThatCannotBeReadRaises) {
  const testing::ScratchDir scratch;
  // The cache file does not exist, so construction must still succeed; only reading the missing
  // photo throws.
  TChecksumCache cache(fs::path(scratch.Path()) / "checksums");
  EXPECT_THROW(cache.Md5Of(fs::path(scratch.Path()) / "missing.jpg"), Exception);
}

}  // namespace
}  // namespace corvane::upload
