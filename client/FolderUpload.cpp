/*
 * Uploads the media files named by paths and folders, skipping those already on the service.
 * TRun::Run collects the files, lists the checksums in the user's machine tags, and ReadAndQueue
 * reads each file's MD5 through the checksum cache and queues only those not found. Queue starts
 * up to Jobs worker threads, each with its own cloned client; they take file indexes from queue_
 * and post outcomes, which the run's thread takes in TakeReady to report progress and fill the
 * result. The shared state sits behind mutex_, with queued_ waking workers and finished_ waking
 * the run's thread. MakeAlbums then adds the photos to their albums.
 */
#include <corvane/FolderUpload.h>
#include <corvane/Http.h>
#include <corvane/PageWalker.h>
#include <corvane/Photos.h>
#include <corvane/Stream.h>
#include <corvane/Tree.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>

#include "ChecksumCache.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Thrown inside a worker when the run is cancelled.
struct TStop {};

// Extensions are compared after LowerExtension, so "IMG.JPG" counts as a photo; anything in
// neither list is reported as not media.
constexpr std::string_view kPhotoTypes[] = {"jpg",  "jpeg", "jpe",  "png",  "gif", "tif",
                                            "tiff", "bmp",  "heic", "heif", "webp"};
constexpr std::string_view kVideoTypes[] = {"3gp",  "avi", "m2ts", "m4v", "mkv",  "mov", "mp4",
                                            "mpeg", "mpg", "mts",  "ogv", "webm", "wmv"};

// Returns the extension without its dot and with ASCII letters lowered; a name without an
// extension gives "".
std::string LowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool OneOf(const std::string& extension, std::span<const std::string_view> types) {
  return std::find(types.begin(), types.end(), extension) != types.end();
}

// Dot names such as ".cache" count as hidden: CollectFolder skips such files and does not descend
// into such folders.
bool Hidden(const fs::path& path) {
  return path.filename().string().starts_with('.');
}

// One file to send, in the order the paths named them.
struct TFile {
  fs::path Path;
  std::string Album;  // empty: none
  bool Video = false;
  std::uint64_t Size = 0;
  std::string Md5;
};

// Gives "" when no visibility is chosen, else "1" when it is one of yes and "0" otherwise.
std::string VisibilityField(const std::optional<TUploadVisibility>& visibility,
                            std::initializer_list<TUploadVisibility> yes) {
  if (!visibility) return {};
  return std::find(yes.begin(), yes.end(), *visibility) != yes.end() ? "1" : "0";
}

// The checksums in a photo's machine tags.
std::vector<std::string> ChecksumsIn(const std::string& machineTags) {
  // Splits on single spaces and lowers ASCII letters before matching the prefix:
  // "Checksum:MD5=AB12 other" gives {"ab12"}. Empty pieces from doubled spaces match nothing and
  // are dropped.
  std::vector<std::string> found;
  static constexpr std::string_view kPrefix = "checksum:md5=";
  std::size_t start = 0;
  while (start < machineTags.size()) {
    std::size_t end = machineTags.find(' ', start);
    if (end == std::string::npos) end = machineTags.size();
    std::string tag = machineTags.substr(start, end - start);
    for (char& c : tag) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (tag.starts_with(kPrefix)) found.push_back(tag.substr(kPrefix.size()));
    start = end + 1;
  }
  return found;
}

// A client object of its own for an upload thread, with the settings of the
// one the program gave.
std::unique_ptr<TFlickr> CloneClient(const TFlickr& from) {
  // Each worker needs a TFlickr and HTTP client of its own; the copied fields carry the login,
  // URLs, signing, retry, text and timeout settings, while Work sets OnWork itself.
  auto client = std::make_unique<TFlickr>(from.ApiKey, from.SharedSecret);
  client->Token = from.Token;
  client->Perms = from.Perms;
  client->UserNsid = from.UserNsid;
  client->UserName = from.UserName;
  client->RestBaseUrl = from.RestBaseUrl;
  client->AuthBaseUrl = from.AuthBaseUrl;
  client->UploadUrl = from.UploadUrl;
  client->Signing = from.Signing;
  client->TokenSecret = from.TokenSecret;
  client->OAuthNonce = from.OAuthNonce;
  client->OAuthClock = from.OAuthClock;
  client->RetryPolicy = from.RetryPolicy;
  client->TextMode = from.TextMode;
  client->Http->CaFile = from.Http->CaFile;
  client->Http->ConnectTimeout = from.Http->ConnectTimeout;
  client->Http->StallTimeout = from.Http->StallTimeout;
  client->Http->MaxAnswerSize = from.Http->MaxAnswerSize;
  return client;
}

