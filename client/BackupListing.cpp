/*
 * Reads a Flickr account's photos, albums and per-photo details through TCaller, which counts API
 * calls and checks for cancellation between them. ListPhotos searches in upload order and, when a
 * search walk stops early, starts a new search from the latest upload time seen, dropping ids
 * already listed. ListAlbums reuses the saved photo list of an album unchanged since the last run.
 * MediaSourceOf picks the URL to download for a photo or a video, and DetailsOf gathers the
 * documents kept beside it.
 */
#include "BackupListing.h"

#include <corvane/Methods.h>
#include <corvane/PageWalker.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace corvane::backup {

namespace {

// Returns -1 unless the whole text is an integer, so "", "12x" and an overflowing value all give
// -1.
std::int64_t Number(const std::string& text) {
  std::int64_t number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : -1;
}

// The width times the height of a size, for choosing the largest.
std::int64_t Area(const TElement& size) {
  // Missing or unreadable dimensions count as 0; width 640 with no height gives area 0.
  return std::max<std::int64_t>(Number(AttrOf(size, "width")), 0) *
         std::max<std::int64_t>(Number(AttrOf(size, "height")), 0);
}

std::string ExtensionOfUrl(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name; "h/a.b/c?x" gives "" while "h/a/c.jpg?x"
  // gives "jpg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

std::string PhotoCount(const TElement& set) {
  // An empty string means no count was given, which differs from a count of zero.
  if (!set.Attr("photos")) return {};
  // Photos "10" and videos "2" give "12"; an unreadable videos count adds 0.
  return std::to_string(std::max<std::int64_t>(Number(AttrOf(set, "photos")), 0) +
                        std::max<std::int64_t>(Number(AttrOf(set, "videos")), 0));
}

const std::string& AttrOf(const TElement& element, std::string_view name) {
  // A static empty string lets a missing attribute be returned by reference.
  static const std::string kNone;
  const std::string* value = element.Attr(name);
  return value ? *value : kNone;
}

std::string ChildText(const TElement& element, std::string_view name) {
  const TElement* child = element.Child(name);
  return child ? child->Text : std::string();
}

const std::string& TListedPhoto::Get(std::string_view name) const {
  return AttrOf(Element, name);
}

std::string TListedPhoto::Description() const {
  const TElement* description = Element.Child("description");
  return description ? description->Text : std::string();
}

TElement TCaller::Call(const std::string& method, const TFlickrParamArray& params) {
  // Checked before the request, so a cancelled run sends no further calls.
  if (CheckCancelled) CheckCancelled();
  std::string answer = Flickr.CallMethod(method, params, AccessFor(method));
  ++Calls;
  TElement root = ReadTree(std::move(answer), Flickr.LastError);
  // The answer's first child is the method's result; an answer without children gives an empty
  // element.
  return root.Children.empty() ? TElement{} : std::move(root.Children.front());
}

std::vector<TElement> TCaller::CallAll(const std::string& method, const TFlickrParamArray& params) {
  std::vector<TElement> items;
  if (CheckCancelled) CheckCancelled();
  const TWalkResult walk = WalkPages(Flickr, method, params, [&](const TWalkPage& page) {
    items.insert(items.end(), page.Items.begin(), page.Items.end());
    if (CheckCancelled) CheckCancelled();
    // The callback never stops the walk itself, so every page is gathered.
    return true;
  });
  Calls += walk.Calls;
  return items;
}

std::vector<TListedPhoto> ListPhotos(TCaller& caller, const std::string& nsid, bool publicOnly,
                                     const std::function<void(std::int64_t)>& onListed) {
  std::vector<TListedPhoto> photos;
  std::unordered_set<std::string> seen;
  std::string from;  // min_upload_date of the query; empty for the first
  for (;;) {
    TFlickrParamArray params{{"user_id", nsid},
                             {"sort", "date-posted-asc"},
                             {"extras", kListingExtras},
                             {"per_page", std::to_string(kPerPage)}};
    if (publicOnly) params.push_back({"privacy_filter", "1"});
    if (!from.empty()) params.push_back({"min_upload_date", from});

    std::int64_t firstTotal = -1;
    std::int64_t latest = -1;
    bool again = false;
    const std::size_t before = photos.size();
    const TWalkResult walk =
        WalkPages(caller.Flickr, "flickr.photos.search", params, [&](const TWalkPage& page) {
          // The first page's total is kept; a later page with another total means the listing
          // changed during the walk, and a new query starts.
          if (firstTotal < 0) firstTotal = page.Total;
          for (const TElement& item : page.Items) {
            TListedPhoto photo{item};
            latest = std::max(latest, Number(photo.Get("dateupload")));
            // Each new query starts at the latest upload time already seen, so photos of that time
            // may come back; seen drops them.
            if (seen.insert(photo.Id()).second) photos.push_back(std::move(photo));
          }
          if (onListed) onListed(static_cast<std::int64_t>(photos.size()));
          if (caller.CheckCancelled) caller.CheckCancelled();
          const std::int64_t read = std::max<std::int64_t>(page.Page, 1) * kPerPage;
          // read is how far the walk has come; reaching kSearchCap with more results left also
          // ends the walk, and the next query picks up from the latest upload time.
          again = page.Total != firstTotal || (read >= kSearchCap && page.Total > read);
          return !again;
        });
    caller.Calls += walk.Calls;
    // A query that brought nothing new cannot move on: more photos share one
    // second than the cap lets through, which the count check then reports.
    if (!again || latest < 0 || photos.size() == before) return photos;
    from = std::to_string(latest);
  }
}

std::vector<TAlbum> ListAlbums(TCaller& caller, const std::string& nsid, bool withPhotos,
                               const std::map<std::string, TSavedAlbum>& saved) {
  std::vector<TAlbum> albums;
  for (TElement& set : caller.CallAll("flickr.photosets.getList", {{"user_id", nsid}})) {
    TAlbum album{std::move(set), {}};
    const auto previous = saved.find(AttrOf(album.Element, "id"));
    const std::string& updated = AttrOf(album.Element, "date_update");
    // An empty album unchanged since the last run is known too.
    const bool unchanged = previous != saved.end() && !updated.empty() &&
                           previous->second.LastUpdated == updated &&
                           previous->second.PhotoCount == PhotoCount(album.Element);
    // Unchanged needs a nonempty date_update equal to the saved one and the same photo count, so
    // an album without date_update is always read again.
    if (unchanged) album.PhotoIds = previous->second.PhotoIds;
    if (!withPhotos || unchanged) {
      albums.push_back(std::move(album));
      continue;
    }
    // One more paged call per changed album, listing only its photo ids.
    for (const TElement& photo :
         caller.CallAll("flickr.photosets.getPhotos",
                        {{"photoset_id", AttrOf(album.Element, "id")}, {"user_id", nsid}})) {
      album.PhotoIds.push_back(AttrOf(photo, "id"));
    }
    albums.push_back(std::move(album));
  }
  return albums;
}

TMediaSource MediaSourceOf(TCaller& caller, const TListedPhoto& photo) {
  if (!photo.IsVideo()) {
    const std::string& url = photo.Get("url_o");
    // A photo without an original URL gets an empty source.
    if (url.empty()) return {};
    const std::string& format = photo.Get("originalformat");
    // originalformat names the file type when given; otherwise the URL's extension does.
    return {url, format.empty() ? ExtensionOfUrl(url) : format};
  }
  // Videos cost one more API call, to list their sizes.
  const TElement sizes = caller.Call("flickr.photos.getSizes", {{"photo_id", photo.Id()}});
  const TElement* best = nullptr;
  for (const TElement& size : sizes.Children) {
    // The original video is taken as soon as it is found, with no format given.
    if (AttrOf(size, "label") == "Video Original") return {AttrOf(size, "source"), {}};
    // The player is a page, not a file.
    if (AttrOf(size, "media") != "video" || AttrOf(size, "label") == "Video Player") continue;
    // Otherwise the largest video size by area wins; a tie keeps the earlier one.
    if (!best || Area(size) > Area(*best)) best = &size;
  }
  // No downloadable video size gives an empty source.
  if (!best) return {};
  return {AttrOf(*best, "source"), {}};
}

TPhotoDetails DetailsOf(TCaller& caller, const TListedPhoto& photo) {
  const TFlickrParamArray byId{{"photo_id", photo.Id()}};
  TPhotoDetails details;
  details.Info = caller.Call("flickr.photos.getInfo", byId);
  details.Comments = caller.Call("flickr.photos.comments.getList", byId);
  // Only getExif failures are tolerated here; an EFlickrError from any other call passes to the
  // caller.
  try {
    details.Exif = caller.Call("flickr.photos.getExif", byId);
  } catch (const EFlickrError&) {
    // The owner may keep EXIF from others; the photo is saved without it.
  }
  details.Contexts = caller.Call("flickr.photos.getAllContexts", byId);
  return details;
}

}  // namespace corvane::backup
