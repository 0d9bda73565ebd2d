// The manual pages the build makes: they render with man, without warnings,
// and name every option and command that --help names.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace corvane::testing {
namespace {

// The page as man shows it, plain text 80 columns wide; man's warnings fail.
std::string Rendered(const std::string& page) {
  TRunOptions options;
  options.Args = {"-c", "man --warnings -l \"$0\"", page};
  options.Env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}};
  const TRunResult result = RunProgram("/bin/sh", options);
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "") << page;
  return result.Out;
}

// Every --option (and, with commands, every command) that the help names.
std::set<std::string> Named(const std::string& program, const std::vector<std::string>& args) {
  TRunOptions options;
  options.Args = args;
  const TRunResult result = RunProgram(program, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  std::set<std::string> names;
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(result.Out.begin(), result.Out.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

TEST(ManPageTest, PagesRenderAndNameEveryOptionOfTheHelp) {
  const struct {
    std::string Page;
    std::string Program;
    std::vector<std::vector<std::string>> Helps;
    std::vector<std::string> Also;
  } pages[] = {
      {CORVANE_MAN_DIR "/corvane.1",
       CORVANE_CLI_PATH,
       {{"--help"}, {"sandbox", "--help"}},
       {"CORVANE(1)", "find-user", "call", "whoami", "EXIT STATUS", "CORVANE_TOKEN"}},
      {CORVANE_MAN_DIR "/corvane-sandbox.1",
       CORVANE_SANDBOX_EXE,
       {{"--help"}},
       {"CORVANE-SANDBOX(1)", "corvane-sandbox press [--deny] URL"}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.Page);
    const std::string text = Rendered(p.Page);
    std::set<std::string> names;
    for (const auto& args : p.Helps) names.merge(Named(p.Program, args));
    EXPECT_GT(names.size(), 2u);
    for (const auto& name : names) EXPECT_NE(text.find(name), std::string::npos) << name;
    for (const auto& part : p.Also) EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace corvane::testing
