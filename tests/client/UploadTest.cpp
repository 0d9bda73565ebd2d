/*
 * Checks the client's photo upload two ways. A loopback server records the raw request and gives a
 * fixed answer, and the test rebuilds the multipart body byte for byte: the signed fields in their
 * fixed order, then the file part, with the signature worked out apart from the client. The same
 * fixture checks how each answer form turns into a photo or an error. Against the sandbox, the
 * cases check that the signature is accepted, that stored bytes match, that file names are
 * escaped, and that refusals and transfer failures reach the caller.
 */
#include <corvane/Flickr.h>
#include <corvane/Http.h>
#include <corvane/Photos.h>
#include <corvane/Stream.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackServer.h"
#include "Md5Oracle.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

using testing::MakeClient;
using testing::OpensslMd5Hex;
using testing::RestMethods;
using testing::ScratchDir;

// Fixed key and secret, so the test can work out the expected signature itself.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210";
// An accepted upload whose photo id, 4711, the first test reads back.
constexpr const char* kAccepted =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp "
    "stat=\"ok\">\n<photoid>4711</photoid>\n</rsp>";

// Every byte value, a few times over, so that no byte is lost or converted.
std::string BinaryContent(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is (7i + i/256) mod 256. Since 7 is odd, 7i runs through all 256 values in each block
  // of 256, and i/256 shifts each block: i=1 gives 7, i=256 gives 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return bytes;
}

// The descriptive arguments, in the order the upload takes them.
struct TUploadArgs {
  // Strings, as the upload takes them; the flags go out as given, "1", "0" or empty.
  std::string Title;
  std::string Description;
  std::string Tags;
  std::string IsPublic;
  std::string IsFriend;
  std::string IsFamily;
};

std::string ExpectedBody(const std::string& boundary,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& fileName, const std::string& content) {
  // The first part opens with "--" and the boundary, each later one with CRLF before that, the
  // file part has an empty Content-Type, and the body ends with the boundary, "--" and CRLF. With
  // one field a=1, boundary B, file f and content X: --B CRLF Content-Disposition: form-data;
  // name="a" CRLF CRLF 1 CRLF --B CRLF ...filename="f" CRLF Content-Type: CRLF CRLF X CRLF --B--
  // CRLF.
  std::string body;
  for (const auto& [name, value] : fields) {
    body += (body.empty() ? "--" : "\r\n--") + boundary +
            "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
  }
  body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" +
          fileName + "\"\r\nContent-Type: \r\n\r\n" + content;
  return body + "\r\n--" + boundary + "--\r\n";
}

class UploadRequestTest : public ::testing::Test {
 protected:
  // Each test starts with the client sending uploads to the loopback server and the server giving
  // the accepted answer.
  UploadRequestTest() : client(kKey, kSecret) {
    client.UploadUrl = server.Url("/services/upload/");
    server.Answer("", kAccepted);
  }

  // Forwards the fields in the client's argument order.
  std::unique_ptr<TFlickrPhoto> UploadFile(const std::string& path, const TUploadArgs& a) {
    return client.UploadFile(path, a.Title, a.Description, a.Tags, a.IsPublic, a.IsFriend,
                             a.IsFamily);
  }

  // The one request sent: the signed fields in their fixed order, then the file.
  void ExpectOneForm(const TUploadArgs& a, const std::string& fileName,
                     const std::string& content) {
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    // The request line alone: an HTTP/1.0 POST to the upload path.
    EXPECT_EQ(request.Raw.substr(0, request.Raw.find("\r\n")), "POST /services/upload/ HTTP/1.0");
    // The declared length must match the body as received.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.Body.size()));

    const std::string type = request.Header("Content-Type").value_or("");
    // The boundary is 27 dashes then 15 digits, so its exact value is read from the header rather
    // than fixed here.
    ASSERT_THAT(type, ::testing::MatchesRegex("multipart/form-data; boundary=-{27}[0-9]{15}"));
    // The multipart type is the upload's own; the client's setting stays empty.
    EXPECT_EQ(client.Http->Request.ContentType, "");
    // Everything after the first '=' of the header.
    const std::string boundary = type.substr(type.find('=') + 1);

    // The secret, then each name with its value, sorted by name, hashed with OpenSSL's MD5 as a
    // check apart from the client's code; the body below orders the same fields differently, with
    // isfriend before ispublic.
    const std::string signature =
        OpensslMd5Hex(std::string(kSecret) + "api_key" + kKey + "auth_token" + client.Token +
                      "description" + a.Description + "isfamily" + a.IsFamily + "isfriend" +
                      a.IsFriend + "ispublic" + a.IsPublic + "tags" + a.Tags + "title" + a.Title);
    EXPECT_EQ(request.Body, ExpectedBody(boundary,
                                         {{"api_sig", signature},
                                          {"api_key", kKey},
                                          {"auth_token", client.Token},
                                          {"title", a.Title},
                                          {"description", a.Description},
                                          {"tags", a.Tags},
                                          {"isfriend", a.IsFriend},
                                          {"ispublic", a.IsPublic},
                                          {"isfamily", a.IsFamily}},
                                         fileName, content));
  }