// How one file's upload ended, handed from a worker to the run's thread.
struct TOutcome {
  std::size_t File = 0;
  std::string PhotoId;
  std::string Error;
};

class TRun {
 public:
  TRun(TFlickr& flickr, const TFolderUploadOptions& options, const TFolderUpload& upload)
      : flickr_(flickr), options_(options), upload_(upload) {}

  TFolderUploadResult Run();

 private:
  void Report(TFolderUploadProgress progress);
  void ReportFile(TFolderUploadProgress::TOutcome outcome, const std::string& path,
                  const std::string& photoId, const std::string& message = {});
  void PollCancelled();
  void Collect(const fs::path& path);
  void CollectFolder(const fs::path& folder);
  std::unordered_map<std::string, std::string> ListChecksums();
  void SendAll(const std::unordered_map<std::string, std::string>& onService);
  void ReadAndQueue(const std::unordered_map<std::string, std::string>& onService,
                    std::vector<std::thread>& threads);
  void Queue(std::size_t file, std::vector<std::thread>& threads);
  void CloseQueue();
  void Leave(const TFile& file);
  void TakeReady(bool wait);
  void Take(const std::vector<TOutcome>& ready);
  void Work();
  std::string UploadOne(TFlickr& client, const TFile& file);
  std::string SendOnce(TFlickr& client, const TFile& file, const std::string& tags);
  std::string WaitForTicket(TFlickr& client, const std::string& ticket);
  std::string FindByChecksum(TFlickr& client, const std::string& md5);
  void QueueNotice(std::string line);
  void FlushNotices();
  void MakeAlbums();
  TElement Call(TFlickr& client, const std::string& method, const TFlickrParamArray& params,
                TFlickrAccess access);

  TFlickr& flickr_;
  const TFolderUploadOptions& options_;
  const TFolderUpload& upload_;
  TFolderUploadResult result_;
  // Workers read an entry only after the run's thread has set its Md5 and queued its index under
  // mutex_; files_ stops growing once collecting ends, so their references stay valid.
  std::vector<TFile> files_;
  std::set<fs::path> seen_;
  // Atomic because workers count their own calls alongside the run's thread.
  std::atomic<std::int64_t> calls_{0};
  // Read by workers before taking a file, while waiting on a ticket and inside the OnWork
  // callback.
  std::atomic<bool> stop_{false};

  // Shared with the upload threads.
  std::mutex mutex_;
  std::condition_variable finished_;
  std::condition_variable queued_;
  std::deque<std::size_t> queue_;
  bool reading_ = true;  // files may still join queue_
  std::vector<TOutcome> outcomes_;
  std::vector<std::string> notices_;
  // Indexed by the slot each worker takes in Work; TakeReady adds these to the bytes done.
  std::vector<std::uint64_t> sending_;  // bytes sent of each thread's current file
  // A file counts as to send until its checksum shows it on the service.
  std::int64_t filesToSend_ = 0;
  std::int64_t filesDone_ = 0;
  std::uint64_t bytesToSend_ = 0;
  std::uint64_t bytesDone_ = 0;
  // Photo ids of the files on the service (sent now or found there), by
  // index in files_: what goes into albums.
  std::map<std::size_t, std::string> sent_;
};

void TRun::Report(TFolderUploadProgress progress) {
  if (upload_.OnProgress) upload_.OnProgress(progress);
}

void TRun::ReportFile(TFolderUploadProgress::TOutcome outcome, const std::string& path,
                      const std::string& photoId, const std::string& message) {
  TFolderUploadProgress progress;
  progress.Stage = TFolderUploadProgress::TStage::File;
  progress.Outcome = outcome;
  progress.Files = filesToSend_;
  progress.FilesDone = filesDone_;
  progress.Bytes = bytesToSend_;
  progress.BytesDone = bytesDone_;
  progress.Path = path;
  progress.PhotoId = photoId;
  progress.Message = message;
  Report(progress);
}

