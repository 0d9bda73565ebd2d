// format=json: the service's JSON beside its XML, for the clients that ask
// for it, and code 111 for a format the sandbox does not know.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

// The account and token that the built-in data answers for.
constexpr const char* kLea = "49503187524@N01";
constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";

// One sandbox serves the whole suite, created before its first test and deleted after its last, so
// any state a test changes is seen by the tests that run later.
class FormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = new TSandbox(); }
  static void TearDownTestSuite() { delete sandbox_; }
  // Call's answer in bare JSON.
  static nlohmann::json Json(TCall call) {
    // nojsoncallback=1 drops the function wrapper, so the body parses as plain JSON; parse throws
    // if it does not.
    call.Params.insert(call.Params.end(), {{"format", "json"}, {"nojsoncallback", "1"}});
    return nlohmann::json::parse(Rest(*sandbox_, call));
  }
  static TSandbox* sandbox_;
};
TSandbox* FormatTest::sandbox_ = nullptr;

// Appends the format pairs after the call's own parameters on a copy and leaves the original
// untouched.
TPairs With(TPairs params, const TPairs& format) {
  params.insert(params.end(), format.begin(), format.end());
  return params;
}

const TPairs kEmail = {{"find_email", "lea.martin@example.com"}};
// The compact JSON that every lookup case expects: attributes are plain members, the text of
// username sits under "_content", and stat comes last.
const std::string kUser =
    R"({"user":{"nsid":"49503187524@N01","username":{"_content":"léa.martin"}},"stat":"ok"})";

struct TJsonCase {
  const char* Name;
  TCall Call;
  std::string ContentType;
  std::string Body;
};

class JsonAnswer : public FormatTest, public ::testing::WithParamInterface<TJsonCase> {};

TEST_P(JsonAnswer, HasTheServicesShape) {
  const auto& c = GetParam();
  // Status is checked as 200 for every case, including method, check and format failures, which
  // are reported only in the body.
  const auto answer = RestAnswer(*sandbox_, c.Call);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.ContentType, c.ContentType);
  EXPECT_EQ(answer.Body, c.Body);
}

