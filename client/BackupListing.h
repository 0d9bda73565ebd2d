#pragma once

#include <corvane/Flickr.h>
#include <corvane/Tree.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What a backup asks the service: the account's photos, albums and profile,
// and per photo its sizes and, for a full backup, the rest of its metadata.
namespace corvane::backup {

// The search extras that carry a photo's metadata.
inline constexpr const char* kListingExtras =
    "description,license,date_upload,date_taken,original_format,last_update,geo,tags,"
    "machine_tags,o_dims,views,media,url_o,count_faves,count_comments";

// The search serves at most this many results of one query.
inline constexpr std::int64_t kSearchCap = 4000;
inline constexpr int kPerPage = 500;

// One photo of the listing: the search answer's element, its attributes read
// as the service names them.
struct TListedPhoto {
  TElement Element;

  const std::string& Id() const { return Get("id"); }
  // An attribute's value; empty when the answer left it out.
  const std::string& Get(std::string_view name) const;
  std::string Description() const;
  bool IsVideo() const { return Get("media") == "video"; }
};

// Counts the calls made through it, for the result and the budget.
struct TCaller {
  TFlickr& Flickr;
  std::int64_t Calls = 0;
  // Called between calls; raises to stop.
  std::function<void()> CheckCancelled;

  TElement Call(const std::string& method, const TFlickrParamArray& params);
  // Every page's items of a paged method.
  std::vector<TElement> CallAll(const std::string& method, const TFlickrParamArray& params);
};

// The user's photos by ascending upload date, each once. A query whose
// results reach the search's cap ends there; the next one starts at the
// upload date of the last photo read (the photos of that second come again
// and are dropped as seen). A page whose total differs from the first page's
// (a photo deleted or added during the walk) starts a new query the same way,
// so that no photo slips between pages. OnListed hears the count so far.
std::vector<TListedPhoto> ListPhotos(TCaller& caller, const std::string& nsid, bool publicOnly,
                                     const std::function<void(std::int64_t)>& onListed);

struct TAlbum {
  TElement Element;  // photosets.getList's <photoset>
  std::vector<std::string> PhotoIds;
};
// An album as an earlier run saved it in albums.json.
struct TSavedAlbum {
  std::string LastUpdated;
  std::string PhotoCount;
  std::vector<std::string> PhotoIds;
};

// The user's albums; with withPhotos, each with its photos: a call per
// album, but for an album whose last update (date_update) and photo count
// are those saved, whose photos are the saved ones.
std::vector<TAlbum> ListAlbums(TCaller& caller, const std::string& nsid, bool withPhotos,
                               const std::map<std::string, TSavedAlbum>& saved);
const std::string& AttrOf(const TElement& element, std::string_view name);
// An album's photos and videos together, as albums.json counts them; empty
// when the answer does not count them.
std::string PhotoCount(const TElement& set);
std::string ChildText(const TElement& element, std::string_view name);

// The media a photo's original lives at: a photo's url_o, a video's "Video
// Original" size, else its largest MP4. Empty when the service offers none.
struct TMediaSource {
  std::string Url;
  std::string Extension;  // without the dot; empty for a video (its answer tells)
};
TMediaSource MediaSourceOf(TCaller& caller, const TListedPhoto& photo);

// What a full backup adds per photo: photos.getInfo, photos.comments.getList,
// photos.getExif and photos.getAllContexts.
struct TPhotoDetails {
  TElement Info;
  TElement Comments;
  TElement Exif;  // empty when the service keeps the EXIF to itself
  TElement Contexts;
};
TPhotoDetails DetailsOf(TCaller& caller, const TListedPhoto& photo);

}  // namespace corvane::backup
