/*
 * Checks the OAuth 1.0 HMAC-SHA1 helpers one at a time: base string, signature, protocol
 * parameters, nonces, decoding of form-encoded answers, the error built from a refusal, and the
 * endpoint URLs. OAuthBaseString joins the method, the normalised URL and the sorted, encoded
 * parameters with "&". OAuthSignature keys HMAC-SHA1 with both secrets and returns Base64.
 * OAuthSign chains the two and appends oauth_signature to the parameters. Fixed vectors with known
 * signatures pin the exact bytes.
 */
#include <corvane/OAuth.h>
#include <gtest/gtest.h>

#include "OAuthSigning.h"

namespace corvane {
namespace {

// One signing case: the base string inputs, the two secrets and the Base64 signature they must
// produce; the key is the consumer secret, "&" and the token secret, so an empty token secret
// leaves a trailing "&".
struct TVector {
  const char* Name;
  const char* HttpMethod;
  const char* Url;
  TFlickrParamArray Params;
  const char* ConsumerSecret;
  const char* TokenSecret;
  const char* Signature;
};

// RFC 5849's examples (1.2) and the service's documented request token example.
const TVector kVectors[] = {
    {"RfcInitiate",
     "POST",
     "https://photos.example.net/initiate",
     {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
      {"oauth_signature_method", "HMAC-SHA1"},
      {"oauth_timestamp", "137131200"},
      {"oauth_nonce", "wIjqoS"},
      {"oauth_callback", "http://printer.example.com/ready"}},
     "kd94hf93k423kf44",
     "",
     "74KNZJeDHnMBp0EMJ9ZHt/XKycU="},
    {"RfcToken",
     "POST",
     "https://photos.example.net/token",
     {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
      {"oauth_token", "hh8y41x9cueuliin"},
      {"oauth_signature_method", "HMAC-SHA1"},
      {"oauth_timestamp", "137131201"},
      {"oauth_nonce", "walatlh"},
      {"oauth_verifier", "hfdp7dh39dks9884"}},
     "kd94hf93k423kf44",
     "hdhd0244k9j7ao03",
     "gKgrFCywp7rO0OXSjdot/IHF7IU="},
    {"ServiceRequestToken",
     "GET",
     "https://www.flickr.com/services/oauth/request_token",
     {{"oauth_nonce", "95613465"},
      {"oauth_timestamp", "1305586162"},
      {"oauth_consumer_key", "653e7a6ecc1d528c516cc8f92cf98611"},
      {"oauth_signature_method", "HMAC-SHA1"},
      {"oauth_version", "1.0"},
      {"oauth_callback", "http://www.example.com"}},
     "a9567d986a7539fe",
     "",
     "2zL7aYEzEEY0IvEgQjT7IqB518U="},
};

// Base string and signature are checked together here; the base string is also checked on its own
// below so that a mismatch can be located.
TEST(OAuthSigningTest, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.Name);
    EXPECT_EQ(OAuthSignature(OAuthBaseString(v.HttpMethod, v.Url, v.Params), v.ConsumerSecret,
                             v.TokenSecret),
              v.Signature);
  }
}

// Values are encoded once when joined and again inside the base string, so "://" in the callback
// becomes %253A%252F%252F; names come out sorted even though the input puts the nonce first.
TEST(OAuthSigningTest, ServiceExampleBaseString) {
  EXPECT_EQ(OAuthBaseString("GET", kVectors[2].Url, kVectors[2].Params),
            "GET&https%3A%2F%2Fwww.flickr.com%2Fservices%2Foauth%2Frequest_token&oauth_callback%"
            "3Dhttp%253A%252F%252Fwww.example.com%26oauth_consumer_key%"
            "3D653e7a6ecc1d528c516cc8f92cf98611%26oauth_nonce%3D95613465%26oauth_signature_method%"
            "3DHMAC-SHA1%26oauth_timestamp%3D1305586162%26oauth_version%3D1.0");
}

// RFC 5849 3.4.1.1: repeated names sort by value, empty values, "=" and "%"
// in values, "@" in a name; the URL loses its default port and upper case.
TEST(OAuthSigningTest, RfcBaseStringWithRepeatedAndEmptyParameters) {
  // The b5=x query and the fragment of the URL do not reach the base string; only these parameters
  // appear, and b5's value =%3D is encoded twice into %253D%25253D.
  const TFlickrParamArray params{{"b5", "=%3D"},
                                 {"a3", "a"},
                                 {"c@", ""},
                                 {"a2", "r b"},
                                 {"oauth_consumer_key", "9djdj82h48djs9d2"},
                                 {"oauth_token", "kkg2d1bg8f75shh5"},
                                 {"oauth_signature_method", "HMAC-SHA1"},
                                 {"oauth_timestamp", "137131201"},
                                 {"oauth_nonce", "7d8f3e4a"},
                                 {"c2", ""},
                                 {"a3", "2 q"}};
  EXPECT_EQ(OAuthBaseString("POST", "HTTP://Example.COM:80/request?b5=x#frag", params),
            "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%"
            "253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%"
            "3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_"
            "token%3Dkkg2d1bg8f75shh5");
}

