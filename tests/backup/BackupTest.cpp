/*
 * Tests the backup library in-process against a sandbox service: the folder layout and its
 * contents, incremental runs, and recovery after a stop or a simulated crash at each commit point.
 * It also covers resuming and waiting under injected media faults, login rules, dry runs, full
 * metadata and album links. The fixture builds a fresh client per run, logged in unless told
 * otherwise. Options sends every retry wait to waits_, and Run wires progress to a stop predicate
 * and keeps the last byte count in received_. Results are checked through TBackupResult counters,
 * the sandbox's recorded calls and Snapshot.
 */
#include <corvane/Backup.h>
#include <corvane/Corvane.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "FolderSnapshot.h"
#include "Md5Oracle.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::json;
using testing::ReadFile;
using testing::Snapshot;

constexpr const char* kLea = "49503187524@N01";  // owns the generated account; Pro
constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";
constexpr int kPhotos = 40;  // four of them videos

// Thrown by a test's seam where a kill would strike; no Exception, so the
// run does not take it for one photo's failure.
struct TKilled {};

// Collects the target of each recorded call to the media endpoint, in call order; tests use it to
// count downloads or check there were none.
std::vector<std::string> MediaRequests(const sandbox::TSandbox& sandbox) {
  std::vector<std::string> targets;
  for (const auto& call : sandbox.Calls()) {
    if (call.Endpoint == "media") targets.push_back(call.Target);
  }
  return targets;
}

class Backup : public ::testing::Test {
 protected:
  static sandbox::TOptions Account(int photos) {
    sandbox::TOptions options;
    options.Photos = photos;
    return options;
  }

  // Each test gets a fresh sandbox built from the photo count; BackupOverTheCap passes a larger
  // one.
  explicit Backup(int photos = kPhotos) : sandbox_(Account(photos)) {}

  std::unique_ptr<TFlickr> Client(bool loggedIn = true) {
    auto client = testing::MakeClient(sandbox_);
    // A logged-out client serves to back up another account anonymously, or to check that the own
    // account is refused without a login.
    if (loggedIn) client->Authenticate(kReadToken, "read");
    return client;
  }

  TBackupOptions Options(const fs::path& folder) {
    TBackupOptions options;
    options.Folder = folder.string();
    // Three jobs make downloads and commits run on several threads at once.
    options.Jobs = 3;
    // No test sleeps: waits are noted instead, from every download thread.
    options.MediaRetry.Wait = [this](std::chrono::milliseconds time, const std::string& why) {
      // Wait is called concurrently, so the lock keeps waits_ intact; entries read like "3000 ms:
      // reason", which the 429 test matches.
      const std::lock_guard lock(waitsMutex_);
      waits_.push_back(std::to_string(time.count()) + " ms: " + why);
    };
    return options;
  }

  TBackupResult Run(TBackupOptions options, bool loggedIn = true,
                    const std::function<bool(const TBackupProgress&)>& stopAt = {}) {
    // The client and TBackup live only for this call, so each run starts from what is on disk and
    // in the sandbox.
    auto client = Client(loggedIn);
    TBackup backup(*client, std::move(options));
    bool stop = false;
    backup.OnProgress = [&](const TBackupProgress& progress) {
      // Overwritten on each report, so after the run received_ holds the bytes of its last
      // progress report.
      received_ = progress.Bytes;
      if (stopAt && stopAt(progress)) stop = true;
    };
    // Cancelled only reads the flag set in OnProgress, so the run sees a stop when it next calls
    // Cancelled.
    backup.Cancelled = [&] { return stop; };
    return backup.Run();
  }

  TBackupResult Run(const fs::path& folder) { return Run(Options(folder)); }

