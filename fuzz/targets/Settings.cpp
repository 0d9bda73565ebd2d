// The config file reader: any file gives settings or one Exception naming the
// file. Each input is written to corvane.ini under a private config folder.
#include <Settings.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzInput.h"

namespace {

// A private XDG_CONFIG_HOME for the process, removed when it ends.
class TConfigFolder {
 public:
  TConfigFolder() {
    std::string base = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    corvane::fuzz::Check(::mkdtemp(base.data()) != nullptr, "cannot make a config folder");
    root_ = base;
    std::filesystem::create_directories(root_ / "corvane");
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    ::unsetenv("CORVANE_API_KEY");
    ::unsetenv("CORVANE_SHARED_SECRET");
    ::unsetenv("CORVANE_TEXT");
  }
  ~TConfigFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TConfigFolder(const TConfigFolder&) = delete;
  TConfigFolder& operator=(const TConfigFolder&) = delete;
  std::filesystem::path File() const { return root_ / "corvane" / "corvane.ini"; }

 private:
  std::filesystem::path root_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TConfigFolder folder;
  const auto path = folder.File();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    corvane::fuzz::Check(out.good(), "cannot write the config file");
  }
  try {
    corvane::app::LoadSettings();
  } catch (const corvane::Exception& error) {
    corvane::fuzz::Check(std::string(error.what()).find(path.string()) != std::string::npos,
                         "a config file error that does not name the file");
  }
  return 0;
}