  // Members are destroyed in reverse order, so the client goes before the server it sends to.
  testing::LoopbackServer server;
  TFlickr client;
  ScratchDir dir;
};

TEST_F(UploadRequestTest, FileGoesOutSignedWithItsOwnName) {
  client.Token = "72157-tok";
  // The file sits in a subfolder, so the test shows that only its last name, photo.jpg, is sent.
  std::filesystem::create_directories(dir.Path() + "/holiday");
  const std::string content = BinaryContent(3000);
  const std::string path = dir.Write("holiday/photo.jpg", content);
  // Distinct flags, so that swapping two of them shows.
  const TUploadArgs args{"Sunset & sea", "Line 1\nLine 2", "beach \"long walk\"", "1", "0", ""};

  const auto photo = UploadFile(path, args);

  ExpectOneForm(args, "photo.jpg", content);
  EXPECT_EQ(photo->Id, "4711");
  EXPECT_EQ(photo->Client, &client);
  // The returned photo holds the id from the answer and its client; its title stays unloaded, so
  // the upload made no further call.
  EXPECT_EQ(photo->Title, NotLoaded);
}

// With no token, auth_token still goes out empty and is part of the signature.
TEST_F(UploadRequestTest, WithoutTokenEveryFieldIsStillSentAndSigned) {
  const std::string path = dir.Write("p.jpg", "JPEG");
  UploadFile(path, {});
  ExpectOneForm({}, "p.jpg", "JPEG");
}

TEST_F(UploadRequestTest, StreamIsSentWholeUnderAHeaderSafeName) {
  TMemoryStream source;
  const std::string content = BinaryContent(1000);
  source.WriteText(content);
  // Position 400 of 1000: the upload still sends from the start and leaves the stream at its end.
  source.SetPosition(400);
  const TUploadArgs args{"t", "", "", "0", "0", "0"};

  client.UploadStream(source, "my \"best\"\r\n100%.jpg", args.Title, args.Description, args.Tags,
                      args.IsPublic, args.IsFriend, args.IsFamily);

  // The quote, CR and LF become %22, %0D and %0A; the '%' already in the name stays as it is.
  ExpectOneForm(args, "my %22best%22%0D%0A100%.jpg", content);
  EXPECT_EQ(source.Position(), 1000);
}

TEST_F(UploadRequestTest, RestCallAfterAnUploadDeclaresItsOwnContentType) {
  client.RestBaseUrl = server.Url("/services/rest/");
  UploadFile(dir.Write("p.jpg", "JPEG"), {});
  client.CallMethod("flickr.test.echo", {}, faNone);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request carries the upload's multipart type; the REST call after it has a form type
  // with an empty body and Content-Length 0, so the upload's type does not stay on the client.
  EXPECT_THAT(requests[0].Header("Content-Type").value_or(""),
              ::testing::StartsWith("multipart/form-data"));
  // 27 characters: "POST " and "/services/rest/" make 20, "?method" 7 more, so the method goes in
  // the query.
  EXPECT_EQ(requests[1].Raw.substr(0, 27), "POST /services/rest/?method");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].Header("Content-Length"), "0");
  EXPECT_EQ(requests[1].Body, "");
}

