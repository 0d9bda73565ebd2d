/*
 * Backs up one account's photos, videos, metadata and albums into a folder, reusing what earlier
 * runs saved there. TRun::Run resolves the account, locks the folder and reads the saved records,
 * then fetches the profile, the photo listing and the albums. It plans each photo, and a dry run
 * only counts the plans. Otherwise Execute saves metadata on the calling thread and hands media
 * downloads to a worker pool, whose outcomes it drains between plans, before Finish writes the
 * manual list, links albums and removes stale partial files. Cancelling throws TStopped from
 * PollCancelled, which Run catches. Notices queued under a mutex reach the progress callback only
 * through FlushNotices.
 */
#include <corvane/Backup.h>
#include <corvane/People.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "BackupDownload.h"
#include "BackupFiles.h"
#include "BackupListing.h"
#include "BackupMetadata.h"
#include "BackupPool.h"

namespace corvane {

using namespace backup;

namespace {

using std::chrono::milliseconds;

// The calls a full backup adds per new or changed photo.
constexpr int kDetailCalls = 4;

// Restores the client object's retry policy when the run ends.
class TPolicyGuard {
 public:
  // Keeps a copy of the policy. Run may put its own Wait in, and the destructor puts the old
  // policy back on every way out, exceptions included.
  TPolicyGuard(TFlickr& flickr) : flickr_(flickr), saved_(flickr.RetryPolicy) {}
  ~TPolicyGuard() { flickr_.RetryPolicy = saved_; }
  TPolicyGuard(const TPolicyGuard&) = delete;
  TPolicyGuard& operator=(const TPolicyGuard&) = delete;