// Once stop_ is set it stays set, so every later poll throws too; Run catches TStop and marks the
// result cancelled.
void TRun::PollCancelled() {
  if (stop_ || (upload_.Cancelled && upload_.Cancelled())) {
    stop_ = true;
    throw TStop{};
  }
}

void TRun::QueueNotice(std::string line) {
  std::lock_guard lock(mutex_);
  notices_.push_back(std::move(line));
}

// The lines are swapped out under the lock and reported outside it, so OnProgress never runs while
// mutex_ is held.
void TRun::FlushNotices() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(notices_);
  }
  for (std::string& line : lines) {
    TFolderUploadProgress progress;
    progress.Stage = TFolderUploadProgress::TStage::Notice;
    progress.Message = std::move(line);
    Report(progress);
  }
}

// Every call made through here counts in calls_; ReadTree turns the answer into an element tree,
// with the client's LastError passed along.
TElement TRun::Call(TFlickr& client, const std::string& method, const TFlickrParamArray& params,
                    TFlickrAccess access) {
  ++calls_;
  return ReadTree(client.CallMethod(method, params, access), client.LastError);
}

void TRun::Collect(const fs::path& path) {
  // The absolute, normalised path dedupes: "a/./b.jpg" and "a/b.jpg" give one key, so a file named
  // twice is taken once.
  const fs::path key = fs::absolute(path).lexically_normal();
  if (!seen_.insert(key).second) return;
  const std::string extension = LowerExtension(path);
  const bool video = OneOf(extension, kVideoTypes);
  if (!video && !OneOf(extension, kPhotoTypes)) {
    result_.NotMedia.push_back(path.string());
    ReportFile(TFolderUploadProgress::TOutcome::NotMedia, path.string(), {});
    return;
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    result_.Failed.push_back({path.string(), error.message()});
    ReportFile(TFolderUploadProgress::TOutcome::Failed, path.string(), {}, error.message());
    return;
  }
  std::string albumName = options_.Album;
  // An album per folder is named after the file's parent folder: "/photos/trip/x.jpg" goes into
  // "trip".
  if (options_.AlbumPerFolder) albumName = key.parent_path().filename().string();
  files_.push_back({path, albumName, video, size, {}});
  // Each collected file counts as to send until Leave takes it back out.
  ++filesToSend_;
  bytesToSend_ += size;
}

void TRun::CollectFolder(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error);
  if (error) {
    result_.Failed.push_back({folder.string(), "Cannot read the folder: " + error.message()});
    return;
  }
  // increment(error) sets error instead of throwing; the loop stops at the first failure and keeps
  // what was found so far.
  for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *walk;
    if (Hidden(entry.path())) {
      if (entry.is_directory(error)) walk.disable_recursion_pending();
      continue;
    }
    if (entry.is_regular_file(error)) found.push_back(entry.path());
  }
  if (error) {
    result_.Failed.push_back({folder.string(), "Cannot read the folder: " + error.message()});
  }
  // Sorting fixes the upload order, which directory iteration leaves unspecified.
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) Collect(path);
}

std::unordered_map<std::string, std::string> TRun::ListChecksums() {
  TFolderUploadProgress progress;
  progress.Stage = TFolderUploadProgress::TStage::Listing;
  Report(progress);
  std::unordered_map<std::string, std::string> onService;
  TWalkOptions walk;
  walk.Access = faRead;
  // Pages through the user's photos with their machine tags; a checksum found on several photos
  // keeps the first id seen, because emplace does not overwrite.
  const TWalkResult walked = WalkPages(
      flickr_, "flickr.people.getPhotos", {{"user_id", "me"}, {"extras", "machine_tags"}},
      [&](const TWalkPage& page) {
        for (const TElement& photo : page.Items) {
          const std::string* tags = photo.Attr("machine_tags");
          const std::string* id = photo.Attr("id");
          if (!tags || !id) continue;
          for (const std::string& md5 : ChecksumsIn(*tags)) onService.emplace(md5, *id);
        }
        // FilesDone here counts the photos listed so far, not files of the run; the cancel is
        // polled once per page.
        progress.FilesDone += static_cast<std::int64_t>(page.Items.size());
        Report(progress);
        PollCancelled();
        return true;
      },
      walk);
  calls_ += walked.Calls;
  return onService;
}

