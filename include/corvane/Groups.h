#pragma once

#include <cstdint>
#include <string>

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/Items.h>

namespace corvane {

class TFlickr;

// A group and a group list refer to the TFlickr that made them (Client) and
// must not outlive it.

class CORVANE_API TFlickrGroup : public TFlickrXml {
 public:
  explicit TFlickrGroup(TFlickr* Client);
  void Reset();
  void ReadResponse() override;
  // Fetches the group's description first while the name is not read.
  const std::string& GetName();

  std::string Id;
  std::string Name;
  std::int32_t Members = -2;
  std::int32_t Online = -2;
  std::string Privacy;
  std::string ChatId;
  std::int32_t ChatCount = -2;
  std::string Admin;
  std::int32_t PhotoCount = -2;
  TFlickr* Client;  // not owned
};

// One sub-category of a browsed category.
class CORVANE_API TFlickrGroupCat {
 public:
  std::string Id;
  std::string Name;
  std::int32_t Count = 0;
};

// The content of one category: its sub-categories and its groups.
class CORVANE_API TFlickrGroupList : public TFlickrXml {
 public:
  explicit TFlickrGroupList(TFlickr* Client) : Client(Client) {}
  void ReadResponse() override;
  int GroupCount() const { return Groups.Count(); }
  int SubCatCount() const { return SubCats.Count(); }

  TItems<TFlickrGroup> Groups;
  TItems<TFlickrGroupCat> SubCats;
  TFlickr* Client;  // not owned
};

}  // namespace corvane
