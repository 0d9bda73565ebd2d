/*
 * Reads the sandbox's data set from JSON and answers lookups on it. TReader wraps each field read
 * so that a missing or ill-typed field throws a std::runtime_error naming the source. ReadDataSet
 * reads the top-level settings and each section in turn, with ReadPhoto and ReadMedia for photos.
 * Only after all sections are read does CheckReferences test ids for uniqueness and
 * cross-references. Most Find methods scan their vector, while FindPhoto keeps a mutable position
 * index that it rebuilds lazily. ParseDataSet turns JSON syntax and type errors into the same
 * runtime_error as the readers' own failures.
 */
#include "DataSet.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Params.h"

namespace corvane::sandbox {

// The built-in JSON text that DefaultDataSet parses under the source name "(built-in default)".
extern const std::string_view kDefaultDataJson;

namespace {

using nlohmann::json;

// Every getter returns the field, returns its fallback when the field is absent, or throws through
// Fail; none returns a half-read value.
class TReader {
 public:
  explicit TReader(const std::string& source) : source_(source) {}

  // The message is prefixed with the source, e.g. "sandbox data data.json: no user", so a failure
  // points at the file that caused it.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("sandbox data " + source_ + ": " + what);
  }

  const json& List(const json& node, const char* key) const {
    static const json kEmpty = json::array();
    if (!node.contains(key)) return kEmpty;
    if (!node[key].is_array()) Fail(std::string("\"") + key + "\" must be a list");
    return node[key];
  }

