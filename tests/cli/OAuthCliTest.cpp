// The CLI's OAuth login against a sandbox: the saved pair, the next run that
// uses it, whoami, logout, and the credentials file's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
const std::string kCli = CORVANE_CLI_PATH;

class OAuthCliTest : public ::testing::Test {
 protected:
  // One sandbox serves the suite, but its recorded calls are cleared before each test, so Schemes
  // and Calls see only that test's requests.
  static void SetUpTestSuite() { sandbox_ = std::make_unique<sandbox::TSandbox>(); }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void SetUp() override { sandbox_->ClearCalls(); }

  // Points the CLI at the sandbox's addresses and keys, followed by the caller's tail.
  static std::vector<std::string> Args(std::vector<std::string> tail) {
    std::vector<std::string> args = {
        "--rest-url",      sandbox_->RestUrl(),     "--auth-url", sandbox_->AuthUrl(),
        "--upload-url",    sandbox_->UploadUrl(),   "--api-key",  sandbox_->ApiKey(),
        "--shared-secret", sandbox_->SharedSecret()};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }

  // The file sits under XDG_CONFIG_HOME, which Cli sets to config_.
  fs::path Credentials() const { return fs::path(config_.Path()) / "corvane" / "credentials"; }

  // A browser that presses decision on the authorize page and types the code
  // it shows (or typed) on the CLI's standard input, a FIFO; it types a line
  // even when it failed, so that the CLI never waits for ever.
  TRunOptions WithBrowser(std::vector<std::string> args, const std::string& decision = "authorize",
                          const std::string& typed = "") const {
    // The FIFO is made once per scratch folder and reused by later calls in the same test. The
    // CLI's stdin is this FIFO, so its read blocks until the browser script writes a line.
    const std::string fifo = scratch_.Path() + "/stdin";
    if (!fs::exists(fifo) && ::mkfifo(fifo.c_str(), 0600) != 0) {
      throw std::runtime_error("cannot create a FIFO");
    }
    // The EXIT trap writes $code on every exit, including a failed press where code is still
    // empty, so the CLI always gets a line. A non-empty typed value replaces whatever press
    // printed.
    std::string script = R"sh(#!/bin/sh
code=""
trap 'printf "%s\n" "$code" > "@FIFO@"' EXIT
echo "browser: opening $1"
code=$("@SANDBOX@" press @DENY@ "$1") || exit 1
[ -n "@TYPED@" ] && code="@TYPED@"
exit 0
)sh";
    // The counts are the lengths of the placeholders: "@FIFO@" and "@DENY@" are 6, "@SANDBOX@" is
    // 9, "@TYPED@" is 7. Each replace hits the first remaining occurrence, which is why "@TYPED@"
    // needs two.
    script.replace(script.find("@FIFO@"), 6, fifo);
    script.replace(script.find("@SANDBOX@"), 9, CORVANE_SANDBOX_EXE);
    script.replace(script.find("@DENY@"), 6, decision == "deny" ? "--deny" : "");
    for (int i = 0; i < 2; ++i) script.replace(script.find("@TYPED@"), 7, typed);
    const std::string path = scratch_.Write("browser", script);
    // owner_all makes the script executable for the CLI to launch through BROWSER.
    fs::permissions(path, fs::perms::owner_all);
    TRunOptions options = Cli(std::move(args), {{"BROWSER", path}});
    options.StdinPath = fifo;
    return options;
  }

  TRunOptions Cli(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {}) const {
    TRunOptions options;
    options.Args = std::move(args);
    options.Env = std::move(env);
    // XDG_CONFIG_HOME is appended after the caller's variables, so every run reads and writes
    // credentials in config_.
    options.Env.emplace_back("XDG_CONFIG_HOME", config_.Path());
    return options;
  }

  static std::vector<std::string> Schemes() {
    std::vector<std::string> schemes;
    for (const auto& call : sandbox_->Calls()) {
      // Each entry is "endpoint method scheme", e.g. "rest flickr.auth.oauth.checkToken oauth".
      schemes.push_back(call.Endpoint + " " + call.Method + " " + call.Scheme);
    }
    return schemes;
  }

  static inline std::unique_ptr<sandbox::TSandbox> sandbox_;
  ScratchDir config_;
  ScratchDir scratch_;
};

TEST_F(OAuthCliTest, LoginSavesThePairForTheNextRuns) {
  const TRunResult login = RunProgram(kCli, WithBrowser(Args({"--perms", "write", "login"})));
  ASSERT_EQ(login.ExitCode, 0) << login.Err;
  EXPECT_EQ(login.Out, "");
  EXPECT_NE(login.Err.find("Logged in as l\xC3\xA9"
                           "a.martin (49503187524@N01), write\n"),
            std::string::npos)
      << login.Err;
  // The browser's own talk stays off the terminal; the address is shown.
  EXPECT_EQ(login.Err.find("browser: opening"), std::string::npos) << login.Err;
  EXPECT_NE(login.Err.find("open this address in one:\n" + sandbox_->BaseUrl() +
                           "/services/oauth/authorize?oauth_token="),
            std::string::npos)
      << login.Err;
  struct stat info {};
  ASSERT_EQ(::stat(Credentials().c_str(), &info), 0);
  // Only the permission bits are compared: the saved credentials must be readable and writable by
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The login's own calls are cleared, so the first recorded call belongs to find-user. It must
  // check the saved token, and every request must be signed with oauth.
  sandbox_->ClearCalls();
  const TRunResult find = RunProgram(kCli, Cli(Args({"find-user", sandbox_->SampleEmail()})));
  EXPECT_EQ(find.ExitCode, 0) << find.Err;
  EXPECT_NE(find.Out.find("Username: "), std::string::npos) << find.Out;
  const auto calls = Schemes();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "rest flickr.auth.oauth.checkToken oauth");
  for (const auto& call : calls) EXPECT_TRUE(call.ends_with(" oauth")) << call;

  const TRunResult who = RunProgram(kCli, Cli(Args({"whoami"})));
  EXPECT_EQ(who.ExitCode, 0) << who.Err;
  EXPECT_EQ(who.Out,
            "l\xC3\xA9"
            "a.martin (49503187524@N01), write\n");

  // Logout gets no sandbox arguments; it must still remove the file, after which whoami fails with
  // exit 1.
  const TRunResult logout = RunProgram(kCli, Cli({"logout"}));
  EXPECT_EQ(logout.ExitCode, 0);
  EXPECT_FALSE(fs::exists(Credentials()));
  const TRunResult nobody = RunProgram(kCli, Cli(Args({"whoami"})));
  EXPECT_EQ(nobody.ExitCode, 1);
}

