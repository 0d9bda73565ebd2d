#pragma once

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/Items.h>
#include <corvane/Photosets.h>
#include <corvane/Tags.h>

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

class TFlickr;

// A user and a user list refer to the TFlickr that made them (Client) and
// must not outlive it.
class TFlickrPeopleList;

// One user, and a lazy view of the user's profile, contacts, tags and sets.
class CORVANE_API TFlickrPeople : public TFlickrXml {
 public:
  explicit TFlickrPeople(TFlickr* Client);
  ~TFlickrPeople() override;
  void Reset();
  void ReadResponse() override;

  // Each fetches the profile first while its field is not read.
  const std::string& GetUserName();
  const std::string& GetRealName();
  const std::string& GetLocation();
  // Each fetches its list on first use; the user keeps it.
  TFlickrPeopleList& GetContacts();
  TFlickrTagList& GetTags();
  TFlickrPhotosetList& GetPhotosets();

  std::string Nsid;
  std::string IsAdmin;
  std::string IsPro;
  std::int32_t IconServer = -2;
  std::string UserName;
  std::string RealName;
  std::string Location;
  std::string FirstDate;
  std::string FirstDateTaken;
  std::int32_t PhotoCount = -2;
  std::string Online;
  std::string Text;
  std::unique_ptr<TFlickrPeopleList> Contacts;
  std::unique_ptr<TFlickrTagList> Tags;
  std::unique_ptr<TFlickrPhotosetList> Photosets;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrPeopleList : public TFlickrXml {
 public:
  explicit TFlickrPeopleList(TFlickr* Client) : Client(Client) {}
  void ReadResponse() override;
  int Count() const { return Items.Count(); }
  // Raise EListError for an index outside 0..Count()-1.
  TFlickrPeople& People(int index) { return Items[index]; }
  const TFlickrPeople& People(int index) const { return Items[index]; }
  TItems<TFlickrPeople>::iterator begin() { return Items.begin(); }
  TItems<TFlickrPeople>::iterator end() { return Items.end(); }
  TItems<TFlickrPeople>::const_iterator begin() const { return Items.begin(); }
  TItems<TFlickrPeople>::const_iterator end() const { return Items.end(); }

  TItems<TFlickrPeople> Items;
  TFlickr* Client;  // not owned
};

}  // namespace corvane
