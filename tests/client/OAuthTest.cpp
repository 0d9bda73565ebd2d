// The OAuth signing mode: the exact requests (against a recording server),
// then the whole login and every signed call against the sandbox.
#include <corvane/Corvane.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>

#include "LoopbackServer.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

using testing::LoopbackServer;
using testing::ScriptedBrowser;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210";

// Computes HMAC-SHA1 in Base64 through OpenSSL so the client's signature is checked by code other
// than its own; a SHA-1 MAC is 20 bytes and encodes to 28 characters, which fits the 64-byte
// buffer.
std::string HmacSha1Base64(const std::string& key, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &size);
  unsigned char out[64];
  const int length = EVP_EncodeBlock(out, mac, static_cast<int>(size));
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

class OAuthRequestTest : public ::testing::Test {
 protected:
  // Every path on the loopback server gets the same ok answer, both client URLs point at it, and
  // nonce and clock are fixed, so the signed request is fully predictable.
  OAuthRequestTest() : client(kKey, kSecret) {
    server.Answer("", "<rsp stat=\"ok\">answer</rsp>");
    client.RestBaseUrl = server.Url("/services/rest/");
    client.UploadUrl = server.Url("/services/upload/");
    client.Signing = fsOAuth;
    client.OAuthNonce = [] { return std::string("abc"); };
    client.OAuthClock = [] { return std::int64_t{1700000000}; };
  }

  std::string Port() const { return std::to_string(server.Port()); }

  // Exactly one request is expected; when there is none, an empty target is returned so the
  // comparison fails instead of reading an empty list.
  std::string SentTarget() {
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests.front().Target;
  }

  LoopbackServer server;
  TFlickr client;
};

// A token, its secret and a perms level make even an optional-access call go out signed.
TEST_F(OAuthRequestTest, SignedCallCarriesOAuthParametersInsteadOfTheLegacyOnes) {
  client.Token = "72157-tok";
  client.TokenSecret = "toksecret";
  client.Perms = "read";
  EXPECT_EQ(client.CallMethod("flickr.people.findByEmail",
                              {{"find_email", "lea martin+x@example.com"}}, faOptional),
            "<rsp stat=\"ok\">answer</rsp>");
  // The client signs with POST, keeps the loopback port, encodes values twice (space to %2520, "+"
  // to %252B, "@" to %2540), sorts every parameter by name and leaves out api_key.
  const std::string base =
      "POST&http%3A%2F%2F127.0.0.1%3A" + Port() +
      "%2Fservices%2Frest%2F&find_email%3Dlea%2520martin%252Bx%2540example.com%26method%"
      "3Dflickr.people.findByEmail%26oauth_consumer_key%3D" +
      kKey +
      "%26oauth_nonce%3Dabc%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%"
      "3D1700000000%26oauth_token%3D72157-tok%26oauth_version%3D1.0";
  // The key is the consumer secret, "&" and the token secret; neither secret holds characters that
  // need encoding, so plain concatenation matches the client's key.
  const std::string signature = HmacSha1Base64(std::string(kSecret) + "&toksecret", base);
  // On the wire the method comes first, then the call's own arguments, then the sorted oauth_
  // fields, and oauth_signature last, URL-encoded because Base64 may contain "+", "/" and "=".
  EXPECT_EQ(SentTarget(),
            "/services/rest/?method=flickr.people.findByEmail&find_email=lea%20martin%2Bx%"
            "40example.com&oauth_consumer_key=" +
                std::string(kKey) +
                "&oauth_nonce=abc&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1700000000&"
                "oauth_token=72157-tok&oauth_version=1.0&oauth_signature=" +
                UrlEncode(signature));
}

// A token with no secret or perms gives the legacy request: api_key after the method, no oauth_
// fields and no token in the target.
TEST_F(OAuthRequestTest, UnsignedCallIsTheLegacyOne) {
  client.Token = "72157-tok";
  client.CallMethod("flickr.people.findByEmail", {{"find_email", "a@b.c"}}, faOptional);
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.people.findByEmail&api_key=") +
                              kKey + "&find_email=a%40b.c");
}

