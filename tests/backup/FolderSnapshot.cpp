/*
 * Reads files whole and reduces a backup folder to a map from relative path to a description of
 * the entry's kind, its MD5 digest and, for media files, its mtime, so two folders compare equal
 * with ==.
 */
#include "FolderSnapshot.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Md5Oracle.h"

namespace corvane::testing {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    const fs::path relative = fs::relative(it->path(), folder);
    // disable_recursion_pending skips everything under .corvane, so the backup's own state never
    // enters the map.
    if (relative == ".corvane") {
      it.disable_recursion_pending();
      continue;
    }
    std::string entry = it->is_symlink() ? "link " : it->is_directory() ? "dir" : "file ";
    if (!it->is_directory()) entry += OpensslMd5Hex(ReadFile(it->path()));
    // Names containing _o. are media files, and their mtime becomes part of the entry.
    if (relative.string().find("_o.") != std::string::npos) {
      struct stat info {};
      ::stat(it->path().c_str(), &info);
      entry += " mtime " + std::to_string(info.st_mtime);
    }
    files[relative.string()] = entry;
  }
  return files;
}

}  // namespace corvane::testing
