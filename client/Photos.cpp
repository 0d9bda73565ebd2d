#include <corvane/Flickr.h>
#include <corvane/Photos.h>

#include <bit>
#include <cstring>
#include <memory>

#include "AttrFields.h"
#include "ElementFields.h"

namespace corvane {

namespace {

constexpr TTextField<TFlickrPhoto> kPhotoTexts[] = {
    {"title", &TFlickrPhoto::Title},
    {"description", &TFlickrPhoto::Description},
};
constexpr TNumberField<TFlickrPhoto> kPhotoNumbers[] = {{"comments", &TFlickrPhoto::Comments}};

// "nsid", not "id": a photo keeps the id it was looked up by.
constexpr auto kPhotoAttrs = AttrTable<TFlickrPhoto>({
    {"nsid", &TFlickrPhoto::Id},
    {"secret", &TFlickrPhoto::Secret},
    {"server", &TFlickrPhoto::Server},
    {"isfavorite", &TFlickrPhoto::IsFavorite},
    {"license", &TFlickrPhoto::License},
    {"rotation", &TFlickrPhoto::Rotation},
});
constexpr auto kOwnerAttrs = AttrTable<TFlickrPhoto>({
    {"nsid", &TFlickrPhoto::Owner},
    {"username", &TFlickrPhoto::OwnerName},
    {"realname", &TFlickrPhoto::OwnerRealName},
    {"location", &TFlickrPhoto::OwnerLocation},
});
constexpr auto kVisibilityAttrs = AttrTable<TFlickrPhoto>({
    {"ispublic", &TFlickrPhoto::IsPublic},
    {"isfriend", &TFlickrPhoto::IsFriend},
    {"isfamily", &TFlickrPhoto::IsFamily},
});
constexpr auto kDatesAttrs = AttrTable<TFlickrPhoto>({
    {"posted", &TFlickrPhoto::DateUpload},
    {"taken", &TFlickrPhoto::DateTaken},
    {"takengranularity", &TFlickrPhoto::TakenGranularity},
    {"lastupdate", &TFlickrPhoto::LastUpdate},
});
constexpr auto kPermissionsAttrs = AttrTable<TFlickrPhoto>({
    {"permcomment", &TFlickrPhoto::PermComment},
    {"permaddmeta", &TFlickrPhoto::PermAddMeta},
});
constexpr auto kEditabilityAttrs = AttrTable<TFlickrPhoto>({
    {"cancomment", &TFlickrPhoto::CanComment},
    {"canaddmeta", &TFlickrPhoto::CanAddMeta},
});
constexpr auto kNoteAttrs = AttrTable<TFlickrNote>({
    {"id", &TFlickrNote::Id},
    {"author", &TFlickrNote::Author},
    {"authorname", &TFlickrNote::AuthorName},
    {"x", &TFlickrNote::X},
    {"y", &TFlickrNote::Y},
    {"w", &TFlickrNote::W},
    {"h", &TFlickrNote::H},
});
constexpr auto kTagAttrs = AttrTable<TFlickrTag>({
    {"id", &TFlickrTag::Id},
    {"author", &TFlickrTag::Author},
    {"raw", &TFlickrTag::Raw},
});
constexpr auto kUrlAttrs = AttrTable<TFlickrUrl>({{"type", &TFlickrUrl::Type}});

constexpr auto kPageAttrs = AttrTable<TFlickrPhotoList>({
    {"page", &TFlickrPhotoList::Page},
    {"pages", &TFlickrPhotoList::Pages},
    {"perpage", &TFlickrPhotoList::PerPage},
    {"total", &TFlickrPhotoList::Total},
});
// The service answers the extras "date_upload", "date_taken" and "owner_name"
// under names without the underscore; either spelling fills the field, the
// underscored one winning when both come. "icon_server" wins over "server".
constexpr auto kListPhotoAttrs = AttrTable<TFlickrPhoto>({
    {"id", &TFlickrPhoto::Id},
    {"owner", &TFlickrPhoto::Owner},
    {"secret", &TFlickrPhoto::Secret},
    {"server", &TFlickrPhoto::Server},
    {"title", &TFlickrPhoto::Title},
    {"ispublic", &TFlickrPhoto::IsPublic},
    {"isfriend", &TFlickrPhoto::IsFriend},
    {"isfamily", &TFlickrPhoto::IsFamily},
    {"isprimary", &TFlickrPhoto::IsPrimary},
    {"license", &TFlickrPhoto::License},
    {"dateupload", &TFlickrPhoto::DateUpload},
    {"date_upload", &TFlickrPhoto::DateUpload},
    {"datetaken", &TFlickrPhoto::DateTaken},
    {"date_taken", &TFlickrPhoto::DateTaken},
    {"ownername", &TFlickrPhoto::OwnerName},
    {"owner_name", &TFlickrPhoto::OwnerName},
    {"icon_server", &TFlickrPhoto::Server},
});

// The text fields of a new photo, which hold NotLoaded; Reset leaves the
// first kKeptByReset, which tell which photo it is.
constexpr std::string TFlickrPhoto::*kNewTexts[] = {
    &TFlickrPhoto::Id,
    &TFlickrPhoto::Secret,
    &TFlickrPhoto::IsPrimary,
    &TFlickrPhoto::Owner,
    &TFlickrPhoto::OwnerName,
    &TFlickrPhoto::OwnerRealName,
    &TFlickrPhoto::OwnerLocation,
    &TFlickrPhoto::Server,
    &TFlickrPhoto::Title,
    &TFlickrPhoto::Description,
    &TFlickrPhoto::IsPublic,
    &TFlickrPhoto::IsFriend,
    &TFlickrPhoto::IsFamily,
    &TFlickrPhoto::IsFavorite,
    &TFlickrPhoto::License,
    &TFlickrPhoto::Rotation,
    &TFlickrPhoto::DateUpload,
    &TFlickrPhoto::DateTaken,
    &TFlickrPhoto::TakenGranularity,
    &TFlickrPhoto::PermComment,
    &TFlickrPhoto::PermAddMeta,
    &TFlickrPhoto::CanComment,
    &TFlickrPhoto::CanAddMeta,
};
constexpr std::size_t kKeptByReset = 3;
constexpr auto kListPhotoFields = kListPhotoAttrs.FieldBits(kNewTexts);

// The layout of the thread's latest list line, and the fields that the rows
// of the latest line filled.
constinit thread_local decltype(kListPhotoAttrs)::TLayout tListLine;
constinit thread_local std::uint64_t tListLineRows = 0;
constinit thread_local std::uint64_t tListLineFields = 0;

std::uint64_t ListLineFields(std::uint64_t rows) {
  if (rows != tListLineRows) {
    tListLineRows = rows;
    tListLineFields = FieldsOf(rows, kListPhotoFields);
  }
  return tListLineFields;
}

// A renewed photo finds most of its fields not loaded already.
void MakeNotLoaded(std::string& field) {
  if (field.size() != NotLoaded.size() ||
      std::memcmp(field.data(), NotLoaded.data(), NotLoaded.size()) != 0) {
    field = NotLoaded;
  }
}

// Makes photo as new, but for the text fields of kNewTexts that filled
// names, from first on.
void MakeNew(TFlickrPhoto& photo, std::size_t first, std::uint64_t filled) {
  const std::uint64_t all = (std::uint64_t{1} << std::size(kNewTexts)) - 1;
  const std::uint64_t beforeFirst = (std::uint64_t{1} << first) - 1;
  for (std::uint64_t left = all & ~beforeFirst & ~filled; left != 0; left &= left - 1) {
    MakeNotLoaded(photo.*kNewTexts[std::countr_zero(left)]);
  }
  photo.LastUpdate = -2;
  photo.Comments = -2;
  photo.Notes.reset();
  photo.Tags.reset();
  photo.Urls.reset();
}

std::string PositiveOrEmpty(int value) {
  return value > 0 ? std::to_string(value) : std::string();
}

std::string SortName(int sort) {
  if (sort < 0 || sort >= static_cast<int>(PhotoSortNames.size())) return {};
  return PhotoSortNames[static_cast<std::size_t>(sort)];
}

}  // namespace

std::unique_ptr<TFlickrPhotoList> TFlickr::PhotosSearch(
    const std::string& UserId, const std::string& Tags, const std::string& TagMode,
    const std::string& Text, const std::string& MinUploadDate, const std::string& MaxUploadDate,
    const std::string& MinTakenDate, const std::string& MaxTakenDate, const std::string& License,
    const std::string& Extras, int PerPage, int Page, int Sort) {
  // Every parameter goes out, empty or not: the signature covers them all.
  return CallAndRead<TFlickrPhotoList>("flickr.photos.search",
                                       {
                                           {"user_id", UserId},
                                           {"tags", Tags},
                                           {"tag_mode", TagMode},
                                           {"text", Text},
                                           {"min_upload_date", MinUploadDate},
                                           {"max_upload_date", MaxUploadDate},
                                           {"min_taken_date", MinTakenDate},
                                           {"max_taken_date", MaxTakenDate},
                                           {"license", License},
                                           {"extras", Extras},
                                           {"per_page", PositiveOrEmpty(PerPage)},
                                           {"page", PositiveOrEmpty(Page)},
                                           {"sort", SortName(Sort)},
                                       },
                                       faOptional);
}

bool TFlickr::PhotosGetInfo(TFlickrPhoto& Photo) {
  const std::string secret = Photo.Secret == NotLoaded ? std::string() : Photo.Secret;
  return CallAndReadInto(Photo, "flickr.photos.getInfo",
                         {{"photo_id", Photo.Id}, {"secret", secret}});
}

TFlickrPhoto::TFlickrPhoto(TFlickr* Client)
    : Id(NotLoaded), Secret(NotLoaded), IsPrimary(NotLoaded), Client(Client) {
  Reset();
}

TFlickrPhoto::TFlickrPhoto(TFlickr* Client, const TAttrList& ListLine) : TFlickrPhoto(Client) {
  kListPhotoAttrs.Apply(ListLine, *this, tListLine);
}

TFlickrPhoto::~TFlickrPhoto() = default;

void TFlickrPhoto::Reset() {
  MakeNew(*this, kKeptByReset, 0);
}

void TFlickrPhoto::Renew(TFlickr* NewClient) {
  MakeNew(*this, 0, 0);
  XmlText.clear();
  Parser.reset();
  Client = NewClient;
}

// The line's attributes go in first, so that the fields they fill are not
// made NotLoaded on the way.
void TFlickrPhoto::Renew(TFlickr* NewClient, const TAttrList& ListLine) {
  MakeNew(*this, 0, ListLineFields(kListPhotoAttrs.Apply(ListLine, *this, tListLine)));
  XmlText.clear();
  Parser.reset();
  Client = NewClient;
}

const std::string& TFlickrPhoto::GetTitle() {
  if (Title == NotLoaded) Client->PhotosGetInfo(*this);
  return Title;
}

void TFlickrPhoto::ReadResponse() {
  Notes = std::make_unique<TFlickrNoteList>(Client);
  Tags = std::make_unique<TFlickrTagList>(Client);
  Urls = std::make_unique<TFlickrUrlList>(Client);
  TFlickrNote* note = nullptr;
  TFlickrTag* tag = nullptr;
  TFlickrUrl* url = nullptr;
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photo")) ReadAttrFields(*Parser, *this, kPhotoAttrs);
    if (AtTagWithAttrs("owner")) ReadAttrFields(*Parser, *this, kOwnerAttrs);
    if (AtTagWithAttrs("visibility")) ReadAttrFields(*Parser, *this, kVisibilityAttrs);
    if (AtTagWithAttrs("dates")) ReadAttrFields(*Parser, *this, kDatesAttrs);
    if (AtTagWithAttrs("permissions")) ReadAttrFields(*Parser, *this, kPermissionsAttrs);
    if (AtTagWithAttrs("editability")) ReadAttrFields(*Parser, *this, kEditabilityAttrs);
    if (AtTagWithAttrs("note")) {
      note = &Notes->Items.Emplace(Client);
      ReadAttrFields(*Parser, *note, kNoteAttrs);
    }
    if (AtTagWithAttrs("tag")) {
      tag = &Tags->Items.Emplace(Client);
      ReadAttrFields(*Parser, *tag, kTagAttrs);
    }
    if (AtTagWithAttrs("url")) {
      url = &Urls->Items.Emplace(Client);
      ReadAttrFields(*Parser, *url, kUrlAttrs);
    }
    ReadElementFields(*Parser, *this, kPhotoTexts, kPhotoNumbers);
    if (note && AtTag("note")) note->Text.clear();
    if (note && AtText("note")) note->Text = Parser->PartTextView();
    if (tag && AtText("tag") && EmptyOrNotLoaded(tag->Raw)) tag->Raw = Parser->PartTextView();
    if (url && AtText("url") && EmptyOrNotLoaded(url->Url)) url->Url = Parser->PartTextView();
  }
}

void TFlickrPhotoList::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photos")) ReadAttrFields(*Parser, *this, kPageAttrs);
    if (AtTagWithAttrs("photo")) Items.Emplace(Client, Parser->PartAttrs());
  }
}

}  // namespace corvane
