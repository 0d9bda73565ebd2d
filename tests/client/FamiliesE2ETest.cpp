/*
 * Runs the client's wrapper operations end to end against an in-process sandbox service loaded
 * with a default data set. Each test checks both the returned objects and the REST calls the
 * sandbox recorded. The fixture builds the client from the sandbox and offers helpers that drain
 * the recorded calls, keep only the rest endpoint, and can strip the parameters every call
 * carries. Most tests fetch an object, drain the calls, use a lazy getter, then expect exactly one
 * info or list call, and no call when the getter is repeated. Parameterized suites cover person
 * lists, search paging, signing with and without a level, service errors, and the state left after
 * failures.
 */
#include <corvane/Corvane.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Sandbox.h"
#include "SandboxClient.h"

namespace corvane {
namespace {

using TParamList = std::vector<std::pair<std::string, std::string>>;
using TCalls = std::vector<std::pair<std::string, TParamList>>;

// Ids and texts of the sandbox's default data set; texts arrive converted from
// UTF-8 to Windows-1252.
constexpr const char* kLea = "49503187524@N01";
// Written with escapes because the client hands back single-byte text, so UTF-8 literals would not
// compare equal.
constexpr const char* kLeaName = "l\351a.martin";
constexpr const char* kLeaRealName = "L\351a \"Lou\" Martin";
constexpr const char* kAna = "73829104857@N03";
constexpr const char* kMarc = "84930215968@N04";
constexpr const char* kNoe = "61728394051@N02";
// This person's profile has an empty location, which EmptyLocationIsAValueAndCostsNoCall relies
// on.
constexpr const char* kNoeEmail = "noe.nobody@example.com";
constexpr const char* kBridge = "52871634091457201";
constexpr const char* kCoffee = "52871634091457202";  // untitled in lists
constexpr const char* kMarket = "52871634091457203";  // untitled in lists
constexpr const char* kNight = "52871634091457204";
constexpr const char* kSummerSet = "72157600000000011";
constexpr const char* kEmptySet = "72157600000000022";  // untitled in lists
constexpr const char* kArtCategory = "68";
constexpr const char* kAltGroup = "34158032587@N01";  // unnamed in the browse answer

// The parameters a wrapper chose, without the ones every call carries.
TParamList OwnParams(const sandbox::TCallRecord& call) {
  // Drops method, api_key, api_sig and auth_token, so comparisons hold whether or not the call was
  // signed. The remaining order is kept, which lets tests also check the order a wrapper sends.
  TParamList own;
  for (const auto& [name, value] : call.Params) {
    if (name != "method" && name != "api_key" && name != "api_sig" && name != "auth_token") {
      own.emplace_back(name, value);
    }
  }
  return own;
}

// Checks only that the name is present; its value is ignored.
bool Carries(const sandbox::TCallRecord& call, const std::string& name) {
  for (const auto& param : call.Params) {
    if (param.first == name) return true;
  }
  return false;
}

class FamiliesE2E : public ::testing::Test {
 protected:
  // The REST calls since the last look.
  std::vector<sandbox::TCallRecord> TakeCalls() {
    std::vector<sandbox::TCallRecord> calls;
    for (auto& call : sandbox.Calls()) {
      // Records from any endpoint other than "rest" are dropped.
      if (call.Endpoint == "rest") calls.push_back(std::move(call));
    }
    // Clearing after copying means each Take helper sees only the calls made since the previous
    // one. A bare TakeCalls() statement is used just to reset the log.
    sandbox.ClearCalls();
    return calls;
  }

  // The REST calls since the last look: each one's method and the parameters
  // its wrapper chose.
  TCalls TakeOwnCalls() {
    TCalls calls;
    for (const auto& call : TakeCalls()) calls.emplace_back(call.Method, OwnParams(call));
    return calls;
  }

  std::vector<std::string> TakeMethods() {
    std::vector<std::string> methods;
    for (const auto& call : TakeCalls()) methods.push_back(call.Method);
    return methods;
  }