  // The listing's photos of the account, as the service answers the owner.
  std::vector<Json> PhotoJsons(const fs::path& folder) const {
    std::vector<Json> photos;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // Json::parse throws on a file that is not JSON, which fails the test.
      if (name.starts_with("photo_")) photos.push_back(Json::parse(ReadFile(entry.path())));
    }
    return photos;
  }

  sandbox::TSandbox sandbox_;
  testing::ScratchDir scratch_;
  std::mutex waitsMutex_;
  std::vector<std::string> waits_;
  std::uint64_t received_ = 0;  // media bytes the last run received
};

TEST_F(Backup, SavesEveryOriginalAndItsMetadataInTheExportLayout) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  const TBackupResult result = Run(folder);

  EXPECT_FALSE(result.Cancelled);
  EXPECT_THAT(result.Failures, IsEmpty());
  EXPECT_EQ(result.Listed, result.ServiceCount);
  // Every listed item is saved as a photo or a video or recorded as a manual download, so none is
  // lost between the counts.
  EXPECT_EQ(result.PhotosSaved + result.VideosSaved + result.ManualDownloads, result.Listed);
  EXPECT_EQ(result.VideosSaved, 4);
  EXPECT_EQ(result.Unchanged, 0);

  const auto photos = PhotoJsons(folder);
  ASSERT_EQ(static_cast<std::int64_t>(photos.size()), result.Listed);
  std::set<std::string> files;
  for (const Json& photo : photos) {
    const std::string id = photo["id"];
    SCOPED_TRACE(id);
    const Json& own = photo["corvane"];
    ASSERT_TRUE(own["file"].is_string());
    const std::string file = own["file"];
    // insert returns false in second for a repeat, which catches two photos mapped to one file
    // name.
    EXPECT_TRUE(files.insert(file).second) << "two photos share " << file;
    // Each file is the original itself: a video's own file, never its poster.
    const std::string label = own["media"] == "video" ? "Video Original" : "Original";
    const std::string bytes = ReadFile(folder / file);
    // Without an /orig/ URL a video's bytes come from another size, so only the URL is checked
    // there.
    if (own["media"] == "video" &&
        photo["original"].get<std::string>().find("/orig/") == std::string::npos) {
      EXPECT_THAT(photo["original"].get<std::string>(), HasSubstr("/hd/"))
          << "the largest MP4 stands in for a missing original";
    } else {
      EXPECT_EQ(bytes, sandbox_.MediaBytes(id, label));
    }
    // The size and digest recorded in the JSON must describe the bytes actually on disk.
    EXPECT_EQ(own["size"], bytes.size());
    EXPECT_EQ(own["md5"], testing::OpensslMd5Hex(bytes));
    // Counts and ids are strings, as in the export.
    for (const char* key : {"id", "count_views", "count_faves", "count_comments", "count_tags",
                            "date_taken", "date_imported", "photopage", "license", "privacy"}) {
      EXPECT_TRUE(photo[key].is_string()) << key;
    }
    EXPECT_EQ(photo["photopage"],
              "https://www.flickr.com/photos/" + std::string(kLea) + "/" + id + "/");
  }
  // Two photos called "Twins", and titles without a letter of ASCII.
  EXPECT_THAT(files, Contains(HasSubstr("twins_52900000000000001_o.")));
  EXPECT_THAT(files, Contains(HasSubstr("twins_52900000000000002_o.")));
  EXPECT_THAT(files, Contains("3_52900000000000003_o.jpg"));  // 京都の紅葉 3
  EXPECT_THAT(files, Contains("52900000000000005_o.png"));    // untitled

  const Json kyoto = Json::parse(ReadFile(folder / "photo_52900000000000003.json"));
  EXPECT_EQ(kyoto["name"], "京都の紅葉 3");
  const Json birthday = Json::parse(ReadFile(folder / "photo_52900000000000004.json"));
  EXPECT_EQ(birthday["name"], "Birthday 🎂🎉 4");
  EXPECT_EQ(birthday["corvane"]["file"], "birthday_4_52900000000000004_o.jpg");
  // The media file carries the date taken.
  struct stat info {};
  ASSERT_EQ(::stat((folder / "birthday_4_52900000000000004_o.jpg").c_str(), &info), 0);
  std::tm taken{};
  ::strptime(birthday["date_taken"].get<std::string>().c_str(), "%Y-%m-%d %H:%M:%S", &taken);
  // strptime fills tm without a zone and timegm reads it as UTC, so the expected mtime is the date
  // taken taken as UTC.
  EXPECT_EQ(info.st_mtime, ::timegm(&taken));

  const Json albums = Json::parse(ReadFile(folder / "albums.json"));
  std::map<std::string, Json> byTitle;
  for (const Json& album : albums["albums"]) byTitle.emplace(album["title"], album);
  ASSERT_TRUE(byTitle.contains("Holidays"));
  // An album lists its photo ids in order, and its count as a string.
  EXPECT_EQ(byTitle["Holidays"]["photos"], Json::array({"52900000000000001", "52900000000000021"}));
  EXPECT_EQ(byTitle["Holidays"]["photo_count"], "2");
  const Json profile = Json::parse(ReadFile(folder / "account_profile.json"));
  EXPECT_EQ(profile["nsid"], kLea);
  EXPECT_FALSE(fs::exists(folder / "manual-downloads.txt"));
  // A finished run leaves no partial download behind.
  EXPECT_TRUE(fs::is_empty(folder / ".corvane" / "partial"));
}