// A read-level client asking for a write call fails with this exact message before anything is
// sent; the inner catch checks the text and rethrows so that EXPECT_THROW still sees the
// exception.
TEST_F(OAuthRequestTest, PermissionCheckComesFirst) {
  client.Perms = "read";
  EXPECT_THROW(
      {
        try {
          client.CallMethod("flickr.photos.delete", {}, faWrite);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(),
                       "Not enough permissions to run flickr.photos.delete (write required)");
          throw;
        }
      },
      Exception);
  EXPECT_TRUE(server.Requests().empty());
}

// In OAuth mode the legacy Authenticate throws without sending any request.
TEST_F(OAuthRequestTest, LegacyLoginRefusesTheOAuthMode) {
  EXPECT_THROW(client.Authenticate("", "read"), Exception);
  EXPECT_TRUE(server.Requests().empty());
}

// Against the sandbox.
class OAuthSandboxTest : public ::testing::Test {
 protected:
  // One sandbox serves the whole suite; SetUp clears its injected faults and its call log so each
  // test sees only its own calls.
  static void SetUpTestSuite() { sandbox_ = std::make_unique<sandbox::TSandbox>(); }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void SetUp() override {
    sandbox_->ClearFaults();
    sandbox_->ClearCalls();
  }

  // The three OAuth endpoints are derived from the sandbox's login page URL, so the whole login
  // goes to the sandbox.
  static std::unique_ptr<TFlickr> Client(
      ScriptedBrowser::TDecision decision = ScriptedBrowser::TDecision::Authorize) {
    auto client = testing::MakeClient(*sandbox_, decision);
    client->Signing = fsOAuth;
    client->OAuthRequestTokenUrl = OAuthEndpoint(sandbox_->AuthUrl(), "request_token");
    client->OAuthAuthorizeUrl = OAuthEndpoint(sandbox_->AuthUrl(), "authorize");
    client->OAuthAccessTokenUrl = OAuthEndpoint(sandbox_->AuthUrl(), "access_token");
    return client;
  }

  // The cast relies on MakeClient having installed a ScriptedBrowser as the client's Shell.
  static ScriptedBrowser& Browser(TFlickr& client) {
    return static_cast<ScriptedBrowser&>(*client.Shell);
  }

  // A client logged in at level.
  static std::unique_ptr<TFlickr> LoggedIn(const std::string& level) {
    auto client = Client();
    EXPECT_TRUE(client->OAuthAuthenticate("", "", level));
    return client;
  }

  // "endpoint method scheme" of every call since the last ClearCalls.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const auto& call : sandbox_->Calls()) {
      calls.push_back(call.Endpoint + " " + call.Method + " " + call.Scheme);
    }
    return calls;
  }

  static std::unique_ptr<sandbox::TSandbox> sandbox_;
};

std::unique_ptr<sandbox::TSandbox> OAuthSandboxTest::sandbox_;

// A full login opens one authorize page with the level as perms, shows the verifier prompt once,
// and makes five sandbox calls in order, the two authorize visits with an empty scheme and
// checkToken last; the request token is cleared once it has been exchanged.
TEST_F(OAuthSandboxTest, LoginAtEachLevel) {
  for (const std::string level : {"read", "write", "delete"}) {
    SCOPED_TRACE(level);
    sandbox_->ClearCalls();
    auto client = Client();
    ASSERT_TRUE(client->OAuthAuthenticate("", "", level));
    EXPECT_EQ(client->Perms, level);
    EXPECT_FALSE(client->Token.empty());
    EXPECT_FALSE(client->TokenSecret.empty());
    EXPECT_FALSE(client->UserNsid.empty());
    EXPECT_FALSE(client->UserName.empty());
    EXPECT_TRUE(client->RequestToken.empty());
    const auto log = Browser(*client).Log();
    ASSERT_EQ(log->OpenedUrls.size(), 1u);
    EXPECT_TRUE(log->OpenedUrls[0].starts_with(sandbox_->BaseUrl() +
                                               "/services/oauth/authorize?oauth_token="));
    EXPECT_TRUE(log->OpenedUrls[0].ends_with("&perms=" + level));
    EXPECT_EQ(log->Messages, std::vector<std::string>{OAuthVerifierPrompt});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"oauth request_token oauth", "oauth authorize ",
                                                 "oauth authorize ", "oauth access_token oauth",
                                                 "rest flickr.auth.oauth.checkToken oauth"}));
  }
}

