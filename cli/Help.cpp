/*
 * Formats the help text. PrintWrapped word-wraps at 79 columns with a hanging indent.
 * PrintTwoColumns sets a name in a 22-column left column, with its text wrapped to the right.
 * PrintOptions filters the option table by scope or by command. PrintHelp lays out the usage, the
 * commands and the options grouped by scope, while PrintCommandHelp does the same for one command.
 */
#include "Help.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Settings.h"

namespace corvane::cli {

namespace {

// Writes text from column on, broken at spaces before column 80; every line
// after the first, also after a line feed in text, starts at column.
void PrintWrapped(std::ostream& out, std::string_view text, std::size_t column) {
  constexpr std::size_t kWidth = 79;
  const std::string indent(column, ' ');
  // The caller has already written column characters, so counting starts there.
  std::size_t at = column;
  bool lineStart = true;
  const auto newLine = [&] {
    out << '\n' << indent;
    at = column;
    lineStart = true;
  };
  // Using <= runs the loop once even for empty text, and also emits the last word after a trailing
  // space; start = end + 1 then passes the size and ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    // When no separator is left, npos is clamped so that the last word runs to the text's end.
    const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    // A word that would pass column 79 moves to a new line: at 75, a 5-letter word needs 75 + 1 +
    // 5 = 81. A word longer than the width is still printed whole.
    if (!lineStart && at + 1 + word.size() > kWidth) newLine();
    if (!lineStart) {
      out << ' ';
      ++at;
    }
    out << word;
    at += word.size();
    lineStart = false;
    // A line feed in text ends the line after its word; "a\nb" prints b on a new indented line.
    if (end < text.size() && text[end] == '\n') newLine();
    start = end + 1;
  }
  out << '\n';
}

void PrintTwoColumns(std::ostream& out, const std::string& left, std::string_view right) {
  constexpr std::size_t kColumn = 22;
  out << "  " << left;
  // The two leading spaces, the name and one blank must fit in 22 columns: a 19-character name
  // gets 1 space of padding, while a 20-character one puts the help on the next line.
  if (left.size() + 3 > kColumn) {
    out << '\n' << std::string(kColumn, ' ');
  } else {
    out << std::string(kColumn - 2 - left.size(), ' ');
  }
  PrintWrapped(out, right, kColumn);
}

// The options of scope, or of command alone when there is one; exactly: only
// scope's own, without those it shares.
void PrintOptions(std::ostream& out, TScope scope, const TCommand* command = nullptr,
                  bool exactly = false) {
  for (const TOption& option : Options()) {
    // With a command, its applicable options are shown; with exactly, only those of exactly this
    // scope; otherwise every option InScope admits.
    const bool shown = command   ? AppliesTo(option, *command)
                       : exactly ? option.Scope == scope
                                 : InScope(option.Scope, scope);
    if (!shown) continue;
    std::string left = option.Name;
    if (option.Value) left += std::string(" ") + option.Value;
    PrintTwoColumns(out, left, option.Help);
  }
}

}  // namespace

std::string SandboxNote(std::string_view ConfigFile) {
  return "Without an API key from the options, the environment or " + std::string(ConfigFile) +
         ", each command talks to a sandbox started for it alone.";
}

void PrintHelp(std::ostream& Out, std::span<const TCommand> Commands) {
  Out << "Usage: " << kUsage << "\n       " << kSandboxUsage << "\n\n";
  PrintWrapped(Out, kDescription, 0);
  Out << "\nCommands:\n";
  for (const TCommand& command : Commands) {
    PrintTwoColumns(Out, std::string(command.Name) + " " + command.Args, command.Summary);
  }
  Out << "\nOptions:\n";
  PrintOptions(Out, TScope::Client);
  Out << "\nOptions of backup:\n";
  // With exactly set, backup's section lists only backup's own options, not the client options it
  // also takes.
  PrintOptions(Out, TScope::Backup, nullptr, true);
  Out << "\nOptions of upload:\n";
  PrintOptions(Out, TScope::Upload, nullptr, true);
  Out << "\nOptions of backup and upload:\n";
  PrintOptions(Out, TScope::Transfer, nullptr, true);
  Out << '\n';
  PrintWrapped(Out, kTokenAdvice, 0);
  PrintWrapped(Out, SandboxNote(app::ConfigFilePath().string()), 0);
  Out << '\n';
  PrintWrapped(Out, kExitStatus, 0);
  Out << "\nRun 'corvane COMMAND --help' for a command's details.\n";
}

void PrintCommandHelp(std::ostream& Out, const TCommand& Command) {
  // Only commands that talk to the service print "[options]" before their name.
  const bool client = Command.Scope == TScope::Client || Command.Scope == TScope::Backup ||
                      Command.Scope == TScope::Upload;
  Out << "Usage: corvane " << (client ? "[options] " : "") << Command.Name;
  // A command without arguments has an empty Args string, so no trailing space is printed.
  if (*Command.Args) Out << ' ' << Command.Args;
  Out << "\n\n";
  PrintWrapped(Out, Command.Help, 0);
  Out << "\nOptions:\n";
  PrintOptions(Out, Command.Scope, &Command);
}

}  // namespace corvane::cli