TEST_F(Backup, SecondRunFetchesNothingAndWritesNothing) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  const TBackupResult first = Run(folder);
  const auto before = Snapshot(folder);
  // From here the sandbox records only the second run's calls.
  sandbox_.ClearCalls();

  const TBackupResult second = Run(folder);
  EXPECT_EQ(second.PhotosSaved + second.VideosSaved + second.MetadataUpdated, 0);
  EXPECT_EQ(second.Unchanged, first.Listed);
  EXPECT_THAT(MediaRequests(sandbox_), IsEmpty());
  const auto albums = Json::parse(ReadFile(folder / "albums.json"))["albums"].size();
  // For example, if the first run made 100 calls with 4 new videos and 3 albums, the second is
  // expected to make 93.
  EXPECT_EQ(second.Calls, first.Calls - first.VideosSaved - static_cast<std::int64_t>(albums))
      << "getSizes only for new videos, photosets.getPhotos only for changed albums";
  // An equal snapshot means no file, digest or media mtime was rewritten.
  EXPECT_EQ(Snapshot(folder), before);
}

TEST_F(Backup, ChangesOnTheServiceReachTheNextRun) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  Run(folder);
  const std::string replaced = "52900000000000005";
  const std::string deleted = "52900000000000006";
  // One original is replaced and another photo deleted on the service between runs.
  sandbox_.ReplaceOriginal(replaced);
  sandbox_.DeletePhoto(deleted);
  const auto before = Snapshot(folder);
  sandbox_.ClearCalls();

  const TBackupResult result = Run(folder);
  EXPECT_EQ(result.PhotosSaved, 1);
  // Only the replaced original is downloaded again.
  EXPECT_EQ(MediaRequests(sandbox_).size(), 1u);
  EXPECT_EQ(result.Gone, std::vector<std::string>{deleted});
  const Json photo = Json::parse(ReadFile(folder / ("photo_" + replaced + ".json")));
  EXPECT_EQ(ReadFile(folder / photo["corvane"]["file"].get<std::string>()),
            sandbox_.MediaBytes(replaced));
  // A gone photo stays on disk, as it was.
  const auto after = Snapshot(folder);
  // Every entry whose name contains the deleted id, both its JSON and its media file, must match
  // the earlier snapshot.
  for (const auto& [name, entry] : before) {
    if (name.find(deleted) != std::string::npos) {
      EXPECT_EQ(after.at(name), entry) << name;
    }
  }
}

