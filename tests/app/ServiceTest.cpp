/*
 * Tests TService and how NewSession copies its settings into a TSession. The service serves an
 * embedded sandbox when no API key is configured or when told to, and the configured endpoints
 * otherwise. Sandbox sessions are shown to work by running FindUserByEmail against them through
 * NullHost, which keeps every output line for inspection.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Choices.h"
#include "Commands.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "Service.h"

namespace corvane::app {
namespace {

// Collects output lines and hands out a scripted browser, so no real desktop shell is opened.
class NullHost : public TCommandHost {
 public:
  void AppendLine(const std::string& line) override { Lines.push_back(line); }
  std::unique_ptr<TDesktopShell> MakeShell() override {
    return std::make_unique<corvane::testing::ScriptedBrowser>();
  }
  std::vector<std::string> Lines;
};

TEST(ServiceTest, WithoutAnApiKeyTheEmbeddedSandboxServes) {
  // An empty API key picks the sandbox, and the given REST URL goes unused: every session URL
  // comes from the sandbox's own address.
  TService service(TSettings{"", "ignored-secret", "http://127.0.0.1:9/services/rest/", "", ""});
  ASSERT_TRUE(service.IsSandbox());

  std::smatch match;
  const std::string description = service.Description();
  // The sandbox's port is not fixed, so the base URL is captured here and each session URL is
  // checked against it.
  ASSERT_TRUE(std::regex_match(
      description, match,
      std::regex(R"(Embedded sandbox at (http://127\.0\.0\.1:\d+) \(no API key configured\))")))
      << description;
  const std::string base = match[1];

  // A separately made sandbox is the reference for the demo key, secret and sample email the
  // service must hand over.
  sandbox::TSandbox reference;
  const TSession session = service.NewSession();
  EXPECT_EQ(session.ApiKey, reference.ApiKey());
  EXPECT_EQ(session.SharedSecret, reference.SharedSecret());
  EXPECT_EQ(session.RestBaseUrl, base + "/services/rest/");
  EXPECT_EQ(session.AuthBaseUrl, base + "/services/auth/");
  EXPECT_EQ(session.UploadUrl, base + "/services/upload/");
  EXPECT_EQ(session.Token, "");
  EXPECT_EQ(service.SampleEmail(), reference.SampleEmail());

  // The session reaches a working service: the sample user is found there.
  TSession anonymous = session;
  anonymous.UseAuthentication = false;
  NullHost host;
  EXPECT_TRUE(FindUserByEmail(anonymous, host, service.SampleEmail()));
  // Five output lines describe the found user, the first giving its id.
  ASSERT_EQ(host.Lines.size(), 5u);
  EXPECT_TRUE(host.Lines[0].starts_with("Id      : ")) << host.Lines[0];
}

TEST(ServiceTest, AConfiguredServiceIsUsedAsConfigured) {
  const TSettings settings{"0123456789abcdef0123456789abcdef", "fedcba9876543210", "", "",
                           "http://127.0.0.1:9/up/"};
  TService service(settings);
  EXPECT_FALSE(service.IsSandbox());
  // With no REST URL the description names the default endpoint, while the session's RestBaseUrl
  // stays empty; the upload URL is copied as given.
  EXPECT_EQ(service.Description(), "Flickr API at https://api.flickr.com/services/rest/");
  EXPECT_FALSE(service.SampleEmail().empty());

  const TSession session = service.NewSession();
  EXPECT_EQ(session.ApiKey, settings.ApiKey);
  EXPECT_EQ(session.SharedSecret, settings.SharedSecret);
  EXPECT_EQ(session.RestBaseUrl, "");
  EXPECT_EQ(session.UploadUrl, "http://127.0.0.1:9/up/");

  TService other(TSettings{"key", "fedcba9876543210", "http://127.0.0.1:9/services/rest/", "", ""});
  EXPECT_EQ(other.Description(), "Service at http://127.0.0.1:9/services/rest/");
  // Describing a custom endpoint must not reveal the shared secret.
  EXPECT_EQ(other.Description().find("fedcba9876543210"), std::string::npos);
}

// The session's mode reaches the client object, and the lines come in it.
TEST(ServiceTest, SessionsTakeTheTextSettingUtf8ByDefault) {
  // An unset text setting resolves to UTF-8 in the session, although a bare TSession defaults to
  // cp1252. The second output line shows the sample username encoded in the session's mode.
  const struct {
    std::string Text;
    TTextMode Mode;
    std::string UserLine;
  } cases[] = {
      {"", tmUtf8,
       "Username: l\xC3\xA9"
       "a.martin"},
      {"utf-8", tmUtf8,
       "Username: l\xC3\xA9"
       "a.martin"},
      {"cp1252", tmCp1252,
       "Username: l\xE9"
       "a.martin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSettings settings;
    if (!c.Text.empty()) settings.TextMode = TextChoices().Parse("text", c.Text);
    TService service(settings);
    TSession session = service.NewSession();
    EXPECT_EQ(session.TextMode, c.Mode);
    session.UseAuthentication = false;
    NullHost host;
    EXPECT_TRUE(FindUserByEmail(session, host, service.SampleEmail()));
    ASSERT_EQ(host.Lines.size(), 5u);
    EXPECT_EQ(host.Lines[1], c.UserLine);
  }
  EXPECT_EQ(TSession{}.TextMode, tmCp1252);
}

TEST(ServiceTest, SessionsCarryTheSigningCaFileRetriesAndPacing) {
  TSettings settings;
  settings.ApiKey = "0123456789abcdef0123456789abcdef";
  settings.Signing = fsLegacy;
  settings.CaFile = "/etc/ca.pem";
  settings.Retries = 0;
  settings.CallsPerHour = 3600;
  const TSession session = TService(settings).NewSession();
  EXPECT_EQ(session.Signing, fsLegacy);
  EXPECT_EQ(session.CaFile, "/etc/ca.pem");
  EXPECT_EQ(session.Retries, 0);
  EXPECT_EQ(session.CallsPerHour, 3600);
  EXPECT_EQ(TService(TSettings{}).NewSession().Signing, fsOAuth);
}

TEST(ServiceTest, TheSandboxCanBeForcedDespiteAKey) {
  // The second argument forces the sandbox. The description then lacks the missing-key note, and
  // the session uses the sandbox's key rather than the configured one.
  TService service(TSettings{"configured-key", "secret", "", "", ""}, true);
  ASSERT_TRUE(service.IsSandbox());
  EXPECT_TRUE(service.Description().starts_with("Embedded sandbox at http://127.0.0.1:"));
  EXPECT_EQ(service.Description().find("no API key"), std::string::npos);
  EXPECT_NE(service.NewSession().ApiKey, "configured-key");
}

}  // namespace
}  // namespace corvane::app