  // A text field; numbers are taken in their decimal form.
  std::string Text(const json& node, const char* key, const char* fallback = nullptr) const {
    // The sub-objects ReadPhoto takes with node.value(...) land here, so a "dates" that is present
    // but not an object fails at this check.
    if (!node.is_object()) Fail("expected an object");
    if (!node.contains(key)) {
      if (!fallback) Fail(std::string("missing \"") + key + "\" in " + node.dump());
      return fallback;
    }
    const auto& value = node[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    Fail(std::string("\"") + key + "\" must be a text");
  }

  // Accepts a JSON integer, or a string that std::stoi can read, so both 12 and "12" give 12. A
  // string stoi rejects falls through to Fail.
  int Number(const json& node, const char* key, int fallback) const {
    if (!node.contains(key)) return fallback;
    const auto& value = node[key];
    if (value.is_number_integer()) return value.get<int>();
    if (value.is_string()) {
      try {
        return std::stoi(value.get<std::string>());
      } catch (const std::exception&) {
      }
    }
    Fail(std::string("\"") + key + "\" must be a number");
  }

  // nlohmann stores a non-negative parsed integer as unsigned, so 0 and larger are accepted while
  // a negative count or a float fails.
  std::uint64_t Size(const json& node, const char* key) const {
    if (!node.contains(key)) return 0;
    const auto& value = node[key];
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    Fail(std::string("\"") + key + "\" must be a number of bytes");
  }

  // Strictly a JSON boolean: unlike Text, neither 1 nor "1" is accepted.
  bool Flag(const json& node, const char* key, bool fallback) const {
    if (!node.contains(key)) return fallback;
    if (!node[key].is_boolean()) Fail(std::string("\"") + key + "\" must be true or false");
    return node[key].get<bool>();
  }

  // Unlike Text, each item must already be a string; a number in the list fails.
  std::vector<std::string> Texts(const json& node, const char* key) const {
    std::vector<std::string> out;
    for (const auto& item : List(node, key)) {
      if (!item.is_string()) Fail(std::string("\"") + key + "\" must list texts");
      out.push_back(item.get<std::string>());
    }
    return out;
  }

 private:
  std::string source_;
};

// Fields left empty or 0 here are filled in later from the id by the media host.
void ReadMedia(const TReader& r, const json& node, TPhoto& photo) {
  photo.Media = r.Text(node, "media", "photo");
  if (photo.Media != "photo" && photo.Media != "video") r.Fail("media must be photo or video");
  photo.OriginalSecret = r.Text(node, "originalsecret", "");
  photo.OriginalFormat = r.Text(node, "originalformat", "");
  photo.VideoFormat = r.Text(node, "video_format", "");
  photo.VideoOriginal = r.Flag(node, "video_original", true);
  photo.Width = r.Number(node, "o_width", 0);
  photo.Height = r.Number(node, "o_height", 0);
  photo.Bytes = r.Size(node, "bytes");
  photo.Views = r.Number(node, "views", 0);
  photo.Faves = r.Number(node, "faves", 0);
  if (node.contains("geo")) {
    const json& geo = node["geo"];
    // Once "geo" is present, latitude and longitude are both required; only accuracy has a
    // default, "16".
    photo.Latitude = r.Text(geo, "latitude");
    photo.Longitude = r.Text(geo, "longitude");
    photo.Accuracy = r.Text(geo, "accuracy", "16");
  }
  if (node.contains("exif")) {
    // Exif is engaged before the loop, so "exif": [] gives an empty list, which differs from an
    // absent key (none, made up from the photo).
    photo.Exif.emplace();
    for (const auto& item : r.List(node, "exif")) {
      photo.Exif->push_back({r.Text(item, "tagspace"), r.Text(item, "tagspaceid", "0"),
                             r.Text(item, "tag"), r.Text(item, "label", ""), r.Text(item, "raw"),
                             r.Text(item, "clean", "")});
    }
  }
  photo.Pools = r.Texts(node, "pools");
}

// Id, owner, secret and server are required; the rest fall back to the defaults shown.
TPhoto ReadPhoto(const TReader& r, const json& node) {
  TPhoto photo;
  photo.Id = r.Text(node, "id");
  photo.Owner = r.Text(node, "owner");
  photo.Secret = r.Text(node, "secret");
  photo.Server = r.Text(node, "server");
  photo.Title = r.Text(node, "title", "");
  photo.TitleInLists = r.Flag(node, "title_in_lists", true);
  photo.Description = r.Text(node, "description", "");
  photo.IsPublic = r.Text(node, "ispublic", "1");
  photo.IsFriend = r.Text(node, "isfriend", "0");
  photo.IsFamily = r.Text(node, "isfamily", "0");
  photo.IsFavorite = r.Text(node, "isfavorite", "0");
  photo.License = r.Text(node, "license", "0");
  photo.Rotation = r.Text(node, "rotation", "0");
  const json dates = node.value("dates", json::object());
  photo.Posted = r.Text(dates, "posted", "0");
  photo.Taken = r.Text(dates, "taken", "");
  photo.TakenGranularity = r.Text(dates, "takengranularity", "0");
  // LastUpdate falls back to Posted, so Posted must be read first. The c_str pointer stays valid
  // because Posted is not changed during the call.
  photo.LastUpdate = r.Text(dates, "lastupdate", photo.Posted.c_str());
  const json permissions = node.value("permissions", json::object());
  photo.PermComment = r.Text(permissions, "permcomment", "3");
  photo.PermAddMeta = r.Text(permissions, "permaddmeta", "2");
  const json editability = node.value("editability", json::object());
  photo.CanComment = r.Text(editability, "cancomment", "1");
  photo.CanAddMeta = r.Text(editability, "canaddmeta", "1");
  // "comments" is either a list of comment objects, whose length becomes the count, or a bare
  // number. A bare number leaves CommentList empty, so that many comments are made up later.
  if (node.contains("comments") && node["comments"].is_array()) {
    for (const auto& item : node["comments"]) {
      photo.CommentList.push_back(
          {r.Text(item, "id"), r.Text(item, "author"), r.Text(item, "authorname", ""),
           r.Text(item, "datecreate", photo.Posted.c_str()), r.Text(item, "text", "")});
    }
    photo.Comments = static_cast<int>(photo.CommentList.size());
  } else {
    photo.Comments = r.Number(node, "comments", 0);
  }
  for (const auto& item : r.List(node, "notes")) {
    photo.Notes.push_back({r.Text(item, "id"), r.Text(item, "author"),
                           r.Text(item, "authorname", ""), r.Number(item, "x", 0),
                           r.Number(item, "y", 0), r.Number(item, "w", 0), r.Number(item, "h", 0),
                           r.Text(item, "text", "")});
  }
  for (const auto& item : r.List(node, "tags")) {
    // A tag without an author is taken to be the photo owner's.
    photo.Tags.push_back({r.Text(item, "id"), r.Text(item, "author", photo.Owner.c_str()),
                          r.Text(item, "raw", ""), r.Text(item, "text")});
  }
  for (const auto& item : r.List(node, "urls")) {
    photo.Urls.push_back({r.Text(item, "type", "photopage"), r.Text(item, "url")});
  }
  // The media fields are read last, after the fields shared with list answers.
  ReadMedia(r, node, photo);
  return photo;
}

// Linear scan that compares the given member against the key and returns the first match. The
// pointer points into the vector, so it dangles once that vector reallocates.
template <typename T, typename TKey>
const T* FindBy(const std::vector<T>& items, std::string_view key, TKey field) {
  for (const auto& item : items) {
    if (item.*field == key) return &item;
  }
  return nullptr;
}

// Runs in three stages: ids are checked for duplicates, then required entries are checked for
// presence, then every id one record gives for another is checked to exist.
void CheckReferences(const TReader& r, const TDataSet& data) {
  auto unique = [&](const char* what, auto& items, auto field) {
    std::set<std::string> seen;
    for (const auto& item : items) {
      // insert reports false for an id already seen, e.g. two photos with id "5" fail with
      // "duplicate photo 5".
      if (!seen.insert(item.*field).second)
        r.Fail(std::string("duplicate ") + what + " " + item.*field);
    }
  };
  unique("api_key", data.Applications, &TApplication::ApiKey);
  unique("user", data.Users, &TUser::Nsid);
  unique("photo", data.Photos, &TPhoto::Id);
  unique("photoset", data.Photosets, &TPhotoset::Id);
  unique("category", data.Categories, &TCategory::Id);
  unique("group", data.Groups, &TGroup::Nsid);
  if (data.Applications.empty()) r.Fail("no application");
  if (data.Users.empty()) r.Fail("no user");
  // Category "0" serves as the root of the category tree, so a data set without it is refused.
  if (!data.FindCategory("0")) r.Fail("no top-level category (id \"0\")");
  auto needUser = [&](const std::string& nsid) {
    if (!data.FindUser(nsid)) r.Fail("unknown user " + nsid);
  };
  for (const auto& user : data.Users) {
    for (const auto& contact : user.Contacts) needUser(contact);
  }
  for (const auto& token : data.Tokens) {
    needUser(token.User);
    if (!data.FindApplication(token.ApiKey)) r.Fail("unknown api_key " + token.ApiKey);
    // Only the three levels read, write and delete are accepted, compared exactly, so "Write"
    // fails.
    if (token.Perms != "read" && token.Perms != "write" && token.Perms != "delete") {
      r.Fail("token level must be read, write or delete: " + token.Perms);
    }
  }
  for (const auto& photo : data.Photos) {
    needUser(photo.Owner);
    for (const auto& pool : photo.Pools) {
      if (!data.FindGroup(pool)) r.Fail("unknown group " + pool + " in photo " + photo.Id);
    }
  }
  for (const auto& set : data.Photosets) {
    needUser(set.Owner);
    for (const auto& id : set.Photos) {
      // This FindPhoto call also fills photoIndex_ on its first hit, even though data is const
      // here, because the index is mutable.
      if (!data.FindPhoto(id)) r.Fail("unknown photo " + id + " in photoset " + set.Id);
    }
  }
  for (const auto& category : data.Categories) {
    for (const auto& id : category.SubCats) {
      if (!data.FindCategory(id)) r.Fail("unknown category " + id);
    }
    for (const auto& id : category.Groups) {
      if (!data.FindGroup(id)) r.Fail("unknown group " + id);
    }
  }
}

// Sections are read in full before CheckReferences runs, because references point forward, e.g. a
// photo's pools name groups that are read after the photos.
TDataSet ReadDataSet(const TReader& r, const json& root) {
  TDataSet data;
  const std::string form = r.Text(root, "upload_failure_form", "rest");
  if (form != "rest" && form != "uploader") r.Fail("upload_failure_form must be rest or uploader");
  data.OldUploadFailures = form == "uploader";
  // The struct's default of 10000 is the fallback; zero or a negative limit is refused.
  data.CallLogLimit = r.Number(root, "call_log_limit", data.CallLogLimit);
  if (data.CallLogLimit < 1) r.Fail("call_log_limit must be 1 or more");
  for (const auto& node : r.List(root, "applications")) {
    data.Applications.push_back(
        {r.Text(node, "name"), r.Text(node, "api_key"), r.Text(node, "shared_secret")});
  }
  for (const auto& node : r.List(root, "tokens")) {
    data.Tokens.push_back({r.Text(node, "token"), r.Text(node, "api_key"), r.Text(node, "user"),
                           r.Text(node, "perms")});
  }
  for (const auto& node : r.List(root, "users")) {
    TUser user;
    user.Nsid = r.Text(node, "nsid");
    user.UserName = r.Text(node, "username");
    user.RealName = r.Text(node, "realname", "");
    user.Location = r.Text(node, "location", "");
    user.Email = r.Text(node, "email", "");
    user.IsPro = r.Text(node, "ispro", "0");
    user.IsAdmin = r.Text(node, "isadmin", "0");
    user.IconServer = r.Text(node, "iconserver", "0");
    user.FirstDate = r.Text(node, "firstdate", "");
    user.FirstDateTaken = r.Text(node, "firstdatetaken", "");
    // -1 is the fallback meaning the user's photos are counted rather than given.
    user.PhotoCount = r.Number(node, "photo_count", -1);
    user.Contacts = r.Texts(node, "contacts");
    const std::string visibility = r.Text(node, "default_visibility", "public");
    // VisibilityNamed returns nothing for an unknown name, which is reported along with the name
    // that was read.
    const auto named = VisibilityNamed(visibility);
    if (!named) {
      r.Fail("default_visibility must be public, private, friends, family or friends-family, not " +
             visibility);
    }
    user.DefaultVisibility = *named;
    data.Users.push_back(std::move(user));
  }
  for (const auto& node : r.List(root, "photos")) data.Photos.push_back(ReadPhoto(r, node));
  for (const auto& node : r.List(root, "photosets")) {
    TPhotoset set;
    set.Id = r.Text(node, "id");
    set.Owner = r.Text(node, "owner");
    set.Title = r.Text(node, "title", "");
    set.TitleInLists = r.Flag(node, "title_in_lists", true);
    set.Description = r.Text(node, "description", "");
    set.Primary = r.Text(node, "primary", "");
    set.Url = r.Text(node, "url", "");
    set.Photos = r.Texts(node, "photos");
    set.DateCreate = r.Text(node, "date_create", "0");
    // Like a photo's LastUpdate, DateUpdate falls back to the already-read DateCreate.
    set.DateUpdate = r.Text(node, "date_update", set.DateCreate.c_str());
    data.Photosets.push_back(std::move(set));
  }
  for (const auto& node : r.List(root, "categories")) {
    data.Categories.push_back({r.Text(node, "id"), r.Text(node, "name", ""),
                               r.Texts(node, "subcats"), r.Texts(node, "groups")});
  }
  for (const auto& node : r.List(root, "groups")) {
    TGroup group;
    group.Nsid = r.Text(node, "nsid");
    group.Name = r.Text(node, "name", "");
    group.NameInBrowse = r.Flag(node, "name_in_browse", true);
    group.Description = r.Text(node, "description", "");
    group.Members = r.Number(node, "members", 0);
    group.Online = r.Number(node, "online", 0);
    group.Privacy = r.Text(node, "privacy", "3");
    group.ChatNsid = r.Text(node, "chatnsid", "");
    group.InChat = r.Number(node, "inchat", 0);
    data.Groups.push_back(std::move(group));
  }
  CheckReferences(r, data);
  return data;
}

}  // namespace

const TApplication* TDataSet::FindApplication(std::string_view ApiKey) const {
  return FindBy(Applications, ApiKey, &TApplication::ApiKey);
}
const TUser* TDataSet::FindUser(std::string_view Nsid) const {
  return FindBy(Users, Nsid, &TUser::Nsid);
}
// A cached position is used only if it is in range and still holds this id, because uploads and
// deletions shift Photos. Otherwise a full scan runs, and a hit rebuilds the whole index. A miss
// does not rebuild it, so an absent id stays a linear scan each time. emplace keeps the first
// position for a repeated id, matching FindBy.
const TPhoto* TDataSet::FindPhoto(std::string_view Id) const {
  const auto hit = photoIndex_.find(std::string(Id));
  if (hit != photoIndex_.end() && hit->second < Photos.size() && Photos[hit->second].Id == Id) {
    return &Photos[hit->second];
  }
  const TPhoto* photo = FindBy(Photos, Id, &TPhoto::Id);
  if (photo) {
    photoIndex_.clear();
    for (std::size_t i = 0; i < Photos.size(); ++i) photoIndex_.emplace(Photos[i].Id, i);
  }
  return photo;
}
// NumberOr reads the old value, with 0 as the fallback. Two Touch calls within the same second T
// give T, then T+1, so each change still moves the date.
void TPhotoset::Touch() {
  DateUpdate = std::to_string(std::max<long long>(std::time(nullptr), NumberOr(DateUpdate, 0) + 1));
}

const TPhotoset* TDataSet::FindPhotoset(std::string_view Id) const {
  return FindBy(Photosets, Id, &TPhotoset::Id);
}
const TCategory* TDataSet::FindCategory(std::string_view Id) const {
  return FindBy(Categories, Id, &TCategory::Id);
}
const TGroup* TDataSet::FindGroup(std::string_view Nsid) const {
  return FindBy(Groups, Nsid, &TGroup::Nsid);
}

// Case folding covers ASCII letters only. Users without an email are skipped, so an empty query
// matches no one. The first match wins.
const TUser* TDataSet::FindUserByEmail(std::string_view Email) const {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  const std::string wanted = lower(Email);
  for (const auto& user : Users) {
    if (!user.Email.empty() && lower(user.Email) == wanted) return &user;
  }
  return nullptr;
}

// Linear over every category's sub-category list, returning the first category that lists Id.
const TCategory* TDataSet::ParentOf(std::string_view Id) const {
  for (const auto& category : Categories) {
    for (const auto& sub : category.SubCats) {
      if (sub == Id) return &category;
    }
  }
  return nullptr;
}

// There are two separate try blocks. The first catches JSON syntax errors. The second catches
// nlohmann type or range errors raised while reading, which the TReader checks do not cover. Both
// end in Fail, which never returns.
TDataSet ParseDataSet(std::string_view Json, const std::string& Source) {
  const TReader r(Source);
  json root;
  try {
    root = json::parse(Json);
  } catch (const json::exception& e) {
    r.Fail(std::string("not valid JSON: ") + e.what());
  }
  if (!root.is_object()) r.Fail("expected an object at the top");

  try {
    return ReadDataSet(r, root);
  } catch (const nlohmann::json::exception& e) {
    r.Fail(e.what());
  }
}

TDataSet LoadDataSet(const std::string& Path) {
  // Binary mode keeps the bytes unchanged for the JSON parser.
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open sandbox data file " + Path);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseDataSet(text.str(), Path);
}

TDataSet DefaultDataSet() {
  return ParseDataSet(kDefaultDataJson, "(built-in default)");
}

}  // namespace corvane::sandbox
