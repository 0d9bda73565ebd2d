// Machine tags: kept from an upload's tags, shown by the machine_tags extra,
// found by photos.search's machine_tags and walked by people.getPhotos.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "MachineTag.h"
#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

constexpr const char* kWriteToken = "72157600000000002-a04e77c1b9d35f62";
constexpr const char* kOwner = "49503187524@N01";

// Each case pairs a raw tag with its expected cleaned form and whether that cleaned form reads as
// a machine tag. Case and punctuation go in every case, but a tag of the shape
// namespace:predicate=value keeps its colon and equals sign. For example "geo:lat=45.76" becomes
// "geo:lat=4576", losing only the dot. "1a:b=x" fails the shape, so it loses every mark and
// becomes the plain tag "1abx".
TEST(MachineTagTest, CleansAsTheServiceDoes) {
  const struct {
    std::string Raw;
    std::string Clean;
    bool Machine;
  } cases[] = {
      {"checksum:md5=0A1B2c", "checksum:md5=0a1b2c", true},
      {"Dc:Title=Mr. Camera", "dc:title=mrcamera", true},
      {"geo:lat=45.76", "geo:lat=4576", true},
      {"a_1:b2=x", "a_1:b2=x", true},
      {"1a:b=x", "1abx", false},   // a namespace starts with a letter
      {"a:=x", "ax", false},       // and so does a predicate
      {"a-b:c=x", "abcx", false},  // hyphens are no part of a name
      {"a:b=", "ab", false},       // a value cleaned to nothing leaves a plain tag
      {"Pont Neuf", "pontneuf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Raw);
    EXPECT_EQ(CleanTag(c.Raw), c.Clean);
    // MachineTagOf is given the cleaned form, not the raw one, so the flag describes the tag as it
    // would be stored.
    EXPECT_EQ(MachineTagOf(CleanTag(c.Raw)).has_value(), c.Machine);
  }
}

// Runs of blanks separate items, and double quotes group "b c" into one item. The quotes
// themselves are dropped. The quoted part keeps its case, dot and blank, because splitting does no
// cleaning.
TEST(MachineTagTest, SplitsATagListAtBlanksOutsideQuotes) {
  EXPECT_EQ(SplitTagList(R"(a  "b c" dc:title="mr. camera" d)"),
            (std::vector<std::string>{"a", "b c", "dc:title=mr. camera", "d"}));
}

// The ids of the <photo> elements of a list answer.
std::set<std::string> PhotoIds(const std::string& answer) {
  std::set<std::string> ids;
  const std::string open = "<photo id=\"";
  // Each match takes the text up to the next double quote. An answer with no photo elements gives
  // an empty set, and a set ignores order and repeated ids.
  for (auto at = answer.find(open); at != std::string::npos; at = answer.find(open, at)) {
    at += open.size();
    ids.insert(answer.substr(at, answer.find('"', at) - at));
  }
  return ids;
}

class MachineTagSearch : public ::testing::Test {
 protected:
  // One sandbox and three uploads serve every test of the suite. a_ and b_ are public and c_ is
  // private. The mixed-case hex and the quoted title exercise cleaning.
  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<TSandbox>();
    const auto upload = [](const std::string& tags, const std::string& isPublic) {
      const auto answer =
          PostUpload(*sandbox_, kWriteToken, {{"tags", tags}, {"is_public", isPublic}},
                     {"photo", "JPEG bytes " + tags, "a.jpg"});
      // The new photo's id is read from the upload answer's photoid element; the cases below
      // compare against these ids.
      return ElementText(answer.Body, "photoid");
    };
    a_ = upload("holiday checksum:md5=AAAA11 dc:title=\"Mr. Camera\"", "1");
    b_ = upload("checksum:md5=bbbb22 dc:creator=lea", "1");
    c_ = upload("checksum:md5=cccc33 upcoming:event=81334", "0");
  }
  // Destroys the shared sandbox after the suite's last test.
  static void TearDownTestSuite() { sandbox_.reset(); }

  // A signed search uses the write token and sees the owner's private photo. An unsigned one is
  // anonymous.
  static std::string Search(const TPairs& params, bool signedByOwner) {
    return signedByOwner
               ? Rest(*sandbox_, {"flickr.photos.search", params, TSigning::Good, kWriteToken})
               : Rest(*sandbox_, {"flickr.photos.search", params});
  }

  // static inline lets every test of the suite share these members without a definition outside
  // the class.
  static inline std::unique_ptr<TSandbox> sandbox_;
  static inline std::string a_, b_, c_;
};

