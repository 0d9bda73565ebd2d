// What the client object sends and what it reads back in each text mode.
#include <corvane/Cp1252.h>
#include <corvane/Flickr.h>
#include <corvane/People.h>
#include <corvane/Photos.h>
#include <corvane/Tags.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

using testing::LoopbackServer;
using testing::MakeClient;
using testing::ScratchDir;

// 日本の写真, "Ελλάδα 😀 café" and 東京: none of them fits Windows-1252 whole.
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F";
const std::string kGreek =
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xF0\x9F\x98\x80 caf\xC3\xA9";
const std::string kTokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";

// Names the instantiations "Utf8" and "Cp1252" so each test name shows its mode.
std::string ModeName(const ::testing::TestParamInfo<TTextMode>& info) {
  return info.param == tmUtf8 ? "Utf8" : "Cp1252";
}

// A text of the service as the client object hands it over in mode.
std::string AsRead(const std::string& utf8, TTextMode mode) {
  // Expected values come from the library's own converter rather than hard-coded bytes, so the
  // tests agree with Utf8ToCp1252.
  return mode == tmUtf8 ? utf8 : Utf8ToCp1252(utf8);
}

// All tests of the suite share one sandbox made in SetUpTestSuite, and each test gets a new client
// in its mode. SetUp logs in with write access and then clears the call log, so LastParams sees
// only the test's own calls.
class TextModeSandboxTest : public ::testing::TestWithParam<TTextMode> {
 protected:
  static void SetUpTestSuite() { sandbox_ = std::make_unique<sandbox::TSandbox>(); }
  static void TearDownTestSuite() { sandbox_.reset(); }

  void SetUp() override {
    client_ = MakeClient(*sandbox_);
    client_->TextMode = GetParam();
    ASSERT_TRUE(client_->Authenticate("", "write"));
    sandbox_->ClearCalls();
  }

  // The parameters of the last call the sandbox logged for endpoint.
  static std::vector<std::pair<std::string, std::string>> LastParams(const std::string& endpoint) {
    // Keeps overwriting on each match, so the last logged call to the endpoint wins. The result is
    // empty when none matched.
    std::vector<std::pair<std::string, std::string>> params;
    for (const auto& call : sandbox_->Calls()) {
      if (call.Endpoint == endpoint) params = call.Params;
    }
    return params;
  }
  static std::string Param(const std::vector<std::pair<std::string, std::string>>& params,
                           const std::string& name) {
    for (const auto& [key, value] : params) {
      if (key == name) return value;
    }
    // A sentinel that no sent value uses, so a missing parameter is told apart from an empty one.
    return "(absent)";
  }

  static std::unique_ptr<sandbox::TSandbox> sandbox_;
  std::unique_ptr<TFlickr> client_;
  ScratchDir dir_;
};

std::unique_ptr<sandbox::TSandbox> TextModeSandboxTest::sandbox_;

// Whatever the mode, titles, descriptions and tags go out as UTF-8 and are stored unchanged. Only
// what the client reads back is converted to the mode.
TEST_P(TextModeSandboxTest, UploadSendsUtf8AndReadsTheNewPhotoInTheMode) {
  const std::string tags = kTokyo + " \"caf\xC3\xA9 cr\xC3\xA8me\"";
  const auto photo = client_->UploadFile(dir_.Write(kJapanese + ".jpg", "JPEG"), kJapanese, kGreek,
                                         tags, "1", "0", "0");

  const auto sent = LastParams("upload");
  EXPECT_EQ(Param(sent, "title"), kJapanese);
  EXPECT_EQ(Param(sent, "description"), kGreek);
  EXPECT_EQ(Param(sent, "tags"), tags);
  const auto stored = sandbox_->Uploaded(photo->Id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->FileName, kJapanese + ".jpg");
  EXPECT_EQ(stored->Title, kJapanese);

  EXPECT_EQ(photo->GetTitle(), AsRead(kJapanese, GetParam()));
  if (GetParam() == tmCp1252) {
    // This pins the converter's output: each character of the title that Windows-1252 lacks
    // becomes one byte 0xBF.
    EXPECT_EQ(photo->Title, "\xBF\xBF\xBF\xBF\xBF");
  }
  EXPECT_EQ(photo->Description, AsRead(kGreek, GetParam()));
  ASSERT_TRUE(photo->Tags);
  // The quoted phrase in the tags string stays one tag, so two tags come back.
  ASSERT_EQ(photo->Tags->Count(), 2);
  EXPECT_EQ(photo->Tags->Tags(0).Raw, AsRead(kTokyo, GetParam()));
  EXPECT_EQ(photo->Tags->Tags(1).Raw, AsRead("caf\xC3\xA9 cr\xC3\xA8me", GetParam()));

  // The same title as a list's attribute.
  sandbox_->ClearCalls();
  // The search text is also sent as UTF-8. The loop then finds the uploaded photo among the
  // results by id and checks that its listed title is converted too.
  const auto found = client_->PhotosSearch("", "", "", kJapanese, "", "", "", "", "", "", 10, 1, 0);
  EXPECT_EQ(Param(LastParams("rest"), "text"), kJapanese);
  const TFlickrPhoto* listed = nullptr;
  for (int i = 0; i < found->Count(); ++i) {
    if (found->Photos(i).Id == photo->Id) listed = &found->Photos(i);
  }
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->Title, AsRead(kJapanese, GetParam()));
}

