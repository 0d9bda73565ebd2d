// The REST endpoint against the default data set: each method's answer, and
// each check's failure answer.
#include <gtest/gtest.h>

#include <regex>

#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

// In the default data kLea owns photos, contacts, tags and sets, while kNobody exists but owns
// none of them. kReadToken is a read-permission token of kLea, as the CheckTokenUnsigned case
// shows.
constexpr const char* kLea = "49503187524@N01";
constexpr const char* kNobody = "61728394051@N02";
constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";

// One sandbox with the default data is shared by the suite. Tests that change data, such as the
// private-photo test, build their own sandbox instead.
class RestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = new TSandbox(); }
  static void TearDownTestSuite() { delete sandbox_; }
  static TSandbox* sandbox_;
};
TSandbox* RestTest::sandbox_ = nullptr;

// The parameters the client sends for a search: all thirteen, empty when not given.
TPairs Search(const std::string& user, const std::string& tags, const std::string& text,
              const std::string& perPage = "", const std::string& page = "",
              const std::string& sort = "") {
  // Unused criteria are sent as empty values, not left out. The endpoint must treat an empty value
  // as absent; SearchWithoutCriteria relies on this and gets error 3 when all thirteen are empty.
  return {{"user_id", user},      {"tags", tags},          {"tag_mode", ""},
          {"text", text},         {"min_upload_date", ""}, {"max_upload_date", ""},
          {"min_taken_date", ""}, {"max_taken_date", ""},  {"license", ""},
          {"extras", ""},         {"per_page", perPage},   {"page", page},
          {"sort", sort}};
}

// Fragments must appear in order, each found after the end of the previous one. Absent fragments
// must not appear anywhere in the answer.
struct TAnswerCase {
  const char* Name;
  TCall Call;
  std::vector<std::string> Fragments;  // in this order in the answer
  std::vector<std::string> Absent = {};
};

