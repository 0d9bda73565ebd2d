/*
 * Keeps one temporary folder per process, named from the program and the process id. A
 * function-local static makes it on the first Scratch call and removes it, with its contents, at
 * exit.
 */
#include "Scratch.h"

#include <unistd.h>

#include <system_error>

namespace corvane::bench {

namespace {

namespace fs = std::filesystem;

class TScratch {
 public:
  explicit TScratch(const std::string& program)
      : path_(fs::temp_directory_path() /
              ("corvane-bench-" + program + "-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TScratch() {
    // Errors are dropped so cleanup at exit never throws.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

const fs::path& Scratch(const std::string& program) {
  static const TScratch scratch(program);
  return scratch.Path();
}

}  // namespace corvane::bench
