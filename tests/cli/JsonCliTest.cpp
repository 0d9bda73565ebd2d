// The commands' --json against a sandbox: every line parses, and says what
// the plain lines of the same command say; failures, and UTF-8 whatever the
// text mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane::testing {
namespace {

using nlohmann::json;
using TFacts = std::vector<std::string>;

const std::string kCli = CORVANE_CLI_PATH;
const std::string kSeparator = "------------------------------";
// A category of the default data set with a group whose name its browse
// answer leaves out, and a user without photos or sets.
constexpr const char* kArtCategory = "68";
constexpr const char* kMarcEmail = "marc.oneil@example.net";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each output line must be one complete JSON value: json::parse throws on anything else, which
// fails the test at that point. Empty output gives an empty vector, which the photos case of a
// user without photos expects.
std::vector<json> Parsed(const std::string& out) {
  std::vector<json> objects;
  for (const auto& line : Lines(out)) {
    objects.push_back(json::parse(line));
    EXPECT_TRUE(objects.back().is_object()) << line;
  }
  return objects;
}

// Of "Name    : value" lines, the values.
TFacts Values(const std::string& plain) {
  TFacts facts;
  for (const auto& line : Lines(plain)) {
    // Only the text after the first ": " is kept, so "Title: a: b" gives "a: b". Lines without ":
    // ", such as separators, add nothing.
    if (const auto at = line.find(": "); at != std::string::npos)
      facts.push_back(line.substr(at + 2));
  }
  return facts;
}

// Of the two-column tables, "HEADING|ID|SECOND" a row, HEADING being the
// last line that ends in ':' ("GROUPS:", "PHOTOSET T(N photos):"), if any.
TFacts Rows(const std::string& plain) {
  // A row is a token without spaces, then spaces, "- ", then the rest. The header row whose first
  // column is "ID" is skipped. Under "GROUPS:", a row "1234@N01   - Painters" becomes
  // "GROUPS:|1234@N01|Painters"; rows before any heading get an empty heading, giving "|id|title".
  static const std::regex row(R"(^(\S+) +- (.*)$)");
  TFacts facts;
  std::string heading;
  for (const auto& line : Lines(plain)) {
    std::smatch match;
    if (std::regex_match(line, match, row)) {
      if (match[1] != "ID") facts.push_back(heading + "|" + match[1].str() + "|" + match[2].str());
    } else if (line.ends_with(':')) {
      heading = line;
    }
  }
  return facts;
}

// Every line except the separator is kept in order, so the JSON facts must reproduce each plain
// line exactly.
TFacts PlainLines(const std::string& plain) {
  TFacts facts;
  for (const auto& line : Lines(plain)) {
    if (line != kSeparator) facts.push_back(line);
  }
  return facts;
}

// Texts in these JSON objects are wrapped as {"_content": ...}; this unwraps the named member.
std::string Text(const json& item, const char* name) {
  return item[name]["_content"].get<std::string>();
}

std::string Row(const std::string& heading, const json& item, const char* id, const char* second) {
  return heading + "|" + item[id].get<std::string>() + "|" + item[second].get<std::string>();
}

// The facts of one line of --json, in the plain lines' order.
using TLineFacts = TFacts (*)(const json& line);

TFacts FindUserFacts(const json& person) {
  return {person["nsid"].get<std::string>(), Text(person, "username"), Text(person, "realname"),
          Text(person, "location")};
}

TFacts ContactFacts(const json& contact) {
  return {Row("", contact, "nsid", "username")};
}

TFacts TagFacts(const json& tag) {
  return {tag["_content"].get<std::string>()};
}

TFacts PhotoFacts(const json& photo) {
  return {Row("", photo, "id", "title")};
}

TFacts PhotosetFacts(const json& set) {
  // The heading is rebuilt from the JSON and must match the plain heading byte for byte: a set
  // titled "Paris" holding 3 photos gives "PHOTOSET Paris(3 photos):".
  const std::string heading =
      "PHOTOSET " + Text(set, "title") + "(" + std::to_string(set["photo"].size()) + " photos):";
  TFacts facts;
  for (const auto& photo : set["photo"]) facts.push_back(Row(heading, photo, "id", "title"));
  return facts;
}

TFacts BrowseFacts(const json& category) {
  TFacts facts;
  // Subcategories come before groups, which is the order of the plain tables.
  for (const auto& sub : category["subcat"]) facts.push_back(Row("CATEGORIES:", sub, "id", "name"));
  for (const auto& group : category["group"])
    facts.push_back(Row("GROUPS:", group, "nsid", "name"));
  return facts;
}

TFacts UploadFacts(const json& photo) {
  return {"Photo uploaded, title=" + Text(photo, "title")};
}

TFacts WhoamiFacts(const json& user) {
  return {user["username"].get<std::string>() + " (" + user["nsid"].get<std::string>() + "), " +
          user["perms"].get<std::string>()};
}

// Facts are concatenated in line order, so comparing them with the plain facts also checks the
// order of the items.
TFacts JsonFacts(const std::vector<json>& lines, TLineFacts facts) {
  TFacts all;
  for (const auto& line : lines) {
    for (auto& fact : facts(line)) all.push_back(std::move(fact));
  }
  return all;
}

class JsonCliTest : public ::testing::Test {
 protected:
  // One sandbox and one write token serve the whole suite; a failed authentication throws, so no
  // test runs without a token.
  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<sandbox::TSandbox>();
    auto client = MakeClient(*sandbox_);
    if (!client->Authenticate("", "write")) throw std::runtime_error("no token from the sandbox");
    token_ = client->Token;
  }
  static void TearDownTestSuite() { sandbox_.reset(); }

