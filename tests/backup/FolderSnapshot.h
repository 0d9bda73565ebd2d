#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace corvane::testing {

// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Everything a user sees in a backup folder: each entry's kind, a file's
// bytes (by digest), and a media file's modification time; the backup's own
// state (.corvane) left out.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

}  // namespace corvane::testing
