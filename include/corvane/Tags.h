#pragma once

#include <cstdint>
#include <string>

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/Items.h>

namespace corvane {

class TFlickr;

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
  TFlickrTag& Tags(int index) const { return Items[index]; }

  TItems<TFlickrTag> Items;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrNoteList {
 public:
  explicit TFlickrNoteList(TFlickr* Client) : Client(Client) {}
  int Count() const { return Items.Count(); }
  TFlickrNote& Notes(int index) const { return Items[index]; }

  TItems<TFlickrNote> Items;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrUrlList : public TFlickrXml {
 public:
  explicit TFlickrUrlList(TFlickr* Client) : Client(Client) {}
  int Count() const { return Items.Count(); }
  TFlickrUrl& Urls(int index) const { return Items[index]; }

  TItems<TFlickrUrl> Items;
  TFlickr* Client;  // not owned
};

}  // namespace corvane
