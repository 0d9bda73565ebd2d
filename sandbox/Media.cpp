/*
 * Derives every file of the sandbox media host from a photo's data, without storing any bytes.
 * RenditionsOf lists the sizes a photo offers, each with a path and a TMediaFile whose seed, size
 * and format are computed from the photo's id, secrets and dimensions. MediaAt maps a path back to
 * a photo, rebuilds its renditions and returns the one with exactly that path. FillMedia then
 * produces any byte range of such a file from its seed alone: it mixes the seed's hash with each
 * eight-byte block's index and overlays the format's header. Because all of it derives from the
 * data, the same request gives the same bytes in every run.
 */
#include "Media.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane::sandbox {

namespace {

// An FNV-1a style hash: each byte is xored in and the state is then multiplied, turning a string
// into the 64-bit state that Mix expands.
std::uint64_t Fnv(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// splitmix64: each block of eight bytes apart from the others, so that any
// range of a file is made without the bytes before it.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::string_view HeaderOf(std::string_view format) {
  using namespace std::string_view_literals;
  if (format == "jpg") return "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"sv;
  if (format == "png") return "\x89PNG\r\n\x1A\n"sv;
  if (format == "gif") return "GIF89a"sv;
  if (format == "mp4")
    return "\x00\x00\x00\x18"
           "ftypmp42"sv;
  if (format == "mov")
    return "\x00\x00\x00\x14"
           "ftypqt  "sv;
  // Empty for a format with no signature here, such as avi, so FillMedia writes no header for it.
  return {};
}

std::string ContentTypeOf(std::string_view format) {
  if (format == "jpg") return "image/jpeg";
  if (format == "png") return "image/png";
  if (format == "gif") return "image/gif";
  if (format == "mp4") return "video/mp4";
  if (format == "mov") return "video/quicktime";
  if (format == "avi") return "video/x-msvideo";
  return "application/octet-stream";
}

TMediaFile FileOf(std::string seed, std::uint64_t size, const std::string& format,
                  std::string fileName = {}) {
  TMediaFile file;
  // The ETag hashes the seed together with the size, so two files with the same seed but different
  // sizes get different tags.
  file.ETag = "\"" + DerivedHex(seed + "/" + std::to_string(size), 16) + "\"";
  file.Seed = std::move(seed);
  file.Size = size;
  file.Format = format;
  file.ContentType = ContentTypeOf(format);
  file.FileName = std::move(fileName);
  return file;
}

bool IsVideo(const TPhoto& photo) {
  return photo.Media == "video";
}

// The sizes of the photo (or poster frame) pages, as the service names them.
struct TPhotoSize {
  const char* Label;
  const char* Suffix;  // of the file name; "" for Medium, which has none
  const char* Code;    // of the size's page
  int Longest;
  bool Square;
};
// Listed smallest first; RenditionsOf keeps this order, and so does its output.
constexpr TPhotoSize kPhotoSizes[] = {
    {"Square", "s", "sq", 75, true},       {"Large Square", "q", "q", 150, true},
    {"Thumbnail", "t", "t", 100, false},   {"Small", "m", "s", 240, false},
    {"Small 320", "n", "n", 320, false},   {"Small 400", "w", "w", 400, false},
    {"Medium", "", "m", 500, false},       {"Medium 640", "z", "z", 640, false},
    {"Medium 800", "c", "c", 800, false},  {"Large", "b", "l", 1024, false},
    {"Large 1600", "h", "h", 1600, false}, {"Large 2048", "k", "k", 2048, false},
};

// The video files below the original: label, the path's word, the width
// they are made at, and their share of the original's bytes.
struct TVideoSize {
  const char* Label;
  const char* Kind;
  int Width;
  int Share;
  int MinHeight;  // the original's height it needs
};
// Share divides the video's bytes: Site gets a quarter, Mobile an eighth and HD a half.
constexpr TVideoSize kVideoSizes[] = {
    {"Site MP4", "site", 640, 4, 0},
    {"Mobile MP4", "mobile", 480, 8, 0},
    {"HD MP4", "hd", 1280, 2, 720},
};

// A made-up size in bytes, from Low to Low + Spread - 1.
std::uint64_t SmallSize(const TPhoto& photo, std::string_view what, std::uint64_t low,
                        std::uint64_t spread) {
  // The same photo id and word always give the same size.
  return low + Mix(Fnv(photo.Id + "/" + std::string(what))) % spread;
}

// The bytes of a photo's original, or of a video's poster frame.
std::uint64_t ImageBytes(const TPhoto& photo) {
  if (IsVideo(photo)) return SmallSize(photo, "poster", 2048, 4096);
  // A photo's stored byte count wins. A video's poster size is made up even when Bytes is set,
  // because VideoBytes uses Bytes for the video itself.
  return photo.Bytes ? photo.Bytes : SmallSize(photo, "original", 2048, 6144);
}

std::uint64_t VideoBytes(const TPhoto& photo) {
  return photo.Bytes ? photo.Bytes : SmallSize(photo, "video", 8192, 8192);
}

// Rounds side*to/from to the nearest integer, with a minimum of 1, computing in 64 bits. Example:
// side 1536, from 2048, to 500 gives (768000 + 1024) / 2048 = 375.
int Scaled(int side, int from, int to) {
  return std::max(1, static_cast<int>((static_cast<long long>(side) * to + from / 2) / from));
}

}  // namespace

