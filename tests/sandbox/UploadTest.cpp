// The upload endpoint: the strict multipart parser, the checks and both
// failure forms, and what a stored photo looks like afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Multipart.h"
#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

// The body parts and the Content-Type header must use this same boundary for the parser to split
// the body.
constexpr const char* kBoundary = "---------------------------101305143015042";
// In the failure cases the read token is refused for upload, while the write and delete tokens are
// accepted.
constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";
constexpr const char* kWriteToken = "72157600000000002-a04e77c1b9d35f62";
constexpr const char* kDeleteToken = "72157600000000003-3c9e0d51f7a2b684";

std::string ContentType() {
  return std::string("multipart/form-data; boundary=") + kBoundary;
}

// The defaults form a valid signed upload; each failure case changes exactly one field.
struct TUpload {
  std::string Token = kWriteToken;
  std::string Title;
  std::string Tags;
  std::string FileName = "Zapotec.bmp";
  // The explicit length keeps the NUL. The bytes also hold 0xFF, a CRLF and "--x", so the parser
  // must not stop at anything that looks like framing.
  std::string Bytes = std::string("BM\0\x01\xFFpixels\r\n--x", 16);
  bool WithPhoto = true;
  bool WithSignature = true;
  bool BadSignature = false;
  // Left empty, the sandbox's own key is used.
  std::string ApiKey;
};

// The form the client sends: every field, in its order, signed over all but photo.
std::string UploadBody(const TSandbox& sandbox, const TUpload& upload) {
  const std::string key = upload.ApiKey.empty() ? sandbox.ApiKey() : upload.ApiKey;
  // The description holds non-ASCII text and markup so getInfo shows its escaping. The visibility
  // flags are sent empty.
  const TPairs fields{{"api_key", key},        {"auth_token", upload.Token},
                      {"title", upload.Title}, {"description", "é & <b>"},
                      {"tags", upload.Tags},   {"isfriend", ""},
                      {"ispublic", ""},        {"isfamily", ""}};
  std::string signature = Sign(sandbox.SharedSecret(), fields);
  // The signature is replaced after signing, so only the signature is wrong and the form stays the
  // same.
  if (upload.BadSignature) signature = std::string(32, 'f');
  std::vector<TPart> parts;
  // api_sig goes first and photo last; photo is not among the signed fields.
  if (upload.WithSignature) parts.push_back({"api_sig", signature});
  for (const auto& [name, value] : fields) parts.push_back({name, value});
  if (upload.WithPhoto) parts.push_back({"photo", upload.Bytes, upload.FileName});
  return MultipartBody(kBoundary, parts);
}

THttpAnswer Post(const TSandbox& sandbox, const TUpload& upload) {
  return PostBody(sandbox, "/services/upload/", UploadBody(sandbox, upload), ContentType());
}

TEST(MultipartTest, ReadsFieldsAndFilesByteForByte) {
  // The 23 bytes are a NUL, CRLF, 18 bytes of "--not-the-boundary" and CRLF. They look like
  // framing but must come back unchanged.
  const std::string bytes("\0\r\n--not-the-boundary\r\n", 23);
  const auto form = ParseMultipart(
      ContentType(),
      MultipartBody(kBoundary, {{"a", "1"}, {"empty", ""}, {"photo", bytes, "x.jpg"}}));
  ASSERT_EQ(form.Parts.size(), 3u);
  EXPECT_EQ(form.Parts[0].Name, "a");
  EXPECT_EQ(form.Parts[0].Body, "1");
  // A plain field has no file name, and an empty field still yields a part with an empty body.
  EXPECT_FALSE(form.Parts[0].FileName.has_value());
  EXPECT_EQ(form.Parts[1].Body, "");
  EXPECT_EQ(form.Parts[2].FileName, "x.jpg");
  EXPECT_EQ(form.Parts[2].ContentType, "image/jpeg");
  EXPECT_EQ(form.Parts[2].Body, bytes);
}

