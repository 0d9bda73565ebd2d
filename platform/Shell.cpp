#include <corvane/Exception.h>
#include <corvane/Shell.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane {

namespace {

// The commands to try: $BROWSER as the common convention has it (a
// colon-separated list, each entry split on blanks, "%s" standing for the URL,
// else the URL last), or the desktop's opener.
std::vector<std::vector<std::string>> Openers(const std::string& url) {
  std::vector<std::vector<std::string>> commands;
  const char* browser = std::getenv("BROWSER");
  std::istringstream entries(browser ? browser : "");
  for (std::string entry; std::getline(entries, entry, ':');) {
    std::istringstream words(entry);
    std::vector<std::string> argv;
    bool placed = false;
    for (std::string word; words >> word;) {
      if (const auto at = word.find("%s"); at != std::string::npos) {
        word.replace(at, 2, url);
        placed = true;
      }
      argv.push_back(word);
    }
    if (argv.empty()) continue;
    if (!placed) argv.push_back(url);
    commands.push_back(std::move(argv));
  }
#ifdef __APPLE__
  commands.push_back({"open", url});
#else
  commands.push_back({"xdg-open", url});
#endif
  return commands;
}

// Spawn actions that give the child our standard error as its standard
// output: what a browser prints would mix with a program's own output, and a
// browser that keeps running would hold the pipe of `$(corvane login)` open.
// When quiet, both its outputs go to /dev/null.
class TStdoutToStderr {
 public:
  explicit TStdoutToStderr(bool quiet) {
    if (::posix_spawn_file_actions_init(&actions_) != 0) {
      throw Exception("cannot prepare the start of a web browser");
    }
    const bool prepared =
        quiet ? ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY,
                                                   0) == 0 &&
                    ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null",
                                                       O_WRONLY, 0) == 0
              : ::posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO) == 0;
    if (!prepared) {
      ::posix_spawn_file_actions_destroy(&actions_);
      throw Exception("cannot prepare the start of a web browser");
    }
  }
  ~TStdoutToStderr() { ::posix_spawn_file_actions_destroy(&actions_); }
  TStdoutToStderr(const TStdoutToStderr&) = delete;
  TStdoutToStderr& operator=(const TStdoutToStderr&) = delete;

  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

void TDesktopShell::OpenUrl(const std::string&) {}

void TDesktopShell::WaitForUser(const std::string&) {
  throw Exception("The default desktop shell cannot wait for the user; set TFlickr::Shell");
}

std::string TDesktopShell::AskVerifier(const std::string&) {
  throw Exception("The default desktop shell cannot ask for the verifier; set TFlickr::Shell");
}

bool OpenInBrowser(const std::string& url, bool quiet) {
  const TStdoutToStderr actions(quiet);
  for (const auto& command : Openers(url)) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ) == 0) {
      std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
      return true;
    }
  }
  return false;
}

}  // namespace corvane
