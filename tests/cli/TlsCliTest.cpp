// The CLI against an https sandbox: where the CA comes from, and what the
// user reads when the certificate is not trusted.
#include <corvane/Cp1252.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Commands.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Collects what the in-process command prints, converting each line from CP1252 to UTF-8 and
// adding "\n". That makes Text comparable byte for byte with the CLI's standard output.
class TPaneHost : public app::TCommandHost {
 public:
  void AppendLine(const std::string& line) override { Text += Cp1252ToUtf8(line) + "\n"; }
  std::unique_ptr<TDesktopShell> MakeShell() override {
    return std::make_unique<ScriptedBrowser>();
  }
  std::string Text;
};

class TlsCliTest : public ::testing::Test {
 protected:
  // Both sandboxes serve TLS for the whole suite. box_ is the one called, and other_'s CA serves
  // as the wrong one in the cases.
  static void SetUpTestSuite() {
    sandbox::TOptions options;
    options.Tls = true;
    box_ = std::make_unique<sandbox::TSandbox>(options);
    other_ = std::make_unique<sandbox::TSandbox>(options);
  }
  static void TearDownTestSuite() {
    box_.reset();
    other_.reset();
  }

  static std::unique_ptr<sandbox::TSandbox> box_;
  static std::unique_ptr<sandbox::TSandbox> other_;
  // Each test gets fresh directories: config_ becomes XDG_CONFIG_HOME, and files_ holds the PEM
  // files.
  ScratchDir config_;
  ScratchDir files_;
};

std::unique_ptr<sandbox::TSandbox> TlsCliTest::box_;
std::unique_ptr<sandbox::TSandbox> TlsCliTest::other_;

// The expected precedence is --ca-file, then the config file's ca_file, then CURL_CA_BUNDLE. The
// highest source present decides, even when it is wrong and a lower one is right.
TEST_F(TlsCliTest, CaFileComesFromTheOptionTheConfigFileOrCurlCaBundle) {
  const std::string ca = files_.Write("ca.pem", box_->TlsCaPem());
  const std::string wrong = files_.Write("wrong.pem", other_->TlsCaPem());
  const std::string email = box_->SampleEmail();

  // The same lookup is run in-process with the right CA to record the output a trusted CLI run
  // must print. If that fails, the cases below would mean nothing.
  app::TSession session;
  session.ApiKey = box_->ApiKey();
  session.SharedSecret = box_->SharedSecret();
  session.RestBaseUrl = box_->RestUrl();
  session.UseAuthentication = false;
  session.CaFile = ca;
  TPaneHost window;
  ASSERT_TRUE(app::FindUserByEmail(session, window, email)) << window.Text;

  const struct {
    const char* Name;
    std::string Option;        // --ca-file; empty: none
    std::string Config;        // ca_file; empty: none
    std::string CurlCaBundle;  // empty: unset
    bool Trusted;
  } cases[] = {
      {"--ca-file", ca, "", "", true},
      {"config file", "", ca, "", true},
      {"CURL_CA_BUNDLE", "", "", ca, true},
      {"--ca-file over the config file", ca, wrong, "", true},
      {"config file over CURL_CA_BUNDLE", "", ca, wrong, true},
      {"a wrong --ca-file over a right config file", wrong, ca, ca, false},
      {"none: the system's", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The ini is rewritten in every case, empty when the case has no config value, so one case's
    // ca_file never carries into the next.
    std::filesystem::create_directories(std::filesystem::path(config_.Path()) / "corvane");
    config_.Write("corvane/corvane.ini",
                  c.Config.empty() ? "" : "[service]\nca_file = " + c.Config + "\n");
    TRunOptions run;
    run.Args = {"--rest-url",      box_->RestUrl(),      "--api-key", box_->ApiKey(),
                "--shared-secret", box_->SharedSecret(), "--no-auth"};
    if (!c.Option.empty()) run.Args.insert(run.Args.end(), {"--ca-file", c.Option});
    run.Args.insert(run.Args.end(), {"find-user", email});
    // CURL_CA_BUNDLE is always set, to an empty value when the case leaves it unset.
    run.Env = {{"XDG_CONFIG_HOME", config_.Path()},
               {"CORVANE_AUTH", "legacy"},
               {"CURL_CA_BUNDLE", c.CurlCaBundle}};
    const TRunResult result = RunProgram(CORVANE_CLI_PATH, run);
    if (c.Trusted) {
      EXPECT_EQ(result.Out, window.Text);
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
      continue;
    }
    // One "Error: " line that says why, then the separator, as for any failed command.
    EXPECT_THAT(result.Out, StartsWith("Error: Could not connect securely to 127.0.0.1:"));
    EXPECT_THAT(result.Out, HasSubstr("the service's certificate is not trusted"));
    // Out must be exactly one line, "\n", the separator and "\n". With an error line of length L,
    // size is L + 1 + S + 1, so the first newline sits at size - S - 2.
    EXPECT_EQ(result.Out.find('\n'), result.Out.size() - std::string(app::Separator).size() - 2);
    EXPECT_EQ(result.ExitCode, 1) << result.Err;
  }
}

}  // namespace
}  // namespace corvane::testing