// The cases array is built inside the test body, after SetUpTestSuite has filled a_, b_ and c_, so
// each expected set holds real ids. With "list, all, one missing", a_ has md5 aaaa11 but no
// dc:creator=lea, and b_ has the creator but not that md5. The answer must therefore be empty.
TEST_F(MachineTagSearch, FindsByPatternAndMode) {
  const struct {
    const char* Name;
    TPairs Params;
    bool SignedByOwner;
    std::set<std::string> Expected;
  } cases[] = {
      {"exact, hex in any case", {{"machine_tags", "checksum:md5=aaaa11"}}, false, {a_}},
      {"value as uploaded", {{"machine_tags", "checksum:md5=AAAA11"}}, false, {a_}},
      {"no such value", {{"machine_tags", "checksum:md5=dddd44"}}, false, {}},
      {"namespace only", {{"machine_tags", "dc:"}}, false, {a_, b_}},
      {"any value", {{"machine_tags", "dc:title="}}, false, {a_}},
      {"quoted value", {{"machine_tags", "dc:title=\"mr. camera\""}}, false, {a_}},
      {"any namespace", {{"machine_tags", "*:creator=lea"}}, false, {b_}},
      {"any predicate", {{"machine_tags", "dc:*=lea"}}, false, {b_}},
      {"list, any",
       {{"machine_tags", "checksum:md5=aaaa11, checksum:md5=bbbb22"}},
       false,
       {a_, b_}},
      {"list, all",
       {{"machine_tags", "checksum:md5=bbbb22,dc:creator=lea"}, {"machine_tag_mode", "all"}},
       false,
       {b_}},
      {"list, all, one missing",
       {{"machine_tags", "checksum:md5=aaaa11,dc:creator=lea"}, {"machine_tag_mode", "all"}},
       false,
       {}},
      {"private photo hidden from others", {{"machine_tags", "checksum:md5=cccc33"}}, false, {}},
      {"private photo shown to its owner as me",
       {{"machine_tags", "checksum:md5=cccc33"}, {"user_id", "me"}},
       true,
       {c_}},
      {"plain tags do not match machine patterns", {{"machine_tags", "holiday:"}}, false, {}},
      {"with user_id", {{"machine_tags", "checksum:"}, {"user_id", kOwner}}, false, {a_, b_}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string answer = Search(c.Params, c.SignedByOwner);
    // The status check comes first, so an empty set means no match rather than an error answer.
    EXPECT_NE(answer.find("<rsp stat=\"ok\">"), std::string::npos) << answer;
    EXPECT_EQ(PhotoIds(answer), c.Expected) << answer;
  }
}

// The tags extra lists every cleaned tag, plain ones included, while machine_tags lists only the
// machine ones. getInfo keeps the tag as uploaded in raw and the cleaned form as the element's
// text.
TEST_F(MachineTagSearch, ExtrasShowMachineTagsAndAllTags) {
  const std::string answer =
      Search({{"machine_tags", "checksum:md5=aaaa11"}, {"extras", "tags,machine_tags"}}, false);
  EXPECT_NE(answer.find(R"(tags="holiday checksum:md5=aaaa11 dc:title=mrcamera")"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"(machine_tags="checksum:md5=aaaa11 dc:title=mrcamera")"),
            std::string::npos)
      << answer;
  const std::string info = Rest(*sandbox_, {"flickr.photos.getInfo", {{"photo_id", a_}}});
  EXPECT_NE(info.find(R"(raw="checksum:md5=AAAA11">checksum:md5=aaaa11</tag>)"), std::string::npos)
      << info;
}

TEST_F(MachineTagSearch, AMeSearchUnsignedNamesNoUser) {
  // An unsigned call can't resolve "me" to a user, so the search is expected to fail with code 2.
  const std::string answer = Search({{"machine_tags", "checksum:"}, {"user_id", "me"}}, false);
  EXPECT_EQ(ErrorOf(answer).first, "2") << answer;
}

TEST(PeopleGetPhotosTest, WalksTheWholePhotostreamInPagesWithExtras) {
  TSandbox sandbox({.Photos = 4500});
  const auto page = [&](int number) {
    return Rest(sandbox, {"flickr.people.getPhotos",
                          {{"user_id", "me"},
                           {"extras", "machine_tags"},
                           {"per_page", "500"},
                           {"page", std::to_string(number)}},
                          TSigning::Good,
                          kWriteToken});
  };
  // 4,504 photos with the data's own four: ten pages, past search's reach.
  const std::string first = page(1);
  // 4,504 photos at 500 a page round up to ten pages.
  EXPECT_NE(first.find(R"(page="1" pages="10" perpage="500" total="4504")"), std::string::npos)
      << first.substr(0, 300);
  std::set<std::string> seen;
  // The union of all ten pages must reach 4,504 distinct ids. A page that repeated another, or a
  // skipped photo, would leave the set smaller.
  for (int number = 1; number <= 10; ++number) {
    const auto ids = PhotoIds(page(number));
    seen.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(seen.size(), 4504u);
  // Generated photos carry a sandbox:index machine tag, and the first page shows it through the
  // machine_tags extra.
  EXPECT_NE(first.find(R"(machine_tags="sandbox:index=)"), std::string::npos);
}

// The service's reflection asks no login of people.getPhotos: a caller
// without one sees what anyone may see.
TEST(PeopleGetPhotosTest, ShowsEachCallerWhatItMaySee) {
  TSandbox sandbox;
  // A private upload that only the owner's signed call should list.
  const std::string hidden = ElementText(
      PostUpload(sandbox, kWriteToken, {{"is_public", "0"}}, {"photo", "JPEG bytes", "a.jpg"}).Body,
      "photoid");
  const auto ids = [&](TSigning signing, const char* token) {
    return PhotoIds(
        Rest(sandbox, {"flickr.people.getPhotos", {{"user_id", kOwner}}, signing, token}));
  };
  // An empty token with no signing makes the anonymous call.
  const auto everyone = ids(TSigning::None, "");
  const auto owner = ids(TSigning::Good, kWriteToken);
  EXPECT_FALSE(everyone.empty());
  EXPECT_TRUE(owner.contains(hidden));
  EXPECT_FALSE(everyone.contains(hidden));
  // std::includes needs sorted ranges, which std::set gives. This checks that the owner sees
  // everything anyone sees.
  EXPECT_TRUE(std::includes(owner.begin(), owner.end(), everyone.begin(), everyone.end()));
  // Unlike photos.search, which answered an unsigned "me" with code 2, people.getPhotos answers it
  // with code 1, the same code as for an unknown user id.
  EXPECT_EQ(ErrorOf(Rest(sandbox, {"flickr.people.getPhotos", {{"user_id", "me"}}})).first, "1");
  EXPECT_EQ(
      ErrorOf(
          Rest(sandbox,
               {"flickr.people.getPhotos", {{"user_id", "nobody"}}, TSigning::Good, kWriteToken}))
          .first,
      "1");
}

}  // namespace
}  // namespace corvane::sandbox::testing
