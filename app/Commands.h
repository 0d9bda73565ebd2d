#pragma once

#include <corvane/Corvane.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane::app {

// The state a command reads from its window (or terminal): the settings,
// the token carried from one command to the next, the switch and the level.
struct TSession {
  std::string ApiKey;
  std::string SharedSecret;
  std::string Token;        // written back after each authentication
  std::string TokenSecret;  // OAuth: the token's secret, written back with it
  // How the client object signs; OAuth's endpoints follow AuthBaseUrl.
  TFlickrSigning Signing = fsLegacy;
  // How the client object hands over the service's texts, and so how the
  // lines written to the host are encoded.
  TTextMode TextMode = tmCp1252;
  bool UseAuthentication = true;
  std::string AuthLevel = "read";
  // Endpoints; an empty one keeps the library's default.
  std::string RestBaseUrl;
  std::string AuthBaseUrl;
  std::string UploadUrl;
  // The CA certificates for https; empty: the system's.
  std::string CaFile{};
  // Tries after the first of a failed call; 0 sends every call once.
  int Retries = 0;
  // At most this many calls an hour, across the process; 0 for no limit.
  int CallsPerHour = 0;
  // Zero keeps the HTTP client's own.
  std::chrono::milliseconds StallTimeout{0};
};

// What a command needs of its host: somewhere to append lines and a desktop
// shell for the browser login.
class TCommandHost {
 public:
  virtual ~TCommandHost() = default;
  // One line of text, without its line end, encoded as the session's
  // TextMode says: Windows-1252 or UTF-8.
  virtual void AppendLine(const std::string& line) = 0;
  // The shell that the login of a fresh client object uses.
  virtual std::unique_ptr<TDesktopShell> MakeShell() = 0;
  // Reports the upload body's progress; the default ignores it.
  virtual void UploadProgress(std::uint64_t /*sent*/, std::uint64_t /*total*/) {}
  // Waits before a retry or a paced call; why is a line for the user, such as
  // "retrying in 2 s: 503 Service Unavailable". The default only sleeps.
  virtual void Wait(std::chrono::milliseconds time, const std::string& why);
};

inline constexpr const char* Separator = "------------------------------";

// Fills Text with spaces up to Width characters; never cuts it.
std::string PadRight(const std::string& Text, std::size_t Width);

// A fresh client object for one command, authenticated when the session asks
// for it; none after "Error: Invalid Token". A failure of the authentication
// passes to the caller with nothing written.
std::unique_ptr<TFlickr> GetFlickr(TSession& Session, TCommandHost& Host);
// Points the client's upload progress and retry waits at Host, which must
// outlive it.
void ReportToHost(TFlickr& Flickr, TCommandHost& Host);

// The command frame: GetFlickr, then Body inside a guard that turns any
// failure into one "Error: " line, then the separator. Set-up failures pass to
// the caller with nothing written. True when no "Error: " line was written.
bool RunCommand(TSession& Session, TCommandHost& Host,
                const std::function<void(TFlickr& Flickr)>& Body);

// The listings.
void ShowPeopleList(TCommandHost& Host, TFlickrPeopleList& List);
void ShowTagList(TCommandHost& Host, TFlickrTagList& List);
void ShowPhotoList(TCommandHost& Host, TFlickrPhotoList& List);
void ShowGroupList(TCommandHost& Host, TFlickrGroupList& List);

// The first page of the user's photos, as the photos command asks for it.
std::unique_ptr<TFlickrPhotoList> SearchUserPhotos(TFlickr& Flickr, const std::string& Nsid);

// The window's commands, each a whole command frame. True when no "Error: "
// line was written.
bool FindUserByEmail(TSession& Session, TCommandHost& Host, const std::string& Email);
bool ShowUserContacts(TSession& Session, TCommandHost& Host, const std::string& Email);
bool ShowUserTags(TSession& Session, TCommandHost& Host, const std::string& Email);
bool ShowUserPhotos(TSession& Session, TCommandHost& Host, const std::string& Email);
bool ShowUserPhotosets(TSession& Session, TCommandHost& Host, const std::string& Email);
bool BrowseCategory(TSession& Session, TCommandHost& Host, const std::string& CatId);
bool UploadPhoto(TSession& Session, TCommandHost& Host, const std::string& Path);

}  // namespace corvane::app