 private:
  TFlickr& flickr_;
  TRetryPolicy saved_;
};

// The text after the last dot: "a.b.jpg" gives "jpg", and a name without a dot gives an empty
// string.
std::string ExtensionOf(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

std::string UrlExtension(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  const std::string last = path.substr(path.rfind('/') + 1);
  return CleanExtension(ExtensionOf(last));
}

// An NSID is digits, "@N" and digits; anything else with an "@" is an
// e-mail address.
bool IsEmailAddress(const std::string& user) {
  const auto at = user.find('@');
  if (at == std::string::npos) return false;
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view view(user);
  return !(digits(view.substr(0, at)) && view.substr(at + 1).starts_with("N") &&
           digits(view.substr(at + 2)));
}

// What one photo of the listing needs in this run.
struct TPlan {
  const TListedPhoto* Photo = nullptr;
  const TSavedPhoto* Saved = nullptr;  // null: never saved
  bool FetchMedia = false;             // new, replaced, or its file is missing
  bool Changed = false;                // FetchMedia, or its metadata changed
};

// A download handed to a worker, and everything it writes after.
struct TJob {
  // Moved whole into the worker's task. Previous, a copy of the saved record, lets the worker
  // remove a replaced file and carry over the earlier JSON.
  const TListedPhoto* Photo = nullptr;
  TMediaSource Source;
  std::vector<TAlbumRef> Albums;
  std::shared_ptr<const TPhotoDetails> Details;
  std::optional<TSavedPhoto> Previous;
};

// caller_ and host_ are given callbacks that capture this, so they act on the TRun that built
// them.
class TRun {
 public:
  // The paths build on one another (folder, then .corvane, then partial), which works because the
  // members are declared in that order.
  TRun(TFlickr& flickr, const TBackupOptions& options, const TBackup& backup)
      : flickr_(flickr),
        options_(options),
        backup_(backup),
        folder_(options.Folder),
        state_(folder_ / ".corvane"),
        partials_(state_ / "partial"),
        caller_{flickr, 0, [this] { PollCancelled(); }},
        host_(options.MediaRetry, [this](const std::string& line) { QueueNotice(line); }) {}

  TBackupResult Run();

 private:
  void PollCancelled();
  void QueueNotice(const std::string& line);
  void Report(TBackupProgress::TStage stage, const std::string& photoId = {});
  void FlushNotices();

  std::string ResolveUser();
  // Makes the folder and its state, takes the lock and checks that the
  // folder holds no other account's backup.
  std::optional<TFolderLock> PrepareFolder(const std::string& nsid);
  void WriteIfChanged(const fs::path& target, const std::string& bytes);
  std::vector<TPlan> PlanPhotos(const std::vector<TListedPhoto>& photos);
  void Execute(const std::vector<TPlan>& plans);
  void SaveMetadataOnly(const TPlan& plan);
  void SaveDownloaded(TDownloader& downloader, const TJob& job, TPoolOutcome& outcome);
  std::vector<TAlbumRef> AlbumsOf(const std::string& photoId) const;
  std::string PreviousJson(const TSavedPhoto* saved, const std::string& id) const;
  void Finish();
  void LinkAlbums();
  void RemoveStalePartials();
  void CountDryRun(const std::vector<TPlan>& plans);

  TFlickr& flickr_;
  const TBackupOptions& options_;
  const TBackup& backup_;
  const fs::path folder_;
  const fs::path state_;
  const fs::path partials_;
  TCaller caller_;
  TMediaHost host_;
  TBeforeCommit beforeCommit_;

  TBackupResult result_;
  std::int64_t done_ = 0;
  std::string nsid_;
  std::set<std::string> fileNames_;
  std::map<std::string, TSavedPhoto> saved_;
  std::vector<TAlbum> albums_;
  std::unordered_map<std::string, std::vector<TAlbumRef>> albumsOf_;
  // Media file names by photo id, as they stand once the run has saved them.
  std::map<std::string, std::string> mediaFiles_;
  std::vector<std::string> manual_;  // page URLs of the photos without a file
  std::set<std::string> failedIds_;

  std::mutex noticeMutex_;
  std::vector<std::string> notices_;
};

// Stopping host_ first tells the downloads to end; the thrown TStopped unwinds to Run's catch.
// Otherwise this is where queued notices get delivered.
void TRun::PollCancelled() {
  if (host_.Stopped() || (backup_.Cancelled && backup_.Cancelled())) {
    host_.Stop();
    throw TStopped{};
  }
  FlushNotices();
}

void TRun::QueueNotice(const std::string& line) {
  std::lock_guard lock(noticeMutex_);
  notices_.push_back(line);
}

// The queue is swapped out under the lock and reported outside it. A progress callback that queues
// a notice would otherwise lock noticeMutex_ again while it is held. Without OnProgress the lines
// are dropped.
void TRun::FlushNotices() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(noticeMutex_);
    lines.swap(notices_);
  }
  for (std::string& line : lines) {
    if (!backup_.OnProgress) continue;
    TBackupProgress progress;
    progress.Stage = TBackupProgress::TStage::Notice;
    progress.Listed = result_.Listed;
    progress.Total = result_.Listed;
    progress.Done = done_;
    progress.Bytes = host_.Bytes;
    progress.Message = std::move(line);
    backup_.OnProgress(progress);
  }
}

void TRun::Report(TBackupProgress::TStage stage, const std::string& photoId) {
  if (!backup_.OnProgress) return;
  TBackupProgress progress;
  progress.Stage = stage;
  progress.Listed = result_.Listed;
  progress.Total = result_.Listed;
  progress.Done = done_;
  progress.Bytes = host_.Bytes;
  progress.PhotoId = photoId;
  backup_.OnProgress(progress);
}

// No user given means the logged-in account. A name that is not an e-mail address is passed on as
// it stands, and an address is resolved with one API call.
std::string TRun::ResolveUser() {
  if (options_.User.empty()) {
    if (flickr_.UserNsid.empty()) {
      throw EBackupError("Backing up your own account needs a login (read)");
    }
    return flickr_.UserNsid;
  }
  if (!IsEmailAddress(options_.User)) return options_.User;
  const TElement user = caller_.Call("flickr.people.findByEmail", {{"find_email", options_.User}});
  const std::string* nsid = user.Attr("nsid");
  if (!nsid) throw EBackupError("No user has the e-mail address " + options_.User);
  return *nsid;
}

// create_directories on partials_ also makes the folder and .corvane. The account file is read and
// written only after the lock is taken. The first run records its NSID there, and a later run for
// another NSID throws. The lock lasts as long as the optional returned.
std::optional<TFolderLock> TRun::PrepareFolder(const std::string& nsid) {
  std::error_code error;
  fs::create_directories(partials_, error);
  if (error) RaiseSystemError("create", partials_, error.value());
  std::optional<TFolderLock> lock(std::in_place, state_ / "lock");
  const fs::path account = state_ / "account";
  const std::string owner = ReadWholeFile(account);
  if (!owner.empty() && owner != nsid) {
    throw EBackupError(folder_.string() + " holds the backup of another account (" + owner + ")");
  }
  if (owner.empty()) WriteFileAtomically(account, nsid, state_, nullptr);
  return lock;
}

void TRun::WriteIfChanged(const fs::path& target, const std::string& bytes) {
  // Identical bytes are not rewritten, so neither the file nor BeforeCommit is touched. A dry run
  // writes nothing.
  if (options_.DryRun || ReadWholeFile(target) == bytes) return;
  WriteFileAtomically(target, bytes, state_, beforeCommit_);
}

std::vector<TAlbumRef> TRun::AlbumsOf(const std::string& photoId) const {
  const auto found = albumsOf_.find(photoId);
  return found == albumsOf_.end() ? std::vector<TAlbumRef>{} : found->second;
}

std::string TRun::PreviousJson(const TSavedPhoto* saved, const std::string& id) const {
  // The earlier JSON is read only when the saved record has Details; the callers pass it only when
  // this run fetched no details.
  return saved && saved->Details ? ReadWholeFile(folder_ / PhotoJsonName(id)) : std::string();
}

// Example: a saved photo with the same original secret, whose file is in the folder and whose
// lastupdate differs, gets FetchMedia false and Changed true, so only its metadata is saved. A new
// secret or a file missing from fileNames_ refetches. The plans point into photos and saved_,
// which must outlive them.
std::vector<TPlan> TRun::PlanPhotos(const std::vector<TListedPhoto>& photos) {
  std::vector<TPlan> plans;
  plans.reserve(photos.size());
  for (const TListedPhoto& photo : photos) {
    TPlan plan{&photo};
    const auto found = saved_.find(photo.Id());
    if (found != saved_.end()) plan.Saved = &found->second;
    const TSavedPhoto* saved = plan.Saved;
    const bool lastUpdateChanged = !saved || saved->LastUpdate != photo.Get("lastupdate");
    plan.FetchMedia = !saved || saved->OriginalSecret != OriginalSecret(photo) ||
                      (!saved->File.empty() && !fileNames_.contains(saved->File)) ||
                      // A video without a file is asked about again once it changed.
                      (saved->File.empty() && lastUpdateChanged);
    plan.Changed = plan.FetchMedia || lastUpdateChanged;
    plans.push_back(plan);
  }
  return plans;
}

// The estimate counts one call for each video to fetch and kDetailCalls for each changed photo in
// a full backup.
void TRun::CountDryRun(const std::vector<TPlan>& plans) {
  for (const TPlan& plan : plans) {
    const TListedPhoto& photo = *plan.Photo;
    if (plan.FetchMedia) {
      ++(photo.IsVideo() ? result_.VideosSaved : result_.PhotosSaved);
      if (photo.IsVideo()) ++result_.CallsToSpend;
    } else if (plan.Changed) {
      ++result_.MetadataUpdated;
    } else {
      ++result_.Unchanged;
    }
    if (options_.Full && plan.Changed) result_.CallsToSpend += kDetailCalls;
  }
  // An album unchanged since the last run is read from albums.json.
  result_.CallsToSpend += std::count_if(albums_.begin(), albums_.end(),
                                        [](const TAlbum& album) { return album.PhotoIds.empty(); });
}

// plan.Saved is never null here: FetchMedia is true whenever nothing was saved. A saved record
// without a file reaches this point only with an unchanged lastupdate, and is listed for manual
// download again.
void TRun::SaveMetadataOnly(const TPlan& plan) {
  const TListedPhoto& photo = *plan.Photo;
  TSavedPhoto record = *plan.Saved;
  record.LastUpdate = photo.Get("lastupdate");
  std::shared_ptr<const TPhotoDetails> details;
  if (options_.Full && plan.Changed) {
    details = std::make_shared<const TPhotoDetails>(DetailsOf(caller_, photo));
  }
  // A new title renames the media file; the JSON follows it.
  if (!record.File.empty()) {
    const std::string name =
        MediaFileName(photo.Get("title"), photo.Id(), ExtensionOf(record.File));
    if (name != record.File) {
      Commit(folder_ / record.File, folder_ / name, beforeCommit_);
      record.File = name;
    }
    // Every photo that keeps a file is recorded here, unchanged ones too, so LinkAlbums can link
    // it.
    mediaFiles_[photo.Id()] = record.File;
  } else {
    manual_.push_back(PhotoPageUrl(photo));
    ++result_.ManualDownloads;
  }
  const std::string json =
      PhotoJson({photo, record.Original, AlbumsOf(photo.Id()), details.get(),
                 details ? std::string() : PreviousJson(plan.Saved, photo.Id()), record});
  const fs::path target = folder_ / PhotoJsonName(photo.Id());
  // A photo planned as changed still counts as unchanged when its JSON comes out the same.
  if (ReadWholeFile(target) == json) {
    ++result_.Unchanged;
  } else {
    WriteFileAtomically(target, json, state_, beforeCommit_);
    ++result_.MetadataUpdated;
  }
}

// Runs inside a pool worker. The partial file is named id_secret.part, and RemoveStalePartials
// reads the id back as the text before the first underscore.
void TRun::SaveDownloaded(TDownloader& downloader, const TJob& job, TPoolOutcome& outcome) {
  const TListedPhoto& photo = *job.Photo;
  const fs::path partial = partials_ / (photo.Id() + "_" + OriginalSecret(photo) + ".part");
  const TDownloaded file = downloader.Fetch(job.Source.Url, partial);

  std::string extension = CleanExtension(job.Source.Extension);
  // The extension comes from the first source that gives one. For example, with no declared
  // extension and no Content-Disposition, ".../v.mov?x=1" gives "mov"; failing all of them, a
  // video gets mp4 and a photo jpg.
  if (extension.empty()) extension = DispositionExtension(file.Head.ContentDisposition);
  if (extension.empty()) extension = UrlExtension(job.Source.Url);
  if (extension.empty()) extension = photo.IsVideo() ? "mp4" : "jpg";
  const std::string name = MediaFileName(photo.Get("title"), photo.Id(), extension);
  // The time is set on the partial before Commit, so the committed file carries the photo's taken
  // time.
  if (const auto taken = TakenSeconds(photo)) SetModifiedTime(partial, *taken);
  Commit(partial, folder_ / name, beforeCommit_);
  // The file of the replaced original goes once the new one stands.
  if (job.Previous && !job.Previous->File.empty() && job.Previous->File != name) {
    ::unlink((folder_ / job.Previous->File).c_str());
  }

  TSavedPhoto record;
  record.File = name;
  record.Original = job.Source.Url;
  record.Media = photo.IsVideo() ? "video" : "photo";
  record.OriginalSecret = OriginalSecret(photo);
  record.LastUpdate = photo.Get("lastupdate");
  record.Size = file.Size;
  record.Md5 = file.Md5;
  // With details fetched, or with nothing saved before, there is no earlier JSON to pass on.
  const std::string previous =
      job.Details || !job.Previous ? std::string() : PreviousJson(&*job.Previous, photo.Id());
  const std::string json =
      PhotoJson({photo, record.Original, job.Albums, job.Details.get(), previous, record});
  WriteFileAtomically(folder_ / PhotoJsonName(photo.Id()), json, state_, beforeCommit_);
  outcome.File = name;
  outcome.Size = file.Size;
}

// The pool runs Jobs workers, clamped to 1..16. Outcomes are handled on the calling thread, the
// only one that touches result_, mediaFiles_ and failedIds_.
void TRun::Execute(const std::vector<TPlan>& plans) {
  TWorkerPool pool(
      std::clamp(options_.Jobs, 1, 16),
      [this] {
        return std::make_unique<TDownloader>(host_, *flickr_.Http, options_.MediaStallTimeout);
      },
      host_);
  // Any outcome with an Error counts as a failure, and its id keeps its partial file in
  // RemoveStalePartials.
  const auto handle = [&](TPoolOutcome& outcome) {
    ++done_;
    if (!outcome.Error.empty()) {
      result_.Failures.push_back({outcome.PhotoId, outcome.Error});
      failedIds_.insert(outcome.PhotoId);
    } else {
      ++(outcome.Video ? result_.VideosSaved : result_.PhotosSaved);
      result_.BytesSaved += outcome.Size;
      mediaFiles_[outcome.PhotoId] = outcome.File;
    }
    Report(TBackupProgress::TStage::Saving, outcome.PhotoId);
  };
  // With wait set, Outcomes gets up to 200 ms, so a cancel is noticed within about that time while
  // the loop waits for workers.
  const auto drain = [&](bool wait) {
    for (TPoolOutcome& outcome : pool.Outcomes(wait ? milliseconds(200) : milliseconds(0))) {
      handle(outcome);
    }
    PollCancelled();
  };

  for (const TPlan& plan : plans) {
    drain(false);
    while (pool.Pending() >= 2 * static_cast<std::size_t>(pool.Size())) drain(true);
    const TListedPhoto& photo = *plan.Photo;
    try {
      if (!plan.FetchMedia) {
        SaveMetadataOnly(plan);
        ++done_;
        Report(TBackupProgress::TStage::Saving, photo.Id());
        continue;
      }
      // MediaSourceOf and DetailsOf call the API on this thread before anything is queued. A
      // failure there lands in the catch below as a failure of this photo alone.
      TJob job{&photo, MediaSourceOf(caller_, photo), AlbumsOf(photo.Id()), nullptr, std::nullopt};
      if (plan.Saved) job.Previous = *plan.Saved;
      if (options_.Full && plan.Changed) {
        job.Details = std::make_shared<const TPhotoDetails>(DetailsOf(caller_, photo));
      }
      if (job.Source.Url.empty()) {
        // Nothing to fetch: the photo is listed for the user to get by hand.
        TSavedPhoto record;
        record.Media = photo.IsVideo() ? "video" : "photo";
        record.OriginalSecret = OriginalSecret(photo);
        record.LastUpdate = photo.Get("lastupdate");
        const std::string json =
            PhotoJson({photo,
                       {},
                       job.Albums,
                       job.Details.get(),
                       job.Details ? std::string() : PreviousJson(plan.Saved, photo.Id()),
                       record});
        WriteIfChanged(folder_ / PhotoJsonName(photo.Id()), json);
        manual_.push_back(PhotoPageUrl(photo));
        ++result_.ManualDownloads;
        ++done_;
        Report(TBackupProgress::TStage::Saving, photo.Id());
        continue;
      }
      pool.Add(photo.Id(), photo.IsVideo(),
               [this, job = std::move(job)](TDownloader& downloader, TPoolOutcome& outcome) {
                 SaveDownloaded(downloader, job, outcome);
               });
    } catch (const Exception& error) {
      ++done_;
      result_.Failures.push_back({photo.Id(), error.what()});
      failedIds_.insert(photo.Id());
      Report(TBackupProgress::TStage::Saving, photo.Id());
    }
  }
  while (pool.Pending() > 0) drain(true);
}

void TRun::LinkAlbums() {
  std::set<std::string> used;
  for (const TAlbum& album : albums_) {
    const std::string& id = AttrOf(album.Element, "id");
    std::string name = AlbumFolderName(ChildText(album.Element, "title"), id);
    // Two albums of one title each get a folder.
    if (!used.insert(name).second) {
      name += " (" + id + ")";
      used.insert(name);
    }
    const fs::path folder = folder_ / "albums" / name;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) RaiseSystemError("create", folder, error.value());
    for (const std::string& photoId : album.PhotoIds) {
      const auto file = mediaFiles_.find(photoId);
      // Photos without a saved file this run (failed downloads, manual ones) are not linked.
      if (file == mediaFiles_.end()) continue;
      LinkFile(folder_ / file->second, folder / file->second, beforeCommit_);
    }
  }
}