// A stored pair is checked with checkToken before anything else. It is kept when its level is at
// least the one wanted, so Perms stays write even when only read is asked; a lower level or an
// unknown token runs the browser login again.
TEST_F(OAuthSandboxTest, StoredPairIsCheckedAndKeptOrReplaced) {
  const auto first = LoggedIn("write");
  struct TCase {
    std::string Token, Secret, Wanted;
    bool LoginRuns;
  };
  const TCase cases[] = {
      {first->Token, first->TokenSecret, "write", false},
      {first->Token, first->TokenSecret, "read", false},   // a higher level stays
      {first->Token, first->TokenSecret, "delete", true},  // too low: a new login
      {"72157-unknown", "nope", "read", true},             // rejected: a new login
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Token + " " + c.Wanted);
    sandbox_->ClearCalls();
    auto client = Client();
    ASSERT_TRUE(client->OAuthAuthenticate(c.Token, c.Secret, c.Wanted));
    EXPECT_EQ(Browser(*client).Log()->OpenedUrls.size(), c.LoginRuns ? 1u : 0u);
    EXPECT_EQ(client->Token == first->Token, !c.LoginRuns);
    EXPECT_EQ(client->Perms, c.LoginRuns ? c.Wanted : "write");
    EXPECT_EQ(Calls().front(), "rest flickr.auth.oauth.checkToken oauth");
  }
}

TEST_F(OAuthSandboxTest, DenyAndWrongVerifierEndWithoutToken) {
  struct TCase {
    const char* Name;
    ScriptedBrowser::TDecision Decision;
    std::optional<std::string> Typed;
    const char* Problem;  // empty: refused before any exchange
  };
  // Typing nothing ends the login with a plain Exception before any exchange; a typed code is
  // exchanged once and refused with a named problem. Every case leaves all credentials empty.
  const TCase cases[] = {
      {"deny, nothing typed", ScriptedBrowser::TDecision::Deny, std::nullopt, ""},
      {"deny, a code typed", ScriptedBrowser::TDecision::Deny, "123-456-789", "user_refused"},
      {"wrong verifier", ScriptedBrowser::TDecision::Authorize, "000-000-00x", "verifier_invalid"},
      {"no page visited", ScriptedBrowser::TDecision::Ignore, "123-456-789", "verifier_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    sandbox_->ClearCalls();
    auto client = Client(c.Decision);
    Browser(*client).TypedVerifier = c.Typed;
    std::string problem = "(none)";
    try {
      client->OAuthAuthenticate("", "", "write");
    } catch (const EOAuthError& e) {
      problem = e.Problem();
      EXPECT_EQ(e.Status(), 401);
    } catch (const Exception& e) {
      problem = "";
      EXPECT_STREQ(e.what(), "No verifier was entered; the login is cancelled");
    }
    EXPECT_EQ(problem, c.Problem);
    EXPECT_TRUE(client->Token.empty());
    EXPECT_TRUE(client->TokenSecret.empty());
    EXPECT_TRUE(client->Perms.empty());
    EXPECT_TRUE(client->UserNsid.empty());
    EXPECT_TRUE(client->RequestToken.empty());
    const auto calls = Calls();
    // A non-empty expected problem means exactly one access_token exchange took place.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "oauth access_token oauth"),
              *c.Problem ? 1 : 0);
  }
}