class RestAnswerTest : public RestTest, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(RestAnswerTest, AnswersWithTheDocumentedElements) {
  const auto& c = GetParam();
  const std::string answer = Rest(*sandbox_, c.Call);
  // rfind with position 0 only looks for a match at the start, so a result of 0 means the answer
  // begins with the XML declaration and the ok rsp.
  ASSERT_EQ(answer.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n", 0), 0u)
      << answer;
  // The header assertion above guarantees the answer is longer than seven characters, so this
  // substr cannot throw out_of_range.
  EXPECT_EQ(answer.substr(answer.size() - 7), "</rsp>\n");
  std::size_t at = 0;
  for (const auto& fragment : c.Fragments) {
    const auto found = answer.find(fragment, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << fragment << "\n"
                                        << answer;
    at = found + fragment.size();
  }
  for (const auto& fragment : c.Absent)
    EXPECT_EQ(answer.find(fragment), std::string::npos) << fragment;
}

// Each case's Name becomes its test name, so names must be unique and contain only letters and
// digits. Taken together, the cases show that email lookup ignores letter case and that text is
// escaped as &quot;, &amp;, &lt;, &gt; and &#39;. Empty lists close themselves with pages="0". An
// empty user_id with a token means the token's user. Search lists newest first by default, 100 per
// page. Permissions, and cancreate="1", appear only for the owner.
INSTANTIATE_TEST_SUITE_P(
    DefaultData, RestAnswerTest,
    ::testing::Values(
        TAnswerCase{
            "FindByEmail",
            {"flickr.people.findByEmail", {{"find_email", "LEA.Martin@example.com"}}},
            {"\n\t<user "
             "nsid=\"49503187524@N01\">\n\t\t<username>léa.martin</username>\n\t</user>\n"}},
        TAnswerCase{
            "PersonWithEverything",
            {"flickr.people.getInfo", {{"user_id", kLea}}},
            {"\t<person nsid=\"49503187524@N01\" isadmin=\"0\" ispro=\"1\" iconserver=\"1234\">\n",
             "\t\t<username>léa.martin</username>\n",
             "\t\t<realname>Léa &quot;Lou&quot; Martin</realname>\n",
             "\t\t<location>Saint-Étienne &amp; Lyon &lt;France&gt;</location>\n",
             "\t\t<photos>\n\t\t\t<firstdate>1104537600</firstdate>\n"
             "\t\t\t<firstdatetaken>2004-12-31 18:45:00</firstdatetaken>\n"
             "\t\t\t<count>4</count>\n\t\t</photos>\n"}},
        TAnswerCase{"PersonWithNothing",
                    {"flickr.people.getInfo", {{"user_id", kNobody}}},
                    {"<location />", "<firstdate />", "<count>0</count>"}},
        TAnswerCase{"Contacts",
                    {"flickr.contacts.getPublicList", {{"user_id", kLea}}},
                    {"\t<contacts page=\"1\" pages=\"1\" perpage=\"1000\" total=\"3\">\n",
                     "\t\t<contact nsid=\"73829104857@N03\" username=\"ana_souza\" "
                     "iconserver=\"77\" ignored=\"0\" />\n",
                     "nsid=\"84930215968@N04\"", "nsid=\"61728394051@N02\""}},
        TAnswerCase{"NoContacts",
                    {"flickr.contacts.getPublicList", {{"user_id", kNobody}}},
                    {"\t<contacts page=\"1\" pages=\"0\" perpage=\"1000\" total=\"0\" />\n"}},
        TAnswerCase{
            "Tags",
            {"flickr.tags.getListUser", {{"user_id", kLea}}},
            {"\t<who id=\"49503187524@N01\">\n\t\t<tags>\n\t\t\t<tag>bluehour</tag>\n"
             "\t\t\t<tag>café</tag>\n\t\t\t<tag>lyon</tag>\n\t\t\t<tag>market</tag>\n"
             "\t\t\t<tag>night</tag>\n\t\t\t<tag>pontrivière</tag>\n\t\t</tags>\n\t</who>\n"}},
        TAnswerCase{"OwnTags",
                    {"flickr.tags.getListUser", {{"user_id", ""}}, TSigning::Good, kReadToken},
                    {"\t<who id=\"49503187524@N01\">\n", "<tag>bluehour</tag>"}},
        TAnswerCase{"NoTags",
                    {"flickr.tags.getListUser", {{"user_id", kNobody}}},
                    {"\t<who id=\"61728394051@N02\">\n\t\t<tags />\n\t</who>\n"}},
        TAnswerCase{
            "SearchByUser",
            {"flickr.photos.search", Search(kLea, "", "")},
            {"\t<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"4\">\n",
             "\t\t<photo id=\"52871634091457204\" owner=\"49503187524@N01\" secret=\"77e2a90c31\" "
             "server=\"3062\" title=\"Night &amp; Day\" ispublic=\"1\" isfriend=\"0\" "
             "isfamily=\"0\" />\n",
             "\t\t<photo id=\"52871634091457203\" owner=\"49503187524@N01\" secret=\"c41d9e0f7b\" "
             "server=\"3061\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n",
             "id=\"52871634091457202\"", "title=\"Pont &amp; rivière &lt;au soir&gt;\""}},
        TAnswerCase{"SearchSecondPageOldestFirst",
                    {"flickr.photos.search", Search(kLea, "", "", "2", "2", "date-posted-asc")},
                    {"<photos page=\"2\" pages=\"2\" perpage=\"2\" total=\"4\">",
                     "id=\"52871634091457203\"", "id=\"52871634091457204\""},
                    {"id=\"52871634091457201\"", "id=\"52871634091457202\""}},
        TAnswerCase{"SearchByTagAcrossUsers",
                    {"flickr.photos.search", Search("", "night", "", "", "", "date-taken-desc")},
                    {"total=\"2\"", "id=\"52871634091457204\"", "id=\"52871634091457301\""}},
        TAnswerCase{"SearchByText",
                    {"flickr.photos.search", Search("", "", "CAFÉ")},
                    {"total=\"1\"", "id=\"52871634091457202\""}},
        TAnswerCase{"SearchWithoutMatch",
                    {"flickr.photos.search", Search(kNobody, "", "")},
                    {"\t<photos page=\"1\" pages=\"0\" perpage=\"100\" total=\"0\" />\n"}},
        TAnswerCase{
            "PhotoForAnyone",
            {"flickr.photos.getInfo", {{"photo_id", "52871634091457201"}, {"secret", ""}}},
            {"\t<photo id=\"52871634091457201\" secret=\"9f3c27a1be\" server=\"3059\" "
             "isfavorite=\"0\" "
             "license=\"3\" rotation=\"0\">\n",
             "\t\t<owner nsid=\"49503187524@N01\" username=\"léa.martin\" realname=\"Léa "
             "&quot;Lou&quot; "
             "Martin\" location=\"Saint-Étienne &amp; Lyon &lt;France&gt;\" />\n",
             "\t\t<title>Pont &amp; rivière &lt;au soir&gt;</title>\n",
             "\t\t<description>Quais du Rhône at dusk, the &quot;blue hour&quot;.</description>\n",
             "\t\t<visibility ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n",
             "\t\t<dates posted=\"1121439600\" taken=\"2005-07-14 22:10:05\" "
             "takengranularity=\"0\" "
             "lastupdate=\"1121526000\" />\n",
             "\t\t<editability cancomment=\"1\" canaddmeta=\"1\" />\n",
             "\t\t<comments>2</comments>\n",
             "\t\t<notes>\n\t\t\t<note id=\"72157600000000313\" author=\"73829104857@N03\" "
             "authorname=\"ana_souza\" x=\"10\" y=\"20\" w=\"50\" h=\"40\">Le pont «Lafayette» "
             "&amp; ses "
             "lumières</note>\n",
             "\t\t<tags>\n\t\t\t<tag id=\"1234-52871634091457201-101\" author=\"49503187524@N01\" "
             "raw=\"Pont &amp; rivière\">pontrivière</tag>\n",
             "\t\t<urls>\n\t\t\t<url type=\"photopage\">http://www.flickr.com/photos/lea_martin/"
             "52871634091457201/</url>\n\t\t</urls>\n\t</photo>\n"},
            {"<permissions"}},
        TAnswerCase{"PhotoForItsOwner",
                    {"flickr.photos.getInfo",
                     {{"photo_id", "52871634091457203"}},
                     TSigning::Good,
                     kReadToken},
                    {"<title>Marché d&#39;Alès</title>",
                     "\t\t<permissions permcomment=\"3\" permaddmeta=\"2\" />\n", "\t\t<notes />\n",
                     "\t\t<urls />\n"}},
        TAnswerCase{
            "Photosets",
            {"flickr.photosets.getList", {{"user_id", kLea}}},
            {"\t<photosets cancreate=\"0\">\n",
             "\t\t<photoset id=\"72157600000000011\" primary=\"52871634091457201\" "
             "secret=\"9f3c27a1be\" "
             "server=\"3059\" photos=\"3\" date_create=\"1121439600\" date_update=\"1121526000\">\n"
             "\t\t\t<title>Lyon &amp; around</title>\n"
             "\t\t\t<description>Summer «été» 2005, "
             "&quot;home&quot;.</description>\n\t\t</photoset>\n",
             "\t\t<photoset id=\"72157600000000022\" primary=\"\" photos=\"0\" "
             "date_create=\"1122000000\" date_update=\"1122000000\">\n"
             "\t\t\t<description />\n\t\t</photoset>\n"}},
        TAnswerCase{"OwnPhotosets",
                    {"flickr.photosets.getList", {{"user_id", ""}}, TSigning::Good, kReadToken},
                    {"<photosets cancreate=\"1\">", "id=\"72157600000000011\""}},
        TAnswerCase{"NoPhotosets",
                    {"flickr.photosets.getList", {{"user_id", kNobody}}},
                    {"\t<photosets cancreate=\"0\" />\n"}},
        TAnswerCase{
            "Photoset",
            {"flickr.photosets.getInfo", {{"photoset_id", "72157600000000022"}}},
            {"\t<photoset id=\"72157600000000022\" owner=\"49503187524@N01\" primary=\"\" "
             "photos=\"0\" "
             "url=\"http://www.flickr.com/photos/lea_martin/sets/72157600000000022/\" "
             "date_create=\"1122000000\" date_update=\"1122000000\">\n"
             "\t\t<title>Empty &lt;for now&gt;</title>\n\t\t<description />\n\t</photoset>\n"}},
        TAnswerCase{
            "PhotosetPhotos",
            {"flickr.photosets.getPhotos", {{"photoset_id", "72157600000000011"}}},
            {"\t<photoset id=\"72157600000000011\" primary=\"52871634091457201\" page=\"1\" "
             "perpage=\"500\" pages=\"1\" total=\"3\">\n",
             "\t\t<photo id=\"52871634091457201\" secret=\"9f3c27a1be\" server=\"3059\" "
             "title=\"Pont &amp; rivière &lt;au soir&gt;\" isprimary=\"1\" />\n",
             "\t\t<photo id=\"52871634091457202\" secret=\"0b8e61d2aa\" server=\"3060\" "
             "isprimary=\"0\" />\n",
             "\t\t<photo id=\"52871634091457204\""}},
        TAnswerCase{"EmptyPhotoset",
                    {"flickr.photosets.getPhotos", {{"photoset_id", "72157600000000022"}}},
                    {"total=\"0\" />\n"}},
        TAnswerCase{
            "TopCategory",
            {"flickr.groups.browse", {{"cat_id", ""}}, TSigning::Good, kReadToken},
            {"\t<category name=\"/\" path=\"\" pathids=\"\">\n",
             "\t\t<subcat id=\"68\" name=\"Art &amp; Design\" count=\"3\" />\n",
             "\t\t<subcat id=\"71\" name=\"Régions\" count=\"1\" />\n",
             "\t\t<group nsid=\"34427465497@N01\" name=\"GNEverybody\" members=\"69\" online=\"3\" "
             "chatnsid=\"34427465498@N01\" inchat=\"0\" />\n\t</category>\n"}},
        TAnswerCase{
            "CategoryWithAnUnnamedGroup",
            {"flickr.groups.browse", {{"cat_id", "68"}}, TSigning::Good, kReadToken},
            {"<category name=\"Art &amp; Design\" path=\"/Art &amp; Design\" pathids=\"/68\">",
             "<subcat id=\"681\" name=\"Photographie &lt;numérique&gt;\" count=\"0\" />",
             "name=\"Cal&#39;s Public Test Group\"",
             "\t\t<group nsid=\"34158032587@N01\" members=\"3\" online=\"0\" "
             "chatnsid=\"34158032588@N01\" "
             "inchat=\"2\" />\n",
             "nsid=\"51035734193@N01\""}},
        TAnswerCase{"EmptyCategory",
                    {"flickr.groups.browse", {{"cat_id", "681"}}, TSigning::Good, kReadToken},
                    {"\t<category name=\"Photographie &lt;numérique&gt;\" path=\"/Art &amp; "
                     "Design/Photographie "
                     "&lt;numérique&gt;\" pathids=\"/68/681\" />\n"}},
        TAnswerCase{
            "Group",
            {"flickr.groups.getInfo", {{"group_id", "34158032587@N01"}}},
            {"\t<group id=\"34158032587@N01\">\n\t\t<name>Éric&#39;s &quot;Alt&quot; "
             "Group</name>\n",
             "\t\t<members>3</members>\n\t\t<online>0</online>\n\t\t<privacy>1</privacy>\n"
             "\t\t<chatid>34158032588@N01</chatid>\n\t\t<chatcount>2</chatcount>\n\t</group>\n"}},
        TAnswerCase{"CheckTokenUnsigned",
                    {"flickr.auth.checkToken", {{"auth_token", kReadToken}}},
                    {"\t<auth>\n\t\t<token>72157600000000001-5f1c3b6a9d2e4780</"
                     "token>\n\t\t<perms>read</perms>\n"
                     "\t\t<user nsid=\"49503187524@N01\" username=\"léa.martin\" fullname=\"Léa "
                     "&quot;Lou&quot; "
                     "Martin\" />\n\t</auth>\n"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// flickr.test.*, the calls that clients and tutorials use to check a login.
TEST_F(RestTest, TestMethodsEchoTheCallAndNameTheCaller) {
  // The whole answer is compared, so any extra element or different whitespace fails the test.
  constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n";
  // The echo repeats the method, the api_key and foo with its '&' escaped. The parameter named "a
  // b" is not echoed, since its name cannot be an element name.
  EXPECT_EQ(Rest(*sandbox_, {"flickr.test.echo", {{"foo", "a & b"}, {"a b", "no element"}}}),
            std::string(kHead) + "\t<method>flickr.test.echo</method>\n\t<api_key>" +
                sandbox_->ApiKey() + "</api_key>\n\t<foo>a &amp; b</foo>\n</rsp>\n");
  EXPECT_EQ(Rest(*sandbox_, {"flickr.test.login", {}, TSigning::Good, kReadToken}),
            std::string(kHead) + "\t<user id=\"" + kLea +
                "\">\n\t\t<username>léa.martin</username>\n\t</user>\n</rsp>\n");
  EXPECT_EQ(Rest(*sandbox_, {"flickr.test.null", {}, TSigning::Good, kReadToken}),
            std::string(kHead) + "</rsp>\n");

  // Both need a login with at least read permission, signed.
  for (const char* method : {"flickr.test.login", "flickr.test.null"}) {
    SCOPED_TRACE(method);
    // The three failures show the order of the checks: an unsigned call gets 97, a signed call
    // without a token gets 99, and a signed call with an unknown token gets 98.
    EXPECT_EQ(ErrorOf(Rest(*sandbox_, {method})).first, "97");
    EXPECT_EQ(ErrorOf(Rest(*sandbox_, {method, {}, TSigning::Good})).first, "99");
    EXPECT_EQ(ErrorOf(Rest(*sandbox_, {method, {}, TSigning::Good, "1-2"})).first, "98");
  }
}

TEST_F(RestTest, GetFrobAnswersANewFrobEachTime) {
  const std::string first = Rest(*sandbox_, {"flickr.auth.getFrob", {}, TSigning::Good});
  const std::string second = Rest(*sandbox_, {"flickr.auth.getFrob", {}, TSigning::Good});
  // The frob is a run of digits, a dash and sixteen lower-case hex digits. Two calls must give
  // different frobs.
  EXPECT_TRUE(std::regex_search(first, std::regex("\n\t<frob>[0-9]+-[0-9a-f]{16}</frob>\n")))
      << first;
  EXPECT_NE(ElementText(first, "frob"), ElementText(second, "frob"));
}

// A failure is a fail rsp holding one self-closed err element with its code and message.
TEST_F(RestTest, FailureAnswerHasTheDocumentedForm) {
  EXPECT_EQ(Rest(*sandbox_, {"flickr.people.getInfo", {{"user_id", "nobody@N00"}}}),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n"
            "\t<err code=\"1\" msg=\"User not found\" />\n</rsp>\n");
}

struct TCheckCase {
  const char* Name;
  TCall Call;
  std::string Code;
  std::string Msg;
};

class RestCheckTest : public RestTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(RestCheckTest, FailsWithTheDocumentedCode) {
  const auto& c = GetParam();
  // ErrorOf splits a fail answer into its code and message; RestCheckTest compares both.
  const auto [code, msg] = ErrorOf(Rest(*sandbox_, c.Call));
  EXPECT_EQ(code, c.Code);
  EXPECT_EQ(msg, c.Msg);
}

// kOtherKey is a key the sandbox knows, since TokenOfAnotherApplication gets 98 and not 100. A
// token issued to kReadToken's key is refused under it.
const std::string kOtherKey = "91900523bf8e7e82b765cf395f29afd9";

// The cases fix the order of the checks. An unknown key "0123" wins over a bad signature and an
// unknown method (100), and a bad signature wins over an unknown method (96). A token sent without
// a signature gives 97. An empty user_id without a token gives "User not found".
INSTANTIATE_TEST_SUITE_P(
    Checks, RestCheckTest,
    ::testing::Values(
        TCheckCase{"UnknownKey",
                   {"flickr.people.getInfo", {}, TSigning::None, "", "0123"},
                   "100",
                   "Invalid API Key (Key not found)"},
        TCheckCase{"KeyComesBeforeMethod",
                   {"flickr.nope", {}, TSigning::Bad, "", "0123"},
                   "100",
                   "Invalid API Key (Key not found)"},
        TCheckCase{"GetFrobUnsigned", {"flickr.auth.getFrob"}, "97", "Missing signature"},
        TCheckCase{"GetTokenUnsigned",
                   {"flickr.auth.getToken", {{"frob", "1"}}},
                   "97",
                   "Missing signature"},
        TCheckCase{"TokenUnsigned",
                   {"flickr.people.getInfo", {{"user_id", kLea}}, TSigning::None, kReadToken},
                   "97",
                   "Missing signature"},
        TCheckCase{"BrowseUnsigned",
                   {"flickr.groups.browse", {{"cat_id", ""}}},
                   "97",
                   "Missing signature"},
        TCheckCase{"WrongSignature",
                   {"flickr.auth.getFrob", {}, TSigning::Bad},
                   "96",
                   "Invalid signature"},
        TCheckCase{"SignatureComesBeforeMethod",
                   {"flickr.nope", {}, TSigning::Bad},
                   "96",
                   "Invalid signature"},
        TCheckCase{"UnknownToken",
                   {"flickr.people.getInfo", {{"user_id", kLea}}, TSigning::Good, "123-abc"},
                   "98",
                   "Invalid auth token"},
        TCheckCase{
            "TokenOfAnotherApplication",
            {"flickr.auth.checkToken", {{"auth_token", kReadToken}}, TSigning::None, "", kOtherKey},
            "98",
            "Invalid auth token"},
        TCheckCase{"CheckUnknownToken",
                   {"flickr.auth.checkToken", {{"auth_token", "123-abc"}}},
                   "98",
                   "Invalid auth token"},
        TCheckCase{"BrowseWithoutToken",
                   {"flickr.groups.browse", {{"cat_id", ""}}, TSigning::Good},
                   "99",
                   "Insufficient permissions"},
        TCheckCase{"UnknownMethod",
                   {"flickr.photos.delete", {}, TSigning::Good},
                   "112",
                   "Method \"flickr.photos.delete\" not found"},
        TCheckCase{"NoMethod", {""}, "112", "Method \"\" not found"},
        TCheckCase{"UnknownFrob",
                   {"flickr.auth.getToken", {{"frob", "1-2"}}, TSigning::Good},
                   "108",
                   "Invalid frob"},
        TCheckCase{"UnknownEmail",
                   {"flickr.people.findByEmail", {{"find_email", "x@example.com"}}},
                   "1",
                   "User not found"},
        TCheckCase{"ContactsOfUnknownUser",
                   {"flickr.contacts.getPublicList", {{"user_id", "x"}}},
                   "1",
                   "User not found"},
        TCheckCase{
            "TagsOfNobody", {"flickr.tags.getListUser", {{"user_id", ""}}}, "1", "User not found"},
        TCheckCase{"SetsOfUnknownUser",
                   {"flickr.photosets.getList", {{"user_id", "x"}}},
                   "1",
                   "User not found"},
        TCheckCase{
            "UnknownPhoto", {"flickr.photos.getInfo", {{"photo_id", "1"}}}, "1", "Photo not found"},
        TCheckCase{"SearchOfUnknownUser",
                   {"flickr.photos.search", Search("x@N00", "", "")},
                   "2",
                   "Unknown user"},
        TCheckCase{"SearchWithoutCriteria",
                   {"flickr.photos.search", Search("", "", "")},
                   "3",
                   "Parameterless searches have been disabled"},
        TCheckCase{"UnknownPhotoset",
                   {"flickr.photosets.getInfo", {{"photoset_id", "1"}}},
                   "1",
                   "Photoset not found"},
        TCheckCase{"PhotosOfUnknownPhotoset",
                   {"flickr.photosets.getPhotos", {{"photoset_id", "1"}}},
                   "1",
                   "Photoset not found"},
        TCheckCase{"UnknownCategory",
                   {"flickr.groups.browse", {{"cat_id", "999"}}, TSigning::Good, kReadToken},
                   "1",
                   "Category not found"},
        TCheckCase{"UnknownGroup",
                   {"flickr.groups.getInfo", {{"group_id", "1@N01"}}},
                   "1",
                   "Group not found"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RestTest, AcceptsSignedParametersFromAFormBodyWithPlusForBlank) {
  const std::string key = sandbox_->ApiKey();
  // The signature covers the decoded value "night & day". The request splits method and api_key
  // into the query and text and api_sig into the body, so the endpoint must merge both and decode
  // '+', %26 and %20 before checking the signature.
  const std::string signature =
      Sign(sandbox_->SharedSecret(),
           {{"method", "flickr.photos.search"}, {"api_key", key}, {"text", "night & day"}});
  const auto answer =
      PostBody(*sandbox_, "/services/rest/?method=flickr.photos.search&api_key=" + key,
               "text=night+%26%20day&api_sig=" + signature, "application/x-www-form-urlencoded");
  EXPECT_NE(answer.Body.find("total=\"1\""), std::string::npos) << answer.Body;
}

// Every paged method: a middle page, and page numbers whose first entry would
// not fit in 32 bits, which must answer an empty page rather than overflow.
TEST_F(RestTest, PagesHoldTheirShareAndNothingPastTheEnd) {
  // The index of the first entry on page far is (far-1)*per_page. With per_page 1000 that is
  // 999999998000, far above 4294967295, which is why these cases must answer an empty page rather
  // than overflow.
  const std::string far = "999999999";
  const auto contacts = [](const std::string& perPage, const std::string& page) {
    return TCall{"flickr.contacts.getPublicList",
                 {{"user_id", kLea}, {"per_page", perPage}, {"page", page}}};
  };
  const auto setPhotos = [](const std::string& perPage, const std::string& page) {
    return TCall{"flickr.photosets.getPhotos",
                 {{"photoset_id", "72157600000000011"}, {"per_page", perPage}, {"page", page}}};
  };
  // The middle-page cases each leave one entry: 3 contacts at 2 per page, 4 photos at 3 per page,
  // and 3 set photos at 2 per page. On the far page, pages still counts from the total while the
  // list itself is empty.
  const struct {
    TCall Call;
    std::string Open;
    std::size_t Entries;
  } cases[] = {
      {contacts("2", "2"), "<contacts page=\"2\" pages=\"2\" perpage=\"2\" total=\"3\">", 1},
      {contacts("1000", far),
       "<contacts page=\"" + far + "\" pages=\"1\" perpage=\"1000\" total=\"3\" />", 0},
      {{"flickr.photos.search", Search(kLea, "", "", "3", "2")},
       "<photos page=\"2\" pages=\"2\" perpage=\"3\" total=\"4\">",
       1},
      {{"flickr.photos.search", Search(kLea, "", "", "500", far)},
       "<photos page=\"" + far + "\" pages=\"1\" perpage=\"500\" total=\"4\" />",
       0},
      {setPhotos("2", "2"), "page=\"2\" perpage=\"2\" pages=\"2\" total=\"3\">", 1},
      {setPhotos("500", far), "page=\"" + far + "\" perpage=\"500\" pages=\"1\" total=\"3\" />", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Open);
    const std::string answer = Rest(*sandbox_, c.Call);
    EXPECT_NE(answer.find(c.Open), std::string::npos) << answer;
    std::size_t entries = 0;
    // The trailing blank keeps "<contacts " and "<photos " out of the count, as well as
    // "<photoset", whose next character is 's'.
    for (const std::string tag : {"<contact ", "<photo "}) {
      // Searching from at+1 moves past the current match, so each tag is counted once.
      for (auto at = answer.find(tag); at != std::string::npos; at = answer.find(tag, at + 1)) {
        ++entries;
      }
    }
    EXPECT_EQ(entries, c.Entries) << answer;
  }
}

TEST_F(RestTest, PrivatePhotosShowOnlyToTheirOwner) {
  // The patch makes the first photo in the data private. The test uses its own sandbox, so the
  // shared suite sandbox keeps the default data.
  const TDataFile data(R"([{"op": "replace", "path": "/photos/0/ispublic", "value": "0"}])");
  TSandbox sandbox({.DataFile = data.Path()});
  const std::string photo = "52871634091457201";
  const TCall anonymous{"flickr.photos.getInfo", {{"photo_id", photo}}};
  // An anonymous caller gets "not found", error 1, rather than a permission error. An empty first
  // element from ErrorOf below means the call succeeded.
  EXPECT_EQ(ErrorOf(Rest(sandbox, anonymous)).first, "1");
  TCall withSecret = anonymous;
  withSecret.Params.emplace_back("secret", "9f3c27a1be");
  EXPECT_EQ(ErrorOf(Rest(sandbox, withSecret)).first, "");
  TCall owner = anonymous;
  owner.Signing = TSigning::Good;
  owner.Token = kReadToken;
  EXPECT_EQ(ErrorOf(Rest(sandbox, owner)).first, "");

  const auto search = [&](TSigning signing, const std::string& token) {
    return Rest(sandbox, {"flickr.photos.search", Search(kLea, "", ""), signing, token});
  };
  // Search leaves out the private photo for anonymous callers, giving 3 of kLea's photos, while
  // the owner's signed read token sees all 4.
  EXPECT_NE(search(TSigning::None, "").find("total=\"3\""), std::string::npos);
  EXPECT_NE(search(TSigning::Good, kReadToken).find("total=\"4\""), std::string::npos);
}

}  // namespace
}  // namespace corvane::sandbox::testing
