// The sandbox's own OAuth reading: the published vectors, and what its
// endpoints answer to requests that the client library would never send.
#include <gtest/gtest.h>
#include <httplib.h>

#include "OAuth.h"
#include "Sandbox.h"

namespace corvane::sandbox {
namespace {

TEST(SandboxOAuthTest, PublishedVectors) {
  // RFC 5849 1.2 (token request) and the service's request token example.
  const TParams token{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                      {"oauth_token", "hh5s93j4hdidpola"},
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
  EXPECT_EQ(
      OAuthHmacSha1(
          OAuthBaseString("get", "https://www.flickr.com/services/oauth/request_token", service),
          "a9567d986a7539fe", ""),
      "2zL7aYEzEEY0IvEgQjT7IqB518U=");
}

TEST(SandboxOAuthTest, NamesThatArePrefixesSortFirst) {
  EXPECT_EQ(OAuthBaseString("POST", "http://h/", {{"a-b", "1"}, {"a", "2"}, {"a", "1"}}),
            "POST&http%3A%2F%2Fh%2F&a%3D1%26a%3D2%26a-b%3D1");
  EXPECT_EQ(OAuthPercent("a b!'()*+%\xC3\xA9~"), "a%20b%21%27%28%29%2A%2B%25%C3%A9~");
}

class SandboxOAuthEndpointTest : public ::testing::Test {
 protected:
  TSandbox sandbox;
  httplib::Client http{sandbox.BaseUrl()};
};

TEST_F(SandboxOAuthEndpointTest, UnsignedRequestsGetTheProblemBody) {
  const auto answer =
      http.Post("/services/oauth/request_token", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(answer->body,
            "oauth_problem=parameter_absent&oauth_parameters_absent=oauth_consumer_key%26oauth_"
            "signature_method%26oauth_signature%26oauth_timestamp%26oauth_nonce%26oauth_callback");

  const auto rest = http.Post(
      "/services/rest/?method=flickr.test.login&oauth_consumer_key=" + sandbox.ApiKey() +
          "&oauth_signature_method=PLAINTEXT&oauth_signature=x&oauth_timestamp=1&oauth_nonce=n",
      "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 401);
  EXPECT_EQ(rest->body, "oauth_problem=signature_method_rejected");
  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Endpoint, "oauth");
  EXPECT_EQ(calls[0].Method, "request_token");
  EXPECT_EQ(calls[1].Scheme, "oauth");
}

TEST_F(SandboxOAuthEndpointTest, AuthorizePageRefusesUnknownTokens) {
  const auto page = http.Get("/services/oauth/authorize?oauth_token=72157-none&perms=read");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 400);
  EXPECT_NE(page->body.find("unknown or already used"), std::string::npos);
}

}  // namespace
}  // namespace corvane::sandbox