// Where a run stops, as a kill would stop it; the next run must end with the
// folder of an uninterrupted run.
TEST_F(Backup, AnyKillPointThenARunGivesTheFolderOfAnUninterruptedRun) {
  const fs::path reference = fs::path(scratch_.Path()) / "reference";
  TBackupOptions whole = Options(reference);
  whole.Albums = true;
  // The reference run's BytesSaved is the total media bytes; a stopped run plus its rerun must
  // together receive exactly this many.
  const std::uint64_t total = Run(whole).BytesSaved;
  const auto expected = Snapshot(reference);

  // A case stops the run either through a progress predicate, which is a clean cancel, or by
  // throwing TKilled from BeforeCommit for a path its predicate matches.
  const struct {
    const char* name;
    std::function<bool(const TBackupProgress&)> stopAt;
    std::function<bool(const std::string&)> killBeforeCommit;
  } cases[] = {
      {"after 1 byte", [](const TBackupProgress& p) { return p.Bytes >= 1; }, {}},
      {"after 20000 bytes", [](const TBackupProgress& p) { return p.Bytes >= 20000; }, {}},
      {"after 1 file", [](const TBackupProgress& p) { return p.Done >= 1; }, {}},
      {"after 17 files", [](const TBackupProgress& p) { return p.Done >= 17; }, {}},
      {"while listing", [](const TBackupProgress& p) { return p.Listed > 0; }, {}},
      {"before a media file's rename",
       {},
       [](const std::string& path) { return path.find("_o.") != std::string::npos; }},
      {"during the 9th photo's metadata write",
       {},
       // Downloads commit from several threads at once.
       [n = std::make_shared<std::atomic<int>>(0)](const std::string& path) {
         // The shared atomic counts photo_ commits across threads, so exactly one commit throws,
         // the ninth, whichever thread makes it.
         return path.find("photo_") != std::string::npos && ++*n == 9;
       }},
      {"during the albums' write",
       {},
       [](const std::string& path) { return path.ends_with("albums.json"); }},
      {"during the links",
       {},
       [](const std::string& path) { return path.find("/albums/") != std::string::npos; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps cases from seeing each other's leftovers.
    const fs::path folder = fs::path(scratch_.Path()) / ("killed" + std::to_string(++n));
    TBackupOptions options = Options(folder);
    options.Albums = true;
    if (c.killBeforeCommit) {
      // A worker's throw may end as that photo's failure rather than end the
      // run; either way the process "died" there, which the rerun must mend.
      auto killed = std::make_shared<std::atomic<bool>>(false);
      // killed is shared so the test can check after the run that the seam fired.
      options.BeforeCommit = [&, killed,
                              kill = c.killBeforeCommit](const std::string& path) mutable {
        if (!kill(path)) return;
        *killed = true;
        throw TKilled{};
      };
      try {
        Run(options);
      } catch (const TKilled&) {
      }
      EXPECT_TRUE(*killed);
    } else {
      EXPECT_TRUE(Run(options, true, c.stopAt).Cancelled);
    }
    // received_ still holds the stopped run's last reported bytes, until the rerun overwrites it.
    const std::uint64_t before = received_;
    // The rerun has no seam, so it runs to the end.
    options.BeforeCommit = nullptr;
    const TBackupResult rerun = Run(options);
    EXPECT_THAT(rerun.Failures, IsEmpty());
    // A stop leaves no whole file unrecorded: no byte is fetched twice.
    if (c.stopAt) {
      // If the stopped run last reported B bytes, the rerun must receive exactly total minus B; a
      // refetched byte would push the sum past total.
      EXPECT_EQ(before + received_, total);
    }
    EXPECT_EQ(Snapshot(folder), expected);
    // No partial download is left once the rerun ends.
    EXPECT_TRUE(fs::is_empty(folder / ".corvane" / "partial"));
  }
}

TEST_F(Backup, PartialFilesResumeWithARange) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  // The media host breaks off every transfer halfway, twice.
  sandbox::TFault reset;
  reset.Kind = sandbox::TFault::TKind::Truncate;
  reset.Endpoint = "media";
  reset.Count = 2;
  sandbox_.AddFault(reset);
  const TBackupResult result = Run(folder);
  EXPECT_THAT(result.Failures, IsEmpty());
  // Each cut transfer is retried through MediaRetry.Wait, whose reason is expected to contain
  // "Could not receive".
  EXPECT_THAT(waits_, Contains(HasSubstr("Could not receive")));
  // The halves received are kept: the rest comes as a range.
  EXPECT_EQ(received_, result.BytesSaved);
  const auto photos = PhotoJsons(folder);
  for (const Json& photo : photos) {
    const std::string id = photo["id"];
    // Only photos are compared byte for byte; videos are skipped here.
    if (photo["corvane"]["media"] == "photo") {
      const std::string bytes = ReadFile(folder / photo["corvane"]["file"].get<std::string>());
      EXPECT_EQ(bytes, sandbox_.MediaBytes(id)) << id;
      // The digest spans both tries' bytes.
      EXPECT_EQ(photo["corvane"]["md5"], testing::OpensslMd5Hex(bytes)) << id;
    }
  }
}

TEST_F(Backup, TooManyRequestsOnTheMediaHostAreWaitedOut) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  sandbox::TFault slowDown;
  slowDown.Kind = sandbox::TFault::TKind::Status;
  slowDown.Status = 429;
  // RetryAfter of 3 seconds must reach the wait hook as 3000 ms, with 429 in the reason.
  slowDown.RetryAfter = "3";
  slowDown.Endpoint = "media";
  slowDown.Count = 3;
  sandbox_.AddFault(slowDown);
  const TBackupResult result = Run(folder);
  EXPECT_THAT(result.Failures, IsEmpty());
  EXPECT_EQ(result.PhotosSaved + result.VideosSaved, result.Listed);
  EXPECT_THAT(waits_, Contains(AllOf(HasSubstr("3000 ms"), HasSubstr("429"))));
}

