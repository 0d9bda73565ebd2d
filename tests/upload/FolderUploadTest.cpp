/*
 * Runs the folder uploader end to end against a local sandbox service that records every call it
 * receives. The fixture builds a file tree under a scratch directory and hands TFolderUpload a
 * write-enabled client and a cache file. A progress callback can stop the upload through the
 * Cancelled hook. Tests then inspect the result lists (Uploaded, Skipped, Failed, NotMedia), the
 * sandbox's call log, and the account's photos, found by checksum machine tag or by album. Cases
 * cover visibility, folder walking and filtering, duplicates against the account and within a run,
 * dry runs, albums, video tickets, faults with unknown outcomes, stop and resume, and a missing
 * login.
 */
#include <corvane/Corvane.h>
#include <corvane/FolderUpload.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

// Client() sets this as the token with "write" perms; uploads in these tests go through on it
// without any check call.
constexpr const char* kWriteToken = "72157600000000002-a04e77c1b9d35f62";

// A sandbox whose first user's uploads default to friends only, so that an
// upload naming no visibility shows whose default it got.
sandbox::TOptions FriendsByDefault(const testing::ScratchDir& scratch) {
  // The JSON named by CORVANE_SANDBOX_DATA is edited only in memory. The edited copy is written
  // into scratch, so the named file stays unchanged.
  std::ifstream in(CORVANE_SANDBOX_DATA);
  nlohmann::json data = nlohmann::json::parse(in);
  data["users"][0]["default_visibility"] = "friends";
  sandbox::TOptions options;
  options.DataFile = scratch.Write("data.json", data.dump());
  return options;
}

class FolderUpload : public ::testing::Test {
 protected:
  // scratch_ is declared before sandbox_, so it is built first and FriendsByDefault can write into
  // it. Reordering the two members would hand it an unbuilt ScratchDir.
  FolderUpload() : sandbox_(FriendsByDefault(scratch_)) {}

  std::unique_ptr<TFlickr> Client() {
    // Held as a login leaves it, without the call that checks it.
    auto client = testing::MakeClient(sandbox_);
    client->Token = kWriteToken;
    client->Perms = "write";
    return client;
  }

  // A file of the tree under scratch, with its parent folders.
  std::string File(const std::string& name, const std::string& bytes) {
    const fs::path path = Root() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path Root() const { return fs::path(scratch_.Path()) / "photos"; }

  TFolderUploadOptions Options(std::vector<std::string> paths = {}) {
    TFolderUploadOptions options;
    // An empty list means the whole tree under Root(). The cache lives under scratch/state,
    // outside Root(), so the walk never meets it.
    options.Paths = paths.empty() ? std::vector<std::string>{Root().string()} : std::move(paths);
    options.CacheFile = (fs::path(scratch_.Path()) / "state" / "checksums").string();
    // Tickets are polled every 10 ms here, so the video test can see repeated checkTickets calls
    // without waiting long.
    options.TicketPoll = std::chrono::milliseconds(10);
    return options;
  }

  TFolderUploadResult Run(TFolderUploadOptions options,
                          const std::function<bool(const TFolderUploadProgress&)>& stopAt = {}) {
    auto client = Client();
    TFolderUpload upload(*client, std::move(options));
    // OnProgress sets the flag and Cancelled reads it, both through captures by reference. Once
    // stopAt returns true, stop stays set for the rest of the run.
    bool stop = false;
    upload.OnProgress = [&](const TFolderUploadProgress& progress) {
      if (stopAt && stopAt(progress)) stop = true;
    };
    upload.Cancelled = [&] { return stop; };
    return upload.Run();
  }

  // An empty method counts every call to the endpoint. On "rest" calls the method is the API
  // method name, for example "flickr.people.getPhotos".
  int Calls(const std::string& endpoint, const std::string& method = {}) const {
    const auto calls = sandbox_.Calls();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
      return call.Endpoint == endpoint && (method.empty() || call.Method == method);
    }));
  }

  // The account's photos carrying a file's checksum.
  std::vector<std::string> CopiesOf(const std::string& bytes) {
    auto client = Client();
    // The search uses the checksum machine tag that uploads add, so the number of ids is how many
    // copies of these bytes the account holds.
    const TElement answer = ReadTree(client->CallMethod(
        "flickr.photos.search",
        {{"user_id", "me"}, {"machine_tags", ChecksumTag(Md5Hex(Md5Digest(bytes)))}}, faRead));
    std::vector<std::string> ids;
    for (const TElement& photo : answer.Child("photos")->Children) ids.push_back(*photo.Attr("id"));
    return ids;
  }

  // The photos of each album of the account, by title.
  std::map<std::string, std::vector<std::string>> Albums() {
    auto client = Client();
    const TElement list =
        ReadTree(client->CallMethod("flickr.photosets.getList", {}, faRead)).Children.at(0);
    std::map<std::string, std::vector<std::string>> albums;
    for (const TElement& set : list.Children) {
      // Sets without a title child are ignored. Albums are keyed by title text, so two albums
      // sharing a title would merge their photo lists.
      if (!set.Child("title")) continue;
      const TElement photos = ReadTree(client->CallMethod(
          "flickr.photosets.getPhotos", {{"photoset_id", *set.Attr("id")}}, faRead));
      // Ids keep the order of the service's answer; AlbumsGetTheirFilesFirstAsCover relies on that
      // order.
      for (const TElement& photo : photos.Children.at(0).Children) {
        albums[set.Child("title")->Text].push_back(*photo.Attr("id"));
      }
    }
    return albums;
  }

  static std::vector<std::string> Ids(const std::vector<TUploadedFile>& files) {
    std::vector<std::string> ids;
    for (const auto& file : files) ids.push_back(file.PhotoId);
    return ids;
  }

  testing::ScratchDir scratch_;
  sandbox::TSandbox sandbox_;
};

