/*
 * Checks how the tag list reader turns answers into tags. Each element named exactly "tag" becomes
 * one tag, in order, bound to the client. The author comes from the latest "who" element that has
 * an id. Raw comes from a non-empty raw attribute, otherwise from the first non-empty text. The
 * count becomes -1 when it is not a number. Further checks cover index bounds and the empty
 * starting state of plain lists.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>
#include <vector>

#include "ReaderTestSupport.h"

namespace corvane::testing {
namespace {

// Turns a tag into name/value pairs, so a mismatch reports which field differs.
TFields FieldsOf(const TFlickrTag& tag) {
  return {{"Id", Show(tag.Id)},
          {"Author", Show(tag.Author)},
          {"Raw", Show(tag.Raw)},
          {"Count", Show(tag.Count)}};
}

// The expected fields of a tag read from a list: Id empty and Count "0" unless more overrides
// them, as in {{"Count", "7"}}.
TFields Tag(const std::string& author, const std::string& raw, const TFields& more = {}) {
  return With({{"Id", ""}, {"Author", author}, {"Raw", raw}, {"Count", "0"}}, more);
}

// The service's documented example answer.
const std::string kGetListUserExample = Rsp(R"(<who id="12037949754@N01">
	<tags>
		<tag>gull</tag>
		<tag>tag1</tag>
		<tag>tag2</tag>
		<tag>tags</tag>
		<tag>test</tag>
	</tags>
</who>)");

class TagListReader : public ReaderTest, public ::testing::WithParamInterface<TItemsCase> {};

// Every tag must also point back to the client that owns the list.
TEST_P(TagListReader, CreatesOneTagPerTagElementInOrder) {
  TFlickrTagList list(&client);
  Read(list, GetParam().Xml);
  std::vector<TFields> items;
  for (int i = 0; i < list.Count(); ++i) {
    items.push_back(FieldsOf(list.Tags(i)));
    EXPECT_EQ(list.Tags(i).Client, &client);
  }
  EXPECT_EQ(items, GetParam().Expected);
}

const std::string kOwner = "12037949754@N01";

// A "who" without an id keeps the owner before it, so "y" gets "a". Tags before any "who" have an
// empty author. A missing count reads as 0, while "many" or "" reads as -1. Differently cased
// "Tag" and "tagx" elements are skipped.
INSTANTIATE_TEST_SUITE_P(
    Answers, TagListReader,
    ::testing::Values(
        TItemsCase{"GetListUserExample",
                   kGetListUserExample,
                   {Tag(kOwner, "gull"), Tag(kOwner, "tag1"), Tag(kOwner, "tag2"),
                    Tag(kOwner, "tags"), Tag(kOwner, "test")}},
        TItemsCase{"UserWithoutTags", Rsp(R"(<who id="12037949754@N01"><tags /></who>)"), {}},
        TItemsCase{"RawAttributeWinsOverText",
                   Rsp(R"(<who id="o"><tag raw="Woo Yay" count="7">wooyay</tag></who>)"),
                   {Tag("o", "Woo Yay", {{"Count", "7"}})}},
        TItemsCase{"EmptyRawAttributeTakesTheText",
                   Rsp(R"(<who id="o"><tag raw="">wooyay</tag></who>)"),
                   {Tag("o", "wooyay")}},
        TItemsCase{"EmptyTagElement",
                   Rsp(R"(<who id="o"><tag/><tag></tag></who>)"),
                   {Tag("o", ""), Tag("o", "")}},
        TItemsCase{"CountNotANumber",
                   Rsp(R"(<tag count="many">a</tag><tag count="">b</tag>)"),
                   {Tag("", "a", {{"Count", "-1"}}), Tag("", "b", {{"Count", "-1"}})}},
        TItemsCase{"FirstNonEmptyTextWins",
                   Rsp(R"(<tag>first<![CDATA[second]]></tag><tag><![CDATA[]]>later</tag>)"),
                   {Tag("", "first"), Tag("", "later")}},
        TItemsCase{"IdAndAuthorAttributesAreNotReadFromAList",
                   Rsp(R"(<who id="o"><tag id="9" author="someone">x</tag></who>)"),
                   {Tag("o", "x")}},
        TItemsCase{"OwnerFollowsTheLatestWhoWithAnId",
                   Rsp(R"(<tag>before</tag><who id="a"><tag>x</tag></who><who other="1">
<tag>y</tag></who><who id="b"><tag>z</tag></who>)"),
                   {Tag("", "before"), Tag("a", "x"), Tag("a", "y"), Tag("b", "z")}},
        TItemsCase{"OtherElementsAreNotTags",
                   Rsp(R"(<who id="o"><tags><Tag>x</Tag><tagx>y</tagx></tags></who>)"),
                   {}}),
    CaseName<TItemsCase>);

// Valid indexes are 0 to Count() - 1, here 0 to 4. Both 5 and -1 raise EListError.
TEST_F(ReaderTest, TagListIndexOutOfRangeRaises) {
  TFlickrTagList list(&client);
  Read(list, kGetListUserExample);
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Tags(4).Raw, "test");
  EXPECT_THROW(list.Tags(5), EListError);
  EXPECT_THROW(list.Tags(-1), EListError);
}

// Freshly built items have empty text and zero coordinates. Empty lists count 0, and any index
// into them raises.
TEST_F(ReaderTest, ItemsOfPlainListsStartEmpty) {
  const TFlickrTag tag(&client);
  EXPECT_EQ(FieldsOf(tag), Tag("", ""));
  const TFlickrNote note(&client);
  EXPECT_TRUE(note.Id.empty() && note.Author.empty() && note.AuthorName.empty() &&
              note.Text.empty());
  EXPECT_EQ(std::tie(note.X, note.Y, note.W, note.H), std::make_tuple(0, 0, 0, 0));
  const TFlickrUrl url(&client);
  EXPECT_TRUE(url.Type.empty() && url.Url.empty());

  const TFlickrNoteList notes(&client);
  const TFlickrUrlList urls(&client);
  EXPECT_EQ(notes.Count(), 0);
  EXPECT_EQ(urls.Count(), 0);
  EXPECT_THROW(notes.Notes(0), EListError);
  EXPECT_THROW(urls.Urls(0), EListError);
}

// Feeding a URL answer to the URL list still leaves it empty, because it reads nothing itself.
TEST_F(ReaderTest, UrlListReadsNothingItself) {
  TFlickrUrlList urls(&client);
  Read(urls, Rsp(R"(<urls><url type="photopage">http://x/</url></urls>)"));
  EXPECT_EQ(urls.Count(), 0);
}

}  // namespace
}  // namespace corvane::testing
