// The media host and what a backup asks of the sandbox: ranges, video
// files, getSizes, the search's reach, private photos, the control
// requests, faults on the media host and a generated account.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

// kLea owns the default data's photos and the generated ones; kAna is a second user.
constexpr const char* kLea = "49503187524@N01";
constexpr const char* kAna = "73829104857@N03";
// Calls signed with this token see kLea's private photos, as the visibility test shows.
constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";
// The default data's photos of the first user, beside the generated ones.
constexpr int kDataPhotos = 4;
// Every extra OwnSearch asks for. The search test checks them attribute by attribute.
constexpr const char* kAllExtras =
    "description,license,date_upload,date_taken,original_format,last_update,geo,tags,"
    "machine_tags,o_dims,views,media,url_o,count_faves,count_comments";

// The id the generator gives its photo number Index (from 0).
std::string GeneratedId(int index) {
  // The index is added to a fixed base, so index 0 gives 52900000000000001 and index 9 gives
  // 52900000000000010.
  return std::to_string(52900000000000001ULL + static_cast<unsigned>(index));
}

// Each value of Attr in the elements named Element, in order.
std::vector<std::string> Attrs(const std::string& xml, const std::string& element,
                               const std::string& attr) {
  // The element name must be followed by whitespace, so "photo" skips "<photos ". The \b keeps
  // attr from matching the tail of a longer name, as "secret" inside "originalsecret". The lazy
  // scan takes the first match inside one tag. Values come back with entities undecoded.
  const std::regex pattern("<" + element + "\\s[^>]*?\\b" + attr + "=\"([^\"]*)\"");
  std::vector<std::string> values;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

// The sizes of a getSizes answer: label to source.
std::map<std::string, std::string> Sizes(const std::string& xml) {
  const auto labels = Attrs(xml, "size", "label");
  const auto sources = Attrs(xml, "size", "source");
  std::map<std::string, std::string> sizes;
  // Labels and sources pair by position, which assumes each size element carries both. A repeated
  // label keeps its last source.
  for (std::size_t i = 0; i < labels.size() && i < sources.size(); ++i) {
    sizes[labels[i]] = sources[i];
  }
  return sizes;
}

// Fails unless every fragment appears in the given order without overlap.
void ExpectInOrder(const std::string& answer, const std::vector<std::string>& fragments) {
  std::size_t at = 0;
  for (const auto& fragment : fragments) {
    // Each search starts where the previous fragment ended.
    const auto found = answer.find(fragment, at);
    // ASSERT returns only from this helper, so the caller's later checks still run.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << fragment << "\n"
                                        << answer;
    at = found + fragment.size();
  }
}

struct TFetched {
  // 0 stays when no answer arrived.
  int Status = 0;
  std::string Body;
  httplib::Headers Headers;
  // A missing header gives "", so tests can compare absent headers against an empty string.
  std::string Header(const char* name) const {
    const auto it = Headers.find(name);
    return it == Headers.end() ? "" : it->second;
  }
};

// GETs an absolute URL of the sandbox; a Status of 0 when the answer broke off.
TFetched Fetch(const TSandbox& sandbox, const std::string& url, httplib::Headers headers = {}) {
  // rfind with position 0 is a starts-with check. Only the part after BaseUrl is requested, on a
  // client bound to that base.
  EXPECT_EQ(url.rfind(sandbox.BaseUrl(), 0), 0u) << url;
  httplib::Client http(sandbox.BaseUrl());
  const auto result = http.Get(url.substr(sandbox.BaseUrl().size()).c_str(), headers);
  // A broken-off connection gives a null result, reported as the default Status 0.
  if (!result) return {};
  return {result->status, result->body, result->headers};
}

// The owner's whole search of their photos: one page, as many as asked.
std::string OwnSearch(const TSandbox& sandbox, TPairs more = {}) {
  // Signed as the owner and sorted by upload date, oldest first. Extra parameters are appended, so
  // callers add paging or date windows to these.
  TPairs params{{"user_id", kLea}, {"sort", "date-posted-asc"}, {"extras", kAllExtras}};
  params.insert(params.end(), more.begin(), more.end());
  return Rest(sandbox, {"flickr.photos.search", params, TSigning::Good, kReadToken});
}

std::string GetSizes(const TSandbox& sandbox, const std::string& id, const std::string& token) {
  // An empty token means an unsigned, anonymous call.
  return Rest(sandbox, {"flickr.photos.getSizes",
                        {{"photo_id", id}},
                        token.empty() ? TSigning::None : TSigning::Good,
                        token});
}

// The url_o of the owner's photo Id.
std::string OriginalUrl(const TSandbox& sandbox, const std::string& id) {
  // Only the first 500 photos by upload date are searched. An id outside them gives an index past
  // urls and so returns "". The lookup relies on every photo element carrying url_o, so that both
  // lists line up.
  const std::string answer = OwnSearch(sandbox, {{"per_page", "500"}});
  const auto ids = Attrs(answer, "photo", "id");
  const auto urls = Attrs(answer, "photo", "url_o");
  const auto at = std::find(ids.begin(), ids.end(), id) - ids.begin();
  return static_cast<std::size_t>(at) < urls.size() ? urls[static_cast<std::size_t>(at)] : "";
}

class MediaTest : public ::testing::Test {
 protected:
  // Forty generated photos beside the data's own, shared by this suite and by DetailMethodsTest,
  // which derives from it.
  static void SetUpTestSuite() { sandbox_ = new TSandbox({.Photos = 40}); }
  static void TearDownTestSuite() { delete sandbox_; }
  static TSandbox* sandbox_;
};
TSandbox* MediaTest::sandbox_ = nullptr;

TEST_F(MediaTest, RangesAnswerWithTheirPartOfTheSameBytes) {
  const std::string id = GeneratedId(2);
  const std::string url = OriginalUrl(*sandbox_, id);
  // The in-process bytes are the reference that each HTTP body is compared with.
  const std::string bytes = sandbox_->MediaBytes(id);
  const std::size_t size = bytes.size();
  // The file must be over 1,000 bytes, so every range case below lies inside it.
  ASSERT_GT(size, 1000u);
  const std::string whole = std::to_string(size);
  const struct {
    const char* Name;
    std::string Range;
    int Status;
    std::size_t First, End;
    // Content-Range names the last byte's index, not its end. With 1,200 bytes, "bytes=-50" is
    // answered with "bytes 1150-1199/1200" and holds bytes 1150 to 1199.
    std::string ContentRange;
  } cases[] = {
      {"no range", "", 200, 0, size, ""},
      {"first bytes", "bytes=0-99", 206, 0, 100, "bytes 0-99/" + whole},
      {"from an offset", "bytes=100-", 206, 100, size,
       "bytes 100-" + std::to_string(size - 1) + "/" + whole},
      {"last bytes", "bytes=-50", 206, size - 50, size,
       "bytes " + std::to_string(size - 50) + "-" + std::to_string(size - 1) + "/" + whole},
      {"end past the file", "bytes=10-99999999", 206, 10, size,
       "bytes 10-" + std::to_string(size - 1) + "/" + whole},
      {"several ranges: the whole file", "bytes=0-1,5-9", 200, 0, size, ""},
      {"start at the end", "bytes=" + whole + "-", 416, 0, 0, "bytes */" + whole},
      {"start past the end", "bytes=" + std::to_string(size + 10) + "-20000000", 416, 0, 0,
       "bytes */" + whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    httplib::Headers headers;
    if (!c.Range.empty()) headers.emplace("Range", c.Range);
    const TFetched got = Fetch(*sandbox_, url, headers);
    EXPECT_EQ(got.Status, c.Status);
    EXPECT_EQ(got.Header("Content-Range"), c.ContentRange);
    // Content-Length must match the body actually received in every case, 416 included.
    EXPECT_EQ(got.Header("Content-Length"), std::to_string(got.Body.size()));
    // A 416 answer carries no content to compare and needs no Accept-Ranges header.
    if (c.Status == 416) continue;
    EXPECT_EQ(got.Header("Accept-Ranges"), "bytes");
    // Comparing with == prints only the body's size on failure, not the binary bytes.
    EXPECT_TRUE(got.Body == bytes.substr(c.First, c.End - c.First)) << got.Body.size();
  }
}

// If-Range with the file's own ETag lets the range through (206). A different ETag gets the whole
// file (200).
TEST_F(MediaTest, IfRangeOfAnotherFileGetsTheWholeFile) {
  const std::string url = OriginalUrl(*sandbox_, GeneratedId(3));
  const std::string etag = Fetch(*sandbox_, url).Header("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(Fetch(*sandbox_, url, {{"Range", "bytes=5-9"}, {"If-Range", etag}}).Status, 206);
  EXPECT_EQ(Fetch(*sandbox_, url, {{"Range", "bytes=5-9"}, {"If-Range", "\"other\""}}).Status, 200);
}

TEST_F(MediaTest, BytesAreTheSameInEveryRunAndCarryTheFormatsSignature) {
  // A second sandbox with the same options must generate the same paths and bytes.
  TSandbox again({.Photos = 40});
  // Photo 4 is a PNG, photo 2 a JPEG.
  const struct {
    int Index;
    std::string Head, Tail;
  } cases[] = {{2, "\xFF\xD8\xFF", "\xFF\xD9"}, {4, "\x89PNG\r\n\x1A\n", ""}};
  for (const auto& c : cases) {
    const std::string id = GeneratedId(c.Index);
    const std::string url = OriginalUrl(*sandbox_, id);
    SCOPED_TRACE(url);
    const std::string bytes = Fetch(*sandbox_, url).Body;
    // Only the paths are compared, because each sandbox has its own BaseUrl.
    EXPECT_EQ(url.substr(sandbox_->BaseUrl().size()),
              OriginalUrl(again, id).substr(again.BaseUrl().size()));
    EXPECT_TRUE(bytes == again.MediaBytes(id));
    EXPECT_EQ(bytes.substr(0, c.Head.size()), c.Head);
    EXPECT_EQ(bytes.substr(bytes.size() - c.Tail.size()), c.Tail);
  }
}

TEST_F(MediaTest, VideoFilesComeAsAttachmentsAndUrlOIsThePosterFrame) {
  // Photo 9 is the first video: a QuickTime original at 1920x1080.
  const std::string id = GeneratedId(9);
  const auto sizes = Sizes(GetSizes(*sandbox_, id, kReadToken));
  ASSERT_TRUE(sizes.contains("Video Original")) << id;
  // For a video, the Original size is the url_o of the search and a JPEG poster frame, not the
  // video file.
  EXPECT_EQ(sizes.at("Original"), OriginalUrl(*sandbox_, id));
  EXPECT_TRUE(sizes.at("Original").ends_with("_o.jpg")) << sizes.at("Original");
  const struct {
    const char* Label;
    std::string FileName, Type;
  } cases[] = {{"Video Original", id + ".mov", "video/quicktime"},
               {"Site MP4", id + "_site.mp4", "video/mp4"},
               {"HD MP4", id + "_hd.mp4", "video/mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const TFetched got = Fetch(*sandbox_, sizes.at(c.Label));
    EXPECT_EQ(got.Status, 200);
    // Each video file is sent as an attachment named after the photo id and its format's
    // extension.
    EXPECT_EQ(got.Header("Content-Disposition"), "attachment; filename=\"" + c.FileName + "\"");
    EXPECT_EQ(got.Header("Content-Type"), c.Type);
    // MediaBytes with a label gives the bytes of that particular file.
    EXPECT_TRUE(got.Body == sandbox_->MediaBytes(id, c.Label));
  }
  const TFetched poster = Fetch(*sandbox_, sizes.at("Original"));
  EXPECT_EQ(poster.Header("Content-Type"), "image/jpeg");
  // The poster is served inline, with no Content-Disposition.
  EXPECT_EQ(poster.Header("Content-Disposition"), "");
}

TEST_F(MediaTest, MediaOfAPhotoThatIsNotThereIsNotFound) {
  const std::string url = OriginalUrl(*sandbox_, GeneratedId(2));
  // base is everything before "_o.", that is, the id and original secret.
  const std::string base = url.substr(0, url.find("_o."));
  // Each path differs from a real one: a wrong extension, a changed last character before "_o", an
  // unknown size suffix, a play path and a path of the wrong shape. Each must give 404.
  for (const std::string& path :
       {base + "_o.png", base.substr(0, base.size() - 1) + "0_o.jpg", base + "_x.jpg",
        sandbox_->BaseUrl() + "/media/play/" + GeneratedId(2) + "/orig/0000000000/",
        sandbox_->BaseUrl() + "/media/1/2"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Fetch(*sandbox_, path).Status, 404);
  }
}

struct TSizesCase {
  const char* Name;
  bool Pro;
  int Index;  // of the generated photo
  // Labels that must all be present. Absent lists labels that must not appear.
  std::vector<std::string> Labels;
  std::vector<std::string> Absent;
};

class GetSizesTest : public ::testing::TestWithParam<TSizesCase> {};

TEST_P(GetSizesTest, ListsTheSizesTheOwnerMayHave) {
  const auto& c = GetParam();
  // The data file holds a JSON Patch applied to the default data. "[]" leaves it as it is, and the
  // other patch takes Pro away from the first user.
  const TDataFile data(c.Pro ? "[]"
                             : R"([{"op": "replace", "path": "/users/0/ispro", "value": "0"}])");
  TSandbox sandbox({.DataFile = data.Path(), .Photos = 40});
  const std::string answer = GetSizes(sandbox, GeneratedId(c.Index), kReadToken);
  EXPECT_NE(answer.find("<sizes canblog=\"1\" canprint=\"1\" candownload=\"1\">"),
            std::string::npos)
      << answer;
  const auto labels = Attrs(answer, "size", "label");
  std::vector<std::string> present;
  // present follows c.Labels' own order, so comparing it with c.Labels checks presence only, not
  // the answer's order.
  for (const auto& label : c.Labels) {
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) present.push_back(label);
  }
  EXPECT_EQ(present, c.Labels) << answer;
  for (const auto& label : c.Absent) {
    EXPECT_EQ(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
  }
  // Each source is a file of the media host.
  for (const auto& [label, source] : Sizes(answer)) {
    SCOPED_TRACE(label);
    // A one-byte range must give 206, which shows each source is served by the media host.
    EXPECT_EQ(Fetch(sandbox, source, {{"Range", "bytes=0-0"}}).Status, 206);
  }
}

// Videos are photos 9, 19, 29 and 39: the third without an original kept,
// the fourth at 640x360.
INSTANTIATE_TEST_SUITE_P(
    Generated, GetSizesTest,
    ::testing::Values(
        TSizesCase{"Photo",
                   true,
                   2,
                   {"Square", "Large Square", "Thumbnail", "Medium", "Large 2048", "Original"},
                   {"Site MP4", "Video Original"}},
        TSizesCase{"VideoOfAPro",
                   true,
                   9,
                   {"Square", "Original", "Site MP4", "Mobile MP4", "HD MP4", "Video Original"},
                   {}},
        TSizesCase{"VideoOfSomeoneWithoutPro",
                   false,
                   9,
                   {"Original", "Site MP4", "Mobile MP4", "HD MP4"},
                   {"Video Original"}},
        TSizesCase{"VideoWhoseOriginalIsGone",
                   true,
                   29,
                   {"Original", "Site MP4", "HD MP4"},
                   {"Video Original"}},
        TSizesCase{"SmallVideo",
                   true,
                   39,
                   {"Original", "Site MP4", "Mobile MP4", "Video Original"},
                   {"HD MP4", "Large"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MediaTest, SearchShowsEveryExtraABackupAsksFor) {
  // Photo 0 is public, untagged by machine, without a place; photo 9 a video.
  const std::string answer = OwnSearch(*sandbox_, {{"per_page", "20"}});
  const std::string id = GeneratedId(0);
  const std::string url = OriginalUrl(*sandbox_, id);
  ExpectInOrder(
      answer,
      {"<photo id=\"" + id + "\" owner=\"49503187524@N01\" secret=\"",
       "title=\"Twins\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" license=\"0\" "
       "o_width=\"4000\" o_height=\"3000\" dateupload=\"1420070400\" lastupdate=\"1420070400\" "
       "datetaken=\"2014-12-31 23:50:00\" views=\"0\" tags=\"generated batch0 "
       "sandbox:index=1\" machine_tags=\"sandbox:index=1\" originalsecret=\"",
       "originalformat=\"jpg\" latitude=\"0\" longitude=\"0\" accuracy=\"0\" context=\"0\" "
       "media=\"photo\" media_status=\"ready\" url_o=\"" +
           url + "\" height_o=\"3000\" width_o=\"4000\" count_faves=\"0\" count_comments=\"0\">\n",
       "\t\t\t<description />\n\t\t</photo>\n", "<photo id=\"" + GeneratedId(1) + "\"",
       "title=\"Twins\"", "latitude=\"35.001000\"",
       "<description>Photo 2 of the generated account: &quot;quoted&quot; &amp; "
       "&lt;marked&gt;</description>",
       "<photo id=\"" + GeneratedId(9) + "\"", "media=\"video\""});
}

TEST(MediaSearchTest, ReachesNoFurtherThanFourThousandAndWindowsGetEverything) {
  TSandbox sandbox({.Photos = 4500});
  // The 4,500 generated photos plus the data's four give a total of 4,504.
  const int total = 4500 + kDataPhotos;
  const auto page = [&](const std::string& perPage, int number, TPairs window = {}) {
    window.emplace_back("per_page", perPage);
    window.emplace_back("page", std::to_string(number));
    return OwnSearch(sandbox, window);
  };
  // Page 8 of 500 ends at the 4,000th result, the last one a search reaches.
  const std::string eighth = page("500", 8);
  EXPECT_NE(eighth.find("<photos page=\"8\" pages=\"10\" perpage=\"500\" total=\"" +
                        std::to_string(total) + "\">"),
            std::string::npos);
  // Later pages repeat page 8 instead of going past the reach, while total still reports every
  // photo.
  for (const int later : {9, 10, 40}) {
    SCOPED_TRACE(later);
    const std::string repeated = page("500", later);
    EXPECT_EQ(Attrs(repeated, "photo", "id"), Attrs(eighth, "photo", "id"));
    EXPECT_NE(repeated.find("total=\"" + std::to_string(total) + "\""), std::string::npos);
  }
  // With 300 a page, the 14th holds the results up to the 4,000th only.
  EXPECT_EQ(Attrs(page("300", 14), "photo", "id").size(), 100u);
  EXPECT_EQ(Attrs(page("300", 15), "photo", "id"), Attrs(page("300", 14), "photo", "id"));

  // Two upload-date windows below the reach list every photo once, oldest first.
  const long long split = std::stoll(Attrs(page("1", total / 2), "photo", "dateupload").at(0));
  std::vector<std::string> ids;
  for (const auto& window : {TPairs{{"max_upload_date", std::to_string(split)}},
                             TPairs{{"min_upload_date", std::to_string(split + 1)}}}) {
    // Pages are read until the page number equals the window's reported pages. The ASSERT_LT ends
    // the test if a window ever needs more than ten pages.
    for (int number = 1;; ++number) {
      const std::string answer = page("500", number, window);
      const auto found = Attrs(answer, "photo", "id");
      const auto dates = Attrs(answer, "photo", "dateupload");
      // Within each page, upload dates must not decrease.
      EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end(), [](const auto& a, const auto& b) {
        return std::stoll(a) < std::stoll(b);
      }));
      ids.insert(ids.end(), found.begin(), found.end());
      if (std::to_string(number) == Attrs(answer, "photos", "pages").front()) break;
      ASSERT_LT(number, 10);
    }
  }
  // Every photo must appear once across the two windows. This needs max_upload_date and
  // min_upload_date to be inclusive bounds with no overlap.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(MediaVisibilityTest, PrivatePhotosShowOnlyToTheOwnersLogin) {
  // LoginAs makes the sandbox's login hand out a token for kAna.
  TSandbox sandbox({.LoginAs = kAna, .Photos = 40});
  const std::string anaToken = LoginToken(sandbox, "read");
  const auto search = [&](const std::string& token) {
    return Rest(sandbox, {"flickr.photos.search",
                          {{"user_id", kLea}, {"per_page", "500"}},
                          token.empty() ? TSigning::None : TSigning::Good,
                          token});
  };
  const auto count = [&](const std::string& token) {
    // people.getInfo's count must agree with the number of photos the same caller can list.
    return ElementText(Rest(sandbox, {"flickr.people.getInfo",
                                      {{"user_id", kLea}},
                                      token.empty() ? TSigning::None : TSigning::Good,
                                      token}),
                       "count");
  };
  // Photo 3 is private, 5 for friends, 6 for family, 8 for both.
  const std::vector<std::string> hidden{GeneratedId(3), GeneratedId(5), GeneratedId(6),
                                        GeneratedId(8)};
  const auto own = Attrs(search(kReadToken), "photo", "id");
  // The owner sees all 40 generated photos and the data's four, hidden ones included.
  EXPECT_EQ(own.size(), static_cast<std::size_t>(40 + kDataPhotos));
  EXPECT_EQ(count(kReadToken), std::to_string(40 + kDataPhotos));
  // An anonymous caller and another user must both miss every hidden photo. For each hidden photo,
  // getSizes answers code 1.
  for (const std::string& token : {std::string(), anaToken}) {
    SCOPED_TRACE(token.empty() ? "anonymous" : "another user");
    const auto seen = Attrs(search(token), "photo", "id");
    EXPECT_EQ(count(token), std::to_string(seen.size()));
    EXPECT_LT(seen.size(), own.size());
    for (const auto& id : hidden) {
      EXPECT_EQ(std::find(seen.begin(), seen.end(), id), seen.end()) << id;
      EXPECT_EQ(ErrorOf(GetSizes(sandbox, id, token)).first, "1");
    }
  }
  for (const auto& id : hidden) {
    EXPECT_NE(std::find(own.begin(), own.end(), id), own.end()) << id;
    // An empty error code means the owner's getSizes call succeeded.
    EXPECT_EQ(ErrorOf(GetSizes(sandbox, id, kReadToken)).first, "") << id;
  }
}

// The control requests over HTTP and the TSandbox methods change the same way.
struct TControl {
  const char* Name;
  // Returns the new original secret and last update, so both ways can be checked alike.
  std::function<TSandbox::TReplaced(TSandbox&, const std::string&)> Replace;
  std::function<void(TSandbox&, const std::string&)> Delete;
};

const TControl kControls[] = {
    {"http",
     [](TSandbox& sandbox, const std::string& id) {
       // An empty POST replaces the original. The JSON answer echoes the id and gives the new
       // secret and lastupdate as strings.
       const auto answer =
           PostBody(sandbox, "/sandbox/photos/" + id + "/replace", "", "text/plain");
       EXPECT_EQ(answer.Status, 200);
       const auto json = nlohmann::json::parse(answer.Body);
       EXPECT_EQ(json.at("id"), id);
       return TSandbox::TReplaced{json.at("originalsecret").get<std::string>(),
                                  json.at("lastupdate").get<std::string>()};
     },
     [](TSandbox& sandbox, const std::string& id) {
       httplib::Client http(sandbox.BaseUrl());
       // The HTTP delete must answer 204, with no content.
       const auto answer = http.Delete(("/sandbox/photos/" + id).c_str());
       ASSERT_TRUE(answer);
       EXPECT_EQ(answer->status, 204);
     }},
    {"in process",
     [](TSandbox& sandbox, const std::string& id) { return sandbox.ReplaceOriginal(id); },
     [](TSandbox& sandbox, const std::string& id) { sandbox.DeletePhoto(id); }},
};

class MediaControlTest : public ::testing::TestWithParam<TControl> {};

TEST_P(MediaControlTest, ReplacesAnOriginalAndDeletesAPhoto) {
  TSandbox sandbox({.Photos = 40});
  // Photo 9 is a video, so replacing it also renews its Video Original. Photo 0 is deleted.
  const std::string replaced = GeneratedId(9), deleted = GeneratedId(0);
  // Reads a photo's lastupdate by its position in the owner's search.
  const auto lastUpdate = [&](const std::string& id) {
    const std::string answer = OwnSearch(sandbox, {{"per_page", "500"}});
    const auto ids = Attrs(answer, "photo", "id");
    const auto at = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    return std::stoll(Attrs(answer, "photo", "lastupdate").at(at));
  };
  // The URLs, bytes and update time are taken before the replacement, so they can be compared
  // after it.
  const std::string oldUrl = OriginalUrl(sandbox, replaced);
  const std::string oldVideo = Sizes(GetSizes(sandbox, replaced, kReadToken)).at("Video Original");
  const std::string oldBytes = sandbox.MediaBytes(replaced, "Video Original");
  const long long oldUpdate = lastUpdate(replaced);

  const auto result = GetParam().Replace(sandbox, replaced);
  const std::string newUrl = OriginalUrl(sandbox, replaced);
  EXPECT_NE(newUrl, oldUrl);
  // The new url_o embeds the returned original secret.
  EXPECT_NE(newUrl.find(result.OriginalSecret + "_o.jpg"), std::string::npos) << newUrl;
  EXPECT_EQ(std::to_string(lastUpdate(replaced)), result.LastUpdate);
  EXPECT_GT(lastUpdate(replaced), oldUpdate);
  // Both old URLs must 404 once the secret has changed.
  for (const auto& gone : {oldUrl, oldVideo}) EXPECT_EQ(Fetch(sandbox, gone).Status, 404) << gone;
  const TFetched video =
      Fetch(sandbox, Sizes(GetSizes(sandbox, replaced, kReadToken)).at("Video Original"));
  EXPECT_EQ(video.Status, 200);
  EXPECT_FALSE(video.Body == oldBytes);
  EXPECT_TRUE(video.Body == sandbox.MediaBytes(replaced, "Video Original"));

  // Photo 0 is the primary of the first album, photo 20 the next in it.
  const std::string deletedUrl = OriginalUrl(sandbox, deleted);
  GetParam().Delete(sandbox, deleted);
  // After the delete, one photo fewer is listed.
  EXPECT_EQ(Attrs(OwnSearch(sandbox, {{"per_page", "500"}}), "photo", "id").size(),
            static_cast<std::size_t>(40 + kDataPhotos - 1));
  EXPECT_EQ(ErrorOf(GetSizes(sandbox, deleted, kReadToken)).first, "1");
  EXPECT_EQ(Fetch(sandbox, deletedUrl).Status, 404);
  const std::string album =
      Rest(sandbox, {"flickr.photosets.getPhotos", {{"photoset_id", "72157700000000001"}}});
  EXPECT_EQ(album.find(deleted), std::string::npos) << album;
  // Deleting an album's primary makes the next photo, generated photo 20, its primary.
  EXPECT_NE(album.find("primary=\"" + GeneratedId(20) + "\""), std::string::npos) << album;
}

INSTANTIATE_TEST_SUITE_P(Ways, MediaControlTest, ::testing::ValuesIn(kControls),
                         [](const auto& info) {
                           // Test names allow only letters, digits and underscores, so "in
                           // process" can't be used as it is.
                           return std::string(info.param.Name) == "http" ? "Http" : "InProcess";
                         });

TEST(MediaControlErrorsTest, APhotoThatIsNotThereIsRefused) {
  // With two photos, "1" is no photo's id. Both ways refuse it: HTTP with 404, in process with
  // invalid_argument.
  TSandbox sandbox({.Photos = 2});
  EXPECT_EQ(PostBody(sandbox, "/sandbox/photos/1/replace", "", "text/plain").Status, 404);
  httplib::Client http(sandbox.BaseUrl());
  const auto answer = http.Delete("/sandbox/photos/1");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  EXPECT_THROW(sandbox.ReplaceOriginal("1"), std::invalid_argument);
  EXPECT_THROW(sandbox.DeletePhoto("1"), std::invalid_argument);
  // Photo 0 is no video, so asking for its Video Original throws.
  EXPECT_THROW(sandbox.MediaBytes(GeneratedId(0), "Video Original"), std::invalid_argument);
}

TEST(MediaFaultTest, FaultsForTheMediaHostBreakItsAnswers) {
  TSandbox sandbox({.Photos = 10});
  const std::string id = GeneratedId(2);
  const std::string url = OriginalUrl(sandbox, id);
  const std::string bytes = sandbox.MediaBytes(id);
  const auto post = [&](const std::string& fault) {
    // ASSERT inside the lambda returns only from the lambda.
    ASSERT_EQ(PostBody(sandbox, "/sandbox/faults", fault, "application/json").Status, 200);
  };

  // This fault applies only to the media endpoint.
  post(R"({"kind": "status", "status": 429, "retry_after": "3", "endpoint": "media"})");
  // The REST endpoint goes on unharmed; the media host answers 429 once.
  EXPECT_EQ(ErrorOf(GetSizes(sandbox, id, kReadToken)).first, "");
  const TFetched busy = Fetch(sandbox, url);
  EXPECT_EQ(busy.Status, 429);
  EXPECT_EQ(busy.Header("Retry-After"), "3");
  EXPECT_EQ(Fetch(sandbox, url).Status, 200);

  post(R"({"kind": "truncate", "endpoint": "media"})");
  // The truncate fault resets the connection, so Fetch reports Status 0.
  EXPECT_EQ(Fetch(sandbox, url).Status, 0);  // reset halfway
  post(R"({"kind": "truncated_xml", "endpoint": "media"})");
  const TFetched half = Fetch(sandbox, url, {{"Range", "bytes=100-"}});
  EXPECT_EQ(half.Status, 206);
  // The body holds the first half of the requested range: (size − 100) / 2 bytes from offset 100.
  EXPECT_TRUE(half.Body == bytes.substr(100, (bytes.size() - 100) / 2));
  post(R"({"kind": "chunked", "endpoint": "media"})");
  const TFetched chunked = Fetch(sandbox, url);
  EXPECT_EQ(chunked.Header("Transfer-Encoding"), "chunked");
  // The chunked fault changes only the framing; the whole body still arrives.
  EXPECT_TRUE(chunked.Body == bytes);

  // sandbox.Calls() records each request with its endpoint and target path.
  const auto calls = sandbox.Calls();
  const auto media = std::count_if(calls.begin(), calls.end(), [&](const TCallRecord& call) {
    return call.Endpoint == "media" && url.ends_with(call.Target);
  });
  // Five media requests reached url: the 429, the retry, the reset, the half range and the chunked
  // one. getSizes went to the REST endpoint and is not counted.
  EXPECT_EQ(media, 5);
}

TEST(MediaAccountTest, TenThousandPhotosMakeAWholeAccount) {
  TSandbox sandbox({.Photos = 10000});
  // 10,000 generated photos plus the data's four.
  const int total = 10000 + kDataPhotos;
  EXPECT_EQ(
      ElementText(
          Rest(sandbox, {"flickr.people.getInfo", {{"user_id", kLea}}, TSigning::Good, kReadToken}),
          "count"),
      std::to_string(total));
  EXPECT_NE(
      OwnSearch(sandbox, {{"per_page", "500"}}).find("total=\"" + std::to_string(total) + "\""),
      std::string::npos);
  const std::string last = GeneratedId(9999);
  const auto sizes = Sizes(GetSizes(sandbox, last, kReadToken));
  // The last generated photo has a Video Original that the media host serves.
  ASSERT_TRUE(sizes.contains("Video Original"));
  EXPECT_EQ(Fetch(sandbox, sizes.at("Video Original")).Status, 200);
  // Seven albums, none over one page of 500.
  const std::string albums = Rest(sandbox, {"flickr.photosets.getList", {{"user_id", kLea}}});
  const auto counts = Attrs(albums, "photoset", "photos");
  // Every photoset's photo count must fit one page of 500.
  EXPECT_EQ(counts.size(), 7u + 2u);
  for (const auto& count : counts) EXPECT_LE(std::stoi(count), 500);
}

TEST(MediaDataTest, ADataFileDescribesAPhotosMedia) {
  // The patch turns the data's first photo into an AVI video with a fixed original secret, size,
  // dimensions and counts. It also gives the photo a place, a pool, one EXIF entry and a comment.
  const TDataFile data(R"([
    {"op": "add", "path": "/photos/0/media", "value": "video"},
    {"op": "add", "path": "/photos/0/originalsecret", "value": "abcdef0123"},
    {"op": "add", "path": "/photos/0/video_format", "value": "avi"},
    {"op": "add", "path": "/photos/0/o_width", "value": 1280},
    {"op": "add", "path": "/photos/0/o_height", "value": 720},
    {"op": "add", "path": "/photos/0/bytes", "value": 5000},
    {"op": "add", "path": "/photos/0/views", "value": 12},
    {"op": "add", "path": "/photos/0/faves", "value": 3},
    {"op": "add", "path": "/photos/0/geo", "value": {"latitude": "45.76", "longitude": "4.83"}},
    {"op": "add", "path": "/photos/0/pools", "value": ["62145378945@N05"]},
    {"op": "add", "path": "/photos/0/exif", "value": [{"tagspace": "XMP-x", "tag": "Model",
      "label": "Model", "raw": "Phone & <cam>"}]},
    {"op": "replace", "path": "/photos/0/comments", "value": [{"id": "c-1",
      "author": "73829104857@N03", "authorname": "ana_souza", "datecreate": "1121500000",
      "text": "Très beau"}]}])");
  TSandbox sandbox({.DataFile = data.Path()});
  const std::string id = "52871634091457201";
  // originalformat stays jpg, because url_o points to the poster frame (ending in _<secret>_o.jpg)
  // and not to the video.
  ExpectInOrder(OwnSearch(sandbox),
                {"<photo id=\"" + id + "\"", "o_width=\"1280\" o_height=\"720\"", "views=\"12\"",
                 "originalsecret=\"abcdef0123\" originalformat=\"jpg\" latitude=\"45.76\" "
                 "longitude=\"4.83\" accuracy=\"16\" context=\"0\" media=\"video\"",
                 "_abcdef0123_o.jpg\"", "count_faves=\"3\" count_comments=\"1\">"});
  const auto sizes = Sizes(GetSizes(sandbox, id, ""));
  ASSERT_TRUE(sizes.contains("Video Original"));
  // The Video Original's path carries the patched original secret.
  EXPECT_NE(sizes.at("Video Original").find("/orig/abcdef0123/"), std::string::npos);
  const TFetched video = Fetch(sandbox, sizes.at("Video Original"));
  // The bytes value sets the length of the served video.
  EXPECT_EQ(video.Body.size(), 5000u);
  EXPECT_EQ(video.Header("Content-Type"), "video/x-msvideo");
  EXPECT_EQ(video.Header("Content-Disposition"), "attachment; filename=\"" + id + ".avi\"");
  ExpectInOrder(Rest(sandbox, {"flickr.photos.getExif", {{"photo_id", id}}}),
                {"camera=\"Phone &amp; &lt;cam&gt;\">",
                 "<exif tagspace=\"XMP-x\" tagspaceid=\"0\" tag=\"Model\" label=\"Model\">"});
  ExpectInOrder(Rest(sandbox, {"flickr.photos.getAllContexts", {{"photo_id", id}}}),
                {"<set id=\"72157600000000011\"",
                 "<pool id=\"62145378945@N05\" "
                 "title=\"Rhône-Alpes\" />"});
  ExpectInOrder(Rest(sandbox, {"flickr.photos.comments.getList", {{"photo_id", id}}}),
                {"<comment id=\"c-1\" author=\"73829104857@N03\" authorname=\"ana_souza\" "
                 "datecreate=\"1121500000\" permalink=\"http://www.flickr.com/photos/lea_martin/" +
                 id + "/#comment1\">Très beau</comment>"});

  // A patch with an unknown media kind, a malformed pool id or a negative byte count must make the
  // sandbox's constructor throw.
  for (const char* bad : {R"([{"op": "add", "path": "/photos/0/media", "value": "audio"}])",
                          R"([{"op": "add", "path": "/photos/0/pools", "value": ["0@N0"]}])",
                          R"([{"op": "add", "path": "/photos/0/bytes", "value": -1}])"}) {
    SCOPED_TRACE(bad);
    const TDataFile refused(bad);
    EXPECT_THROW(TSandbox({.DataFile = refused.Path()}), std::runtime_error);
  }
}

struct TDetailCase {
  const char* Name;
  TCall Call;
  std::vector<std::string> Fragments;  // in this order
  // Defaults to empty, so most cases can leave it out.
  std::vector<std::string> Absent = {};
};

// Inherits MediaTest's static setup, so this suite also runs against a sandbox of 40 generated
// photos.
class DetailMethodsTest : public MediaTest, public ::testing::WithParamInterface<TDetailCase> {};

TEST_P(DetailMethodsTest, AnswerInTheServicesShape) {
  // Each case's fragments must appear in order, and none of its Absent fragments may appear.
  const std::string answer = Rest(*sandbox_, GetParam().Call);
  ExpectInOrder(answer, GetParam().Fragments);
  for (const auto& fragment : GetParam().Absent) {
    EXPECT_EQ(answer.find(fragment), std::string::npos) << fragment << "\n" << answer;
  }
}

// RecentlyUpdated lists 12 photos, newest first, two a page. Its Absent fragment checks that
// last_update isn't written twice. CommentsBetweenDates starts one second after the first
// comment's datecreate (1420093946), so only the second comment remains.
// PrivateExifWithTheSecretOnly asks unsigned for private photo 3 and gets code 1.
INSTANTIATE_TEST_SUITE_P(
    Generated, DetailMethodsTest,
    ::testing::Values(
        TDetailCase{
            "RecentlyUpdatedLatestFirst",
            {"flickr.photos.recentlyUpdated",
             {{"min_date", "1420555622"}, {"per_page", "2"}, {"extras", "last_update"}},
             TSigning::Good,
             kReadToken},
            {"<photos page=\"1\" pages=\"6\" perpage=\"2\" total=\"12\">",
             "<photo id=\"" + GeneratedId(39) + "\"", "isfamily=\"0\" lastupdate=\"1420804947\" />",
             "<photo id=\"" + GeneratedId(34) + "\"",
             "isfamily=\"0\" lastupdate=\"1420755082\" />\n\t</photos>"},
            {"lastupdate=\"1420804947\" lastupdate="}},
        TDetailCase{"RecentlyUpdatedNeedsALogin",
                    {"flickr.photos.recentlyUpdated", {{"min_date", "0"}}},
                    {"<err code=\"97\" msg=\"Missing signature\" />"}},
        TDetailCase{
            "Comments",
            {"flickr.photos.comments.getList", {{"photo_id", GeneratedId(2)}}},
            {"<comments photo_id=\"" + GeneratedId(2) + "\">",
             "<comment id=\"" + GeneratedId(2) +
                 "-72157600000000001\" author=\"61728394051@N02\" authorname=\"nobody_here\" "
                 "datecreate=\"1420093946\" permalink=\"https://www.flickr.com/photos/"
                 "49503187524@N01/" +
                 GeneratedId(2) +
                 "/#comment72157600000000001\">Comment 1: sharp &amp; "
                 "&lt;bright&gt;</comment>",
             "-72157600000000002\" author=\"73829104857@N03\"", "</comments>"}},
        TDetailCase{"CommentsBetweenDates",
                    {"flickr.photos.comments.getList",
                     {{"photo_id", GeneratedId(2)}, {"min_comment_date", "1420093947"}}},
                    {"<comments photo_id=\"" + GeneratedId(2) + "\">", "-72157600000000002\"",
                     "</comments>"},
                    {"-72157600000000001\""}},
        TDetailCase{"NoComments",
                    {"flickr.photos.comments.getList", {{"photo_id", GeneratedId(0)}}},
                    {"\t<comments photo_id=\"" + GeneratedId(0) + "\" />\n"}},
        TDetailCase{"ExifOfAJpeg",
                    {"flickr.photos.getExif", {{"photo_id", GeneratedId(2)}}},
                    {"<photo id=\"" + GeneratedId(2) + "\"", "camera=\"Corvane Sandbox One\">",
                     "\t\t<exif tagspace=\"IFD0\" tagspaceid=\"0\" tag=\"Make\" label=\"Make\">\n"
                     "\t\t\t<raw>Corvane</raw>\n\t\t</exif>\n",
                     "tag=\"DateTimeOriginal\"", "<raw>2015:01:01 03:22:26</raw>",
                     "<raw>5.6</raw>\n\t\t\t<clean>f/5.6</clean>"}},
        TDetailCase{"NoExifInAVideo",
                    {"flickr.photos.getExif", {{"photo_id", GeneratedId(9)}}},
                    {"camera=\"\" />"}},
        TDetailCase{"PrivateExifWithTheSecretOnly",
                    {"flickr.photos.getExif", {{"photo_id", GeneratedId(3)}}},
                    {"<err code=\"1\" msg=\"Photo not found\" />"}},
        TDetailCase{"ContextsOfAGeneratedPhoto",
                    {"flickr.photos.getAllContexts", {{"photo_id", GeneratedId(0)}}},
                    {"\t<set id=\"72157700000000001\" title=\"Holidays\" />\n",
                     "\t<set id=\"72157700000000007\" title=\"Best of\" />\n",
                     "\t<pool id=\"34427465497@N01\" title=\"GNEverybody\" />\n",
                     "\t<pool id=\"34955637532@N01\" title=\"Cal&#39;s Public Test Group\" />\n"}},
        TDetailCase{"ContextsOfADataPhoto",
                    {"flickr.photos.getAllContexts", {{"photo_id", "52871634091457201"}}},
                    {"<rsp stat=\"ok\">\n\t<set id=\"72157600000000011\" title=\"Lyon &amp; "
                     "around\" />\n</rsp>"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace corvane::sandbox::testing
