// flickr.photosets.getList, getInfo, getPhotos, create and addPhoto.
#include <algorithm>
#include <ctime>

#include "Service.h"

namespace corvane::sandbox {

namespace {

// Looks the set up by photoset_id whatever its owner; a missing set fails with code 1.
const TPhotoset& NeedPhotoset(const TService& service, const TCall& call) {
  const TPhotoset* set = service.Data().FindPhotoset(call.Param("photoset_id"));
  if (!set) throw TServiceError(1, "Photoset not found");
  return *set;
}

// Walks the set's ids in order, leaving out ids with no photo and photos the caller may not see,
// so counts and pages differ by caller.
std::vector<const TPhoto*> VisiblePhotos(const TService& service, const TPhotoset& set,
                                         const TUser* caller) {
  std::vector<const TPhoto*> photos;
  for (const auto& id : set.Photos) {
    const TPhoto* photo = service.Data().FindPhoto(id);
    if (photo && TService::CanSee(*photo, caller)) photos.push_back(photo);
  }
  return photos;
}

// The primary photo's secret and server, which the service shows with a set.
TAttrs PrimaryAttrs(const TService& service, const TPhotoset& set) {
  // primary is always present; secret and server follow only when the primary photo exists.
  TAttrs attrs{{"primary", set.Primary}};
  if (const TPhoto* primary = service.Data().FindPhoto(set.Primary)) {
    attrs.emplace_back("secret", primary->Secret);
    attrs.emplace_back("server", primary->Server);
  }
  return attrs;
}

void GetList(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser& user = service.UserOrCaller(call);
  // cancreate compares addresses, so it is "1" only when UserOrCaller returns the very record that
  // call.Caller points to.
  answer.Open("photosets", {{"cancreate", call.Caller == &user ? "1" : "0"}}).ListOf("photoset");
  for (const auto& set : service.Data().Photosets) {
    if (set.Owner != user.Nsid) continue;
    TAttrs attrs{{"id", set.Id}};
    for (auto& attr : PrimaryAttrs(service, set)) attrs.push_back(std::move(attr));
    attrs.emplace_back("photos", std::to_string(VisiblePhotos(service, set, call.Caller).size()));
    attrs.emplace_back("date_create", set.DateCreate);
    attrs.emplace_back("date_update", set.DateUpdate);
    answer.Open("photoset", attrs);
    // The title appears in lists only when TitleInLists is set; the description always does.
    if (set.TitleInLists) answer.Text("title", set.Title);
    answer.Text("description", set.Description).Close();
  }
  answer.Close();
}

void GetInfo(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TPhotoset& set = NeedPhotoset(service, call);
  // Any caller may read any set's info; only the photo count depends on what the caller may see.
  TAttrs attrs{{"id", set.Id}, {"owner", set.Owner}};
  for (auto& attr : PrimaryAttrs(service, set)) attrs.push_back(std::move(attr));
  attrs.emplace_back("photos", std::to_string(VisiblePhotos(service, set, call.Caller).size()));
  attrs.emplace_back("url", set.Url);
  attrs.emplace_back("date_create", set.DateCreate);
  attrs.emplace_back("date_update", set.DateUpdate);
  answer.Open("photoset", attrs)
      .Text("title", set.Title)
      .Text("description", set.Description)
      .Close();
}

void GetPhotos(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TPhotoset& set = NeedPhotoset(service, call);
  const auto photos = VisiblePhotos(service, set, call.Caller);
  const TPage page = PageOf(call, photos.size(), 500, 500);
  answer
      .Open("photoset", {{"id", set.Id},
                         {"primary", set.Primary},
                         {"page", std::to_string(page.Number)},
                         {"perpage", std::to_string(page.PerPage)},
                         {"pages", std::to_string(page.Pages)},
                         {"total", std::to_string(page.Total)}})
      .ListOf("photo");
  for (std::size_t i = page.First; i < page.End; ++i) {
    const TPhoto& photo = *photos[i];
    TAttrs attrs{{"id", photo.Id}, {"secret", photo.Secret}, {"server", photo.Server}};
    // The same rule applies to each photo: its title appears only when TitleInLists is set, and
    // isprimary marks the set's primary.
    if (photo.TitleInLists) attrs.emplace_back("title", photo.Title);
    attrs.emplace_back("isprimary", photo.Id == set.Primary ? "1" : "0");
    answer.Empty("photo", attrs);
  }
  answer.Close();
}

// The caller's own photo of the call's Param, or failure 2 "Photo not found".
const TPhoto& OwnPhoto(const TService& service, const TCall& call, const char* param) {
  // A missing photo and another user's photo give the same error; call.Caller is read without a
  // null test.
  const TPhoto* photo = service.Data().FindPhoto(call.Param(param));
  if (!photo || photo->Owner != call.Caller->Nsid) throw TServiceError(2, "Photo not found");
  return *photo;
}

void Create(TService& service, const TCall& call, TXmlAnswer& answer) {
  const std::string title = call.Param("title");
  // The title is checked before the primary photo, so a call lacking both fails with code 1.
  if (title.empty()) throw TServiceError(1, "No title specified");
  const TPhoto& primary = OwnPhoto(service, call, "primary_photo_id");
  TPhotoset set;
  // The id is 72157700000000000 plus the service's next serial. The set starts with its primary as
  // its only photo, and both dates are the current std::time as decimal text.
  set.Id = std::to_string(72157700000000000ULL + service.NextSerial());
  set.Owner = call.Caller->Nsid;
  set.Title = title;
  set.Description = call.Param("description");
  set.Primary = primary.Id;
  set.Url = "http://www.flickr.com/photos/" + set.Owner + "/sets/" + set.Id + "/";
  set.Photos.push_back(primary.Id);
  set.DateCreate = set.DateUpdate = std::to_string(std::time(nullptr));
  // The answer is written while the set's fields are still readable, before the set is moved into
  // the data.
  answer.Empty("photoset", {{"id", set.Id}, {"url", set.Url}});
  // A new set comes first in its owner's list, as the service puts it.
  auto& sets = service.Data().Photosets;
  sets.insert(sets.begin(), std::move(set));
}

void AddPhoto(TService& service, const TCall& call, TXmlAnswer&) {
  auto& sets = service.Data().Photosets;
  // Only a set with that id owned by the caller matches, so another user's set fails as not found.
  const auto set = std::find_if(sets.begin(), sets.end(), [&](const TPhotoset& candidate) {
    return candidate.Id == call.Param("photoset_id") && candidate.Owner == call.Caller->Nsid;
  });
  if (set == sets.end()) throw TServiceError(1, "Photoset not found");
  const TPhoto& photo = OwnPhoto(service, call, "photo_id");
  // A photo already in the set fails with code 3, so this method never puts an id into a set
  // twice.
  if (std::find(set->Photos.begin(), set->Photos.end(), photo.Id) != set->Photos.end()) {
    throw TServiceError(3, "Photo already in set");
  }
  // The photo goes after the existing ones, and the answer stays empty.
  set->Photos.push_back(photo.Id);
  set->Touch();
}

}  // namespace

// create and addPhoto are the entries here at TLevel::Write with the flag set, and both handlers
// read call.Caller without a null test.
std::vector<TMethod> PhotosetMethods() {
  return {
      {"flickr.photosets.getList", TLevel::None, false, GetList},
      {"flickr.photosets.getInfo", TLevel::None, false, GetInfo},
      {"flickr.photosets.getPhotos", TLevel::None, false, GetPhotos},
      {"flickr.photosets.create", TLevel::Write, true, Create},
      {"flickr.photosets.addPhoto", TLevel::Write, true, AddPhoto},
  };
}

}  // namespace corvane::sandbox
