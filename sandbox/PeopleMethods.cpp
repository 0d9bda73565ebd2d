// flickr.people.*, flickr.contacts.getPublicList and flickr.tags.getListUser.
#include <algorithm>
#include <set>

#include "Service.h"

namespace corvane::sandbox {

namespace {

// The user_id parameter, or the caller when it is empty, as the service does.
const TUser& UserOrCaller(const TService& service, const TCall& call) {
  const std::string nsid = call.Param("user_id");
  if (nsid.empty() && call.Caller) return *call.Caller;
  return service.NeedUser(nsid);
}

void FindByEmail(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser* user = service.Data().FindUserByEmail(call.Param("find_email"));
  if (!user) throw TServiceError(1, "User not found");
  answer.Open("user", {{"nsid", user->Nsid}}).Text("username", user->UserName).Close();
}

void GetInfo(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser& user = service.NeedUser(call.Param("user_id"));
  const std::string home = "http://www.flickr.com/photos/" + user.Nsid + "/";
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
      .Text("count", std::to_string(service.PhotoCount(user)))
      .Close()
      .Close();
}

void GetPublicList(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser& user = service.NeedUser(call.Param("user_id"));
  const int perPage = std::min(PositiveOr(call.Param("per_page"), 1000), 1000);
  const int page = PositiveOr(call.Param("page"), 1);
  const int total = static_cast<int>(user.Contacts.size());
  const int pages = (total + perPage - 1) / perPage;
  answer.Open("contacts", {{"page", std::to_string(page)},
                           {"pages", std::to_string(pages)},
                           {"perpage", std::to_string(perPage)},
                           {"total", std::to_string(total)}});
  for (int i = (page - 1) * perPage; i < total && i < page * perPage; ++i) {
    const TUser& contact = service.NeedUser(user.Contacts[static_cast<std::size_t>(i)]);
    answer.Empty("contact", {{"nsid", contact.Nsid},
                             {"username", contact.UserName},
                             {"iconserver", contact.IconServer},
                             {"ignored", "0"}});
  }
  answer.Close();
}

void GetListUser(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TUser& user = UserOrCaller(service, call);
  // std::set orders the tags by their bytes, as the service lists them.
  std::set<std::string> tags;
  for (const auto& photo : service.Data().Photos) {
    if (photo.Owner != user.Nsid || !TService::CanSee(photo, call.Caller)) continue;
    for (const auto& tag : photo.Tags) tags.insert(tag.Text);
  }
  answer.Open("who", {{"id", user.Nsid}}).Open("tags");
  for (const auto& tag : tags) answer.Text("tag", tag);
  answer.Close().Close();
}

}  // namespace

std::vector<TMethod> PeopleMethods() {
  return {
      {"flickr.people.findByEmail", TLevel::None, false, FindByEmail},
      {"flickr.people.getInfo", TLevel::None, false, GetInfo},
      {"flickr.contacts.getPublicList", TLevel::None, false, GetPublicList},
      {"flickr.tags.getListUser", TLevel::None, false, GetListUser},
  };
}

}  // namespace corvane::sandbox
