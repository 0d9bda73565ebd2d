// flickr.photos.recentlyUpdated, comments.getList, getExif and getAllContexts.
#include <algorithm>

#include "Extras.h"
#include "Service.h"

namespace corvane::sandbox {

namespace {

void RecentlyUpdated(TService& service, const TCall& call, TXmlAnswer& answer) {
  const long long since = NumberOr(call.Param("min_date"), 0);
  // Each pair carries the parsed time, so the sort does not parse it again; stable_sort keeps data
  // order among photos updated in the same second.
  std::vector<std::pair<long long, const TPhoto*>> photos;
  for (const auto& photo : service.Data().Photos) {
    const long long updated = NumberOr(photo.LastUpdate, 0);
    // Only the caller's own photos count. An unparsable LastUpdate reads as 0, so that photo
    // passes only when min_date is missing, 0 or negative.
    if (photo.Owner == call.Caller->Nsid && updated >= since) photos.emplace_back(updated, &photo);
  }
  // The latest change first.
  std::stable_sort(photos.begin(), photos.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const TPage page = PageOf(call, photos.size(), 100, 500);
  answer.Open("photos", PageAttrs(page));
  const TExtras extras(call.Param("extras"));
  for (std::size_t i = page.First; i < page.End; ++i) {
    const TPhoto& photo = *photos[i].second;
    TAttrs attrs = ListAttrs(photo);
    // lastupdate joins the list attributes before Write adds the extras named in the call.
    attrs.emplace_back("lastupdate", photo.LastUpdate);
    extras.Write(answer, service, photo, std::move(attrs));
  }
  answer.Close();
}

// The photo's comments: the data's, or as many made-up ones as it counts,
// by the data's users in turn.
std::vector<TComment> CommentsOf(const TService& service, const TPhoto& photo) {
  // Stored comments take precedence. Otherwise photo.Comments of them are made up: comment k is by
  // users[k % size], so with three users the authors run users[1], users[2], users[0]. Its id is
  // the photo id, "-" and 72157600000000000+k, and its date is the posted time plus k hours.
  if (!photo.CommentList.empty()) return photo.CommentList;
  std::vector<TComment> comments;
  const auto& users = service.Data().Users;
  const long long posted = NumberOr(photo.Posted, 0);
  for (int k = 1; k <= photo.Comments; ++k) {
    const TUser& author = users[static_cast<std::size_t>(k) % users.size()];
    comments.push_back({photo.Id + "-" + std::to_string(72157600000000000LL + k), author.Nsid,
                        author.UserName, std::to_string(posted + k * 3600LL),
                        "Comment " + std::to_string(k) + ": sharp & <bright>"});
  }
  return comments;
}

void CommentsGetList(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TPhoto& photo = service.VisiblePhoto(call, false);
  const long long from = NumberOr(call.Param("min_comment_date"), 0);
  // A missing max_comment_date reads as -1, which the filter below treats as no upper bound; a
  // missing min_comment_date admits every date from 0.
  const long long to = NumberOr(call.Param("max_comment_date"), -1);
  answer.Open("comments", {{"photo_id", photo.Id}});
  for (const auto& comment : CommentsOf(service, photo)) {
    const long long created = NumberOr(comment.DateCreate, 0);
    if (created < from || (to >= 0 && created > to)) continue;
    // The anchor is the part of the id after its last "-", so "5-72157600000000001" gives
    // "#comment72157600000000001". An id without "-" makes find_last_of return npos, which wraps
    // to 0 after +1, and the whole id is used.
    const std::string permalink =
        PhotoPage(photo) + "#comment" + comment.Id.substr(comment.Id.find_last_of('-') + 1);
    answer.Text("comment", comment.Text,
                {{"id", comment.Id},
                 {"author", comment.Author},
                 {"authorname", comment.AuthorName},
                 {"datecreate", comment.DateCreate},
                 {"permalink", permalink}});
  }
  answer.Close();
}

// The data's EXIF, or for a JPEG photo what a camera writes.
std::vector<TExifTag> ExifOf(const TPhoto& photo) {
  // Stored EXIF takes precedence even when it is empty; otherwise only a photo whose media is
  // "photo" and whose original format is "jpg" gets camera-like tags.
  if (photo.Exif) return *photo.Exif;
  const TOriginal original = OriginalOf(photo);
  if (photo.Media != "photo" || original.Format != "jpg") return {};
  std::string taken = photo.Taken;
  // EXIF writes dates with colons, so "YYYY-MM-DD hh:mm:ss" becomes "YYYY:MM:DD hh:mm:ss"; shorter
  // text stays as it is.
  if (taken.size() >= 10) taken[4] = taken[7] = ':';
  return {
      {"IFD0", "0", "Make", "Make", "Corvane", ""},
      {"IFD0", "0", "Model", "Model", "Sandbox One", ""},
      {"ExifIFD", "0", "DateTimeOriginal", "Date and Time (Original)", taken, ""},
      {"ExifIFD", "0", "ExposureTime", "Exposure", "1/125", "0.008 sec (1/125)"},
      {"ExifIFD", "0", "FNumber", "Aperture", "5.6", "f/5.6"},
      {"ExifIFD", "0", "ISO", "ISO Speed", "200", ""},
      {"ExifIFD", "0", "ExifImageWidth", "Image Width", std::to_string(original.Width), ""},
      {"ExifIFD", "0", "ExifImageHeight", "Image Height", std::to_string(original.Height), ""},
  };
}

void GetExif(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TPhoto& photo = service.VisiblePhoto(call, true);
  const auto tags = ExifOf(photo);
  std::string make, model;
  for (const auto& tag : tags) {
    if (tag.Tag == "Make") make = tag.Raw;
    if (tag.Tag == "Model") model = tag.Raw;
  }
  // Make and model are joined by a blank, as in "Corvane Sandbox One". With either missing the
  // other stands alone, and with both missing camera is empty.
  const std::string camera = make.empty() || model.empty() ? make + model : make + " " + model;
  answer.Open(
      "photo",
      {{"id", photo.Id}, {"secret", photo.Secret}, {"server", photo.Server}, {"camera", camera}});
  for (const auto& tag : tags) {
    answer
        .Open("exif", {{"tagspace", tag.TagSpace},
                       {"tagspaceid", tag.TagSpaceId},
                       {"tag", tag.Tag},
                       {"label", tag.Label}})
        .Text("raw", tag.Raw);
    if (!tag.Clean.empty()) answer.Text("clean", tag.Clean);
    answer.Close();
  }
  answer.Close();
}

void GetAllContexts(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TPhoto& photo = service.VisiblePhoto(call, false);
  // Lists every set that contains the photo in data order, then each pool whose group is found;
  // unknown group NSIDs are left out, and no enclosing element wraps the entries.
  for (const auto& set : service.Data().Photosets) {
    if (std::find(set.Photos.begin(), set.Photos.end(), photo.Id) != set.Photos.end()) {
      answer.Empty("set", {{"id", set.Id}, {"title", set.Title}});
    }
  }
  for (const auto& nsid : photo.Pools) {
    if (const TGroup* group = service.Data().FindGroup(nsid)) {
      answer.Empty("pool", {{"id", group->Nsid}, {"title", group->Name}});
    }
  }
}

}  // namespace

// recentlyUpdated is the only entry here at TLevel::Read with the flag set, and its handler reads
// call.Caller without a null test.
std::vector<TMethod> PhotoDetailMethods() {
  return {
      {"flickr.photos.recentlyUpdated", TLevel::Read, true, RecentlyUpdated},
      {"flickr.photos.comments.getList", TLevel::None, false, CommentsGetList},
      {"flickr.photos.getExif", TLevel::None, false, GetExif},
      {"flickr.photos.getAllContexts", TLevel::None, false, GetAllContexts},
  };
}

}  // namespace corvane::sandbox
