// https to a sandbox whose certificate comes from a CA made for its run: the
// client trusts it only when told to, and checks the host name as well.
#include <corvane/Corvane.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Matched with HasSubstr, not as whole messages: a refused connection's message starts with "Could
// not connect securely to " and carries one of these reasons after it.
constexpr const char* kNotTrusted = "the service's certificate is not trusted";
constexpr const char* kWrongHost = "the service's certificate does not match the host name";

// Sandbox options with TLS on; the names go to TlsNames, and box_ is made with the default empty
// list while elsewhere_ gets one name.
sandbox::TOptions TlsOptions(std::vector<std::string> names = {}) {
  sandbox::TOptions options;
  options.Tls = true;
  options.TlsNames = std::move(names);
  return options;
}

class TlsTest : public ::testing::Test {
 protected:
  // Both sandboxes are made once for the suite and shared by every test, each with the CA of its
  // own run; the first test checks that their CAs differ.
  static void SetUpTestSuite() {
    box_ = std::make_unique<sandbox::TSandbox>(TlsOptions());
    // Served on 127.0.0.1 like the other, with a certificate for another name.
    elsewhere_ = std::make_unique<sandbox::TSandbox>(TlsOptions({"service.invalid"}));
  }
  static void TearDownTestSuite() {
    box_.reset();
    elsewhere_.reset();
  }
  // The sandboxes outlive each test, so their recorded calls are cleared here; a test that reads
  // Calls() then sees only its own requests.
  void SetUp() override {
    box_->ClearCalls();
    elsewhere_->ClearCalls();
  }

  // A plain REST call to base + "/services/rest/" with CaFile; the message of
  // what it raises, or "" when it returns.
  static std::string FindUser(const std::string& base, const std::string& caFile) {
    // A new client per call, so no connection or CA setting carries over from one case to the
    // next; the key and secret come from box_ whichever sandbox base names.
    TFlickr client(box_->ApiKey(), box_->SharedSecret());
    client.RestBaseUrl = base + "/services/rest/";
    client.Http->CaFile = caFile;
    try {
      client.PeopleFindByEmail(box_->SampleEmail());
      return "";
    } catch (const EIdSocketError& e) {
      return e.what();
    }
  }

  // Same port as the box's address, reached by the name localhost, so the host-name check runs
  // against a name other than 127.0.0.1.
  static std::string LocalhostBase(const sandbox::TSandbox& box) {
    return "https://localhost:" + std::to_string(box.Port());
  }

  static std::unique_ptr<sandbox::TSandbox> box_;
  static std::unique_ptr<sandbox::TSandbox> elsewhere_;
  testing::ScratchDir scratch_;
};

std::unique_ptr<sandbox::TSandbox> TlsTest::box_;
std::unique_ptr<sandbox::TSandbox> TlsTest::elsewhere_;