// Partial files of photos that failed this run stay; every other partial file is removed.
void TRun::RemoveStalePartials() {
  std::set<std::string> keep;
  for (const std::string& id : failedIds_) keep.insert(id);
  for (const std::string& name : FileNames(partials_)) {
    const std::string id = name.substr(0, name.find('_'));
    if (!keep.contains(id)) ::unlink((partials_ / name).c_str());
  }
}

void TRun::Finish() {
  std::string manual;
  for (const std::string& url : manual_) manual += url + "\n";
  const fs::path manualFile = folder_ / "manual-downloads.txt";
  // With nothing to download by hand, an old list is removed rather than left stale.
  if (manual.empty()) {
    ::unlink(manualFile.c_str());
  } else {
    WriteIfChanged(manualFile, manual);
  }
  if (options_.Albums) LinkAlbums();
  RemoveStalePartials();
}

TBackupResult TRun::Run() {
  if (options_.Folder.empty()) throw EBackupError("The backup needs a folder");
  // Jobs is checked here before Execute clamps it, so the clamp never changes an accepted value.
  if (options_.Jobs < 1 || options_.Jobs > 16) {
    throw EBackupError("Downloads at once must lie between 1 and 16, not " +
                       std::to_string(options_.Jobs));
  }
  if (options_.BeforeCommit) {
    beforeCommit_ = [this](const fs::path& target) { options_.BeforeCommit(target.string()); };
  }
  const TPolicyGuard restore(flickr_);
  // The API's waits look at the stop flag too, unless the program waits itself.
  if (!flickr_.RetryPolicy.Wait) {
    flickr_.RetryPolicy.Wait = [this](milliseconds time, const std::string& why) {
      QueueNotice(why);
      const auto until = TRetryClock::now() + time;
      while (TRetryClock::now() < until) {
        PollCancelled();
        std::this_thread::sleep_for(
            std::min<TRetryClock::duration>(until - TRetryClock::now(), milliseconds(100)));
      }
    };
  }

  try {
    nsid_ = ResolveUser();
    // A dry run makes no folder, takes no lock and skips the account check.
    const std::optional<TFolderLock> lock = options_.DryRun ? std::nullopt : PrepareFolder(nsid_);
    const std::vector<std::string> names = FileNames(folder_);
    fileNames_.insert(names.begin(), names.end());
    saved_ = ReadSavedPhotos(folder_, names);

    const TElement person = caller_.Call("flickr.people.getInfo", {{"user_id", nsid_}});
    if (const TElement* photos = person.Child("photos")) {
      if (const TElement* count = photos->Child("count")) {
        // atoll gives 0 for a count that is not a number.
        result_.ServiceCount = std::atoll(count->Text.c_str());
      }
    }
    WriteIfChanged(folder_ / "account_profile.json", ProfileJson(person));

    const std::vector<TListedPhoto> photos =
        ListPhotos(caller_, nsid_, nsid_ != flickr_.UserNsid, [this](std::int64_t listed) {
          result_.Listed = listed;
          Report(TBackupProgress::TStage::Listing);
        });
    // The final count replaces the running one that the listing callback set.
    result_.Listed = static_cast<std::int64_t>(photos.size());
    std::unordered_set<std::string> listed;
    for (const TListedPhoto& photo : photos) listed.insert(photo.Id());
    // Saved ids no longer listed are only reported in Gone; this run leaves their files in place.
    for (const auto& [id, saved] : saved_) {
      if (!listed.contains(id)) result_.Gone.push_back(id);
    }

    albums_ =
        ListAlbums(caller_, nsid_, !options_.DryRun, ReadSavedAlbums(folder_ / "albums.json"));
    for (const TAlbum& album : albums_) {
      for (const std::string& id : album.PhotoIds) {
        // A photo in two albums gets two entries.
        albumsOf_[id].push_back({AttrOf(album.Element, "id"), ChildText(album.Element, "title")});
      }
    }
    const std::vector<TPlan> plans = PlanPhotos(photos);
    if (options_.DryRun) {
      CountDryRun(plans);
    } else {
      WriteIfChanged(folder_ / "albums.json", AlbumsJson(albums_, nsid_));
      Execute(plans);
      Finish();
    }
  } catch (const TStopped&) {
    result_.Cancelled = true;
  }
  // Notices queued since the last poll, including those before a cancel, still reach the callback.
  FlushNotices();
  result_.Calls = caller_.Calls;
  return result_;
}

}  // namespace

TRetryPolicy TBackupOptions::DefaultMediaRetry() {
  TRetryPolicy policy;
  policy.MaxRetries = 8;
  policy.Backoff = std::chrono::seconds(1);
  policy.Pacer = std::make_shared<TCallPacer>();
  return policy;
}

TBackup::TBackup(TFlickr& Flickr, TBackupOptions Options)
    : flickr_(Flickr), options_(std::move(Options)) {}

// Each call builds a fresh TRun, so no counts or file lists carry over between runs.
TBackupResult TBackup::Run() {
  TRun run(flickr_, options_, *this);
  return run.Run();
}

}  // namespace corvane
