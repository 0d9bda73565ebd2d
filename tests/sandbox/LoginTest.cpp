// The browser login: getFrob, the page, Authorize or Deny, getToken, checkToken.
#include <gtest/gtest.h>

#include "Md5Oracle.h"
#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

using corvane::testing::OpensslMd5Hex;

// Signs with the MD5 of SharedSecret followed by api_key, frob and perms with their values in
// alphabetical order; a non-empty signature replaces the computed one.
std::string PageTarget(const TSandbox& sandbox, const std::string& frob, const std::string& perms,
                       const std::string& signature = "") {
  const std::string key = sandbox.ApiKey();
  const std::string sig = signature.empty() ? OpensslMd5Hex(sandbox.SharedSecret() + "api_key" +
                                                            key + "frob" + frob + "perms" + perms)
                                            : signature;
  return "/services/auth/?api_key=" + key + "&perms=" + perms + "&frob=" + frob + "&api_sig=" + sig;
}

std::string NewFrob(const TSandbox& sandbox) {
  // A signed getFrob; the result is the text of the frob element.
  return ElementText(Rest(sandbox, {"flickr.auth.getFrob", {}, TSigning::Good}), "frob");
}

// Returns the raw XML so that callers can pick out the token or, through ErrorOf, the error code.
std::string GetToken(const TSandbox& sandbox, const std::string& frob) {
  return Rest(sandbox, {"flickr.auth.getToken", {{"frob", frob}}, TSigning::Good});
}

TEST(LoginTest, AuthorizeGrantsATokenAtTheAskedLevelForTheFirstUser) {
  TSandbox sandbox;
  const std::string frob = NewFrob(sandbox);
  const auto page = Get(sandbox, PageTarget(sandbox, frob, "write"));
  ASSERT_EQ(page.Status, 200);
  // The application name must appear HTML-escaped (& as &amp;), and the form must post frob,
  // api_sig and one of two decisions back to /services/auth/.
  for (const char* part :
       {"<meta charset=\"utf-8\">", "Corvane Demo «sandbox» &amp; friends",
        "<strong>write</strong>", "léa.martin", "<form method=\"post\" action=\"/services/auth/\">",
        "<input type=\"hidden\" name=\"frob\" value=\"",
        "<input type=\"hidden\" name=\"api_sig\" value=\"",
        "<button type=\"submit\" name=\"decision\" value=\"authorize\">Authorize</button>",
        "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>"}) {
    EXPECT_NE(page.Body.find(part), std::string::npos) << part;
  }

  const std::string token = LoginToken(sandbox, "write");
  ASSERT_FALSE(token.empty());
  // The level stored with the token is the one the page was asked for.
  const std::string check = Rest(sandbox, {"flickr.auth.checkToken", {{"auth_token", token}}});
  EXPECT_NE(check.find("<perms>write</perms>"), std::string::npos) << check;
  EXPECT_NE(check.find("<user nsid=\"49503187524@N01\" username=\"léa.martin\""),
            std::string::npos);

  // The token's level applies to signed calls: write includes read.
  const std::string browse =
      Rest(sandbox, {"flickr.groups.browse", {{"cat_id", ""}}, TSigning::Good, token});
  EXPECT_EQ(ErrorOf(browse).first, "");
}

TEST(LoginTest, GetTokenAnswersTokenLevelAndUser) {
  TSandbox sandbox;
  const std::string frob = LoginFrob(sandbox, "delete", "authorize");
  const std::string answer = GetToken(sandbox, frob);
  EXPECT_NE(answer.find("\t<auth>\n\t\t<token>"), std::string::npos) << answer;
  // Exact layout with tab indentation; the quotes in the full name are escaped as &quot;.
  EXPECT_NE(answer.find(
                "</token>\n\t\t<perms>delete</perms>\n\t\t<user nsid=\"49503187524@N01\" "
                "username=\"léa.martin\" fullname=\"Léa &quot;Lou&quot; Martin\" />\n\t</auth>\n"),
            std::string::npos)
      << answer;
}

