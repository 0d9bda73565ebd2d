#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "Options.h"

namespace corvane::cli {

// The texts that --help and the manual page share.
inline constexpr const char* kSummary = "command-line client of the Flickr service";
inline constexpr const char* kUsage = "corvane [options] COMMAND [ARGUMENT]";
inline constexpr const char* kSandboxUsage = "corvane sandbox [--port N] [--data FILE]";
inline constexpr const char* kDescription =
    "Runs the commands of the Corvane demo window against the Flickr service, or a local "
    "sandbox of it, and prints the lines that the window shows, in UTF-8.";
inline constexpr const char* kTokenAdvice =
    "Keep the token in CORVANE_TOKEN rather than passing --token: other users can see a command "
    "line, but not the environment.";
inline constexpr const char* kExitStatus =
    "Exit status: 0 done; 1 the command wrote an \"Error: \" line, or its output could not be "
    "written; 2 usage error; 3 set-up failure, with the message on standard error.";
// Where the API key may come from, the config file named by ConfigFile.
std::string SandboxNote(std::string_view ConfigFile);

// `corvane --help`: the usage, the commands' summaries and the client's
// options, made from the tables.
void PrintHelp(std::ostream& Out, std::span<const TCommand> Commands);

// `corvane COMMAND --help`: its usage, its help and the options of its scope.
void PrintCommandHelp(std::ostream& Out, const TCommand& Command);

}  // namespace corvane::cli
