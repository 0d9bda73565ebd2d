/*
 * Reads person records and contact lists from method answers and loads missing profile fields on
 * demand. Field tables map attribute and element names to members, and ReadResponse routes each
 * parser part to the table that matches the current tag. Profile texts start at NotLoaded and
 * numbers at -2. A getter that still finds its mark calls PeopleGetInfo, which refills this same
 * object. The list getters fetch contacts, tags and photosets by Nsid on first use and cache them
 * until Reset.
 */
#include <corvane/Flickr.h>
#include <corvane/People.h>

#include <memory>

#include "AttrFields.h"
#include "ElementFields.h"

namespace corvane {

namespace {

constexpr TTextField<TFlickrPeople> kProfileTexts[] = {
    {"username", &TFlickrPeople::UserName},
    {"realname", &TFlickrPeople::RealName},
    {"location", &TFlickrPeople::Location},
    {"firstdate", &TFlickrPeople::FirstDate},
    {"firstdatetaken", &TFlickrPeople::FirstDateTaken},
};
// The count element fills the numeric PhotoCount field.
constexpr TNumberField<TFlickrPeople> kProfileNumbers[] = {{"count", &TFlickrPeople::PhotoCount}};

// A "user" tag fills only Nsid; a "person" tag also fills the flags and the icon server.
constexpr auto kUserAttrs = AttrTable<TFlickrPeople>({{"nsid", &TFlickrPeople::Nsid}});
constexpr auto kPersonAttrs = AttrTable<TFlickrPeople>({
    {"nsid", &TFlickrPeople::Nsid},
    {"isadmin", &TFlickrPeople::IsAdmin},
    {"ispro", &TFlickrPeople::IsPro},
    {"iconserver", &TFlickrPeople::IconServer},
});
// A contact list's "user" and "contact" tags alike.
constexpr auto kContactAttrs = AttrTable<TFlickrPeople>({
    {"nsid", &TFlickrPeople::Nsid},
    {"username", &TFlickrPeople::UserName},
    {"realname", &TFlickrPeople::RealName},
    {"online", &TFlickrPeople::Online},
});

}  // namespace

std::unique_ptr<TFlickrPeople> TFlickr::PeopleFindByEmail(const std::string& Email) {
  return CallAndRead<TFlickrPeople>("flickr.people.findByEmail", {{"find_email", Email}},
                                    faOptional);
}

// Fills People in place, keyed by its own Nsid, which must be set before the call.
bool TFlickr::PeopleGetInfo(TFlickrPeople& People) {
  return CallAndReadInto(People, "flickr.people.getInfo", {{"user_id", People.Nsid}});
}

std::unique_ptr<TFlickrPeopleList> TFlickr::ContactsGetPublicList(const std::string& UserId) {
  return CallAndRead<TFlickrPeopleList>("flickr.contacts.getPublicList", {{"user_id", UserId}},
                                        faOptional);
}

// Nsid, Online and Text are set here and not in Reset, so Reset clears the profile data but keeps
// the person's identity.
TFlickrPeople::TFlickrPeople(TFlickr* Client)
    : Nsid(NotLoaded), Online(NotLoaded), Text(NotLoaded), Client(Client) {
  Reset();
}

TFlickrPeople::~TFlickrPeople() = default;

void TFlickrPeople::Reset() {
  IsAdmin = NotLoaded;
  IsPro = NotLoaded;
  // -2 is the mark Reset gives the numeric fields.
  IconServer = -2;
  UserName = NotLoaded;
  RealName = NotLoaded;
  Location = NotLoaded;
  FirstDate = NotLoaded;
  FirstDateTaken = NotLoaded;
  PhotoCount = -2;
  // Dropping the cached lists makes the next getter fetch them again.
  Contacts.reset();
  Tags.reset();
  Photosets.reset();
}

const std::string& TFlickrPeople::GetUserName() {
  // Only the NotLoaded mark triggers a fetch; an empty string read from an answer is kept as
  // loaded.
  if (UserName == NotLoaded) Client->PeopleGetInfo(*this);
  return UserName;
}

const std::string& TFlickrPeople::GetRealName() {
  if (RealName == NotLoaded) Client->PeopleGetInfo(*this);
  return RealName;
}

const std::string& TFlickrPeople::GetLocation() {
  if (Location == NotLoaded) Client->PeopleGetInfo(*this);
  return Location;
}

TFlickrPeopleList& TFlickrPeople::GetContacts() {
  // Fetched on the first call and cached until Reset clears it.
  if (!Contacts) Contacts = Client->ContactsGetPublicList(Nsid);
  return *Contacts;
}

TFlickrTagList& TFlickrPeople::GetTags() {
  if (!Tags) Tags = Client->TagsGetListUser(Nsid);
  return *Tags;
}

TFlickrPhotosetList& TFlickrPeople::GetPhotosets() {
  if (!Photosets) Photosets = Client->PhotosetsGetList(Nsid);
  return *Photosets;
}

// Every part is checked against both tags and then the element tables, so one pass fills both
// attributes and texts.
void TFlickrPeople::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("user")) ReadAttrFields(*Parser, *this, kUserAttrs);
    if (AtTagWithAttrs("person")) ReadAttrFields(*Parser, *this, kPersonAttrs);
    ReadElementFields(*Parser, *this, kProfileTexts, kProfileNumbers);
  }
}

// A "user" or "contact" tag with attributes starts a new person, and the text that follows belongs
// to it; parts before the first such tag are skipped.
void TFlickrPeopleList::ReadResponse() {
  TFlickrPeople* current = nullptr;
  while (Parser->NextPart()) {
    const bool atUser = AtTag("user") || AtTag("contact");
    if (atUser && Parser->PartAttrs().Count() > 0) {
      current = &Items.Emplace(Client);
      ReadAttrFields(*Parser, *current, kContactAttrs);
    }
    if (!current) continue;
    // Clearing at the tag leaves Text empty when no text part follows it.
    if (atUser) current->Text.clear();
    if (AtText("user") || AtText("contact")) current->Text = Parser->PartTextView();
  }
}

}  // namespace corvane