TEST_F(UploadRequestTest, AnswerGivesThePhotoIdOrTheServiceError) {
  struct TCase {
    const char* What;
    std::string Answer;
    std::string Id;              // when accepted
    std::string Error;           // the message when refused
    bool ServiceFailure = true;  // refused with EFlickrError, else the general Exception
  };
  // Both answer forms, REST and uploader, for success and failure; with two photo ids the last one
  // counts, and an answer without any raises the general Exception, not EFlickrError.
  const TCase cases[] = {
      {"the last photoid wins", "<rsp stat=\"ok\"><photoid>1</photoid><photoid>2</photoid></rsp>",
       "2", ""},
      {"no photoid", "<rsp stat=\"ok\"></rsp>", "", "The upload answer carries no photo id", false},
      {"the older success form",
       "<uploader><status>complete</status><photoid>7</photoid></uploader>", "7", ""},
      {"upload failure form",
       "<uploader>\n<status>fail</status>\n<error>3</error>\n"
       "<verbose>General upload failure</verbose>\n</uploader>",
       "", "3=General upload failure"},
      {"REST failure form",
       "<rsp stat=\"fail\">\n<err code=\"98\" msg=\"Invalid auth token\" />\n</rsp>", "",
       "98=Invalid auth token"},
  };
  const std::string path = dir.Write("p.jpg", "JPEG");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    server.Answer("", c.Answer);
    // Stale before each case, so success must empty all three fields and a service failure must
    // overwrite them.
    client.LastError = {"stale", "stale", "stale"};
    if (c.Error.empty()) {
      EXPECT_EQ(UploadFile(path, {})->Id, c.Id);
      EXPECT_EQ(client.LastError.Response, "");
      EXPECT_EQ(client.LastError.Code, "");
      EXPECT_EQ(client.LastError.Msg, "");
      continue;
    }
    try {
      UploadFile(path, {});
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
      // Tells the service's refusals apart from the general error of an answer without an id.
      EXPECT_EQ(dynamic_cast<const EFlickrError*>(&e) != nullptr, c.ServiceFailure);
      if (c.ServiceFailure) {
        EXPECT_EQ(client.LastError.Code + "=" + client.LastError.Msg, c.Error);
      }
    }
  }
}