// Each Mix output supplies up to 16 hex digits, taken from its lowest nibble up, and the state
// steps by one for the next output. Example: 10 digits use one Mix value; 20 digits use two.
std::string DerivedHex(std::string_view Seed, int Digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  std::uint64_t state = Fnv(Seed);
  while (static_cast<int>(out.size()) < Digits) {
    std::uint64_t value = Mix(state++);
    for (int i = 0; i < 16 && static_cast<int>(out.size()) < Digits; ++i, value >>= 4) {
      out += kHex[value & 15];
    }
  }
  return out;
}

TOriginal OriginalOf(const TPhoto& Photo) {
  TOriginal original;
  original.Secret =
      Photo.OriginalSecret.empty() ? DerivedHex("original/" + Photo.Id, 10) : Photo.OriginalSecret;
  // A video's original here is its poster frame, so its format is always jpg.
  original.Format = IsVideo(Photo) || Photo.OriginalFormat.empty() ? "jpg" : Photo.OriginalFormat;
  const bool sized = Photo.Width > 0 && Photo.Height > 0;
  // Unless both dimensions are set, a photo defaults to 2048x1536 and a video to 1280x720.
  original.Width = sized ? Photo.Width : IsVideo(Photo) ? 1280 : 2048;
  original.Height = sized ? Photo.Height : IsVideo(Photo) ? 720 : 1536;
  return original;
}

// Works in eight-byte blocks: the byte at offset at is byte at%8 of Mix(seed + at/8), lowest byte
// first. Any slice therefore matches the same bytes of a whole read. On little-endian machines an
// aligned full block is copied in one step, giving the same byte order as the shifting loop.
void FillMedia(const TMediaFile& File, std::uint64_t Offset, std::size_t Count, char* Out) {
  const std::uint64_t seed = Fnv(File.Seed);
  std::size_t i = 0;
  while (i < Count) {
    const std::uint64_t at = Offset + i;
    const unsigned skip = static_cast<unsigned>(at % 8);
    const std::uint64_t value = Mix(seed + at / 8);
    if (skip == 0 && Count - i >= 8 && std::endian::native == std::endian::little) {
      std::memcpy(Out + i, &value, 8);
      i += 8;
      continue;
    }
    const std::size_t n = std::min<std::size_t>(8 - skip, Count - i);
    for (std::size_t k = 0; k < n; ++k) {
      Out[i + k] = static_cast<char>((value >> (8 * (skip + k))) & 0xFF);
    }
    i += n;
  }
  // The header and the JPEG end mark overwrite the generated bytes only where they fall inside the
  // requested range.
  const std::string_view header = HeaderOf(File.Format);
  for (std::uint64_t at = Offset; at < Offset + Count && at < header.size(); ++at) {
    Out[at - Offset] = header[at];
  }
  // The last two bytes of a jpg file are FF D9, whichever slice happens to contain them.
  if (File.Format == "jpg" && File.Size >= 2) {
    for (const std::uint64_t at : {File.Size - 2, File.Size - 1}) {
      if (at >= Offset && at < Offset + Count) {
        Out[at - Offset] = at == File.Size - 2 ? '\xFF' : '\xD9';
      }
    }
  }
}

std::string PhotoPage(const TPhoto& Photo) {
  for (const auto& url : Photo.Urls) {
    if (url.Type == "photopage" && !url.Url.empty()) {
      // A photopage URL from the data is used as given, with a slash appended when it lacks one.
      return url.Url.back() == '/' ? url.Url : url.Url + "/";
    }
  }
  return "https://www.flickr.com/photos/" + Photo.Owner + "/" + Photo.Id + "/";
}

std::string OriginalPath(const TPhoto& Photo) {
  const TOriginal original = OriginalOf(Photo);
  return "/media/" + Photo.Server + "/" + Photo.Id + "_" + original.Secret + "_o." +
         original.Format;
}