  // Authenticates at the given level and asserts success. It then clears the log so the
  // authentication traffic does not show up in later expectations.
  void LogIn(const std::string& perms = "read") {
    ASSERT_TRUE(client->Authenticate("", perms));
    sandbox.ClearCalls();
  }

  std::unique_ptr<TFlickrPhotoList> SearchLea() {
    // Only the user id is given: the nine other strings are empty, and -1 for per page, page and
    // sort means none is sent, as the NoneGiven paging case shows.
    return client->PhotosSearch(kLea, "", "", "", "", "", "", "", "", "", -1, -1, -1);
  }

  sandbox::TSandbox sandbox;
  // Initialized after sandbox because members are built in declaration order, so MakeClient gets a
  // sandbox that already exists.
  std::unique_ptr<TFlickr> client = testing::MakeClient(sandbox);
};

using Methods = std::vector<std::string>;
// Expected whenever a getter answers from fields it already holds.
const Methods kNone;

// findByEmail fills Nsid and UserName but leaves RealName NotLoaded, so GetUserName sends no call.
// The first GetRealName sends one people.getInfo, which also fills the location and the other
// profile fields, so the later getters and the plain field reads cost nothing.
TEST_F(FamiliesE2E, FoundUserLoadsTheProfileOnceAndOnlyWhenAsked) {
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  EXPECT_EQ(TakeOwnCalls(),
            (TCalls{{"flickr.people.findByEmail", {{"find_email", sandbox.SampleEmail()}}}}));
  EXPECT_EQ(lea->Nsid, kLea);
  EXPECT_EQ(lea->UserName, kLeaName);
  EXPECT_EQ(lea->RealName, NotLoaded);
  EXPECT_EQ(lea->Client, client.get());

  EXPECT_EQ(lea->GetUserName(), kLeaName);
  EXPECT_EQ(TakeMethods(), kNone);

  EXPECT_EQ(lea->GetRealName(), kLeaRealName);
  EXPECT_EQ(TakeOwnCalls(), (TCalls{{"flickr.people.getInfo", {{"user_id", kLea}}}}));

  EXPECT_EQ(lea->GetLocation(), "Saint-\xC9tienne & Lyon <France>");
  EXPECT_EQ(lea->GetRealName(), kLeaRealName);
  EXPECT_EQ(TakeMethods(), kNone);
  EXPECT_EQ(lea->IsPro, "1");
  EXPECT_EQ(lea->IsAdmin, "0");
  EXPECT_EQ(lea->IconServer, 1234);
  EXPECT_EQ(lea->FirstDate, "1104537600");
  EXPECT_EQ(lea->FirstDateTaken, "2004-12-31 18:45:00");
  EXPECT_EQ(lea->PhotoCount, 4);
}

// An empty location is a loaded value, distinct from NotLoaded, so asking for it again sends no
// call. The TakeCalls before the check discards both the search and the getInfo.
TEST_F(FamiliesE2E, EmptyLocationIsAValueAndCostsNoCall) {
  auto noe = client->PeopleFindByEmail(kNoeEmail);
  EXPECT_EQ(noe->Nsid, kNoe);
  EXPECT_EQ(noe->GetRealName(), "No\xE9 Nobody");
  TakeCalls();
  EXPECT_EQ(noe->GetLocation(), "");
  EXPECT_EQ(TakeMethods(), kNone);
}

// For the next two getInfo calls the sandbox answers with an ok body whose person has only a
// realname. Location stays NotLoaded after each reply, so each GetLocation asks again, giving two
// calls. RealName was filled by the first reply, so GetRealName then sends nothing.
TEST_F(FamiliesE2E, ProfileWithoutTheFieldAsksAgainEachTime) {
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  TakeCalls();
  sandbox::TFault fault;
  fault.Kind = sandbox::TFault::TKind::Status;
  fault.Status = 200;
  fault.Method = "flickr.people.getInfo";
  fault.Count = 2;
  fault.Body =
      "<rsp stat=\"ok\"><person nsid=\"49503187524@N01\"><realname>R</realname></person>"
      "</rsp>";
  sandbox.AddFault(fault);

  EXPECT_EQ(lea->GetLocation(), NotLoaded);
  EXPECT_EQ(lea->GetLocation(), NotLoaded);
  EXPECT_EQ(TakeMethods(), (Methods{"flickr.people.getInfo", "flickr.people.getInfo"}));
  EXPECT_EQ(lea->GetRealName(), "R");
  EXPECT_EQ(TakeMethods(), kNone);
}

// A list that a person's object fetches for its user on first use and keeps.
struct TPersonList {
  const char* Name;
  const char* Method;
  // Returned as const void* so lists of different types fit one std::function, and so the test can
  // compare the addresses from two calls.
  std::function<const void*(TFlickrPeople&)> Get;  // the list's address
};

void PrintTo(const TPersonList& c, std::ostream* os) {
  *os << c.Name;
}

class PersonList : public FamiliesE2E, public ::testing::WithParamInterface<TPersonList> {};

// The first use sends the list method with the person's user_id. The second use returns the same
// object and sends nothing.
TEST_P(PersonList, IsFetchedOnceForItsUser) {
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  TakeCalls();
  const void* list = GetParam().Get(*lea);
  EXPECT_EQ(TakeOwnCalls(), (TCalls{{GetParam().Method, {{"user_id", kLea}}}}));
  EXPECT_EQ(GetParam().Get(*lea), list);
  EXPECT_EQ(TakeMethods(), kNone);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PersonList,
    ::testing::Values(TPersonList{"Contacts", "flickr.contacts.getPublicList",
                                  [](TFlickrPeople& p) { return &p.GetContacts(); }},
                      TPersonList{"Tags", "flickr.tags.getListUser",
                                  [](TFlickrPeople& p) { return &p.GetTags(); }},
                      TPersonList{"Photosets", "flickr.photosets.getList",
                                  [](TFlickrPeople& p) { return &p.GetPhotosets(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Contacts are full person objects with their own lazy profiles. Touching one contact's location
// fetches getInfo for that contact's id only, and that single reply also fills its real name and
// admin flag.
TEST_F(FamiliesE2E, ContactsLoadTheirOwnProfiles) {
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  TFlickrPeopleList& contacts = lea->GetContacts();
  TakeCalls();
  ASSERT_EQ(contacts.Count(), 3);
  EXPECT_EQ(contacts.People(0).Nsid, kAna);
  EXPECT_EQ(contacts.People(1).Nsid, kMarc);
  EXPECT_EQ(contacts.People(2).Nsid, kNoe);
  EXPECT_EQ(contacts.People(0).UserName, "ana_souza");

  TFlickrPeople& marc = contacts.People(1);
  EXPECT_EQ(marc.GetLocation(), "Cork, Ireland");
  EXPECT_EQ(TakeOwnCalls(), (TCalls{{"flickr.people.getInfo", {{"user_id", kMarc}}}}));
  EXPECT_EQ(marc.GetRealName(), "Marc O'Neil");
  EXPECT_EQ(marc.IsAdmin, "1");
  EXPECT_EQ(TakeMethods(), kNone);
}

// Tags from the user list carry the owning user as Author, while Id stays empty and Count stays 0.
TEST_F(FamiliesE2E, TagsOfAUserCarryTheirAuthorAndText) {
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  TFlickrTagList& tags = lea->GetTags();
  std::vector<std::string> raws;
  for (int i = 0; i < tags.Count(); ++i) {
    EXPECT_EQ(tags.Tags(i).Author, kLea);
    EXPECT_EQ(tags.Tags(i).Id, "");
    EXPECT_EQ(tags.Tags(i).Count, 0);
    raws.push_back(tags.Tags(i).Raw);
  }
  EXPECT_EQ(raws, (std::vector<std::string>{"bluehour", "caf\xE9", "lyon", "market", "night",
                                            "pontrivi\xE8re"}));
}

// The search answer gives titles for some photos. For a photo untitled in the list, GetTitle sends
// photos.getInfo with its id and the secret the search returned; that reply fills description,
// rotation, tags, notes and URLs. A photo whose title came from the search never gets an info
// call, so its Notes stays null.
TEST_F(FamiliesE2E, SearchedPhotosLoadOnlyMissingTitles) {
  auto photos = SearchLea();
  EXPECT_EQ(TakeMethods(), Methods{"flickr.photos.search"});
  ASSERT_EQ(photos->Count(), 4);
  EXPECT_EQ(photos->Total, 4);
  // Newest first, as the service sorts when no order is asked for.
  TFlickrPhoto& night = photos->Photos(0);
  TFlickrPhoto& coffee = photos->Photos(2);
  EXPECT_EQ(night.Id, kNight);
  EXPECT_EQ(photos->Photos(1).Id, kMarket);
  EXPECT_EQ(coffee.Id, kCoffee);
  EXPECT_EQ(photos->Photos(3).Id, kBridge);

  EXPECT_EQ(night.GetTitle(), "Night & Day");
  EXPECT_EQ(TakeMethods(), kNone);

  EXPECT_EQ(coffee.Title, NotLoaded);
  EXPECT_EQ(coffee.GetTitle(), "Caf\xE9 cr\xE8me");
  EXPECT_EQ(TakeOwnCalls(),
            (TCalls{{"flickr.photos.getInfo", {{"photo_id", kCoffee}, {"secret", "0b8e61d2aa"}}}}));
  EXPECT_EQ(coffee.GetTitle(), "Caf\xE9 cr\xE8me");
  EXPECT_EQ(TakeMethods(), kNone);
  EXPECT_EQ(coffee.Description, "");
  EXPECT_EQ(coffee.Rotation, "90");
  EXPECT_EQ(coffee.IsFavorite, "1");
  ASSERT_NE(coffee.Tags, nullptr);
  ASSERT_EQ(coffee.Tags->Count(), 1);
  EXPECT_EQ(coffee.Tags->Tags(0).Raw, "caf\xE9");
  EXPECT_EQ(coffee.Notes->Count(), 0);
  EXPECT_EQ(coffee.Urls->Count(), 1);
  EXPECT_EQ(night.Notes, nullptr);
}

// A photo with only Id set still sends a "secret" parameter, with an empty value, instead of
// leaving it out.
TEST_F(FamiliesE2E, PhotoInfoReadsEverythingAndSendsAnEmptySecretWhenUnknown) {
  TFlickrPhoto photo(client.get());
  photo.Id = kBridge;
  EXPECT_TRUE(client->PhotosGetInfo(photo));
  EXPECT_EQ(TakeOwnCalls(),
            (TCalls{{"flickr.photos.getInfo", {{"photo_id", kBridge}, {"secret", ""}}}}));

  EXPECT_EQ(photo.Id, kBridge);
  EXPECT_EQ(photo.Owner, kLea);
  EXPECT_EQ(photo.OwnerName, kLeaName);
  EXPECT_EQ(photo.Secret, "9f3c27a1be");
  EXPECT_EQ(photo.Title, "Pont & rivi\xE8re <au soir>");
  EXPECT_EQ(photo.Description, "Quais du Rh\xF4ne at dusk, the \"blue hour\".");
  EXPECT_EQ(photo.DateTaken, "2005-07-14 22:10:05");
  EXPECT_EQ(photo.LastUpdate, 1121526000);
  EXPECT_EQ(photo.Comments, 2);
  ASSERT_EQ(photo.Notes->Count(), 2);
  EXPECT_EQ(photo.Notes->Notes(0).Text, "Le pont \xABLafayette\xBB & ses lumi\xE8res");
  EXPECT_EQ(photo.Notes->Notes(1).X, 120);
  EXPECT_EQ(photo.Notes->Notes(1).Text, "Tower <b>not</b> bold");
  ASSERT_EQ(photo.Tags->Count(), 3);
  EXPECT_EQ(photo.Tags->Tags(0).Raw, "Pont & rivi\xE8re");
  EXPECT_EQ(photo.Tags->Tags(2).Author, kAna);
  ASSERT_EQ(photo.Urls->Count(), 1);
  EXPECT_EQ(photo.Urls->Urls(0).Url, "http://www.flickr.com/photos/lea_martin/52871634091457201/");
}

struct TPagingCase {
  // Holds the integers passed to PhotosSearch and the strings expected on the wire for per_page,
  // page and sort.
  const char* Name;
  int PerPage;
  int Page;
  int Sort;
  const char* SentPerPage;
  const char* SentPage;
  const char* SentSort;
};

void PrintTo(const TPagingCase& c, std::ostream* os) {
  *os << c.Name;
}

class SearchParams : public FamiliesE2E, public ::testing::WithParamInterface<TPagingCase> {};

// All thirteen parameters are sent, even empty ones, in a fixed order. The tenth string argument,
// "license", lands in extras, while the license parameter stays empty.
TEST_P(SearchParams, SendsAllThirteenInOrder) {
  const TPagingCase& c = GetParam();
  client->PhotosSearch(kLea, "lyon", "any", "", "", "", "", "", "", "license", c.PerPage, c.Page,
                       c.Sort);
  EXPECT_EQ(TakeOwnCalls(), (TCalls{{"flickr.photos.search",
                                     {{"user_id", kLea},
                                      {"tags", "lyon"},
                                      {"tag_mode", "any"},
                                      {"text", ""},
                                      {"min_upload_date", ""},
                                      {"max_upload_date", ""},
                                      {"min_taken_date", ""},
                                      {"max_taken_date", ""},
                                      {"license", ""},
                                      {"extras", "license"},
                                      {"per_page", c.SentPerPage},
                                      {"page", c.SentPage},
                                      {"sort", c.SentSort}}}}));
}

// -1 sends an empty value, and per page 0 and sort 4 are sent empty as well. Sort 1 maps to
// "date-posted-desc" and 3 to "date-taken-desc".
INSTANTIATE_TEST_SUITE_P(
    Paging, SearchParams,
    ::testing::Values(TPagingCase{"NoneGiven", -1, -1, -1, "", "", ""},
                      TPagingCase{"OutOfRange", 0, -1, 4, "", "", ""},
                      TPagingCase{"Given", 50, 2, 1, "50", "2", "date-posted-desc"},
                      TPagingCase{"LastSort", 1, 1, 3, "1", "1", "date-taken-desc"}),
    [](const auto& info) { return info.param.Name; });

// The set list supplies id, primary, title and description but not Url. The second set is untitled
// in the list, so its GetTitle sends photosets.getInfo, which also fills Owner and Url. GetPhotos
// is fetched once per set and kept at the same address. An empty set still costs one getPhotos
// call and yields a zero-count list.
TEST_F(FamiliesE2E, PhotosetsLoadTitlesAndPhotosOnDemand) {
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  TFlickrPhotosetList& sets = lea->GetPhotosets();
  TakeCalls();
  ASSERT_EQ(sets.Count(), 2);

  TFlickrPhotoset& summer = sets.Photosets(0);
  TFlickrPhotoset& empty = sets.Photosets(1);
  EXPECT_EQ(summer.Id, kSummerSet);
  EXPECT_EQ(summer.Primary, kBridge);
  EXPECT_EQ(summer.GetTitle(), "Lyon & around");
  EXPECT_EQ(summer.Description, "Summer \xAB\xE9t\xE9\xBB 2005, \"home\".");
  EXPECT_EQ(summer.Url, NotLoaded);
  EXPECT_EQ(TakeMethods(), kNone);

  EXPECT_EQ(empty.Id, kEmptySet);
  EXPECT_EQ(empty.GetTitle(), "Empty <for now>");
  EXPECT_EQ(TakeOwnCalls(), (TCalls{{"flickr.photosets.getInfo", {{"photoset_id", kEmptySet}}}}));
  EXPECT_EQ(empty.Owner, kLea);
  EXPECT_EQ(empty.Url, "http://www.flickr.com/photos/lea_martin/sets/72157600000000022/");

  TFlickrPhotoList& photos = summer.GetPhotos();
  EXPECT_EQ(TakeOwnCalls(),
            (TCalls{{"flickr.photosets.getPhotos", {{"photoset_id", kSummerSet}}}}));
  ASSERT_EQ(photos.Count(), 3);
  EXPECT_EQ(photos.Photos(0).Id, kBridge);
  EXPECT_EQ(photos.Photos(0).IsPrimary, "1");
  EXPECT_EQ(photos.Photos(1).IsPrimary, "0");
  EXPECT_EQ(&summer.GetPhotos(), &photos);
  EXPECT_EQ(TakeMethods(), kNone);

  EXPECT_EQ(empty.GetPhotos().Count(), 0);
  EXPECT_EQ(TakeMethods(), Methods{"flickr.photosets.getPhotos"});
}

TEST_F(FamiliesE2E, CategoryListsSubCategoriesAndGroupsWithLazyNames) {
  // GroupsBrowse is refused without a level, so the client logs in first.
  LogIn();
  auto category = client->GroupsBrowse(kArtCategory);
  EXPECT_EQ(TakeOwnCalls(), (TCalls{{"flickr.groups.browse", {{"cat_id", kArtCategory}}}}));

  ASSERT_EQ(category->SubCatCount(), 1);
  EXPECT_EQ(category->SubCats[0].Id, "681");
  EXPECT_EQ(category->SubCats[0].Name, "Photographie <num\xE9rique>");
  ASSERT_EQ(category->GroupCount(), 3);
  TFlickrGroup& cal = category->Groups[0];
  TFlickrGroup& alt = category->Groups[1];
  EXPECT_EQ(cal.Id, "34955637532@N01");
  EXPECT_EQ(cal.GetName(), "Cal's Public Test Group");
  EXPECT_EQ(cal.Members, 13);
  EXPECT_EQ(TakeMethods(), kNone);

  // This group has no name in the browse answer, so GetName sends groups.getInfo, which also fills
  // members, privacy, online, chat id and chat count. The second GetName costs nothing.
  EXPECT_EQ(alt.Id, kAltGroup);
  EXPECT_EQ(alt.Name, NotLoaded);
  EXPECT_EQ(alt.GetName(), "\xC9ric's \"Alt\" Group");
  EXPECT_EQ(TakeOwnCalls(), (TCalls{{"flickr.groups.getInfo", {{"group_id", kAltGroup}}}}));
  EXPECT_EQ(alt.Members, 3);
  EXPECT_EQ(alt.Privacy, "1");
  EXPECT_EQ(alt.Online, 0);
  EXPECT_EQ(alt.ChatId, "34158032588@N01");
  EXPECT_EQ(alt.ChatCount, 2);
  EXPECT_EQ(alt.GetName(), "\xC9ric's \"Alt\" Group");
  EXPECT_EQ(TakeMethods(), kNone);
}

// A service error would mean the request had gone out. The expected refusal is a plain Exception,
// and Calls(), not TakeCalls(), is checked so a request to any endpoint would fail the test.
TEST_F(FamiliesE2E, BrowseWithoutALevelIsRefusedBeforeAnyRequest) {
  try {
    client->GroupsBrowse(kArtCategory);
    FAIL() << "no exception";
  } catch (const EFlickrError&) {
    FAIL() << "refused by the service instead of before sending";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not enough permissions to run flickr.groups.browse (read required)");
  }
  EXPECT_TRUE(sandbox.Calls().empty());
}

// One client operation, called with arguments the data set knows.
struct TOperation {
  const char* Name;
  const char* Method;
  std::function<void(TFlickr&)> Run;
};

void PrintTo(const TOperation& c, std::ostream* os) {
  *os << c.Name;
}

// Every operation but GroupsBrowse, which needs a level.
const std::vector<TOperation> kOptionalOperations = {
    {"PeopleFindByEmail", "flickr.people.findByEmail",
     [](TFlickr& c) { c.PeopleFindByEmail(kNoeEmail); }},
    {"PeopleGetInfo", "flickr.people.getInfo",
     [](TFlickr& c) {
       TFlickrPeople people(&c);
       people.Nsid = kNoe;
       c.PeopleGetInfo(people);
     }},
    {"ContactsGetPublicList", "flickr.contacts.getPublicList",
     [](TFlickr& c) { c.ContactsGetPublicList(kLea); }},
    {"TagsGetListUser", "flickr.tags.getListUser", [](TFlickr& c) { c.TagsGetListUser(kLea); }},
    {"PhotosSearch", "flickr.photos.search",
     [](TFlickr& c) { c.PhotosSearch(kLea, "", "", "", "", "", "", "", "", "", -1, -1, -1); }},
    {"PhotosGetInfo", "flickr.photos.getInfo",
     [](TFlickr& c) {
       TFlickrPhoto photo(&c);
       photo.Id = kNight;
       c.PhotosGetInfo(photo);
     }},
    {"PhotosetsGetList", "flickr.photosets.getList", [](TFlickr& c) { c.PhotosetsGetList(kLea); }},
    {"PhotosetsGetInfo", "flickr.photosets.getInfo",
     [](TFlickr& c) {
       TFlickrPhotoset set(&c);
       set.Id = kSummerSet;
       c.PhotosetsGetInfo(set);
     }},
    {"PhotosetsGetPhotos", "flickr.photosets.getPhotos",
     [](TFlickr& c) { c.PhotosetsGetPhotos(kSummerSet); }},
    {"GroupsGetInfo", "flickr.groups.getInfo",
     [](TFlickr& c) {
       TFlickrGroup group(&c);
       group.Id = kAltGroup;
       c.GroupsGetInfo(group);
     }},
};

const std::vector<TOperation> kAllOperations = [] {
  std::vector<TOperation> all = kOptionalOperations;
  // The browse is given an empty category and is used only in the WithALevel suite.
  all.push_back({"GroupsBrowse", "flickr.groups.browse", [](TFlickr& c) { c.GroupsBrowse(""); }});
  return all;
}();

class OperationTest : public FamiliesE2E, public ::testing::WithParamInterface<TOperation> {};
class WithoutALevel : public OperationTest {};
class WithALevel : public OperationTest {};

// With a token but empty Perms, every optional operation goes out unsigned and without auth_token.
TEST_P(WithoutALevel, GoesOutUnsignedAndWithoutTheToken) {
  const TOperation& op = GetParam();
  client->Token = "a token held without a level";
  ASSERT_NO_THROW(op.Run(*client));
  const auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Method, op.Method);
  EXPECT_FALSE(calls[0].Signed);
  EXPECT_FALSE(Carries(calls[0], "auth_token"));
}

// After LogIn at read level, each operation is signed and carries auth_token.
TEST_P(WithALevel, GoesOutSignedWithTheToken) {
  const TOperation& op = GetParam();
  LogIn();
  ASSERT_NO_THROW(op.Run(*client));
  const auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Method, op.Method);
  EXPECT_TRUE(calls[0].Signed);
  EXPECT_TRUE(Carries(calls[0], "auth_token"));
}

const auto kOperationName = [](const auto& info) { return std::string(info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Operations, WithoutALevel, ::testing::ValuesIn(kOptionalOperations),
                         kOperationName);
INSTANTIATE_TEST_SUITE_P(Operations, WithALevel, ::testing::ValuesIn(kAllOperations),
                         kOperationName);

// Operations that create their result, for arguments the service does not know.
struct TUnknownCase {
  const char* Name;
  std::function<void(TFlickr&)> Run;
  const char* Message;
};

void PrintTo(const TUnknownCase& c, std::ostream* os) {
  *os << c.Name;
}

class UnknownArgument : public FamiliesE2E, public ::testing::WithParamInterface<TUnknownCase> {};

// The service error's what() is "code=message", and LastError.Response keeps the raw reply.
TEST_P(UnknownArgument, RaisesTheServiceErrorAndReturnsNothing) {
  LogIn();
  try {
    GetParam().Run(*client);
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    EXPECT_STREQ(e.what(), GetParam().Message);
  }
  EXPECT_FALSE(client->LastError.Response.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UnknownArgument,
    ::testing::Values(
        TUnknownCase{"PeopleFindByEmail",
                     [](TFlickr& c) { c.PeopleFindByEmail("nobody@nowhere.invalid"); },
                     "1=User not found"},
        TUnknownCase{"ContactsGetPublicList", [](TFlickr& c) { c.ContactsGetPublicList("0@N00"); },
                     "1=User not found"},
        TUnknownCase{"TagsGetListUser", [](TFlickr& c) { c.TagsGetListUser("0@N00"); },
                     "1=User not found"},
        TUnknownCase{"PhotosetsGetList", [](TFlickr& c) { c.PhotosetsGetList("0@N00"); },
                     "1=User not found"},
        TUnknownCase{"PhotosetsGetPhotos", [](TFlickr& c) { c.PhotosetsGetPhotos("0"); },
                     "1=Photoset not found"},
        TUnknownCase{"GroupsBrowse", [](TFlickr& c) { c.GroupsBrowse("999999"); },
                     "1=Category not found"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Nsid is changed to an id the sandbox does not know. Each getter then throws and leaves its field
// as before: RealName stays NotLoaded, UserName keeps its value, and the list pointers stay null.
// The photo and group behave the same way.
TEST_F(FamiliesE2E, FailedInfoCallLeavesTheObjectAsItWas) {
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  lea->Nsid = "0@N00";
  EXPECT_THROW(lea->GetRealName(), EFlickrError);
  EXPECT_EQ(lea->RealName, NotLoaded);
  EXPECT_EQ(lea->UserName, kLeaName);
  EXPECT_THROW(lea->GetContacts(), EFlickrError);
  EXPECT_EQ(lea->Contacts, nullptr);
  EXPECT_THROW(lea->GetTags(), EFlickrError);
  EXPECT_EQ(lea->Tags, nullptr);
  EXPECT_THROW(lea->GetPhotosets(), EFlickrError);
  EXPECT_EQ(lea->Photosets, nullptr);

  TFlickrPhoto photo(client.get());
  photo.Id = "0";
  EXPECT_THROW(photo.GetTitle(), EFlickrError);
  EXPECT_EQ(photo.Title, NotLoaded);
  EXPECT_EQ(photo.Notes, nullptr);

  TFlickrGroup group(client.get());
  group.Id = "0@N00";
  EXPECT_THROW(group.GetName(), EFlickrError);
  EXPECT_EQ(group.Name, NotLoaded);
}

// A 503 on getPhotos reaches the caller as the HTTP protocol exception with that code, not as a
// service error. Photos stays null, and the next GetPhotos fetches again and gets the three
// photos, so the failed attempt cached nothing.
TEST_F(FamiliesE2E, TransferFaultPassesUnchangedAndLeavesNothing) {
  sandbox::TFault fault;
  fault.Kind = sandbox::TFault::TKind::Status;
  fault.Status = 503;
  fault.Body = "busy";
  fault.Method = "flickr.photosets.getPhotos";
  sandbox.AddFault(fault);
  auto lea = client->PeopleFindByEmail(sandbox.SampleEmail());
  TFlickrPhotoset& summer = lea->GetPhotosets().Photosets(0);
  try {
    summer.GetPhotos();
    FAIL() << "no exception";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 503);
  }
  EXPECT_EQ(summer.Photos, nullptr);
  EXPECT_EQ(summer.GetPhotos().Count(), 3);
}

}  // namespace
}  // namespace corvane
