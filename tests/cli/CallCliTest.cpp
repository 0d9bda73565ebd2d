// `corvane call` against a sandbox: the answer as sent, odd values under both
// signings, --all over many pages, the refusal before sending, --json.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "Commands.h"
#include "ManyPhotos.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane::testing {
namespace {

// The CLI executable under test, fixed at build time by the CORVANE_CLI_PATH definition.
const std::string kCli = CORVANE_CLI_PATH;
// A user of the default data set whose person record the JSON test reads back; its nsid must come
// back unchanged in the answer.
constexpr const char* kLeaNsid = "49503187524@N01";
// A user of the default data set without photos of their own.
constexpr const char* kMarcNsid = "84930215968@N04";

// Host for the in-process login in LogIn: lines are dropped and every shell it makes is a
// ScriptedBrowser that authorizes, so GetFlickr can finish a login with nobody at a browser.
class TLoginHost : public app::TCommandHost {
 public:
  void AppendLine(const std::string&) override {}
  std::unique_ptr<TDesktopShell> MakeShell() override {
    return std::make_unique<ScriptedBrowser>(ScriptedBrowser::TDecision::Authorize);
  }
};

// One sandbox serves the whole suite and is built once; SetUp clears its recorded calls so that
// each test's CallsOf sees only the requests that test caused.
class CallCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = std::make_unique<sandbox::TSandbox>(); }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void SetUp() override { sandbox_->ClearCalls(); }

  static sandbox::TSandbox& Box() { return *sandbox_; }

  // A read login of signing, made in this process: the token and its secret.
  static std::pair<std::string, std::string> LogIn(TFlickrSigning signing) {
    app::TSession session;
    session.ApiKey = Box().ApiKey();
    session.SharedSecret = Box().SharedSecret();
    session.RestBaseUrl = Box().RestUrl();
    session.AuthBaseUrl = Box().AuthUrl();
    // The scheme chosen here decides which login GetFlickr runs and so which pair of token fields
    // it fills in the session.
    session.Signing = signing;
    session.UseAuthentication = true;
    TLoginHost host;
    // GetFlickr reports a failed login by returning false; throwing stops the test before any CLI
    // run uses an empty token.
    if (!app::GetFlickr(session, host)) throw std::runtime_error("no login on the sandbox");
    return {session.Token, session.TokenSecret};
  }

  // The CLI on rest (the shared sandbox's by default), with only the test's
  // configuration folder.
  TRunResult Call(std::vector<std::string> tail,
                  std::vector<std::pair<std::string, std::string>> env = {},
                  const std::string& rest = "") const {
    TRunOptions options;
    // Service options come first and the test's own arguments after them; an empty rest keeps the
    // shared sandbox, while a test that built its own sandbox passes that sandbox's REST URL
    // instead.
    options.Args = {"--rest-url",      rest.empty() ? Box().RestUrl() : rest,
                    "--auth-url",      Box().AuthUrl(),
                    "--upload-url",    Box().UploadUrl(),
                    "--api-key",       Box().ApiKey(),
                    "--shared-secret", Box().SharedSecret()};
    options.Args.insert(options.Args.end(), tail.begin(), tail.end());
    options.Env = std::move(env);
    // The child reads its configuration only from this test's scratch folder, so no corvane.ini
    // outside the test can change a setting.
    options.Env.emplace_back("XDG_CONFIG_HOME", config_.Path());
    TRunResult result = RunProgram(kCli, options);
    // A timeout is only recorded as a failure; the partial result is still returned so the
    // caller's checks can show what the child wrote.
    EXPECT_FALSE(result.TimedOut) << result.Err;
    return result;
  }

  // Keeps the recorded calls of one method in the order the sandbox saw them, so index 2 below is
  // the third request.
  static std::vector<sandbox::TCallRecord> CallsOf(const sandbox::TSandbox& box,
                                                   const std::string& method) {
    std::vector<sandbox::TCallRecord> calls;
    for (const auto& call : box.Calls()) {
      if (call.Method == method) calls.push_back(call);
    }
    return calls;
  }

  // The sandbox is shared by all tests of the suite, while config_ is a fresh folder for each test
  // instance.
  static inline std::unique_ptr<sandbox::TSandbox> sandbox_;
  ScratchDir config_;
};