// format=json alone wraps the answer in the default function with a JavaScript type;
// nojsoncallback gives bare JSON; a jsoncallback that is not a plain name falls back to the
// default wrapper; an unknown format answers in XML with code 111 and the format name escaped.
INSTANTIATE_TEST_SUITE_P(
    Answers, JsonAnswer,
    ::testing::Values(
        TJsonCase{"Callback",
                  {"flickr.people.findByEmail", With(kEmail, {{"format", "json"}})},
                  "text/javascript; charset=utf-8",
                  "jsonFlickrApi(" + kUser + ")"},
        TJsonCase{"NoCallback",
                  {"flickr.people.findByEmail",
                   With(kEmail, {{"format", "json"}, {"nojsoncallback", "1"}})},
                  "application/json; charset=utf-8",
                  kUser},
        TJsonCase{"NamedCallback",
                  {"flickr.people.findByEmail",
                   With(kEmail, {{"format", "json"}, {"jsoncallback", "show"}})},
                  "text/javascript; charset=utf-8",
                  "show(" + kUser + ")"},
        TJsonCase{"CallbackThatIsNoName",
                  {"flickr.people.findByEmail",
                   With(kEmail, {{"format", "json"}, {"jsoncallback", "alert(1);x"}})},
                  "text/javascript; charset=utf-8",
                  "jsonFlickrApi(" + kUser + ")"},
        TJsonCase{"EmptyAnswer",
                  {"flickr.test.null",
                   {{"format", "json"}, {"nojsoncallback", "1"}},
                   TSigning::Good,
                   kReadToken},
                  "application/json; charset=utf-8",
                  R"({"stat":"ok"})"},
        TJsonCase{"MethodFailure",
                  {"flickr.people.getInfo",
                   {{"user_id", "nobody"}, {"format", "json"}, {"nojsoncallback", "1"}}},
                  "application/json; charset=utf-8",
                  R"({"stat":"fail","code":1,"message":"User not found"})"},
        TJsonCase{
            "CheckFailure",
            {"flickr.test.echo", {{"format", "json"}}, TSigning::None, "", "0123"},
            "text/javascript; charset=utf-8",
            R"j(jsonFlickrApi({"stat":"fail","code":100,"message":"Invalid API Key (Key not found)"}))j"},
        TJsonCase{"UnknownFormat",
                  {"flickr.test.echo", {{"format", "xmlrpc"}}},
                  "text/xml; charset=utf-8",
                  "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err "
                  "code=\"111\" msg=\"Format &quot;xmlrpc&quot; not found\" />\n</rsp>\n"},
        TJsonCase{"RestIsTheXml",
                  {"flickr.test.null", {{"format", "rest"}}, TSigning::Good, kReadToken},
                  "text/xml; charset=utf-8",
                  "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n</rsp>\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Attributes are members, texts sit under "_content", and the elements of a
// list are an array even when there is one or none.
TEST_F(FormatTest, ListsAreArraysAndTextsSitUnderContent) {
  // The title's &, < and > come through unescaped in JSON, where the XML answer would escape them.
  const auto info = Json({"flickr.photos.getInfo", {{"photo_id", "52871634091457201"}}});
  const auto& photo = info["photo"];
  EXPECT_EQ(photo["id"], "52871634091457201");
  EXPECT_EQ(photo["owner"]["nsid"], kLea);
  EXPECT_EQ(photo["title"]["_content"], "Pont & rivière <au soir>");
  EXPECT_EQ(photo["visibility"],
            (nlohmann::json{{"ispublic", "1"}, {"isfriend", "0"}, {"isfamily", "0"}}));
  ASSERT_TRUE(photo["tags"]["tag"].is_array());
  EXPECT_FALSE(photo["tags"]["tag"].empty());
  EXPECT_TRUE(photo["tags"]["tag"][0].contains("_content"));
  EXPECT_TRUE(photo["notes"]["note"].is_array());
  EXPECT_EQ(photo["urls"]["url"][0]["type"], "photopage");
  EXPECT_EQ(info["stat"], "ok");

  // A single result is still an array of one, and perpage is the string "1", not a number.
  const auto one = Json({"flickr.photos.search", {{"user_id", kLea}, {"per_page", "1"}}});
  ASSERT_TRUE(one["photos"]["photo"].is_array());
  EXPECT_EQ(one["photos"]["photo"].size(), 1u);
  EXPECT_EQ(one["photos"]["perpage"], "1");
  // A user without photos gives an empty array, not a missing member or null.
  const auto none = Json({"flickr.photos.search", {{"user_id", "61728394051@N02"}}});
  EXPECT_EQ(none["photos"]["photo"], nlohmann::json::array());

  const auto browse = Json({"flickr.groups.browse", {}, TSigning::Good, kReadToken});
  EXPECT_TRUE(browse["category"]["subcat"].is_array());
  EXPECT_TRUE(browse["category"]["group"].is_array());
}

TEST_F(FormatTest, OAuthSignedCallsAnswerInJsonToo) {
  const auto answer = OAuthSend(
      *sandbox_, {.Path = "/services/rest/",
                  .Params = {{"method", "flickr.test.echo"}, {"format", "json"}, {"x", "a b"}}});
  EXPECT_EQ(answer.Status, 200);
  // Strips the 14-character "jsonFlickrApi(" prefix and the closing parenthesis: size minus 14
  // minus 1; the space in "a b" must come back intact after OAuth signing.
  const auto json = nlohmann::json::parse(answer.Body.substr(14, answer.Body.size() - 15));
  EXPECT_EQ(answer.Body.substr(0, 14), "jsonFlickrApi(");
  EXPECT_EQ(json["x"]["_content"], "a b");
  EXPECT_EQ(json["stat"], "ok");
}

}  // namespace
}  // namespace corvane::sandbox::testing