  static sandbox::TSandbox& Box() { return *sandbox_; }

  // The CLI under the frob login with the test's write token, before the
  // command's own arguments.
  TRunResult Run(const std::vector<std::string>& tail,
                 const std::vector<std::string>& options = {}) const {
    TRunOptions run;
    // The service addresses and keys come first, then the extra options, then the command's tail,
    // so an option such as --json always precedes the command.
    run.Args = {"--rest-url",      Box().RestUrl(),      "--auth-url", Box().AuthUrl(),
                "--upload-url",    Box().UploadUrl(),    "--api-key",  Box().ApiKey(),
                "--shared-secret", Box().SharedSecret(), "--perms",    "write"};
    run.Args.insert(run.Args.end(), options.begin(), options.end());
    run.Args.insert(run.Args.end(), tail.begin(), tail.end());
    // The legacy login takes the suite's token from the environment, and both the config and state
    // directories point at the test's own scratch folder, so no run reads or leaves user files
    // elsewhere.
    run.Env = {{"CORVANE_AUTH", "legacy"},
               {"CORVANE_TOKEN", token_},
               {"XDG_CONFIG_HOME", config_.Path()},
               {"XDG_STATE_HOME", config_.Path()}};
    TRunResult result = RunProgram(kCli, run);
    EXPECT_FALSE(result.TimedOut) << result.Err;
    // No output may ever contain the token itself.
    EXPECT_EQ(result.Out.find(token_), std::string::npos) << result.Out;
    return result;
  }

  static inline std::unique_ptr<sandbox::TSandbox> sandbox_;
  static inline std::string token_;
  // Fixture members are built anew for each test, so every test gets an empty config folder and
  // scratch folder.
  ScratchDir config_;
  ScratchDir scratch_;
};

