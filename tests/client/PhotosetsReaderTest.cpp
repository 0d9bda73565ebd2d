/*
 * Feeds photoset answers through ReaderTest::Read, which hands the XML to ParseResponse on a
 * TFlickrPhotoset or TFlickrPhotosetList. It then compares the result as a name-to-text map
 * against kFresh with the expected fields applied by With. Table tests cover single sets and
 * lists. Separate tests cover a set read from a list and then from its own info answer, Reset, and
 * list indexes outside the range.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "ReaderTestSupport.h"

namespace corvane::testing {
namespace {

// Each field passes through Show, so an unread field appears as "<NotLoaded>" and an empty one as
// "". The two then stay distinct when maps are compared.
TFields FieldsOf(const TFlickrPhotoset& s) {
  return {{"Id", Show(s.Id)},   {"Title", Show(s.Title)},     {"Description", Show(s.Description)},
          {"Url", Show(s.Url)}, {"Primary", Show(s.Primary)}, {"Owner", Show(s.Owner)}};
}

// The state of a set that nothing has been read into. Each case names only the fields it changes
// from this.
const TFields kFresh = {{"Id", kNotLoaded},  {"Title", kNotLoaded},   {"Description", kNotLoaded},
                        {"Url", kNotLoaded}, {"Primary", kNotLoaded}, {"Owner", kNotLoaded}};

// The service's documented example answers.
const std::string kGetInfoExample = Rsp(
    R"(<photoset id="72157624618609504" owner="34427469121@N01" primary="4847770787" secret="6abd09a292" server="4153" farm="5" photos="55" count_views="523" count_comments="1" count_photos="43" count_videos="12" can_comment="1" date_create="1280530593" date_update="1308091378">
 <title>Mah Kittehs</title>
 <description>Sixty and Niner. Born on the 3rd of May, 2010, or thereabouts. Came to my place on Thursday, July 29, 2010.</description>
</photoset>)");

// Neither set in this list answer carries an owner attribute. The secret, farm and count
// attributes are not among the compared fields.
const std::string kGetListExample =
    Rsp(R"(<photosets page="1" pages="1" perpage="30" total="2" cancreate="1">
 <photoset id="72157626216528324" primary="5504567858" secret="017804c585" server="5174" farm="6" photos="22" videos="0" count_views="137" count_comments="0" can_comment="1" date_create="1299514498" date_update="1300335009">
 <title>Avis Blanche</title>
 <description>My Grandma's Recipe File.</description>
 </photoset>
 <photoset id="72157624618609504" primary="4847770787" secret="6abd09a292" server="4153" farm="5" photos="43" videos="12" count_views="523" count_comments="1" can_comment="1" date_create="1280530593" date_update="1308091378">
 <title>Mah Kittehs</title>
 <description>Sixty and Niner. Born on the 3rd of May, 2010, or thereabouts. Came to my place on Thursday, July 29, 2010.</description>
 </photoset>
</photosets>)");

// Both example answers share this description, so expectations name it once.
const std::string kKittehs =
    "Sixty and Niner. Born on the 3rd of May, 2010, or thereabouts. Came to my place on "
    "Thursday, July 29, 2010.";

class PhotosetReader : public ReaderCaseTest {};

// Reading a set's own answer never creates its photo list, so Photos must stay null afterwards.
TEST_P(PhotosetReader, FillsTheFieldsTheAnswerCarries) {
  TFlickrPhotoset set(&client);
  Read(set, GetParam().Xml);
  EXPECT_EQ(FieldsOf(set), GetParam().Expected);
  EXPECT_EQ(set.Photos, nullptr);
}

// GetInfoExample has no url attribute, so Url stays not loaded. UrlAttribute shows that owner=""
// reads as an empty string rather than not loaded. In the last case, a photoset tag without
// attributes leaves Id not loaded, the capitalised Title tag is ignored, and CDATA text is taken
// as written.
INSTANTIATE_TEST_SUITE_P(
    Answers, PhotosetReader,
    ::testing::Values(
        TReaderCase{"GetInfoExample", kGetInfoExample,
                    With(kFresh, {{"Id", "72157624618609504"},
                                  {"Title", "Mah Kittehs"},
                                  {"Description", kKittehs},
                                  {"Primary", "4847770787"},
                                  {"Owner", "34427469121@N01"}})},
        TReaderCase{
            "UrlAttribute",
            Rsp(R"(<photoset id="7" url="http://x/sets/7/" owner="" primary="1" />)"),
            With(kFresh,
                 {{"Id", "7"}, {"Url", "http://x/sets/7/"}, {"Owner", ""}, {"Primary", "1"}})},
        TReaderCase{"EmptyElementsReadAsEmpty",
                    Rsp(R"(<photoset id="7"><title/><description></description></photoset>)"),
                    With(kFresh, {{"Id", "7"}, {"Title", ""}, {"Description", ""}})},
        TReaderCase{"TagWithoutAttributesAndOtherNames",
                    Rsp(R"(<photoset><Title>x</Title><title><![CDATA[a <b>]]></title></photoset>)"),
                    With(kFresh, {{"Title", "a <b>"}})}),
    CaseName<TReaderCase>);

// Photosets returns a reference, so the second Read updates the list's own item. Fields from the
// list stay in place, Primary is replaced ("1" becomes "4847770787"), and Title, Description and
// Owner are added.
TEST_F(ReaderTest, PhotosetSecondReadFillsWhatTheListLacked) {
  TFlickrPhotosetList list(&client);
  Read(list, Rsp(R"(<photosets><photoset id="72157624618609504" primary="1" /></photosets>)"));
  TFlickrPhotoset& set = list.Photosets(0);
  EXPECT_EQ(FieldsOf(set), With(kFresh, {{"Id", "72157624618609504"}, {"Primary", "1"}}));
  Read(set, kGetInfoExample);
  EXPECT_EQ(FieldsOf(set), With(kFresh, {{"Id", "72157624618609504"},
                                         {"Title", "Mah Kittehs"},
                                         {"Description", kKittehs},
                                         {"Primary", "4847770787"},
                                         {"Owner", "34427469121@N01"}}));
}

// Reset puts every field back to not loaded except Id and Url, and also drops the Photos list set
// on the line before.
TEST_F(ReaderTest, PhotosetResetKeepsIdAndUrl) {
  TFlickrPhotoset set(&client);
  Read(set, Rsp(R"(<photoset id="7" url="u" owner="o" primary="p"><title>t</title>
<description>d</description></photoset>)"));
  set.Photos = std::make_unique<TFlickrPhotoList>(&client);
  set.Reset();
  EXPECT_EQ(FieldsOf(set), With(kFresh, {{"Id", "7"}, {"Url", "u"}}));
  EXPECT_EQ(set.Photos, nullptr);
}

class PhotosetListReader : public ReaderTest, public ::testing::WithParamInterface<TItemsCase> {};

// Each item the list creates must hold the list's client pointer, since readers hand their client
// to the items they make.
TEST_P(PhotosetListReader, CreatesOneSetPerPhotosetTagInOrder) {
  TFlickrPhotosetList list(&client);
  Read(list, GetParam().Xml);
  std::vector<TFields> sets;
  for (int i = 0; i < list.Count(); ++i) {
    sets.push_back(FieldsOf(list.Photosets(i)));
    EXPECT_EQ(list.Photosets(i).Client, &client);
  }
  EXPECT_EQ(sets, GetParam().Expected);
}

// The second case shows that a list answer takes id but not url or owner, even when they are
// present. In the third case, a title before any set is dropped, and a photoset tag without
// attributes starts no new set, so its title overwrites the first set's "One" and only one set
// results. NoSets yields Count 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, PhotosetListReader,
    ::testing::Values(
        TItemsCase{"GetListExample",
                   kGetListExample,
                   {With(kFresh, {{"Id", "72157626216528324"},
                                  {"Title", "Avis Blanche"},
                                  {"Description", "My Grandma's Recipe File."},
                                  {"Primary", "5504567858"}}),
                    With(kFresh, {{"Id", "72157624618609504"},
                                  {"Title", "Mah Kittehs"},
                                  {"Description", kKittehs},
                                  {"Primary", "4847770787"}})}},
        TItemsCase{"MissingTitleStaysNotLoadedAndEmptyDescriptionIsEmpty",
                   Rsp(R"(<photosets><photoset id="1" url="u" owner="o"><description/></photoset>
<photoset id="2"><title>Two</title></photoset></photosets>)"),
                   {With(kFresh, {{"Id", "1"}, {"Description", ""}}),
                    With(kFresh, {{"Id", "2"}, {"Title", "Two"}})}},
        TItemsCase{"TextsBeforeAnySetAndAfterATagWithoutAttributes",
                   Rsp(R"(<title>lost</title><photoset id="1"><title>One</title></photoset>
<photoset><title>Still one</title></photoset>)"),
                   {With(kFresh, {{"Id", "1"}, {"Title", "Still one"}})}},
        TItemsCase{"NoSets", Rsp(R"(<photosets page="1" pages="0" total="0" />)"), {}}),
    CaseName<TItemsCase>);

// Valid indexes run from 0 to Count() - 1. Both 2 and -1 fall outside that range and raise
// EListError.
TEST_F(ReaderTest, PhotosetListIndexOutOfRangeRaises) {
  TFlickrPhotosetList list(&client);
  Read(list, kGetListExample);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_THROW(list.Photosets(2), EListError);
  EXPECT_THROW(list.Photosets(-1), EListError);
}

}  // namespace
}  // namespace corvane::testing