// The library client makes the same unauthenticated call in process; the CLI must print that
// answer byte for byte, adding one newline only when the answer does not already end with one.
TEST_F(CallCliTest, MethodWithoutATypedReaderIsPrintedAsSent) {
  const std::string expected = MakeClient(Box())->CallMethod(
      "flickr.reflection.getMethodInfo", {{"method_name", "flickr.photos.search"}}, faNone);
  const TRunResult result = Call(
      {"--no-auth", "call", "flickr.reflection.getMethodInfo", "method_name=flickr.photos.search"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(result.Out, expected.ends_with('\n') ? expected : expected + "\n");
}

// Each value holds characters that matter in query strings or signatures, plus multi-byte UTF-8
// and an empty value; each must reach the sandbox unchanged under both schemes.
TEST_F(CallCliTest, OddValuesReachTheServiceByteForByteUnderBothSignings) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"space", "two words"},
      {"amp", "a&b"},
      {"equals", "a=b=c"},
      {"plus", "1+1 %2B"},
      {"utf8", "L\xC3\xA9\x61 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7"},
      {"empty", ""},
  };
  // Both logins run in this process once; the child only receives the resulting tokens through the
  // environment entries below.
  const auto [legacyToken, noSecret] = LogIn(fsLegacy);
  const auto [oauthToken, oauthSecret] = LogIn(fsOAuth);
  const struct {
    const char* Scheme;
    std::vector<std::pair<std::string, std::string>> Env;
  } signings[] = {
      {"legacy", {{"CORVANE_AUTH", "legacy"}, {"CORVANE_TOKEN", legacyToken}}},
      {"oauth",
       {{"CORVANE_AUTH", "oauth"},
        {"CORVANE_OAUTH_TOKEN", oauthToken},
        {"CORVANE_OAUTH_TOKEN_SECRET", oauthSecret}}},
  };
  for (const auto& signing : signings) {
    SCOPED_TRACE(signing.Scheme);
    // Calls are cleared on every pass so that the single-call check counts only this scheme's run.
    Box().ClearCalls();
    std::vector<std::string> args = {"call", "flickr.test.echo"};
    // Each parameter is passed as name=value; the equals case expects a=b=c to arrive whole, so
    // only the first '=' may split name from value.
    for (const auto& [name, value] : values) args.push_back(name + "=" + value);
    const TRunResult result = Call(args, signing.Env);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    const auto calls = CallsOf(Box(), "flickr.test.echo");
    ASSERT_EQ(calls.size(), 1u);
    // The sandbox records which scheme it verified, proving the environment really switched the
    // signing.
    EXPECT_EQ(calls[0].Scheme, signing.Scheme);
    // A map keyed by name keeps one value per name, so the loop below checks presence and exact
    // value for each name.
    const std::map<std::string, std::string> sent(calls[0].Params.begin(), calls[0].Params.end());
    for (const auto& [name, value] : values) {
      ASSERT_EQ(sent.count(name), 1u) << name;
      EXPECT_EQ(sent.at(name), value) << name;
    }
    // The echo comes back in the answer, XML-escaped, UTF-8 unchanged.
    EXPECT_NE(result.Out.find("<amp>a&amp;b</amp>"), std::string::npos) << result.Out;
    // values[4] is the utf8 entry; it must appear in the answer with no escaping, unlike the
    // ampersand above.
    EXPECT_NE(result.Out.find("<utf8>" + values[4].second + "</utf8>"), std::string::npos)
        << result.Out;
  }
}