TEST_F(Backup, PrivatePhotosOnlyWithALogin) {
  const fs::path mine = fs::path(scratch_.Path()) / "mine";
  const fs::path theirs = fs::path(scratch_.Path()) / "theirs";
  const TBackupResult own = Run(mine);
  TBackupOptions options = Options(theirs);
  options.User = kLea;
  // With no login and User set to kLea, the run sees that account as the public does.
  const TBackupResult anonymous = Run(options, false);

  // The anonymous copy lists fewer items, all public, while the owner's copy includes private and
  // friends & family photos.
  EXPECT_LT(anonymous.Listed, own.Listed);
  for (const Json& photo : PhotoJsons(theirs)) EXPECT_EQ(photo["privacy"], "public");
  std::set<std::string> privacies;
  for (const Json& photo : PhotoJsons(mine)) privacies.insert(photo["privacy"]);
  EXPECT_THAT(privacies, Contains("private"));
  EXPECT_THAT(privacies, Contains("friends & family"));
}

TEST_F(Backup, RefusesWhatItCannotRunAndTouchesNothing) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  // The folder is filled first so that each refused run can be checked for touching nothing.
  Run(folder);
  const auto before = Snapshot(folder);
  const struct {
    const char* name;
    std::function<void(TBackupOptions&)> change;
    bool loggedIn;
  } cases[] = {
      {"own account without a login", [](TBackupOptions&) {}, false},
      {"another account's folder", [](TBackupOptions& o) { o.User = "73829104857@N03"; }, true},
      {"too many jobs", [](TBackupOptions& o) { o.Jobs = 17; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBackupOptions options = Options(folder);
    c.change(options);
    // Each case must throw EBackupError before writing, so the snapshot stays equal to the one
    // taken before.
    EXPECT_THROW(Run(options, c.loggedIn), EBackupError);
    EXPECT_EQ(Snapshot(folder), before);
  }
}

TEST_F(Backup, DryRunWritesNothingAndCountsTheCalls) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  TBackupOptions options = Options(folder);
  options.DryRun = true;
  options.Full = true;
  const TBackupResult result = Run(options);
  // The folder is never even created.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_THAT(MediaRequests(sandbox_), IsEmpty());
  // A dry run still counts every listed item as one it would save.
  EXPECT_EQ(result.PhotosSaved + result.VideosSaved, result.Listed);
  EXPECT_GT(result.Calls, 0);
  // A getSizes per video, four calls per photo for --full, one per album.
  EXPECT_GE(result.CallsToSpend, result.VideosSaved + 4 * result.Listed);
}

