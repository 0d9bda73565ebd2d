/*
 * Tests the readers of TFlickrGroup and TFlickrGroupList by passing answers built with Rsp through
 * ReaderTest's Read. Each result is turned into name and value pairs by FieldsOf and compared with
 * pairs built by With on top of kFresh. The cases show which fields come from attributes and which
 * from child elements, how empty and non-numeric values read, and that a second read keeps what
 * the first one filled. They also check that Reset keeps only some fields and that list indexing
 * outside the range raises EListError.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ReaderTestSupport.h"

namespace corvane::testing {
namespace {

// Turns every field of a group into text with Show, so one EXPECT_EQ compares all nine fields at
// once.
TFields FieldsOf(const TFlickrGroup& g) {
  return {{"Id", Show(g.Id)},
          {"Name", Show(g.Name)},
          {"Members", Show(g.Members)},
          {"Online", Show(g.Online)},
          {"Privacy", Show(g.Privacy)},
          {"ChatId", Show(g.ChatId)},
          {"ChatCount", Show(g.ChatCount)},
          {"Admin", Show(g.Admin)},
          {"PhotoCount", Show(g.PhotoCount)}};
}

// Id and Name are already strings, so only Count needs Show.
TFields FieldsOf(const TFlickrGroupCat& c) {
  return {{"Id", c.Id}, {"Name", c.Name}, {"Count", Show(c.Count)}};
}

// The state of an unread group: text fields show kNotLoaded and the four counts -2. This differs
// from the -1 that reading an empty or non-numeric value gives.
const TFields kFresh = {{"Id", kNotLoaded},  {"Name", kNotLoaded},    {"Members", "-2"},
                        {"Online", "-2"},    {"Privacy", kNotLoaded}, {"ChatId", kNotLoaded},
                        {"ChatCount", "-2"}, {"Admin", kNotLoaded},   {"PhotoCount", "-2"}};

// The service's documented example answers.
const std::string kGetInfoExample =
    Rsp(R"(<group id="34427465497@N01" iconserver="1" iconfarm="1" lang="en-us" ispoolmoderated="0">
	<name>GNEverybody</name>
	<description>The group for GNE players</description>
	<members>69</members>
	<privacy>3</privacy>
	<throttle count="10" mode="month" remaining="3"/>
	<restrictions photos_ok="1" videos_ok="1" images_ok="1" screens_ok="1" art_ok="1" safe_ok="1" moderate_ok="0" restricted_ok="0" has_geo="0" />
</group>)");

// Two subcategories and two groups whose details all sit in attributes, with the groups identified
// by nsid.
const std::string kBrowseExample = Rsp(R"(<category name="Alt" path="/Alt" pathids="/63">
	<subcat id="80" name="18+" count="0" />
	<subcat id="82" name="Absurd" count="4" />
	<group nsid="34955637532@N01" name="Cal's Public Test Group"
		members="13" online="1" chatnsid="34955637533@N01" inchat="0" />
	<group nsid="34158032587@N01" name="Eric's Alt Group Test"
		members="3" online="0" chatnsid="34158032588@N01" inchat="0" />
</category>)");

class GroupReader : public ReaderCaseTest {};

TEST_P(GroupReader, FillsTheFieldsTheAnswerCarries) {
  TFlickrGroup group(&client);
  Read(group, GetParam().Xml);
  EXPECT_EQ(FieldsOf(group), GetParam().Expected);
}

// The single-group reader takes id from the attribute but name, members, privacy, online, chatid
// and chatcount from child elements. An empty element gives empty text or -1 and a non-number
// gives -1. Browse-style attributes are ignored, so such a group stays fresh.
INSTANTIATE_TEST_SUITE_P(
    Answers, GroupReader,
    ::testing::Values(
        TReaderCase{"GetInfoExample", kGetInfoExample,
                    With(kFresh, {{"Id", "34427465497@N01"},
                                  {"Name", "GNEverybody"},
                                  {"Members", "69"},
                                  {"Privacy", "3"}})},
        TReaderCase{
            "ChatAndOnlineElements", Rsp(R"(<group id="g"><online>4</online><chatid>c@N01</chatid>
<chatcount>2</chatcount></group>)"),
            With(kFresh, {{"Id", "g"}, {"Online", "4"}, {"ChatId", "c@N01"}, {"ChatCount", "2"}})},
        TReaderCase{"EmptyElementsReadAsEmptyOrMinusOne",
                    Rsp(R"(<group id=""><name/><privacy></privacy><chatid/><members/>
<online></online><chatcount/></group>)"),
                    With(kFresh, {{"Id", ""},
                                  {"Name", ""},
                                  {"Members", "-1"},
                                  {"Online", "-1"},
                                  {"Privacy", ""},
                                  {"ChatId", ""},
                                  {"ChatCount", "-1"}})},
        TReaderCase{"NonNumbersReadAsMinusOne",
                    Rsp(R"(<group><members>many</members><online>1.5</online></group>)"),
                    With(kFresh, {{"Members", "-1"}, {"Online", "-1"}})},
        TReaderCase{"BrowseAttributesAreNotReadByTheGroupReader",
                    Rsp(R"(<group nsid="n" name="x" members="1" admin="1" photos="2" />)"),
                    kFresh}),
    CaseName<TReaderCase>);

// Reset keeps Id, Admin and PhotoCount and returns every other field to its unread value, even
// those that held values.
TEST_F(ReaderTest, GroupResetKeepsIdAdminAndPhotoCount) {
  TFlickrGroupList list(&client);
  Read(list, Rsp(R"(<group id="g" name="n" members="1" online="2" admin="1" privacy="3"
photos="4" chatnsid="c" inchat="5" />)"));
  TFlickrGroup& group = list.Groups[0];
  group.Reset();
  EXPECT_EQ(FieldsOf(group), With(kFresh, {{"Id", "g"}, {"Admin", "1"}, {"PhotoCount", "4"}}));
}

// The browse entry supplies id, members and admin; the full read then overwrites members (70
// becomes 69) and adds name and privacy. Admin keeps 0 because the single-group reader does not
// read it.
TEST_F(ReaderTest, GroupSecondReadFillsWhatBrowseLacked) {
  TFlickrGroupList list(&client);
  Read(list, Rsp(R"(<group nsid="34427465497@N01" members="70" admin="0" />)"));
  TFlickrGroup& group = list.Groups[0];
  Read(group, kGetInfoExample);
  EXPECT_EQ(FieldsOf(group), With(kFresh, {{"Id", "34427465497@N01"},
                                           {"Name", "GNEverybody"},
                                           {"Members", "69"},
                                           {"Privacy", "3"},
                                           {"Admin", "0"}}));
}

struct TBrowseCase {
  std::string Name;
  std::string Xml;
  std::vector<TFields> SubCats;
  std::vector<TFields> Groups;
};

// gtest prints a parameter through this, so a failing case shows its name.
void PrintTo(const TBrowseCase& c, std::ostream* os) {
  *os << c.Name;
}

class GroupListReader : public ReaderTest, public ::testing::WithParamInterface<TBrowseCase> {};

TEST_P(GroupListReader, FillsSubCategoriesAndGroupsEachInOrder) {
  TFlickrGroupList list(&client);
  Read(list, GetParam().Xml);
  std::vector<TFields> subcats;
  for (int i = 0; i < list.SubCatCount(); ++i) subcats.push_back(FieldsOf(list.SubCats[i]));
  std::vector<TFields> groups;
  for (int i = 0; i < list.GroupCount(); ++i) {
    groups.push_back(FieldsOf(list.Groups[i]));
    // Every group must be given the list's client.
    EXPECT_EQ(list.Groups[i].Client, &client);
  }
  EXPECT_EQ(subcats, GetParam().SubCats);
  EXPECT_EQ(groups, GetParam().Groups);
}

TFields SubCat(const std::string& id, const std::string& name, const std::string& count) {
  return {{"Id", id}, {"Name", name}, {"Count", count}};
}

// Fresh fields with id and name set, then any extra pairs laid over them.
TFields Group(const std::string& id, const std::string& name, const TFields& more = {}) {
  return With(With(kFresh, {{"Id", id}, {"Name", name}}), more);
}

// The list reader reads only attributes. Id wins over nsid, chatnsid fills ChatId, inchat fills
// ChatCount and photos fills PhotoCount. A subcat without name or count reads an empty name and
// count 0 but a non-number count -1, while a group with only nsid keeps Name at kNotLoaded. A tag
// with no attributes adds no entry at all.
INSTANTIATE_TEST_SUITE_P(
    Answers, GroupListReader,
    ::testing::Values(
        TBrowseCase{"BrowseExample",
                    kBrowseExample,
                    {SubCat("80", "18+", "0"), SubCat("82", "Absurd", "4")},
                    {Group("34955637532@N01", "Cal's Public Test Group",
                           {{"Members", "13"},
                            {"Online", "1"},
                            {"ChatId", "34955637533@N01"},
                            {"ChatCount", "0"}}),
                     Group("34158032587@N01", "Eric's Alt Group Test",
                           {{"Members", "3"},
                            {"Online", "0"},
                            {"ChatId", "34158032588@N01"},
                            {"ChatCount", "0"}})}},
        TBrowseCase{"InterleavedKeepsEachListsOrder",
                    Rsp(R"(<group nsid="g1"/><subcat id="s1"/><group nsid="g2"/>
<subcat id="s2" name="Two" count="x"/><group nsid="g3"/>)"),
                    {SubCat("s1", "", "0"), SubCat("s2", "Two", "-1")},
                    {With(kFresh, {{"Id", "g1"}}), With(kFresh, {{"Id", "g2"}}),
                     With(kFresh, {{"Id", "g3"}})}},
        TBrowseCase{"IdWinsOverNsidAndEveryAttribute",
                    Rsp(R"(<group id="byid" nsid="bynsid" name="" members="many" online=""
admin="1" privacy="3" photos="12" chatnsid="c" inchat="2" />)"),
                    {},
                    {Group("byid", "",
                           {{"Members", "-1"},
                            {"Online", "-1"},
                            {"Privacy", "3"},
                            {"ChatId", "c"},
                            {"ChatCount", "2"},
                            {"Admin", "1"},
                            {"PhotoCount", "12"}})}},
        TBrowseCase{"TagsWithoutAttributesAndElementTextsAreNotRead",
                    Rsp(R"(<subcat/><group><name>n</name><members>3</members></group>)"),
                    {},
                    {}},
        TBrowseCase{
            "EmptyCategory", Rsp(R"(<category name="Empty" path="/E" pathids="/1" />)"), {}, {}}),
    CaseName<TBrowseCase>);

// Indexing past the last of the two entries, or below zero, raises EListError.
TEST_F(ReaderTest, GroupListIndexOutOfRangeRaises) {
  TFlickrGroupList list(&client);
  Read(list, kBrowseExample);
  EXPECT_THROW(list.Groups[2], EListError);
  EXPECT_THROW(list.SubCats[2], EListError);
  EXPECT_THROW(list.Groups[-1], EListError);
}

}  // namespace
}  // namespace corvane::testing
