/*
 * Checks how TFlickr::CallMethod builds the one request it sends. A LoopbackServer records every
 * request and answers each with a fixed ok body. The fixture points the client's RestBaseUrl at
 * that server, so each test can call CallMethod and then read back the target, HTTP method,
 * version, body and headers. A table of TSentCase values checks which calls are signed and which
 * carry the token or frob, and the order of both the signed string and the query; the expected
 * api_sig is recomputed with an OpenSSL MD5 helper. Other tests cover encoding of the method and
 * key, the shared secret staying out of every URL, the permission check that throws before
 * sending, and UrlEncode itself.
 */
#include <corvane/Flickr.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "LoopbackServer.h"
#include "Md5Oracle.h"

namespace corvane {
namespace {

using testing::LoopbackServer;
using testing::OpensslMd5Hex;

// Used both to construct the client and to recompute each expected api_sig, so the client and the
// expectations always hash the same key.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// SharedSecretIsInNoUrl searches request targets for this text, so it must not also occur inside
// the key or any other sent value.
constexpr const char* kSecret = "fedcba9876543210";

class CallMethodTest : public ::testing::Test {
 protected:
  CallMethodTest() : client(kKey, kSecret) {
    // Registered before any call; the table test compares CallMethod's return value with this
    // exact body.
    server.Answer("", "<rsp stat=\"ok\">answer</rsp>");
    client.RestBaseUrl = server.Url("/services/rest/");
  }

  // The request target of the one request sent.
  std::string SentTarget() {
    // Uses EXPECT rather than ASSERT, so a wrong count is reported but the caller still gets a
    // string; with zero requests that string is empty, so the caller's own comparison fails
    // instead of reading an element that does not exist.
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests.front().Target;
  }