// Bad paths raise EFOpenError with the system's reason, an empty path giving "No such file or
// directory", and the server must see no request at all.
TEST_F(UploadRequestTest, UnreadablePathFailsBeforeAnyRequest) {
  std::filesystem::create_directories(dir.Path() + "/folder");
  struct TCase {
    const char* What;
    std::string Path;
    const char* Reason;
  };
  const TCase cases[] = {
      {"missing", dir.Path() + "/missing.jpg", "No such file or directory"},
      {"a folder", dir.Path() + "/folder", "Is a directory"},
      {"empty path", "", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      UploadFile(c.Path, {});
      ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.Path + "\". " + c.Reason);
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

class UploadSandboxTest : public ::testing::Test {
 protected:
  std::unique_ptr<TFlickrPhoto> Upload(const std::string& path, const std::string& title) {
    return client->UploadFile(path, title, "", "", "", "", "");
  }

  // The form fields the sandbox received in the last upload, in body order.
  std::vector<std::string> LastUploadFields() const {
    // Cleared at each upload call, so only the last upload's field names remain; with no upload
    // the list is empty.
    std::vector<std::string> names;
    for (const auto& call : sandbox.Calls()) {
      if (call.Endpoint != "upload") continue;
      names.clear();
      for (const auto& param : call.Params) names.push_back(param.first);
    }
    return names;
  }

  sandbox::TSandbox sandbox;
  // Initialised after sandbox, which is declared first, so MakeClient gets a sandbox already
  // constructed.
  std::unique_ptr<TFlickr> client = MakeClient(sandbox);
  ScratchDir dir;
};

// Same order as the fields ExpectedBody lays out, with the photo part last.
const std::vector<std::string> kFormOrder = {"api_sig",     "api_key", "auth_token", "title",
                                             "description", "tags",    "isfriend",   "ispublic",
                                             "isfamily",    "photo"};

TEST_F(UploadSandboxTest, ServiceAcceptsTheSignatureAndStoresTheExactBytes) {
  ASSERT_TRUE(client->Authenticate("", "write"));
  // 300000 bytes, enough to span many 256-byte blocks of BinaryContent.
  const std::string content = BinaryContent(300000);
  const auto photo = client->UploadFile(dir.Write("beach.jpg", content), "Sunset", "At the sea",
                                        "sea \"long walk\"", "1", "0", "0");

  ASSERT_FALSE(photo->Id.empty());
  const auto stored = sandbox.Uploaded(photo->Id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Bytes, content);
  EXPECT_EQ(stored->FileName, "beach.jpg");
  EXPECT_EQ(stored->Title, "Sunset");

  const auto calls = sandbox.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().Endpoint, "upload");
  EXPECT_EQ(calls.back().HttpVersion, "HTTP/1.0");
  EXPECT_THAT(calls.back().ContentType,
              ::testing::MatchesRegex("multipart/form-data; boundary=-{27}[0-9]{15}"));
  EXPECT_EQ(LastUploadFields(), kFormOrder);
}

TEST_F(UploadSandboxTest, TitleOfTheNewPhotoTakesOneGetInfoCall) {
  ASSERT_TRUE(client->Authenticate("", "write"));
  const auto photo = Upload(dir.Write("harbour.jpg", "JPEG"), "");
  // Cleared after the upload, so only GetTitle's calls are counted.
  sandbox.ClearCalls();

  const std::string title = photo->GetTitle();
  EXPECT_EQ(title, sandbox.Uploaded(photo->Id)->Title);
  EXPECT_FALSE(title.empty());
  // The second call must use the loaded title: one getInfo in all.
  photo->GetTitle();
  EXPECT_EQ(RestMethods(sandbox), std::vector<std::string>{"flickr.photos.getInfo"});
}

TEST_F(UploadSandboxTest, TwentyMegabytesArriveIntact) {
  ASSERT_TRUE(client->Authenticate("", "write"));
  const std::string content = BinaryContent(20 * 1024 * 1024);
  const auto photo = Upload(dir.Write("big.tif", content), "big");
  const auto stored = sandbox.Uploaded(photo->Id);
  ASSERT_TRUE(stored.has_value());
  // Compared with == and the size printed, since EXPECT_EQ would print two 20 MiB strings on
  // failure.
  EXPECT_TRUE(stored->Bytes == content) << "stored " << stored->Bytes.size() << " bytes";
}

TEST_F(UploadSandboxTest, FileThatChangesSizeWhileSentFailsTheUpload) {
  ASSERT_TRUE(client->Authenticate("", "write"));
  struct TCase {
    const char* What;
    std::uintmax_t (*NewSize)(std::uintmax_t size);
  };
  const TCase cases[] = {
      {"truncated", [](std::uintmax_t size) { return size / 2; }},
      {"extended", [](std::uintmax_t size) { return size + 1; }},
  };
  const std::string content = BinaryContent(24 * 1024 * 1024);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    sandbox.ClearCalls();
    // Written again for each case, so both start from the full 24 MiB.
    const std::string path = dir.Write("changing.tif", content);
    // Changed once the transfer is under way, well before curl could have
    // read up to the new end.
    bool changed = false;
    client->Http->OnWork = [&](std::uint64_t sent, std::uint64_t total) {
      // Changes the file once, after sending has begun and while no more than a quarter of the
      // total has gone.
      if (changed || sent == 0 || sent > total / 4) return;
      std::filesystem::resize_file(path, c.NewSize(content.size()));
      changed = true;
    };
    // The size change surfaces as EStreamError, and the sandbox records no upload call for it.
    EXPECT_THROW(Upload(path, "t"), EStreamError);
    EXPECT_TRUE(changed) << "the file was never changed during the transfer";
    for (const auto& call : sandbox.Calls()) EXPECT_NE(call.Endpoint, "upload");
  }
}

TEST_F(UploadSandboxTest, FileNameWithQuotesAndLineBreaksStaysOnePart) {
  ASSERT_TRUE(client->Authenticate("", "write"));
  // A name that would end its header and forge a title part if sent raw.
  const std::string name =
      "x\"\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nforged.jpg";
  const auto photo = Upload(dir.Write(name, "JPEG"), "Kept");

  const auto stored = sandbox.Uploaded(photo->Id);
  ASSERT_TRUE(stored.has_value());
  // The quote, CR and LF arrive percent-encoded inside the file name, so the title stays Kept and
  // the field list is the usual one.
  EXPECT_EQ(stored->FileName,
            "x%22%0D%0AContent-Disposition: form-data; name=%22title%22%0D%0A%0D%0Aforged.jpg");
  EXPECT_EQ(stored->Title, "Kept");
  EXPECT_EQ(stored->Bytes, "JPEG");
  EXPECT_EQ(LastUploadFields(), kFormOrder);
}

