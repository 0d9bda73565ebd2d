// Albums made by photosets.create and addPhoto, people.getLimits, async
// uploads with their tickets, videos, and the store_then_reset fault.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

// Write requests send kWriteToken; kReadToken is the one photosets.create refuses with code 99,
// and getLimits answers kOwner's limits for it.
constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";
constexpr const char* kWriteToken = "72157600000000002-a04e77c1b9d35f62";
constexpr const char* kOwner = "49503187524@N01";
// kOthersPhoto is refused with code 2 wherever the caller must own the photo; kOwnSet already
// holds 202, so adding it again gives code 3.
constexpr const char* kOwnPhoto = "52871634091457203";
constexpr const char* kOthersPhoto = "52871634091457301";
constexpr const char* kOwnSet = "72157600000000011";  // holds 201, 202 and 204

// Returns the value of the first name="..." found anywhere in xml, or an empty string when absent;
// the blank before the name keeps photoid from matching id. No XML is parsed, so callers cut xml
// down with substr when several elements carry the name, and if no closing quote follows, npos
// minus start makes substr return the rest of xml.
std::string Attr(const std::string& xml, const std::string& name) {
  const std::string open = " " + name + "=\"";
  const auto at = xml.find(open);
  if (at == std::string::npos) return "";
  const auto start = at + open.size();
  return xml.substr(start, xml.find('"', start) - start);
}

// Sends the request with good signing and, unless told otherwise, the write token.
std::string Signed(const TSandbox& sandbox, const std::string& method, const TPairs& params,
                   const std::string& token = kWriteToken) {
  return Rest(sandbox, {method, params, TSigning::Good, token});
}

TEST(PhotosetWriteTest, ACreatedAlbumListsItsPhotosAndComesFirst) {
  TSandbox sandbox;
  const std::string created =
      Signed(sandbox, "flickr.photosets.create",
             {{"title", "Été 2026"}, {"description", "d"}, {"primary_photo_id", kOwnPhoto}});
  // The create answer's first id attribute is the new set's.
  const std::string id = Attr(created, "id");
  ASSERT_FALSE(id.empty()) << created;
  // Reads getInfo afresh on each call, so the pair reflects writes made since.
  const auto dates = [&] {
    const std::string info = Rest(sandbox, {"flickr.photosets.getInfo", {{"photoset_id", id}}});
    return std::pair(std::stoll(Attr(info, "date_create")), std::stoll(Attr(info, "date_update")));
  };
  const auto [madeAt, firstUpdate] = dates();
  EXPECT_GT(madeAt, 1700000000);
  // A new set starts with its update time equal to its creation time.
  EXPECT_EQ(firstUpdate, madeAt);
  EXPECT_NE(created.find("<photoset id=\"" + id + "\" url=\"http://www.flickr.com/photos/" +
                         std::string(kOwner) + "/sets/" + id + "/\" />"),
            std::string::npos)
      << created;
  // A successful addPhoto is an empty ok answer, compared byte for byte with its header and
  // newlines.
  EXPECT_EQ(Signed(sandbox, "flickr.photosets.addPhoto",
                   {{"photoset_id", id}, {"photo_id", "52871634091457201"}}),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n</rsp>\n");
  EXPECT_GT(dates().second, firstUpdate)
      << "an added photo moves date_update, within the second too";

  const std::string list = Rest(sandbox, {"flickr.photosets.getList", {{"user_id", kOwner}}});
  const auto first = list.find("<photoset id=\"");
  ASSERT_NE(first, std::string::npos) << list;
  // The new set must be listed first, with the primary photo given to create.
  EXPECT_EQ(list.find("<photoset id=\"" + id + "\" primary=\"" + kOwnPhoto + "\""), first) << list;
  EXPECT_NE(list.find("<title>Été 2026</title>"), std::string::npos);
  const std::string photos = Rest(sandbox, {"flickr.photosets.getPhotos", {{"photoset_id", id}}});
  const auto primary = photos.find("<photo id=\"" + std::string(kOwnPhoto) + "\"");
  const auto added = photos.find("<photo id=\"52871634091457201\"");
  EXPECT_NE(primary, std::string::npos) << photos;
  EXPECT_NE(added, std::string::npos) << photos;
  // The primary photo comes before the added one, and total counts both.
  EXPECT_LT(primary, added);
  EXPECT_NE(photos.find("total=\"2\""), std::string::npos);
}

TEST(PhotosetWriteTest, FailsWithTheServicesCodes) {
  TSandbox sandbox;
  const struct {
    const char* Name;
    std::string Method;
    TPairs Params;
    std::string Token;
    std::string Code;
  } cases[] = {
      {"create without title",
       "flickr.photosets.create",
       {{"primary_photo_id", kOwnPhoto}},
       kWriteToken,
       "1"},
      {"create without primary", "flickr.photosets.create", {{"title", "t"}}, kWriteToken, "2"},
      {"create with another's photo",
       "flickr.photosets.create",
       {{"title", "t"}, {"primary_photo_id", kOthersPhoto}},
       kWriteToken,
       "2"},
      {"create with read level",
       "flickr.photosets.create",
       {{"title", "t"}, {"primary_photo_id", kOwnPhoto}},
       kReadToken,
       "99"},
      {"add to no set",
       "flickr.photosets.addPhoto",
       {{"photoset_id", "1"}, {"photo_id", kOwnPhoto}},
       kWriteToken,
       "1"},
      {"add no photo",
       "flickr.photosets.addPhoto",
       {{"photoset_id", kOwnSet}, {"photo_id", "1"}},
       kWriteToken,
       "2"},
      {"add another's photo",
       "flickr.photosets.addPhoto",
       {{"photoset_id", kOwnSet}, {"photo_id", kOthersPhoto}},
       kWriteToken,
       "2"},
      {"add a photo already there",
       "flickr.photosets.addPhoto",
       {{"photoset_id", kOwnSet}, {"photo_id", "52871634091457202"}},
       kWriteToken,
       "3"},
  };
  // One sandbox serves every case; ErrorOf's first member is the code, compared as a string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorOf(Signed(sandbox, c.Method, c.Params, c.Token)).first, c.Code);
  }
  // Sent without signing options or token, create fails with 97.
  EXPECT_EQ(ErrorOf(Rest(sandbox, {"flickr.photosets.create",
                                   {{"title", "t"}, {"primary_photo_id", kOwnPhoto}}}))
                .first,
            "97");
}

