#pragma once

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/Items.h>

#include <cstdint>
#include <string>

namespace corvane {

class TFlickr;

// Tags, notes, URLs and their lists refer to the TFlickr that made them
// (Client) and must not outlive it.

class CORVANE_API TFlickrTag {
 public:
  explicit TFlickrTag(TFlickr* Client) : Client(Client) {}
  std::string Id;
  std::string Author;
  std::string Raw;
  std::int32_t Count = 0;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrNote {
 public:
  explicit TFlickrNote(TFlickr* Client) : Client(Client) {}
  std::string Id;
  std::string Author;
  std::string AuthorName;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t W = 0;
  std::int32_t H = 0;
  std::string Text;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrUrl {
 public:
  explicit TFlickrUrl(TFlickr* Client) : Client(Client) {}
  std::string Type;
  std::string Url;
  TFlickr* Client;  // not owned
};

// A user's tags ("flickr.tags.getListUser"), or a photo's tags.
class CORVANE_API TFlickrTagList : public TFlickrXml {
 public:
  explicit TFlickrTagList(TFlickr* Client) : Client(Client) {}
  void ReadResponse() override;
  int Count() const { return Items.Count(); }
  // Raise EListError for an index outside 0..Count()-1.
  TFlickrTag& Tags(int index) { return Items[index]; }
  const TFlickrTag& Tags(int index) const { return Items[index]; }
  TItems<TFlickrTag>::iterator begin() { return Items.begin(); }
  TItems<TFlickrTag>::iterator end() { return Items.end(); }
  TItems<TFlickrTag>::const_iterator begin() const { return Items.begin(); }
  TItems<TFlickrTag>::const_iterator end() const { return Items.end(); }

  TItems<TFlickrTag> Items;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrNoteList {
 public:
  explicit TFlickrNoteList(TFlickr* Client) : Client(Client) {}
  int Count() const { return Items.Count(); }
  // Raise EListError for an index outside 0..Count()-1.
  TFlickrNote& Notes(int index) { return Items[index]; }
  const TFlickrNote& Notes(int index) const { return Items[index]; }
  TItems<TFlickrNote>::iterator begin() { return Items.begin(); }
  TItems<TFlickrNote>::iterator end() { return Items.end(); }
  TItems<TFlickrNote>::const_iterator begin() const { return Items.begin(); }
  TItems<TFlickrNote>::const_iterator end() const { return Items.end(); }

  TItems<TFlickrNote> Items;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrUrlList : public TFlickrXml {
 public:
  explicit TFlickrUrlList(TFlickr* Client) : Client(Client) {}
  int Count() const { return Items.Count(); }
  // Raise EListError for an index outside 0..Count()-1.
  TFlickrUrl& Urls(int index) { return Items[index]; }
  const TFlickrUrl& Urls(int index) const { return Items[index]; }
  TItems<TFlickrUrl>::iterator begin() { return Items.begin(); }
  TItems<TFlickrUrl>::iterator end() { return Items.end(); }
  TItems<TFlickrUrl>::const_iterator begin() const { return Items.begin(); }
  TItems<TFlickrUrl>::const_iterator end() const { return Items.end(); }

  TItems<TFlickrUrl> Items;
  TFlickr* Client;  // not owned
};

}  // namespace corvane
