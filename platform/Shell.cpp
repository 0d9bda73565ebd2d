#include "Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

extern char** environ;

namespace corvane {

namespace {

std::string Opener() {
  if (const char* browser = std::getenv("BROWSER"); browser && *browser) return browser;
#ifdef __APPLE__
  return "open";
#else
  return "xdg-open";
#endif
}

}  // namespace

void TTerminalShell::OpenUrl(const std::string& url) {
  const std::string program = Opener();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // The launch result is not an error of the login: the user may open the URL by hand.
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::cerr << "Could not start " << program << "; open this address in a browser:\n"
              << url << '\n';
    return;
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

void TTerminalShell::WaitForUser(const std::string& message) {
  std::cerr << message << std::endl;
  std::string line;
  std::getline(std::cin, line);
  std::cin.clear();
}

}  // namespace corvane