TEST(PeopleGetLimitsTest, AnswersTheLimitsOfTheCaller) {
  TSandbox sandbox;
  const std::string answer = Signed(sandbox, "flickr.people.getLimits", {}, kReadToken);
  // Matched with its exact tabs and newlines.
  EXPECT_NE(answer.find("<person nsid=\"" + std::string(kOwner) +
                        "\">\n\t\t<photos maxdisplaypx=\"1024\" maxupload=\"209715200\" />\n"
                        "\t\t<videos maxduration=\"180\" maxupload=\"1073741824\" />\n"
                        "\t</person>"),
            std::string::npos)
      << answer;
  // Unsigned, the same call answers 97.
  EXPECT_EQ(ErrorOf(Rest(sandbox, {"flickr.people.getLimits"})).first, "97");
}

// Sends the comma-separated ticket list unsigned.
std::string CheckTickets(const TSandbox& sandbox, const std::string& tickets) {
  return Rest(sandbox, {"flickr.photos.upload.checkTickets", {{"tickets", tickets}}});
}

// A ticket reads complete 0 on its first check and its outcome on the next: 1 with a photoid once
// stored, 2 when the file cannot be converted; an unknown id is marked invalid.
TEST(AsyncUploadTest, ATicketIsPendingOnceThenDoneOrFailed) {
  TSandbox sandbox;
  const auto good = PostUpload(sandbox, kWriteToken, {{"async", "1"}, {"title", "clip"}},
                               {"photo", "video bytes", "clip.MOV"});
  // File bytes containing sandbox:unconvertible make this upload end as complete 2.
  const auto bad = PostUpload(sandbox, kWriteToken, {{"async", "1"}},
                              {"photo", "x sandbox:unconvertible x", "bad.mp4"});
  const std::string goodTicket = ElementText(good.Body, "ticketid");
  const std::string badTicket = ElementText(bad.Body, "ticketid");
  // Ticket ids contain a dash, the form the made-up 1-ffffffff follows.
  ASSERT_NE(goodTicket.find('-'), std::string::npos) << good.Body;
  ASSERT_NE(badTicket.find('-'), std::string::npos) << bad.Body;
  EXPECT_NE(goodTicket, badTicket);
  // An async answer carries a ticket, not a photo id.
  EXPECT_EQ(good.Body.find("<photoid>"), std::string::npos);

  // The made-up third ticket shows that an unknown id is reported in place without upsetting the
  // others; answers keep the request's order.
  const std::string list = goodTicket + "," + badTicket + ",1-ffffffff";
  const std::string pending = CheckTickets(sandbox, list);
  EXPECT_NE(pending.find("<uploader>\n\t\t<ticket id=\"" + goodTicket +
                         "\" complete=\"0\" />\n\t\t<ticket id=\"" + badTicket +
                         "\" complete=\"0\" />\n\t\t<ticket id=\"1-ffffffff\" invalid=\"1\" />\n"
                         "\t</uploader>"),
            std::string::npos)
      << pending;

  const std::string done = CheckTickets(sandbox, list);
  const auto at = done.find("<ticket id=\"" + goodTicket + "\" complete=\"1\" photoid=\"");
  ASSERT_NE(at, std::string::npos) << done;
  EXPECT_NE(done.find("<ticket id=\"" + badTicket + "\" complete=\"2\" />"), std::string::npos);
  // Cutting at the good ticket's entry makes Attr read its photoid.
  const std::string photoId = Attr(done.substr(at), "photoid");
  const auto stored = sandbox.Uploaded(photoId);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Bytes, "video bytes");
}