std::string TRun::FindByChecksum(TFlickr& client, const std::string& md5) {
  // Asks for the user's photos carrying this checksum tag and returns the first match's id, or ""
  // when there is none.
  const TElement answer = Call(client, "flickr.photos.search",
                               {{"user_id", "me"}, {"machine_tags", ChecksumTag(md5)}}, faRead);
  if (const TElement* photos = answer.Child("photos")) {
    if (const TElement* photo = photos->Child("photo")) {
      if (const std::string* id = photo->Attr("id")) return *id;
    }
  }
  return {};
}

std::string TRun::WaitForTicket(TFlickr& client, const std::string& ticket) {
  // Polls until the ticket ends: complete "1" gives the photo id, "2" a conversion failure,
  // anything else waits TicketPoll and asks again.
  for (;;) {
    const TElement answer =
        Call(client, "flickr.photos.upload.checkTickets", {{"tickets", ticket}}, faRead);
    const TElement* list = answer.Child("uploader");
    const TElement* item = list ? list->Child("ticket") : nullptr;
    if (!item) throw Exception("The ticket answer names no ticket " + ticket);
    const std::string* invalid = item->Attr("invalid");
    if (invalid && *invalid == "1") throw Exception("The service does not know ticket " + ticket);
    const std::string* complete = item->Attr("complete");
    if (complete && *complete == "1") {
      const std::string* id = item->Attr("photoid");
      if (!id || id->empty()) throw Exception("The ticket answer carries no photo id");
      return *id;
    }
    if (complete && *complete == "2") throw Exception("The service could not convert the file");
    const auto until = std::chrono::steady_clock::now() + options_.TicketPoll;
    // The wait runs in slices of at most 50 ms so a stop is seen within one slice.
    while (std::chrono::steady_clock::now() < until) {
      if (stop_) throw TStop{};
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          until - std::chrono::steady_clock::now(), milliseconds(50)));
    }
  }
}

std::string TRun::SendOnce(TFlickr& client, const TFile& file, const std::string& tags) {
  using V = TUploadVisibility;
  // Example: Public sets only isPublic to "1"; FriendsFamily sets isFriend and isFamily to "1" and
  // isPublic to "0".
  const std::string isPublic = VisibilityField(options_.Visibility, {V::Public});
  const std::string isFriend = VisibilityField(options_.Visibility, {V::Friends, V::FriendsFamily});
  const std::string isFamily = VisibilityField(options_.Visibility, {V::Family, V::FriendsFamily});
  TFileStream stream(file.Path.string());
  const std::string name = file.Path.filename().string();
  ++calls_;
  // Videos and files of at least AsyncFrom bytes take the ticket path and wait for the service to
  // finish; the rest get the photo id from the upload answer itself.
  if (file.Video || file.Size >= options_.AsyncFrom) {
    const std::string ticket =
        client.UploadStreamAsync(stream, name, "", "", tags, isPublic, isFriend, isFamily);
    return WaitForTicket(client, ticket);
  }
  return client.UploadStream(stream, name, "", "", tags, isPublic, isFriend, isFamily)->Id;
}

std::string TRun::UploadOne(TFlickr& client, const TFile& file) {
  std::string tags = options_.Tags;
  if (!tags.empty()) tags += ' ';
  // The checksum tag always follows the user's tags after a space: tags "a b" give "a b
  // checksum:md5=" plus the hex MD5.
  tags += ChecksumTag(file.Md5);
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    std::string unknown;
    // Only socket errors and HTTP errors of 500 or more leave the outcome unknown; an HTTP error
    // below 500 or any other exception ends the file at once.
    try {
      return SendOnce(client, file, tags);
    } catch (const EIdSocketError& error) {
      unknown = error.what();
    } catch (const EIdHTTPProtocolException& error) {
      if (error.ErrorCode() < 500) throw;
      unknown = error.what();
    }
    // The service may have stored the file before the answer was lost.
    const std::string found = FindByChecksum(client, file.Md5);
    if (!found.empty()) return found;
    // After the third try without the file turning up on the service, the last error ends the
    // file; earlier tries queue a notice and send again.
    if (attempt == kTries) throw Exception(unknown);
    QueueNotice(file.Path.string() + ": " + unknown + "; not on the service, sending it again");
  }
}