TEST_F(JsonCliTest, EveryCommandsLinesParseAndMatchThePlainLines) {
  const std::string email = Box().SampleEmail();
  const std::string photo = scratch_.Write("Pont neuf.jpg", "JPEG");
  const struct {
    std::vector<std::string> Args;
    std::function<TFacts(const std::string&)> Plain;
    TLineFacts Json;
    std::size_t Lines;  // of --json
  } cases[] = {
      {{"find-user", email}, Values, FindUserFacts, 1},
      {{"contacts", email}, Rows, ContactFacts, 3},
      {{"tags", email}, PlainLines, TagFacts, 6},
      {{"photos", email}, Rows, PhotoFacts, 4},
      {{"photos", kMarcEmail}, Rows, PhotoFacts, 0},
      {{"photosets", email}, Rows, PhotosetFacts, 2},
      {{"browse"}, Rows, BrowseFacts, 1},
      {{"browse", kArtCategory}, Rows, BrowseFacts, 1},
      {{"upload", photo}, PlainLines, UploadFacts, 1},
      {{"whoami"}, PlainLines, WhoamiFacts, 1},
  };
  // Each command runs twice, plain and with --json. Their stderr must match exactly, and the JSON
  // output must never contain the plain separator line.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.Args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const TRunResult plain = Run(c.Args);
    const TRunResult lines = Run(c.Args, {"--json"});
    // A failed plain run ends the test here, since its facts would be meaningless to compare.
    ASSERT_EQ(plain.ExitCode, 0) << plain.Out << plain.Err;
    EXPECT_EQ(lines.ExitCode, 0) << lines.Out << lines.Err;
    EXPECT_EQ(lines.Err, plain.Err);
    const std::vector<json> parsed = Parsed(lines.Out);
    EXPECT_EQ(parsed.size(), c.Lines) << lines.Out;
    EXPECT_EQ(JsonFacts(parsed, c.Json), c.Plain(plain.Out)) << lines.Out << "\n" << plain.Out;
    EXPECT_EQ(lines.Out.find(kSeparator), std::string::npos);
  }
}

// The folder upload and the backup: a line a file, or one of the run, with
// the counts the plain closing line gives.
TEST_F(JsonCliTest, FolderUploadAndBackupReportAsJson) {
  // Two pictures and one text file give three file lines plus one closing counts line, which makes
  // the four lines asserted below.
  std::filesystem::create_directory(scratch_.Path() + "/pics");
  scratch_.Write("pics/a.jpg", "JPEG a");
  scratch_.Write("pics/b.jpg", "JPEG b");
  scratch_.Write("pics/notes.txt", "text");
  const std::string pics = scratch_.Path() + "/pics";
  const struct {
    const char* Name;
    std::vector<std::string> Outcomes;  // of the file lines, sorted
    int Uploaded, Skipped;
  } runs[] = {
      {"first run", {"not_media", "uploaded", "uploaded"}, 2, 0},
      {"second run", {"not_media", "skipped", "skipped"}, 0, 2},
  };
  // Both runs use the same folder and the same config and state folder; the second run expects
  // both pictures to be skipped, with nothing uploaded.
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Name);
    const TRunResult result = Run({"upload", pics}, {"--json"});
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    std::vector<json> lines = Parsed(result.Out);
    ASSERT_EQ(lines.size(), 4u) << result.Out;
    const json counts = lines.back();
    lines.pop_back();
    std::vector<std::string> outcomes;
    for (const json& file : lines) {
      outcomes.push_back(file["outcome"].get<std::string>());
      // A line carries photo_id exactly when its outcome is not not_media.
      EXPECT_EQ(file["outcome"] != "not_media", file.contains("photo_id")) << file.dump();
    }
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, run.Outcomes);
    EXPECT_EQ(counts, json({{"uploaded", run.Uploaded},
                            {"skipped", run.Skipped},
                            {"failed", 0},
                            {"stopped", false},
                            {"dry_run", false}}));
  }

  // The backup folder does not exist beforehand.
  const std::string folder = scratch_.Path() + "/backup";
  const TRunResult backup = Run({"backup", folder}, {"--json"});
  EXPECT_EQ(backup.ExitCode, 0) << backup.Out << backup.Err;
  const std::vector<json> report = Parsed(backup.Out);
  ASSERT_EQ(report.size(), 1u) << backup.Out;
  const json& saved = report[0];
  EXPECT_EQ(saved["folder"], folder);
  EXPECT_GT(saved["photos_saved"].get<int>(), 2);
  // Every listed item must have been saved as a photo or a video, with an empty failed list.
  EXPECT_EQ(saved["photos_saved"].get<int>() + saved["videos_saved"].get<int>(), saved["listed"]);
  EXPECT_EQ(saved["failed"], json::array());
  // A plain run of the same backup must then report all the listed items as unchanged: 5 listed
  // gives "; 5 unchanged;".
  const TRunResult again = Run({"backup", folder});
  EXPECT_NE(again.Out.find("; " + std::to_string(saved["listed"].get<int>()) + " unchanged;"),
            std::string::npos)
      << again.Out;
}

