#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::app {

// What `corvane login` keeps of an OAuth login: the token pair, its level
// and the user it belongs to.
struct TCredentials {
  std::string Token;
  std::string TokenSecret;
  std::string Perms;
  std::string UserNsid;
  std::string UserName;
  std::string UserFullName;
};

// $XDG_CONFIG_HOME/corvane/credentials, else ~/.config/corvane/credentials:
//
//   # comments start with '#'
//   token = 72157...
//   token_secret = ...
//   perms = write
//   user_nsid = 12345678@N01
//   username = ...
//   fullname = ...
std::filesystem::path CredentialsFilePath();

// None when the file does not exist. A file that others may read is refused
// (the message names the file and `chmod 600`); a damaged one raises
// Exception naming the file and the line.
std::optional<TCredentials> LoadCredentials(const std::filesystem::path& Path);

// Writes a temporary file of mode 0600 beside Path and renames it over Path,
// so that a failure never leaves half a file; the folder is made (0700) when
// missing.
void SaveCredentials(const std::filesystem::path& Path, const TCredentials& Credentials);

// True when there was a file to delete.
bool DeleteCredentials(const std::filesystem::path& Path);

}  // namespace corvane::app