// A separate sandbox gets a data file with 1234 photos for the data set's user that has none of
// their own, so every printed item must be one of those generated photos.
TEST_F(CallCliTest, AllPrintsEveryItemOfEveryPageAndStopsAtTheLast) {
  ScratchDir scratch;
  sandbox::TOptions options;
  options.DataFile = WriteManyPhotos(scratch, CORVANE_SANDBOX_DATA, 1234, kMarcNsid);
  sandbox::TSandbox many(options);
  const TRunResult result = Call(
      {"--no-auth", "call", "flickr.photos.search", std::string("user_id=") + kMarcNsid, "--all"},
      {}, many.RestUrl());
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  std::istringstream lines(result.Out);
  std::set<std::string> ids;
  int count = 0;
  // With --all each item is printed as one JSON object per line; count advances once per line
  // read.
  for (std::string line; std::getline(lines, line); ++count) {
    const auto item = nlohmann::json::parse(line);
    EXPECT_EQ(item["owner"], kMarcNsid) << line;
    ids.insert(item["id"].get<std::string>());
  }
  EXPECT_EQ(count, 1234);
  // As many distinct ids as lines shows that no item was printed twice across page boundaries.
  EXPECT_EQ(ids.size(), 1234u);
  // Pages of 500: 500, 500 and 234, and no call after the last.
  const auto calls = CallsOf(many, "flickr.photos.search");
  // 1234 items at 500 per page needs pages 1, 2 and 3 (500 + 500 + 234); a fourth request would
  // mean the CLI did not stop at the last page.
  ASSERT_EQ(calls.size(), 3u);
  const std::map<std::string, std::string> last(calls[2].Params.begin(), calls[2].Params.end());
  EXPECT_EQ(last.at("page"), "3");
  EXPECT_EQ(last.at("per_page"), "500");
}

// Without authentication the level cannot cover a delete, so the CLI prints the error on standard
// output, exits 1 and sends nothing, as the empty call log shows.
TEST_F(CallCliTest, CallTheLevelCannotMakeIsRefusedBeforeSending) {
  const TRunResult result = Call({"--no-auth", "call", "flickr.photos.delete", "photo_id=1"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out,
            "Error: Not enough permissions to run flickr.photos.delete (delete required)\n");
  EXPECT_EQ(result.Err, "");
  EXPECT_TRUE(Box().Calls().empty());
}

// The unknown user makes the service answer with failure code 1; that failure must print as the
// same single line whether the answer is XML or JSON.
TEST_F(CallCliTest, FailureAnswerIsOneErrorLineWithAndWithoutJson) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "xml");
    std::vector<std::string> args = {"--no-auth", "call", "flickr.people.getInfo", "user_id=0@N00"};
    if (json) args.push_back("--json");
    const TRunResult result = Call(args);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "Error: 1=User not found\n");
    EXPECT_EQ(result.Err, "");
  }
}

// With --json the CLI asks the service for JSON without a callback wrapper, so standard output
// parses directly as a JSON document.
TEST_F(CallCliTest, JsonAnswerParsesAndHoldsTheFacts) {
  const TRunResult result = Call(
      {"--no-auth", "call", "--json", "flickr.people.getInfo", std::string("user_id=") + kLeaNsid});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const auto answer = nlohmann::json::parse(result.Out);
  EXPECT_EQ(answer["stat"], "ok");
  EXPECT_EQ(answer["person"]["nsid"], kLeaNsid);
  // In the JSON form the username's text sits under _content.
  EXPECT_EQ(answer["person"]["username"]["_content"],
            "l\xC3\xA9"
            "a.martin");
  const auto calls = CallsOf(Box(), "flickr.people.getInfo");
  ASSERT_EQ(calls.size(), 1u);
  const std::map<std::string, std::string> sent(calls[0].Params.begin(), calls[0].Params.end());
  EXPECT_EQ(sent.at("format"), "json");
  EXPECT_EQ(sent.at("nojsoncallback"), "1");
}

}  // namespace
}  // namespace corvane::testing
