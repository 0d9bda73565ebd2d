/*
 * Checks how answers are read into a single TFlickrPhoto, with its note, tag and url sub-lists,
 * and into a TFlickrPhotoList with its paging values. Expected values are built as kFresh plus
 * changes applied by With, and compared field by field through FieldsOf. NotesOf, TagsOf and
 * UrlsOf flatten the sub-lists in the same way, and they also check that each child shares the
 * photo's client. Further tests cover Reset, a second read, a failure answer, index ranges, and a
 * list read on a thread after an earlier list with fully filled photos.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ReaderTestSupport.h"

namespace corvane::testing {
namespace {

// Shows each of the photo's fields as text under its name. kFresh is derived from this list, so a
// field added here starts as kNotLoaded in every expectation.
TFields FieldsOf(const TFlickrPhoto& p) {
  return {{"Id", Show(p.Id)},
          {"Owner", Show(p.Owner)},
          {"OwnerName", Show(p.OwnerName)},
          {"OwnerRealName", Show(p.OwnerRealName)},
          {"OwnerLocation", Show(p.OwnerLocation)},
          {"Secret", Show(p.Secret)},
          {"Server", Show(p.Server)},
          {"Title", Show(p.Title)},
          {"Description", Show(p.Description)},
          {"IsPublic", Show(p.IsPublic)},
          {"IsFriend", Show(p.IsFriend)},
          {"IsFamily", Show(p.IsFamily)},
          {"IsFavorite", Show(p.IsFavorite)},
          {"License", Show(p.License)},
          {"Rotation", Show(p.Rotation)},
          {"DateUpload", Show(p.DateUpload)},
          {"DateTaken", Show(p.DateTaken)},
          {"TakenGranularity", Show(p.TakenGranularity)},
          {"LastUpdate", Show(p.LastUpdate)},
          {"PermComment", Show(p.PermComment)},
          {"PermAddMeta", Show(p.PermAddMeta)},
          {"CanComment", Show(p.CanComment)},
          {"CanAddMeta", Show(p.CanAddMeta)},
          {"Comments", Show(p.Comments)},
          {"IsPrimary", Show(p.IsPrimary)}};
}

// Builds the expected fresh state from FieldsOf on a photo with a null client. Every field is set
// to kNotLoaded, then LastUpdate and Comments are changed to -2, the numeric not-read mark.
// PhotoStartsWithoutListsAndResetFreesThem checks this map against a real new photo.
const TFields kFresh = [] {
  TFields fields;
  for (const auto& [name, value] : FieldsOf(TFlickrPhoto(nullptr))) fields[name] = kNotLoaded;
  fields["LastUpdate"] = fields["Comments"] = "-2";
  return fields;
}();

// Dereferences photo.Notes without checking it, so callers must first ensure the list exists, as
// PhotoReader does with ASSERT_NE.
std::vector<TFields> NotesOf(const TFlickrPhoto& photo) {
  std::vector<TFields> notes;
  for (int i = 0; i < photo.Notes->Count(); ++i) {
    const TFlickrNote& n = photo.Notes->Notes(i);
    EXPECT_EQ(n.Client, photo.Client);
    notes.push_back({{"Id", n.Id},
                     {"Author", n.Author},
                     {"AuthorName", n.AuthorName},
                     {"X", Show(n.X)},
                     {"Y", Show(n.Y)},
                     {"W", Show(n.W)},
                     {"H", Show(n.H)},
                     {"Text", n.Text}});
  }
  return notes;
}

std::vector<TFields> TagsOf(const TFlickrPhoto& photo) {
  std::vector<TFields> tags;
  for (int i = 0; i < photo.Tags->Count(); ++i) {
    const TFlickrTag& t = photo.Tags->Tags(i);
    EXPECT_EQ(t.Client, photo.Client);
    tags.push_back({{"Id", t.Id}, {"Author", t.Author}, {"Raw", t.Raw}, {"Count", Show(t.Count)}});
  }
  return tags;
}

std::vector<TFields> UrlsOf(const TFlickrPhoto& photo) {
  std::vector<TFields> urls;
  for (int i = 0; i < photo.Urls->Count(); ++i) {
    const TFlickrUrl& u = photo.Urls->Urls(i);
    EXPECT_EQ(u.Client, photo.Client);
    urls.push_back({{"Type", u.Type}, {"Url", u.Url}});
  }
  return urls;
}

// Expected note: Author and AuthorName are "" because most cases give no such attributes. Geometry
// goes through Show, the same way the real fields are shown.
TFields Note(const std::string& id, int x, int y, int w, int h, const std::string& text) {
  return {{"Id", id},     {"Author", ""}, {"AuthorName", ""}, {"X", Show(x)},
          {"Y", Show(y)}, {"W", Show(w)}, {"H", Show(h)},     {"Text", text}};
}

// Expected tag with no author and a Count of 0, the value read when the answer gives no count.
TFields Tag(const std::string& id, const std::string& raw) {
  return {{"Id", id}, {"Author", ""}, {"Raw", raw}, {"Count", "0"}};
}

// The service's documented example answer.
const std::string kGetInfoExample = Rsp(R"(<photo id="2733" secret="123456" server="12"
	isfavorite="0" license="3" rotation="90"
	originalsecret="1bc09ce34a" originalformat="png">
	<owner nsid="12037949754@N01" username="Bees"
		realname="Cal Henderson" location="Bedford, UK" />
	<title>orford_castle_taster</title>
	<description>hello!</description>
	<visibility ispublic="1" isfriend="0" isfamily="0" />
	<dates posted="1100897479" taken="2004-11-19 12:51:19"
		takengranularity="0" lastupdate="1093022469" />
	<permissions permcomment="3" permaddmeta="2" />
	<editability cancomment="1" canaddmeta="1" />
	<comments>1</comments>
	<notes>
		<note id="313" author="12037949754@N01"
			authorname="Bees" x="10" y="10"
			w="50" h="50">foo</note>
	</notes>
	<tags>
		<tag id="1234" author="12037949754@N01" raw="woo yay">wooyay</tag>
		<tag id="1235" author="12037949754@N01" raw="hoopla">hoopla</tag>
	</tags>
	<urls>
		<url type="photopage">http://www.flickr.com/photos/bees/2733/</url>
	</urls>
</photo>)");

// One photo case: the answer, the expected fields, and the expected contents of each of the three
// sub-lists after the read.
struct TPhotoCase {
  std::string Name;
  std::string Xml;
  TFields Expected;
  std::vector<TFields> Notes;
  std::vector<TFields> Tags;
  std::vector<TFields> Urls;
};

// Lets gtest print a case by its name alone, instead of as a raw byte dump of the struct.
void PrintTo(const TPhotoCase& c, std::ostream* os) {
  *os << c.Name;
}

class PhotoReader : public ReaderTest, public ::testing::WithParamInterface<TPhotoCase> {};

// After any successful read, all three sub-lists exist, even when the answer has none of those
// tags. Cases that expect {} check for empty lists, not null ones.
TEST_P(PhotoReader, FillsFieldsAndFreshNoteTagAndUrlLists) {
  TFlickrPhoto photo(&client);
  Read(photo, GetParam().Xml);
  EXPECT_EQ(FieldsOf(photo), GetParam().Expected);
  ASSERT_NE(photo.Notes, nullptr);
  ASSERT_NE(photo.Tags, nullptr);
  ASSERT_NE(photo.Urls, nullptr);
  EXPECT_EQ(NotesOf(photo), GetParam().Notes);
  EXPECT_EQ(TagsOf(photo), GetParam().Tags);
  EXPECT_EQ(UrlsOf(photo), GetParam().Urls);
}

// Traces: GetInfoExample leaves Id not-loaded, since only nsid sets it, and IdFromNsid takes 5
// over id="6". Geometry "01" reads as 1, "ab" and "" read as -1, " 5" reads as 5 and "-6" as -6. A
// note tag without attributes creates nothing but rewrites the previous note's text: "a", then
// "b", then "". A tag's text fills only an empty raw, and only with its first piece, "x" not "xy".
// A url keeps its first non-empty text, so "first" stays, while a bare url tag changes nothing.
// The list attributes on a photo tag are ignored here.
INSTANTIATE_TEST_SUITE_P(
    Answers, PhotoReader,
    ::testing::Values(
        // The id stays as it was: this reader takes it from "nsid" only.
        TPhotoCase{"GetInfoExample",
                   kGetInfoExample,
                   With(kFresh, {{"Owner", "12037949754@N01"},
                                 {"OwnerName", "Bees"},
                                 {"OwnerRealName", "Cal Henderson"},
                                 {"OwnerLocation", "Bedford, UK"},
                                 {"Secret", "123456"},
                                 {"Server", "12"},
                                 {"Title", "orford_castle_taster"},
                                 {"Description", "hello!"},
                                 {"IsPublic", "1"},
                                 {"IsFriend", "0"},
                                 {"IsFamily", "0"},
                                 {"IsFavorite", "0"},
                                 {"License", "3"},
                                 {"Rotation", "90"},
                                 {"DateUpload", "1100897479"},
                                 {"DateTaken", "2004-11-19 12:51:19"},
                                 {"TakenGranularity", "0"},
                                 {"LastUpdate", "1093022469"},
                                 {"PermComment", "3"},
                                 {"PermAddMeta", "2"},
                                 {"CanComment", "1"},
                                 {"CanAddMeta", "1"},
                                 {"Comments", "1"}}),
                   {With(Note("313", 10, 10, 50, 50, "foo"),
                         {{"Author", "12037949754@N01"}, {"AuthorName", "Bees"}})},
                   {With(Tag("1234", "woo yay"), {{"Author", "12037949754@N01"}}),
                    With(Tag("1235", "hoopla"), {{"Author", "12037949754@N01"}})},
                   {{{"Type", "photopage"}, {"Url", "http://www.flickr.com/photos/bees/2733/"}}}},
        TPhotoCase{"IdFromNsid",
                   Rsp(R"(<photo nsid="5" id="6" />)"),
                   With(kFresh, {{"Id", "5"}}),
                   {},
                   {},
                   {}},
        TPhotoCase{"EmptyElementsReadAsEmpty",
                   Rsp(R"(<photo><title/><description></description><comments/></photo>)"),
                   With(kFresh, {{"Title", ""}, {"Description", ""}, {"Comments", "-1"}}),
                   {},
                   {},
                   {}},
        TPhotoCase{"NonNumbersReadAsMinusOne",
                   Rsp(R"(<dates lastupdate="soon" /><comments>abc</comments>)"),
                   With(kFresh, {{"LastUpdate", "-1"}, {"Comments", "-1"}}),
                   {},
                   {},
                   {}},
        TPhotoCase{"TwoNotesInOrderAndNonNumericGeometry",
                   Rsp(R"(<notes><note id="1" x="01" y="02" w="03" h="04">first note</note>
<note id="2" x="11" y="12" w="13" h="14"><![CDATA[second <note>]]></note>
<note id="3" x="ab" y="" w=" 5" h="-6" /></notes>)"),
                   kFresh,
                   {Note("1", 1, 2, 3, 4, "first note"), Note("2", 11, 12, 13, 14, "second <note>"),
                    Note("3", -1, -1, 5, -6, "")},
                   {},
                   {}},
        TPhotoCase{"NoteWithoutAttributesRewritesTheTextOfTheNoteBefore",
                   Rsp(R"(<note>none yet</note><note id="1">a</note><note>b</note><note/>)"),
                   kFresh,
                   {Note("1", 0, 0, 0, 0, "")},
                   {},
                   {}},
        TPhotoCase{"TagTextFillsOnlyAnEmptyRaw",
                   Rsp(R"(<tag id="1" raw="">x<![CDATA[y]]></tag><tag>z</tag><tag id="2">w</tag>)"),
                   kFresh,
                   {},
                   {Tag("1", "x"), Tag("2", "w")},
                   {}},
        TPhotoCase{"UrlTextIsTakenOnce",
                   Rsp(R"(<url type="a">first<![CDATA[second]]></url><url>third</url>
<url type="b"></url><url type="c"><![CDATA[]]>fourth</url>)"),
                   kFresh,
                   {},
                   {},
                   {{{"Type", "a"}, {"Url", "first"}},
                    {{"Type", "b"}, {"Url", ""}},
                    {{"Type", "c"}, {"Url", "fourth"}}}},
        TPhotoCase{"ListAttributesAreNotReadByThePhotoReader",
                   Rsp(R"(<photo title="t" ispublic="1" owner="o" date_upload="1" isprimary="1"
owner_name="n" icon_server="9" />)"),
                   kFresh,
                   {},
                   {},
                   {}},
        TPhotoCase{"TagsWithoutAttributesSetNothing",
                   Rsp(R"(<photo><owner/><visibility/><dates></dates><permissions/>
<editability/></photo>)"),
                   kFresh,
                   {},
                   {},
                   {}}),
    CaseName<TPhotoCase>);

// Id and IsPrimary are set by hand, and Secret comes from the read; Reset keeps these three. Every
// other field goes back to kFresh, and all three sub-lists are released to null.
TEST_F(ReaderTest, PhotoStartsWithoutListsAndResetFreesThem) {
  TFlickrPhoto photo(&client);
  EXPECT_EQ(FieldsOf(photo), kFresh);
  EXPECT_EQ(photo.Notes, nullptr);
  EXPECT_EQ(photo.Tags, nullptr);
  EXPECT_EQ(photo.Urls, nullptr);

  // Set before the read, because the getInfo answer carries no nsid and so never sets Id.
  photo.Id = "7";
  photo.IsPrimary = "1";
  Read(photo, kGetInfoExample);
  photo.Reset();
  EXPECT_EQ(FieldsOf(photo), With(kFresh, {{"Id", "7"}, {"Secret", "123456"}, {"IsPrimary", "1"}}));
  EXPECT_EQ(photo.Notes, nullptr);
  EXPECT_EQ(photo.Tags, nullptr);
  EXPECT_EQ(photo.Urls, nullptr);
}

// The second answer replaces all three sub-lists outright: Tags goes from two items to none.
// Fields it lacks, such as Title and Comments, keep their values from the first read.
TEST_F(ReaderTest, PhotoSecondReadReplacesTheListsAndKeepsOtherFields) {
  TFlickrPhoto photo(&client);
  Read(photo, kGetInfoExample);
  Read(photo, Rsp(R"(<photo nsid="2733"><note id="9" x="1" y="2" w="3" h="4">new</note>
<url type="x">u</url></photo>)"));
  EXPECT_EQ(photo.Id, "2733");
  EXPECT_EQ(photo.Title, "orford_castle_taster");
  EXPECT_EQ(photo.Comments, 1);
  EXPECT_EQ(NotesOf(photo), std::vector<TFields>{Note("9", 1, 2, 3, 4, "new")});
  EXPECT_EQ(photo.Notes->Count(), 1);
  EXPECT_EQ(photo.Tags->Count(), 0);
  EXPECT_EQ(photo.Urls->Count(), 1);
}

// The failure answer must throw before anything is replaced. Notes is still the very same object,
// compared by pointer, and Title is unchanged.
TEST_F(ReaderTest, PhotoFailureAnswerLeavesFieldsAndLists) {
  TFlickrPhoto photo(&client);
  Read(photo, kGetInfoExample);
  const TFlickrNoteList* notes = photo.Notes.get();
  EXPECT_THROW(Read(photo, "<rsp stat=\"fail\"><err code=\"1\" msg=\"Photo not found\"/></rsp>"),
               EFlickrError);
  EXPECT_EQ(photo.Notes.get(), notes);
  EXPECT_EQ(photo.Title, "orford_castle_taster");
}

// After the getInfo read there is one note, two tags and one url, so indexes 1, 2 and -1 fall
// outside their lists.
TEST_F(ReaderTest, PhotoListsIndexOutOfRangeRaises) {
  TFlickrPhoto photo(&client);
  Read(photo, kGetInfoExample);
  EXPECT_THROW(photo.Notes->Notes(1), EListError);
  EXPECT_THROW(photo.Tags->Tags(2), EListError);
  EXPECT_THROW(photo.Urls->Urls(-1), EListError);
}

TFields Paging(const TFlickrPhotoList& list) {
  return {{"Page", Show(list.Page)},
          {"Pages", Show(list.Pages)},
          {"PerPage", Show(list.PerPage)},
          {"Total", Show(list.Total)}};
}

// A new list's paging values are 0, unlike the -2 mark of a photo's numeric fields; -1 still means
// a value that is not a number.
const TFields kNoPaging = {{"Page", "0"}, {"Pages", "0"}, {"PerPage", "0"}, {"Total", "0"}};

// visibility packs IsPublic, IsFriend and IsFamily into three characters: "011" gives 0, 1 and 1.
// Server is fixed at "2", as in the search example.
TFields ListPhoto(const std::string& id, const std::string& owner, const std::string& secret,
                  const std::string& title, const std::string& visibility) {
  return With(kFresh, {{"Id", id},
                       {"Owner", owner},
                       {"Secret", secret},
                       {"Server", "2"},
                       {"Title", title},
                       {"IsPublic", visibility.substr(0, 1)},
                       {"IsFriend", visibility.substr(1, 1)},
                       {"IsFamily", visibility.substr(2, 1)}});
}

// Secret "123456" and Server "1" are shared by both photos of the set example, so only id, title
// and isprimary vary.
TFields SetPhoto(const std::string& id, const std::string& title, const std::string& isPrimary) {
  return With(kFresh, {{"Id", id},
                       {"Secret", "123456"},
                       {"Server", "1"},
                       {"Title", title},
                       {"IsPrimary", isPrimary}});
}

// The service's documented example answers.
const std::string kSearchExample = Rsp(R"(<photos page="2" pages="89" perpage="10" total="881">
	<photo id="2636" owner="47058503995@N01"
		secret="a123456" server="2" title="test_04"
		ispublic="1" isfriend="0" isfamily="0" />
	<photo id="2635" owner="47058503995@N01"
		secret="b123456" server="2" title="test_03"
		ispublic="0" isfriend="1" isfamily="1" />
	<photo id="2633" owner="47058503995@N01"
		secret="c123456" server="2" title="test_01"
		ispublic="1" isfriend="0" isfamily="0" />
	<photo id="2610" owner="12037949754@N01"
		secret="d123456" server="2" title="00_tall"
		ispublic="1" isfriend="0" isfamily="0" />
</photos>)");

const std::string kSetPhotosExample =
    Rsp(R"(<photoset id="4" primary="2483" page="1" perpage="500" pages="1" total="2">
	<photo id="2484" secret="123456" server="1"
		title="my photo" isprimary="0" />
	<photo id="2483" secret="123456" server="1"
		title="flickr rocks" isprimary="1" />
</photoset>)");

// One list case: the answer, the expected paging values, and the expected fields of each photo
// created, in order.
struct TListCase {
  std::string Name;
  std::string Xml;
  TFields Paging;
  std::vector<TFields> Photos;
};

void PrintTo(const TListCase& c, std::ostream* os) {
  *os << c.Name;
}

class PhotoListReader : public ReaderTest, public ::testing::WithParamInterface<TListCase> {};

// Photos created by a list read get no sub-lists; Notes stays null, unlike after a single photo
// read.
TEST_P(PhotoListReader, ReadsPagingAndOnePhotoPerPhotoTag) {
  TFlickrPhotoList list(&client);
  Read(list, GetParam().Xml);
  EXPECT_EQ(Paging(list), GetParam().Paging);
  std::vector<TFields> photos;
  for (int i = 0; i < list.Count(); ++i) {
    photos.push_back(FieldsOf(list.Photos(i)));
    EXPECT_EQ(list.Photos(i).Client, &client);
    EXPECT_EQ(list.Photos(i).Notes, nullptr);
  }
  EXPECT_EQ(photos, GetParam().Photos);
}

// Traces: paging is taken only from a photos tag, so the set example keeps kNoPaging. In Extras,
// icon_server="9" overrides server="2" and gives Server 9. In ServiceExtras, iconserver is not
// mapped, so Server stays "2". When both spellings appear with the service one first,
// date_upload="2" and owner_name="b" are the values kept. Empty, "x", "10 " and "abc" each read as
// -1. A photo tag without attributes creates no photo, and title="" reads as "".
INSTANTIATE_TEST_SUITE_P(
    Answers, PhotoListReader,
    ::testing::Values(
        TListCase{"SearchExample",
                  kSearchExample,
                  {{"Page", "2"}, {"Pages", "89"}, {"PerPage", "10"}, {"Total", "881"}},
                  {ListPhoto("2636", "47058503995@N01", "a123456", "test_04", "100"),
                   ListPhoto("2635", "47058503995@N01", "b123456", "test_03", "011"),
                   ListPhoto("2633", "47058503995@N01", "c123456", "test_01", "100"),
                   ListPhoto("2610", "12037949754@N01", "d123456", "00_tall", "100")}},
        // The set's own tag carries the paging, and only a "photos" tag is read for it.
        TListCase{"SetPhotosExample",
                  kSetPhotosExample,
                  kNoPaging,
                  {SetPhoto("2484", "my photo", "0"), SetPhoto("2483", "flickr rocks", "1")}},
        TListCase{"Extras",
                  Rsp(R"(<photos page="1"><photo id="1" license="4" date_upload="1100897479"
date_taken="2004-11-19 12:51:19" owner_name="Bees &amp; co" icon_server="9" server="2"/>
<photo id="2" server="3" /></photos>)"),
                  With(kNoPaging, {{"Page", "1"}}),
                  {With(kFresh, {{"Id", "1"},
                                 {"License", "4"},
                                 {"DateUpload", "1100897479"},
                                 {"DateTaken", "2004-11-19 12:51:19"},
                                 {"OwnerName", "Bees & co"},
                                 {"Server", "9"}}),
                   With(kFresh, {{"Id", "2"}, {"Server", "3"}})}},
        // The service's own spelling of the same extras.
        TListCase{"ServiceExtras",
                  Rsp(R"(<photos><photo id="1" dateupload="1100897479"
datetaken="2004-11-19 12:51:19" ownername="Bees" iconserver="9" server="2"/>
<photo id="2" dateupload="1" date_upload="2" ownername="a" owner_name="b"/></photos>)"),
                  kNoPaging,
                  {With(kFresh, {{"Id", "1"},
                                 {"DateUpload", "1100897479"},
                                 {"DateTaken", "2004-11-19 12:51:19"},
                                 {"OwnerName", "Bees"},
                                 {"Server", "2"}}),
                   With(kFresh, {{"Id", "2"}, {"DateUpload", "2"}, {"OwnerName", "b"}})}},
        TListCase{"PagingNotANumber",
                  Rsp(R"(<photos page="" pages="x" perpage="10 " total="abc" />)"),
                  {{"Page", "-1"}, {"Pages", "-1"}, {"PerPage", "-1"}, {"Total", "-1"}},
                  {}},
        TListCase{"UntitledPhotoAndPhotoTagWithoutAttributes",
                  Rsp(R"(<photos total="1"><photo/><photo id="9" title="" /><photo id="8"/>
</photos>)"),
                  With(kNoPaging, {{"Total", "1"}}),
                  {With(kFresh, {{"Id", "9"}, {"Title", ""}}), With(kFresh, {{"Id", "8"}})}}),
    CaseName<TListCase>);

// Four photos are read, so 3 is the last valid index; 4 and -1 throw EListError.
TEST_F(ReaderTest, PhotoListIndexOutOfRangeRaises) {
  TFlickrPhotoList list(&client);
  Read(list, kSearchExample);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Photos(3).Id, "2610");
  EXPECT_THROW(list.Photos(4), EListError);
  EXPECT_THROW(list.Photos(-1), EListError);
}

std::vector<TFields> PhotosOf(const TFlickrPhotoList& list) {
  std::vector<TFields> photos;
  for (int i = 0; i < list.Count(); ++i) photos.push_back(FieldsOf(list.Photos(i)));
  return photos;
}

// Nothing of one reading outlives it: a list reads the same on a fresh thread
// as after an earlier list of the thread, whatever that one held.
TEST_F(ReaderTest, PhotoListReadsAsNewAfterAnEarlierListOfTheThread) {
  // Ten photo tags, each with a different small set of attributes. Any value carried over from an
  // earlier photo would show up where a fresh read shows kNotLoaded.
  std::string sparse;
  for (const char* attrs :
       {R"(server="1")", R"(id="9" title="")", R"(id="8" secret="s" date_upload="1")",
        R"(owner="o" icon_server="4")", R"(ispublic="1" isprimary="0")", R"(isfamily="1")",
        R"(id="7" ownername="x" owner_name="y")", R"(title="t")", R"(id="6")", R"(license="2")"}) {
    sparse += std::string("<photo ") + attrs + "/>\n";
  }
  sparse = Rsp("<photos>" + sparse + "</photos>");
  std::vector<TFields> asNew;
  // Reference result, read on a new thread where no earlier list has ever been read.
  std::thread([&] {
    TFlickrPhotoList list(&client);
    Read(list, sparse);
    asNew = PhotosOf(list);
  }).join();
  ASSERT_EQ(asNew.size(), 10u);

  {
    // Six photos with every attribute a list reads set to a non-default value, so any leftover
    // would differ from the sparse expectations.
    std::string full;
    for (int i = 0; i < 6; ++i) {
      full +=
          R"(<photo id="1" owner="o" secret="s" server="2" title="a title longer than a few words"
ispublic="0" isfriend="1" isfamily="1" isprimary="1" license="3" dateupload="5" datetaken="6"
ownername="n"/>)";
    }
    // Destroyed at the end of the block, together with its photos and the sub-lists added by the
    // getInfo reads, before the list under test is read.
    TFlickrPhotoList earlier(&client);
    Read(earlier, Rsp("<photos>" + full + "</photos>"));
    // What a caller may add to a list's photos: their full information.
    for (int i = 0; i < earlier.Count(); ++i) Read(earlier.Photos(i), kGetInfoExample);
  }
  // A different client, so each photo must take the new list's client and not one remembered from
  // the earlier list.
  TFlickr other("k2", "s2");
  TFlickrPhotoList list(&other);
  Read(list, sparse);
  EXPECT_EQ(PhotosOf(list), asNew);
  for (int i = 0; i < list.Count(); ++i) {
    const TFlickrPhoto& photo = list.Photos(i);
    EXPECT_EQ(photo.Client, &other);
    EXPECT_EQ(photo.Notes, nullptr);
    EXPECT_EQ(photo.Tags, nullptr);
    EXPECT_EQ(photo.Urls, nullptr);
    // Each photo must also come with empty XmlText and without sub-lists, as any new list photo
    // does.
    EXPECT_EQ(photo.XmlText, "");
  }
}

}  // namespace
}  // namespace corvane::testing
