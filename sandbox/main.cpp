// corvane-sandbox: the local stand-in for the service, in the foreground.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "Foreground.h"

namespace {

using corvane::sandbox::ForegroundOptions;
using corvane::sandbox::TForegroundOption;

void PrintUsage(std::ostream& out) {
  out << "Usage: corvane-sandbox";
  for (const TForegroundOption& option : ForegroundOptions()) {
    out << " [" << option.Name << (option.Value ? std::string(" ") + option.Value : "") << "]";
  }
  out << "\n\n"
         "Serves the service's REST, login and upload endpoints on 127.0.0.1 and a free port\n"
         "unless told otherwise, prints their three URLs, and runs until SIGINT or SIGTERM.\n"
         "\n";
  const auto line = [&out](std::string left, std::string_view help) {
    out << "  " << left << std::string(left.size() < 17 ? 17 - left.size() : 1, ' ') << help
        << '\n';
  };
  for (const TForegroundOption& option : ForegroundOptions()) {
    line(std::string(option.Name) + (option.Value ? std::string(" ") + option.Value : ""),
         option.Help);
  }
  line("--help", "this text");
}

int Usage(const std::string& problem) {
  std::cerr << "corvane-sandbox: " << problem << "\n\n";
  PrintUsage(std::cerr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::sandbox::TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return 0;
    }
    const TForegroundOption* option = nullptr;
    for (const TForegroundOption& known : ForegroundOptions()) {
      if (arg == known.Name) option = &known;
    }
    if (!option) return Usage("unknown argument " + std::string(arg));
    if (option->Value && i + 1 >= argc) return Usage(std::string(arg) + " needs a value");
    try {
      option->Set(options, option->Value ? argv[++i] : "");
    } catch (const std::invalid_argument& e) {
      return Usage(e.what());
    }
  }

  try {
    corvane::sandbox::RunInForeground(options, std::cout, std::cerr, "corvane-sandbox: ");
  } catch (const std::invalid_argument& e) {
    return Usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "corvane-sandbox: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
