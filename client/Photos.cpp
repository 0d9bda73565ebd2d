/*
 * Maps photo answers onto photo objects: one photo's full record with its notes, tags and URLs,
 * and a paged list of photos from a search. Tables pair attribute names with members per tag, and
 * ReadResponse routes each parser part to the table of the current tag, adding sub-items as their
 * tags appear. Search takes a parameter struct or the same values as separate arguments, and sends
 * zero or negative page numbers and out-of-range sort codes as empty values. A Title still at
 * NotLoaded makes GetTitle fetch the full record into the same object.
 */
#include <corvane/Flickr.h>
#include <corvane/Photos.h>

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
// Owner fields come from the nested owner tag, not from the photo tag.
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
// A note's position and size attributes; its text comes from the element's content.
constexpr auto kNoteAttrs = AttrTable<TFlickrNote>({
    {"id", &TFlickrNote::Id},
    {"author", &TFlickrNote::Author},
    {"authorname", &TFlickrNote::AuthorName},
    {"x", &TFlickrNote::X},
    {"y", &TFlickrNote::Y},
    {"w", &TFlickrNote::W},
    {"h", &TFlickrNote::H},
});
// A raw attribute fills Raw; without it, the tag's text fills Raw in ReadResponse.
constexpr auto kTagAttrs = AttrTable<TFlickrTag>({
    {"id", &TFlickrTag::Id},
    {"author", &TFlickrTag::Author},
    {"raw", &TFlickrTag::Raw},
});
// Only type is an attribute; a URL's address comes from the element's text.
constexpr auto kUrlAttrs = AttrTable<TFlickrUrl>({{"type", &TFlickrUrl::Type}});

// Paging attributes of the list's photos tag.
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

// Zero or negative becomes an empty value, e.g. PerPage 0 sends per_page as "" rather than "0".
std::string PositiveOrEmpty(int value) {
  return value > 0 ? std::to_string(value) : std::string();
}

// An index into PhotoSortNames; codes out of range, negatives included, give "", e.g. -1 sends an
// empty sort.
std::string SortName(int sort) {
  if (sort < 0 || sort >= static_cast<int>(PhotoSortNames.size())) return {};
  return PhotoSortNames[static_cast<std::size_t>(sort)];
}

}  // namespace

std::unique_ptr<TFlickrPhotoList> TFlickr::PhotosSearch(const TPhotoSearch& Search) {
  // Every parameter goes out, empty or not: the signature covers them all.
  return CallAndRead<TFlickrPhotoList>("flickr.photos.search",
                                       {
                                           {"user_id", Search.UserId},
                                           {"tags", Search.Tags},
                                           {"tag_mode", Search.TagMode},
                                           {"text", Search.Text},
                                           {"min_upload_date", Search.MinUploadDate},
                                           {"max_upload_date", Search.MaxUploadDate},
                                           {"min_taken_date", Search.MinTakenDate},
                                           {"max_taken_date", Search.MaxTakenDate},
                                           {"license", Search.License},
                                           {"extras", Search.Extras},
                                           {"per_page", PositiveOrEmpty(Search.PerPage)},
                                           {"page", PositiveOrEmpty(Search.Page)},
                                           {"sort", SortName(Search.Sort)},
                                       },
                                       faOptional);
}

// Forwards every argument into the struct overload, so both overloads send the same parameters.
std::unique_ptr<TFlickrPhotoList> TFlickr::PhotosSearch(
    const std::string& UserId, const std::string& Tags, const std::string& TagMode,
    const std::string& Text, const std::string& MinUploadDate, const std::string& MaxUploadDate,
    const std::string& MinTakenDate, const std::string& MaxTakenDate, const std::string& License,
    const std::string& Extras, int PerPage, int Page, int Sort) {
  return PhotosSearch(TPhotoSearch{.UserId = UserId,
                                   .Tags = Tags,
                                   .TagMode = TagMode,
                                   .Text = Text,
                                   .MinUploadDate = MinUploadDate,
                                   .MaxUploadDate = MaxUploadDate,
                                   .MinTakenDate = MinTakenDate,
                                   .MaxTakenDate = MaxTakenDate,
                                   .License = License,
                                   .Extras = Extras,
                                   .PerPage = PerPage,
                                   .Page = Page,
                                   .Sort = Sort});
}

// A secret still at NotLoaded is sent as empty text rather than as the mark.
bool TFlickr::PhotosGetInfo(TFlickrPhoto& Photo) {
  const std::string secret = Photo.Secret == NotLoaded ? std::string() : Photo.Secret;
  return CallAndReadInto(Photo, "flickr.photos.getInfo",
                         {{"photo_id", Photo.Id}, {"secret", secret}});
}

// A new photo's fields hold the marks that Reset puts back.
TFlickrPhoto::TFlickrPhoto(TFlickr* Client) : Client(Client) {}

TFlickrPhoto::~TFlickrPhoto() = default;

// Marks every loaded field except Id and Secret, so the photo can be fetched again by the same
// identity.
void TFlickrPhoto::Reset() {
  for (std::string* field :
       {&Owner,       &OwnerName,  &OwnerRealName, &OwnerLocation,    &Server,      &Title,
        &Description, &IsPublic,   &IsFriend,      &IsFamily,         &IsFavorite,  &License,
        &Rotation,    &DateUpload, &DateTaken,     &TakenGranularity, &PermComment, &PermAddMeta,
        &CanComment,  &CanAddMeta}) {
    *field = NotLoaded;
  }
  // -2 is the mark for the numeric fields.
  LastUpdate = -2;
  Comments = -2;
  Notes.reset();
  Tags.reset();
  Urls.reset();
}

const std::string& TFlickrPhoto::GetTitle() {
  // The fetch runs the whole getInfo read, which fills every field, not Title alone.
  if (Title == NotLoaded) Client->PhotosGetInfo(*this);
  return Title;
}

// New lists are made on every read, so a second read replaces notes, tags and URLs instead of
// appending to them. note, tag and url point at the item added last, and any text parts that
// follow are attached to it.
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
    // Clearing at the note tag keeps an empty note from holding text.
    if (note && AtTag("note")) note->Text.clear();
    if (note && AtText("note")) note->Text = Parser->PartTextView();
    // Tag and URL texts fill Raw or Url only when the attribute left the field empty or unloaded,
    // so an attribute value wins.
    if (tag && AtText("tag") && EmptyOrNotLoaded(tag->Raw)) tag->Raw = Parser->PartTextView();
    if (url && AtText("url") && EmptyOrNotLoaded(url->Url)) url->Url = Parser->PartTextView();
  }
}

void TFlickrPhotoList::ReadResponse() {
  // The lines of one answer share their layout: the first teaches it, the
  // rest follow it.
  decltype(kListPhotoAttrs)::TLayout lines;
  // Page attributes and photo lines may come in any order; each photo tag with attributes adds one
  // item.
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photos")) ReadAttrFields(*Parser, *this, kPageAttrs);
    if (AtTagWithAttrs("photo"))
      kListPhotoAttrs.Apply(Parser->PartAttrs(), Items.Emplace(Client), lines);
  }
}

}  // namespace corvane