TEST_F(OAuthSandboxTest, RefusedSignaturesNameTheProblem) {
  const auto client = LoggedIn("read");
  const std::int64_t now = std::time(nullptr);
  struct TCase {
    const char* Name;
    std::function<void(TFlickr&)> Spoil;
    const char* Problem;
    const char* Words;
  };
  // Each case copies a valid login and spoils one thing; the error must name the problem in words,
  // keep the raw response and leave out both the token and its secret.
  const TCase cases[] = {
      {"clock 301 s behind", [now](TFlickr& c) { c.OAuthClock = [now] { return now - 301; }; },
       "timestamp_refused", "check the system time"},
      {"clock 400 s ahead", [now](TFlickr& c) { c.OAuthClock = [now] { return now + 400; }; },
       "timestamp_refused", "check the system time"},
      {"wrong token secret", [](TFlickr& c) { c.TokenSecret = "not-the-secret"; },
       "signature_invalid", "the service refused the signature"},
      {"wrong consumer secret", [](TFlickr& c) { c.SharedSecret = "0000000000000000"; },
       "signature_invalid", "the service refused the signature"},
      {"revoked token", [](TFlickr& c) { c.Token = "72157-unknown"; }, "token_rejected",
       "the token was rejected or revoked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto spoiled = Client();
    spoiled->Token = client->Token;
    // Token, secret and level are copied from the valid login, so only the spoiled field differs
    // between the two clients.
    spoiled->TokenSecret = client->TokenSecret;
    spoiled->Perms = client->Perms;
    c.Spoil(*spoiled);
    try {
      spoiled->PeopleFindByEmail(sandbox_->SampleEmail());
      ADD_FAILURE() << "no error";
    } catch (const EOAuthError& e) {
      EXPECT_EQ(e.Problem(), c.Problem);
      const std::string message = e.what();
      EXPECT_NE(message.find(c.Words), std::string::npos) << message;
      EXPECT_EQ(message.find(client->TokenSecret), std::string::npos) << message;
      EXPECT_EQ(message.find(client->Token), std::string::npos) << message;
      EXPECT_NE(e.Response().find("oauth_problem=" + std::string(c.Problem)), std::string::npos);
    }
  }
}

// A fixed clock and nonce make both requests carry the same oauth_ values; the first passes and
// the second must be refused with nonce_used.
TEST_F(OAuthSandboxTest, ANonceServesOnce) {
  const auto client = LoggedIn("read");
  const std::int64_t now = std::time(nullptr);
  client->OAuthClock = [now] { return now; };
  client->OAuthNonce = [] { return std::string("same-nonce"); };
  EXPECT_NO_THROW(client->PeopleFindByEmail(sandbox_->SampleEmail()));
  try {
    client->PeopleFindByEmail(sandbox_->SampleEmail());
    ADD_FAILURE() << "a used nonce passed";
  } catch (const EOAuthError& e) {
    EXPECT_EQ(e.Problem(), "nonce_used");
  }
}

// Seven calls are expected for these steps, each under the oauth scheme and none carrying the
// legacy api_key, api_sig or auth_token.
TEST_F(OAuthSandboxTest, EveryCommandIsSignedByOAuth) {
  const auto client = LoggedIn("read");
  sandbox_->ClearCalls();
  const auto user = client->PeopleFindByEmail(sandbox_->SampleEmail());
  EXPECT_FALSE(user->Nsid.empty());
  EXPECT_FALSE(user->GetRealName().empty());
  client->ContactsGetPublicList(user->Nsid);
  client->TagsGetListUser(user->Nsid);
  const auto photos =
      client->PhotosSearch(user->Nsid, "", "", "", "", "", "", "", "", "", 10, 1, 0);
  EXPECT_GT(photos->Count(), 0);
  client->PhotosetsGetList(user->Nsid);
  client->GroupsBrowse("");
  const auto calls = sandbox_->Calls();
  ASSERT_EQ(calls.size(), 7u);
  for (const auto& call : calls) {
    SCOPED_TRACE(call.Method);
    EXPECT_EQ(call.Scheme, "oauth");
    for (const auto& [name, value] : call.Params) {
      EXPECT_TRUE(name != "api_key" && name != "api_sig" && name != "auth_token") << name;
    }
  }
}

TEST_F(OAuthSandboxTest, UploadIsSignedByOAuth) {
  testing::ScratchDir dir;
  // The explicit length keeps the NUL byte inside the fake photo, so the stored bytes are checked
  // with binary content.
  const std::string path = dir.Write("bee.jpg", std::string("\xFF\xD8 photo \0 bytes", 16));
  const auto reader = LoggedIn("read");
  // A read-level token must be refused for upload with an EFlickrError whose code is "99".
  try {
    reader->UploadFile(path, "", "", "", "", "", "");
    ADD_FAILURE() << "a read token uploaded";
  } catch (const EFlickrError& e) {
    EXPECT_EQ(reader->LastError.Code, "99");
  }

  const auto writer = LoggedIn("write");
  sandbox_->ClearCalls();
  const auto photo =
      writer->UploadFile(path, "Bee \xC3\xA9t\xC3\xA9 (1)", "a+b 100%", "x y", "1", "0", "0");
  const auto stored = sandbox_->Uploaded(photo->Id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Bytes, std::string("\xFF\xD8 photo \0 bytes", 16));
  EXPECT_EQ(stored->Title, "Bee \xC3\xA9t\xC3\xA9 (1)");
  // The upload endpoint has no method name, which leaves two spaces between endpoint and scheme.
  EXPECT_EQ(Calls(), std::vector<std::string>{"upload  oauth"});
  // Every field but the photo is signed; the oauth_* values are fields too.
  const auto calls = sandbox_->Calls();
  std::vector<std::string> names;
  for (const auto& [name, value] : calls.front().Params) names.push_back(name);
  // The form fields come first in the order given, then the oauth_ fields sorted by name, then
  // oauth_signature, and the photo last of all.
  EXPECT_EQ(names,
            (std::vector<std::string>{"title", "description", "tags", "isfriend", "ispublic",
                                      "isfamily", "oauth_consumer_key", "oauth_nonce",
                                      "oauth_signature_method", "oauth_timestamp", "oauth_token",
                                      "oauth_version", "oauth_signature", "photo"}));
}

// A legacy write login is exchanged in one legacy-signed call, after which the client has switched
// itself to OAuth with a new token and a secret.
TEST_F(OAuthSandboxTest, LegacyTokenIsExchangedForAPair) {
  auto legacy = testing::MakeClient(*sandbox_);
  ASSERT_TRUE(legacy->Authenticate("", "write"));
  const std::string old = legacy->Token;
  sandbox_->ClearCalls();
  legacy->AuthOAuthGetAccessToken();
  EXPECT_EQ(Calls(), std::vector<std::string>{"rest flickr.auth.oauth.getAccessToken legacy"});
  EXPECT_EQ(legacy->Signing, fsOAuth);
  EXPECT_NE(legacy->Token, old);
  EXPECT_FALSE(legacy->TokenSecret.empty());

  auto client = Client();
  // The exchanged pair is accepted as a stored pair: no browser page opens and the level stays
  // write.
  ASSERT_TRUE(client->OAuthAuthenticate(legacy->Token, legacy->TokenSecret, "write"));
  EXPECT_TRUE(Browser(*client).Log()->OpenedUrls.empty());
  EXPECT_EQ(client->Perms, "write");

  // The exchanged legacy token is refused.
  auto again = testing::MakeClient(*sandbox_);
  EXPECT_THROW(again->Authenticate(old, "write"), EFlickrError);
  // The refusal's code is read back from LastError after the throw.
  EXPECT_EQ(again->LastError.Code, "98");
}

}  // namespace
}  // namespace corvane