TEST_F(JsonCliTest, FailureIsOneErrorObjectAtThePlainStatus) {
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Options;
    int Code;  // the service's, or 0
    int ExitCode;
  } cases[] = {
      {"service failure", {"find-user", "nobody@example.invalid"}, {}, 1, 1},
      {"refused before sending", {"browse"}, {"--no-auth"}, 0, 1},
      {"file fault", {"upload", scratch_.Path() + "/missing.jpg"}, {}, 0, 1},
      {"rejected login", {"tags", Box().SampleEmail()}, {"--token", "72157699999999999-00"}, 98, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto options = c.Options;
    const TRunResult plain = Run(c.Args, options);
    options.push_back("--json");
    const TRunResult lines = Run(c.Args, options);
    EXPECT_EQ(plain.ExitCode, c.ExitCode) << plain.Out << plain.Err;
    EXPECT_EQ(lines.ExitCode, c.ExitCode) << lines.Out << lines.Err;
    EXPECT_EQ(lines.Out.find("Error: "), std::string::npos) << lines.Out;
    const std::vector<json> parsed = Parsed(lines.Out);
    ASSERT_EQ(parsed.size(), 1u) << lines.Out;
    const json& error = parsed[0]["error"];
    // The object holds only "error", and the error holds exactly two members, code and message.
    EXPECT_EQ(parsed[0].size(), 1u);
    EXPECT_EQ(error.size(), 2u);
    EXPECT_EQ(error["code"], c.Code);
    // The plain run's message, on its "Error: " line or from main.
    const std::string message = error["message"].get<std::string>();
    // With a service code, the plain output must hold the message prefixed by the code and "=":
    // code 98 and message M give "98=M". With code 0, the message alone is searched.
    const std::string code = c.Code ? std::to_string(c.Code) + "=" : "";
    EXPECT_NE((plain.Out + plain.Err).find(code + message), std::string::npos)
        << message << "\n"
        << plain.Out << plain.Err;
  }
}

// A text the library's Windows-1252 lacks stays whole, and one it has comes
// as UTF-8, not as Windows-1252.
TEST_F(JsonCliTest, TextsAreUtf8WhateverTheTextMode) {
  // The title is "Nuit " followed by a four-byte UTF-8 character that Windows-1252 cannot hold;
  // the upload takes it from the file's name.
  const std::string emoji = "Nuit \xF0\x9F\x8C\x99";
  const std::string photo = scratch_.Write(emoji + ".jpg", "JPEG");
  const struct {
    std::vector<std::string> Args;
    const char* Member;
    std::string Text;
  } cases[] = {
      {{"upload", photo}, "title", emoji},
      {{"find-user", Box().SampleEmail()},
       "username",
       "l\xC3\xA9"
       "a.martin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    // Under --text cp1252, the JSON texts must still be the UTF-8 bytes given in the cases.
    const TRunResult lines = Run(c.Args, {"--text", "cp1252", "--json"});
    EXPECT_EQ(lines.ExitCode, 0) << lines.Err;
    const std::vector<json> parsed = Parsed(lines.Out);
    ASSERT_EQ(parsed.size(), 1u) << lines.Out;
    EXPECT_EQ(Text(parsed[0], c.Member), c.Text);
  }
}

}  // namespace
}  // namespace corvane::testing
