#include <corvane/Flickr.h>
#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "Md5Oracle.h"

namespace corvane {
namespace {

using testing::LoopbackServer;
using testing::OpensslMd5Hex;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210";

class CallMethodTest : public ::testing::Test {
 protected:
  CallMethodTest() : client(kKey, kSecret) {
    server.Answer("", "<rsp stat=\"ok\">answer</rsp>");
    client.RestBaseUrl = server.Url("/services/rest/");
  }

  // The request target of the one request sent.
  std::string SentTarget() {
    const auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests.front().Target;
  }

  LoopbackServer server;
  TFlickr client;
};

TEST_F(CallMethodTest, UnsignedCallCarriesNeitherSignatureNorToken) {
  client.Token = "tok";
  client.Frob = "frob1";
  EXPECT_EQ(client.CallMethod("flickr.people.findByEmail", {{"find_email", "a@b.c"}}, faOptional),
            "<rsp stat=\"ok\">answer</rsp>");
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.people.findByEmail&api_key=") +
                              kKey + "&find_email=a%40b.c");
}

TEST_F(CallMethodTest, NoneIsNeverSigned) {
  client.Perms = "delete";
  client.Token = "tok";
  client.CallMethod("flickr.test.echo", {}, faNone);
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.test.echo&api_key=") + kKey);
}

TEST_F(CallMethodTest, OptionalWithLevelIsSignedAndCarriesTheToken) {
  client.Perms = "read";
  client.Token = "72157-tok";
  client.CallMethod("flickr.photos.search", {{"user_id", "12@N01"}, {"tags", "x"}, {"page", ""}},
                    faOptional);
  const std::string sig =
      OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + "auth_token72157-tok" +
                    "methodflickr.photos.search" + "page" + "tagsx" + "user_id12@N01");
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.photos.search&api_key=") +
                              kKey + "&api_sig=" + sig +
                              "&auth_token=72157-tok&user_id=12%40N01&tags=x&page=");
}

TEST_F(CallMethodTest, SearchEntriesSortWithUnderscoreBeforeLetters) {
  client.Perms = "write";
  client.Token = "t";
  client.CallMethod("flickr.photos.search",
                    {{"user_id", "u"},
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
                    faOptional);
  const std::string base = std::string(kSecret) + "api_key" + kKey +
                           "auth_tokent"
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
                           "user_idu";
  EXPECT_NE(SentTarget().find("&api_sig=" + OpensslMd5Hex(base) + "&"), std::string::npos);
}

TEST_F(CallMethodTest, GetTokenCarriesTheFrobAfterTheToken) {
  client.Frob = "frob-1";
  client.Token = "tok";
  client.CallMethod("flickr.auth.getToken", {}, faSigned);
  const std::string sig = OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + "auth_tokentok" +
                                        "frobfrob-1" + "methodflickr.auth.getToken");
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.auth.getToken&api_key=") +
                              kKey + "&api_sig=" + sig + "&auth_token=tok&frob=frob-1");
}

TEST_F(CallMethodTest, GetTokenWithoutFrobSendsNone) {
  client.CallMethod("flickr.auth.getToken", {}, faSigned);
  const std::string sig =
      OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + "methodflickr.auth.getToken");
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.auth.getToken&api_key=") +
                              kKey + "&api_sig=" + sig);
}

TEST_F(CallMethodTest, FrobStaysOutOfOtherMethods) {
  client.Frob = "frob-1";
  client.CallMethod("flickr.auth.getFrob", {}, faSigned);
  const std::string sig =
      OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + "methodflickr.auth.getFrob");
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.auth.getFrob&api_key=") +
                              kKey + "&api_sig=" + sig);
}

TEST_F(CallMethodTest, HostileValuesAreEncodedAndSignedRaw) {
  const std::string hostile = "a&b=c#d+e%f g\xE9\x01/";
  client.Perms = "read";
  client.Token = "t&k";
  client.CallMethod("flickr.x", {{"q", hostile}, {"n&m", "v"}}, faRead);
  const std::string sig = OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + "auth_tokent&k" +
                                        "methodflickr.x" + "n&mv" + "q" + hostile);
  EXPECT_EQ(SentTarget(), std::string("/services/rest/?method=flickr.x&api_key=") + kKey +
                              "&api_sig=" + sig +
                              "&auth_token=t%26k&q=a%26b%3Dc%23d%2Be%25f%20g%E9%01%2F&n%26m=v");
}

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

struct PermissionCase {
  TFlickrAccess access;
  const char* perms;
  const char* error;  // nullptr: the call goes out
};

class PermissionTable : public CallMethodTest,
                        public ::testing::WithParamInterface<PermissionCase> {};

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

TEST(UrlEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(UrlEncode(" %&=+#?/\x7f\x80\xff"), "%20%25%26%3D%2B%23%3F%2F%7F%80%FF");
  EXPECT_EQ(UrlEncode(std::string("\0a", 2)), "%00a");
}

}  // namespace
}  // namespace corvane
