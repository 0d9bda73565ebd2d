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

// The "sort" values of PhotosSearch, by its Sort argument.
inline constexpr std::array<const char*, 4> PhotoSortNames = {"date-posted-asc", "date-posted-desc",
                                                              "date-taken-asc", "date-taken-desc"};

// One photo: a line of a list answer, or the full "flickr.photos.getInfo".
class CORVANE_API TFlickrPhoto : public TFlickrXml {
 public:
  explicit TFlickrPhoto(TFlickr* Client);
  // A photo from the attributes of a line of a list answer ("<photo id=...>").
  TFlickrPhoto(TFlickr* Client, const TAttrList& ListLine);
  ~TFlickrPhoto() override;
  void Reset();
  void ReadResponse() override;
  // Fetches the photo's description first while the title is not read.
  const std::string& GetTitle();

  std::string Id;
  std::string Owner;
  std::string OwnerName;
  std::string OwnerRealName;
  std::string OwnerLocation;
  std::string Secret;
  std::string Server;
  std::string Title;
  std::string Description;
  std::string IsPublic;
  std::string IsFriend;
  std::string IsFamily;
  std::string IsFavorite;
  std::string License;
  std::string Rotation;
  std::string DateUpload;
  std::string DateTaken;
  std::string TakenGranularity;
  std::int32_t LastUpdate = -2;
  std::string PermComment;
  std::string PermAddMeta;
  std::string CanComment;
  std::string CanAddMeta;
  std::int32_t Comments = -2;
  std::string IsPrimary;
  std::unique_ptr<TFlickrNoteList> Notes;
  std::unique_ptr<TFlickrTagList> Tags;
  std::unique_ptr<TFlickrUrlList> Urls;
  TFlickr* Client;  // not owned

 private:
  friend class TItems<TFlickrPhoto>;
  // A list's photo made as new as by the constructors, keeping its strings'
  // memory.
  void Renew(TFlickr* NewClient);
  void Renew(TFlickr* NewClient, const TAttrList& ListLine);
};

// Search answers come one after another, each a list of many photos.
template <>
inline constexpr bool kRenewedItems<TFlickrPhoto> = true;

// One page of photos: a search answer or a photoset's photos.
class CORVANE_API TFlickrPhotoList : public TFlickrXml {
 public:
  explicit TFlickrPhotoList(TFlickr* Client) : Client(Client) {}
  void ReadResponse() override;
  int Count() const { return Items.Count(); }
  TFlickrPhoto& Photos(int index) const { return Items[index]; }

  std::int32_t Page = 0;
  std::int32_t Pages = 0;
  std::int32_t PerPage = 0;
  std::int32_t Total = 0;
  TItems<TFlickrPhoto> Items;
  TFlickr* Client;  // not owned
};

}  // namespace corvane
