#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// The checksums of files read before, so that an unchanged file is not read
// again. Losing the cache costs time, never a wrong answer: an entry counts
// only while the file's size and modification time are those recorded.
namespace corvane::upload {

namespace fs = std::filesystem;

// $XDG_STATE_HOME/corvane/checksums, else ~/.local/state/corvane/checksums.
fs::path DefaultCacheFile();

class TChecksumCache {
 public:
  // Reads file; a missing or unreadable file is an empty cache.
  explicit TChecksumCache(fs::path file);

  // The MD5 (hex) of the file at path: from the cache when its size and
  // modification time are unchanged, else read (and recorded). Raises
  // Exception when the file cannot be read.
  std::string Md5Of(const fs::path& path);
  // Writes the cache when it changed: to a temporary file, synced, renamed.
  // Raises Exception when that fails.
  void Save();

 private:
  struct TEntry {
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::string Md5;
  };
  fs::path file_;
  std::map<std::string, TEntry> entries_;  // by absolute path
  bool changed_ = false;
};

// The MD5 of a file's bytes, read a block at a time.
std::string FileMd5(const fs::path& path);

}  // namespace corvane::upload