TEST_F(OAuthCliTest, EnvironmentPairOverridesTheFile) {
  // A saved pair exists first, so the failure below shows that the environment pair is used
  // instead of the file.
  ASSERT_EQ(RunProgram(kCli, WithBrowser(Args({"login"}))).ExitCode, 0);
  // A rejected pair from the environment starts a login, which finds no code.
  const TRunResult run = RunProgram(
      kCli, Cli(Args({"whoami"}),
                {{"CORVANE_OAUTH_TOKEN", "72157-bogus"}, {"CORVANE_OAUTH_TOKEN_SECRET", "x"}}));
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_NE(run.Err.find("the token was rejected or revoked"), std::string::npos) << run.Err;
}

TEST_F(OAuthCliTest, WrongVerifierAndDenyEndWithAnErrorAndNothingSaved) {
  struct TCase {
    const char* Decision;
    const char* Typed;
    const char* Words;
  };
  const TCase cases[] = {
      {"authorize", "111-222-33x", "the verifier was wrong"},
      {"deny", "", "No verifier was entered"},
      {"deny", "111-222-333", "access was denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Decision) + " " + c.Typed);
    const TRunResult run = RunProgram(kCli, WithBrowser(Args({"login"}), c.Decision, c.Typed));
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_NE(run.Err.find(c.Words), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    // A failed login must leave no credentials file behind, in any case.
    EXPECT_FALSE(fs::exists(Credentials()));
  }
}

TEST_F(OAuthCliTest, UnsafeOrDamagedCredentialsAreRefused) {
  fs::create_directories(Credentials().parent_path());
  struct TCase {
    const char* Text;
    int Mode;
    std::string Expected;
    const char* TextMode;  // --text; the app's own messages are UTF-8 under either
  };
  const TCase cases[] = {
      {"token = t\ntoken_secret = s\n", 0644,
       "can be read by other users; make it private with: chmod 600 " + Credentials().string(),
       "utf-8"},
      {"token = t\ntoken_secret = s\nbroken\n", 0600, ", line 3: expected key = value", "utf-8"},
      {"token = t\ncl\xC3\xA9 = v\n", 0600, ", line 2: unknown key \"cl\xC3\xA9\"", "cp1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // chmod sets the case's mode.
    std::ofstream(Credentials()) << c.Text;
    ::chmod(Credentials().c_str(), static_cast<mode_t>(c.Mode));
    const TRunResult run =
        RunProgram(kCli, Cli(Args({"--text", c.TextMode, "find-user", sandbox_->SampleEmail()})));
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_NE(run.Err.find("credentials file " + Credentials().string()), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
    // Each refusal comes before any request reaches the sandbox.
    EXPECT_TRUE(sandbox_->Calls().empty());
  }
}

TEST_F(OAuthCliTest, FreshMachineAuthorizesOnTheEmbeddedSandboxAlone) {
  // Without any sandbox arguments, the run must still authorize and announce that it does so on
  // the embedded sandbox.
  const TRunResult run = RunProgram(kCli, Cli({"find-user", "lea.martin@example.com"}));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("Username: "), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("authorizing on the embedded sandbox"), std::string::npos) << run.Err;

  const TRunResult login = RunProgram(kCli, Cli({"login"}));
  EXPECT_EQ(login.ExitCode, 0) << login.Err;
  EXPECT_NE(login.Err.find("Logged in as "), std::string::npos) << login.Err;
  // This login succeeds without saving a credentials file.
  EXPECT_FALSE(fs::exists(Credentials()));

  // Pointed at another login page, the embedded sandbox's shortcut is off.
  const TRunResult other = RunProgram(
      kCli, Cli({"--auth-url", "http://127.0.0.1:9/services/auth/", "find-user", "x@y.z"}));
  // Port 9 gives an address where the lookup fails, and the embedded sandbox's message must not
  // appear.
  EXPECT_NE(other.ExitCode, 0);
  EXPECT_EQ(other.Err.find("authorizing on the embedded sandbox"), std::string::npos) << other.Err;
}

TEST_F(OAuthCliTest, AuthOptionIsChecked) {
  const TRunResult run = RunProgram(kCli, Cli({"--auth", "frob", "login"}));
  // A bad --auth value is a usage error with exit 2, and the message quotes the rejected value.
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("--auth takes oauth or legacy, not 'frob'"), std::string::npos);
}

TEST_F(OAuthCliTest, LegacyTokenOptionIsRefusedUnderOAuth) {
  const TRunResult run = RunProgram(kCli, Cli({"--token", "72157-legacy", "whoami"}));
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_NE(run.Err.find("--token takes a token of the legacy login"), std::string::npos);
  // The rejected token itself must not be echoed in the error.
  EXPECT_EQ(run.Err.find("72157-legacy"), std::string::npos);
  EXPECT_EQ(run.Out, "");
}

}  // namespace
}  // namespace corvane::testing
