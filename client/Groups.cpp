#include <corvane/Groups.h>

#include <memory>

#include "ElementFields.h"
#include <corvane/Flickr.h>

namespace corvane {

namespace {

constexpr TTextField<TFlickrGroup> kGroupTexts[] = {
    {"name", &TFlickrGroup::Name},
    {"privacy", &TFlickrGroup::Privacy},
    {"chatid", &TFlickrGroup::ChatId},
};
constexpr TNumberField<TFlickrGroup> kGroupNumbers[] = {
    {"members", &TFlickrGroup::Members},
    {"online", &TFlickrGroup::Online},
    {"chatcount", &TFlickrGroup::ChatCount},
};

}  // namespace

std::unique_ptr<TFlickrGroupList> TFlickr::GroupsBrowse(const std::string& CatId) {
  return CallAndRead<TFlickrGroupList>("flickr.groups.browse", {{"cat_id", CatId}}, faRead);
}

bool TFlickr::GroupsGetInfo(TFlickrGroup& Group) {
  return CallAndReadInto(Group, "flickr.groups.getInfo", {{"group_id", Group.Id}});
}

TFlickrGroup::TFlickrGroup(TFlickr* Client) : Id(NotLoaded), Admin(NotLoaded), Client(Client) {
  Reset();
}

void TFlickrGroup::Reset() {
  Name = NotLoaded;
  Privacy = NotLoaded;
  ChatId = NotLoaded;
  Members = -2;
  Online = -2;
  ChatCount = -2;
}

const std::string& TFlickrGroup::GetName() {
  if (Name == NotLoaded) Client->GroupsGetInfo(*this);
  return Name;
}

void TFlickrGroup::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("group")) StrAttr("id", Id);
    ReadElementFields(*Parser, *this, kGroupTexts, kGroupNumbers);
  }
}

void TFlickrGroupList::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("group")) {
      TFlickrGroup& group = Groups.Add(std::make_unique<TFlickrGroup>(Client));
      // A browse answer names the id "nsid"; "id" wins when both stand.
      StrAttr("nsid", group.Id);
      StrAttr("id", group.Id);
      StrAttr("name", group.Name);
      IntAttr("members", group.Members);
      IntAttr("online", group.Online);
      StrAttr("admin", group.Admin);
      StrAttr("privacy", group.Privacy);
      IntAttr("photos", group.PhotoCount);
      StrAttr("chatnsid", group.ChatId);
      IntAttr("inchat", group.ChatCount);
    }
    if (AtTagWithAttrs("subcat")) {
      TFlickrGroupCat& cat = SubCats.Add(std::make_unique<TFlickrGroupCat>());
      StrAttr("id", cat.Id);
      StrAttr("name", cat.Name);
      IntAttr("count", cat.Count);
    }
  }
}

}  // namespace corvane
