#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folder operations of a backup, each one that a kill at any moment
// leaves whole: a final name only ever holds a complete, synced file.
namespace corvane::backup {

namespace fs = std::filesystem;

// An open file descriptor, closed with the object.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd();
  TFd(TFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TFd& operator=(TFd&& other) noexcept;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Raises EBackupError naming the action, the path and the system's reason.
[[noreturn]] void RaiseSystemError(const std::string& action, const fs::path& path, int error);

// Opens path with flags (O_CLOEXEC added) or raises.
TFd OpenFile(const fs::path& path, int flags, int mode = 0644);
void WriteAll(int fd, std::string_view bytes, const fs::path& path);
void SyncFile(int fd, const fs::path& path);
// Makes the folder's entries (a rename into it) survive a power loss.
void SyncFolder(const fs::path& folder);

// Called with a file's final name just before it takes that name.
using TBeforeCommit = std::function<void(const fs::path& target)>;

// Renames from to target, then syncs target's folder.
void Commit(const fs::path& from, const fs::path& target, const TBeforeCommit& before);
// Writes bytes to a temporary file in tempFolder, syncs it and commits it to
// target. tempFolder lies on target's file system (inside the backup
// folder), so the rename is atomic.
void WriteFileAtomically(const fs::path& target, std::string_view bytes, const fs::path& tempFolder,
                         const TBeforeCommit& before);
// The whole content of a file; empty when there is none.
std::string ReadWholeFile(const fs::path& path);

// Sets the file's modification time to the given second since the epoch.
void SetModifiedTime(const fs::path& path, std::int64_t seconds);

// Makes link a hard link to target, or a relative symbolic link where hard
// links fail (another file system, a file system without them); an existing
// link is replaced only when it does not lead to target's file.
void LinkFile(const fs::path& target, const fs::path& link, const TBeforeCommit& before);

// Holds an exclusive lock on a file for the object's life, so that two runs
// never write one folder at the same time.
class TFolderLock {
 public:
  explicit TFolderLock(const fs::path& lockFile);

 private:
  TFd fd_;
};

// The names of the regular files and links directly in folder; empty when
// the folder is missing.
std::vector<std::string> FileNames(const fs::path& folder);

}  // namespace corvane::backup