void TRun::Work() {
  std::unique_ptr<TFlickr> client;
  std::size_t slot = 0;
  {
    std::lock_guard lock(mutex_);
    // Each worker takes the next slot for its byte count; sending_ only grows, and only under the
    // lock.
    slot = sending_.size();
    sending_.push_back(0);
  }
  for (;;) {
    TOutcome outcome;
    {
      std::unique_lock lock(mutex_);
      // Wakes for a queued file, the queue's close or a stop; a closed, empty queue or a stop ends
      // the thread.
      queued_.wait(lock, [this] { return !queue_.empty() || !reading_ || stop_; });
      if (queue_.empty() || stop_) return;
      outcome.File = queue_.front();
      queue_.pop_front();
    }
    const TFile& file = files_[outcome.File];
    try {
      // The client is made on the first file the thread takes, so a thread that never gets a file
      // makes none.
      if (!client) {
        client = CloneClient(flickr_);
        // OnWork stores the bytes sent of the current file in this thread's slot, and throws TStop
        // to abort the transfer once the run stops.
        client->Http->OnWork = [this, slot](std::uint64_t sent, std::uint64_t) {
          if (stop_) throw TStop{};
          std::lock_guard lock(mutex_);
          sending_[slot] = sent;
        };
      }
      outcome.PhotoId = UploadOne(*client, file);
    } catch (const TStop&) {
      return;
    } catch (const std::exception& error) {
      outcome.Error = error.what();
    }
    {
      std::lock_guard lock(mutex_);
      // The slot returns to 0 in the same locked step that posts the outcome, so TakeReady never
      // counts the file's bytes both in flight and done.
      sending_[slot] = 0;
      outcomes_.push_back(std::move(outcome));
    }
    finished_.notify_all();
  }
}

// Runs on the run's thread only: each outcome counts as done, successes go into sent_ for the
// albums, failures into the result's Failed list.
void TRun::Take(const std::vector<TOutcome>& ready) {
  for (const TOutcome& outcome : ready) {
    const TFile& file = files_[outcome.File];
    ++filesDone_;
    bytesDone_ += file.Size;
    if (outcome.Error.empty()) {
      sent_[outcome.File] = outcome.PhotoId;
      result_.Uploaded.push_back({file.Path.string(), outcome.PhotoId});
      ReportFile(TFolderUploadProgress::TOutcome::Uploaded, file.Path.string(), outcome.PhotoId);
    } else {
      result_.Failed.push_back({file.Path.string(), outcome.Error});
      ReportFile(TFolderUploadProgress::TOutcome::Failed, file.Path.string(), {}, outcome.Error);
    }
  }
}

// Takes a skipped or failed file out of the totals, so progress counts only files still to upload.
void TRun::Leave(const TFile& file) {
  --filesToSend_;
  bytesToSend_ -= file.Size;
}

// No file joins the queue any more: upload threads end once it is empty (or
// the run stops).
void TRun::CloseQueue() {
  {
    std::lock_guard lock(mutex_);
    reading_ = false;
  }
  queued_.notify_all();
}

void TRun::Queue(std::size_t file, std::vector<std::thread>& threads) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(file);
  }
  queued_.notify_one();
  // A thread is started per queued file until Jobs threads exist; later files go to the running
  // ones.
  if (static_cast<int>(threads.size()) < options_.Jobs) {
    threads.emplace_back([this] { Work(); });
  }
}

// Hands ready outcomes on and says where the upload stands; with wait, first
// waits a while for one.
void TRun::TakeReady(bool wait) {
  std::vector<TOutcome> ready;
  std::uint64_t inFlight = 0;
  {
    std::unique_lock lock(mutex_);
    // Waits at most 200 ms for an outcome, so progress is reported and the cancel polled at least
    // that often.
    if (wait) finished_.wait_for(lock, milliseconds(200), [this] { return !outcomes_.empty(); });
    ready.swap(outcomes_);
    for (const std::uint64_t sent : sending_) inFlight += sent;
  }
  FlushNotices();
  Take(ready);
  TFolderUploadProgress progress;
  progress.Stage = TFolderUploadProgress::TStage::Uploading;
  progress.Files = filesToSend_;
  progress.FilesDone = filesDone_;
  progress.Bytes = bytesToSend_;
  // In-flight bytes are added for a smoother count, capped at the total: 1000 to send, 600 done
  // and 500 in flight report 1000.
  progress.BytesDone = std::min(bytesToSend_, bytesDone_ + inFlight);
  Report(progress);
}

