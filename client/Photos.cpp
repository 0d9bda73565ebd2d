#include <corvane/Photos.h>

#include <memory>

#include "ElementFields.h"
#include <corvane/Flickr.h>

namespace corvane {

namespace {

constexpr TTextField<TFlickrPhoto> kPhotoTexts[] = {
    {"title", &TFlickrPhoto::Title},
    {"description", &TFlickrPhoto::Description},
};
constexpr TNumberField<TFlickrPhoto> kPhotoNumbers[] = {{"comments", &TFlickrPhoto::Comments}};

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

TFlickrPhoto::~TFlickrPhoto() = default;

void TFlickrPhoto::Reset() {
  for (std::string* field :
       {&Owner,       &OwnerName,  &OwnerRealName, &OwnerLocation,    &Server,      &Title,
        &Description, &IsPublic,   &IsFriend,      &IsFamily,         &IsFavorite,  &License,
        &Rotation,    &DateUpload, &DateTaken,     &TakenGranularity, &PermComment, &PermAddMeta,
        &CanComment,  &CanAddMeta}) {
    *field = NotLoaded;
  }
  LastUpdate = -2;
  Comments = -2;
  Notes.reset();
  Tags.reset();
  Urls.reset();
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
    if (AtTagWithAttrs("photo")) {
      // "nsid", not "id": a photo keeps the id it was looked up by.
      StrAttr("nsid", Id);
      StrAttr("secret", Secret);
      StrAttr("server", Server);
      StrAttr("isfavorite", IsFavorite);
      StrAttr("license", License);
      StrAttr("rotation", Rotation);
    }
    if (AtTagWithAttrs("owner")) {
      StrAttr("nsid", Owner);
      StrAttr("username", OwnerName);
      StrAttr("realname", OwnerRealName);
      StrAttr("location", OwnerLocation);
    }
    if (AtTagWithAttrs("visibility")) {
      StrAttr("ispublic", IsPublic);
      StrAttr("isfriend", IsFriend);
      StrAttr("isfamily", IsFamily);
    }
    if (AtTagWithAttrs("dates")) {
      StrAttr("posted", DateUpload);
      StrAttr("taken", DateTaken);
      StrAttr("takengranularity", TakenGranularity);
      IntAttr("lastupdate", LastUpdate);
    }
    if (AtTagWithAttrs("permissions")) {
      StrAttr("permcomment", PermComment);
      StrAttr("permaddmeta", PermAddMeta);
    }
    if (AtTagWithAttrs("editability")) {
      StrAttr("cancomment", CanComment);
      StrAttr("canaddmeta", CanAddMeta);
    }
    if (AtTagWithAttrs("note")) {
      note = &Notes->Items.Add(std::make_unique<TFlickrNote>(Client));
      StrAttr("id", note->Id);
      StrAttr("author", note->Author);
      StrAttr("authorname", note->AuthorName);
      IntAttr("x", note->X);
      IntAttr("y", note->Y);
      IntAttr("w", note->W);
      IntAttr("h", note->H);
    }
    if (AtTagWithAttrs("tag")) {
      tag = &Tags->Items.Add(std::make_unique<TFlickrTag>(Client));
      StrAttr("id", tag->Id);
      StrAttr("author", tag->Author);
      StrAttr("raw", tag->Raw);
    }
    if (AtTagWithAttrs("url")) {
      url = &Urls->Items.Add(std::make_unique<TFlickrUrl>(Client));
      StrAttr("type", url->Type);
    }
    ReadElementFields(*Parser, *this, kPhotoTexts, kPhotoNumbers);
    if (note && AtTag("note")) note->Text.clear();
    if (note && AtText("note")) note->Text = Parser->PartText();
    if (tag && AtText("tag") && EmptyOrNotLoaded(tag->Raw)) tag->Raw = Parser->PartText();
    if (url && AtText("url") && EmptyOrNotLoaded(url->Url)) url->Url = Parser->PartText();
  }
}

void TFlickrPhotoList::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photos")) {
      IntAttr("page", Page);
      IntAttr("pages", Pages);
      IntAttr("perpage", PerPage);
      IntAttr("total", Total);
    }
    if (AtTagWithAttrs("photo")) {
      TFlickrPhoto& photo = Items.Add(std::make_unique<TFlickrPhoto>(Client));
      StrAttr("id", photo.Id);
      StrAttr("owner", photo.Owner);
      StrAttr("secret", photo.Secret);
      StrAttr("server", photo.Server);
      StrAttr("title", photo.Title);
      StrAttr("ispublic", photo.IsPublic);
      StrAttr("isfriend", photo.IsFriend);
      StrAttr("isfamily", photo.IsFamily);
      StrAttr("isprimary", photo.IsPrimary);
      StrAttr("license", photo.License);
      // The service answers the extras "date_upload", "date_taken" and
      // "owner_name" under names without the underscore; either spelling fills
      // the field, the underscored one winning when both come.
      StrAttr("dateupload", photo.DateUpload);
      StrAttr("date_upload", photo.DateUpload);
      StrAttr("datetaken", photo.DateTaken);
      StrAttr("date_taken", photo.DateTaken);
      StrAttr("ownername", photo.OwnerName);
      StrAttr("owner_name", photo.OwnerName);
      StrAttr("icon_server", photo.Server);
    }
  }
}

}  // namespace corvane
