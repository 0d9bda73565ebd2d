// The completion scripts the build makes: bash, with the script loaded,
// offers the commands, the options of the command, the values of an option
// and the methods after `call`; zsh accepts its script.
#include <corvane/Methods.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace corvane::testing {
namespace {

// Both paths are built from a directory the build passes in as a macro; each script is handed to
// the shell as $0, so its path never has to be quoted inside the command text.
const std::string kBashScript = CORVANE_COMPLETION_DIR "/bash/corvane";
const std::string kZshScript = CORVANE_COMPLETION_DIR "/zsh/_corvane";

// What _corvane offers for Words, the last of which is being completed.
std::vector<std::string> Offered(const std::vector<std::string>& Words) {
  TRunOptions options;
  // With bash -c, the first argument after the command text becomes $0 and the rest become $@, so
  // the script is sourced from $0 and Words fill COMP_WORDS. COMP_CWORD is the last index: Words
  // {"corvane", "ca"} give COMP_CWORD=1, which completes "ca". Exit 9 marks a script that would
  // not load, and COMPREPLY comes back one entry per line.
  options.Args = {"-c",
                  "source \"$0\" || exit 9; COMP_WORDS=(\"$@\"); "
                  "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _corvane; "
                  "printf '%s\\n' \"${COMPREPLY[@]}\"",
                  kBashScript};
  options.Args.insert(options.Args.end(), Words.begin(), Words.end());
  const TRunResult result = RunProgram("/bin/bash", options);
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  std::vector<std::string> offered;
  std::istringstream lines(result.Out);
  // Empty lines are dropped because printf with an empty COMPREPLY still prints one newline;
  // dropping it leaves an empty vector, which the cases that expect nothing rely on.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.push_back(line);
  }
  return offered;
}

bool Has(const std::vector<std::string>& Offered, const std::string& Word) {
  return std::find(Offered.begin(), Offered.end(), Word) != Offered.end();
}

TEST(CompletionTest, BashOffersCommandsOptionsValuesAndMethods) {
  const struct {
    std::vector<std::string> Words;
    std::vector<std::string> Offered;
    std::vector<std::string> NotOffered;
  } cases[] = {
      {{"corvane", ""}, {"call", "login", "find-user", "whoami", "sandbox"}, {"--help"}},
      {{"corvane", "ca"}, {"call"}, {"login", "contacts"}},
      {{"corvane", "--"}, {"--auth", "--text", "--json", "--port", "--help"}, {"call"}},
      {{"corvane", "--text", ""}, {"utf-8", "cp1252"}, {"oauth", "call"}},
      {{"corvane", "--auth", "l"}, {"legacy"}, {"oauth"}},
      {{"corvane", "--perms", "d"}, {"delete"}, {"read", "write"}},
      // An option's value is no command: `write` is skipped.
      {{"corvane", "--perms", "write", "call", "flickr.photos.se"},
       {"flickr.photos.search", "flickr.photos.setDates"},
       {"flickr.photos.getInfo", "flickr.people.getInfo"}},
      {{"corvane", "call", "--"}, {"--json", "--all", "--auth"}, {"--port"}},
      {{"corvane", "photos", "--"}, {"--json", "--auth", "--help"}, {"--all", "--port"}},
      {{"corvane", "login", "--"}, {"--auth", "--help"}, {"--json", "--port"}},
      {{"corvane", "sandbox", "--p"}, {"--port", "--photos"}, {"--perms"}},
      // After the method come its parameters, which are no method names.
      {{"corvane", "call", "flickr.photos.search", "flickr.p"}, {}, {"flickr.photos.search"}},
      {{"corvane", "--api-key", ""}, {}, {"call", "utf-8"}},
  };
  // Each case runs a fresh bash, so no completion state carries from one case to the next.
  for (const auto& c : cases) {
    std::string line;
    // Each word is bracketed in the trace so that an empty word being completed shows up as "[]".
    for (const auto& word : c.Words) line += "[" + word + "]";
    SCOPED_TRACE(line);
    const auto offered = Offered(c.Words);
    for (const auto& word : c.Offered) EXPECT_TRUE(Has(offered, word)) << word;
    for (const auto& word : c.NotOffered) EXPECT_FALSE(Has(offered, word)) << word;
    // An empty Offered list means the case expects no offer at all, not merely the absence of the
    // NotOffered words.
    if (c.Offered.empty()) {
      EXPECT_TRUE(offered.empty());
    }
  }
}

TEST(CompletionTest, BashOffersEveryMethodAfterCall) {
  const auto offered = Offered({"corvane", "call", ""});
  // Equal sizes, together with every method name being present, leave no room for extra words in
  // the offer, as long as the method names are distinct.
  EXPECT_EQ(offered.size(), AllMethods().size());
  for (const auto& method : AllMethods()) EXPECT_TRUE(Has(offered, std::string(method.Name)));
}

TEST(CompletionTest, ZshAcceptsItsScript) {
  TRunOptions options;
  // Exit 77 when zsh is missing is turned into a skip below. zsh -n parses the script without
  // running it, so only syntax is checked.
  options.Args = {"-c", "command -v zsh >/dev/null || exit 77; exec zsh -n \"$0\"", kZshScript};
  const TRunResult result = RunProgram("/bin/sh", options);
  if (result.ExitCode == 77) GTEST_SKIP() << "no zsh here";
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
}

}  // namespace
}  // namespace corvane::testing