// Reads each file's checksum in the paths' order and queues the file for the
// upload threads as soon as it is known not to be on the service, so that
// reading overlaps sending.
void TRun::ReadAndQueue(const std::unordered_map<std::string, std::string>& onService,
                        std::vector<std::thread>& threads) {
  upload::TChecksumCache cache(options_.CacheFile.empty() ? upload::DefaultCacheFile()
                                                          : fs::path(options_.CacheFile));
  std::unordered_map<std::string, std::string> inRun;  // MD5 to the first path
  TFolderUploadProgress reading;
  reading.Stage = TFolderUploadProgress::TStage::Reading;
  reading.Files = static_cast<std::int64_t>(files_.size());
  for (std::size_t i = 0; i < files_.size(); ++i) {
    PollCancelled();
    TFile& file = files_[i];
    const std::string path = file.Path.string();
    try {
      file.Md5 = cache.Md5Of(file.Path);
    } catch (const std::exception& error) {
      Leave(file);
      result_.Failed.push_back({path, error.what()});
      ReportFile(TFolderUploadProgress::TOutcome::Failed, path, {}, error.what());
      continue;
    }
    // A checksum already on the service skips the file but still records its photo id in sent_, so
    // the file joins its album.
    if (const auto found = onService.find(file.Md5); found != onService.end()) {
      Leave(file);
      sent_[i] = found->second;
      result_.Skipped.push_back({path, found->second});
      ReportFile(TFolderUploadProgress::TOutcome::Skipped, path, found->second);
    } else if (const auto earlier = inRun.find(file.Md5); earlier != inRun.end()) {
      Leave(file);
      result_.Skipped.push_back({path, {}});
      ReportFile(TFolderUploadProgress::TOutcome::Skipped, path, {},
                 "the same as " + earlier->second);
    } else {
      inRun.emplace(file.Md5, path);
      // A dry run counts the file as uploaded without sending it or starting any thread.
      if (options_.DryRun) {
        ++filesDone_;
        bytesDone_ += file.Size;
        result_.Uploaded.push_back({path, {}});
        ReportFile(TFolderUploadProgress::TOutcome::Uploaded, path, {});
      } else {
        Queue(i, threads);
      }
    }
    // Until a thread exists, progress shows the reading; after that, TakeReady reports upload
    // progress without waiting.
    if (threads.empty()) {
      reading.FilesDone = static_cast<std::int64_t>(i + 1);
      Report(reading);
    } else {
      TakeReady(false);
    }
  }
  // The cache is saved only after a real run, and a failed save only becomes a notice.
  if (options_.DryRun) return;
  try {
    cache.Save();
  } catch (const Exception& error) {
    QueueNotice(std::string("The checksum cache was not saved: ") + error.what());
  }
}

void TRun::SendAll(const std::unordered_map<std::string, std::string>& onService) {
  std::vector<std::thread> threads;
  // Uploads that ended while the run stopped still count.
  const auto join = [&] {
    // A run not finished sets stop_ before the queue closes, so workers take no further file and
    // abort their transfer through OnWork; a finished run keeps stop_ as it was.
    stop_ = stop_ || filesDone_ < filesToSend_;
    CloseQueue();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    // After the join no worker is left, so outcomes_ is read here without the lock.
    Take(outcomes_);
    outcomes_.clear();
  };
  try {
    ReadAndQueue(onService, threads);
    CloseQueue();
    // The run's thread waits here until every file still counted as to send has an outcome.
    while (filesDone_ < filesToSend_) {
      TakeReady(true);
      PollCancelled();
    }
  } catch (...) {
    // On a cancel or any other exception the workers are still joined before it propagates.
    join();
    throw;
  }
  join();
  FlushNotices();
}