TEST_F(FolderUpload, EachVisibilityRoundTrips) {
  using V = TUploadVisibility;
  struct TCase {
    std::optional<V> Visibility;
    const char* IsPublic;
    const char* IsFriend;
    const char* IsFamily;
  };
  // The nullopt case expects friends-only because FriendsByDefault set the account default to
  // "friends".
  const TCase cases[] = {
      {std::nullopt, "0", "1", "0"},  // the account's default
      {V::Public, "1", "0", "0"},    {V::Private, "0", "0", "0"},       {V::Friends, "0", "1", "0"},
      {V::Family, "0", "0", "1"},    {V::FriendsFamily, "0", "1", "1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs different bytes: repeated bytes would be found on the account after the
    // first run and land in Skipped, not Uploaded.
    const std::string path = File("v" + std::to_string(n) + ".jpg", "bytes " + std::to_string(n));
    ++n;
    TFolderUploadOptions options = Options({path});
    options.Visibility = c.Visibility;
    const TFolderUploadResult result = Run(options);
    ASSERT_THAT(result.Uploaded, SizeIs(1)) << path;
    auto client = Client();
    TFlickrPhoto photo(client.get());
    photo.Id = result.Uploaded[0].PhotoId;
    client->PhotosGetInfo(photo);
    EXPECT_EQ(photo.IsPublic, c.IsPublic) << path;
    EXPECT_EQ(photo.IsFriend, c.IsFriend) << path;
    EXPECT_EQ(photo.IsFamily, c.IsFamily) << path;
  }
}

// The hidden file and everything under the hidden folder must appear in neither Uploaded nor
// NotMedia. The upper-case ".MOV" still counts as media, while notes.txt is reported as not media.
TEST_F(FolderUpload, WalksFoldersSkippingHiddenAndOtherFiles) {
  const std::string a = File("a.jpg", "a");
  const std::string b = File("trip/day 1/b.MOV", "b");
  File(".hidden.jpg", "hidden");
  File(".thumbs/c.jpg", "c");
  const std::string notes = File("trip/notes.txt", "notes");
  TFolderUploadOptions options = Options();
  // A quoted two-word tag must reach the upload unchanged, ahead of the checksum tag.
  options.Tags = "holiday \"two words\"";
  const TFolderUploadResult result = Run(options);

  EXPECT_THAT(result.Failed, IsEmpty());
  EXPECT_THAT(result.NotMedia, ElementsAre(notes));
  ASSERT_THAT(result.Uploaded, SizeIs(2));
  std::vector<std::string> paths{result.Uploaded[0].Path, result.Uploaded[1].Path};
  EXPECT_THAT(paths, UnorderedElementsAre(a, b));
  EXPECT_THAT(CopiesOf("a"), SizeIs(1));
  EXPECT_THAT(CopiesOf("b"), SizeIs(1));
  // The user's tags go along with the checksum.
  for (const auto& call : sandbox_.Calls()) {
    if (call.Endpoint != "upload") continue;
    for (const auto& [name, value] : call.Params) {
      if (name == "tags") {
        EXPECT_THAT(value, HasSubstr("holiday \"two words\" checksum:md5="));
      }
    }
  }
}

// A file already there, under any name or folder and without the cache, is
// found by the one walk of the account; nothing is sent again.
TEST_F(FolderUpload, ASecondRunSendsNothing) {
  File("one.jpg", "one");
  File("sub/two.png", "two");
  const TFolderUploadResult first = Run(Options());
  ASSERT_THAT(first.Uploaded, SizeIs(2));

  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  // The cases run in order on the same account and tree. The rename stays in effect for the third
  // case, which also deletes the cache folder. Every case still expects both first ids in Skipped,
  // so matching works by checksum from the account listing, not by path or cache.
  const TCase cases[] = {
      {"unchanged", [] {}},
      {"renamed and moved",
       [&] {
         fs::create_directories(Root() / "elsewhere");
         fs::rename(Root() / "one.jpg", Root() / "elsewhere" / "renamed.jpg");
       }},
      {"without the cache", [&] { fs::remove_all(fs::path(scratch_.Path()) / "state"); }},
  };
  for (const auto& c : cases) {
    c.Change();
    // Calls are cleared so the counts below cover only this run.
    sandbox_.ClearCalls();
    const TFolderUploadResult again = Run(Options());
    EXPECT_THAT(again.Uploaded, IsEmpty()) << c.Name;
    EXPECT_THAT(Ids(again.Skipped),
                UnorderedElementsAre(first.Uploaded[0].PhotoId, first.Uploaded[1].PhotoId))
        << c.Name;
    EXPECT_EQ(Calls("upload"), 0) << c.Name;
    // One page of the account, no search per file.
    EXPECT_EQ(Calls("rest"), 1) << c.Name;
    EXPECT_EQ(Calls("rest", "flickr.people.getPhotos"), 1) << c.Name;
  }
}

// Files are read and sent side by side: what is on the service or repeats a
// file before it leaves the totals, so that the last report counts only what
// went up.
TEST_F(FolderUpload, SkipsWhatIsThereOrRepeatedAndCountsOnlyWhatItSends) {
  // The setup builds four kinds of file. old.jpg goes up first, and again/old.jpg repeats its
  // bytes. copy/new.jpg and new.jpg share the bytes "fresh", and other.jpg is unique.
  const std::string old = File("old.jpg", "old");
  const TFolderUploadResult first = Run(Options({old}));
  ASSERT_THAT(first.Uploaded, SizeIs(1));
  const std::string oldCopy = File("again/old.jpg", "old");
  const std::string fresh = File("copy/new.jpg", "fresh");
  const std::string repeat = File("new.jpg", "fresh");
  const std::string other = File("other.jpg", "other bytes");
  sandbox_.ClearCalls();

  std::optional<TFolderUploadProgress> last;
  std::vector<std::string> sameAs;
  const TFolderUploadResult result = Run(Options(), [&](const TFolderUploadProgress& progress) {
    // Only the latest Uploading report is kept; the asserts read it as the final totals.
    if (progress.Stage == TFolderUploadProgress::TStage::Uploading) last = progress;
    if (progress.Stage == TFolderUploadProgress::TStage::File && !progress.Message.empty()) {
      sameAs.push_back(progress.Path + ": " + progress.Message);
    }
    return false;
  });

  std::vector<std::string> sent;
  for (const auto& file : result.Uploaded) sent.push_back(file.Path);
  EXPECT_THAT(sent, UnorderedElementsAre(fresh, other));
  const std::string oldId = first.Uploaded[0].PhotoId;
  // Copies of a photo already on the account carry its id, while a repeat of a file sent in this
  // same run carries an empty PhotoId.
  ASSERT_THAT(result.Skipped, SizeIs(3));
  EXPECT_EQ(result.Skipped[0].Path, oldCopy);
  EXPECT_EQ(result.Skipped[0].PhotoId, oldId);
  EXPECT_EQ(result.Skipped[1].Path, repeat);
  EXPECT_EQ(result.Skipped[1].PhotoId, "");
  EXPECT_EQ(result.Skipped[2].Path, old);
  EXPECT_EQ(result.Skipped[2].PhotoId, oldId);
  EXPECT_THAT(sameAs, ElementsAre(repeat + ": the same as " + fresh));
  EXPECT_EQ(Calls("upload"), 2);
  // No per-file search happens; what already exists is known from the account listing alone.
  EXPECT_EQ(Calls("rest", "flickr.photos.search"), 0);
  ASSERT_TRUE(last.has_value());
  // The totals cover only the two files sent: "fresh" plus "other bytes" is 5 + 11 = 16 bytes. Old
  // copies and the repeat are left out.
  EXPECT_EQ(last->Files, 2);
  EXPECT_EQ(last->FilesDone, 2);
  EXPECT_EQ(last->Bytes, std::string("fresh").size() + std::string("other bytes").size());
  EXPECT_EQ(last->BytesDone, last->Bytes);
}

TEST_F(FolderUpload, DryRunSendsNothing) {
  const std::string old = File("old.jpg", "old");
  Run(Options({old}));
  const std::string fresh = File("new.jpg", "new");
  sandbox_.ClearCalls();
  TFolderUploadOptions options = Options();
  options.DryRun = true;
  // An album is set too, so the next checks also show that a dry run makes no photoset calls:
  // every rest call is getPhotos.
  options.Album = "Trip";
  const TFolderUploadResult result = Run(options);

  ASSERT_THAT(result.Uploaded, SizeIs(1));
  EXPECT_EQ(result.Uploaded[0].Path, fresh);
  // A dry run lists what it would send, but with no photo id.
  EXPECT_EQ(result.Uploaded[0].PhotoId, "");
  ASSERT_THAT(result.Skipped, SizeIs(1));
  EXPECT_EQ(result.Skipped[0].Path, old);
  EXPECT_EQ(Calls("upload"), 0);
  EXPECT_EQ(Calls("rest"), Calls("rest", "flickr.people.getPhotos"));
  EXPECT_THAT(CopiesOf("new"), IsEmpty());
}

TEST_F(FolderUpload, AlbumsGetTheirFilesFirstAsCover) {
  File("Paris/1.jpg", "p1");
  File("Paris/2.jpg", "p2");
  File("Rome/1.jpg", "r1");
  TFolderUploadOptions options = Options();
  options.AlbumPerFolder = true;
  const TFolderUploadResult result = Run(options);
  ASSERT_THAT(result.Uploaded, SizeIs(3));

  std::map<std::string, std::vector<std::string>> albums = Albums();
  // Paris/1.jpg must come before Paris/2.jpg in the album. There is one create per folder, so two
  // in all.
  EXPECT_THAT(albums["Paris"], ElementsAre(CopiesOf("p1").at(0), CopiesOf("p2").at(0)));
  EXPECT_THAT(albums["Rome"], ElementsAre(CopiesOf("r1").at(0)));
  EXPECT_EQ(Calls("rest", "flickr.photosets.create"), 2);

  // A later file of Paris joins the album that is there.
  File("Paris/3.jpg", "p3");
  sandbox_.ClearCalls();
  Run(options);
  // On the second run the Paris album is found by title, so p3 is added with one addPhoto and no
  // create.
  EXPECT_EQ(Calls("rest", "flickr.photosets.create"), 0);
  EXPECT_EQ(Calls("rest", "flickr.photosets.addPhoto"), 1);
}

TEST_F(FolderUpload, VideosGoThroughTickets) {
  const std::string clip = File("clip.mp4", "moving pictures");
  // The marker in these bytes makes the sandbox refuse the conversion. The file is expected in
  // Failed with a conversion message, while the clip goes up.
  const std::string broken = File("broken.mov", "frames sandbox:unconvertible");
  const TFolderUploadResult result = Run(Options());

  ASSERT_THAT(result.Uploaded, SizeIs(1));
  EXPECT_EQ(result.Uploaded[0].Path, clip);
  EXPECT_THAT(CopiesOf("moving pictures"), ElementsAre(result.Uploaded[0].PhotoId));
  ASSERT_THAT(result.Failed, SizeIs(1));
  EXPECT_EQ(result.Failed[0].Path, broken);
  EXPECT_THAT(result.Failed[0].Message, HasSubstr("could not convert"));
  // Two or more checkTickets calls show that a ticket is polled repeatedly until it settles.
  EXPECT_GE(Calls("rest", "flickr.photos.upload.checkTickets"), 2);
  for (const auto& call : sandbox_.Calls()) {
    // Every file in this tree is a video, and each upload must ask for async handling.
    if (call.Endpoint != "upload") continue;
    EXPECT_THAT(call.Params,
                ::testing::Contains(std::pair<std::string, std::string>("async", "1")));
  }
}

// An upload whose answer never came is looked up before it is sent again:
// stored means uploaded, not stored means one more try.
TEST_F(FolderUpload, AnUnknownOutcomeLeavesExactlyOneCopy) {
  struct TCase {
    sandbox::TFault::TKind Kind;
    int Uploads;
  };
  // StoreThenReset is expected to leave exactly one upload call: the lookup finds the stored
  // photo. A Status fault stores nothing, so the file is sent once more.
  const TCase cases[] = {
      {sandbox::TFault::TKind::StoreThenReset, 1},
      {sandbox::TFault::TKind::Status, 2},  // a 500 that stored nothing
  };
  int n = 0;
  for (const auto& c : cases) {
    // n is bumped inside the bytes expression, so the first case uses bytes "unsure 0" in file
    // "unsure1.jpg". Distinct bytes keep the first case's photo from counting as already there.
    const std::string bytes = "unsure " + std::to_string(n++);
    const std::string path = File("unsure" + std::to_string(n) + ".jpg", bytes);
    sandbox::TFault fault;
    fault.Kind = c.Kind;
    fault.Endpoint = "upload";
    sandbox_.AddFault(fault);
    sandbox_.ClearCalls();
    const TFolderUploadResult result = Run(Options({path}));

    EXPECT_EQ(Calls("upload"), c.Uploads) << bytes;
    // Exactly one checksum search per case: the lookup made after the unclear answer.
    EXPECT_EQ(Calls("rest", "flickr.photos.search"), 1) << bytes;
    EXPECT_THAT(result.Failed, IsEmpty()) << bytes;
    ASSERT_THAT(result.Uploaded, SizeIs(1)) << bytes;
    EXPECT_THAT(CopiesOf(bytes), ElementsAre(result.Uploaded[0].PhotoId)) << bytes;
  }
}

TEST_F(FolderUpload, ARunStoppedMidwayThenRunAgainSendsEachFileOnceIntoItsAlbum) {
  std::vector<std::string> contents;
  for (int i = 0; i < 8; ++i) {
    contents.push_back("file " + std::to_string(i));
    File("f" + std::to_string(i) + ".jpg", contents.back());
  }
  TFolderUploadOptions options = Options();
  // With one job, files go up one at a time, and the stop at the first reported upload leaves
  // fewer than 8 sent.
  options.Jobs = 1;
  options.Album = "Stopped";
  const TFolderUploadResult stopped = Run(options, [](const TFolderUploadProgress& progress) {
    return progress.Stage == TFolderUploadProgress::TStage::File &&
           progress.Outcome == TFolderUploadProgress::TOutcome::Uploaded;
  });
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_LT(stopped.Uploaded.size(), 8u);

  const TFolderUploadResult rest = Run(options);
  EXPECT_FALSE(rest.Cancelled);
  // Every file is either sent or skipped on the rerun, and each ends up on the account exactly
  // once.
  EXPECT_EQ(rest.Uploaded.size() + rest.Skipped.size(), 8u);
  for (const std::string& bytes : contents) EXPECT_THAT(CopiesOf(bytes), SizeIs(1)) << bytes;
  // What the stopped run sent joins the album too.
  EXPECT_THAT(Albums()["Stopped"], SizeIs(8));
}

TEST_F(FolderUpload, RefusesToStartWithoutALogin) {
  File("a.jpg", "a");
  // Unlike Client(), this client has no token or perms; Run must throw before any upload call is
  // made.
  auto client = testing::MakeClient(sandbox_);
  TFolderUpload upload(*client, Options());
  EXPECT_THROW(upload.Run(), EFolderUploadError);
  EXPECT_EQ(Calls("upload"), 0);
}

}  // namespace
}  // namespace corvane
