/*
 * Checks how service answers are read into a TFlickrPeople and a TFlickrPeopleList. Each case
 * reads one answer with Read into a new object and compares FieldsOf, a map from field name to
 * shown value, with kFresh plus the expected changes applied by With. The same pattern checks
 * repeated reads, a failure answer, Reset, and list indexing. A single EXPECT_EQ compares the
 * whole object, so an unexpected change to any field fails the case.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "ReaderTestSupport.h"

namespace corvane::testing {
namespace {

// Shows each field as text under its own name, so a mismatch reports the field by name and not
// only the object. Each field added to TFlickrPeople must also be listed here, or no case checks
// it.
TFields FieldsOf(const TFlickrPeople& p) {
  return {{"Nsid", Show(p.Nsid)},
          {"IsAdmin", Show(p.IsAdmin)},
          {"IsPro", Show(p.IsPro)},
          {"IconServer", Show(p.IconServer)},
          {"UserName", Show(p.UserName)},
          {"RealName", Show(p.RealName)},
          {"Location", Show(p.Location)},
          {"FirstDate", Show(p.FirstDate)},
          {"FirstDateTaken", Show(p.FirstDateTaken)},
          {"PhotoCount", Show(p.PhotoCount)},
          {"Online", Show(p.Online)},
          {"Text", Show(p.Text)}};
}

// Expected state of a newly built TFlickrPeople. Text fields show kNotLoaded and the two numeric
// fields show -2. The cases below show that -1 means an empty or non-numeric value was read, so -2
// is the only sign that nothing was read at all.
const TFields kFresh = {
    {"Nsid", kNotLoaded},     {"IsAdmin", kNotLoaded},   {"IsPro", kNotLoaded},
    {"IconServer", "-2"},     {"UserName", kNotLoaded},  {"RealName", kNotLoaded},
    {"Location", kNotLoaded}, {"FirstDate", kNotLoaded}, {"FirstDateTaken", kNotLoaded},
    {"PhotoCount", "-2"},     {"Online", kNotLoaded},    {"Text", kNotLoaded}};

// The service's documented example answers.
const std::string kFindByEmailExample = Rsp(R"(<user nsid="12037949632@N01">
	<username>Stewart</username>
</user>)");

const std::string kGetInfoExample =
    Rsp(R"(<person nsid="12037949754@N01" ispro="0" iconserver="122" iconfarm="1">
	<username>bees</username>
	<realname>Cal Henderson</realname>
	<mbox_sha1sum>eea6cd28e3d0003ab51b0058a684d94980b727ac</mbox_sha1sum>
	<location>Vancouver, Canada</location>
	<photosurl>http://www.flickr.com/photos/bees/</photosurl>
	<profileurl>http://www.flickr.com/people/bees/</profileurl>
	<photos>
		<firstdate>1071510391</firstdate>
		<firstdatetaken>1900-09-02 09:11:24</firstdatetaken>
		<count>449</count>
	</photos>
</person>)");

// Written out in full, with stat="fail" and error code 1, because it must reach the failure path;
// its code is checked through client.LastError.
const std::string kUserNotFound =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n"
    "\t<err code=\"1\" msg=\"User not found\" />\n</rsp>\n";

// Three contact tags under a paged element; the list reader turns each tag into one item, in
// order.
const std::string kPublicListExample = Rsp(R"(<contacts page="1" pages="1" perpage="1000" total="3">
	<contact nsid="12037949629@N01" username="Eric" iconserver="1" ignored="1" />
	<contact nsid="12037949631@N01" username="neb" iconserver="1" ignored="0" />
	<contact nsid="41578656547@N01" username="cal_abc" iconserver="1" ignored="0" />
</contacts>)");

// Runs each TReaderCase through the single test below, named by CaseName.
class PeopleReader : public ReaderCaseTest {};

// Each case starts from a new object, so the expected map is kFresh plus only what this one answer
// sets.
TEST_P(PeopleReader, FillsTheFieldsTheAnswerCarries) {
  TFlickrPeople people(&client);
  Read(people, GetParam().Xml);
  EXPECT_EQ(FieldsOf(people), GetParam().Expected);
}

// Cases worth tracing: "0x1F" reads as 31 and "$10" as 16, while "12 " with a trailing blank and
// "abc" read as -1. A leading blank and a sign are accepted, so " -7" reads as -7. Empty elements
// give "" for texts and -1 for numbers. Tag and attribute names must match exactly in case. A
// known tag counts however deeply it is nested. Text is unescaped and its whitespace collapsed.
// The username, realname and online attributes on a user tag are ignored here.
INSTANTIATE_TEST_SUITE_P(
    Answers, PeopleReader,
    ::testing::Values(
        TReaderCase{"FindByEmailExample", kFindByEmailExample,
                    With(kFresh, {{"Nsid", "12037949632@N01"}, {"UserName", "Stewart"}})},
        TReaderCase{"GetInfoExample", kGetInfoExample,
                    With(kFresh, {{"Nsid", "12037949754@N01"},
                                  {"IsPro", "0"},
                                  {"IconServer", "122"},
                                  {"UserName", "bees"},
                                  {"RealName", "Cal Henderson"},
                                  {"Location", "Vancouver, Canada"},
                                  {"FirstDate", "1071510391"},
                                  {"FirstDateTaken", "1900-09-02 09:11:24"},
                                  {"PhotoCount", "449"}})},
        TReaderCase{
            "PersonAttributes",
            Rsp(R"(<person nsid="n1" isadmin="1" ispro="1" iconserver="0x1F" />)"),
            With(kFresh, {{"Nsid", "n1"}, {"IsAdmin", "1"}, {"IsPro", "1"}, {"IconServer", "31"}})},
        TReaderCase{"EmptyElementsReadAsEmptyNotAsNotLoaded",
                    Rsp(R"(<person nsid="n1" isadmin="" iconserver=""><username/>
<realname></realname><location /><firstdate/><firstdatetaken></firstdatetaken><count/></person>)"),
                    With(kFresh, {{"Nsid", "n1"},
                                  {"IsAdmin", ""},
                                  {"IconServer", "-1"},
                                  {"UserName", ""},
                                  {"RealName", ""},
                                  {"Location", ""},
                                  {"FirstDate", ""},
                                  {"FirstDateTaken", ""},
                                  {"PhotoCount", "-1"}})},
        TReaderCase{"NonNumbersReadAsMinusOne",
                    Rsp(R"(<person nsid="n1" iconserver="12 "><count>abc</count></person>)"),
                    With(kFresh, {{"Nsid", "n1"}, {"IconServer", "-1"}, {"PhotoCount", "-1"}})},
        TReaderCase{"NumbersWithSignAndLeadingBlank",
                    Rsp(R"(<person nsid="n1" iconserver=" -7"><count>$10</count></person>)"),
                    With(kFresh, {{"Nsid", "n1"}, {"IconServer", "-7"}, {"PhotoCount", "16"}})},
        TReaderCase{"TagsWithoutAttributesSetNothing",
                    Rsp(R"(<user></user><person><username>u</username></person>)"),
                    With(kFresh, {{"UserName", "u"}})},
        TReaderCase{"AbsentAttributesLeaveFieldsAlone",
                    Rsp(R"(<person ispro="0"><location>Here</location></person>)"),
                    With(kFresh, {{"IsPro", "0"}, {"Location", "Here"}})},
        TReaderCase{"NamesAreCaseSensitive",
                    Rsp(R"(<Person nsid="x"/><user NSID="y" /><UserName>z</UserName>)"), kFresh},
        TReaderCase{"NestingIsNotExamined",
                    Rsp(R"(<a><b><c><realname>Deep</realname></c></b></a>)"),
                    With(kFresh, {{"RealName", "Deep"}})},
        TReaderCase{
            "CDataAndReferences",
            Rsp("<person nsid=\"a&amp;b\"><realname><![CDATA[A & <B>]]></realname>"
                "<location>Caf\xC3\xA9 &lt;x&gt; &quot;q&quot;</location></person>"),
            With(kFresh,
                 {{"Nsid", "a&b"}, {"RealName", "A & <B>"}, {"Location", "Caf\xE9 <x> \"q\""}})},
        TReaderCase{
            "WhitespaceCollapsedInTexts",
            Rsp("<person nsid=\"n\"><realname>\n\t Cal \n  Henderson \t</realname>"
                "<count> 12 </count></person>"),
            With(kFresh, {{"Nsid", "n"}, {"RealName", "Cal Henderson"}, {"PhotoCount", "12"}})},
        TReaderCase{"ListAttributesAreNotReadByTheUserReader",
                    Rsp(R"(<user nsid="n" username="u" realname="r" online="1">text</user>)"),
                    With(kFresh, {{"Nsid", "n"}})}),
    CaseName<TReaderCase>);

// The first read sets UserName "Stewart"; the second answer lacks a username, so it stays, while
// Nsid, RealName and PhotoCount take the new values. The third read then replaces only UserName.
TEST_F(ReaderTest, PeopleSecondReadKeepsWhatTheNewAnswerLacks) {
  TFlickrPeople people(&client);
  Read(people, kFindByEmailExample);
  Read(people, Rsp(R"(<person nsid="other"><realname>R</realname><count>3</count></person>)"));
  EXPECT_EQ(
      FieldsOf(people),
      With(kFresh,
           {{"Nsid", "other"}, {"UserName", "Stewart"}, {"RealName", "R"}, {"PhotoCount", "3"}}));

  Read(people, Rsp(R"(<person nsid="other"><username>New</username></person>)"));
  EXPECT_EQ(people.UserName, "New");
  EXPECT_EQ(people.RealName, "R");
}

// The failure answer must throw and leave every field equal to the snapshot taken before. Only the
// client's LastError records it, with code "1".
TEST_F(ReaderTest, PeopleFailureAnswerChangesNoField) {
  TFlickrPeople people(&client);
  Read(people, kGetInfoExample);
  const TFields before = FieldsOf(people);
  EXPECT_THROW(Read(people, kUserNotFound), EFlickrError);
  EXPECT_EQ(FieldsOf(people), before);
  EXPECT_EQ(client.LastError.Code, "1");
}

// Online and Text are set by hand before the read and survive Reset, as does Nsid. Every field the
// getInfo answer filled goes back to its kFresh mark. The three owned sub-lists are released to
// null and the Client pointer is kept.
TEST_F(ReaderTest, PeopleResetRestoresTheMarksButKeepsIdentity) {
  TFlickrPeople people(&client);
  people.Online = "1";
  people.Text = "t";
  Read(people, kGetInfoExample);
  people.Contacts = std::make_unique<TFlickrPeopleList>(&client);
  people.Tags = std::make_unique<TFlickrTagList>(&client);
  people.Photosets = std::make_unique<TFlickrPhotosetList>(&client);
  people.Reset();
  EXPECT_EQ(FieldsOf(people),
            With(kFresh, {{"Nsid", "12037949754@N01"}, {"Online", "1"}, {"Text", "t"}}));
  EXPECT_EQ(people.Contacts, nullptr);
  EXPECT_EQ(people.Tags, nullptr);
  EXPECT_EQ(people.Photosets, nullptr);
  EXPECT_EQ(people.Client, &client);
}

// Iterates up to Count() because People(i) throws EListError outside 0..Count()-1.
std::vector<TFields> ItemsOf(const TFlickrPeopleList& list) {
  std::vector<TFields> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(FieldsOf(list.People(i)));
  return items;
}

// Expected list item: a contact item gets Nsid, UserName and an empty Text even when its tag has
// no text; more then overlays any extra fields.
TFields Contact(const std::string& nsid, const std::string& username, const TFields& more = {}) {
  return With(With(kFresh, {{"Nsid", nsid}, {"UserName", username}, {"Text", ""}}), more);
}

class PeopleListReader : public ReaderTest, public ::testing::WithParamInterface<TItemsCase> {};

// Every created item must share the list's client pointer, not a copy or null.
TEST_P(PeopleListReader, CreatesOneItemPerTagWithAttributesInOrder) {
  TFlickrPeopleList list(&client);
  Read(list, GetParam().Xml);
  EXPECT_EQ(ItemsOf(list), GetParam().Expected);
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.People(i).Client, &client);
}

// Traces: user tags and contact tags both create items. A tag without attributes creates no item.
// Its text instead replaces the Text of the item before it: "first" becomes "second", while
// "lost", which comes before any item, is dropped. A bare tag with no text empties that Text. An
// item with realname="" reads RealName as "", not as not-loaded. An answer with no contact tags
// gives zero items.
INSTANTIATE_TEST_SUITE_P(
    Answers, PeopleListReader,
    ::testing::Values(
        TItemsCase{"PublicListExample",
                   kPublicListExample,
                   {Contact("12037949629@N01", "Eric"), Contact("12037949631@N01", "neb"),
                    Contact("41578656547@N01", "cal_abc")}},
        TItemsCase{"RealNameAndOnline",
                   Rsp(R"(<contacts>
	<contact nsid="a" username="ua" realname="Real A" online="2" />
	<contact nsid="b" realname="" />
</contacts>)"),
                   {Contact("a", "ua", {{"RealName", "Real A"}, {"Online", "2"}}),
                    With(kFresh, {{"Nsid", "b"}, {"RealName", ""}, {"Text", ""}})}},
        TItemsCase{"UserTagsCountTheSameAndKeepTheirText",
                   Rsp(R"(<online><user nsid="u1" username="one" online="1">away  for
 lunch</user><contact nsid="c1" username="two"/></online>)"),
                   {Contact("u1", "one", {{"Online", "1"}, {"Text", "away for lunch"}}),
                    Contact("c1", "two")}},
        TItemsCase{"TagWithoutAttributesCreatesNothingAndItsTextGoesToTheItemBefore",
                   Rsp(R"(<contact>lost</contact><contact nsid="a" username="x">first</contact>
<contact>second</contact>)"),
                   {Contact("a", "x", {{"Text", "second"}})}},
        TItemsCase{"TagWithoutAttributesEmptiesTheTextBefore",
                   Rsp(R"(<contact nsid="a" username="x">first</contact><contact/>)"),
                   {Contact("a", "x")}},
        TItemsCase{"NoContacts", Rsp(R"(<contacts page="1" pages="0" total="0" />)"), {}}),
    CaseName<TItemsCase>);

// With three items, index 2 is the last valid one; both 3 and -1 must throw EListError.
TEST_F(ReaderTest, PeopleListIndexOutOfRangeRaises) {
  TFlickrPeopleList list(&client);
  Read(list, kPublicListExample);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.People(2).UserName, "cal_abc");
  EXPECT_THROW(list.People(3), EListError);
  EXPECT_THROW(list.People(-1), EListError);
}

// A second read appends to the existing items instead of replacing them, so the new contact lands
// at index 3.
TEST_F(ReaderTest, PeopleListSecondReadAppends) {
  TFlickrPeopleList list(&client);
  Read(list, kPublicListExample);
  Read(list, Rsp(R"(<contact nsid="d" username="dee" />)"));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.People(3).Nsid, "d");
}

}  // namespace
}  // namespace corvane::testing
