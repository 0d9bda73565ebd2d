#pragma once

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/Items.h>
#include <corvane/Tags.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class TFlickr;

// A photo and a photo list refer to the TFlickr that made them (Client) and
// must not outlive it.

// The "sort" values of PhotosSearch, by its Sort field.
inline constexpr std::array<const char*, 4> PhotoSortNames = {"date-posted-asc", "date-posted-desc",
                                                              "date-taken-asc", "date-taken-desc"};

// What PhotosSearch asks for, by name:
//   TPhotoSearch search;
//   search.UserId = nsid;
//   search.PerPage = 100;
//   auto photos = flickr.PhotosSearch(search);
// Every field goes out, an empty one as an empty value; a PerPage or Page
// below 1, or a Sort outside PhotoSortNames, goes out empty too.
struct TPhotoSearch {
  std::string UserId;
  std::string Tags;
  std::string TagMode;  // "any" or "all"
  std::string Text;
  std::string MinUploadDate;
  std::string MaxUploadDate;
  std::string MinTakenDate;
  std::string MaxTakenDate;
  std::string License;
  std::string Extras;
  int PerPage = -1;
  int Page = -1;
  int Sort = -1;  // an index into PhotoSortNames
};

// One photo: a line of a list answer, or the full "flickr.photos.getInfo".
class CORVANE_API TFlickrPhoto : public TFlickrXml {
 public:
  explicit TFlickrPhoto(TFlickr* Client);
  ~TFlickrPhoto() override;
  void Reset();
  void ReadResponse() override;
  // Fetches the photo's description first while the title is not read.
  const std::string& GetTitle();

  std::string Id{NotLoaded};
  std::string Owner{NotLoaded};
  std::string OwnerName{NotLoaded};
  std::string OwnerRealName{NotLoaded};
  std::string OwnerLocation{NotLoaded};
  std::string Secret{NotLoaded};
  std::string Server{NotLoaded};
  std::string Title{NotLoaded};
  std::string Description{NotLoaded};
  std::string IsPublic{NotLoaded};
  std::string IsFriend{NotLoaded};
  std::string IsFamily{NotLoaded};
  std::string IsFavorite{NotLoaded};
  std::string License{NotLoaded};
  std::string Rotation{NotLoaded};
  std::string DateUpload{NotLoaded};
  std::string DateTaken{NotLoaded};
  std::string TakenGranularity{NotLoaded};
  std::int32_t LastUpdate = -2;
  std::string PermComment{NotLoaded};
  std::string PermAddMeta{NotLoaded};
  std::string CanComment{NotLoaded};
  std::string CanAddMeta{NotLoaded};
  std::int32_t Comments = -2;
  std::string IsPrimary{NotLoaded};
  std::unique_ptr<TFlickrNoteList> Notes;
  std::unique_ptr<TFlickrTagList> Tags;
  std::unique_ptr<TFlickrUrlList> Urls;
  TFlickr* Client;  // not owned
};

// One page of photos: a search answer or a photoset's photos.
class CORVANE_API TFlickrPhotoList : public TFlickrXml {
 public:
  explicit TFlickrPhotoList(TFlickr* Client) : Client(Client) {}
  void ReadResponse() override;
  int Count() const { return Items.Count(); }
  // Raise EListError for an index outside 0..Count()-1.
  TFlickrPhoto& Photos(int index) { return Items[index]; }
  const TFlickrPhoto& Photos(int index) const { return Items[index]; }
  TItems<TFlickrPhoto>::iterator begin() { return Items.begin(); }
  TItems<TFlickrPhoto>::iterator end() { return Items.end(); }
  TItems<TFlickrPhoto>::const_iterator begin() const { return Items.begin(); }
  TItems<TFlickrPhoto>::const_iterator end() const { return Items.end(); }

  std::int32_t Page = 0;
  std::int32_t Pages = 0;
  std::int32_t PerPage = 0;
  std::int32_t Total = 0;
  TItems<TFlickrPhoto> Items;
  TFlickr* Client;  // not owned
};

}  // namespace corvane
