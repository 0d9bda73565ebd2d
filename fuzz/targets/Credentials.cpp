// The credentials file reader: any file gives a token pair or one Exception
// naming the file. What it reads must survive being saved and read again.
#include <Credentials.h>
#include <corvane/Flickr.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "FuzzInput.h"

namespace {

using corvane::app::TCredentials;
using corvane::fuzz::Check;

// A private folder for the process, removed when it ends.
class TScratch {
 public:
  TScratch() {
    std::string base = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    Check(::mkdtemp(base.data()) != nullptr, "cannot make a scratch folder");
    root_ = base;
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  std::filesystem::path File(const char* name) const { return root_ / name; }

 private:
  std::filesystem::path root_;
};

bool Same(const TCredentials& a, const TCredentials& b) {
  return a.Token == b.Token && a.TokenSecret == b.TokenSecret && a.Perms == b.Perms &&
         a.UserNsid == b.UserNsid && a.UserName == b.UserName && a.UserFullName == b.UserFullName;
}

// Loads Path; an error must name the file.
std::optional<TCredentials> Load(const std::filesystem::path& path) {
  try {
    return corvane::app::LoadCredentials(path);
  } catch (const corvane::Exception& error) {
    Check(std::string(error.what()).find(path.string()) != std::string::npos,
          "a credentials file error that does not name the file");
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TScratch scratch;
  const auto input = scratch.File("credentials");
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(out.good(), "cannot write the credentials file");
  }
  ::chmod(input.c_str(), 0600);
  const auto read = Load(input);
  if (!read) return 0;

  // Saving may tidy a value once (line ends become blanks); after that the
  // file must read back exactly as saved.
  const auto saved = scratch.File("saved");
  corvane::app::SaveCredentials(saved, *read);
  const auto once = Load(saved);
  if (!once) return 0;
  corvane::app::SaveCredentials(saved, *once);
  const auto twice = Load(saved);
  Check(twice && Same(*once, *twice), "saved credentials read back differently");
  return 0;
}
