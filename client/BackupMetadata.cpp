/*
 * Turns the service's answers into the JSON files of a backup folder, and reads those files back
 * on a later run. PhotoJson builds each photo_ID.json from three sources: the listing element, the
 * details fetched in this run (or, failing those, the full-backup fields of the photo's previous
 * JSON), and the run's own facts, which go under "corvane". ReadSavedPhotos recovers those facts
 * on the next run. AlbumsJson and ReadSavedAlbums do the same for albums.json, ProfileJson writes
 * the profile, and the naming helpers give the media file, JSON and album folder names. Each JSON
 * text written goes through Dump, so all files share one indentation and layout.
 */
#include "BackupMetadata.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "BackupFiles.h"

namespace corvane::backup {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kSlugLength = 40;

// An attribute as a JSON string, or null when the answer left it out.
Json StringOrNull(const TElement& element, std::string_view name) {
  // A present but empty attribute stays an empty string; only an attribute missing from the
  // element becomes null.
  const std::string* value = element.Attr(name);
  return value ? Json(*value) : Json(nullptr);
}

std::string Dump(const Json& json) {
  // UTF-8 kept whole; a stray byte cannot stop the write.
  return json.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

// "YYYY-MM-DD hh:mm:ss" in UTC of a text of seconds since the epoch; the
// text itself when it is no such number.
std::string UtcDate(const std::string& seconds) {
  char* end = nullptr;
  const long long value = std::strtoll(seconds.c_str(), &end, 10);
  // The whole text must be digits (strtoll also takes leading blanks and a sign), so "12x" comes
  // back unchanged. The empty check is needed because strtoll leaves end at the terminator for ""
  // as well. Example: "86400" gives "1970-01-02 00:00:00".
  if (seconds.empty() || *end != '\0') return seconds;
  const std::time_t time = static_cast<std::time_t>(value);
  std::tm parts{};
  if (::gmtime_r(&time, &parts) == nullptr) return seconds;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

const char* LicenseName(const std::string& id) {
  static const char* const kNames[] = {
      "All Rights Reserved",
      "Attribution-NonCommercial-ShareAlike License",
      "Attribution-NonCommercial License",
      "Attribution-NonCommercial-NoDerivs License",
      "Attribution License",
      "Attribution-ShareAlike License",
      "Attribution-NoDerivs License",
      "No known copyright restrictions",
      "United States Government Work",
      "Public Domain Dedication (CC0)",
      "Public Domain Mark",
  };
  // The round trip through to_string rejects any text that is not the number's plain form, such as
  // "", "04" or "+4" (atoi reads "" as 0, but "0" != ""). Example: "4" gives index 4, "Attribution
  // License"; "11" or "04" give nullptr, and PhotoJson then writes the raw license text.
  const int number = std::atoi(id.c_str());
  return std::to_string(number) == id && number >= 0 && number < 11 ? kNames[number] : nullptr;
}

std::string Privacy(const TListedPhoto& photo) {
  // A public photo is "public" whatever its friend and family flags say; the other labels apply
  // only to non-public photos.
  if (photo.Get("ispublic") == "1") return "public";
  const bool friends = photo.Get("isfriend") == "1";
  const bool family = photo.Get("isfamily") == "1";
  if (friends && family) return "friends & family";
  if (friends) return "friends";
  if (family) return "family";
  return "private";
}

// The service's permission levels for comments and notes.
Json PermissionName(const std::string& level) {
  static const char* const kNames[] = {"only you", "friends & family", "contacts", "anybody"};
  // Only a single digit from 0 to 3 maps to a name, e.g. "2" gives "contacts"; anything else,
  // including an empty attribute, gives JSON null.
  if (level.size() != 1 || level[0] < '0' || level[0] > '3') return nullptr;
  return kNames[level[0] - '0'];
}

Json SafetyName(const std::string& level) {
  static const char* const kNames[] = {"safe", "moderate", "restricted"};
  // Only "0", "1" or "2" map to a name; anything else gives JSON null.
  if (level.size() != 1 || level[0] < '0' || level[0] > '2') return nullptr;
  return kNames[level[0] - '0'];
}

Json Geo(const TListedPhoto& photo) {
  const std::string& latitude = photo.Get("latitude");
  const std::string& longitude = photo.Get("longitude");
  // The service says 0, 0 for a photo without a place.
  if (latitude.empty() || longitude.empty() || (latitude == "0" && longitude == "0")) {
    return nullptr;
  }
  return Json{{"latitude", latitude},
              {"longitude", longitude},
              {"accuracy", StringOrNull(photo.Element, "accuracy")}};
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
    // find returns npos for the last word, so min clamps end to the text's size. Runs of spaces
    // yield no empty words: "a  b " gives ["a", "b"].
    const auto end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}

// The fields a full backup adds, read from its four answers.
Json DetailFields(const TPhotoDetails& details) {
  Json fields = Json::object();
  Json notes = Json::array();
  if (const TElement* list = details.Info.Child("notes")) {
    for (const TElement& note : list->Children) {
      notes.push_back({{"id", AttrOf(note, "id")},
                       {"user", AttrOf(note, "author")},
                       {"x", AttrOf(note, "x")},
                       {"y", AttrOf(note, "y")},
                       {"w", AttrOf(note, "w")},
                       {"h", AttrOf(note, "h")},
                       {"text", note.Text}});
    }
  }
  // count_notes is a string, like the service's other counts, e.g. "3" for three notes.
  fields["count_notes"] = std::to_string(notes.size());
  Json authors = Json::object();
  if (const TElement* tags = details.Info.Child("tags")) {
    // Keyed by the tag's text, so when two tags share a text the later one's author wins.
    // PhotoJson looks these authors up by the words of the listing's tags.
    for (const TElement& tag : tags->Children) authors[tag.Text] = AttrOf(tag, "author");
  }
  fields["tag_authors"] = std::move(authors);
  const TElement* people = details.Info.Child("people");
  // An empty array only when the answer says haspeople="0"; in every other case, including a
  // missing people element, the field is null.
  fields["people"] = people && AttrOf(*people, "haspeople") == "0" ? Json::array() : Json(nullptr);
  fields["notes"] = std::move(notes);
  Json groups = Json::array();
  for (const TElement& context : details.Contexts.Children) {
    // Only pool contexts become groups; other contexts, such as sets, are left out of this field.
    if (context.Name == "pool") {
      groups.push_back({{"id", AttrOf(context, "id")}, {"title", AttrOf(context, "title")}});
    }
  }
  fields["groups"] = std::move(groups);
  const TElement* permissions = details.Info.Child("permissions");
  fields["comment_permissions"] =
      permissions ? PermissionName(AttrOf(*permissions, "permcomment")) : Json(nullptr);
  fields["tagging_permissions"] =
      permissions ? PermissionName(AttrOf(*permissions, "permaddmeta")) : Json(nullptr);
  fields["safety"] = SafetyName(AttrOf(details.Info, "safety_level"));
  Json comments = Json::array();
  for (const TElement& comment : details.Comments.Children) {
    comments.push_back({{"user", AttrOf(comment, "author")},
                        {"date", UtcDate(AttrOf(comment, "datecreate"))},
                        {"comment", comment.Text}});
  }
  fields["comments"] = std::move(comments);
  // An Exif element with no name means it was never filled in, so null (unknown) is written rather
  // than an empty list.
  if (details.Exif.Name.empty()) {
    fields["exif"] = nullptr;
  } else {
    Json exif = Json::array();
    for (const TElement& entry : details.Exif.Children) {
      Json item{{"tagspace", AttrOf(entry, "tagspace")},
                {"tag", AttrOf(entry, "tag")},
                {"label", AttrOf(entry, "label")},
                {"raw", ChildText(entry, "raw")}};
      // "clean" is added only when the entry has one, so items can differ in their keys.
      if (const TElement* clean = entry.Child("clean")) item["clean"] = clean->Text;
      exif.push_back(std::move(item));
    }
    fields["exif"] = std::move(exif);
  }
  return fields;
}

// The full backup's fields of an earlier JSON, kept while no fresh ones come.
Json PreviousDetailFields(const std::string& previous) {
  // Parsing without exceptions turns unreadable text (including an empty previous JSON) into a
  // non-object, which gives null here.
  const Json old = Json::parse(previous, nullptr, false);
  // Only a JSON whose corvane.details flag is true holds full-backup fields; otherwise the
  // carried-over values would be nulls from a listing-only run.
  if (!old.is_object() || !old.contains("corvane") || !old["corvane"].value("details", false)) {
    return nullptr;
  }
  Json fields = Json::object();
  for (const char* key : {"count_notes", "people", "notes", "groups", "comment_permissions",
                          "tagging_permissions", "safety", "comments", "exif"}) {
    fields[key] = old.value(key, Json(nullptr));
  }
  Json authors = Json::object();
  // The JSON stores each tag's author inside its tags entry rather than under tag_authors, so the
  // map is rebuilt in the same shape DetailFields gives. Entries without a string user are
  // skipped.
  for (const Json& tag : old.value("tags", Json::array())) {
    if (tag.is_object() && tag.value("user", Json()).is_string()) {
      authors[tag.value("tag", std::string())] = tag["user"];
    }
  }
  fields["tag_authors"] = std::move(authors);
  return fields;
}

Json Field(const Json& details, const char* key) {
  // When details is null (no fetch and nothing to carry over), every detail field comes out null.
  return details.is_object() ? details.value(key, Json(nullptr)) : Json(nullptr);
}

}  // namespace

std::string Slug(std::string_view title) {
  std::string slug;
  bool gap = false;
  // Example: "Hello, World!" gives "hello_world". The comma and space set gap, W adds "_w", and
  // the final "!" adds nothing. A leading gap adds no underscore because the slug is still empty.
  for (const char ch : title) {
    const auto c = static_cast<unsigned char>(ch);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) {
      gap = true;
      continue;
    }
    if (gap && !slug.empty()) slug += '_';
    gap = false;
    slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    // Each step adds at most an underscore and a letter, and the loop stops once the length
    // reaches 40, right after a letter or digit.
    if (slug.size() >= kSlugLength) break;
  }
  slug.resize(std::min(slug.size(), kSlugLength));
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  return slug;
}

std::string MediaFileName(std::string_view title, const std::string& id,
                          const std::string& extension) {
  const std::string slug = Slug(title);
  // Example: ("Hello, World!", "123", "jpg") gives "hello_world_123_o.jpg"; a title of "!!!" gives
  // "123_o.jpg".
  return (slug.empty() ? "" : slug + "_") + id + "_o." + extension;
}

std::string CleanExtension(std::string_view extension) {
  std::string clean;
  for (const char ch : extension) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      clean += static_cast<char>(c + ('a' - 'A'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      clean += ch;
    } else {
      // Any other character, such as the dot of "tar.gz", rejects the whole extension, not just
      // that character.
      return {};
    }
  }
  // More than 8 characters also gives empty, as does empty input. Example: "JPG" gives "jpg".
  return clean.size() <= 8 ? clean : std::string();
}

std::string DispositionExtension(std::string_view disposition) {
  const auto name = disposition.find("filename=");
  if (name == std::string_view::npos) return {};
  // 9 is the length of "filename=". The value runs to the next ";" and its closing quote or
  // trailing spaces are trimmed. Example: attachment; filename="clip.MP4" gives "clip.MP4 (with
  // the opening quote still there), then "MP4", then "mp4".
  std::string_view file = disposition.substr(name + 9);
  file = file.substr(0, file.find(';'));
  while (!file.empty() && (file.back() == '"' || file.back() == ' ')) file.remove_suffix(1);
  const auto dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string() : CleanExtension(file.substr(dot + 1));
}

std::string PhotoJsonName(const std::string& id) {
  return "photo_" + id + ".json";
}

std::string AlbumFolderName(const std::string& title, const std::string& id) {
  // These three titles cannot name a folder of their own, so the album's id stands in. Example:
  // "A/B" gives "A_B".
  if (title.empty() || title == "." || title == "..") return id;
  std::string name = title;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

std::map<std::string, TSavedPhoto> ReadSavedPhotos(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& fileNames) {
  std::map<std::string, TSavedPhoto> saved;
  for (const std::string& name : fileNames) {
    // Only names shaped photo_*.json are read; others in the listing are skipped without being
    // opened.
    if (!name.starts_with("photo_") || !name.ends_with(".json")) continue;
    const Json json = Json::parse(ReadWholeFile(folder / name), nullptr, false);
    // Files that do not parse, lack a string id or lack a corvane object are skipped. The photo
    // then counts as not saved.
    if (!json.is_object() || !json.value("id", Json()).is_string() ||
        !json.value("corvane", Json()).is_object()) {
      continue;
    }
    const Json& own = json["corvane"];
    TSavedPhoto photo;
    const Json file = own.value("file", Json());
    // A null file (written when there was no media file) reads back as an empty string, the same
    // no-file mark PhotoJson uses.
    photo.File = file.is_string() ? file.get<std::string>() : std::string();
    const Json original = json.value("original", Json());
    photo.Original = original.is_string() ? original.get<std::string>() : std::string();
    photo.Media = own.value("media", std::string());
    photo.OriginalSecret = own.value("original_secret", std::string());
    photo.LastUpdate = own.value("last_update", std::string());
    const Json size = own.value("size", Json());
    // nlohmann parses a non-negative integer as unsigned, so a negative, fractional or missing
    // size reads as 0.
    photo.Size = size.is_number_unsigned() ? size.get<std::uint64_t>() : 0;
    const Json md5 = own.value("md5", Json());
    photo.Md5 = md5.is_string() ? md5.get<std::string>() : std::string();
    photo.Details = own.value("details", false);
    // Keyed by the id inside the JSON, not by the file name. If two files carry one id, the one
    // later in fileNames wins.
    saved[json["id"].get<std::string>()] = std::move(photo);
  }
  return saved;
}

std::string PhotoJson(const TPhotoFacts& facts) {
  const TListedPhoto& photo = facts.Photo;
  const Json details =
      facts.Details ? DetailFields(*facts.Details) : PreviousDetailFields(facts.PreviousJson);

  std::vector<std::string> tagWords = Words(photo.Get("tags"));
  // Machine tags are appended after the plain tags, skipping any word already present, so a word
  // listed in both appears once.
  for (std::string& machineTag : Words(photo.Get("machine_tags"))) {
    if (std::find(tagWords.begin(), tagWords.end(), machineTag) == tagWords.end()) {
      tagWords.push_back(std::move(machineTag));
    }
  }
  const Json authors = Field(details, "tag_authors");
  Json tags = Json::array();
  for (const std::string& word : tagWords) {
    tags.push_back({{"tag", word},
                    {"user", authors.is_object() ? authors.value(word, Json()) : Json()},
                    {"date_create", nullptr}});
  }
  Json albums = Json::array();
  for (const TAlbumRef& album : facts.Albums) {
    albums.push_back({{"id", album.Id}, {"title", album.Title}});
  }
  const char* license = LicenseName(photo.Get("license"));
  const TSavedPhoto& saved = facts.Saved;

  Json json;
  json["id"] = photo.Id();
  json["name"] = photo.Get("title");
  json["description"] = photo.Description();
  json["count_views"] = StringOrNull(photo.Element, "views");
  json["count_faves"] = StringOrNull(photo.Element, "count_faves");
  json["count_comments"] = StringOrNull(photo.Element, "count_comments");
  json["count_tags"] = std::to_string(tags.size());
  json["count_notes"] = Field(details, "count_notes");
  json["date_taken"] = StringOrNull(photo.Element, "datetaken");
  json["date_imported"] = UtcDate(photo.Get("dateupload"));
  json["photopage"] = PhotoPageUrl(photo);
  json["original"] = facts.OriginalUrl.empty() ? Json(nullptr) : Json(facts.OriginalUrl);
  // A known license id is written as its name; an unknown one is written as the raw attribute, or
  // null when absent.
  json["license"] = license ? Json(license) : StringOrNull(photo.Element, "license");
  json["geo"] = Geo(photo);
  json["tags"] = std::move(tags);
  json["people"] = Field(details, "people");
  json["notes"] = Field(details, "notes");
  json["albums"] = std::move(albums);
  json["groups"] = Field(details, "groups");
  json["privacy"] = Privacy(photo);
  json["comment_permissions"] = Field(details, "comment_permissions");
  json["tagging_permissions"] = Field(details, "tagging_permissions");
  json["safety"] = Field(details, "safety");
  json["comments"] = Field(details, "comments");
  json["exif"] = Field(details, "exif");
  // file, size and md5 are null together when there is no media file. ReadSavedPhotos then reads
  // back an empty File and a zero Size.
  json["corvane"] = {
      {"file", saved.File.empty() ? Json(nullptr) : Json(saved.File)},
      {"media", saved.Media},
      {"original_secret", saved.OriginalSecret},
      {"last_update", saved.LastUpdate},
      {"size", saved.File.empty() ? Json(nullptr) : Json(saved.Size)},
      {"md5", saved.File.empty() ? Json(nullptr) : Json(saved.Md5)},
      {"details", details.is_object()},
  };
  return Dump(json);
}

std::string AlbumsJson(const std::vector<TAlbum>& albums, const std::string& nsid) {
  Json list = Json::array();
  for (const TAlbum& album : albums) {
    const TElement& set = album.Element;
    const std::string& id = AttrOf(set, "id");
    const std::string& primary = AttrOf(set, "primary");
    const std::string count = PhotoCount(set);
    list.push_back({
        {"id", id},
        {"title", ChildText(set, "title")},
        {"description", ChildText(set, "description")},
        {"photo_count", count.empty() ? Json(nullptr) : Json(count)},
        {"view_count", StringOrNull(set, "count_views")},
        {"created", StringOrNull(set, "date_create")},
        {"last_updated", StringOrNull(set, "date_update")},
        {"cover_photo", primary.empty()
                            ? Json(nullptr)
                            : Json("https://www.flickr.com/photos/" + nsid + "/" + primary + "/")},
        {"url", "https://www.flickr.com/photos/" + nsid + "/albums/" + id},
        {"photos", album.PhotoIds},
    });
  }
  return Dump(Json{{"albums", std::move(list)}});
}

std::map<std::string, TSavedAlbum> ReadSavedAlbums(const std::filesystem::path& file) {
  std::map<std::string, TSavedAlbum> saved;
  const Json json = Json::parse(ReadWholeFile(file), nullptr, false);
  // A missing or unreadable file, or one without an albums array, gives an empty map, so every
  // album counts as unsaved.
  if (!json.is_object() || !json.value("albums", Json()).is_array()) return saved;
  for (const Json& album : json["albums"]) {
    // All four fields must have the types AlbumsJson writes when it has values; an album written
    // with a null last_updated or photo_count is left out.
    if (!album.is_object() || !album.value("id", Json()).is_string() ||
        !album.value("last_updated", Json()).is_string() ||
        !album.value("photo_count", Json()).is_string() ||
        !album.value("photos", Json()).is_array()) {
      continue;
    }
    TSavedAlbum& entry = saved[album["id"].get<std::string>()];
    entry.LastUpdated = album["last_updated"].get<std::string>();
    entry.PhotoCount = album["photo_count"].get<std::string>();
    for (const Json& id : album["photos"]) {
      // Non-string ids in the photos array are dropped rather than failing the whole album.
      if (id.is_string()) entry.PhotoIds.push_back(id.get<std::string>());
    }
  }
  return saved;
}

std::string ProfileJson(const TElement& person) {
  const TElement* photos = person.Child("photos");
  const TElement none;
  // Without a photos child, the count fields are read from an empty element instead of
  // dereferencing a null pointer.
  const TElement& counts = photos ? *photos : none;
  return Dump(Json{
      {"nsid", AttrOf(person, "nsid")},
      {"screen_name", ChildText(person, "username")},
      {"real_name", ChildText(person, "realname")},
      {"location", ChildText(person, "location")},
      {"description", ChildText(person, "description")},
      {"is_pro", AttrOf(person, "ispro") == "1"},
      {"photos_url", ChildText(person, "photosurl")},
      {"profile_url", ChildText(person, "profileurl")},
      {"first_date_uploaded", ChildText(counts, "firstdate")},
      {"first_date_taken", ChildText(counts, "firstdatetaken")},
      {"photo_count", ChildText(counts, "count")},
  });
}

const std::string& OriginalSecret(const TListedPhoto& photo) {
  const std::string& original = photo.Get("originalsecret");
  // Returns a reference into photo's attributes, so it is valid only as long as photo lives.
  return original.empty() ? photo.Get("secret") : original;
}

std::string PhotoPageUrl(const TListedPhoto& photo) {
  return "https://www.flickr.com/photos/" + photo.Get("owner") + "/" + photo.Id() + "/";
}

std::optional<std::int64_t> TakenSeconds(const TListedPhoto& photo) {
  std::tm parts{};
  const char* end = ::strptime(photo.Get("datetaken").c_str(), "%Y-%m-%d %H:%M:%S", &parts);
  // strptime must consume the whole text; a missing date or any trailing character gives none.
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the broken-down time as UTC, matching how UtcDate writes dates.
  return static_cast<std::int64_t>(::timegm(&parts));
}

}  // namespace corvane::backup
