/*
 * Implements the photoset calls of the client and reads their XML answers into set objects. The
 * list and photo calls return newly read objects, while the info call fills an existing set in
 * place. A set loads its title and photo list lazily through its Client on first use. Constant
 * tables map attribute and element names onto set members, and they are shared by the single-set
 * reader and the list reader.
 */
#include <corvane/Flickr.h>
#include <corvane/Photosets.h>

#include <memory>

#include "AttrFields.h"
#include "ElementFields.h"

namespace corvane {

namespace {

constexpr TTextField<TFlickrPhotoset> kSetTexts[] = {
    {"title", &TFlickrPhotoset::Title},
    {"description", &TFlickrPhotoset::Description},
};
constexpr auto kSetAttrs = AttrTable<TFlickrPhotoset>({
    {"id", &TFlickrPhotoset::Id},
    {"url", &TFlickrPhotoset::Url},
    {"owner", &TFlickrPhotoset::Owner},
    {"primary", &TFlickrPhotoset::Primary},
});
// A listed set takes only id and primary from its tag, and title and description from child
// elements; url and owner stay NotLoaded.
constexpr auto kListedSetAttrs = AttrTable<TFlickrPhotoset>({
    {"id", &TFlickrPhotoset::Id},
    {"primary", &TFlickrPhotoset::Primary},
});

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

// Id and Url are set to NotLoaded here but never in Reset, so a reset set keeps the id that its
// later calls ask for.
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
  // If the info call leaves Title at NotLoaded, each later call asks the service again.
  if (Title == NotLoaded) Client->PhotosetsGetInfo(*this);
  return Title;
}

TFlickrPhotoList& TFlickrPhotoset::GetPhotos() {
  // The list is fetched once, then kept until Reset drops it.
  if (!Photos) Photos = Client->PhotosetsGetPhotos(Id);
  return *Photos;
}

void TFlickrPhotoset::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photoset")) ReadAttrFields(*Parser, *this, kSetAttrs);
    ReadElementFields(*Parser, *this, kSetTexts);
  }
}

void TFlickrPhotosetList::ReadResponse() {
  TFlickrPhotoset* current = nullptr;
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("photoset")) {
      current = &Items.Emplace(Client);
      ReadAttrFields(*Parser, *current, kListedSetAttrs);
    }
    // Titles and descriptions belong to the set whose tag came last.
    if (current) ReadElementFields(*Parser, *current, kSetTexts);
  }
}

}  // namespace corvane