// The user name is read in the mode both after the token login done in SetUp and after an OAuth
// login. The OAuth login is pointed at the sandbox's OAuth endpoints.
TEST_P(TextModeSandboxTest, EachLoginReadsTheUserInTheMode) {
  const std::string lea =
      "l\xC3\xA9"
      "a.martin";
  EXPECT_EQ(client_->UserName, AsRead(lea, GetParam()));

  auto oauth = MakeClient(*sandbox_);
  oauth->TextMode = GetParam();
  oauth->Signing = fsOAuth;
  const std::string base = sandbox_->BaseUrl() + "/services/oauth/";
  oauth->OAuthRequestTokenUrl = base + "request_token";
  oauth->OAuthAuthorizeUrl = base + "authorize";
  oauth->OAuthAccessTokenUrl = base + "access_token";
  ASSERT_TRUE(oauth->OAuthAuthenticate("", "", "read"));
  EXPECT_EQ(oauth->UserName, AsRead(lea, GetParam()));
}

// Comma-separated typed tags and the free text are both sent as the caller's UTF-8 bytes.
TEST_P(TextModeSandboxTest, SearchSendsTypedTagsAndTextAsUtf8) {
  const std::string tags = kTokyo + ",caf\xC3\xA9";
  client_->PhotosSearch("", tags, "any", kGreek, "", "", "", "", "", "", 10, 1, 0);
  const auto sent = LastParams("rest");
  EXPECT_EQ(Param(sent, "tags"), tags);
  EXPECT_EQ(Param(sent, "text"), kGreek);
}

INSTANTIATE_TEST_SUITE_P(Modes, TextModeSandboxTest, ::testing::Values(tmCp1252, tmUtf8), ModeName);

// Answers the sandbox never gives: bytes that are not UTF-8, and a failure
// message outside Windows-1252.
class TextModeAnswerTest : public ::testing::TestWithParam<TTextMode> {
 protected:
  // This client talks to a loopback server that returns whatever body a test sets, so it can send
  // bytes the sandbox never would.
  TextModeAnswerTest() : client_("0123456789abcdef0123456789abcdef", "fedcba9876543210") {
    client_.RestBaseUrl = server_.Url("/services/rest/");
    client_.TextMode = GetParam();
  }
  LoopbackServer server_;
  TFlickr client_;
};

// Each invalid byte becomes one replacement. The lone 0xFF gives one, the cut-short sequence 0xE2
// 0x82 gives two, and the trailing 0xC3 gives one. In UTF-8 mode a replacement is EF BF BD. In
// Windows-1252 mode it is 0xBF, and the valid C3 A9 becomes 0xE9.
TEST_P(TextModeAnswerTest, InvalidUtf8BecomesTheModesReplacement) {
  server_.Answer("flickr.people.findByEmail",
                 "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">"
                 "<user nsid=\"1@N01\xFF\"><username>x\xC3\xA9\xE2\x82y\xC3</username></user>"
                 "</rsp>");
  const auto user = client_.PeopleFindByEmail("a@example.com");
  if (GetParam() == tmUtf8) {
    EXPECT_EQ(user->Nsid, "1@N01\xEF\xBF\xBD");
    EXPECT_EQ(user->UserName, "x\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBDy\xEF\xBF\xBD");
  } else {
    EXPECT_EQ(user->Nsid, "1@N01\xBF");
    EXPECT_EQ(user->UserName, "x\xE9\xBF\xBFy\xBF");
  }
}

TEST_P(TextModeAnswerTest, FailureMessageComesInTheMode) {
  // The XML character reference is expanded to its four UTF-8 bytes before the mode conversion, as
  // the expected text shows.
  const std::string message = "Utilisateur inconnu: " + kJapanese + " &#x1F600;";
  server_.Answer("flickr.people.findByEmail",
                 "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">"
                 "<err code=\"1\" msg=\"" +
                     message + "\" /></rsp>");
  const std::string expected =
      AsRead("Utilisateur inconnu: " + kJapanese + " \xF0\x9F\x98\x80", GetParam());
  try {
    client_.PeopleFindByEmail("a@example.com");
    FAIL() << "no failure";
  } catch (const EFlickrError& error) {
    EXPECT_EQ(std::string(error.what()), "1=" + expected);
  }
  // LastError.Msg keeps the same converted message as the exception.
  EXPECT_EQ(client_.LastError.Msg, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, TextModeAnswerTest, ::testing::Values(tmCp1252, tmUtf8), ModeName);

}  // namespace
}  // namespace corvane
