#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Visibility.h"

namespace corvane::sandbox {

// What the sandbox serves, as read from a data file (JSON). Every text is
// kept as UTF-8 bytes; flags and dates stay in the service's textual form.

struct TApplication {
  std::string Name;
  std::string ApiKey;
  std::string SharedSecret;
};

struct TUser {
  std::string Nsid;
  std::string UserName;
  std::string RealName;
  std::string Location;
  std::string Email;
  std::string IsPro;
  std::string IsAdmin;
  std::string IconServer;
  std::string FirstDate;
  std::string FirstDateTaken;
  int PhotoCount = -1;  // -1: count the user's photos
  std::vector<std::string> Contacts;
  TVisibility DefaultVisibility;  // what an upload that names none gets
};

struct TNote {
  std::string Id;
  std::string Author;
  std::string AuthorName;
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
  std::string Text;
};

struct TPhotoTag {
  std::string Id;
  std::string Author;
  std::string Raw;
  std::string Text;  // the cleaned tag, as lists and searches show it
};

struct TPhotoUrl {
  std::string Type;
  std::string Url;
};

struct TComment {
  std::string Id;
  std::string Author;
  std::string AuthorName;
  std::string DateCreate;
  std::string Text;
};

struct TExifTag {
  std::string TagSpace;
  std::string TagSpaceId;
  std::string Tag;
  std::string Label;
  std::string Raw;
  std::string Clean;  // empty: none
};

struct TPhoto {
  std::string Id;
  std::string Owner;
  std::string Secret;
  std::string Server;
  std::string Title;
  bool TitleInLists = true;  // false: list answers leave the title out
  std::string Description;
  std::string IsPublic = "1";
  std::string IsFriend = "0";
  std::string IsFamily = "0";
  std::string IsFavorite = "0";
  std::string License = "0";
  std::string Rotation = "0";
  std::string Posted;
  std::string Taken;
  std::string TakenGranularity = "0";
  std::string LastUpdate;
  std::string PermComment = "3";
  std::string PermAddMeta = "2";
  std::string CanComment = "1";
  std::string CanAddMeta = "1";
  int Comments = 0;
  std::vector<TNote> Notes;
  std::vector<TPhotoTag> Tags;
  std::vector<TPhotoUrl> Urls;
  // The media; what is empty or 0 the media host makes up from the id (Media.h).
  std::string Media = "photo";  // "photo" or "video"
  std::string OriginalSecret;
  std::string OriginalFormat;  // a video's is its poster frame's, "jpg"
  std::string VideoFormat;     // a video's own original: "mov", "mp4", ...
  bool VideoOriginal = true;   // whether the service keeps a video's original
  int Width = 0;               // the original's pixels
  int Height = 0;
  std::uint64_t Bytes = 0;  // the original's size: a photo's, or a video's own
  int Views = 0;
  int Faves = 0;
  std::string Latitude;  // empty: no place
  std::string Longitude;
  std::string Accuracy;
  // The comments themselves; when empty, Comments made-up ones.
  std::vector<TComment> CommentList;
  std::optional<std::vector<TExifTag>> Exif;  // none: made up from the photo
  std::vector<std::string> Pools;             // nsids of the groups that hold it
};

struct TPhotoset {
  std::string Id;
  std::string Owner;
  std::string Title;
  bool TitleInLists = true;  // false: "flickr.photosets.getList" leaves the title out
  std::string Description;
  std::string Primary;
  std::string Url;
  std::vector<std::string> Photos;
  // Seconds since the epoch, as the service writes them; the update moves
  // whenever the album's photos change, which clients use to skip an album.
  std::string DateCreate;
  std::string DateUpdate;

  // Moves DateUpdate to now, and at least a second on, so that every change
  // shows even within one second.
  void Touch();
};

struct TCategory {
  std::string Id;
  std::string Name;
  std::vector<std::string> SubCats;
  std::vector<std::string> Groups;
};

struct TGroup {
  std::string Nsid;
  std::string Name;
  bool NameInBrowse = true;  // false: "flickr.groups.browse" leaves the name out
  std::string Description;
  int Members = 0;
  int Online = 0;
  std::string Privacy;
  std::string ChatNsid;
  int InChat = 0;
};

struct TStoredToken {
  std::string Token;
  std::string ApiKey;
  std::string User;
  std::string Perms;
};

struct TDataSet {
  bool OldUploadFailures = false;  // "upload_failure_form": "uploader"
  int CallLogLimit = 10000;        // "call_log_limit": the calls the log keeps, the latest
  std::vector<TApplication> Applications;
  std::vector<TStoredToken> Tokens;
  std::vector<TUser> Users;
  std::vector<TPhoto> Photos;
  std::vector<TPhotoset> Photosets;
  std::vector<TCategory> Categories;
  std::vector<TGroup> Groups;

  const TApplication* FindApplication(std::string_view ApiKey) const;
  const TUser* FindUser(std::string_view Nsid) const;
  const TUser* FindUserByEmail(std::string_view Email) const;
  const TPhoto* FindPhoto(std::string_view Id) const;
  const TPhotoset* FindPhotoset(std::string_view Id) const;
  const TCategory* FindCategory(std::string_view Id) const;
  const TGroup* FindGroup(std::string_view Nsid) const;
  // The category that lists Id among its sub-categories, or nullptr.
  const TCategory* ParentOf(std::string_view Id) const;

 private:
  // FindPhoto's positions of Photos by id. Photos changes under it (uploads,
  // deletions), so a position is checked before it is used and the index is
  // rebuilt when a photo turns up elsewhere; accounts of 10,000 photos and
  // more need it.
  mutable std::unordered_map<std::string, std::size_t> photoIndex_;
};

// Reads a data set from JSON text; Source names it in error messages. Raises
// std::runtime_error for malformed JSON, a missing field or a dangling id.
TDataSet ParseDataSet(std::string_view Json, const std::string& Source);
// Reads the file at Path.
TDataSet LoadDataSet(const std::string& Path);
// The data set that ships with the sandbox (data/default.json, built in).
TDataSet DefaultDataSet();

}  // namespace corvane::sandbox
