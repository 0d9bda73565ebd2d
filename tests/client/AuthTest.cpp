/*
 * Tests TFlickr login against a loopback server with canned answers, then against the sandbox. The
 * AuthTest fixture points the client's REST and login URLs at the server. It swaps the shell for
 * RecordingShell, which logs URLs and messages instead of opening a browser, and answers getFrob
 * by default. With no stored token, login calls getFrob, builds a signed login URL, opens it,
 * waits for the user, then calls getToken. With a stored token, it calls checkToken and runs that
 * flow only when the held level is below the wanted one. Every failure path tested throws and
 * leaves the auth fields empty.
 */
#include <corvane/Auth.h>
#include <corvane/Flickr.h>
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "Md5Oracle.h"
#include "Sandbox.h"
#include "SandboxClient.h"

namespace corvane {
namespace {

using testing::LoopbackServer;
using testing::OpensslMd5Hex;
using testing::ScriptedBrowser;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210";

// A successful auth answer with the given token and perms plus fixed user attributes, used for
// both checkToken and getToken.
std::string AuthAnswer(const std::string& token, const std::string& perms) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<auth>\n"
         "\t<token>" +
         token + "</token>\n\t<perms>" + perms +
         "</perms>\n"
         "\t<user nsid=\"12037949754@N01\" username=\"Bees\" fullname=\"Cal H\" />\n"
         "</auth>\n</rsp>\n";
}

constexpr const char* kFrobAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
    "<frob>746563215463214621</frob>\n</rsp>\n";
constexpr const char* kBadToken =
    "<rsp stat=\"fail\"><err code=\"98\" msg=\"Invalid auth token\"/></rsp>";

// Records what the login showed instead of opening a browser.
class RecordingShell : public TDesktopShell {
 public:
  struct TLog {
    std::vector<std::string> urls;
    std::vector<std::string> messages;
  };
  // The log is shared, so the test can still read it after the client owns the shell.
  explicit RecordingShell(std::shared_ptr<TLog> log) : log_(std::move(log)) {}
  void OpenUrl(const std::string& url) override { log_->urls.push_back(url); }
  void WaitForUser(const std::string& message) override { log_->messages.push_back(message); }

 private:
  std::shared_ptr<TLog> log_;
};

class AuthTest : public ::testing::Test {
 protected:
  // server and shell are declared before client, so both exist by the time the body points client
  // at them.
  AuthTest() : client(kKey, kSecret) {
    client.RestBaseUrl = server.Url("/services/rest/");
    client.AuthBaseUrl = server.Url("/services/auth/");
    client.Shell = std::make_unique<RecordingShell>(shell);
    server.Answer("flickr.auth.getFrob", kFrobAnswer);
  }

  // The "method" parameter of each request, in the order the server received them.
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const auto& request : server.Requests()) methods.push_back(request.Param("method"));
    return methods;
  }

  // The five fields any failed login must leave empty.
  void ExpectNoAuth() const {
    EXPECT_EQ(client.Token, "");
    EXPECT_EQ(client.Perms, "");
    EXPECT_EQ(client.UserNsid, "");
    EXPECT_EQ(client.UserName, "");
    EXPECT_EQ(client.UserFullName, "");
  }

  LoopbackServer server;
  std::shared_ptr<RecordingShell::TLog> shell = std::make_shared<RecordingShell::TLog>();
  TFlickr client;
};