TEST(OAuthSigningTest, UrlKeepsAPortThatIsNotTheDefault) {
  // An empty parameter list still leaves the trailing "&", the host is lower-cased, and a URL
  // without a path gets "/".
  EXPECT_EQ(OAuthBaseString("POST", "https://Host:8443/p", {}),
            "POST&https%3A%2F%2Fhost%3A8443%2Fp&");
  EXPECT_EQ(OAuthBaseString("POST", "https://host:443/p", {}), "POST&https%3A%2F%2Fhost%2Fp&");
  EXPECT_EQ(OAuthBaseString("POST", "http://127.0.0.1:80", {}), "POST&http%3A%2F%2F127.0.0.1%2F&");
}

struct TValueCase {
  const char* Value;
  const char* InBaseString;  // encoded twice: once as a value, once in the base string
  const char* Signature;     // computed independently (Python's hmac and urllib)
};

// Space is %20 (never "+"), !'()* are encoded, text goes as UTF-8 bytes; the
// secrets of the key are encoded too.
TEST(OAuthSigningTest, AwkwardValuesEncodeByRfc3986) {
  // "text" sorts after every oauth_ name, so each value ends the base string where ends_with can
  // find it; "a b" becomes a%20b as a value and a%2520b in the base string.
  const TValueCase cases[] = {
      {"a b", "a%2520b", "vMtwKDKIiKNNt4z++aOYKhzPJWI="},
      {"!'()*", "%2521%2527%2528%2529%252A", "KTsmOagdw1kP//3valvo9vWN+Ww="},
      {"1+1=2", "1%252B1%253D2", "hjwrKy4hLveTHwsVcqlo5hI9Hhc="},
      {"100%", "100%2525", "kGaqc/vb6W+1eDXLfobbp2ERc2o="},
      {"caf\xC3\xA9 \xC3\xBC"
       "ber",
       "caf%25C3%25A9%2520%25C3%25BCber", "QvS/JoD1MpEqdCUBRz3nyJve5/A="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    const TFlickrParamArray params{{"oauth_consumer_key", "key"},
                                   {"oauth_nonce", "n"},
                                   {"oauth_signature_method", "HMAC-SHA1"},
                                   {"oauth_timestamp", "1"},
                                   {"oauth_version", "1.0"},
                                   {"text", c.Value}};
    const std::string base =
        OAuthBaseString("POST", "https://api.example.com/services/rest/", params);
    EXPECT_TRUE(base.ends_with(std::string("%26text%3D") + c.InBaseString)) << base;
    // Both secrets contain characters that need encoding, so a key built from the raw secrets
    // would give different signatures.
    EXPECT_EQ(OAuthSignature(base, "cs !'()*", "ts+%\xC3\xA9"), c.Signature);
  }
}

TEST(OAuthSigningTest, ProtocolParametersAndSignatureParameter) {
  // An empty token leaves oauth_token out entirely instead of sending it empty; the other five
  // fields come back sorted by name, with the timestamp in decimal and version 1.0.
  TFlickrParamArray params = OAuthProtocolParams("key", "", "nonce", 1305586162);
  const TFlickrParamArray withoutToken{{"oauth_consumer_key", "key"},
                                       {"oauth_nonce", "nonce"},
                                       {"oauth_signature_method", "HMAC-SHA1"},
                                       {"oauth_timestamp", "1305586162"},
                                       {"oauth_version", "1.0"}};
  ASSERT_EQ(params.size(), withoutToken.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    EXPECT_EQ(params[i].Name, withoutToken[i].Name);
    EXPECT_EQ(params[i].Value, withoutToken[i].Value);
  }
  // With a token given, oauth_token is present and holds it.
  EXPECT_EQ(OAuthFormValue(OAuthProtocolParams("key", "tok", "n", 1), "oauth_token"), "tok");

  TFlickrParamArray service = kVectors[2].Params;
  // Signing the service example must append exactly one parameter, oauth_signature, at the end,
  // equal to the vector's known signature.
  OAuthSign("GET", kVectors[2].Url, service, kVectors[2].ConsumerSecret, "");
  ASSERT_EQ(service.size(), kVectors[2].Params.size() + 1);
  EXPECT_EQ(service.back().Name, "oauth_signature");
  EXPECT_EQ(service.back().Value, kVectors[2].Signature);
}

// Each nonce is 32 lower-case hex digits, and two successive calls must not repeat.
TEST(OAuthSigningTest, NoncesAreHexAndDiffer) {
  const std::string a = OAuthRandomNonce();
  const std::string b = OAuthRandomNonce();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(OAuthSigningTest, FormAnswersDecode) {
  // "+" and %20 both decode to a space and %40 to "@"; the empty pair between "&&" is skipped, and
  // "flag" without "=" gets an empty value.
  const auto pairs = OAuthParseForm(
      "fullname=Lea%20Martin+Jr&oauth_token=72157-abc&oauth_token_secret=f00&user_nsid=1234%"
      "40N01&username=lea&&flag");
  EXPECT_EQ(OAuthFormValue(pairs, "fullname"), "Lea Martin Jr");
  EXPECT_EQ(OAuthFormValue(pairs, "user_nsid"), "1234@N01");
  EXPECT_EQ(OAuthFormValue(pairs, "username"), "lea");
  EXPECT_EQ(OAuthFormValue(pairs, "flag"), "");
  // An absent name gives the same empty string as an empty value.
  EXPECT_EQ(OAuthFormValue(pairs, "absent"), "");
  // A truncated escape such as %4 is kept as literal text instead of being decoded or rejected.
  EXPECT_EQ(OAuthFormValue(OAuthParseForm("a=%4"), "a"), "%4");
}

struct TProblemCase {
  const char* Body;
  const char* Problem;
  std::vector<std::string> InMessage;
  std::vector<std::string> NotInMessage;
};

TEST(OAuthErrorTest, MessageNamesTheProblemInWordsAndHidesValues) {
  // Each refusal must be named in words; for signature_invalid the message lists the parameter
  // names taken from debug_sbs but none of their values, the host or the method name, so the nonce
  // and token echoed there stay out of the text.
  const TProblemCase cases[] = {
      {"oauth_problem=signature_invalid&debug_sbs=POST%26http%253A%252F%252Fapi.example.com%"
       "252Fservices%252Frest%252F%26method%253Dflickr.test%2526oauth_nonce%253Dsecretnonce%"
       "2526oauth_token%253D72157-tokenvalue",
       "signature_invalid",
       {"signature_invalid", "the service refused the signature",
        "method, oauth_nonce, oauth_token"},
       {"secretnonce", "tokenvalue", "api.example.com", "flickr.test"}},
      {"oauth_problem=token_rejected", "token_rejected", {"the token was rejected or revoked"}, {}},
      {"oauth_problem=timestamp_refused&oauth_acceptable_timestamps=1-2",
       "timestamp_refused",
       {"the clock differs from the service's: check the system time"},
       {}},
      {"oauth_problem=nonce_used", "nonce_used", {"nonce"}, {}},
      {"oauth_problem=parameter_absent&oauth_parameters_absent=oauth_verifier",
       "parameter_absent",
       {"lacks a parameter", "(oauth_verifier)"},
       {}},
      {"oauth_problem=something_new",
       "something_new",
       {"something_new", "refused the request"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    // Status, problem and raw body are kept apart, so the whole response stays available even
    // though the message hides values.
    const EOAuthError error(401, c.Body);
    EXPECT_EQ(error.Problem(), c.Problem);
    EXPECT_EQ(error.Response(), c.Body);
    EXPECT_EQ(error.Status(), 401);
    const std::string message = error.what();
    for (const auto& part : c.InMessage)
      EXPECT_NE(message.find(part), std::string::npos) << message;
    for (const auto& part : c.NotInMessage)
      EXPECT_EQ(message.find(part), std::string::npos) << message;
  }
}

// Only scheme, host and port of the login page are kept; path and query are replaced by
// /services/oauth/ and the endpoint name, and a bracketed IPv6 host or a host without a path work
// the same.
TEST(OAuthErrorTest, EndpointsFollowTheLoginPageHost) {
  EXPECT_EQ(OAuthEndpoint("http://127.0.0.1:8080/services/auth/", "request_token"),
            "http://127.0.0.1:8080/services/oauth/request_token");
  EXPECT_EQ(OAuthEndpoint("https://www.flickr.com/services/auth/?x=1", "authorize"),
            "https://www.flickr.com/services/oauth/authorize");
  EXPECT_EQ(OAuthEndpoint("http://[::1]:9/", "access_token"),
            "http://[::1]:9/services/oauth/access_token");
  EXPECT_EQ(OAuthEndpoint("http://h.example", "authorize"),
            "http://h.example/services/oauth/authorize");
}

}  // namespace
}  // namespace corvane
