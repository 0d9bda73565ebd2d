#include <corvane/Flickr.h>
#include <corvane/FlickrXml.h>
#include <corvane/Http.h>
#include <corvane/MsMultiPartFormData.h>
#include <corvane/Photos.h>
#include <corvane/Stream.h>
#include <corvane/Tree.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OAuthSigning.h"
#include "SendWithRetries.h"
#include "ServiceAnswer.h"
#include "Signing.h"

namespace corvane {

namespace {

std::string LastPathComponent(const std::string& path) {
#ifdef _WIN32
  const auto cut = path.find_last_of("\\/:");
#else
  const auto cut = path.find_last_of('/');
#endif
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The file name comes from outside and lands inside a quoted header value:
// escape what could close the quote or start a new header, as browsers do.
std::string HeaderSafeFileName(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (const char c : name) {
    switch (c) {
      case '"':
        safe += "%22";
        break;
      case '\r':
        safe += "%0D";
        break;
      case '\n':
        safe += "%0A";
        break;
      default:
        safe += c;
    }
  }
  return safe;
}

// The multipart type belongs to the upload's own request: later REST posts of
// the same client object declare the type of their own (empty) bodies.
class TContentTypeFor {
 public:
  TContentTypeFor(TIdHTTP& http, const std::string& contentType)
      : http_(http), saved_(std::move(http.Request.ContentType)) {
    http_.Request.ContentType = contentType;
  }
  ~TContentTypeFor() { http_.Request.ContentType = std::move(saved_); }
  TContentTypeFor(const TContentTypeFor&) = delete;
  TContentTypeFor& operator=(const TContentTypeFor&) = delete;

 private:
  TIdHTTP& http_;
  std::string saved_;
};

}  // namespace

std::unique_ptr<TFlickrPhoto> TFlickr::UploadFile(
    const std::string& FileName, const std::string& Title, const std::string& Description,
    const std::string& Tags, const std::string& IsPublic, const std::string& IsFriend,
    const std::string& IsFamily) {
  TFileStream file(FileName);
  return UploadStream(file, LastPathComponent(FileName), Title, Description, Tags, IsPublic,
                      IsFriend, IsFamily);
}

std::unique_ptr<TFlickrPhoto> TFlickr::UploadStream(
    TStream& Source, const std::string& FileName, const std::string& Title,
    const std::string& Description, const std::string& Tags, const std::string& IsPublic,
    const std::string& IsFriend, const std::string& IsFamily) {
  TFlickrXml reader;
  reader.TextMode = TextMode;
  reader.ParseResponse(
      PostUpload(Source, FileName, Title, Description, Tags, IsPublic, IsFriend, IsFamily, false),
      LastError);
  auto photo = std::make_unique<TFlickrPhoto>(this);
  photo->Id = reader.ReadUploadPhotoId(reader.XmlText);
  // Without an id the photo cannot be named, and asking for one would fail.
  if (photo->Id.empty()) throw Exception("The upload answer carries no photo id");
  return photo;
}

std::string TFlickr::UploadStreamAsync(TStream& Source, const std::string& FileName,
                                       const std::string& Title, const std::string& Description,
                                       const std::string& Tags, const std::string& IsPublic,
                                       const std::string& IsFriend, const std::string& IsFamily) {
  const TElement answer = ReadTree(
      PostUpload(Source, FileName, Title, Description, Tags, IsPublic, IsFriend, IsFamily, true),
      LastError);
  const TElement* ticket = answer.Child("ticketid");
  if (!ticket || ticket->Text.empty()) throw Exception("The upload answer carries no ticket id");
  return ticket->Text;
}

std::string TFlickr::PostUpload(TStream& Source, const std::string& FileName,
                                const std::string& Title, const std::string& Description,
                                const std::string& Tags, const std::string& IsPublic,
                                const std::string& IsFriend, const std::string& IsFamily,
                                bool Async) {
  // The file's bytes are read while the body is sent, never held in memory.
  TStreamedMultiPartForm body;
  std::string answer;
  const TContentTypeFor contentType(*Http, body.FormContentType());
  if (Signing == fsOAuth) {
    // Every field but the photo is signed; the oauth_* values are fields too.
    TFlickrParamArray fields{{"title", Title},        {"description", Description},
                             {"tags", Tags},          {"is_friend", IsFriend},
                             {"is_public", IsPublic}, {"is_family", IsFamily}};
    if (Async) fields.push_back({"async", "1"});
    const TFlickrParamArray oauth = OAuthProtocolParams(*this, Token);
    fields.insert(fields.end(), oauth.begin(), oauth.end());
    OAuthSign("POST", UploadUrl, fields, SharedSecret, TokenSecret);
    for (const auto& field : fields) body.AddField(field.Name, field.Value);
  } else {
    // Unlike CallMethod, the token entry is there even when no token is held.
    std::vector<std::string> entries{"api_key" + ApiKey,     "auth_token" + Token,
                                     "title" + Title,        "description" + Description,
                                     "tags" + Tags,          "is_friend" + IsFriend,
                                     "is_public" + IsPublic, "is_family" + IsFamily};
    if (Async) entries.push_back("async1");
    body.AddField("api_sig", SignEntries(SharedSecret, std::move(entries)));
    body.AddField("api_key", ApiKey);
    body.AddField("auth_token", Token);
    body.AddField("title", Title);
    body.AddField("description", Description);
    body.AddField("tags", Tags);
    body.AddField("is_friend", IsFriend);
    body.AddField("is_public", IsPublic);
    body.AddField("is_family", IsFamily);
    if (Async) body.AddField("async", "1");
  }
  body.AddFilePart("photo", HeaderSafeFileName(FileName), "", Source);
  body.Finish();

  try {
    // Retried only while no byte of the body went out, so the body is still
    // where the first try found it.
    answer = SendWithRetries(*this, true, [&] {
      std::string received;
      Http->PostStream(UploadUrl, body, received);
      return received;
    });
  } catch (const EIdHTTPProtocolException& error) {
    if (Signing == fsOAuth) RaiseIfOAuthProblem(error);
    throw;
  }
  CheckServiceAnswer(answer);
  return answer;
}

}  // namespace corvane
