/*
 * Tests the command-line parser against a two-command table. ParseArgs prepends a program name so
 * the vector looks like argv, then hands it to Parse. The first test checks that every option
 * listing accepted values parses each of them and rejects any other value with EUsage. The second
 * test checks that setting options given in both spellings, before or after the command name, end
 * up in Options.Settings or Options.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Options.h"

namespace corvane::cli {
namespace {

// There are two commands so that an option scoped to uploads can be tried with "upload" and every
// other option with "tags".
const TCommand kCommands[] = {
    {"tags", "EMAIL", 1, 1, TScope::Client, "", "", nullptr},
    {"upload", "PATH...", 1, SIZE_MAX, TScope::Upload, "", "", nullptr},
};

// args is taken by value, so inserting the program name leaves the caller's list alone; argc is
// taken from the grown size.
TInvocation ParseArgs(std::vector<const char*> args) {
  args.insert(args.begin(), "corvane");
  return Parse(static_cast<int>(args.size()), args.data(), kCommands);
}

// Shell completion and man pages offer an option's accepted values; the
// parser must take exactly those.
TEST(CliOptionsTest, AcceptedValuesAreWhatTheParserTakes) {
  std::vector<std::string> listed;
  for (const TOption& option : Options()) {
    if (option.Accepted.empty()) continue;
    listed.push_back(option.Name);
    // The option's scope picks which command it is tried with and an argument that command
    // accepts.
    const bool upload = option.Scope == TScope::Upload;
    const char* command = upload ? "upload" : "tags";
    const char* arg = upload ? "a.jpg" : "a@b.c";
    for (const std::string& value : option.Accepted) {
      EXPECT_NO_THROW(ParseArgs({option.Name, value.c_str(), command, arg})) << value;
    }
    // Any value outside the listed ones must throw EUsage, not be taken silently.
    EXPECT_THROW(ParseArgs({option.Name, "bogus", command, arg}), EUsage) << option.Name;
  }
  // The expected names follow the order of Options(); a new option with accepted values must be
  // added here in that order.
  EXPECT_EQ(listed, (std::vector<std::string>{"--perms", "--auth", "--text", "--visibility"}));
}

TEST(CliOptionsTest, SettingOptionsFillTheCommandLinesSettings) {
  // This mixes the "--name=value" and "--name value" forms, gives --api-key an empty value, and
  // places --perms after the command name.
  const TInvocation call = ParseArgs({"--auth=legacy", "--text", "cp1252", "--retries", "0",
                                      "--api-key", "", "tags", "--perms", "write", "a@b.c"});
  const app::TGivenSettings& given = call.Options.Settings;
  EXPECT_EQ(given.Signing, fsLegacy);
  EXPECT_EQ(given.TextMode, tmCp1252);
  EXPECT_EQ(given.Retries, 0);
  // Given empty is given: it outranks the environment's key.
  EXPECT_EQ(given.ApiKey, "");
  // Options that are not given stay unset.
  EXPECT_FALSE(given.SharedSecret);
  EXPECT_FALSE(given.CallsPerHour);
  EXPECT_EQ(call.Options.Perms, "write");
  ASSERT_NE(call.Command, nullptr);
  EXPECT_EQ(call.Args, std::vector<std::string>{"a@b.c"});
}

}  // namespace
}  // namespace corvane::cli
