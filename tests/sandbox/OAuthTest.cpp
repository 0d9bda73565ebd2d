// The sandbox's own OAuth reading: the published vectors, what its endpoints
// answer to requests that the client library would never send, and what
// other clients of the service rely on: the Authorization header, nonces
// counted per token, the redirect to a callback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>

#include "LoginRobot.h"
#include "OAuth.h"
#include "Sandbox.h"
#include "SandboxTestKit.h"

namespace corvane::sandbox {
namespace {

// Both vectors pass the whole parameter list, oauth_signature included, to OAuthBaseString. The
// expected digests match only if the base string skips that entry and sorts the rest. The first
// vector signs with a consumer secret and a token secret; the second uses an empty token secret,
// as a request for a request token has no token yet.
TEST(SandboxOAuthTest, PublishedVectors) {
  // RFC 5849 1.2 (token request) and the service's request token example.
  const TParams token{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                      {"oauth_token", "hh8y41x9cueuliin"},
                      {"oauth_signature_method", "HMAC-SHA1"},
                      {"oauth_timestamp", "137131201"},
                      {"oauth_nonce", "walatlh"},
                      {"oauth_verifier", "hfdp7dh39dks9884"},
                      {"oauth_signature", "left out of the base string"}};
  EXPECT_EQ(OAuthHmacSha1(OAuthBaseString("POST", "https://photos.example.net/token", token),
                          "kd94hf93k423kf44", "hdhd0244k9j7ao03"),
            "gKgrFCywp7rO0OXSjdot/IHF7IU=");
  const TParams service{{"oauth_nonce", "95613465"},
                        {"oauth_timestamp", "1305586162"},
                        {"oauth_consumer_key", "653e7a6ecc1d528c516cc8f92cf98611"},
                        {"oauth_signature_method", "HMAC-SHA1"},
                        {"oauth_version", "1.0"},
                        {"oauth_callback", "http://www.example.com"}};
  // The HTTP method is given in lower case here. The expected signature holds only if the base
  // string upper-cases it.
  EXPECT_EQ(
      OAuthHmacSha1(
          OAuthBaseString("get", "https://www.flickr.com/services/oauth/request_token", service),
          "a9567d986a7539fe", ""),
      "2zL7aYEzEEY0IvEgQjT7IqB518U=");
}

// Pairs sort by name and then by value, byte by byte. "a" sorts before "a-b" because a name that
// is a prefix of another comes first. The two "a" pairs then order by value, 1 before 2, so the
// input order a-b, a=2, a=1 becomes a=1, a=2, a-b=1.
TEST(SandboxOAuthTest, NamesThatArePrefixesSortFirst) {
  EXPECT_EQ(OAuthBaseString("POST", "http://h/", {{"a-b", "1"}, {"a", "2"}, {"a", "1"}}),
            "POST&http%3A%2F%2Fh%2F&a%3D1%26a%3D2%26a-b%3D1");
  // Only unreserved characters stay as they are, here letters and '~'. The blank and !'()*+% are
  // each percent-encoded, as is each of the two non-ASCII bytes, with upper-case hex digits.
  EXPECT_EQ(OAuthPercent("a b!'()*+%\xC3\xA9~"), "a%20b%21%27%28%29%2A%2B%25%C3%A9~");
}

// Each test gets a fresh sandbox with an empty call log. The sandbox is declared before the
// client, so BaseUrl() is ready when the client is constructed; swapping the two members would
// build the client from an unconstructed sandbox.
class SandboxOAuthEndpointTest : public ::testing::Test {
 protected:
  TSandbox sandbox;
  httplib::Client http{sandbox.BaseUrl()};
};

// An empty POST lacks every protocol parameter, so the problem body lists all six names. The list
// is itself one form value, which is why its separators arrive as %26.
TEST_F(SandboxOAuthEndpointTest, UnsignedRequestsGetTheProblemBody) {
  const auto answer =
      http.Post("/services/oauth/request_token", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(answer->body,
            "oauth_problem=parameter_absent&oauth_parameters_absent=oauth_consumer_key%26oauth_"
            "signature_method%26oauth_signature%26oauth_timestamp%26oauth_nonce%26oauth_callback");

  // This request carries every protocol parameter a request needs, so the only fault left is the
  // PLAINTEXT method, which the REST endpoint rejects.
  const auto rest = http.Post(
      "/services/rest/?method=flickr.test.login&oauth_consumer_key=" + sandbox.ApiKey() +
          "&oauth_signature_method=PLAINTEXT&oauth_signature=x&oauth_timestamp=1&oauth_nonce=n",
      "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 401);
  EXPECT_EQ(rest->body, "oauth_problem=signature_method_rejected");
  // Both rejected requests still land in the call log. The REST call is recorded with the oauth
  // scheme even though its signature method was refused.
  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Endpoint, "oauth");
  EXPECT_EQ(calls[0].Method, "request_token");
  EXPECT_EQ(calls[1].Scheme, "oauth");
}

// Opening the authorize page with a token no request_token call issued must answer 400 with a
// readable message, not a login form.
TEST_F(SandboxOAuthEndpointTest, AuthorizePageRefusesUnknownTokens) {
  const auto page = http.Get("/services/oauth/authorize?oauth_token=72157-none&perms=read");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 400);
  EXPECT_NE(page->body.find("unknown or already used"), std::string::npos);
}

namespace kit = corvane::sandbox::testing;

// kLea is the user id that flickr.test.login names after a login through the login robot.
constexpr const char* kLea = "49503187524@N01";

// TAccess holds the access token and its secret, the pair that signs every later call of a login.
struct TAccess {
  std::string Token;
  std::string Secret;
};

// The request token of a login with Callback.
kit::TPairs RequestToken(const TSandbox& sandbox, const std::string& callback, bool inHeader,
                         const std::string& nonce = "", const std::string& timestamp = "") {
  // Nonce and Timestamp stay empty unless a test needs fixed values that it repeats across
  // requests.
  const auto answer = kit::OAuthSend(sandbox, {.Path = "/services/oauth/request_token",
                                               .Protocol = {{"oauth_callback", callback}},
                                               .Nonce = nonce,
                                               .Timestamp = timestamp,
                                               .InHeader = inHeader,
                                               .HttpMethod = "POST"});
  // EXPECT rather than ASSERT, because a gtest ASSERT cannot stand in a function that returns a
  // value. A failed request still yields the parsed body, and the caller's own checks then fail.
  EXPECT_EQ(answer.Status, 200) << answer.Body;
  return kit::FormPairs(answer.Body);
}

// The request token's oauth_token goes into the page URL, and perms=write asks for the highest
// permission a test needs.
std::string AuthorizeUrl(const TSandbox& sandbox, const kit::TPairs& requestToken) {
  return sandbox.BaseUrl() + "/services/oauth/authorize?perms=write&oauth_token=" +
         kit::PairValue(requestToken, "oauth_token");
}

kit::THttpAnswer AccessToken(const TSandbox& sandbox, const kit::TPairs& requestToken,
                             const std::string& verifier, bool inHeader,
                             const std::string& nonce = "", const std::string& timestamp = "") {
  // Signed with the request token and its secret and carrying the verifier. The raw answer is
  // returned so callers can check the status themselves.
  return kit::OAuthSend(sandbox, {.Path = "/services/oauth/access_token",
                                  .Token = kit::PairValue(requestToken, "oauth_token"),
                                  .TokenSecret = kit::PairValue(requestToken, "oauth_token_secret"),
                                  .Protocol = {{"oauth_verifier", verifier}},
                                  .Nonce = nonce,
                                  .Timestamp = timestamp,
                                  .InHeader = inHeader,
                                  .HttpMethod = "POST"});
}

// request_token, Authorize pressed by the login robot, access_token.
TAccess Login(const TSandbox& sandbox, bool inHeader) {
  // The "oob" callback keeps the authorize page showing the code instead of redirecting, so the
  // robot can read the verifier from it.
  const auto request = RequestToken(sandbox, "oob", inHeader);
  const auto pressed = PressLoginPage(AuthorizeUrl(sandbox, request));
  const auto access =
      kit::FormPairs(AccessToken(sandbox, request, pressed.Verifier, inHeader).Body);
  return {kit::PairValue(access, "oauth_token"), kit::PairValue(access, "oauth_token_secret")};
}

kit::THttpAnswer TestLogin(const TSandbox& sandbox, const TAccess& access, bool inHeader,
                           const std::string& nonce = "", const std::string& timestamp = "") {
  // No HttpMethod is set, so the call goes out with whatever method OAuthSend uses by default.
  return kit::OAuthSend(sandbox, {.Path = "/services/rest/",
                                  .Params = {{"method", "flickr.test.login"}},
                                  .Token = access.Token,
                                  .TokenSecret = access.Secret,
                                  .Nonce = nonce,
                                  .Timestamp = timestamp,
                                  .InHeader = inHeader});
}

// RFC 5849 3.5.1: a client may send the protocol parameters in the
// Authorization header alone, on every endpoint; the realm is no parameter.
TEST(SandboxOAuthHeaderTest, ProtocolParametersCountFromTheAuthorizationHeader) {
  TSandbox sandbox;
  // A login whose three steps all carry their protocol parameters in the Authorization header.
  const TAccess access = Login(sandbox, true);
  ASSERT_FALSE(access.Token.empty());
  // Only the authorize page, which a browser opens, names the token in its URL.
  for (const auto& call : sandbox.Calls()) {
    // The authorize page is the one request whose URL names the token, so it is skipped. Every
    // other call must show no oauth_ parameter in its target and still count as oauth, which
    // proves the header alone was read.
    if (call.Method == "authorize") continue;
    EXPECT_EQ(call.Target.find("oauth_"), std::string::npos) << call.Target;
    EXPECT_EQ(call.Scheme, "oauth") << call.Method;
  }

  const auto login = TestLogin(sandbox, access, true);
  EXPECT_EQ(login.Status, 200);
  EXPECT_NE(login.Body.find("<user id=\"" + std::string(kLea) + "\">"), std::string::npos)
      << login.Body;
  EXPECT_EQ(sandbox.Calls().back().Scheme, "oauth");

  // The form fields are passed to OAuthProtocol so they enter the signature. The photo part is
  // left out of what is signed.
  const kit::TPairs fields{{"title", "From the header"}, {"is_public", "0"}};
  const kit::TPairs protocol = kit::OAuthProtocol(sandbox,
                                                  {.Path = "/services/upload/",
                                                   .Token = access.Token,
                                                   .TokenSecret = access.Secret,
                                                   .HttpMethod = "POST"},
                                                  fields);
  std::vector<kit::TPart> parts;
  for (const auto& [name, value] : fields) parts.emplace_back(name, value);
  parts.emplace_back("photo", "JPEG", "h.jpg");
  const auto upload = kit::PostBody(sandbox, "/services/upload/", kit::MultipartBody("b", parts),
                                    "multipart/form-data; boundary=b", kit::OAuthHeader(protocol));
  const std::string id = kit::ElementText(upload.Body, "photoid");
  ASSERT_FALSE(id.empty()) << upload.Body;
  EXPECT_EQ(sandbox.Uploaded(id)->Title, "From the header");

  // The header's parameters are checked, not merely found.
  auto forged = protocol;
  // The last pair is taken to be the signature. Prefixing "AAAA", four base64 characters, keeps
  // its length a multiple of four, so the failure is signature_invalid and not a malformed value.
  forged.back().second = "AAAA" + forged.back().second;
  const auto refused = kit::PostBody(sandbox, "/services/upload/", kit::MultipartBody("b", parts),
                                     "multipart/form-data; boundary=b", kit::OAuthHeader(forged));
  EXPECT_EQ(refused.Status, 401);
  EXPECT_EQ(kit::PairValue(kit::FormPairs(refused.Body), "oauth_problem"), "signature_invalid");
}

// RFC 5849 3.3: a nonce is unique per consumer key, token and timestamp, so
// a client may use one nonce for its request token and its access token.
TEST(SandboxOAuthNonceTest, ANonceCountsOncePerKeyTokenAndTimestamp) {
  TSandbox sandbox;
  // One timestamp shared by the requests below, so that only the consumer key and token pair tells
  // them apart.
  const std::string now = std::to_string(std::time(nullptr));
  // The request token is fetched without a token and the access token with the request token. The
  // same nonce and timestamp therefore form two different triples, and both requests must succeed.
  const auto request = RequestToken(sandbox, "oob", false, "same", now);
  const auto pressed = PressLoginPage(AuthorizeUrl(sandbox, request));
  const auto exchanged = AccessToken(sandbox, request, pressed.Verifier, false, "same", now);
  ASSERT_EQ(exchanged.Status, 200) << exchanged.Body;
  const auto pairs = kit::FormPairs(exchanged.Body);
  const TAccess access{kit::PairValue(pairs, "oauth_token"),
                       kit::PairValue(pairs, "oauth_token_secret")};

  // The first test.login with the access token succeeds. Repeating the exact nonce, timestamp and
  // token must then fail with nonce_used.
  EXPECT_EQ(TestLogin(sandbox, access, false, "same", now).Status, 200);
  const auto again = TestLogin(sandbox, access, false, "same", now);
  EXPECT_EQ(again.Status, 401);
  EXPECT_EQ(again.Body, "oauth_problem=nonce_used");
  // One second earlier makes a new triple, so the same nonce is accepted again; a different nonce
  // at the same time is accepted too.
  EXPECT_EQ(TestLogin(sandbox, access, false, "same", std::to_string(std::stoll(now) - 1)).Status,
            200);
  EXPECT_EQ(TestLogin(sandbox, access, false, "other", now).Status, 200);
}

// After Authorize, a login made with a callback goes back to it with the
// token and the verifier in its query; "oob" keeps the page with the code.
TEST(SandboxOAuthCallbackTest, AuthorizeRedirectsToTheCallbackWithTokenAndVerifier) {
  TSandbox sandbox;
  // The callback already has a query and a fragment. The redirect must append the token and
  // verifier to that query with '&' and keep the fragment last.
  const auto request = RequestToken(sandbox, "http://127.0.0.1:9/done?state=x#top", false);
  const std::string token = kit::PairValue(request, "oauth_token");
  const auto pressed = PressLoginPage(AuthorizeUrl(sandbox, request));
  EXPECT_EQ(pressed.Status, 302);
  ASSERT_TRUE(pressed.Redirect.starts_with("http://127.0.0.1:9/done?state=x&oauth_token=" + token +
                                           "&oauth_verifier="))
      << pressed.Redirect;
  ASSERT_TRUE(pressed.Redirect.ends_with("#top")) << pressed.Redirect;
  // 15 is the length of "oauth_verifier=", so at points at the first character of the verifier.
  const auto at = pressed.Redirect.find("oauth_verifier=") + 15;
  // The 4 trims the trailing "#top". For example, with at at 60 in a 80-character redirect, the
  // verifier is the 16 characters from 60 to 75.
  const std::string verifier = pressed.Redirect.substr(at, pressed.Redirect.size() - 4 - at);
  EXPECT_EQ(AccessToken(sandbox, request, verifier, false).Status, 200);

  // With "oob" the page answers 200 with no redirect and shows a verifier for the user to copy.
  const auto oob = PressLoginPage(AuthorizeUrl(sandbox, RequestToken(sandbox, "oob", false)));
  EXPECT_EQ(oob.Status, 200);
  EXPECT_TRUE(oob.Redirect.empty());
  EXPECT_FALSE(oob.Verifier.empty());
}

}  // namespace
}  // namespace corvane::sandbox
