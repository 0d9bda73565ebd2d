// The upload endpoint: a checked, signed multipart form turns into a photo.
#include <time.h>

#include <ctime>

#include "Service.h"

namespace corvane::sandbox {

namespace {

// The title the service gives a photo sent without one: the file name
// without its folder and its extension.
std::string TitleFromFileName(const std::string& fileName) {
  std::string name = fileName.substr(fileName.find_last_of("/\\") + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// "a \"b c\" d" gives a, b c, d, as the service reads a tag list.
std::vector<std::string> SplitTagList(const std::string& text) {
  std::vector<std::string> tags;
  std::string current;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!current.empty()) tags.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tags.push_back(current);
  return tags;
}

// The service's cleaned tag: lower case, without blanks and punctuation.
std::string CleanTag(const std::string& raw) {
  std::string clean;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      clean += c;
    } else if (c >= 'A' && c <= 'Z') {
      clean += static_cast<char>(c - 'A' + 'a');
    }
  }
  return clean;
}

std::string LocalDateTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

THttpAnswer TService::UploadFailure(int Code, const std::string& Msg) const {
  if (!data_.OldUploadFailures) return {200, "text/xml; charset=utf-8", RestFailure(Code, Msg)};
  TXmlAnswer answer("fail", "uploader");
  answer.Text("status", "fail").Text("error", std::to_string(Code)).Text("verbose", Msg);
  return {200, "text/xml; charset=utf-8", answer.Finish()};
}

THttpAnswer TService::Upload(const TMultipartForm& Form) {
  std::lock_guard lock(mutex_);
  TParams fields;
  for (const auto& part : Form.Parts) {
    if (part.Name != "photo") fields.emplace_back(part.Name, part.Body);
  }
  const TApplication* app = data_.FindApplication(ParamOr(fields, "api_key"));
  if (!app) return UploadFailure(100, "Invalid API Key (Key not found)");
  const auto* signature = FindParam(fields, "api_sig");
  if (!signature) return UploadFailure(97, "Missing signature");
  if (*signature != SignParams(app->SharedSecret, fields)) {
    return UploadFailure(96, "Invalid signature");
  }
  const std::string tokenText = ParamOr(fields, "auth_token");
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

  TPhoto photo;
  do {
    photo.Id = std::to_string(52871634091500000ULL + ++serial_);
  } while (data_.FindPhoto(photo.Id));
  photo.Owner = token.User;
  photo.Secret = RandomHex(10);
  photo.Server = "65535";
  photo.Title = ParamOr(fields, "title");
  if (photo.Title.empty()) photo.Title = TitleFromFileName(file->FileName.value_or(""));
  photo.Description = ParamOr(fields, "description");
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
  photo.Urls.push_back({"photopage", baseUrl_ + "/photos/" + photo.Owner + "/" + photo.Id + "/"});
  uploads_[photo.Id] = {photo.Id, photo.Title, file->FileName.value_or(""), file->Body};
  data_.Photos.push_back(photo);

  TXmlAnswer answer;
  answer.Text("photoid", photo.Id);
  return {200, "text/xml; charset=utf-8", answer.Finish()};
}

}  // namespace corvane::sandbox