TEST_F(Backup, FullAddsCommentsExifGroupsForNewPhotosOnly) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  TBackupOptions options = Options(folder);
  options.Full = true;
  const TBackupResult first = Run(options);
  const Json photo = Json::parse(ReadFile(folder / "photo_52900000000000002.json"));
  // Full adds comments, EXIF, notes and tags with the tagging user to the photo's JSON.
  EXPECT_EQ(photo["comments"].size(), 1u);
  EXPECT_TRUE(photo["exif"].is_array());
  EXPECT_TRUE(photo["notes"].is_array());
  EXPECT_EQ(photo["tags"][0]["user"], kLea);

  sandbox_.ClearCalls();
  const TBackupResult second = Run(options);
  EXPECT_EQ(second.Unchanged, first.Listed);
  // No getExif call on the second run: full metadata is fetched only for new photos, not unchanged
  // ones.
  EXPECT_THAT(testing::RestMethods(sandbox_), ::testing::Not(Contains("flickr.photos.getExif")));
  // A run without --full keeps what a full one saved.
  options.Full = false;
  Run(options);
  // The JSON equals the full run's, so a plain run keeps what a full one saved.
  EXPECT_EQ(Json::parse(ReadFile(folder / "photo_52900000000000002.json")), photo);
}

TEST_F(Backup, AlbumsHoldLinksToTheMedia) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  TBackupOptions options = Options(folder);
  options.Albums = true;
  Run(options);
  // Two albums called "Misc" get a folder each.
  EXPECT_TRUE(fs::is_directory(folder / "albums" / "Misc"));
  // The second Misc folder takes its album id as a suffix.
  EXPECT_TRUE(fs::is_directory(folder / "albums" / "Misc (72157700000000005)"));
  const fs::path holidays = folder / "albums" / "Holidays";
  ASSERT_TRUE(fs::is_directory(holidays));
  for (const auto& link : fs::directory_iterator(holidays)) {
    // fs::equivalent follows the link, so each entry must resolve to the media file of the same
    // name at the folder's top level.
    EXPECT_TRUE(fs::equivalent(link.path(), folder / link.path().filename()));
  }
}

// More photos than one query of the search reaches.
class BackupOverTheCap : public Backup {
 protected:
  // 4600 photos is enough to exceed the 4000 the test checks for.
  BackupOverTheCap() : Backup(4600) {}
};

TEST_F(BackupOverTheCap, ListsEveryPhotoInWindowsUnderTheCap) {
  TBackupOptions options = Options(fs::path(scratch_.Path()) / "backup");
  options.DryRun = true;
  const TBackupResult result = Run(options);
  EXPECT_EQ(result.Listed, result.ServiceCount);
  EXPECT_GT(result.Listed, 4000);
  int windows = 0;
  for (const auto& call : sandbox_.Calls()) {
    // Counts the min_upload_date parameters across all calls, which shows that listing went by
    // windows.
    for (const auto& [name, value] : call.Params) windows += name == "min_upload_date";
  }
  EXPECT_GT(windows, 0);
  // A page for each 500 and the window's overlap: no call spent on probing.
  EXPECT_LE(result.Calls, (result.Listed + 499) / 500 + 4);
}

}  // namespace
}  // namespace corvane