std::vector<TRendition> RenditionsOf(const TPhoto& Photo, const TUser& Owner) {
  const TOriginal original = OriginalOf(Photo);
  const std::string page = PhotoPage(Photo);
  const int longest = std::max(original.Width, original.Height);
  const std::uint64_t imageBytes = ImageBytes(Photo);
  // A size's bytes are the original's bytes times its share of the original's area, with a minimum
  // of 256. Example: 500x375 of a 2048x1536 original with 6000 bytes gives 0.0596 * 6000 = 357.
  const auto shareOf = [&](int width, int height) {
    const double share = static_cast<double>(width) * height /
                         (static_cast<double>(original.Width) * original.Height);
    return std::max<std::uint64_t>(256, static_cast<std::uint64_t>(share * imageBytes));
  };

  std::vector<TRendition> sizes;
  for (const TPhotoSize& size : kPhotoSizes) {
    // Non-square sizes are skipped unless they are smaller than the original's longest side;
    // squares are always kept. Example: an original whose longest side is 640 stops at Small 400.
    if (!size.Square && size.Longest >= longest) continue;
    TRendition rendition;
    rendition.Label = size.Label;
    rendition.Width = size.Square ? size.Longest : Scaled(original.Width, longest, size.Longest);
    rendition.Height = size.Square ? size.Longest : Scaled(original.Height, longest, size.Longest);
    // Medium has no suffix, so its path is ID_SECRET.jpg.
    const std::string suffix = *size.Suffix ? std::string("_") + size.Suffix : "";
    rendition.Path =
        "/media/" + Photo.Server + "/" + Photo.Id + "_" + Photo.Secret + suffix + ".jpg";
    rendition.PageUrl = page + "sizes/" + size.Code + "/";
    rendition.Media = "photo";
    // The suffix is part of the seed, so each size gets its own bytes and ETag.
    rendition.File = FileOf(Photo.Id + "/" + Photo.Secret + "/" + size.Suffix,
                            shareOf(rendition.Width, rendition.Height), "jpg");
    sizes.push_back(std::move(rendition));
  }
  TRendition full;
  full.Label = "Original";
  full.Width = original.Width;
  full.Height = original.Height;
  full.Path = OriginalPath(Photo);
  full.PageUrl = page + "sizes/o/";
  full.Media = "photo";
  full.File = FileOf(Photo.Id + "/" + original.Secret + "/o", imageBytes, original.Format);
  sizes.push_back(std::move(full));
  // A photo's list ends with Original; only a video goes on to its video files.
  if (!IsVideo(Photo)) return sizes;

  const std::uint64_t videoBytes = VideoBytes(Photo);
  const auto videoPath = [&](const std::string& kind, const std::string& secret) {
    return "/media/play/" + Photo.Id + "/" + kind + "/" + secret + "/";
  };
  for (const TVideoSize& size : kVideoSizes) {
    // HD needs an original at least 720 high. The width is capped at the original's width, and the
    // height is scaled to keep the aspect ratio.
    if (original.Height < size.MinHeight) continue;
    TRendition rendition;
    rendition.Label = size.Label;
    rendition.Width = std::min(original.Width, size.Width);
    rendition.Height = Scaled(original.Height, original.Width, rendition.Width);
    rendition.Path = videoPath(size.Kind, Photo.Secret);
    rendition.Media = "video";
    rendition.File =
        FileOf(Photo.Id + "/" + Photo.Secret + "/" + size.Kind,
               std::max<std::uint64_t>(1024, videoBytes / static_cast<std::uint64_t>(size.Share)),
               "mp4", Photo.Id + "_" + size.Kind + ".mp4");
    sizes.push_back(std::move(rendition));
  }
  // Pro status is the string "1".
  if (Owner.IsPro == "1" && Photo.VideoOriginal) {
    const std::string format = Photo.VideoFormat.empty() ? "mp4" : Photo.VideoFormat;
    TRendition rendition;
    rendition.Label = "Video Original";
    rendition.Width = original.Width;
    rendition.Height = original.Height;
    rendition.Path = videoPath("orig", original.Secret);
    rendition.Media = "video";
    rendition.File = FileOf(Photo.Id + "/" + original.Secret + "/orig", videoBytes, format,
                            Photo.Id + "." + format);
    sizes.push_back(std::move(rendition));
  }
  return sizes;
}

// Only the id is read from the path. The path must then equal a rendition's path exactly, so a
// wrong secret, suffix or format finds nothing.
std::optional<TMediaFile> MediaAt(const TDataSet& Data, std::string_view Path) {
  // "/media/play/ID/KIND/SECRET/" or "/media/SERVER/ID_SECRET[_SUFFIX].FORMAT"
  constexpr std::string_view kPlay = "/media/play/", kMedia = "/media/";
  std::string id;
  if (Path.starts_with(kPlay)) {
    const std::string_view rest = Path.substr(kPlay.size());
    id = rest.substr(0, rest.find('/'));
  } else if (Path.starts_with(kMedia)) {
    const auto server = Path.find('/', kMedia.size());
    if (server != std::string_view::npos) {
      const std::string_view name = Path.substr(server + 1);
      id = name.substr(0, name.find('_'));
    }
  }
  const TPhoto* photo = id.empty() ? nullptr : Data.FindPhoto(id);
  const TUser* owner = photo ? Data.FindUser(photo->Owner) : nullptr;
  // An unknown photo, or a photo whose owner is not in the data, gives no file.
  if (!owner) return std::nullopt;
  for (auto& rendition : RenditionsOf(*photo, *owner)) {
    if (rendition.Path == Path) return std::move(rendition.File);
  }
  return std::nullopt;
}

}  // namespace corvane::sandbox