TEST(LoginTest, LoginAsSignsInTheGivenUser) {
  TSandbox sandbox({.LoginAs = "73829104857@N03"});
  const std::string token = LoginToken(sandbox, "read");
  const std::string check = Rest(sandbox, {"flickr.auth.checkToken", {{"auth_token", token}}});
  EXPECT_NE(check.find("nsid=\"73829104857@N03\""), std::string::npos) << check;
  // An unknown user is rejected when the sandbox is built, just as the executable exits 2 for
  // --login-as with an unknown user.
  EXPECT_THROW(TSandbox({.LoginAs = "nobody@N00"}), std::invalid_argument);
}

TEST(LoginTest, DenyRefusesTheFrob) {
  TSandbox sandbox;
  const std::string frob = LoginFrob(sandbox, "read", "deny");
  // A denied frob never yields a token, and its page cannot be shown again.
  EXPECT_EQ(ErrorOf(GetToken(sandbox, frob)),
            std::make_pair(std::string("108"), std::string("Invalid frob")));
  EXPECT_EQ(Get(sandbox, PageTarget(sandbox, frob, "read")).Status, 400);
}

TEST(LoginTest, AFrobServesOnce) {
  TSandbox sandbox;
  const std::string frob = LoginFrob(sandbox, "read", "authorize");
  // Order matters: once a decision is made the page is refused, the first getToken succeeds and
  // the second gets 108, so a frob yields one token.
  EXPECT_EQ(Get(sandbox, PageTarget(sandbox, frob, "read")).Status, 400);
  EXPECT_EQ(ErrorOf(GetToken(sandbox, frob)).first, "");
  EXPECT_EQ(ErrorOf(GetToken(sandbox, frob)).first, "108");
}

TEST(LoginTest, GetTokenBeforeTheUserDecidedFails) {
  TSandbox sandbox;
  // A frob whose page was never answered cannot be redeemed yet.
  EXPECT_EQ(ErrorOf(GetToken(sandbox, NewFrob(sandbox))).first, "108");
}

struct TPageCase {
  const char* Name;
  std::string Perms;
  bool BadSignature;
  bool UnknownFrob;
  std::string Reason;
};

class LoginPageRefusal : public ::testing::TestWithParam<TPageCase> {};

TEST_P(LoginPageRefusal, AnswersAnErrorPageAndNoToken) {
  const auto& c = GetParam();
  TSandbox sandbox;
  // "1-2" is a frob the sandbox never issued.
  const std::string frob = c.UnknownFrob ? "1-2" : NewFrob(sandbox);
  const auto page =
      Get(sandbox, PageTarget(sandbox, frob, c.Perms, c.BadSignature ? std::string(32, '0') : ""));
  EXPECT_EQ(page.Status, 400);
  EXPECT_NE(page.Body.find(c.Reason), std::string::npos) << page.Body;
  // A refusal page has no form, so nothing can be submitted from it.
  EXPECT_EQ(page.Body.find("<form"), std::string::npos);
}

// PageTarget signs whatever level it is given, so "admin" is refused for the level alone, not for
// its signature.
INSTANTIATE_TEST_SUITE_P(
    Refusals, LoginPageRefusal,
    ::testing::Values(TPageCase{"BadSignature", "read", true, false, "Invalid signature"},
                      TPageCase{"UnknownFrob", "read", false, true, "Invalid frob"},
                      TPageCase{"UnknownLevel", "admin", false, false, "Unknown permission level"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LoginTest, AFormWithAChangedLevelIsRefused) {
  TSandbox sandbox;
  const std::string frob = NewFrob(sandbox);
  const std::string key = sandbox.ApiKey();
  // A valid signature for read, posted with perms=delete, so the POST must re-check the signature
  // over the posted fields.
  const std::string readSignature =
      OpensslMd5Hex(sandbox.SharedSecret() + "api_key" + key + "frob" + frob + "permsread");
  const auto answer = PostForm(sandbox, "/services/auth/",
                               {{"api_key", key},
                                {"perms", "delete"},
                                {"frob", frob},
                                {"api_sig", readSignature},
                                {"decision", "authorize"}});
  EXPECT_EQ(answer.Status, 400);
  // The refused form decided nothing, so getToken still fails with 108.
  EXPECT_EQ(ErrorOf(GetToken(sandbox, frob)).first, "108");
}

}  // namespace
}  // namespace corvane::sandbox::testing
