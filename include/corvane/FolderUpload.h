#pragma once

#include <corvane/Exception.h>
#include <corvane/Export.h>
#include <corvane/Flickr.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Who may see an uploaded photo.
enum class TUploadVisibility : std::uint8_t { Public, Private, Friends, Family, FriendsFamily };

// What a folder upload sends and how.
struct CORVANE_API TFolderUploadOptions {
  // Files and folders; folders are walked recursively, their hidden entries
  // (a name starting with ".") left out.
  std::vector<std::string> Paths;
  // Absent: the account's default.
  std::optional<TUploadVisibility> Visibility;
  // Tags for every file, in the service's text form ("a b \"c d\"").
  std::string Tags;
  // The album that every file of the run on the service (sent now, or found
  // there) goes to, made when missing with the first one as its cover; a
  // photo the album holds already is left as it is. Empty: none.
  std::string Album;
  // Each file goes to an album named after the folder it lies in.
  bool AlbumPerFolder = false;
  // Uploads at once, 1 to 16.
  int Jobs = 2;
  // Reads the files and the account and says what it would send; sends nothing.
  bool DryRun = false;
  // Photos from this size on go up with async=1, as videos always do.
  std::uint64_t AsyncFrom = 32 * 1024 * 1024;
  // How often a ticket is asked about while its file is converted.
  std::chrono::milliseconds TicketPoll{std::chrono::seconds(1)};
  // The checksum cache; empty: $XDG_STATE_HOME/corvane/checksums (by
  // default ~/.local/state/corvane/checksums).
  std::string CacheFile;
};

// Where an upload stands, handed to OnProgress from the thread that runs it.
// The account's checksums are read first; then each file's checksum is read
// and the file sent as soon as it is known to be new, so reading and
// uploading overlap.
struct TFolderUploadProgress {
  enum class TStage : std::uint8_t {
    Reading,  // reading the files' checksums, nothing sent yet: FilesDone of Files
    Listing,  // reading the account's checksums
    // Files and Bytes to send (a file not yet read counts until its checksum
    // shows it on the service), FilesDone and BytesDone so far
    Uploading,
    File,    // one file is done with: Outcome, Path, PhotoId, Message
    Notice,  // Message holds a line for the user
  };
  enum class TOutcome : std::uint8_t {
    Uploaded,  // PhotoId is the new photo (a dry run: would be sent)
    Skipped,   // already on the service as PhotoId
    NotMedia,  // not a photo or video that the service takes
    Failed,    // Message says why
  };
  TStage Stage = TStage::Reading;
  TOutcome Outcome = TOutcome::Uploaded;
  std::int64_t Files = 0;
  std::int64_t FilesDone = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t BytesDone = 0;
  std::string Path;
  std::string PhotoId;
  std::string Message;
};

struct TUploadedFile {
  std::string Path;
  std::string PhotoId;
};

struct TUploadFailure {
  std::string Path;
  std::string Message;
};

// What a run did. A dry run lists what it would send under Uploaded,
// without ids.
struct TFolderUploadResult {
  std::vector<TUploadedFile> Uploaded;
  // Already on the service (or the same bytes as a file before it in this run).
  std::vector<TUploadedFile> Skipped;
  std::vector<std::string> NotMedia;
  std::vector<TUploadFailure> Failed;
  // Calls to the REST endpoint and uploads.
  std::int64_t Calls = 0;
  // Stopped by Cancelled; the lists say how far it got.
  bool Cancelled = false;
};

// The upload cannot start (no login, bad options).
class CORVANE_API EFolderUploadError : public Exception {
 public:
  using Exception::Exception;
};

// Uploads files and folders so that no file is ever stored twice: each
// file's MD5 goes with it as the machine tag "checksum:md5=HEX"; one walk of
// the account's machine tags before the first upload finds the files already
// there; an upload whose outcome is unknown (the connection failed, a 5xx) is
// looked up by its checksum before it is sent again. Videos and large files
// go with async=1 and are waited on through their tickets. Nothing is
// printed: progress goes to OnProgress, on the thread that called Run.
class CORVANE_API TFolderUpload {
 public:
  // Flickr needs a login at level write; each upload thread gets a client
  // object of its own with Flickr's settings.
  TFolderUpload(TFlickr& Flickr, TFolderUploadOptions Options);

  std::function<void(const TFolderUploadProgress&)> OnProgress;
  // Asked often; true stops the run: no new upload starts and those under
  // way are broken off (the next run finds what the service kept).
  std::function<bool()> Cancelled;

  // Raises EFolderUploadError, or what the service raises, when the account
  // cannot be read; failures of single files are collected in the result.
  TFolderUploadResult Run();

 private:
  TFlickr& flickr_;
  TFolderUploadOptions options_;
};

// The machine tag an upload carries for a file of this MD5 (32 hex digits).
CORVANE_API std::string ChecksumTag(const std::string& Md5Hex);

}  // namespace corvane
