// corvane-sandbox: the local stand-in for the service, in the foreground.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "Foreground.h"
#include "LoginRobot.h"
#include "ManPage.h"

namespace {

using corvane::sandbox::ForegroundOptions;
using corvane::sandbox::TForegroundOption;

// Printed under the synopsis by --help and joined into one paragraph of the manual page.
constexpr const char* kAbout =
    "Serves the service's REST, login and upload endpoints on 127.0.0.1 and a free port\n"
    "unless told otherwise, prints their three URLs, and runs until SIGINT or SIGTERM.";
constexpr const char* kPressUsage = "corvane-sandbox press [--deny] URL";
constexpr const char* kPressAbout =
    "Opens the sandbox's login or authorize page at URL (http on loopback) and presses\n"
    "Authorize (or Deny) as a browser would; prints the verifier the page shows, or the\n"
    "callback it redirects to, and exits 0 once the sandbox took the decision.";
constexpr const char* kVersionHelp = "the version";
constexpr const char* kHelpHelp = "this text";

std::string Synopsis() {
  // Each foreground option adds " [Name Value]", or " [Name]" when it takes no value.
  std::string synopsis = "corvane-sandbox";
  for (const TForegroundOption& option : ForegroundOptions()) {
    synopsis += std::string(" [") + option.Name +
                (option.Value ? std::string(" ") + option.Value : "") + "]";
  }
  return synopsis;
}

// The lines of a --help text joined into one paragraph of the manual page.
std::string Joined(std::string text) {
  // Newlines become spaces, so each --help text reads as one paragraph in the manual page.
  for (char& c : text) c = c == '\n' ? ' ' : c;
  return text;
}

// corvane-sandbox(1), from the texts and table of --help; the build runs it.
void PrintManPage(std::ostream& out) {
  // CORVANE_VERSION comes from the build; main also pastes it into a string literal for --version,
  // so it must expand to one.
  corvane::sandbox::TManPage page(out, "corvane-sandbox", CORVANE_VERSION,
                                  "local stand-in of the Flickr service for Corvane");
  page.Section("SYNOPSIS");
  page.Paragraph(Synopsis() + "\n" + kPressUsage);
  page.Section("DESCRIPTION");
  page.Paragraph(Joined(kAbout));
  page.Paragraph(Joined(kPressAbout));
  page.Section("OPTIONS");
  for (const TForegroundOption& option : ForegroundOptions()) {
    page.Item(option.Name, option.Value ? option.Value : "", option.Help);
  }
  // --version and --help are handled by main itself rather than in ForegroundOptions, so they are
  // listed by hand here and in PrintUsage.
  page.Item("--version", "", kVersionHelp);
  page.Item("--help", "", kHelpHelp);
  page.Section("SEE ALSO");
  page.Paragraph("corvane(1)");
}

void PrintUsage(std::ostream& out) {
  out << "Usage: " << Synopsis() << "\n\n" << kAbout << "\n\n";
  const auto line = [&out](std::string left, std::string_view help) {
    // Pads the left column to 17 characters: "--help" gets 11 spaces, and anything 17 or longer
    // gets a single space.
    out << "  " << left << std::string(left.size() < 17 ? 17 - left.size() : 1, ' ') << help
        << '\n';
  };
  for (const TForegroundOption& option : ForegroundOptions()) {
    line(std::string(option.Name) + (option.Value ? std::string(" ") + option.Value : ""),
         option.Help);
  }
  line("--version", kVersionHelp);
  line("--help", kHelpHelp);
  // Seven spaces line the press usage up under the text after "Usage: ".
  out << "\n       " << kPressUsage << "\n\n" << kPressAbout << '\n';
}

int Usage(const std::string& problem) {
  std::cerr << "corvane-sandbox: " << problem << "\n\n";
  PrintUsage(std::cerr);
  // Exit status 2 marks a usage error, apart from 1 for a failure while running.
  return 2;
}

// corvane-sandbox press [--deny] URL: the login robot, for shell scripts.
int Press(int argc, char** argv) {
  using corvane::sandbox::TDecision;
  TDecision decision = TDecision::Authorize;
  std::string url;
  // Starts after the program name and "press". --deny may come anywhere and repeat; the first
  // argument without a leading dash is the URL, and a second URL or any other dash argument is
  // refused.
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--deny") {
      decision = TDecision::Deny;
    } else if (url.empty() && !arg.starts_with("-")) {
      url = arg;
    } else {
      return Usage("press takes [--deny] and one URL, not " + std::string(arg));
    }
  }
  if (url.empty()) return Usage("press needs the URL of a login or authorize page");
  try {
    const auto pressed = corvane::sandbox::PressLoginPage(url, decision);
    // Only 200 and 302 count as the sandbox taking the decision; anything else prints the status
    // and the page and exits 1.
    if (pressed.Status != 200 && pressed.Status != 302) {
      std::cerr << "corvane-sandbox: the sandbox refused the decision (" << pressed.Status
                << "): " << pressed.Page << '\n';
      return 1;
    }
    // A redirect is printed in preference to a verifier; with neither, nothing is printed and the
    // exit status is still 0.
    if (!pressed.Redirect.empty()) {
      std::cout << pressed.Redirect << '\n';
    } else if (!pressed.Verifier.empty()) {
      std::cout << pressed.Verifier << '\n';
    }
  } catch (const corvane::sandbox::ELoginRobot& e) {
    std::cerr << "corvane-sandbox: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // "press" counts only as the first argument; later it is an unknown argument to the option loop.
  if (argc > 1 && std::string_view(argv[1]) == "press") return Press(argc, argv);
  // The build's own generator of the manual page; no option of --help.
  if (argc == 2 && std::string_view(argv[1]) == "--man") {
    PrintManPage(std::cout);
    // The exit status tells whether writing the page to stdout succeeded.
    return std::cout.flush() ? 0 : 1;
  }
  corvane::sandbox::TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // --help and --version exit where they are met, so arguments after them are never checked.
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return 0;
    }
    if (arg == "--version") {
      std::cout << "corvane-sandbox " CORVANE_VERSION "\n";
      return 0;
    }
    const TForegroundOption* option = nullptr;
    for (const TForegroundOption& known : ForegroundOptions()) {
      if (arg == known.Name) option = &known;
    }
    if (!option) return Usage("unknown argument " + std::string(arg));
    // An option that takes a value may not be the last argument.
    if (option->Value && i + 1 >= argc) return Usage(std::string(arg) + " needs a value");
    try {
      // ++i consumes the value so the loop does not read it as an option; a value Set refuses
      // becomes a usage error.
      option->Set(options, option->Value ? argv[++i] : "");
    } catch (const std::invalid_argument& e) {
      return Usage(e.what());
    }
  }

  try {
    // Blocks while the sandbox serves. invalid_argument from the options is a usage error with
    // status 2; any other exception exits 1.
    corvane::sandbox::RunInForeground(options, std::cout, std::cerr, "corvane-sandbox: ");
  } catch (const std::invalid_argument& e) {
    return Usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "corvane-sandbox: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