  // Declared before client, so the server exists before the constructor body asks it for a Url,
  // and it is destroyed after the client.
  LoopbackServer server;
  TFlickr client;
};

// One call and the request target it must send.
struct TSentCase {
  const char* Name;
  // Perms, Token and Frob are copied into the client before the call; an empty string leaves that
  // field blank.
  const char* Perms = "";
  const char* Token = "";
  const char* Frob = "";
  std::string Method;
  // Rest expects these parameters in the order listed here, while Signed lists them sorted by
  // name.
  TFlickrParamArray Params{};
  TFlickrAccess Access = faNone;
  // What the signature covers after the shared secret, "api_key" and the key;
  // empty: the call goes out unsigned.
  std::string Signed{};
  // The query after method, api_key and api_sig.
  std::string Rest{};
};

// gtest calls this to print a case, so failure output shows only its Name.
void PrintTo(const TSentCase& c, std::ostream* os) {
  *os << c.Name;
}

class CallTarget : public CallMethodTest, public ::testing::WithParamInterface<TSentCase> {};

// The signature is the MD5 hex of secret + "api_key" + key + Signed and is placed right after
// api_key. For GetTokenWithoutFrobSendsNone the expected target is
// "/services/rest/?method=flickr.auth.getToken&api_key=" + kKey + "&api_sig=" + md5(kSecret +
// "api_key" + kKey + "methodflickr.auth.getToken").
TEST_P(CallTarget, CarriesTheSignatureAndTokenTheLevelAsksFor) {
  const TSentCase& c = GetParam();
  client.Perms = c.Perms;
  client.Token = c.Token;
  client.Frob = c.Frob;
  EXPECT_EQ(client.CallMethod(c.Method, c.Params, c.Access), "<rsp stat=\"ok\">answer</rsp>");
  const std::string signature =
      c.Signed.empty()
          ? ""
          : "&api_sig=" + OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + c.Signed);
  EXPECT_EQ(SentTarget(),
            "/services/rest/?method=" + c.Method + "&api_key=" + kKey + signature + c.Rest);
}

// Holds &, =, #, +, %, a space, a byte above 0x7F, a control byte and a slash. Each must appear
// percent-encoded in the target but unchanged in the signed string.
const std::string kHostile = "a&b=c#d+e%f g\xE9\x01/";

// The cases fix these rules: faNone is never signed, even with Perms set; faOptional is signed and
// carries the token only when Perms is non-empty; the frob goes only with flickr.auth.getToken,
// after the token; empty values are still sent, as in "page=". The signed string sorts by raw
// name, so "tag_mode" comes before "tags" because '_' (0x5F) sorts below 's' (0x73).
INSTANTIATE_TEST_SUITE_P(
    Calls, CallTarget,
    ::testing::Values(
        TSentCase{.Name = "UnsignedCallCarriesNeitherSignatureNorToken",
                  .Token = "tok",
                  .Frob = "frob1",
                  .Method = "flickr.people.findByEmail",
                  .Params = {{"find_email", "a@b.c"}},
                  .Access = faOptional,
                  .Rest = "&find_email=a%40b.c"},
        TSentCase{.Name = "NoneIsNeverSigned",
                  .Perms = "delete",
                  .Token = "tok",
                  .Method = "flickr.test.echo",
                  .Access = faNone},
        TSentCase{.Name = "OptionalWithLevelIsSignedAndCarriesTheToken",
                  .Perms = "read",
                  .Token = "72157-tok",
                  .Method = "flickr.photos.search",
                  .Params = {{"user_id", "12@N01"}, {"tags", "x"}, {"page", ""}},
                  .Access = faOptional,
                  .Signed = "auth_token72157-tok"
                            "methodflickr.photos.search"
                            "page"
                            "tagsx"
                            "user_id12@N01",
                  .Rest = "&auth_token=72157-tok&user_id=12%40N01&tags=x&page="},
        TSentCase{.Name = "SearchEntriesSortWithUnderscoreBeforeLetters",
                  .Perms = "write",
                  .Token = "t",
                  .Method = "flickr.photos.search",
                  .Params = {{"user_id", "u"},
                             {"tags", "a"},
                             {"tag_mode", "any"},
                             {"text", ""},
                             {"min_upload_date", ""},
                             {"max_upload_date", ""},
                             {"min_taken_date", ""},
                             {"max_taken_date", ""},
                             {"license", ""},
                             {"extras", ""},
                             {"per_page", "50"},
                             {"page", "2"},
                             {"sort", "date-posted-desc"}},
                  .Access = faOptional,
                  .Signed = "auth_tokent"
                            "extras"
                            "license"
                            "max_taken_date"
                            "max_upload_date"
                            "methodflickr.photos.search"
                            "min_taken_date"
                            "min_upload_date"
                            "page2"
                            "per_page50"
                            "sortdate-posted-desc"
                            "tag_modeany"
                            "tagsa"
                            "text"
                            "user_idu",
                  .Rest = "&auth_token=t&user_id=u&tags=a&tag_mode=any&text=&min_upload_date="
                          "&max_upload_date=&min_taken_date=&max_taken_date=&license=&extras="
                          "&per_page=50&page=2&sort=date-posted-desc"},
        TSentCase{.Name = "GetTokenCarriesTheFrobAfterTheToken",
                  .Token = "tok",
                  .Frob = "frob-1",
                  .Method = "flickr.auth.getToken",
                  .Access = faSigned,
                  .Signed = "auth_tokentok"
                            "frobfrob-1"
                            "methodflickr.auth.getToken",
                  .Rest = "&auth_token=tok&frob=frob-1"},
        TSentCase{.Name = "GetTokenWithoutFrobSendsNone",
                  .Method = "flickr.auth.getToken",
                  .Access = faSigned,
                  .Signed = "methodflickr.auth.getToken"},
        TSentCase{.Name = "FrobStaysOutOfOtherMethods",
                  .Frob = "frob-1",
                  .Method = "flickr.auth.getFrob",
                  .Access = faSigned,
                  .Signed = "methodflickr.auth.getFrob"},
        TSentCase{.Name = "HostileValuesAreEncodedAndSignedRaw",
                  .Perms = "read",
                  .Token = "t&k",
                  .Method = "flickr.x",
                  .Params = {{"q", kHostile}, {"n&m", "v"}},
                  .Access = faRead,
                  .Signed = "auth_tokent&k"
                            "methodflickr.x"
                            "n&mv"
                            "q" +
                            kHostile,
                  .Rest = "&auth_token=t%26k&q=a%26b%3Dc%23d%2Be%25f%20g%E9%01%2F&n%26m=v"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The key and method are signed raw but percent-encoded in the target, and a space becomes %20,
// not '+'. "api_key" sorts before "method", so the key comes first in the hashed string.
TEST(CallMethodEncoding, MethodAndKeyAreEncodedToo) {
  LoopbackServer server;
  server.Answer("", "<rsp stat=\"ok\"></rsp>");
  TFlickr client("k&y=1 2", kSecret);
  client.RestBaseUrl = server.Url("/services/rest/");
  client.CallMethod("flickr.a&b=c d", {}, faSigned);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string sig =
      OpensslMd5Hex(std::string(kSecret) + "api_keyk&y=1 2" + "methodflickr.a&b=c d");
  EXPECT_EQ(requests[0].Target,
            "/services/rest/?method=flickr.a%26b%3Dc%20d&api_key=k%26y%3D1%202&api_sig=" + sig);
}

// Parameters travel only in the query string: the POST body is empty and Content-Length is "0".
TEST_F(CallMethodTest, RequestIsAnEmptyHttp10Post) {
  client.CallMethod("flickr.test.echo", {}, faNone);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests.front();
  EXPECT_EQ(request.Method, "POST");
  EXPECT_EQ(request.Version, "HTTP/1.0");
  EXPECT_EQ(request.Body, "");
  EXPECT_EQ(request.Header("Content-Length"), "0");
}

// Covers getToken with its frob, getFrob, and a plain method, all signed at delete level and each
// given a parameter literally named "secret". The shared secret may only be hashed into api_sig
// and must not appear in any target.
TEST_F(CallMethodTest, SharedSecretIsInNoUrl) {
  client.Perms = "delete";
  client.Token = "t";
  client.Frob = "f";
  for (const char* method : {"flickr.auth.getToken", "flickr.auth.getFrob", "flickr.x"}) {
    client.CallMethod(method, {{"secret", ""}}, faDelete);
  }
  for (const auto& request : server.Requests()) {
    EXPECT_EQ(request.Target.find(kSecret), std::string::npos) << request.Target;
  }
}

// One row of the permission table: the access level CallMethod is asked for, the client's Perms,
// and the expected message suffix.
struct PermissionCase {
  TFlickrAccess access;
  const char* perms;
  const char* error;  // nullptr: the call goes out
};

class PermissionTable : public CallMethodTest,
                        public ::testing::WithParamInterface<PermissionCase> {};

// Either CallMethod throws with the exact message and no request reaches the server, or exactly
// one request goes out. In both cases Perms must be left unchanged.
TEST_P(PermissionTable, RefusesBeforeSending) {
  const auto& c = GetParam();
  client.Perms = c.perms;
  if (c.error) {
    try {
      client.CallMethod("flickr.groups.browse", {}, c.access);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Not enough permissions to run flickr.groups.browse") + c.error);
    }
    EXPECT_TRUE(server.Requests().empty());
  } else {
    EXPECT_NO_THROW(client.CallMethod("flickr.groups.browse", {}, c.access));
    EXPECT_EQ(server.Requests().size(), 1u);
  }
  EXPECT_EQ(client.Perms, c.perms);
}

// Levels rank read < write < delete, and a held level satisfies any lower requirement; for example
// "delete" passes faWrite. Empty Perms fails each of the three, and the suffix names the level
// that was required. faSigned and faOptional need no level.
INSTANTIATE_TEST_SUITE_P(Levels, PermissionTable,
                         ::testing::Values(PermissionCase{faRead, "", " (read required)"},
                                           PermissionCase{faRead, "read", nullptr},
                                           PermissionCase{faWrite, "", " (write required)"},
                                           PermissionCase{faWrite, "read", " (write required)"},
                                           PermissionCase{faWrite, "write", nullptr},
                                           PermissionCase{faWrite, "delete", nullptr},
                                           PermissionCase{faDelete, "", " (delete required)"},
                                           PermissionCase{faDelete, "read", " (delete required)"},
                                           PermissionCase{faDelete, "write", " (delete required)"},
                                           PermissionCase{faDelete, "delete", nullptr},
                                           PermissionCase{faWrite, "Read", nullptr},
                                           PermissionCase{faSigned, "", nullptr},
                                           PermissionCase{faOptional, "", nullptr}));

// Only ASCII letters, digits and "-._~" pass through. Every other byte, including 0x7F, high bytes
// and NUL, becomes %XX with upper-case hex.
TEST(UrlEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(UrlEncode(" %&=+#?/\x7f\x80\xff"), "%20%25%26%3D%2B%23%3F%2F%7F%80%FF");
  // The two-argument string constructor keeps the embedded NUL, which a plain literal conversion
  // would cut off.
  EXPECT_EQ(UrlEncode(std::string("\0a", 2)), "%00a");
}

}  // namespace
}  // namespace corvane