TEST_F(AuthTest, LoginWithoutStoredTokenRunsTheBrowserFlow) {
  server.Answer("flickr.auth.getToken", AuthAnswer("45-76598454353455", "read"));
  EXPECT_TRUE(client.Authenticate("", "read"));
  EXPECT_EQ(Methods(), (std::vector<std::string>{"flickr.auth.getFrob", "flickr.auth.getToken"}));
  EXPECT_EQ(client.Token, "45-76598454353455");
  EXPECT_EQ(client.Perms, "read");
  EXPECT_EQ(client.UserNsid, "12037949754@N01");
  EXPECT_EQ(client.UserName, "Bees");
  EXPECT_EQ(client.UserFullName, "Cal H");
  ASSERT_EQ(shell->urls.size(), 1u);
  EXPECT_EQ(shell->urls[0], client.AuthUrl);
  // This is the text WaitForUser receives; the "\r\n\r\n" is part of the expected message.
  EXPECT_EQ(
      shell->messages,
      std::vector<std::string>{"Starting web browser to authenticate client application...\r\n\r\n"
                               "Please authenticate, then press OK to continue..."});
  // The token request carries the frob.
  EXPECT_EQ(server.Requests().back().Param("frob"), "746563215463214621");
}

// The signature joins the secret and the name-value pairs sorted by name (api_key, frob, perms),
// while the URL places perms before frob.
TEST_F(AuthTest, LoginUrlKeysAndSignatureOrderDiffer) {
  const std::string url = client.AuthGetFrob("write");
  const std::string frob = "746563215463214621";
  const std::string sig =
      OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + "frob" + frob + "permswrite");
  EXPECT_EQ(url, server.Url("/services/auth/") + "?api_key=" + kKey + "&perms=write&frob=" + frob +
                     "&api_sig=" + sig);
  EXPECT_EQ(client.AuthUrl, url);
}

// In the URL, values are percent-encoded ('&' as %26, ' ' as %20, '=' as %3D). The signature uses
// the raw values, including the frob after "&amp;" is decoded to '&'.
TEST_F(AuthTest, LoginUrlEncodesItsValuesAndSignsThemRaw) {
  TFlickr hostile("k&y", kSecret);
  hostile.RestBaseUrl = server.Url("/services/rest/");
  hostile.AuthBaseUrl = server.Url("/services/auth/");
  server.Answer("flickr.auth.getFrob", "<rsp stat=\"ok\"><frob>f=1&amp;2</frob></rsp>");
  const std::string sig =
      OpensslMd5Hex(std::string(kSecret) + "api_keyk&y" + "frobf=1&2" + "permsre ad");
  EXPECT_EQ(hostile.AuthGetFrob("re ad"), server.Url("/services/auth/") +
                                              "?api_key=k%26y&perms=re%20ad&frob=f%3D1%262"
                                              "&api_sig=" +
                                              sig);
}

// AuthGetToken alone, without Authenticate around it, clears the fields on failure and records the
// error code in LastError.
TEST_F(AuthTest, GetTokenFailureEmptiesTheAuthFieldsByItself) {
  server.Answer("flickr.auth.getToken",
                "<rsp stat=\"fail\"><err code=\"108\" msg=\"Invalid frob\"/></rsp>");
  client.Frob = "f";
  client.Token = "t";
  client.Perms = "write";
  client.UserNsid = "n";
  client.UserName = "u";
  client.UserFullName = "F";
  EXPECT_THROW(client.AuthGetToken(), EFlickrError);
  ExpectNoAuth();
  EXPECT_EQ(client.LastError.Code, "108");
}

// A frob already held is reused, so no getFrob call is made and the URL carries the old frob.
TEST_F(AuthTest, SecondGetFrobKeepsTheOldFrob) {
  client.Frob = "old-frob";
  const std::string url = client.AuthGetFrob("read");
  EXPECT_EQ(Methods(), std::vector<std::string>{"flickr.auth.getFrob"});
  EXPECT_EQ(client.Frob, "old-frob");
  EXPECT_NE(url.find("&frob=old-frob&"), std::string::npos);
}