TEST_F(UploadSandboxTest, RefusalsReachTheCaller) {
  struct TCase {
    const char* What;
    const char* Level;  // login level; empty: no token at all
  };
  const TCase cases[] = {{"no token", ""}, {"read token", "read"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto fresh = MakeClient(sandbox);
    // Empty level: no login, so the client has no token.
    if (*c.Level) {
      ASSERT_TRUE(fresh->Authenticate("", c.Level));
    }
    try {
      fresh->UploadFile(dir.Write("p.jpg", "JPEG"), "t", "", "", "", "", "");
      ADD_FAILURE() << "no exception";
    } catch (const EFlickrError& e) {
      EXPECT_STREQ(e.what(), "99=Insufficient permissions");
      EXPECT_EQ(fresh->LastError.Code, "99");
    }
  }
  // The form carries an empty token all the same, and signs it.
  const auto calls = sandbox.Calls();
  // The cases run in order, so the first upload call is the no-token one.
  const auto first = std::find_if(calls.begin(), calls.end(),
                                  [](const auto& call) { return call.Endpoint == "upload"; });
  ASSERT_NE(first, calls.end());
  EXPECT_TRUE(first->Signed);
  // auth_token is the third field in kFormOrder, empty here.
  EXPECT_EQ(first->Params[2], (std::pair<std::string, std::string>{"auth_token", ""}));
}

TEST_F(UploadSandboxTest, BothFailureFormsBecomeTheServiceError) {
  // The sandbox's data set, whose path the build gives; each form gets a copy of it with
  // upload_failure_form set, and a sandbox of its own.
  std::ifstream in(CORVANE_SANDBOX_DATA);
  nlohmann::json data = nlohmann::json::parse(in);
  for (const char* form : {"rest", "uploader"}) {
    SCOPED_TRACE(form);
    data["upload_failure_form"] = form;
    sandbox::TOptions options;
    options.DataFile = dir.Write(std::string(form) + ".json", data.dump());
    sandbox::TSandbox service(options);
    auto reader = MakeClient(service);
    ASSERT_TRUE(reader->Authenticate("", "read"));
    try {
      reader->UploadFile(dir.Write("p.jpg", "JPEG"), "", "", "", "", "", "");
      ADD_FAILURE() << "no exception";
    } catch (const EFlickrError& e) {
      EXPECT_STREQ(e.what(), "99=Insufficient permissions");
      EXPECT_EQ(reader->LastError.Msg, "Insufficient permissions");
      // Code and message are the same either way; only the raw response shows which form the
      // sandbox sent.
      const bool restForm =
          reader->LastError.Response.find("<rsp stat=\"fail\">") != std::string::npos;
      EXPECT_EQ(restForm, std::string(form) == "rest") << reader->LastError.Response;
    }
  }
}

TEST_F(UploadSandboxTest, TransferFailuresPassUnchanged) {
  ASSERT_TRUE(client->Authenticate("", "write"));
  const std::string path = dir.Write("p.jpg", "JPEG");

  sandbox::TFault status;
  // A 503 with the body "busy" reaches the caller as EIdHTTPProtocolException carrying both.
  status.Kind = sandbox::TFault::TKind::Status;
  status.Status = 503;
  status.Body = "busy";
  sandbox.AddFault(status);
  try {
    Upload(path, "t");
    ADD_FAILURE() << "no exception";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 503);
    EXPECT_EQ(e.ErrorMessage(), "busy");
  }

  sandbox::TFault close;
  close.Kind = sandbox::TFault::TKind::Close;
  sandbox.AddFault(close);
  EXPECT_THROW(Upload(path, "t"), EIdSocketError);
  // LastError holds no service code after a dropped connection.
  EXPECT_EQ(client->LastError.Code, "");
}

}  // namespace
}  // namespace corvane
