/*
 * Reads Flickr group answers into TFlickrGroup and TFlickrGroupList through constant field tables.
 * Each table pairs an XML name with a member pointer, and ReadAttrFields and ReadElementFields
 * fill the members as the parser walks the answer. GroupsBrowse and GroupsGetInfo send a call and
 * hand the answer to the matching ReadResponse. A group keeps its client pointer, so GetName can
 * fetch details on demand. NotLoaded and -2 are the not-yet-read marks that Reset sets.
 */
#include <corvane/Flickr.h>
#include <corvane/Groups.h>

#include <memory>

#include "AttrFields.h"
#include "ElementFields.h"

namespace corvane {

namespace {

// Element values read as text into string members of a group.
constexpr TTextField<TFlickrGroup> kGroupTexts[] = {
    {"name", &TFlickrGroup::Name},
    {"privacy", &TFlickrGroup::Privacy},
    {"chatid", &TFlickrGroup::ChatId},
};
// Element values read as numbers into the count members.
constexpr TNumberField<TFlickrGroup> kGroupNumbers[] = {
    {"members", &TFlickrGroup::Members},
    {"online", &TFlickrGroup::Online},
    {"chatcount", &TFlickrGroup::ChatCount},
};
// The getInfo answer gives only the id as an attribute of group; the other fields come from the
// element tables.
constexpr auto kGroupAttrs = AttrTable<TFlickrGroup>({{"id", &TFlickrGroup::Id}});
// A browse answer names the id "nsid"; "id" wins when both stand.
constexpr auto kListedGroupAttrs = AttrTable<TFlickrGroup>({
    {"nsid", &TFlickrGroup::Id},
    {"id", &TFlickrGroup::Id},
    {"name", &TFlickrGroup::Name},
    {"members", &TFlickrGroup::Members},
    {"online", &TFlickrGroup::Online},
    {"admin", &TFlickrGroup::Admin},
    {"privacy", &TFlickrGroup::Privacy},
    {"photos", &TFlickrGroup::PhotoCount},
    {"chatnsid", &TFlickrGroup::ChatId},
    {"inchat", &TFlickrGroup::ChatCount},
});
// Attributes of each subcat element in a browse answer.
constexpr auto kSubCatAttrs = AttrTable<TFlickrGroupCat>({
    {"id", &TFlickrGroupCat::Id},
    {"name", &TFlickrGroupCat::Name},
    {"count", &TFlickrGroupCat::Count},
});

}  // namespace

std::unique_ptr<TFlickrGroupList> TFlickr::GroupsBrowse(const std::string& CatId) {
  // Sent with read access; the answer's groups and subcategories are appended to a new list.
  return CallAndRead<TFlickrGroupList>("flickr.groups.browse", {{"cat_id", CatId}}, faRead);
}

bool TFlickr::GroupsGetInfo(TFlickrGroup& Group) {
  return CallAndReadInto(Group, "flickr.groups.getInfo", {{"group_id", Group.Id}});
}

// Id and Admin are set here and not in Reset, so a reset keeps the id needed to load the group
// again.
TFlickrGroup::TFlickrGroup(TFlickr* Client) : Id(NotLoaded), Admin(NotLoaded), Client(Client) {
  Reset();
}

void TFlickrGroup::Reset() {
  Name = NotLoaded;
  Privacy = NotLoaded;
  ChatId = NotLoaded;
  // -2 is the not-loaded mark for numbers, as NotLoaded is for strings.
  Members = -2;
  Online = -2;
  ChatCount = -2;
}

const std::string& TFlickrGroup::GetName() {
  // One getInfo call fills every field. If it fails, Name stays NotLoaded and is returned, and the
  // next call tries again.
  if (Name == NotLoaded) Client->GroupsGetInfo(*this);
  return Name;
}

void TFlickrGroup::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("group")) ReadAttrFields(*Parser, *this, kGroupAttrs);
    // Runs on every part, not only on group tags, so elements nested under group are picked up as
    // the parser reaches them.
    ReadElementFields(*Parser, *this, kGroupTexts, kGroupNumbers);
  }
}

void TFlickrGroupList::ReadResponse() {
  while (Parser->NextPart()) {
    // Each group tag appends a group bound to this list's client, so its GetName can load it
    // later.
    if (AtTagWithAttrs("group")) ReadAttrFields(*Parser, Groups.Emplace(Client), kListedGroupAttrs);
    if (AtTagWithAttrs("subcat")) ReadAttrFields(*Parser, SubCats.Emplace(), kSubCatAttrs);
  }
}

}  // namespace corvane
