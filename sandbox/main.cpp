// corvane-sandbox: the local stand-in for the service, in the foreground.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "Sandbox.h"

namespace {

constexpr const char* kUsage =
    "Usage: corvane-sandbox [--host H] [--port N] [--data FILE] [--login-as NSID] "
    "[--allow-remote]\n"
    "\n"
    "Serves the service's REST, login and upload endpoints on H:N (127.0.0.1 and a free\n"
    "port by default), prints their three URLs, and runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --host H         address to listen on; other than loopback only with --allow-remote\n"
    "  --port N         port to listen on, 0 for a free one (the default)\n"
    "  --data FILE      data set to serve instead of the built-in one (JSON)\n"
    "  --login-as NSID  user whom the login page signs in (default: the first user)\n"
    "  --allow-remote   allow a --host that other machines can reach\n"
    "  --help           this text\n";

int Usage(const std::string& problem) {
  std::cerr << "corvane-sandbox: " << problem << "\n\n" << kUsage;
  return 2;
}

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  port = std::stoi(text);
  return port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::sandbox::TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--allow-remote") {
      options.AllowRemote = true;
      continue;
    }
    if (arg != "--host" && arg != "--port" && arg != "--data" && arg != "--login-as") {
      return Usage("unknown argument " + std::string(arg));
    }
    if (i + 1 >= argc) return Usage(std::string(arg) + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--host") {
      options.Host = value;
    } else if (arg == "--port") {
      if (!ParsePort(value, options.Port)) return Usage("bad port " + value);
    } else if (arg == "--data") {
      options.DataFile = value;
    } else {
      options.LoginAs = value;
    }
  }

  // Blocked before the server's threads start, so that they inherit the mask
  // and the signals wait for sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    corvane::sandbox::TSandbox sandbox(options);
    std::cout << sandbox.RestUrl() << '\n'
              << sandbox.AuthUrl() << '\n'
              << sandbox.UploadUrl() << std::endl;
    std::cerr << "corvane-sandbox: API key " << sandbox.ApiKey() << ", shared secret "
              << sandbox.SharedSecret() << ", sample e-mail " << sandbox.SampleEmail()
              << "; serving until SIGINT or SIGTERM" << std::endl;
    int received = 0;
    sigwait(&stop, &received);
  } catch (const std::invalid_argument& e) {
    return Usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "corvane-sandbox: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
