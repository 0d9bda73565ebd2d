// The media host's files and the control requests that change them.
#include <algorithm>
#include <ctime>

#include "Service.h"

namespace corvane::sandbox {

namespace {

// FindPhoto's pointer is turned back into an index of Photos to get a mutable reference; an
// unknown id throws invalid_argument to the control request.
TPhoto& NeedPhoto(TDataSet& data, const std::string& id) {
  const TPhoto* photo = data.FindPhoto(id);
  if (!photo) throw std::invalid_argument("no photo " + id);
  return data.Photos[static_cast<std::size_t>(photo - data.Photos.data())];
}

}  // namespace

// An unknown photo and a photo the caller may not see give the same error 1; with BySecret a
// matching secret parameter also makes the photo visible.
const TPhoto& TService::VisiblePhoto(const TCall& Call, bool BySecret) const {
  const TPhoto* photo = data_.FindPhoto(Call.Param("photo_id"));
  if (!photo ||
      !(CanSee(*photo, Call.Caller) || (BySecret && Call.Param("secret") == photo->Secret))) {
    throw TServiceError(1, "Photo not found");
  }
  return *photo;
}

std::optional<TMediaFile> TService::MediaFile(std::string_view Path) const {
  // mutex_ is held while data_ is read, since the control requests below change it.
  std::lock_guard lock(mutex_);
  return MediaAt(data_, Path);
}

std::string TService::MediaBytes(const std::string& PhotoId, const std::string& Label) const {
  std::lock_guard lock(mutex_);
  const TPhoto* photo = data_.FindPhoto(PhotoId);
  if (!photo) throw std::invalid_argument("no photo " + PhotoId);
  for (const auto& rendition : RenditionsOf(*photo, NeedUser(photo->Owner))) {
    if (rendition.Label != Label) continue;
    // The whole rendition is made in memory at once, Size bytes from offset 0.
    std::string bytes(static_cast<std::size_t>(rendition.File.Size), '\0');
    FillMedia(rendition.File, 0, bytes.size(), bytes.data());
    return bytes;
  }
  // Reached only when no rendition of the photo carries Label.
  throw std::invalid_argument("photo " + PhotoId + " has no size \"" + Label + "\"");
}

TSandbox::TReplaced TService::ReplaceOriginal(const std::string& PhotoId) {
  std::lock_guard lock(mutex_);
  TPhoto& photo = NeedPhoto(data_, PhotoId);
  // The new original secret is derived from the photo id and the current original's secret.
  photo.OriginalSecret = DerivedHex("replaced/" + photo.Id + "/" + OriginalOf(photo).Secret, 10);
  // LastUpdate becomes the current time, but at least one more than its old value, so two
  // replacements in the same second still raise it: old 500 at time 500 gives 501.
  photo.LastUpdate =
      std::to_string(std::max<long long>(std::time(nullptr), NumberOr(photo.LastUpdate, 0) + 1));
  return {photo.OriginalSecret, photo.LastUpdate};
}

void TService::DeletePhoto(const std::string& PhotoId) {
  std::lock_guard lock(mutex_);
  const TPhoto& photo = NeedPhoto(data_, PhotoId);
  // Erased by the index of the reference; photo is not used after the erase, when it no longer
  // refers to this photo.
  data_.Photos.erase(data_.Photos.begin() + (&photo - data_.Photos.data()));
  for (auto& set : data_.Photosets) {
    // Every photoset drops the id, only sets that held it are touched, and a removed primary falls
    // back to the set's first remaining photo or to empty.
    if (std::erase(set.Photos, PhotoId) > 0) set.Touch();
    if (set.Primary == PhotoId) set.Primary = set.Photos.empty() ? "" : set.Photos.front();
  }
}

}  // namespace corvane::sandbox
