// flickr.people.*, flickr.contacts.getPublicList and flickr.tags.getListUser.
#include <algorithm>
#include <set>

#include "Service.h"

namespace corvane::sandbox {

namespace {

// Looks the user up by the find_email parameter and fails with code 1 when none matches; the
// answer carries only the NSID and the user name.
void FindByEmail(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser* user = service.Data().FindUserByEmail(call.Param("find_email"));
  if (!user) throw TServiceError(1, "User not found");
  answer.Open("user", {{"nsid", user->Nsid}}).Text("username", user->UserName).Close();
}

// The user's photos that the caller may see, unless the data gives a count.
int VisibleCount(const TService& service, const TUser& user, const TUser* caller) {
  // A non-negative stored count is returned whatever the caller may see. A negative one means
  // there is no count, so the user's photos that the caller may see are counted instead.
  if (user.PhotoCount >= 0) return user.PhotoCount;
  const auto& photos = service.Data().Photos;
  return static_cast<int>(std::count_if(photos.begin(), photos.end(), [&](const TPhoto& photo) {
    return photo.Owner == user.Nsid && TService::CanSee(photo, caller);
  }));
}

void GetInfo(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser& user = service.NeedUser(call.Param("user_id"));
  const std::string home = "http://www.flickr.com/photos/" + user.Nsid + "/";
  // mbox_sha1sum is the SHA-1 of "mailto:" plus the stored address, 40 hex digits, and both URLs
  // are built from the NSID alone.
  answer
      .Open("person", {{"nsid", user.Nsid},
                       {"isadmin", user.IsAdmin},
                       {"ispro", user.IsPro},
                       {"iconserver", user.IconServer}})
      .Text("username", user.UserName)
      .Text("realname", user.RealName)
      .Text("mbox_sha1sum", Sha1Hex("mailto:" + user.Email))
      .Text("location", user.Location)
      .Text("photosurl", home)
      .Text("profileurl", "http://www.flickr.com/people/" + user.Nsid + "/")
      .Open("photos")
      .Text("firstdate", user.FirstDate)
      .Text("firstdatetaken", user.FirstDateTaken)
      .Text("count", std::to_string(VisibleCount(service, user, call.Caller)))
      .Close()
      .Close();
}

void GetPublicList(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser& user = service.NeedUser(call.Param("user_id"));
  const TPage page = PageOf(call, user.Contacts.size(), 1000, 1000);
  answer.Open("contacts", PageAttrs(page)).ListOf("contact");
  for (std::size_t i = page.First; i < page.End; ++i) {
    // Each stored contact NSID is resolved through NeedUser for its name and icon server, and
    // "ignored" is always "0".
    const TUser& contact = service.NeedUser(user.Contacts[i]);
    answer.Empty("contact", {{"nsid", contact.Nsid},
                             {"username", contact.UserName},
                             {"iconserver", contact.IconServer},
                             {"ignored", "0"}});
  }
  answer.Close();
}

void GetListUser(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser& user = service.UserOrCaller(call);
  // std::set orders the tags by their bytes, as the service lists them.
  std::set<std::string> tags;
  // The set keeps each tag text once, across all of the user's photos the caller may see; texts
  // that differ in any byte, such as "Cat" and "cat", are both listed.
  for (const auto& photo : service.Data().Photos) {
    if (photo.Owner != user.Nsid || !TService::CanSee(photo, call.Caller)) continue;
    for (const auto& tag : photo.Tags) tags.insert(tag.Text);
  }
  answer.Open("who", {{"id", user.Nsid}}).Open("tags").ListOf("tag");
  for (const auto& tag : tags) answer.Text("tag", tag);
  answer.Close().Close();
}

// The limits the service publishes for an account, Pro or free alike.
void GetLimits(TService&, const TCall& call, TXmlAnswer& answer) {
  // Every figure is fixed; only the caller's NSID varies between answers, and call.Caller is read
  // without a null test.
  answer.Open("person", {{"nsid", call.Caller->Nsid}})
      .Empty("photos", {{"maxdisplaypx", "1024"}, {"maxupload", "209715200"}})
      .Empty("videos", {{"maxduration", "180"}, {"maxupload", "1073741824"}})
      .Close();
}

}  // namespace

// Each entry gives the method name, the level it requires, a flag and the handler. getLimits is
// the only entry here at TLevel::Read with the flag set.
std::vector<TMethod> PeopleMethods() {
  return {
      {"flickr.people.findByEmail", TLevel::None, false, FindByEmail},
      {"flickr.people.getInfo", TLevel::None, false, GetInfo},
      {"flickr.people.getLimits", TLevel::Read, true, GetLimits},
      {"flickr.contacts.getPublicList", TLevel::None, false, GetPublicList},
      {"flickr.tags.getListUser", TLevel::None, false, GetListUser},
  };
}

}  // namespace corvane::sandbox
