/*
 * Adds a made-up account to a data set, built only from each photo's index and the account's
 * numbers, so the same input always gives the same photos and albums. AddGeneratedAccount checks
 * the counts and refuses id clashes. It then calls MakePhoto for each index, which sets ids,
 * titles, visibility, dates, tags, location, pools and sizes through modulo rules. Last, it groups
 * the new photos into albums following the strides in kAlbums.
 */
#include "Generator.h"

#include <time.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include "Media.h"

namespace corvane::sandbox {

namespace {

constexpr int kMaxPhotos = 1000000;
constexpr std::uint64_t kFirstId = 52900000000000001ULL;
constexpr std::uint64_t kFirstAlbum = 72157700000000001ULL;
constexpr long long kFirstUpload = 1420070400;  // 2015-01-01 00:00:00 UTC
constexpr long long kUploadStep = 9973;         // 10,000 photos span about three years

std::string TitleOf(int i) {
  // Two photos share a title; the others tell apart by their number.
  if (i < 2) return "Twins";
  // n is one-based: for example, i=10 falls in case 0 and gives "Harbour at dawn 11".
  const std::string n = std::to_string(i + 1);
  switch (i % 10) {
    case 0:
      return "Harbour at dawn " + n;
    case 1:
      return "Sunset over the bay " + n;
    case 2:
      return "京都の紅葉 " + n;
    case 3:
      return "Birthday 🎂🎉 " + n;
    case 4:
      // From i=2 on, one photo in ten has an empty title.
      return "";
    case 5:
      return "Café & \"crème\" / " + n;
    case 6:
      return "東京タワー 🗼 " + n;
    case 7: {
      char name[16];
      // The modulo keeps four digits: i=7 gives IMG_0008, and i=9999 gives IMG_0000, after which
      // the names repeat.
      std::snprintf(name, sizeof name, "IMG_%04d", (i + 1) % 10000);
      return name;
    }
    case 8:
      return "A long walk along the river, past the old mill and over the bridge " + n;
    default:
      return "<Night> & day " + n;
  }
}

std::string UtcDateTime(long long when) {
  const std::time_t time = static_cast<std::time_t>(when);
  std::tm utc{};
  // gmtime_r, the POSIX reentrant form, writes into a local tm and shares no static buffer.
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

std::string Degrees(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

struct TAlbum {
  const char* Title;
  int Every;  // holds the photos whose index modulo Every is At
  int At;
};
// Each holds at most one photo in 20, so that one page of 500 lists an album
// of a 10,000-photo account; two share a title.
constexpr TAlbum kAlbums[] = {
    {"Holidays", 20, 0}, {"京都 🍁 Kyoto", 20, 3}, {"Family & friends", 20, 6},
    {"Misc", 20, 9},     {"Misc", 20, 12},        {"Street <photography>", 20, 15},
    {"Best of", 40, 0},
};

TPhoto MakePhoto(const TDataSet& data, const TUser& owner, const TGeneratedAccount& account, int i,
                 long long videoIndex) {
  TPhoto photo;
  // Ids run consecutively from kFirstId, so an id maps back to its index by subtraction, which the
  // clash check in AddGeneratedAccount relies on.
  photo.Id = std::to_string(kFirstId + static_cast<std::uint64_t>(i));
  const std::string n = std::to_string(i + 1);
  photo.Owner = owner.Nsid;
  photo.Secret = DerivedHex("secret/" + photo.Id, 10);
  // Cycles through the four values 65535, 65534, 65533 and 65532.
  photo.Server = std::to_string(65535 - i % 4);
  photo.Title = TitleOf(i);
  if (i % 3 != 0) {
    photo.Description = "Photo " + n + " of the generated account: \"quoted\" & <marked>";
  }
  // Every seventh private, a few for friends, family or both, the rest public.
  const struct {
    int Every, At;
    const char *Public, *Friend, *Family;
  } kVisibility[] = {{7, 3, "0", "0", "0"},
                     {11, 5, "0", "1", "0"},
                     {13, 6, "0", "0", "1"},
                     {17, 8, "0", "1", "1"}};
  // The first matching rule wins. For example, i=3 and i=38 are private (index mod 7 is 3), and
  // i=5 is friends-only (5 mod 11 is 5). A photo that matches no rule keeps the visibility TPhoto
  // starts with.
  for (const auto& rule : kVisibility) {
    if (i % rule.Every == rule.At) {
      photo.IsPublic = rule.Public;
      photo.IsFriend = rule.Friend;
      photo.IsFamily = rule.Family;
      break;
    }
  }
  photo.License = std::to_string(i % 8);
  // Upload times rise with the index; now and then two photos share a second.
  const long long posted = kFirstUpload + (i - (i % 100 == 51 ? 1 : 0)) * kUploadStep;
  photo.Posted = std::to_string(posted);
  // Taken lies between 10 minutes and 23 hours 10 minutes before the upload time.
  photo.Taken = UtcDateTime(posted - (i % 24) * 3600 - 600);
  photo.LastUpdate = std::to_string(posted + (i % 5) * 86400);
  photo.Comments = i % 4;
  photo.Views = (i * 37) % 1000;
  photo.Faves = i % 6;
  photo.Tags.push_back({photo.Id + "-1", owner.Nsid, "generated", "generated"});
  const std::string batch = "batch" + std::to_string(i / 100);
  photo.Tags.push_back({photo.Id + "-2", owner.Nsid, batch, batch});
  if (i % 10 == 0) {
    const std::string machine = "sandbox:index=" + n;
    photo.Tags.push_back({photo.Id + "-3", owner.Nsid, machine, machine});
  }
  photo.Urls.push_back(
      {"photopage", "https://www.flickr.com/photos/" + owner.Nsid + "/" + photo.Id + "/"});
  // One photo in four has a location, with latitude from 35.0 to 35.999 and longitude from 135.0
  // to 135.996.
  if (i % 4 == 1) {
    photo.Latitude = Degrees(35.0 + (i % 1000) / 1000.0);
    photo.Longitude = Degrees(135.0 + (i % 997) / 1000.0);
    photo.Accuracy = "16";
  }
  if (!data.Groups.empty() && i % 5 == 0) photo.Pools.push_back(data.Groups[0].Nsid);
  if (data.Groups.size() > 1 && i % 15 == 0) photo.Pools.push_back(data.Groups[1].Nsid);
  photo.OriginalSecret = DerivedHex("original/" + photo.Id, 10);

  // videoIndex counts the videos from 0; -1 marks a photo.
  if (videoIndex >= 0) {
    photo.Media = "video";
    photo.OriginalFormat = "jpg";
    photo.VideoFormat = videoIndex % 2 == 0 ? "mov" : "mp4";
    // Every third video without its original, as the service has some.
    photo.VideoOriginal = videoIndex % 3 != 2;
    const int kind = static_cast<int>(videoIndex % 4);
    // kind 0 or 2 gives 1920x1080, kind 1 gives 1280x720, and kind 3 gives 640x360.
    photo.Width = kind == 3 ? 640 : kind == 1 ? 1280 : 1920;
    photo.Height = kind == 3 ? 360 : kind == 1 ? 720 : 1080;
    photo.Bytes = account.VideoBytes;
  } else {
    // png is tested first, so an index matching both rules, such as i=265, is a png.
    photo.OriginalFormat = i % 9 == 4 ? "png" : i % 23 == 12 ? "gif" : "jpg";
    const bool gif = photo.OriginalFormat == "gif";
    photo.Width = gif ? 800 : i % 2 == 0 ? 4000 : 3000;
    photo.Height = gif ? 600 : i % 2 == 0 ? 3000 : 4000;
    photo.Bytes = account.PhotoBytes;
  }
  return photo;
}

}  // namespace

void AddGeneratedAccount(TDataSet& Data, const TGeneratedAccount& Account) {
  if (Account.Photos < 0 || Account.Photos > kMaxPhotos) {
    throw std::invalid_argument("the generated account holds 0 to " + std::to_string(kMaxPhotos) +
                                " photos, not " + std::to_string(Account.Photos));
  }
  const long long photos = Account.Photos;
  // For example, with the default -1, 25 photos give 2 videos.
  const long long videos = Account.Videos < 0 ? photos / 10 : Account.Videos;
  if (videos > photos) {
    throw std::invalid_argument("the generated account cannot hold more videos (" +
                                std::to_string(videos) + ") than photos (" +
                                std::to_string(photos) + ")");
  }
  // Returns before reading Data.Users, so an empty account needs no user.
  if (photos == 0) return;
  // Refuses only ids that parse fully as decimal and fall in [kFirstId, kFirstId+photos); ids that
  // are not numbers are ignored.
  for (const TPhoto& photo : Data.Photos) {
    std::uint64_t id = 0;
    const auto [end, error] =
        std::from_chars(photo.Id.data(), photo.Id.data() + photo.Id.size(), id);
    if (error == std::errc() && end == photo.Id.data() + photo.Id.size() && id >= kFirstId &&
        id - kFirstId < static_cast<std::uint64_t>(photos)) {
      throw std::invalid_argument("the data set already holds the photo " + photo.Id);
    }
  }
  const TUser owner = Data.Users.front();
  Data.Photos.reserve(Data.Photos.size() + static_cast<std::size_t>(photos));
  for (long long i = 0; i < photos; ++i) {
    // The videos spread evenly, the last photo one of them.
    const long long before = i * videos / photos, after = (i + 1) * videos / photos;
    Data.Photos.push_back(
        MakePhoto(Data, owner, Account, static_cast<int>(i), after > before ? before : -1));
  }
  // The account's photos were appended last, so this is the index of its first photo.
  const std::size_t first = Data.Photos.size() - static_cast<std::size_t>(photos);
  for (std::size_t k = 0; k < std::size(kAlbums); ++k) {
    TPhotoset album;
    album.Id = std::to_string(kFirstAlbum + k);
    album.Owner = owner.Nsid;
    album.Title = kAlbums[k].Title;
    album.Description = "Album " + std::to_string(k + 1) + " of the generated account";
    album.Url = "https://www.flickr.com/photos/" + owner.Nsid + "/sets/" + album.Id + "/";
    // Album k takes indexes At, At+Every, and so on. For example, with 45 photos, Holidays holds
    // indexes 0, 20 and 40.
    for (long long i = kAlbums[k].At; i < photos; i += kAlbums[k].Every) {
      album.Photos.push_back(Data.Photos[first + static_cast<std::size_t>(i)].Id);
    }
    // An album whose At is not below the count stays empty and is skipped. With 5 photos, only
    // Holidays, the Kyoto album and Best of are added.
    if (album.Photos.empty()) continue;
    album.Primary = album.Photos.front();
    // Indexing by At is in range because a non-empty album proves At < photos. Both dates are the
    // first member's upload time.
    album.DateCreate = album.DateUpdate =
        Data.Photos[first + static_cast<std::size_t>(kAlbums[k].At)].Posted;
    Data.Photosets.push_back(std::move(album));
  }
}

}  // namespace corvane::sandbox