void TRun::MakeAlbums() {
  // The files of each album in the order the paths named them.
  std::map<std::string, std::vector<std::string>> albums;
  std::vector<std::string> order;
  // sent_ is ordered by file index, so photos follow the paths' order, and order keeps each
  // album's first appearance.
  for (const auto& [index, photoId] : sent_) {
    const std::string& album = files_[index].Album;
    if (album.empty()) continue;
    if (!albums.contains(album)) order.push_back(album);
    albums[album].push_back(photoId);
  }
  if (albums.empty()) return;
  std::map<std::string, std::string> existing;
  // Existing albums are matched by title; with duplicate titles the first one listed is used.
  const TElement list = Call(flickr_, "flickr.photosets.getList", {}, faRead);
  if (const TElement* sets = list.Child("photosets")) {
    for (const TElement& set : sets->Children) {
      const std::string* id = set.Attr("id");
      const TElement* title = set.Child("title");
      if (id && title) existing.emplace(title->Text, *id);
    }
  }
  for (const std::string& album : order) {
    std::vector<std::string>& photos = albums[album];
    std::size_t first = 0;
    std::string setId;
    try {
      if (const auto found = existing.find(album); found != existing.end()) {
        setId = found->second;
        // Files an earlier, stopped run sent join the album too.
        std::set<std::string> inAlbum;
        const TWalkResult walked = WalkPages(flickr_, "flickr.photosets.getPhotos",
                                             {{"photoset_id", setId}}, [&](const TWalkPage& page) {
                                               for (const TElement& photo : page.Items) {
                                                 if (const std::string* id = photo.Attr("id"))
                                                   inAlbum.insert(*id);
                                               }
                                               return true;
                                             });
        calls_ += walked.Calls;
        std::erase_if(photos, [&](const std::string& id) { return inAlbum.contains(id); });
      } else {
        // A new album takes the first photo as its primary, so adding starts at the second.
        const TElement made = Call(flickr_, "flickr.photosets.create",
                                   {{"title", album}, {"primary_photo_id", photos[0]}}, faWrite);
        const TElement* set = made.Child("photoset");
        if (!set || !set->Attr("id")) throw Exception("The answer names no album");
        setId = *set->Attr("id");
        first = 1;
      }
      for (std::size_t i = first; i < photos.size(); ++i) {
        Call(flickr_, "flickr.photosets.addPhoto",
             {{"photoset_id", setId}, {"photo_id", photos[i]}}, faWrite);
      }
    } catch (const EFlickrError& error) {
      QueueNotice("Album " + album + ": " + error.what());
    }
  }
  FlushNotices();
}

TFolderUploadResult TRun::Run() {
  // Options are checked before anything is read: Jobs from 1 to 16, not both album options, and a
  // token.
  if (options_.Jobs < 1 || options_.Jobs > 16) {
    throw EFolderUploadError("Uploads at once must lie between 1 and 16, not " +
                             std::to_string(options_.Jobs));
  }
  if (!options_.Album.empty() && options_.AlbumPerFolder) {
    throw EFolderUploadError("An album name and an album per folder exclude each other");
  }
  if (flickr_.Token.empty()) throw EFolderUploadError("Uploading needs a login (write)");
  try {
    for (const std::string& given : options_.Paths) {
      PollCancelled();
      const fs::path path(given);
      std::error_code error;
      const fs::file_status status = fs::status(path, error);
      if (fs::is_directory(status)) {
        CollectFolder(path);
      } else if (fs::is_regular_file(status)) {
        Collect(path);
      } else {
        // A path that is neither a regular file nor a folder, or whose status cannot be read,
        // fails on its own and the others go on.
        const std::string why = error ? error.message() : "not a file or folder";
        result_.Failed.push_back({given, why});
        ReportFile(TFolderUploadProgress::TOutcome::Failed, given, {}, why);
      }
    }
    // Nothing is listed or sent when no media file was collected.
    if (!files_.empty()) {
      SendAll(ListChecksums());
      if (!options_.DryRun) MakeAlbums();
    }
  } catch (const TStop&) {
    // A cancel keeps what was done so far in the result.
    result_.Cancelled = true;
  }
  FlushNotices();
  result_.Calls = calls_;
  return result_;
}

}  // namespace

// The tag written to each uploaded photo and read back by ChecksumsIn: "checksum:md5=" followed by
// the hex MD5.
std::string ChecksumTag(const std::string& Md5Hex) {
  return "checksum:md5=" + Md5Hex;
}

TFolderUpload::TFolderUpload(TFlickr& Flickr, TFolderUploadOptions Options)
    : flickr_(Flickr), options_(std::move(Options)) {}

TFolderUploadResult TFolderUpload::Run() {
  // Each Run makes a fresh TRun, so no state carries over between runs.
  TRun run(flickr_, options_, *this);
  return run.Run();
}

}  // namespace corvane
