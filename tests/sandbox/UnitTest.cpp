// The sandbox's own small pieces: escaping, form decoding, signing, data files.
#include <gtest/gtest.h>

#include <algorithm>

#include "DataSet.h"
#include "Md5Oracle.h"
#include "Params.h"
#include "SandboxTestKit.h"
#include "Xml.h"

namespace corvane::sandbox::testing {
namespace {

using corvane::testing::OpensslMd5Hex;

// Markup characters become entities, while valid multibyte text, tab, newline and carriage return
// pass through. NUL, other control bytes and each byte outside a valid UTF-8 sequence are each
// swapped for the same three-byte sequence. That gives two for the overlong pair, three for the
// encoded surrogate and two for the cut-off sequence.
TEST(XmlEscapeTest, EscapesMarkupAndRepairsWhatIsNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"a & b < c > d \" e ' f", "a &amp; b &lt; c &gt; d &quot; e &#39; f"},
      {"Léa «é» €", "Léa «é» €"},
      {"tab\tnl\ncr\r", "tab\tnl\ncr\r"},
      {std::string("nul\0bell\x07", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"},
      {"lone \xC3 byte", "lone \xEF\xBF\xBD byte"},
      {"\xC0\xAF overlong", "\xEF\xBF\xBD\xEF\xBF\xBD overlong"},
      {"\xED\xA0\x80 surrogate", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(XmlEscape(text), escaped) << text;
}

TEST(FormDecodeTest, DecodesAsFormsAreEncoded) {
  // Plus becomes a space, and %XX decodes with either case of hex digit. A percent sign without
  // two hex digits after it stays as it is, so "%%41" keeps the first percent and decodes "%41" to
  // "A".
  const std::pair<std::string, std::string> cases[] = {
      {"a+b", "a b"},   {"a%20b", "a b"},   {"%2B%26%3d", "+&="}, {"%C3%A9", "é"},
      {"100%", "100%"}, {"%zz%4", "%zz%4"}, {"%%41", "%A"},       {"", ""},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(FormDecode(text), decoded) << text;

  TParams params;
  // The empty segment between "&&" is dropped, and "flag" with no equals sign gets an empty value.
  // The repeated "b" is kept twice, in order, not merged.
  ParseForm("b=2&a=1&&flag&b=3&e=", params);
  const TParams expected{{"b", "2"}, {"a", "1"}, {"flag", ""}, {"b", "3"}, {"e", ""}};
  EXPECT_EQ(params, expected);
}

TEST(SignParamsTest, SortsByNameWithoutRegardToCaseAndSkipsTheSignature) {
  const TParams params{{"method", "flickr.photos.search"},
                       {"per_page", "10"},
                       {"page", "2"},
                       {"Tags", "x"},
                       {"tag_mode", "any"},
                       {"api_sig", "ignored"},
                       {"api_key", "k"},
                       {"text", ""}};
  // Built by hand: the secret, then each name followed by its value, ordered by lower-cased name.
  // "tag_mode" comes before "Tags" because '_' sorts before 's', api_sig is left out, and the
  // empty "text" adds only its name.
  const std::string expected = OpensslMd5Hex(
      "secret"
      "api_keyk"
      "methodflickr.photos.search"
      "page2"
      "per_page10"
      "tag_modeany"
      "Tagsx"
      "text");
  EXPECT_EQ(SignParams("secret", params), expected);
}

TEST(DataSetTest, DefaultDataExercisesEveryListing) {
  const TDataSet data = DefaultDataSet();
  EXPECT_EQ(data.Applications.front().ApiKey.size(), 32u);
  EXPECT_EQ(data.Applications.front().SharedSecret.size(), 16u);
  // Each any_of requires at least one item hidden from its listing, so the exclusion paths have
  // data to act on.
  EXPECT_TRUE(std::any_of(data.Photos.begin(), data.Photos.end(),
                          [](const TPhoto& p) { return !p.TitleInLists; }));
  EXPECT_TRUE(std::any_of(data.Photosets.begin(), data.Photosets.end(),
                          [](const TPhotoset& s) { return !s.TitleInLists && s.Photos.empty(); }));
  EXPECT_TRUE(std::any_of(data.Groups.begin(), data.Groups.end(),
                          [](const TGroup& g) { return !g.NameInBrowse; }));
  for (const auto& photo : data.Photos) EXPECT_GE(photo.Id.size(), 15u);
  for (const auto& group : data.Groups) EXPECT_GE(group.Nsid.size(), 15u);
}

TEST(ListenTest, BusyPortIsRefused) {
  TSandbox first;
  // A second sandbox asked for a port already held must throw rather than share it or pick
  // another.
  EXPECT_THROW(TSandbox({.Port = first.Port()}), std::runtime_error);
}

TEST(DataSetTest, RejectsBrokenDataNamingTheProblem) {
  // Minimal valid lists; most cases add one broken member to them, the rest drop a required list.
  const std::string base = R"("applications": [{"name": "a", "api_key": "k", "shared_secret": "s"}],
                              "users": [{"nsid": "u", "username": "u"}],
                              "categories": [{"id": "0"}])";
  const std::pair<std::string, std::string> cases[] = {
      {"{", "not valid JSON"},
      {R"({"users": [{"nsid": "u", "username": "u"}], "categories": [{"id": "0"}]})",
       "no application"},
      {"{" + base + R"(, "photos": [{"id": "p", "owner": "x", "secret": "s", "server": "1"}]})",
       "unknown user x"},
      {"{" + base + R"(, "photosets": [{"id": "s", "owner": "u", "photos": ["nope"]}]})",
       "unknown photo nope"},
      {R"({"applications": [{"name": "a", "api_key": "k", "shared_secret": "s"}],
           "users": [{"nsid": "u", "username": "u"}]})",
       "no top-level category"},
      {"{" + base + R"(, "users": [{"nsid": "u"}]})", "missing \"username\""},
      {"{" + base + R"(, "upload_failure_form": "xml"})", "upload_failure_form"},
      {R"({"applications": [{"name": "a", "api_key": "k", "shared_secret": "s"}],
           "users": [{"nsid": "u", "username": "u", "default_visibility": "friend"}],
           "categories": [{"id": "0"}]})",
       "default_visibility must be public, private, friends, family or friends-family"},
  };
  for (const auto& [json, problem] : cases) {
    try {
      ParseDataSet(json, "test.json");
      ADD_FAILURE() << "accepted: " << json;
    } catch (const std::runtime_error& e) {
      // Each rejection must name both the problem and the file name passed in, and an accepted
      // document fails the test.
      EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("test.json"), std::string::npos) << e.what();
    }
  }
  // A missing file is refused with the same exception type.
  EXPECT_THROW(LoadDataSet("/nonexistent/data.json"), std::runtime_error);
}

}  // namespace
}  // namespace corvane::sandbox::testing
