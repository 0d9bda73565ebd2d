#pragma once

#include <corvane/Exception.h>
#include <corvane/Export.h>
#include <corvane/Flickr.h>
#include <corvane/Retry.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// What a backup saves and how: the account, the folder and the limits.
struct CORVANE_API TBackupOptions {
  // The folder; created when missing (a dry run creates nothing).
  std::string Folder;
  // Whose photos: empty for the logged-in user (every photo, private ones
  // too), else an NSID or an e-mail address (that user's public photos).
  std::string User;
  // Downloads at once, 1 to 16.
  int Jobs = 4;
  // Also Folder/albums/TITLE/, holding a hard link (or, where hard links
  // fail, a symbolic link) to each photo's media file.
  bool Albums = false;
  // For new and changed photos only, the calls a listing leaves out: notes
  // and tag authors, comments, EXIF, albums and groups of the photo.
  bool Full = false;
  // Lists the account and says what would be fetched; writes nothing.
  bool DryRun = false;
  // Retries and pacing of the media host, apart from the client object's
  // RetryPolicy for API calls: its own pacer, so that the two limits never
  // share a budget. Its Wait, when set, is called from the download threads
  // instead of their own sleep, which notices Cancelled.
  TRetryPolicy MediaRetry = DefaultMediaRetry();
  // A download in which no byte moved for this long is tried again.
  std::chrono::milliseconds MediaStallTimeout{std::chrono::seconds(60)};
  // Called with a file's final path just before it takes that name in the
  // folder (whole and synced under a temporary name), from the thread that
  // writes it. A test seam: what it throws, other than an Exception, ends
  // the run where a kill would have left the folder, and passes out of Run.
  std::function<void(const std::string& Path)> BeforeCommit;

  static TRetryPolicy DefaultMediaRetry();
};

// Where a backup stands, handed to OnProgress from the thread that runs it.
struct TBackupProgress {
  enum class TStage : std::uint8_t {
    Listing,  // reading the account: Listed grows
    Saving,   // fetching media and metadata: Done grows
    Notice,   // Message holds a line for the user (a retry, a wait)
  };
  TStage Stage = TStage::Listing;
  std::int64_t Listed = 0;  // photos listed so far
  std::int64_t Total = 0;   // photos to go through (all listed ones)
  std::int64_t Done = 0;    // of Total: saved, unchanged or failed
  std::uint64_t Bytes = 0;  // media bytes received in this run
  // The photo that just got done; empty for other reports.
  std::string PhotoId;
  std::string Message;
};

// One photo that could not be saved, and why.
struct TBackupFailure {
  std::string PhotoId;
  std::string Message;
};

// What a run did. A dry run fills the counts with what it would do.
struct TBackupResult {
  std::int64_t PhotosSaved = 0;  // media fetched (again) in this run
  std::int64_t VideosSaved = 0;
  std::uint64_t BytesSaved = 0;
  std::int64_t Unchanged = 0;        // nothing to fetch or write
  std::int64_t MetadataUpdated = 0;  // metadata rewritten, media kept
  std::int64_t ManualDownloads = 0;  // videos without an original offered
  std::int64_t Listed = 0;
  // The service's own count of the account's photos; -1 when it gave none.
  std::int64_t ServiceCount = -1;
  // Photos that earlier runs saved and the listing lacks; kept on disk.
  std::vector<std::string> Gone;
  std::vector<TBackupFailure> Failures;
  // API calls made, and for a dry run those a real run would add.
  std::int64_t Calls = 0;
  std::int64_t CallsToSpend = 0;
  // Stopped by Cancelled; the counts say how far it got.
  bool Cancelled = false;
};

// The folder cannot hold this backup (another account's, or in use).
class CORVANE_API EBackupError : public Exception {
 public:
  using Exception::Exception;
};

// Saves an account into a folder laid out as the service's data export:
// each photo's original (a video's original file) as SLUG_ID_o.EXT beside
// photo_ID.json, albums.json, account_profile.json and manual-downloads.txt;
// the backup's own state in Folder/.corvane/. A run after a finished one
// fetches only what changed; a run after a killed one ends with the same
// folder as an uninterrupted run. Nothing is printed: progress goes to
// OnProgress, on the thread that called Run.
class CORVANE_API TBackup {
 public:
  // Flickr makes every API call, from the calling thread only; its Http
  // settings (CaFile, timeouts) apply to the media host too.
  TBackup(TFlickr& Flickr, TBackupOptions Options);

  std::function<void(const TBackupProgress&)> OnProgress;
  // Asked often (at least once a second while anything waits); true stops
  // the run within about a second, leaving the folder as a kill would.
  std::function<bool()> Cancelled;

  // Raises EBackupError, or what the service or the folder raise, when the
  // account cannot be listed or the folder not written; failures of single
  // photos are collected in the result instead.
  TBackupResult Run();

 private:
  TFlickr& flickr_;
  TBackupOptions options_;
};

}  // namespace corvane
