/*
 * Keeps the OAuth token pair in a private file in the config file's folder. LoadCredentials
 * refuses a file that other users can read, accepts only known keys, and requires both a token and
 * its secret. SaveCredentials writes all six fields to a temporary file, which is synced, made
 * owner-only and then renamed over the target, so a reader sees either the old file or the new
 * one. kFields ties each key to a TCredentials member, and both reading and writing go through
 * that table.
 */
#include "Credentials.h"

#include <corvane/Exception.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "KeyValueFile.h"
#include "Settings.h"

namespace corvane::app {

namespace {

// The file's keys, in the order in which they are written.
struct TField {
  const char* Key;
  // This is a pointer to member, so one table serves for both reading, through
  // credentials.*Member, and writing.
  std::string TCredentials::*Member;
};
constexpr TField kFields[] = {
    {"token", &TCredentials::Token},       {"token_secret", &TCredentials::TokenSecret},
    {"perms", &TCredentials::Perms},       {"user_nsid", &TCredentials::UserNsid},
    {"username", &TCredentials::UserName}, {"fullname", &TCredentials::UserFullName},
};

[[noreturn]] void RaiseErrno(const std::string& what, const std::filesystem::path& path) {
  // errno is read when the message is built, so this must be called straight after the call that
  // failed.
  throw Exception(what + " " + path.string() + ": " + std::strerror(errno));
}

// Closes the descriptor and removes the temporary file unless it was renamed.
class TTempFile {
 public:
  // mkstemp replaces the trailing XXXXXX in place and creates the file in the target's own folder,
  // so the later rename stays on one file system.
  explicit TTempFile(const std::filesystem::path& target) : path_(target.string() + ".XXXXXX") {
    fd_ = ::mkstemp(path_.data());
    // When mkstemp fails, no file exists and the constructor throws, so the destructor never runs.
    if (fd_ < 0) RaiseErrno("cannot write credentials file", target);
  }
  ~TTempFile() {
    if (fd_ >= 0) ::close(fd_);
    // Until RenameTo succeeds, the temporary file is removed, so a failed write leaves the old
    // credentials as they were.
    if (!renamed_) ::unlink(path_.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  void Write(const std::string& text, const std::filesystem::path& target) {
    for (std::size_t done = 0; done < text.size();) {
      const auto n = ::write(fd_, text.data() + done, text.size() - done);
      // An interrupted write is retried, and a short write carries on from done.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) RaiseErrno("cannot write credentials file", target);
      done += static_cast<std::size_t>(n);
    }
    // The mode is set explicitly and the data is forced to disk before the rename makes this file
    // the credentials file.
    if (::fchmod(fd_, 0600) != 0 || ::fsync(fd_) != 0) {
      RaiseErrno("cannot write credentials file", target);
    }
    const int fd = fd_;
    // fd_ is cleared before the close, so the destructor does not close the descriptor a second
    // time, even when close fails.
    fd_ = -1;
    if (::close(fd) != 0) RaiseErrno("cannot write credentials file", target);
  }
  void RenameTo(const std::filesystem::path& target) {
    // On POSIX, rename replaces an existing target in one step.
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      RaiseErrno("cannot write credentials file", target);
    }
    renamed_ = true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

std::filesystem::path CredentialsFilePath() {
  return ConfigFilePath().parent_path() / "credentials";
}

std::optional<TCredentials> LoadCredentials(const std::filesystem::path& Path) {
  struct stat info {};
  if (::stat(Path.c_str(), &info) != 0) {
    // A missing file is no error: nullopt means there are no saved credentials.
    if (errno == ENOENT) return std::nullopt;
    RaiseErrno("cannot read credentials file", Path);
  }
  if (!S_ISREG(info.st_mode)) throw Exception("credentials file " + Path.string() + " is no file");
  // Any group or other permission bit is refused, so 0644 fails while 0600 and 0400 pass.
  if ((info.st_mode & 077) != 0) {
    throw Exception("credentials file " + Path.string() +
                    " can be read by other users; make it private with: chmod 600 " +
                    Path.string());
  }
  std::ifstream in(Path, std::ios::binary);
  if (!in) RaiseErrno("cannot read credentials file", Path);

  TCredentials credentials;
  const TKeyValueFormat format{.Kind = "credentials file", .Advice = "; run corvane login again"};
  ReadKeyValues(in, Path, format, [&credentials](const TKeyValue& line) {
    const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                    [&line](const TField& f) { return line.Key == f.Key; });
    if (field == std::end(kFields)) {
      // Keys are matched exactly. An unknown key stops the read, and a repeated key keeps its last
      // value.
      throw Exception("unknown key \"" + std::string(line.Key) + "\"");
    }
    credentials.*field->Member = line.Value;
  });
  // bad() separates a read error from the normal end of the file.
  if (in.bad()) RaiseErrno("cannot read credentials file", Path);
  // The user fields may be empty, but the token and its secret must both be present.
  if (credentials.Token.empty() || credentials.TokenSecret.empty()) {
    throw Exception("credentials file " + Path.string() +
                    " lacks the token or its secret; run corvane login again");
  }
  return credentials;
}

void SaveCredentials(const std::filesystem::path& Path, const TCredentials& Credentials) {
  const auto folder = Path.parent_path();
  // mkdir makes a missing folder owner-only, and an existing folder keeps its mode.
  if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    // The parent of the folder may be missing too, as on a fresh machine.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Exception("cannot create folder " + folder.string() + ": " + error.message());
    ::chmod(folder.c_str(), 0700);
  }
  std::string text = "# The OAuth token pair of corvane login; keep this file private.\n";
  // Every field is written, empty ones included, in kFields order.
  for (const TField& field : kFields) text += KeyValueLine(field.Key, Credentials.*field.Member);
  TTempFile temp(Path);
  temp.Write(text, Path);
  temp.RenameTo(Path);
}

bool DeleteCredentials(const std::filesystem::path& Path) {
  // Returns false when there was nothing to delete; any other error raises.
  if (::unlink(Path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  RaiseErrno("cannot delete credentials file", Path);
}

}  // namespace corvane::app
