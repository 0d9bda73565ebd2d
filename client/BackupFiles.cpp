/*
 * Wraps the POSIX file calls the backup needs, raising EBackupError with the action, the path and
 * the system's reason on failure. Whole files are written under a temporary name, synced, and
 * moved to their final name by Commit, which renames and then syncs the folder; links are built
 * beside their name and renamed over it. The before hook runs just before each of those renames.
 * Open, read and write retry when a signal interrupts them.
 */
#include "BackupFiles.h"

#include <corvane/Backup.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::backup {

TFd::~TFd() {
  if (fd_ >= 0) ::close(fd_);
}

// The self check keeps self-assignment from closing the descriptor it would keep.
TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void RaiseSystemError(const std::string& action, const fs::path& path, int error) {
  throw EBackupError("Cannot " + action + " " + path.string() + ": " + std::strerror(error));
}

TFd OpenFile(const fs::path& path, int flags, int mode) {
  int fd = -1;
  do {
    // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseSystemError("open", path, errno);
  return TFd(fd);
}

void WriteAll(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseSystemError("write", path, errno);
    // write may take fewer bytes than asked; the loop writes the rest until none remain.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void SyncFile(int fd, const fs::path& path) {
  if (::fsync(fd) != 0) RaiseSystemError("sync", path, errno);
}

void SyncFolder(const fs::path& folder) {
  // A folder's entries are synced by fsync on a descriptor for the folder itself.
  const TFd fd = OpenFile(folder, O_RDONLY | O_DIRECTORY);
  SyncFile(fd.Get(), folder);
}

void Commit(const fs::path& from, const fs::path& target, const TBeforeCommit& before) {
  if (before) before(target);
  if (::rename(from.c_str(), target.c_str()) != 0) RaiseSystemError("rename", from, errno);
  // Without syncing the folder, the rename itself might not survive a power loss.
  SyncFolder(target.parent_path());
}

void WriteFileAtomically(const fs::path& target, std::string_view bytes, const fs::path& tempFolder,
                         const TBeforeCommit& before) {
  // The temporary name depends only on target's file name, so a leftover from a killed run is
  // reused and emptied by O_TRUNC.
  const fs::path temp = tempFolder / (target.filename().string() + ".tmp");
  {
    const TFd fd = OpenFile(temp, O_WRONLY | O_CREAT | O_TRUNC);
    WriteAll(fd.Get(), bytes, temp);
    SyncFile(fd.Get(), temp);
  }
  Commit(temp, target, before);
}

std::string ReadWholeFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Any failure to open, a missing file included, gives an empty string, the same as an empty
  // file.
  if (fd < 0) return {};
  const TFd owner(fd);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseSystemError("read", path, errno);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void SetModifiedTime(const fs::path& path, std::int64_t seconds) {
  // UTIME_OMIT leaves the access time as it is; the second entry sets the modification time in
  // whole seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    RaiseSystemError("set the time of", path, errno);
  }
}

void LinkFile(const fs::path& target, const fs::path& link, const TBeforeCommit& before) {
  struct stat targetInfo {};
  struct stat linkInfo {};
  if (::stat(target.c_str(), &targetInfo) != 0) RaiseSystemError("read", target, errno);
  // Same device and inode means link already leads to target's file, since stat follows a symbolic
  // link, so nothing changes.
  if (::stat(link.c_str(), &linkInfo) == 0 && linkInfo.st_dev == targetInfo.st_dev &&
      linkInfo.st_ino == targetInfo.st_ino) {
    return;
  }
  // Made beside the link and renamed over it, so that the old link stays
  // until the new one is whole.
  const fs::path temp = link.parent_path() / ("." + link.filename().string() + ".link");
  ::unlink(temp.c_str());
  if (::link(target.c_str(), temp.c_str()) != 0) {
    // The symbolic link is relative to link's folder, so it keeps working when the folder tree
    // holding both is moved.
    const fs::path relative = fs::relative(target, link.parent_path());
    if (::symlink(relative.c_str(), temp.c_str()) != 0) RaiseSystemError("link", link, errno);
  }
  if (before) before(link);
  if (::rename(temp.c_str(), link.c_str()) != 0) RaiseSystemError("rename", temp, errno);
}

TFolderLock::TFolderLock(const fs::path& lockFile) : fd_(OpenFile(lockFile, O_RDWR | O_CREAT)) {
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; the lock lasts
  // while fd_ stays open.
  if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      // The message names the lock file's grandparent folder.
      throw EBackupError("Another backup is writing " +
                         lockFile.parent_path().parent_path().string());
    }
    RaiseSystemError("lock", lockFile, errno);
  }
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return names;
    RaiseSystemError("read", folder, errno);
  }
  while (const dirent* entry = ::readdir(dir)) {
    // DT_UNKNOWN is kept because some file systems give no type from readdir; folders, . and ..
    // among them, are skipped.
    if (entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

}  // namespace corvane::backup
