#include <corvane/Photosets.h>

#include <memory>

#include "ElementFields.h"
#include <corvane/Flickr.h>

namespace corvane {

namespace {

constexpr TTextField<TFlickrPhotoset> kSetTexts[] = {
    {"title", &TFlickrPhotoset::Title},
    {"description", &TFlickrPhotoset::Description},
};

}  // namespace

std::unique_ptr<TFlickrPhotosetList> TFlickr::PhotosetsGetList(const std::string& UserId) {
  return CallAndRead<TFlickrPhotosetList>("flickr.photosets.getList", {{"user_id", UserId}},
                                          faOptional);
}

bool TFlickr::PhotosetsGetInfo(TFlickrPhotoset& Photoset) {
  return CallAndReadInto(Photoset, "flickr.photosets.getInfo", {{"photoset_id", Photoset.Id}});
}

std::unique_ptr<TFlickrPhotoList> TFlickr::PhotosetsGetPhotos(const std::string& PhotosetId) {
  return CallAndRead<TFlickrPhotoList>("flickr.photosets.getPhotos", {{"photoset_id", PhotosetId}},
                                       faOptional);
}

TFlickrPhotoset::TFlickrPhotoset(TFlickr* Client) : Id(NotLoaded), Url(NotLoaded), Client(Client) {
  Reset();
}

TFlickrPhotoset::~TFlickrPhotoset() = default;

void TFlickrPhotoset::Reset() {
  Title = NotLoaded;
  Description = NotLoaded;
  Primary = NotLoaded;
  Owner = NotLoaded;
  Photos.reset();
}

const std::string& TFlickrPhotoset::GetTitle() {
  if (Title == NotLoaded) Client->PhotosetsGetInfo(*this);
  return Title;
}

TFlickrPhotoList& TFlickrPhotoset::GetPhotos() {
  if (!Photos) Photos = Client->PhotosetsGetPhotos(Id);
  return *Photos;
}

void TFlickrPhotoset::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photoset")) {
      StrAttr("id", Id);
      StrAttr("url", Url);
      StrAttr("owner", Owner);
      StrAttr("primary", Primary);
    }
    ReadElementFields(*Parser, *this, kSetTexts);
  }
}

void TFlickrPhotosetList::ReadResponse() {
  TFlickrPhotoset* current = nullptr;
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photoset")) {
      current = &Items.Add(std::make_unique<TFlickrPhotoset>(Client));
      StrAttr("id", current->Id);
      StrAttr("primary", current->Primary);
    }
    // Titles and descriptions belong to the set whose tag came last.
    if (current) ReadElementFields(*Parser, *current, kSetTexts);
  }
}

}  // namespace corvane