TEST(AsyncUploadTest, AnUnconvertibleFileFailsASyncUpload) {
  TSandbox sandbox;
  const auto answer =
      PostUpload(sandbox, kWriteToken, {}, {"photo", "sandbox:unconvertible", "x.jpg"});
  // Without async the unconvertible file fails at once, with code 5.
  const auto [code, msg] = ErrorOf(answer.Body);
  EXPECT_EQ(code, "5");
  EXPECT_EQ(msg, "Filetype was not recognised");
  const std::string search =
      Signed(sandbox, "flickr.photos.search", {{"user_id", "me"}}, kReadToken);
  // total is 4 here and 5 after the one stored upload in IsNamedInTheFaultsJson, so the failed
  // upload stored nothing.
  EXPECT_NE(search.find("total=\"4\""), std::string::npos) << search;
}

// Media type comes from the file name's extension in any letter case or, with no extension, from a
// video content type; the rest are photos.
TEST(VideoUploadTest, AVideoByNameOrContentTypeIsStoredAsOne) {
  const struct {
    const char* Name;
    TPart File;
    std::string Media;
  } cases[] = {
      {"mp4", {"photo", "bytes", "a.mp4"}, "video"},
      {"MOV in capitals", {"photo", "bytes", "b.MOV"}, "video"},
      {"content type", {"photo", "bytes", "c", "video/quicktime"}, "video"},
      {"jpeg", {"photo", "bytes", "d.jpg"}, "photo"},
      {"no extension", {"photo", "bytes", "e"}, "photo"},
  };
  TSandbox sandbox;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string id =
        ElementText(PostUpload(sandbox, kWriteToken, {}, c.File).Body, "photoid");
    ASSERT_FALSE(id.empty());
    const std::string search =
        Rest(sandbox, {"flickr.photos.search", {{"user_id", kOwner}, {"extras", "media"}}});
    // Narrowed to the new photo's entry so media is read from it alone.
    const auto at = search.find("<photo id=\"" + id + "\"");
    ASSERT_NE(at, std::string::npos) << search;
    EXPECT_EQ(Attr(search.substr(at), "media"), c.Media);
  }
}

TEST(StoreThenResetTest, StoresTheUploadButNeverAnswers) {
  TSandbox sandbox;
  // The fault stores the upload and then resets the connection, so PostUpload throws instead of
  // returning.
  sandbox.AddFault({.Kind = TFault::TKind::StoreThenReset, .Endpoint = "upload"});
  EXPECT_THROW(PostUpload(sandbox, kWriteToken, {{"tags", "checksum:md5=0123abcd"}},
                          {"photo", "bytes", "a.jpg"}),
               std::runtime_error);
  // The stored photo is found by the machine tag sent with the upload.
  const std::string found =
      Rest(sandbox, {"flickr.photos.search", {{"machine_tags", "checksum:md5=0123abcd"}}});
  EXPECT_NE(found.find("total=\"1\""), std::string::npos) << found;

  // Spent: the next upload is answered.
  const auto next = PostUpload(sandbox, kWriteToken, {}, {"photo", "bytes", "b.jpg"});
  EXPECT_FALSE(ElementText(next.Body, "photoid").empty()) << next.Body;
}

TEST(StoreThenResetTest, IsNamedInTheFaultsJson) {
  TSandbox sandbox;
  // store_then_reset is the JSON name of this fault kind.
  const auto armed =
      PostBody(sandbox, "/sandbox/faults", R"({"kind": "store_then_reset", "endpoint": "upload"})",
               "application/json");
  // Any status below 300 counts as accepted.
  EXPECT_LT(armed.Status, 300) << armed.Body;
  EXPECT_THROW(PostUpload(sandbox, kWriteToken, {}, {"photo", "bytes", "a.jpg"}),
               std::runtime_error);
  // One more than the four found in AnUnconvertibleFileFailsASyncUpload, so the upload was stored.
  EXPECT_NE(Rest(sandbox, {"flickr.photos.search", {{"user_id", kOwner}}}).find("total=\"5\""),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::sandbox::testing
