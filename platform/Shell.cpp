#include <corvane/Shell.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <iostream>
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

}  // namespace

void TTerminalShell::OpenUrl(const std::string& url) {
  for (const auto& command : Openers(url)) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
      std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
      return;
    }
  }
  // Not an error of the login: the user can open the page by hand.
  std::cerr << "Could not start a web browser; open this address in one:\n" << url << '\n';
}

void TTerminalShell::WaitForUser(const std::string& message) {
  std::cerr << message << std::endl;
  std::string line;
  std::getline(std::cin, line);
  std::cin.clear();
}

}  // namespace corvane

namespace corvane {

std::string TTerminalShell::AskVerifier(const std::string& message) {
  std::cerr << message << ' ' << std::flush;
  std::string line;
  std::getline(std::cin, line);
  std::cin.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace corvane