TEST(MultipartTest, TakesAQuotedBoundaryAndAnEmptyMediaType) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a%22b%0D%0A.jpg\"\r\n"
      "Content-Type: \r\n\r\nABC\r\n--b--\r\n";
  // The media type matches regardless of case and the quotes around the boundary are removed. The
  // file name keeps its percent escapes undecoded, and an empty Content-Type stays empty.
  const auto form = ParseMultipart("Multipart/Form-Data; boundary=\"b\"", body);
  ASSERT_EQ(form.Parts.size(), 1u);
  EXPECT_EQ(form.Parts[0].FileName, "a%22b%0D%0A.jpg");
  EXPECT_EQ(form.Parts[0].ContentType, "");
  EXPECT_EQ(form.Parts[0].Body, "ABC");
}

struct TMalformedCase {
  const char* Name;
  std::string ContentType;
  std::string Body;
};

class MultipartMalformed : public ::testing::TestWithParam<TMalformedCase> {};

// A well-formed part without its delimiter, reused so each case breaks only the framing around it.
const std::string kPart = "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";

TEST_P(MultipartMalformed, IsRejected) {
  EXPECT_THROW(ParseMultipart(GetParam().ContentType, GetParam().Body), EMultipartError);
}

TEST_P(MultipartMalformed, GetsABadRequestAndTheSandboxGoesOn) {
  TSandbox sandbox;
  const auto answer =
      PostBody(sandbox, "/services/upload/", GetParam().Body, GetParam().ContentType);
  EXPECT_EQ(answer.Status, 400);
  EXPECT_NE(answer.Body.find("malformed multipart body"), std::string::npos);
  // A later REST call still gets an ordinary error answer, so the refused body left the server
  // serving.
  EXPECT_EQ(ErrorOf(Rest(sandbox, {"flickr.groups.getInfo", {{"group_id", "1"}}})).first, "1");
}