TEST_F(TlsTest, SandboxServesHttpsWithItsOwnCa) {
  EXPECT_THAT(box_->RestUrl(), StartsWith("https://127.0.0.1:"));
  EXPECT_THAT(box_->TlsCaPem(), StartsWith("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_NE(box_->TlsCaPem(), elsewhere_->TlsCaPem());
  // A sandbox made without TLS options has no CA to give.
  EXPECT_EQ(sandbox::TSandbox().TlsCaPem(), "");
}

TEST_F(TlsTest, OnlyTheTestCaAndTheCertificatesNamesGetThrough) {
  const std::string ca = scratch_.Write("ca.pem", box_->TlsCaPem());
  const std::string elsewhereCa = scratch_.Write("elsewhere-ca.pem", elsewhere_->TlsCaPem());
  // Never written, so reading it fails.
  const std::string missing = scratch_.Path() + "/missing.pem";
  const struct {
    const char* Name;
    std::string Base;
    std::string CaFile;
    sandbox::TSandbox* Box;
    std::string Failure;  // a part of the message; empty: the call succeeds
  } cases[] = {
      {"system bundle", box_->BaseUrl(), "", box_.get(), kNotTrusted},
      {"another run's CA", box_->BaseUrl(), elsewhereCa, box_.get(), kNotTrusted},
      {"test CA, by address", box_->BaseUrl(), ca, box_.get(), ""},
      {"test CA, by localhost", LocalhostBase(*box_), ca, box_.get(), ""},
      {"certificate for another name", elsewhere_->BaseUrl(), elsewhereCa, elsewhere_.get(),
       kWrongHost},
      {"certificate for another name, by localhost", LocalhostBase(*elsewhere_), elsewhereCa,
       elsewhere_.get(), kWrongHost},
      {"unreadable CA file", box_->BaseUrl(), missing, box_.get(),
       "cannot read the CA file " + missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Cleared per case, since several cases hit the same sandbox and the checks below count its
    // calls.
    c.Box->ClearCalls();
    const std::string failure = FindUser(c.Base, c.CaFile);
    if (c.Failure.empty()) {
      EXPECT_EQ(failure, "");
      // A trusted call reaches the service exactly once, as the one findByEmail method.
      EXPECT_EQ(testing::RestMethods(*c.Box),
                std::vector<std::string>{"flickr.people.findByEmail"});
      continue;
    }
    EXPECT_THAT(failure, StartsWith("Could not connect securely to "));
    EXPECT_THAT(failure, HasSubstr(c.Failure));
    // Refused before the request went out.
    EXPECT_TRUE(c.Box->Calls().empty());
  }
}

// One client serves every step, so switching CaFile must change the next call's trust: a step that
// goes back to the system bundle or to another run's CA must fail even after a trusted call on the
// same client.
TEST_F(TlsTest, KeptConnectionSettingsFollowTheCaFile) {
  TFlickr client(box_->ApiKey(), box_->SharedSecret());
  client.RestBaseUrl = box_->RestUrl();
  // The rows are built in order, so the third step's path names the ca.pem that the first row's
  // Write has already made.
  const struct {
    const char* Name;
    std::string CaFile;
    bool Trusted;
  } steps[] = {
      {"test CA", scratch_.Write("ca.pem", box_->TlsCaPem()), true},
      {"back to the system bundle", "", false},
      {"test CA again", scratch_.Path() + "/ca.pem", true},
      {"another run's CA", scratch_.Write("other.pem", elsewhere_->TlsCaPem()), false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    client.Http->CaFile = step.CaFile;
    if (step.Trusted) {
      EXPECT_NO_THROW(client.PeopleFindByEmail(box_->SampleEmail()));
    } else {
      try {
        client.PeopleFindByEmail(box_->SampleEmail());
        // Reached only when the call returned instead of raising.
        ADD_FAILURE() << "an untrusted certificate was accepted";
      } catch (const EIdSocketError& e) {
        EXPECT_THAT(e.what(), HasSubstr(kNotTrusted));
      }
    }
  }
}

// The OAuth signature covers the scheme, so both ends must agree on https.
TEST_F(TlsTest, OAuthSignaturesHoldOverHttps) {
  TFlickr client(box_->ApiKey(), box_->SharedSecret());
  client.Signing = fsOAuth;
  // Set before the first request, which goes over https to box_.
  client.Http->CaFile = scratch_.Write("ca.pem", box_->TlsCaPem());
  client.OAuthRequestTokenUrl = box_->BaseUrl() + "/services/oauth/request_token";
  client.OAuthAuthorizeUrl = box_->BaseUrl() + "/services/oauth/authorize";
  const std::string page = client.OAuthGetRequestToken("read");
  // The authorize page keeps the https base and a request token came back, so the sandbox accepted
  // the signature made over the https URL.
  EXPECT_THAT(page, StartsWith(box_->BaseUrl() + "/services/oauth/authorize?"));
  EXPECT_FALSE(client.RequestToken.empty());
}

}  // namespace
}  // namespace corvane