// The check goes out as a plain target with method, api_key and auth_token, and no api_sig. No
// browser is opened.
TEST_F(AuthTest, StoredTokenIsCheckedUnsigned) {
  server.Answer("flickr.auth.checkToken", AuthAnswer("tok-1", "read"));
  EXPECT_TRUE(client.Authenticate("tok-1", "read"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Target,
            std::string("/services/rest/?method=flickr.auth.checkToken&api_key=") + kKey +
                "&auth_token=tok-1");
  EXPECT_TRUE(shell->urls.empty());
  EXPECT_EQ(client.Token, "tok-1");
}

struct LevelCase {
  const char* granted;
  const char* wanted;
  bool login;
};

class LevelTable : public AuthTest, public ::testing::WithParamInterface<LevelCase> {};

// Levels rank read below write below delete. A login runs only when the granted level ranks below
// the wanted one, and it then asks for the wanted level in the URL.
TEST_P(LevelTable, LoginRunsOnlyWhenTheHeldLevelIsTooLow) {
  const auto& c = GetParam();
  server.Answer("flickr.auth.checkToken", AuthAnswer("old", c.granted));
  server.Answer("flickr.auth.getToken", AuthAnswer("new", c.wanted));
  EXPECT_TRUE(client.Authenticate("old", c.wanted));
  EXPECT_EQ(client.Token, c.login ? "new" : "old");
  EXPECT_EQ(client.Perms, c.login ? c.wanted : c.granted);
  EXPECT_EQ(shell->urls.size(), c.login ? 1u : 0u);
  if (c.login) {
    EXPECT_NE(shell->urls[0].find(std::string("&perms=") + c.wanted), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTable,
    ::testing::Values(LevelCase{"read", "read", false}, LevelCase{"read", "write", true},
                      LevelCase{"read", "delete", true}, LevelCase{"write", "read", false},
                      LevelCase{"write", "delete", true}, LevelCase{"delete", "read", false},
                      LevelCase{"delete", "write", false}));

// The exception text is "code=message". A rejected stored token opens no browser and starts no new
// login.
TEST_F(AuthTest, RejectedStoredTokenRaisesAndStartsNoLogin) {
  server.Answer("flickr.auth.checkToken", kBadToken);
  try {
    client.Authenticate("stale", "read");
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    EXPECT_STREQ(e.what(), "98=Invalid auth token");
  }
  EXPECT_EQ(Methods(), std::vector<std::string>{"flickr.auth.checkToken"});
  EXPECT_TRUE(shell->urls.empty());
  EXPECT_EQ(client.LastError.Code, "98");
  ExpectNoAuth();
}

// A failed getFrob clears a stale AuthUrl, so no earlier URL survives the failure.
TEST_F(AuthTest, FrobFailureEmptiesTheLoginUrlAndOpensNoBrowser) {
  server.Answer("flickr.auth.getFrob",
                "<rsp stat=\"fail\"><err code=\"100\" msg=\"Invalid API Key\"/></rsp>");
  client.AuthUrl = "stale";
  EXPECT_THROW(client.Authenticate("", "read"), EFlickrError);
  EXPECT_EQ(client.AuthUrl, "");
  EXPECT_TRUE(shell->urls.empty());
  ExpectNoAuth();
}

// Here the browser has already opened once before getToken fails.
TEST_F(AuthTest, TokenFailureEmptiesTheAuthFields) {
  server.Answer("flickr.auth.getToken",
                "<rsp stat=\"fail\"><err code=\"108\" msg=\"Invalid frob\"/></rsp>");
  EXPECT_THROW(client.Authenticate("", "write"), EFlickrError);
  EXPECT_EQ(shell->urls.size(), 1u);
  ExpectNoAuth();
}

// An ok answer without a token makes Authenticate return false instead of throwing.
TEST_F(AuthTest, AnswerWithoutTokenGivesFalse) {
  server.Answer("flickr.auth.getToken", "<rsp stat=\"ok\"><auth></auth></rsp>");
  EXPECT_FALSE(client.Authenticate("", "read"));
}

// A transfer failure during checkToken surfaces as EIdSocketError, and the fields stay empty.
TEST_F(AuthTest, TransferFailureOfTheCheckLeavesNoAuth) {
  client.RestBaseUrl = "http://127.0.0.1:1/services/rest/";
  EXPECT_THROW(client.Authenticate("tok", "read"), EIdSocketError);
  ExpectNoAuth();
}

TEST(AuthReader, FirstTextWinsAndAbsentAttributesKeepFields) {
  TFlickr client(kKey, kSecret);
  client.UserFullName = "kept";
  client.Frob = "held";
  TFlickrError err;
  // In an auth answer, the first token and first perms win, and CDATA text is read. A frob there
  // does not replace Frob. User attributes that are absent keep their fields, so the second empty
  // user clears nothing.
  client.AuthReader->ParseResponse(
      "<rsp stat=\"ok\"><auth><token>first</token><token>second</token>"
      "<perms><![CDATA[write]]></perms><perms>read</perms><frob>new</frob>"
      "<user nsid=\"1@N01\" /><user/></auth></rsp>",
      err);
  EXPECT_EQ(client.Token, "first");
  EXPECT_EQ(client.Perms, "write");
  EXPECT_EQ(client.Frob, "held");
  EXPECT_EQ(client.UserNsid, "1@N01");
  EXPECT_EQ(client.UserFullName, "kept");
}

// The whole login against the sandbox, through its own login page.
class SandboxAuthTest : public ::testing::Test {
 protected:
  sandbox::TSandbox sandbox;
};

// For each level, a fresh client given the token only calls checkToken and gets back the same
// level.
TEST_F(SandboxAuthTest, EachLevelLogsInAndTheTokenIsAcceptedLater) {
  for (const char* level : {"read", "write", "delete"}) {
    auto client = testing::MakeClient(sandbox);
    ASSERT_TRUE(client->Authenticate("", level)) << level;
    EXPECT_EQ(client->Perms, level);
    EXPECT_FALSE(client->UserNsid.empty());
    const std::string token = client->Token;

    sandbox.ClearCalls();
    auto again = testing::MakeClient(sandbox);
    ASSERT_TRUE(again->Authenticate(token, "read"));
    EXPECT_EQ(again->Token, token);
    EXPECT_EQ(again->Perms, level);
    EXPECT_EQ(testing::RestMethods(sandbox), std::vector<std::string>{"flickr.auth.checkToken"});
  }
}

// A read token asked for write triggers checkToken, then a full new login, which yields a
// different token.
TEST_F(SandboxAuthTest, TooLowStoredTokenLogsInAgain) {
  auto client = testing::MakeClient(sandbox);
  ASSERT_TRUE(client->Authenticate("", "read"));
  const std::string readToken = client->Token;
  sandbox.ClearCalls();
  ASSERT_TRUE(client->Authenticate(readToken, "write"));
  EXPECT_NE(client->Token, readToken);
  EXPECT_EQ(client->Perms, "write");
  EXPECT_EQ(testing::RestMethods(sandbox),
            (std::vector<std::string>{"flickr.auth.checkToken", "flickr.auth.getFrob",
                                      "flickr.auth.getToken"}));
}

// The sandbox login page denies, so Authenticate throws and records an error code.
TEST_F(SandboxAuthTest, DeniedLoginFailsWithoutToken) {
  auto client = testing::MakeClient(sandbox, ScriptedBrowser::TDecision::Deny);
  EXPECT_THROW(client->Authenticate("", "read"), EFlickrError);
  EXPECT_EQ(client->Token, "");
  EXPECT_FALSE(client->LastError.Code.empty());
}

TEST_F(SandboxAuthTest, UnknownStoredTokenIsRejected) {
  auto client = testing::MakeClient(sandbox);
  try {
    client->Authenticate("no-such-token", "read");
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    EXPECT_EQ(client->LastError.Code, "98");
  }
  EXPECT_EQ(client->Token, "");
}

// Once a token is held, even a call at faOptional goes out signed.
TEST_F(SandboxAuthTest, SignedCallsCarryTheTokenAfterLogin) {
  auto client = testing::MakeClient(sandbox);
  ASSERT_TRUE(client->Authenticate("", "read"));
  sandbox.ClearCalls();
  client->CallMethod("flickr.auth.checkToken", {{"auth_token", client->Token}}, faOptional);
  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].Signed);
}

}  // namespace
}  // namespace corvane
