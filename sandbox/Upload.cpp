// The upload endpoint: a checked, signed multipart form turns into a photo.
#include <time.h>

#include <ctime>

#include "MachineTag.h"
#include "Service.h"

namespace corvane::sandbox {

namespace {

// The title the service gives a photo sent without one: the file name
// without its folder and its extension.
std::string TitleFromFileName(const std::string& fileName) {
  // With no separator, npos + 1 wraps to 0 and the whole name is kept. Example:
  // "C:\\pics\\beach.jpg" becomes "beach.jpg", then "beach".
  std::string name = fileName.substr(fileName.find_last_of("/\\") + 1);
  const auto dot = name.rfind('.');
  // dot > 0 keeps a name such as ".profile" whole instead of emptying it.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The extension of a video the service takes, lower case, or empty.
std::string VideoFormatOf(const TMultipartPart& file) {
  static constexpr std::string_view kVideo[] = {"3gp",  "avi", "m2ts", "m4v", "mkv",  "mov", "mp4",
                                                "mpeg", "mpg", "mts",  "ogv", "webm", "wmv"};
  const std::string name = file.FileName.value_or("");
  const auto dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (auto& c : extension) {
    // The extension is lowered by hand for ASCII only, e.g. "Clip.MOV" gives "mov".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto video : kVideo) {
    if (extension == video) return extension;
  }
  // When the extension is not a known video one, the content type decides: QuickTime maps to mov
  // and any other video type to mp4.
  if (file.ContentType == "video/quicktime") return "mov";
  if (file.ContentType.rfind("video/", 0) == 0) return "mp4";
  return "";
}

// What a file must hold for the sandbox to fail its conversion.
constexpr std::string_view kUnconvertible = "sandbox:unconvertible";

std::string LocalDateTime(std::time_t when) {
  std::tm local{};
  // localtime_r uses the server's own time zone and writes into local, leaving no static buffer
  // behind.
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

THttpAnswer TService::UploadFailure(int Code, const std::string& Msg) const {
  // Both failure shapes are HTTP 200. The data set's flag picks the older uploader element over
  // the REST failure body.
  if (!data_.OldUploadFailures) return {200, "text/xml; charset=utf-8", RestFailure(Code, Msg)};
  TXmlAnswer answer("fail", "uploader");
  answer.Text("status", "fail").Text("error", std::to_string(Code)).Text("verbose", Msg);
  return {200, "text/xml; charset=utf-8", answer.Finish()};
}

THttpAnswer TService::Upload(const TMultipartForm& Form) {
  std::lock_guard lock(mutex_);
  TParams fields;
  for (const auto& part : Form.Parts) {
    // The photo part is left out, so the signature covers only the text fields.
    if (part.Name != "photo") fields.emplace_back(part.Name, part.Body);
  }
  const TApplication* app = data_.FindApplication(ParamOr(fields, "api_key"));
  if (!app) return UploadFailure(100, "Invalid API Key (Key not found)");
  const auto* signature = FindParam(fields, "api_sig");
  // Upload always needs a signature. It then needs a token, which must be a legacy one for this
  // app with at least write level.
  if (!signature) return UploadFailure(97, "Missing signature");
  if (*signature != SignParams(app->SharedSecret, fields)) {
    return UploadFailure(96, "Invalid signature");
  }
  const std::string tokenText = ParamOr(fields, "auth_token");
  // A missing token gives 99, not 98, since no token was offered.
  if (tokenText.empty()) return UploadFailure(99, "Insufficient permissions");
  const TToken* token = FindToken(tokenText, *app);
  if (!token) return UploadFailure(98, "Invalid auth token");
  if (token->Level < TLevel::Write) return UploadFailure(99, "Insufficient permissions");
  return StoreUpload(Form, fields, *token);
}

THttpAnswer TService::StoreUpload(const TMultipartForm& Form, const TParams& fields,
                                  const TToken& token) {
  const TMultipartPart* file = Form.Find("photo");
  if (!file) return UploadFailure(2, "No photo specified");
  if (file->Body.empty()) return UploadFailure(4, "Filesize was zero");
  const bool async = ParamOr(fields, "async") == "1";
  const bool unconvertible = file->Body.find(kUnconvertible) != std::string::npos;
  // An unconvertible file fails at once when synchronous. When async it still gets a ticket, which
  // reports the failure later.
  if (unconvertible && !async) return UploadFailure(5, "Filetype was not recognised");

  TPhoto photo;
  do {
    // The number shares serial_ with tickets and tokens; the loop skips any id the data set
    // already holds.
    photo.Id = std::to_string(52871634091500000ULL + ++serial_);
  } while (data_.FindPhoto(photo.Id));
  photo.Owner = token.User;
  photo.Secret = RandomHex(10);
  photo.Server = "65535";
  photo.Title = ParamOr(fields, "title");
  if (photo.Title.empty()) photo.Title = TitleFromFileName(file->FileName.value_or(""));
  photo.Description = ParamOr(fields, "description");
  // UploadVisibility combines the form's flags with the owner's default; NeedUser throws
  // TServiceError if the token's user is gone.
  const TVisibility visibility = UploadVisibility(fields, NeedUser(token.User).DefaultVisibility);
  photo.IsPublic = Flag(visibility.Public);
  photo.IsFriend = Flag(visibility.Friend);
  photo.IsFamily = Flag(visibility.Family);
  const std::time_t now = std::time(nullptr);
  photo.Posted = std::to_string(now);
  photo.Taken = LocalDateTime(now);
  photo.LastUpdate = photo.Posted;
  for (const auto& raw : SplitTagList(ParamOr(fields, "tags"))) {
    photo.Tags.push_back(
        {photo.Id + "-" + std::to_string(photo.Tags.size() + 1), photo.Owner, raw, CleanTag(raw)});
  }
  // A video keeps jpg as its original format and records the uploaded body's size.
  if (const std::string format = VideoFormatOf(*file); !format.empty()) {
    photo.Media = "video";
    photo.VideoFormat = format;
    photo.OriginalFormat = "jpg";
    photo.Bytes = file->Body.size();
  }
  photo.Urls.push_back({"photopage", baseUrl_ + "/photos/" + photo.Owner + "/" + photo.Id + "/"});
  TXmlAnswer answer;
  if (async) {
    const std::string ticket = std::to_string(++serial_) + "-" + RandomHex(8);
    // A failing ticket stores no photo id, matching the photo never being stored below.
    tickets_[ticket] = {unconvertible ? "" : photo.Id, unconvertible};
    answer.Text("ticketid", ticket);
  } else {
    answer.Text("photoid", photo.Id);
  }
  // An unconvertible async upload answers with its ticket but adds nothing to uploads_ or the
  // photos.
  if (!unconvertible) {
    uploads_[photo.Id] = {photo.Id, photo.Title, file->FileName.value_or(""), file->Body};
    data_.Photos.push_back(photo);
  }
  return {200, "text/xml; charset=utf-8", answer.Finish()};
}

std::optional<TService::TTicketState> TService::CheckTicket(std::string_view Id) {
  const auto found = tickets_.find(Id);
  if (found == tickets_.end()) return std::nullopt;
  TTicket& ticket = found->second;
  // The first check finds the conversion still running, as a client must be ready to.
  if (ticket.Checks++ == 0) return TTicketState{0, ""};
  if (ticket.Failed) return TTicketState{2, ""};
  return TTicketState{1, ticket.PhotoId};
}

}  // namespace corvane::sandbox
