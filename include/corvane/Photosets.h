#pragma once

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/Items.h>
#include <corvane/Photos.h>

#include <memory>
#include <string>

namespace corvane {

class TFlickr;

// A photoset and a photoset list refer to the TFlickr that made them (Client)
// and must not outlive it.

class CORVANE_API TFlickrPhotoset : public TFlickrXml {
 public:
  explicit TFlickrPhotoset(TFlickr* Client);
  ~TFlickrPhotoset() override;
  void Reset();
  void ReadResponse() override;
  // Fetches the set's description first while the title is not read.
  const std::string& GetTitle();
  // Fetches the set's photos on first use; the set keeps them.
  TFlickrPhotoList& GetPhotos();

  std::string Id;
  std::string Title;
  std::string Description;
  std::string Url;
  std::string Primary;
  std::string Owner;
  std::unique_ptr<TFlickrPhotoList> Photos;
  TFlickr* Client;  // not owned
};

class CORVANE_API TFlickrPhotosetList : public TFlickrXml {
 public:
  explicit TFlickrPhotosetList(TFlickr* Client) : Client(Client) {}
  void ReadResponse() override;
  int Count() const { return Items.Count(); }
  // Raise EListError for an index outside 0..Count()-1.
  TFlickrPhotoset& Photosets(int index) { return Items[index]; }
  const TFlickrPhotoset& Photosets(int index) const { return Items[index]; }
  TItems<TFlickrPhotoset>::iterator begin() { return Items.begin(); }
  TItems<TFlickrPhotoset>::iterator end() { return Items.end(); }
  TItems<TFlickrPhotoset>::const_iterator begin() const { return Items.begin(); }
  TItems<TFlickrPhotoset>::const_iterator end() const { return Items.end(); }

  TItems<TFlickrPhotoset> Items;
  TFlickr* Client;  // not owned
};

}  // namespace corvane