// Each case breaks one rule: wrong media type, no boundary, text before the first delimiter, no
// closing delimiter, a bare LF, headers never ended, no disposition or name, a raw quote or CRLF
// in a file name, or bytes after the close.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MultipartMalformed,
    ::testing::Values(
        TMalformedCase{"NotMultipart", "text/plain", "--b\r\n" + kPart + "--b--\r\n"},
        TMalformedCase{"NoBoundary", "multipart/form-data", "--b\r\n" + kPart + "--b--\r\n"},
        TMalformedCase{"Preamble", "multipart/form-data; boundary=b",
                       "junk\r\n--b\r\n" + kPart + "--b--\r\n"},
        TMalformedCase{"NoClosingDelimiter", "multipart/form-data; boundary=b", "--b\r\n" + kPart},
        TMalformedCase{"BareLfAfterDelimiter", "multipart/form-data; boundary=b",
                       "--b\n" + kPart + "--b--\r\n"},
        TMalformedCase{"HeadersNotEnded", "multipart/form-data; boundary=b",
                       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n"},
        TMalformedCase{"NoDisposition", "multipart/form-data; boundary=b",
                       "--b\r\nContent-Type: text/plain\r\n\r\n1\r\n--b--\r\n"},
        TMalformedCase{
            "NoName", "multipart/form-data; boundary=b",
            "--b\r\nContent-Disposition: form-data; filename=\"x\"\r\n\r\n1\r\n--b--\r\n"},
        TMalformedCase{"QuoteInFileName", "multipart/form-data; boundary=b",
                       "--b\r\nContent-Disposition: form-data; name=\"p\"; "
                       "filename=\"a\"b.jpg\"\r\n\r\n1\r\n--b--\r\n"},
        TMalformedCase{"CrLfInFileName", "multipart/form-data; boundary=b",
                       "--b\r\nContent-Disposition: form-data; name=\"p\"; "
                       "filename=\"a\r\nb.jpg\"\r\n\r\n1\r\n--b--\r\n"},
        TMalformedCase{"BytesAfterTheEnd", "multipart/form-data; boundary=b",
                       "--b\r\n" + kPart + "--b--\r\nmore"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(UploadTest, StoresTheExactBytesAndAnswersThePhotoId) {
  TSandbox sandbox;
  const TUpload upload;
  const auto answer = Post(sandbox, upload);
  ASSERT_EQ(answer.Status, 200);
  const std::string id = ElementText(answer.Body, "photoid");
  // The whole body is compared, so any change to the success XML's layout fails the test.
  EXPECT_EQ(answer.Body,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n\t<photoid>" + id +
                "</photoid>\n</rsp>\n");
  const auto stored = sandbox.Uploaded(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Bytes, upload.Bytes);
  EXPECT_EQ(stored->FileName, "Zapotec.bmp");
  // With no title field, the title is the file name without its extension.
  EXPECT_EQ(stored->Title, "Zapotec");
  // "1" is not an upload id, so no stored upload is found for it.
  EXPECT_FALSE(sandbox.Uploaded("1").has_value());

  // The uploaded photo is the service's: its owner's search and getInfo show it.
  const std::string info = Rest(sandbox, {"flickr.photos.getInfo", {{"photo_id", id}}});
  EXPECT_NE(info.find("<title>Zapotec</title>"), std::string::npos) << info;
  EXPECT_NE(info.find("<description>é &amp; &lt;b&gt;</description>"), std::string::npos);
  // Empty visibility fields are stored as public only.
  EXPECT_NE(info.find("<visibility ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />"),
            std::string::npos);
  const std::string search = Rest(
      sandbox,
      {"flickr.photos.search", {{"user_id", "49503187524@N01"}, {"sort", "date-posted-desc"}}});
  EXPECT_NE(search.find("total=\"5\""), std::string::npos);
  EXPECT_NE(search.find("<photo id=\"" + id + "\""), std::string::npos);
}

struct TTitleCase {
  const char* Name;
  std::string Title;
  std::string FileName;
  std::string Expected;
};

class UploadTitle : public ::testing::TestWithParam<TTitleCase> {};

TEST_P(UploadTitle, ComesFromTheFieldElseFromTheFileName) {
  TSandbox sandbox;
  TUpload upload;
  upload.Title = GetParam().Title;
  upload.FileName = GetParam().FileName;
  const std::string id = ElementText(Post(sandbox, upload).Body, "photoid");
  ASSERT_TRUE(sandbox.Uploaded(id).has_value());
  EXPECT_EQ(sandbox.Uploaded(id)->Title, GetParam().Expected);
}

// The extension after the last dot is dropped and a name without a dot stays whole. A name whose
// only dot leads stays whole too. Everything up to the last backslash is dropped before the
// extension.
INSTANTIATE_TEST_SUITE_P(
    Titles, UploadTitle,
    ::testing::Values(TTitleCase{"Given", "Mon «titre»", "a.jpg", "Mon «titre»"},
                      TTitleCase{"FromFileName", "", "photo.final.jpeg", "photo.final"},
                      TTitleCase{"NoExtension", "", "README", "README"},
                      TTitleCase{"DotFile", "", ".hidden", ".hidden"},
                      TTitleCase{"WindowsPath", "", "C:\\WINDOWS\\Zapotec.bmp", "Zapotec"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A few KB of each value and its whole size in the log, so that a huge field
// cannot swell it; the stored photo is the one whole copy.
TEST(UploadTest, TheLogKeepsTheStartOfLargeFieldsAndTheirSize) {
  TSandbox sandbox;
  TUpload upload;
  // Shifting by 20 multiplies by 1,048,576, giving a 3 MiB title and a 5 MiB photo.
  upload.Title = std::string(std::size_t{3} << 20, 't');
  upload.Bytes = std::string(std::size_t{5} << 20, 'p');
  const std::string id = ElementText(Post(sandbox, upload).Body, "photoid");
  ASSERT_TRUE(sandbox.Uploaded(id).has_value());
  // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print megabytes of bytes.
  EXPECT_TRUE(sandbox.Uploaded(id)->Bytes == upload.Bytes);

  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& params = calls[0].Params;
  // ValueSizes runs parallel to Params, entry for entry.
  ASSERT_EQ(calls[0].ValueSizes.size(), params.size());
  const auto find = [&](const std::string& name) {
    const auto at = std::find_if(params.begin(), params.end(),
                                 [&](const auto& param) { return param.first == name; });
    EXPECT_NE(at, params.end()) << name;
    return std::pair(at->second,
                     calls[0].ValueSizes[static_cast<std::size_t>(at - params.begin())]);
  };
  // The title is logged as its first kLoggedValueBytes characters with its full size. The photo is
  // logged as its file name rather than its bytes, and a short value like api_key is logged whole.
  EXPECT_EQ(find("title"), std::pair(std::string(kLoggedValueBytes, 't'), upload.Title.size()));
  EXPECT_EQ(find("photo"), std::pair(upload.FileName, upload.FileName.size()));
  EXPECT_EQ(find("api_key"), std::pair(sandbox.ApiKey(), sandbox.ApiKey().size()));
  EXPECT_TRUE(calls[0].Signed);

  const std::string json = Get(sandbox, "/sandbox/calls").Body;
  // The log stays under 64 KiB even though the fields hold about 8 MiB.
  EXPECT_LT(json.size(), std::size_t{64} << 10);
  const auto logged = nlohmann::json::parse(json);
  bool titleSeen = false;
  for (const auto& param : logged[0]["params"]) {
    if (param["name"] != "title") continue;
    titleSeen = true;
    EXPECT_EQ(param["size"], upload.Title.size());
    EXPECT_EQ(param["value"].get<std::string>().size(), kLoggedValueBytes);
  }
  // This guards against the loop never meeting a title entry and so checking nothing.
  EXPECT_TRUE(titleSeen);
}

TEST(UploadTest, TagsBecomeThePhotosTags) {
  TSandbox sandbox;
  TUpload upload;
  upload.Token = kDeleteToken;
  // Tags split at spaces except inside quotes. The shown tag is lower-cased with spaces removed,
  // raw keeps the original, and non-ASCII letters survive.
  upload.Tags = "Sunset \"Pont Neuf\" café";
  const std::string id = ElementText(Post(sandbox, upload).Body, "photoid");
  const std::string info = Rest(sandbox, {"flickr.photos.getInfo", {{"photo_id", id}}});
  EXPECT_NE(info.find("raw=\"Sunset\">sunset</tag>"), std::string::npos) << info;
  EXPECT_NE(info.find("raw=\"Pont Neuf\">pontneuf</tag>"), std::string::npos);
  EXPECT_NE(info.find("raw=\"café\">café</tag>"), std::string::npos);
}

struct TFailureCase {
  const char* Name;
  TUpload Upload;
  int Code;
  std::string Msg;
};

// Takes a capture-free lambda as a plain function pointer and applies it to a default upload.
TUpload With(void (*change)(TUpload&)) {
  TUpload upload;
  change(upload);
  return upload;
}

const std::vector<TFailureCase> kFailures = {
    {"UnknownKey", With([](TUpload& u) { u.ApiKey = "0123"; }), 100,
     "Invalid API Key (Key not found)"},
    {"NoSignature", With([](TUpload& u) { u.WithSignature = false; }), 97, "Missing signature"},
    {"WrongSignature", With([](TUpload& u) { u.BadSignature = true; }), 96, "Invalid signature"},
    {"NoToken", With([](TUpload& u) { u.Token = ""; }), 99, "Insufficient permissions"},
    {"UnknownToken", With([](TUpload& u) { u.Token = "1-2"; }), 98, "Invalid auth token"},
    {"ReadToken", With([](TUpload& u) { u.Token = kReadToken; }), 99, "Insufficient permissions"},
    {"NoPhoto", With([](TUpload& u) { u.WithPhoto = false; }), 2, "No photo specified"},
    {"EmptyPhoto", With([](TUpload& u) { u.Bytes.clear(); }), 4, "Filesize was zero"},
};

class UploadFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(UploadFailure, AnswersInTheRestFailureForm) {
  TSandbox sandbox;
  const auto answer = Post(sandbox, GetParam().Upload);
  // A failure still gets status 200; the error is carried in the body.
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"" +
                std::to_string(GetParam().Code) + "\" msg=\"" + GetParam().Msg + "\" />\n</rsp>\n");
}

TEST_P(UploadFailure, AnswersInTheUploaderFormWhenTheDataSaysSo) {
  const TDataFile data(
      R"([{"op": "replace", "path": "/upload_failure_form", "value": "uploader"}])");
  TSandbox sandbox({.DataFile = data.Path()});
  const auto answer = Post(sandbox, GetParam().Upload);
  // The same code and message, wrapped in the uploader element instead of rsp.
  EXPECT_EQ(answer.Body,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<uploader>\n\t<status>fail</status>\n"
            "\t<error>" +
                std::to_string(GetParam().Code) + "</error>\n\t<verbose>" + GetParam().Msg +
                "</verbose>\n</uploader>\n");
}

INSTANTIATE_TEST_SUITE_P(Checks, UploadFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace corvane::sandbox::testing
