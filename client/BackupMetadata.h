#pragma once

#include <corvane/Tree.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BackupListing.h"

// The folder's files as the service's data export lays them out, with
// Corvane's own facts under one key "corvane".
namespace corvane::backup {

// The title in lower case, each run of characters other than ASCII letters
// and digits one "_", trimmed, at most 40 characters.
std::string Slug(std::string_view title);
// SLUG_ID_o.EXT, or ID_o.EXT for an empty slug.
std::string MediaFileName(std::string_view title, const std::string& id,
                          const std::string& extension);
// An extension fit for a file name: ASCII letters and digits, lower case;
// empty when the text holds anything else.
std::string CleanExtension(std::string_view extension);
// The extension of the file name a Content-Disposition header gives.
std::string DispositionExtension(std::string_view disposition);
std::string PhotoJsonName(const std::string& id);
// The folder name of an album under albums/: its title with "/" made "_";
// the id where the title is empty or "." or "..".
std::string AlbumFolderName(const std::string& title, const std::string& id);

// What an earlier run saved of a photo: the "corvane" key of its JSON.
struct TSavedPhoto {
  std::string File;      // empty: no media file (a manual download)
  std::string Original;  // the URL the file came from ("original")
  std::string Media;
  std::string OriginalSecret;
  std::string LastUpdate;
  std::uint64_t Size = 0;
  std::string Md5;
  bool Details = false;  // the JSON holds a full backup's fields
};

// The photos saved in folder, by id: every photo_ID.json with a readable
// "corvane" key.
std::map<std::string, TSavedPhoto> ReadSavedPhotos(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& fileNames);

struct TAlbumRef {
  std::string Id;
  std::string Title;
};

// The inputs of one photo_ID.json.
struct TPhotoFacts {
  const TListedPhoto& Photo;
  std::string OriginalUrl;  // empty: none
  std::vector<TAlbumRef> Albums;
  // Fetched in this run; else the previous JSON's, when it had them.
  const TPhotoDetails* Details = nullptr;
  std::string PreviousJson;
  TSavedPhoto Saved;
};
std::string PhotoJson(const TPhotoFacts& facts);

std::string AlbumsJson(const std::vector<TAlbum>& albums, const std::string& nsid);
// The albums an earlier run saved in albums.json, by id.
std::map<std::string, TSavedAlbum> ReadSavedAlbums(const std::filesystem::path& file);
std::string ProfileJson(const TElement& person);

// The original secret of a listed photo; its secret where the listing keeps
// the original's to itself.
const std::string& OriginalSecret(const TListedPhoto& photo);
std::string PhotoPageUrl(const TListedPhoto& photo);
// The date taken, "YYYY-MM-DD hh:mm:ss", as seconds since the epoch (read as
// UTC); none when it does not read.
std::optional<std::int64_t> TakenSeconds(const TListedPhoto& photo);

}  // namespace corvane::backup
